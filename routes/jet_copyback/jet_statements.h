#pragma once

// The Jet SQL text of the copy-back. Table and field names go in bare, as the live
// database names them; only a name that Jet SQL accepts in brackets alone (a blank or
// another character outside letters, digits and '_', a leading digit, a reserved word)
// is written in brackets, so that such tables are refilled too.

#include <string>
#include <string_view>
#include <vector>

namespace vesk::routes {

// `name` as it must stand in a Jet statement: bare, or in brackets. A name holding ']'
// cannot be written at all and fails with 5.
std::string JetName(std::string_view name);

// "DELETE * FROM " + name
std::string BuildDeleteStatement(std::string_view table);

// " INSERT INTO t IN 'live path' SELECT a,b FROM t": run in the backup database, it
// appends the backup rows to the live namesake. Every quote in the path is doubled.
std::string BuildInsertInStatement(std::string_view table, std::string_view live_path,
                                   const std::vector<std::string>& fields);

}  // namespace vesk::routes
