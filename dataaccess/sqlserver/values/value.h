#pragma once

// Values as SQLite holds them for each SQL Server type, and the conversions between
// them and the object model's Variant. Assigning a value to a column converts it as the
// server converts it, with the server's errors.
//
// Held forms: integer types, bit, money and decimal(p<=18) as 64-bit integers (money
// scaled by 10^4, decimal by 10^scale); float and real as doubles; datetime as text
// "YYYY-MM-DD HH:MM:SS[.mmm]" (datetime_ticks.h), date as "YYYY-MM-DD"; character types and
// uniqueidentifier as text; binary types, timestamp and decimal(p>18) (its digits) as blobs.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "dataaccess/sqlserver/values/types.h"
#include "dataaccess/variant.h"

namespace vesk::sqlserver {

using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string, Bytes>;

inline bool IsNull(const SqlValue& v) { return std::holds_alternative<std::monostate>(v); }

// A literal as the T-SQL text wrote it.
struct Literal {
  // kTyped: a date, time, uniqueidentifier or money value that arrived typed (an RPC
  // parameter), which converts as a value of its type (a date is never reread by the
  // session's DATEFORMAT): `text` holds it as a column of `typed_as` shows it.
  enum class Kind { kNull, kString, kInteger, kDecimal, kFloat, kBinary, kTyped };
  Kind kind = Kind::kNull;
  std::string text;  // digits with their sign, or the string's characters
  bool national = false;
  Bytes bytes;       // kBinary
  SqlType typed_as;  // kTyped
};

// Converts a value assigned to a column of `type`. `column` names the column in
// messages. Throws vesk::Error with the server's text when the value does not convert,
// does not fit, or may not be given at all (timestamp).
SqlValue ToStorage(const Variant& value, const SqlType& type, std::string_view column = {});
// The same, into `slot`: a text or binary value reuses the buffer the slot holds, so that
// a row copy that fills the same slots row after row allocates nothing per value. When
// the conversion fails, `slot` is left as it was.
void AssignStorage(const Variant& value, const SqlType& type, SqlValue& slot,
                   std::string_view column = {});
// Text into `slot`, into the string it holds when it holds one, keeping its capacity.
// `text` never points into the slot.
void AssignText(std::string_view text, SqlValue& slot);
SqlValue LiteralToStorage(const Literal& literal, const SqlType& type,
                          std::string_view column = {});
// Re-types a held value, as INSERT ... SELECT between columns of different types does.
SqlValue ConvertStorage(const SqlValue& value, const SqlType& from, const SqlType& to,
                        std::string_view column = {});

// The value a reader sees: int as Long, money as Currency, datetime as Date, ...
Variant ToVariant(const SqlValue& value, const SqlType& type);
// Text for query output: money with four decimals, decimal with its scale, dates as
// "YYYY-MM-DD HH:MM:SS", binary as 0x... ; Null as an empty text.
std::string ToDisplayText(const SqlValue& value, const SqlType& type);

// The next rowversion after `counter`, as the 8 big-endian bytes a timestamp column holds.
Bytes RowversionBytes(std::uint64_t counter);

}  // namespace vesk::sqlserver
