/*
 * Moves values between Variant and SQLite's storage classes in both directions. ReadColumn and
 * ReadValue both wrap a sqlite3_value and hand it to Decode, which builds the field's kind
 * directly when class and range match and otherwise goes through Natural and ConvertTo. BindValue
 * and ResultValue go the other way: StoreValue picks the storage class and calls one method of a
 * sink, which either binds a parameter or sets a function's result.
 */
#include "dataaccess/jet/value_codec.h"

#include <fmt/format.h>

#include <limits>
#include <string_view>

#include "dataaccess/decimal.h"
#include "dataaccess/jet/convert.h"
#include "dataaccess/jet/errors.h"

namespace vesk::jet {

namespace {

struct ValueSource {
  sqlite3_value* value;
  int Type() const { return sqlite3_value_type(value); }
  std::int64_t Int() const { return sqlite3_value_int64(value); }
  double Real() const { return sqlite3_value_double(value); }
  std::string_view TextView() const {
    // The text is fetched before its length, because sqlite3_value_bytes reports the size of the
    // form the value was last turned into. The view points into SQLite's memory and must be used
    // while the value still lives.
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return p == nullptr ? std::string_view()
                        : std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(value)));
  }
  std::string Text() const { return std::string(TextView()); }
  Bytes Blob() const {
    // SQLite gives a null pointer for an empty blob. Callers have already looked at the storage
    // class, so this comes out as empty binary and not as Null.
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_value_blob(value));
    return p == nullptr ? Bytes() : Bytes(p, p + sqlite3_value_bytes(value));
  }
};

template <typename Source>
Variant Natural(const Source& s) {
  // The storage class alone decides the kind here; fitting it to the field is left to ConvertTo.
  switch (s.Type()) {
    case SQLITE_INTEGER:
      return Variant::BigInt(s.Int());
    case SQLITE_FLOAT:
      return Variant::Double(s.Real());
    case SQLITE_TEXT:
      return Variant::Text(s.Text());
    case SQLITE_BLOB:
      return Variant::Binary(s.Blob());
    default:
      return Variant::Null();
  }
}

template <typename T>
bool Fits(std::int64_t v) {
  // 40000 fits a 32-bit integer but not a 16-bit one, so an Integer field passes it on to
  // ConvertTo instead of cutting it short.
  return v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max();
}

// Inlined into its two callers: a row copy calls ReadColumn for every value, and the extra
// frame cost a fifth of the decoding.
template <typename Source>
[[gnu::always_inline]] inline Variant Decode(const Source& s, const JetType& type,
                                             const std::string& field) {
  // The class is read once, before any text or blob is fetched. Each case below returns only on an
  // exact match of class and range; a break leads to the conversion at the end.
  const int stored = s.Type();
  if (stored == SQLITE_NULL) return Variant::Null();
  // Read once: every row of a copy passes here for each of its integers.
  const std::int64_t integer = stored == SQLITE_INTEGER ? s.Int() : 0;
  switch (type.base) {
    case BaseType::kBoolean:
      // Any number but 0 is true, so both 1 and -1 read as True.
      if (stored == SQLITE_INTEGER) return Variant::Boolean(integer != 0);
      break;
    case BaseType::kByte:
      if (stored == SQLITE_INTEGER && integer >= 0 && integer <= 255) {
        return Variant::Byte(static_cast<std::uint8_t>(integer));
      }
      break;
    case BaseType::kInteger:
      if (stored == SQLITE_INTEGER && Fits<std::int16_t>(integer)) {
        return Variant::Integer(static_cast<std::int16_t>(integer));
      }
      break;
    case BaseType::kLong:
    case BaseType::kCounter:
      if (stored == SQLITE_INTEGER && Fits<std::int32_t>(integer)) {
        return Variant::Long(static_cast<std::int32_t>(integer));
      }
      break;
    case BaseType::kCurrency:
      // The stored integer is already scaled by 10000: 125000 is 12.5. A REAL in such a field is
      // not scaled and goes through ConvertTo.
      if (stored == SQLITE_INTEGER) return Variant::Money(Currency{integer});
      break;
    case BaseType::kSingle:
      if (stored == SQLITE_FLOAT) return Variant::Single(static_cast<float>(s.Real()));
      break;
    case BaseType::kDouble:
      if (stored == SQLITE_FLOAT) return Variant::Double(s.Real());
      break;
    case BaseType::kDateTime:
      if (stored == SQLITE_TEXT) {
        const std::string_view text = s.TextView();
        if (auto date = Date::Parse(text)) return Variant::DateTime(*date);
        // Text that is no date fails here, where the message can show the stored text and, if
        // known, the field.
        throw Error(jeterr::kTypeMismatch,
                    fmt::format("The stored value '{}'{} is not a valid date.", text,
                                field.empty() ? "" : " of the field " + Quoted(field)));
      }
      break;
    case BaseType::kText:
    case BaseType::kMemo:
    case BaseType::kGuid:
      if (stored == SQLITE_TEXT) return Variant::Text(s.Text());
      break;
    case BaseType::kBinary:
    case BaseType::kLongBinary:
      if (stored == SQLITE_BLOB) return Variant::Binary(s.Blob());
      break;
    case BaseType::kDecimal:
      if (stored == SQLITE_TEXT) {
        const std::string_view text = s.TextView();
        if (auto exact = ParseDecimal(text)) {
          // The precision is the field's, but the scale is the one the stored text has.
          return Variant::Decimal(DecimalValue::Of(exact->unscaled, type.precision, exact->scale));
        }
        throw Error(jeterr::kTypeMismatch,
                    fmt::format("The stored value '{}'{} is not a valid decimal.", text,
                                field.empty() ? "" : " of the field " + Quoted(field)));
      }
      break;
  }
  // Text and binary fields show whatever is stored, as long as it is text or binary.
  if (type.IsText()) return ConvertTo(Natural(s), JetType::Of(BaseType::kMemo), field);
  // What gets here has an unexpected class or range, such as 300 in a Byte field, which arrives as
  // a BigInt.
  return ConvertTo(Natural(s), type, field);
}

}  // namespace

Variant ReadColumn(sqlite3_stmt* stmt, int col, const JetType& type, const std::string& field) {
  // Through the column's value: one call that locks the connection instead of one per
  // question asked of the column. Decode converts no value in place, so reading the same
  // column again gives the same answer.
  return Decode(ValueSource{sqlite3_column_value(stmt, col)}, type, field);
}

// Decode has its own switch over the types, so a change to how a type is stored must be made both
// there and in these facts.
StoredForm StoredFormOf(const JetType& type) { return type.Facts().form; }

Variant ReadValue(sqlite3_value* value, const JetType& type) {
  // A function argument has no field, so error messages leave the name out.
  return Decode(ValueSource{value}, type, {});
}

namespace {

struct Binding {
  sqlite3_stmt* stmt;
  int index;
  // StoreValue calls one sink method per value, so this holds the outcome of that single bind
  // until BindValue checks it.
  int rc = SQLITE_OK;
  void Null() { rc = sqlite3_bind_null(stmt, index); }
  void Integer(std::int64_t v) { rc = sqlite3_bind_int64(stmt, index, v); }
  void Real(double v) { rc = sqlite3_bind_double(stmt, index, v); }
  void Text(std::string_view v) {
    // SQLite must copy the text: for dates and decimals StoreValue passes a temporary string that
    // is gone when the call returns.
    rc = sqlite3_bind_text64(stmt, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  void Blob(const Bytes& v) {
    // An empty blob must stay a blob: a null pointer would bind Null.
    rc = v.empty() ? sqlite3_bind_zeroblob(stmt, index, 0)
                   : sqlite3_bind_blob64(stmt, index, v.data(), v.size(), SQLITE_TRANSIENT);
  }
};

// The counterpart of Binding for SQL functions. It keeps no code because the sqlite3_result calls
// return none; SQLite records a failure in the context.
struct Result {
  sqlite3_context* context;
  void Null() { sqlite3_result_null(context); }
  void Integer(std::int64_t v) { sqlite3_result_int64(context, v); }
  void Real(double v) { sqlite3_result_double(context, v); }
  void Text(std::string_view v) {
    sqlite3_result_text64(context, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  void Blob(const Bytes& v) {
    // As in Binding, a null pointer would turn an empty blob into Null.
    if (v.empty()) {
      sqlite3_result_zeroblob(context, 0);
    } else {
      sqlite3_result_blob64(context, v.data(), v.size(), SQLITE_TRANSIENT);
    }
  }
};

}  // namespace

// Parameters count from 1, while the columns of ReadColumn count from 0. The value must already be
// of its field's kind, since nothing is converted on this way; a failed bind is reported through
// the statement's own connection.
void BindValue(sqlite3_stmt* stmt, int index, const Variant& value) {
  Binding binding{stmt, index};
  StoreValue(value, binding);
  CheckSqlite(sqlite3_db_handle(stmt), binding.rc, "binding a value");
}

void ResultValue(sqlite3_context* context, const Variant& value) {
  Result result{context};
  StoreValue(value, result);
}

}  // namespace vesk::jet
