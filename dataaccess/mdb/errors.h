#pragma once

// The failure numbers of the genuine-Jet reader: Jet's own for the same situations, as
// the stand-in engine gives them.

namespace vesk::mdb {

inline constexpr long kInvalidArgument = 3001;
inline constexpr long kDiskIo = 3043;
inline constexpr long kUnrecognizedFormat = 3343;

}  // namespace vesk::mdb
