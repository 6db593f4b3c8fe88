#pragma once

// The failure type lives in base/, below every layer; this header stays for the files
// that include it from here.
#include "base/error.h"
