#pragma once

// A batch that is one INSERT ... VALUES of plain literals, the form a client's row copy
// sends a thousand rows at a time, read in one pass over its text: no token list, and each
// literal's characters copied once, into the literal itself. Whatever else the text holds
// (a comment, a parameter, an ODBC escape, a second statement, an error of any kind) is
// left to the parser, so a text read here gives exactly what the parser would give, and
// every message comes from the parser.

#include <cstddef>
#include <optional>
#include <string_view>

#include "dataaccess/sqlserver/parse/ast.h"

namespace vesk::sqlserver {

// A real server's limit on the rows of one VALUES list.
inline constexpr std::size_t kMaxValuesRows = 1000;

// The statement of `text`, and in `start` where it begins; nothing when the text is not
// of that plain form.
std::optional<InsertStatement> ReadQuickInsert(std::string_view text, std::size_t& start);
// The same into `statement`, whose rows and values (and their text's room) are used again:
// a connection that reads a thousand rows a statement allocates next to nothing for the
// next. False, with `statement` in no particular state, when the text is not of the form.
bool ReadQuickInsert(std::string_view text, InsertStatement& statement, std::size_t& start);

}  // namespace vesk::sqlserver
