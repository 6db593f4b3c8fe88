#pragma once

// Turns a parsed Jet SQL statement into one SQLite statement. Names are resolved against
// the catalog and always reach SQLite quoted and qualified by their schema; literals are
// bound as parameters in their stored form. Values are converted where Jet converts them:
// a literal takes the type of the field it meets, and a value that moves into a field of
// another storage goes through jet_cast (see functions.h).

#include <string>
#include <vector>

#include "dataaccess/jet/sql/ast.h"
#include "dataaccess/jet/sql/catalog.h"
#include "dataaccess/variant.h"

namespace vesk::jet::sql {

struct OutputColumn {
  std::string name;
  JetType type;
};

struct Translation {
  std::string sql;
  std::vector<Variant> params;        // bound to ?1, ?2, ... in their stored form
  std::vector<OutputColumn> columns;  // of a query
  std::string target_table;           // of an action, for messages
};

// `schema` is the database the statement runs in.
Translation TranslateSelect(const Select& select, Catalog& catalog, const std::string& schema);
Translation TranslateInsert(const Insert& insert, Catalog& catalog, const std::string& schema);
Translation TranslateDelete(const Delete& del, Catalog& catalog, const std::string& schema);
Translation TranslateUpdate(const Update& update, Catalog& catalog, const std::string& schema);

}  // namespace vesk::jet::sql
