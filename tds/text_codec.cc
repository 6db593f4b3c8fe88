/*
 * Checks that UTF-16 text has whole two-byte units before the shared conversion runs.
 */
#include "tds/text_codec.h"

#include "tds/bytes.h"

namespace vesk::tds {

std::string Utf16ToUtf8(const std::uint8_t* data, std::size_t size) {
  if (size % 2 != 0) throw ProtocolError("UTF-16 text of an odd length");
  return vesk::Utf16ToUtf8(data, size);
}

}  // namespace vesk::tds
