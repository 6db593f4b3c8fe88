#pragma once

#include <string>
#include <string_view>

namespace vesk::platform {

// Names from staged files go into log lines and messages: a line break or another control
// character in one must not start a forged line, so each is shown as \xNN.
inline std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace vesk::platform
