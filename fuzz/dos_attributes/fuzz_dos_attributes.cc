// The user.DOSATTRIB value of a staged file is written by whoever staged it: any bytes
// must parse without reading past the value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dos_attributes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vesk::platform::ParseDosAttributes(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
