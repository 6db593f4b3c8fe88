#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk::platform {

// DOS attribute bits that decide whether a file query sees a file.
inline constexpr std::uint32_t kDosHidden = 0x2;
inline constexpr std::uint32_t kDosSystem = 0x4;

// Name of the extended attribute in which Samba and Wine keep a file's DOS attributes.
inline constexpr const char* kDosAttributeName = "user.DOSATTRIB";

// Reads the DOS attributes out of a user.DOSATTRIB value. Two forms exist: the ASCII form
// "0x22" (Wine, old Samba; possibly NUL-terminated) and Samba's NDR record, which starts
// with a NUL-terminated hex string (often empty) followed by a versioned binary body.
// Gives nullopt for a value in neither form, so that an unknown record never hides a file.
std::optional<std::uint32_t> ParseDosAttributes(std::string_view value);

}  // namespace vesk::platform
