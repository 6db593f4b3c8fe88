#pragma once

// Values between Variant and their stored form in SQLite (see jet_type.h for the
// storage of each type).

#include <sqlite3.h>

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

// The stored form of a value that is already of its field's kind (see ConvertTo).
void BindValue(sqlite3_stmt* stmt, int index, const Variant& value);
void ResultValue(sqlite3_context* context, const Variant& value);

}  // namespace vesk::jet
