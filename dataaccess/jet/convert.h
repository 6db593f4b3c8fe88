#pragma once

// Conversion of values between Jet types, as Jet converts them when a value meets a field
// of another type: numbers round half to even, True is -1, dates are OLE serial numbers
// (days since 1899-12-30) where they meet numbers. What does not convert fails with a
// data type mismatch (3464); what does not fit fails with an overflow (3349) or, for
// text and binary fields too small for it, with 3163.

#include <string>

#include "dataaccess/jet/jet_type.h"
#include "dataaccess/variant.h"

namespace vesk::jet {

// The value converted to the Variant kind of `type`; Null stays Null. `field` names the
// field in messages ("" when none).
Variant ConvertTo(const Variant& value, const JetType& type, const std::string& field = {});

// A constant of Jet SQL converted to `type`: money and decimals take a number literal from
// `number_text`, the number as written with its sign, so that 922337203685477.5807 stays
// exact instead of passing through a double ("" for a constant that is no number).
Variant ConvertLiteral(const Variant& value, const std::string& number_text, const JetType& type,
                       const std::string& field = {});

// The Variant kind that reading a value of `type` gives.
Variant::Kind KindOf(const JetType& type);

// A GUID text in its stored form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", braces optional
// on input; "" when the text is no GUID.
std::string CanonicalGuid(std::string_view text);

}  // namespace vesk::jet
