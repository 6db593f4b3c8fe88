#pragma once

#include <string_view>

#include "dataaccess/jet/sql/ast.h"

namespace vesk::jet::sql {

// Parses one Jet SQL statement (a trailing ';' allowed). What the engine does not
// understand throws vesk::Error with Jet's syntax-error number for the statement's kind
// and a text that says what was found where.
Statement Parse(std::string_view text);

// Whether `text` is a bare or bracketed name and nothing else (a table name given to
// OpenRecordset); the name without brackets goes to `name`.
bool ParseTableName(std::string_view text, std::string& name);

}  // namespace vesk::jet::sql
