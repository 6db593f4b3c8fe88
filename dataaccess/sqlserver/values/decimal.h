#pragma once

// The server's exact numbers are the shared ones.

#include "dataaccess/decimal.h"

namespace vesk::sqlserver {

using vesk::Decimal;
using vesk::DecimalText;
using vesk::DigitCount;
using vesk::Int128;
using vesk::kMaxDigits;
using vesk::ParseDecimal;
using vesk::ParseFloat;
using vesk::PowerOfTen;
using vesk::Rescale;
using vesk::Rounding;

}  // namespace vesk::sqlserver
