#pragma once

// Values between Variant and their stored form in SQLite (see jet_type.h for the
// storage of each type).

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

#include "dataaccess/jet/jet_type.h"
#include "dataaccess/stored_value.h"
#include "dataaccess/variant.h"

namespace vesk::jet {

// Column `col` of the statement's current row, read as a value of `type`. A stored value
// of another class than the type's (a file changed behind the engine's back, an
// expression) is converted as Jet converts, or fails with the conversion's error.
Variant ReadColumn(sqlite3_stmt* stmt, int col, const JetType& type, const std::string& field = {});

// What the stored values of a field of `type` are to a reader of the stored form: how
// ReadColumn reads those of the form's class and range.
StoredForm StoredFormOf(const JetType& type);

// The same for a function argument.
Variant ReadValue(sqlite3_value* value, const JetType& type);

// How SQLite holds a value that is already of its field's kind (see ConvertTo), for each
// that puts one there: a statement's parameter, a function's result, a DEFAULT of the
// file's schema. `sink` takes Null(), Integer(std::int64_t), Real(double),
// Text(std::string_view) and Blob(const Bytes&).
template <typename Sink>
void StoreValue(const Variant& value, Sink& sink) {
  switch (value.kind()) {
    case Variant::Kind::kNull:
      return sink.Null();
    case Variant::Kind::kBoolean:
      return sink.Integer(value.AsBoolean() ? 1 : 0);
    case Variant::Kind::kByte:
      return sink.Integer(value.AsByte());
    case Variant::Kind::kInteger:
      return sink.Integer(value.AsInteger());
    case Variant::Kind::kLong:
      return sink.Integer(value.AsLong());
    case Variant::Kind::kBigInt:
      return sink.Integer(value.AsBigInt());
    case Variant::Kind::kCurrency:
      return sink.Integer(value.AsCurrency().scaled);
    case Variant::Kind::kSingle:
      return sink.Real(value.AsSingle());
    case Variant::Kind::kDouble:
      return sink.Real(value.AsDouble());
    case Variant::Kind::kDate:
      return sink.Text(value.AsDate().ToText());
    case Variant::Kind::kText:
      return sink.Text(value.AsText());
    case Variant::Kind::kBinary:
      return sink.Blob(value.AsBinary());
    case Variant::Kind::kDecimal:
      return sink.Text(value.AsDecimal().ToText());
  }
}

void BindValue(sqlite3_stmt* stmt, int index, const Variant& value);
void ResultValue(sqlite3_context* context, const Variant& value);

}  // namespace vesk::jet
