/*
 * Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "é" is two bytes but one
 * character.
 */
#include "dataaccess/sqlserver/values/text_util.h"

#include <cctype>

namespace vesk::sqlserver {

std::size_t CodePoints(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace vesk::sqlserver
