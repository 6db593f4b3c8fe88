#pragma once

// The one failure type of every layer: a number (the engines' own, or the run-time
// numbers such as 5 and 53) and the description text that the failure handlers show,
// with what kind of failure it is and, for a statement a parser refused, where in the
// text it stopped. This library depends on nothing, so every layer may use it.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vesk {

enum class ErrorCategory {
  kUserInput,  // a request the layer refused: a wrong name, value, password or state
  kIo,         // a file or the disk failed
  kSyntax,     // a statement that does not parse
  kInternal,   // a fault of the program itself
};

// A place in a statement's text: the byte offset, and the line and column (both from 1,
// the column in bytes) that a person reading the text finds it at.
struct TextPosition {
  std::size_t offset = 0;
  int line = 1;
  int column = 1;

  static TextPosition At(std::string_view text, std::size_t offset);
  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

class Error : public std::runtime_error {
 public:
  // The category follows from the number: the run-time file numbers are I/O failures,
  // every other number a refused request.
  Error(long number, const std::string& description);
  Error(long number, const std::string& description, ErrorCategory category);
  // A syntax error at `position` of the statement.
  Error(long number, const std::string& description, TextPosition position);

  long Number() const { return number_; }
  std::string Description() const { return what(); }
  ErrorCategory Category() const { return category_; }
  const std::optional<TextPosition>& Position() const { return position_; }

  // The number the engine's real counterpart gives this failure in its own protocol
  // (SQL Server's 208 for an unknown object), where it differs from Number(); 0 when
  // the engine does not know it.
  long NativeNumber() const { return native_number_; }
  Error& SetNativeNumber(long number) {
    native_number_ = number;
    return *this;
  }

 private:
  long number_;
  ErrorCategory category_;
  std::optional<TextPosition> position_;
  long native_number_ = 0;
};

// Run-time error numbers that more than one layer raises.
namespace errnum {
inline constexpr long kInvalidArgument = 5;
// A library the run needs cannot be loaded ("Error in loading DLL").
inline constexpr long kDllLoad = 48;
inline constexpr long kFileNotFound = 53;
inline constexpr long kFileAlreadyOpen = 55;
inline constexpr long kDiskFull = 61;
inline constexpr long kPermissionDenied = 70;
inline constexpr long kPathFileAccess = 75;
inline constexpr long kPathNotFound = 76;
}  // namespace errnum

}  // namespace vesk
