#pragma once

// A field's current value as an engine that keeps its rows in SQLite holds it, so that a
// row copy into another such engine can take the value over without making a Variant of it
// and converting it back.
//
// The form says how the source engine reads a value of that storage class: the value it
// holds, in the class the form names and the range it names, reads as that Variant. Any
// other value (another class, a number out of the range, a text that is no date) has no
// such promise: the receiver reads it through Value() instead, which converts it or fails.

#include <cstdint>

struct sqlite3_value;

namespace vesk {

enum class StoredForm : std::uint8_t {
  kNone,      // no stored form: read Value()
  kBoolean,   // integer; any but 0 reads as True
  kByte,      // integer 0..255, a Byte
  kInteger,   // integer of 16 bits, an Integer
  kLong,      // integer of 32 bits, a Long
  kCurrency,  // integer, the amount * 10000, a Currency
  kSingle,    // real within float's range, a Single after rounding to float
  kDouble,    // real, a Double
  kDateTime,  // text "YYYY-MM-DD HH:MM:SS" of a valid date, a Date
  kText,      // text, a Text of the same bytes
  kBinary,    // blob, a Binary of the same bytes
};

struct StoredValue {
  // Valid until the source's recordset moves or closes.
  sqlite3_value* value = nullptr;
  StoredForm form = StoredForm::kNone;
};

}  // namespace vesk
