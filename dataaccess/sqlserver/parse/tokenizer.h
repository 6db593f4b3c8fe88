#pragma once

// The T-SQL tokenizer: bare names, [delimited] and "quoted" names, '...' and N'...'
// strings, numbers, 0x binary literals, punctuation, and comments skipped.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/ascii_text.h"

namespace vesk::sqlserver {

struct Token {
  enum class Kind {
    kEnd,
    kWord,        // a bare name or keyword
    kQuotedName,  // [name] or "name"; text holds the name itself
    kString,      // '...' or N'...'; text holds the characters
    kInteger,
    kDecimal,  // digits with a decimal point
    kFloat,    // digits with an exponent
    kBinary,   // 0x...; text holds the hex digits
    kSymbol,   // ( ) , . ; = < > <= >= <> != * + - / % { }
  };
  Kind kind = Kind::kEnd;
  std::string text;
  bool national = false;   // N'...'
  std::size_t offset = 0;  // where the token starts in the statement text

  bool IsEnd() const { return kind == Kind::kEnd; }
  // A bare word, compared ignoring case.
  bool IsWord(std::string_view keyword) const {
    return kind == Kind::kWord && EqualsIgnoreCase(text, keyword);
  }
  bool IsSymbol(std::string_view symbol) const { return kind == Kind::kSymbol && text == symbol; }
  // The token as the server quotes it in "Incorrect syntax near '...'".
  std::string Spelling() const;
};

// Throws vesk::Error with the server's text for an unclosed quote or comment and for a
// character that no token starts with.
std::vector<Token> Tokenize(std::string_view text);

// Where the next token starts at or after `pos`: past blanks and (nested) comments.
// Throws as Tokenize does for an unclosed comment.
std::size_t SkipBlanksAndComments(std::string_view text, std::size_t pos);

}  // namespace vesk::sqlserver
