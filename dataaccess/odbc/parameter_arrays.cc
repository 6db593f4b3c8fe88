/*
 * Lays out rows of values as column-wise ODBC parameter arrays, so that one execution sends many
 * rows. ForColumn adapts a money value to its target column, KindOf names the form a value travels
 * in, and WidthOf gives the bytes it needs. The constructor uses the widths to build one block of
 * equal slots a column, with a length for each row. Bind gives the driver pointers into those
 * blocks, not copies, so the object must stay alive and unchanged until the statement has
 * executed.
 */
#include "dataaccess/odbc/parameter_arrays.h"

#include <fmt/format.h>
#include <sqlext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dataaccess/odbc/diagnostics.h"
#include "dataaccess/sqlserver/errors.h"

namespace vesk::odbc {

namespace {

// The longest value the server takes in an nvarchar(n) or varbinary(n) parameter; a
// longer one goes as nvarchar(max) or varbinary(max).
constexpr std::size_t kMaxShortText = 4000;
constexpr std::size_t kMaxShortBinary = 8000;
// Money as decimal(19,4): every value a Currency holds fits.
constexpr SQLSMALLINT kMoneyPrecision = 19, kMoneyScale = 4;

bool IsIntegerColumn(SQLSMALLINT type) {
  return type == SQL_INTEGER || type == SQL_SMALLINT || type == SQL_TINYINT || type == SQL_BIGINT ||
         type == SQL_BIT;
}

bool IsCharacterColumn(SQLSMALLINT type) {
  return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR || type == SQL_WCHAR ||
         type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR;
}

// `scaled` (in units of 10^-4) to units of 10^-`digits`, half away from zero.
std::int64_t Rounded(std::int64_t scaled, int digits) {
  // With 2 digits the unit is 100: 12345 leaves 45 and gives 123, 12350 leaves 50 and gives 124,
  // and -12350 gives -124. The remainder has the sign of `scaled`, so at most one of the two
  // corrections applies. With 4 digits the unit is 1 and nothing changes.
  std::int64_t unit = 1;
  for (int i = digits; i < 4; ++i) unit *= 10;
  const std::int64_t rest = scaled % unit;
  std::int64_t rounded = scaled / unit;
  if (rest * 2 >= unit) ++rounded;
  if (rest * 2 <= -unit) --rounded;
  return rounded;
}

// `units` of 10^-`digits` as decimal text.
std::string DecimalText(std::int64_t units, int digits) {
  std::uint64_t per = 1;
  for (int i = 0; i < digits; ++i) per *= 10;
  // The magnitude is taken unsigned because the lowest 64-bit value has no positive counterpart.
  // The sign is written apart from it: -5 with 4 digits is "-0.0005", whose whole part 0 could not
  // carry a minus.
  const std::uint64_t magnitude =
      units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
  return fmt::format("{}{}.{:0{}}", units < 0 ? "-" : "", magnitude / per, magnitude % per, digits);
}

double FiniteFloat(double value) {
  // SQL Server's float has no infinity or NaN, so such a value is refused before anything is sent.
  if (!std::isfinite(value)) {
    throw sqlserver::ConversionError(
        "The floating point value is out of the range of computer representation (8 bytes).");
  }
  return value;
}

std::int64_t WholeNumber(const Variant& value) {
  switch (value.kind()) {
    case Variant::Kind::kBoolean:
      return value.AsBoolean() ? 1 : 0;
    case Variant::Kind::kByte:
      return value.AsByte();
    case Variant::Kind::kInteger:
      return value.AsInteger();
    case Variant::Kind::kLong:
      return value.AsLong();
    default:
      return value.AsBigInt();
  }
}

// The characters of a value of a text kind, as the server would read its literal.
std::string TextOf(const Variant& value) {
  switch (value.kind()) {
    case Variant::Kind::kCurrency:
      // All four digits are kept; rounding to two for character columns is done earlier, in
      // ForColumn.
      return DecimalText(value.AsCurrency().scaled, 4);
    case Variant::Kind::kDate:
      return value.AsDate().ToText();
    default:
      return value.AsText();
  }
}

// The SQLBindParameter arguments that depend on the kind. `size` is the precision of a number or
// the longest length of text or bytes; `digits` is the scale, which is nonzero just for money.
struct SqlBinding {
  SQLSMALLINT c_type;
  SQLSMALLINT sql_type;
  SQLULEN size;
  SQLSMALLINT digits;
};

SqlBinding BindingOf(ParameterKind kind, std::size_t width) {
  switch (kind) {
    case ParameterKind::kInteger:
      return {SQL_C_SBIGINT, SQL_BIGINT, 19, 0};
    case ParameterKind::kFloat:
      return {SQL_C_DOUBLE, SQL_DOUBLE, 15, 0};
    case ParameterKind::kDecimal:
      // Money travels as decimal text, so it does not pass through binary floating point.
      return {SQL_C_CHAR, SQL_DECIMAL, kMoneyPrecision, kMoneyScale};
    case ParameterKind::kText:
      // Dates go as text, which the server reads as it reads a date literal.
      return {SQL_C_CHAR, SQL_VARCHAR, std::max<std::size_t>(width, 1), 0};
    case ParameterKind::kBinary:
      // 8000 bytes still go as varbinary(n), 8001 as varbinary(max). The size is at least 1, even
      // when all values are empty or null.
      return {SQL_C_BINARY,
              static_cast<SQLSMALLINT>(width > kMaxShortBinary ? SQL_LONGVARBINARY : SQL_VARBINARY),
              std::max<std::size_t>(width, 1), 0};
    case ParameterKind::kNationalText:
    case ParameterKind::kAny:
      break;
  }
  // UTF-8 takes at least a byte a character, so `width` bounds the length in characters.
  return {SQL_C_CHAR,
          static_cast<SQLSMALLINT>(width > kMaxShortText ? SQL_WLONGVARCHAR : SQL_WVARCHAR),
          std::max<std::size_t>(width, 1), 0};
}

}  // namespace

Variant ForColumn(const Variant& value, SQLSMALLINT column_type) {
  // Money is sent as decimal(19,4), which the server converts unlike its own money type: it cuts
  // off the fraction for an integer column and writes four digits into a character column. So the
  // conversion is done here: 1.5 becomes 2 for an integer column, and 1.235 becomes "1.24" for a
  // character column.
  if (value.kind() != Variant::Kind::kCurrency) return value;
  const std::int64_t scaled = value.AsCurrency().scaled;
  if (IsIntegerColumn(column_type)) return Variant::BigInt(Rounded(scaled, 0));
  if (IsCharacterColumn(column_type)) return Variant::Text(DecimalText(Rounded(scaled, 2), 2));
  return value;
}

ParameterKind KindOf(const Variant& value) {
  switch (value.kind()) {
    case Variant::Kind::kNull:
      // A null fits a parameter of whatever kind the column's other values need.
      return ParameterKind::kAny;
    case Variant::Kind::kBoolean:
    case Variant::Kind::kByte:
    case Variant::Kind::kInteger:
    case Variant::Kind::kLong:
    case Variant::Kind::kBigInt:
      return ParameterKind::kInteger;
    case Variant::Kind::kCurrency:
      return ParameterKind::kDecimal;
    case Variant::Kind::kSingle:
    case Variant::Kind::kDouble:
      return ParameterKind::kFloat;
    case Variant::Kind::kDate:
      return ParameterKind::kText;
    case Variant::Kind::kText:
      return ParameterKind::kNationalText;
    case Variant::Kind::kBinary:
      return ParameterKind::kBinary;
  }
  return ParameterKind::kAny;
}

// Bytes one slot needs: text kinds count a NUL, binary does not. Numbers and dates have fixed
// widths, so just national text and binary depend on the value.
std::size_t WidthOf(const Variant& value, ParameterKind kind) {
  switch (kind) {
    case ParameterKind::kInteger:
      return sizeof(SQLBIGINT);
    case ParameterKind::kFloat:
      return sizeof(SQLDOUBLE);
    case ParameterKind::kDecimal:
      return 24;  // "-922337203685477.5808" and its NUL
    case ParameterKind::kText:
      return 32;  // "YYYY-MM-DD HH:MM:SS" and its NUL, with room to spare
    case ParameterKind::kBinary:
      return value.kind() == Variant::Kind::kNull ? 0 : value.AsBinary().size();
    case ParameterKind::kNationalText:
      return value.kind() == Variant::Kind::kNull ? 1 : value.AsText().size() + 1;
    case ParameterKind::kAny:
      break;
  }
  return 0;
}

ParameterArrays::ParameterArrays(const std::vector<ParameterKind>& kinds,
                                 const std::vector<std::vector<Variant>>& rows)
    : rows_(rows.size()), arrays_(kinds.size()) {
  for (std::size_t c = 0; c < kinds.size(); ++c) {
    Array& array = arrays_[c];
    array.kind = kinds[c];
    // The widest value sets the slot for the whole column, so one long value costs its size in
    // every row. "ab", "" and "wxyz" need 3, 1 and 5 bytes: the block takes 15, with slots at 0, 5
    // and 10 and lengths 2, 0 and 4.
    for (const auto& row : rows) array.width = std::max(array.width, WidthOf(row[c], array.kind));
    // A column of nulls under kAny has width 0; it still gets a real buffer and slot size.
    array.width = std::max<std::size_t>(array.width, 1);
    array.data.assign(rows_ * array.width, '\0');
    // Each row starts as NULL, so a null value needs no more work, and an empty text stays
    // distinct from it by its length 0.
    array.lengths.assign(rows_, SQL_NULL_DATA);
    for (std::size_t r = 0; r < rows_; ++r) {
      const Variant& value = rows[r][c];
      if (value.kind() == Variant::Kind::kNull) continue;
      char* slot = array.data.data() + r * array.width;
      switch (array.kind) {
        case ParameterKind::kInteger: {
          const SQLBIGINT whole = WholeNumber(value);
          // Copied as bytes, because the slot is plain char storage.
          std::memcpy(slot, &whole, sizeof whole);
          array.lengths[r] = sizeof whole;
          break;
        }
        case ParameterKind::kFloat: {
          const SQLDOUBLE d = FiniteFloat(value.kind() == Variant::Kind::kSingle
                                              ? static_cast<double>(value.AsSingle())
                                              : value.AsDouble());
          std::memcpy(slot, &d, sizeof d);
          array.lengths[r] = sizeof d;
          break;
        }
        case ParameterKind::kBinary: {
          const Bytes& bytes = value.AsBinary();
          // An empty container may give a null pointer, which memcpy must not receive.
          if (!bytes.empty()) std::memcpy(slot, bytes.data(), bytes.size());
          array.lengths[r] = static_cast<SQLLEN>(bytes.size());
          break;
        }
        default: {
          const std::string text = TextOf(value);
          // Equal size is refused too, as the NUL's byte would be gone. This guards the fixed
          // widths for money and dates, which are set without looking at the text.
          if (text.size() >= array.width) {
            throw Error(sqlserver::hresult::kUnspecified, "A value outgrew its parameter.");
          }
          std::memcpy(slot, text.data(), text.size());
          array.lengths[r] = static_cast<SQLLEN>(text.size());
          break;
        }
      }
    }
  }
}

void ParameterArrays::Bind(SQLHSTMT stmt) {
  Check(SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_BIND_TYPE,
                       reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0),
        SQL_HANDLE_STMT, stmt, "Choosing column-wise parameters");
  // One execution then runs once for each row. Both attributes stay on the statement until they
  // are set again.
  Check(SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(rows_), 0),
        SQL_HANDLE_STMT, stmt, "Setting the number of rows");
  for (std::size_t c = 0; c < arrays_.size(); ++c) {
    Array& array = arrays_[c];
    // Text arrays keep a byte a row for the NUL the driver may write; bytes do not.
    const std::size_t longest =
        array.kind == ParameterKind::kBinary ? array.width : array.width - 1;
    // A widest text of 4 bytes has a slot of 5 and is declared with length 4; counting the NUL
    // would push a text of 4000 bytes over to nvarchar(max).
    const SqlBinding b = BindingOf(array.kind, longest);
    // ODBC counts parameters from 1. The slot width passed here is also the driver's step from one
    // row's value to the next.
    Check(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(c + 1), SQL_PARAM_INPUT, b.c_type,
                           b.sql_type, b.size, b.digits, array.data.data(),
                           static_cast<SQLLEN>(array.width), array.lengths.data()),
          SQL_HANDLE_STMT, stmt, "Binding a parameter");
  }
}

}  // namespace vesk::odbc
