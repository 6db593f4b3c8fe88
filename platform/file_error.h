#pragma once

#include <string>

#include "platform/error.h"

namespace vesk::platform {

// A file failure with one of the run-time numbers (53, 61, 70, 75, 76), its standard
// text, and the path concerned.
Error FileError(long number, const std::string& path);

// The run-time number for an errno of a file operation; `missing` is the number that
// ENOENT stands for in that operation (53 for a file, 76 for a folder on the way).
long FileErrorNumber(int errno_value, long missing);

}  // namespace vesk::platform
