#pragma once

// A genuine Jet file copied into a Jet stand-in file: every user table with its fields,
// primary key, unique and plain indexes, and every row, value for value. The engine's own
// MSys tables of the genuine file are left out (the stand-in file has its own).
//
// Fields take the stand-in type of their Jet type (jet_type.h); an auto-number becomes a
// COUNTER, a replication ID a GUID.

#include <string>

#include "dataaccess/jet/jet_type.h"
#include "dataaccess/mdb/reader.h"

namespace vesk::jet {

// The stand-in type of a genuine file's column, whose values the reader decodes into the
// kind that type reads as. Throws 3343 for a type the stand-in has none for.
JetType StandInType(const mdb::GenuineColumn& c);

// Fills `out`, which must exist and be empty (claimed by the caller), from the genuine
// file `genuine`. Runs in the calling process: callers that read files from outside use
// ImportGenuineIsolated (genuine_open.h). On failure `out` holds no valid database.
// `out` takes `password` as its database password (none when empty).
// `limits` bound the reader (dataaccess/mdb/reader.h). Returns how many text values of a
// Jet 3 file did not decode cleanly in the code page in force.
std::size_t ImportGenuine(const std::string& genuine, const std::string& out,
                          const std::string& password = "", const mdb::ReaderLimits& limits = {});

}  // namespace vesk::jet
