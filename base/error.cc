/*
 * Gives each error its number, text and category, the category coming from the number, from the
 * caller, or fixed as syntax when a position is passed.
 */
#include "base/error.h"

namespace vesk {

namespace {

// A new file or disk number must be added here, or it counts as kUserInput.
ErrorCategory CategoryOf(long number) {
  switch (number) {
    case errnum::kFileNotFound:
    case errnum::kFileAlreadyOpen:
    case errnum::kDiskFull:
    case errnum::kPermissionDenied:
    case errnum::kPathFileAccess:
    case errnum::kPathNotFound:
      return ErrorCategory::kIo;
    default:
      return ErrorCategory::kUserInput;
  }
}

}  // namespace

TextPosition TextPosition::At(std::string_view text, std::size_t offset) {
  TextPosition p;
  p.offset = offset;
  const std::size_t end = offset < text.size() ? offset : text.size();
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++p.line;
      p.column = 1;
    } else {
      ++p.column;
    }
  }
  return p;
}

Error::Error(long number, const std::string& description)
    : Error(number, description, CategoryOf(number)) {}

Error::Error(long number, const std::string& description, ErrorCategory category)
    : std::runtime_error(description), number_(number), category_(category) {}

Error::Error(long number, const std::string& description, TextPosition position)
    : std::runtime_error(description),
      number_(number),
      category_(ErrorCategory::kSyntax),
      position_(position) {}

}  // namespace vesk
