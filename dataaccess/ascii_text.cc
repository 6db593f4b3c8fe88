/*
 * Lower returns a folded copy; Trim only narrows the view, so its result points into the caller's
 * characters and must not outlive them.
 */
#include "dataaccess/ascii_text.h"

#include <cctype>

namespace vesk {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace vesk
