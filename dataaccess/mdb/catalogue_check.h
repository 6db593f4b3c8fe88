#pragma once

// libmdb reads the catalogue (MSysObjects) of a file as it opens it, and with it the
// property blocks of every object (property_blocks.h), which it assembles by following
// each LvProp value's chain of rows to its end without bounding it: a chain that runs in
// a loop grows its buffer for ever. This check reads the catalogue first, the way libmdb
// will read it, bounding each chain and walking each block, so that a file on which
// libmdb would loop or read out of bounds is refused before libmdb reads its catalogue.

#include <cstddef>
#include <optional>
#include <string>

// After the standard headers: mdbtools.h includes glib inside its extern "C", and glib
// brings C++ templates when they were not included before.
#include <mdbtools.h>

namespace vesk::mdb {

// nullopt when libmdb can read the catalogue of the open file `mdb` safely and whole;
// otherwise why not. A property block longer than `max_bytes` is refused too, and so is a
// catalogue whose rows do not all read cleanly (checked_rows.h). `entries`, when given,
// receives the number of catalogue rows: libmdb's catalogue must list as many.
std::optional<std::string> CatalogueFault(MdbHandle* mdb, std::size_t max_bytes,
                                          std::optional<std::size_t>* entries = nullptr);

}  // namespace vesk::mdb
