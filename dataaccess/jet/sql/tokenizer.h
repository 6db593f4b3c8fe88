#pragma once

// The tokens of Jet SQL: bare words, [bracketed names], 'text' and "text" with doubled
// quotes, numbers, #date# literals, 0x binary literals and operators. Every token keeps
// the place where it starts, so that a syntax error can say where it is.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/variant.h"

namespace vesk::jet::sql {

enum class TokenKind {
  kWord,    // a bare name or keyword; text as written
  kName,    // [bracketed name]; text without the brackets
  kString,  // 'text' or "text"; text with doubled quotes undone
  kNumber,  // 12, 1.5, .5, 1E3; text as written
  kDate,    // #2009-07-14 16:30# or #7/14/2009 4:30 PM#; value holds the Date
  kBinary,  // 0x0AFF; value holds the bytes
  kSymbol,  // ( ) , . ; * + - / \ & = < > <= >= <>
  kEnd,
};

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::string text;
  Variant value;        // kDate and kBinary
  std::size_t pos = 0;  // byte offset of the token's first character

  bool IsSymbol(std::string_view s) const { return kind == TokenKind::kSymbol && text == s; }
  // A bare word equal to `keyword` regardless of letter case.
  bool IsKeyword(std::string_view keyword) const;
  bool IsWord(std::string_view keyword) const { return IsKeyword(keyword); }
  bool IsEnd() const { return kind == TokenKind::kEnd; }
};

// The whole text as tokens, ending with one kEnd token. A malformed token (a quote or
// bracket left open, a character Jet SQL does not know) throws vesk::Error 3075.
std::vector<Token> Tokenize(std::string_view text);

// Splits a text of statements at the semicolons outside quotes and brackets; blank
// statements are dropped.
std::vector<std::string> SplitStatements(std::string_view text);

// A name as Jet SQL accepts it: bare when it can be, [bracketed] otherwise.
std::string JetName(const std::string& name);

// Whether two names are the same name for the engine: equal but for ASCII letter case.
bool SameName(std::string_view a, std::string_view b);

}  // namespace vesk::jet::sql
