#pragma once

// The property blocks ("KKD" in Jet 3, "MR2" in Jet 4) that the catalogue keeps for each
// object in MSysObjects.LvProp. libmdb parses them while it reads the catalogue and takes
// every length in them on trust: a record of length 0 makes it loop for ever (adding to
// memory on each turn), a length past the block makes it read past its buffer. These
// checks walk a block the way libmdb will, so that a block it could not walk safely is
// refused before libmdb sees it.

#include <optional>
#include <span>
#include <string>

namespace vesk::mdb {

// nullopt when libmdb can walk `block` to its end within its bounds; otherwise why not.
std::optional<std::string> PropertyBlockFault(std::span<const unsigned char> block);

}  // namespace vesk::mdb
