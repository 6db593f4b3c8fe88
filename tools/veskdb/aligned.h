#pragma once

// Query output as sqlcmd prints it by default: each column padded to its widest value (or
// its name), numbers to the right, the names over a line of dashes, Null as NULL, the
// columns separated by one blank. -s names another separator, -W pads nothing.

#include <ostream>
#include <string>

#include "dataaccess/sqlserver/server/session.h"

namespace vesk::veskdb {

struct AlignedStyle {
  std::string separator = " ";
  bool header = true;
  bool trim = false;  // -W: no padding, no trailing blanks
};

void WriteAligned(std::ostream& out, const sqlserver::ResultSet& result,
                  const AlignedStyle& style = {});

}  // namespace vesk::veskdb
