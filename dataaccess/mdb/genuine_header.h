#pragma once

// The first page of a genuine Jet or ACE file: what kind of file it is, and its database
// password. A Jet database password is an access check that the header keeps, not
// encryption: the bytes 0x18 to 0x97 are RC4-encoded with a fixed key, and within them
// the password is masked once more (Jet 4 with the file's creation date).

#include <optional>
#include <string>

namespace vesk::mdb {

enum class GenuineKind { kJet3, kJet4, kAce };

// The kind of a genuine file by its first bytes; nullopt for any other file (a stand-in
// file, a text file, one too short to tell). Throws 3043 when the file cannot be read.
std::optional<GenuineKind> GenuineKindOf(const std::string& path);

// Whether `password` opens the file: an empty stored password opens it with any, as a
// database without a password does; otherwise the two must be equal exactly. The decoded
// password stays in wiped memory and is never shown. An ACCDB opens with any: its
// password is encryption, not this check, and the reader refuses an encrypted ACCDB.
bool GenuinePasswordMatches(const std::string& path, const std::string& password);

}  // namespace vesk::mdb
