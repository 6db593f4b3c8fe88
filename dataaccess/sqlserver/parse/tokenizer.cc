/*
 * Splits statement text into a flat list of tokens in one pass from left to right. Tokenize
 * alternates between SkipBlanksAndComments, which finds where the next token starts, and a chain
 * of tests on its first characters, which picks the kind. ReadQuoted and RunEnd return the
 * position just past what they read, and the loop goes on from there. Token text is stored
 * unescaped and without delimiters, while offsets keep pointing into the original text, so that
 * errors can be placed there. Text that cannot be read throws, and no partial list is returned.
 */
#include "dataaccess/sqlserver/parse/tokenizer.h"

#include <fmt/format.h>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/parse/char_classes.h"

namespace vesk::sqlserver {

namespace {

// `text` is the whole statement; `start` where the open quote's contents begin.
Error Unclosed(std::string_view text, std::size_t start) {
  return SyntaxError<msg::kUnclosedQuotationMarkAfterCharacterString>(TextPosition::At(text, start),
                                                                      text.substr(start));
}

// Reads a quoted run that ends at `close`, where a doubled `close` stands for itself.
std::size_t ReadQuoted(std::string_view text, std::size_t pos, char close, std::string& out) {
  // Kept apart from pos, which moves on past each doubled delimiter, so that an unclosed run is
  // reported from its beginning.
  const std::size_t start = pos;
  for (;;) {
    const std::size_t end = text.find(close, pos);
    if (end == std::string_view::npos) throw Unclosed(text, start);
    out.append(text.substr(pos, end - pos));
    // For contents it''s' the first find stops at 2 and sees a second quote at 3, so one quote is
    // stored and the scan resumes at 4. The quote at 5 stands alone, and 6 is returned.
    if (end + 1 < text.size() && text[end + 1] == close) {
      out += close;
      pos = end + 2;
      continue;
    }
    return end + 1;
  }
}

// Where the run of characters from `pos` that `in_run` accepts ends.
template <typename Accept>
std::size_t RunEnd(std::string_view text, std::size_t pos, Accept in_run) {
  while (pos < text.size() && in_run(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos;
}

// A name is at most 128 characters, as the server's catalogue stores it; the message shows
// as much of it as fits.
void CheckNameLength(std::string_view text, const Token& token) {
  constexpr std::size_t kMaxName = 128;
  std::size_t characters = 0;
  std::size_t cut = token.text.size();
  for (std::size_t i = 0; i < token.text.size(); ++i) {
    // UTF-8 continuation bytes (10xxxxxx) are not counted, so the limit is in characters, not
    // bytes: é takes two bytes and counts once.
    if ((static_cast<unsigned char>(token.text[i]) & 0xC0) == 0x80) continue;
    // Set once, at the first byte of character 129, so the shortened name never ends inside a
    // multi-byte character.
    if (characters == kMaxName) cut = i;
    ++characters;
  }
  if (characters <= kMaxName) return;
  throw SyntaxError<msg::kIdentifierThatStartsTooLongMaximum>(
      TextPosition::At(text, token.offset), std::string_view(token.text).substr(0, cut), kMaxName);
}

}  // namespace

std::string Token::Spelling() const {
  switch (kind) {
    case Kind::kEnd:
      return "";
    case Kind::kQuotedName:
      return text;
    case Kind::kString:
      return text;
    case Kind::kBinary:
      // Tokenize stores only the digits, so the prefix is put back, in lower case even for 0X.
      return "0x" + text;
    default:
      return text;
  }
}

std::size_t SkipBlanksAndComments(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (Is(c, kBlank)) {
      ++pos;
    } else if (c == '-' && pos + 1 < text.size() && text[pos + 1] == '-') {
      while (pos < text.size() && text[pos] != '\n') ++pos;
    } else if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '*') {
      // Block comments nest in T-SQL.
      int depth = 0;
      const std::size_t start = pos;
      do {
        if (pos + 1 < text.size() && text[pos] == '/' && text[pos + 1] == '*') {
          ++depth;
          pos += 2;
        } else if (pos + 1 < text.size() && text[pos] == '*' && text[pos + 1] == '/') {
          --depth;
          pos += 2;
        } else if (pos < text.size()) {
          ++pos;
        } else {
          throw SyntaxError<msg::kMissingEndCommentMarkNearOffset>(TextPosition::At(text, start),
                                                                   start);
        }
      } while (depth > 0);
    } else {
      break;
    }
  }
  return pos;
}

std::vector<Token> Tokenize(std::string_view text) {
  std::vector<Token> tokens;
  // A row of literals takes about a token per six characters; guessing low keeps a short
  // statement's list small, and a long one grows a few times instead of a dozen.
  tokens.reserve(text.size() / 8 + 4);
  std::size_t pos = 0;
  while ((pos = SkipBlanksAndComments(text, pos)) < text.size()) {
    const auto c = static_cast<unsigned char>(text[pos]);
    // Made in its place in the list: a batch of a thousand rows has tens of thousands.
    Token& token = tokens.emplace_back();
    token.offset = pos;
    // Must come before the name test, or the N would be read as a word of its own.
    if ((c == 'N' || c == 'n') && pos + 1 < text.size() && text[pos + 1] == '\'') {
      token.kind = Token::Kind::kString;
      token.national = true;
      pos = ReadQuoted(text, pos + 2, '\'', token.text);
    } else if (c == '\'') {
      token.kind = Token::Kind::kString;
      pos = ReadQuoted(text, pos + 1, '\'', token.text);
    } else if (c == '[') {
      token.kind = Token::Kind::kQuotedName;
      pos = ReadQuoted(text, pos + 1, ']', token.text);
      CheckNameLength(text, token);
    } else if (c == '"') {
      token.kind = Token::Kind::kQuotedName;
      pos = ReadQuoted(text, pos + 1, '"', token.text);
      CheckNameLength(text, token);
    } else if (c == '0' && pos + 1 < text.size() &&
               (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
      // Tested before the number branch, which would stop after the 0. With no hex digits after
      // the x, the text is empty.
      token.kind = Token::Kind::kBinary;
      const std::size_t end = RunEnd(text, pos + 2, IsHexDigit);
      token.text.assign(text.substr(pos + 2, end - pos - 2));
      pos = end;
    } else if (IsDigit(c) || (c == '.' && pos + 1 < text.size() &&
                              IsDigit(static_cast<unsigned char>(text[pos + 1])))) {
      token.kind = Token::Kind::kInteger;
      const std::size_t start = pos;
      pos = RunEnd(text, pos, IsDigit);
      if (pos < text.size() && text[pos] == '.') {
        token.kind = Token::Kind::kDecimal;
        pos = RunEnd(text, pos + 1, IsDigit);
      }
      if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        // Looks ahead without moving pos, so an e with no digits after it is left for the next
        // token. In 12.5e-3, look goes from 5 to 6, finds the 3, and the float ends at 7.
        std::size_t look = pos + 1;
        if (look < text.size() && (text[look] == '+' || text[look] == '-')) ++look;
        if (look < text.size() && IsDigit(static_cast<unsigned char>(text[look]))) {
          token.kind = Token::Kind::kFloat;
          pos = RunEnd(text, look, IsDigit);
        }
      }
      token.text.assign(text.substr(start, pos - start));
    } else if (IsNameStart(c)) {
      token.kind = Token::Kind::kWord;
      const std::size_t end = RunEnd(text, pos, IsNameChar);
      token.text.assign(text.substr(pos, end - pos));
      pos = end;
      CheckNameLength(text, token);
    } else {
      token.kind = Token::Kind::kSymbol;
      // Two characters are tried first, or <= would come out as two symbols. At the end of the
      // text substr gives just one, which matches none of these.
      const std::string_view two = text.substr(pos, 2);
      if (two == "<=" || two == ">=" || two == "<>" || two == "!=") {
        token.text.assign(two);
        pos += 2;
      } else if (std::string_view("(),.;=<>*+-/%{}").find(static_cast<char>(c)) !=
                 std::string_view::npos) {
        token.text.assign(1, static_cast<char>(c));
        ++pos;
      } else {
        throw SyntaxError<msg::kIncorrectSyntaxNear>(TextPosition::At(text, pos),
                                                     std::string(1, static_cast<char>(c)));
      }
    }
  }
  // Keeps its default kind, kEnd. Even empty text yields this token, and its offset places an
  // error about a missing token at the end of the text.
  Token end;
  end.offset = text.size();
  tokens.push_back(end);
  return tokens;
}

}  // namespace vesk::sqlserver
