/*
 * Turns Jet SQL text into tokens in one left-to-right pass, choosing the token's kind from its
 * first character and stopping at the first malformed token with a syntax error that carries its
 * position. Dates and binary literals are converted to values here, while numbers stay as text.
 * The statement splitter runs on the same tokens, so it shares the rules for quotes, brackets and
 * dates, and also the errors. The name quoting uses the same character tests as the scanner, which
 * keeps a bare name readable as a single word.
 */
#include "dataaccess/jet/sql/tokenizer.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "dataaccess/ascii_text.h"
#include "dataaccess/jet/errors.h"
#include "dataaccess/jet_reserved_words.h"

namespace vesk::jet::sql {

namespace {

// Every byte from 0x80 up counts as a letter, so a name with multi-byte UTF-8 characters stays in
// one token. The parameter is unsigned because std::isalpha is undefined for negative values other
// than EOF.
bool IsWordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool IsWordChar(unsigned char c) { return IsWordStart(c) || std::isdigit(c); }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// `pos` is a zero-based byte offset; the message counts from 1, so an error at offset 0 reads
// "character 1".
Error TokenError(std::string_view text, std::size_t pos, const std::string& what) {
  return Error(jeterr::kSyntaxInExpression,
               fmt::format("Syntax error at character {}: {}.", pos + 1, what),
               TextPosition::At(text, pos));
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Consumes up to `max_digits` leading digits from `s`. With no digit it returns false and leaves
// both `s` and `out` as they were; the callers' limits of 2 and 4 digits keep the value far from
// overflow.
bool ReadUnsigned(std::string_view& s, unsigned& out, std::size_t max_digits) {
  std::size_t n = 0;
  while (n < s.size() && n < max_digits && IsDigit(s[n])) ++n;
  if (n == 0) return false;
  std::from_chars(s.data(), s.data() + n, out);
  s.remove_prefix(n);
  return true;
}

// Jet's own date literal order, month first: 7/14/2009, 7/14/2009 16:30, 7/14/2009 4:30 PM,
// and a time alone (on 1899-12-30, Jet's day zero).
std::optional<Date> ParseUsDate(std::string_view text) {
  unsigned month = 12, day = 30, year = 1899, hour = 0, minute = 0, second = 0;
  std::string_view s = text;
  // A slash decides whether a date part is expected; without one the defaults above stay and the
  // whole text must be a time.
  const bool has_date = s.find('/') != std::string_view::npos;
  if (has_date) {
    if (!ReadUnsigned(s, month, 2) || s.empty() || s.front() != '/') return std::nullopt;
    s.remove_prefix(1);
    if (!ReadUnsigned(s, day, 2) || s.empty() || s.front() != '/') return std::nullopt;
    s.remove_prefix(1);
    if (!ReadUnsigned(s, year, 4)) return std::nullopt;
    s = Trim(s);
  }
  // Whatever follows the date must be a full time with at least hour and minute, so trailing text
  // such as "7/14/2009 x" is rejected.
  if (!s.empty()) {
    if (!ReadUnsigned(s, hour, 2) || s.empty() || s.front() != ':') return std::nullopt;
    s.remove_prefix(1);
    if (!ReadUnsigned(s, minute, 2)) return std::nullopt;
    if (!s.empty() && s.front() == ':') {
      s.remove_prefix(1);
      if (!ReadUnsigned(s, second, 2)) return std::nullopt;
    }
    s = Trim(s);
    if (!s.empty()) {
      std::string suffix(s);
      std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                     [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
      if ((suffix != "AM" && suffix != "PM") || hour < 1 || hour > 12) return std::nullopt;
      // The modulo maps 12 to 0 before the PM offset: 12 AM gives 0, 12 PM gives 12 and 4 PM gives
      // 16.
      hour = hour % 12 + (suffix == "PM" ? 12 : 0);
    }
  } else if (!has_date) {
    // Neither a date nor a time was found, as in ##; the defaults alone must not pass for a date.
    return std::nullopt;
  }
  // Only digit counts and the AM/PM hour were checked so far; the fields are rebuilt year first
  // and Date::Parse decides the result.
  return Date::Parse(
      fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", year, month, day, hour, minute, second));
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) { return EqualsIgnoreCase(a, b); }

// A bracketed name has kind kName and so never matches, which lets [Select] serve as a name where
// Select would be a keyword.
bool Token::IsKeyword(std::string_view keyword) const {
  return kind == TokenKind::kWord && SameName(text, keyword);
}

// Brackets are added for a Jet keyword, for a first character that cannot start a word and for any
// character outside a word: "2009" becomes [2009] and "My Table" becomes [My Table].
std::string JetName(const std::string& name) {
  bool bare =
      !name.empty() && IsWordStart(static_cast<unsigned char>(name[0])) && !dao::IsJetKeyword(name);
  for (unsigned char c : name) bare = bare && IsWordChar(c);
  return bare ? name : "[" + name + "]";
}

std::vector<Token> Tokenize(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (true) {
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) {
      ++i;
    }
    Token t;
    t.pos = i;
    if (i >= n) {
      // The end token's `pos` is the text's length, which SplitStatements relies on to cut the
      // last statement.
      tokens.push_back(std::move(t));
      return tokens;
    }
    const char c = text[i];
    const auto uc = static_cast<unsigned char>(c);
    // Must be tested before numbers: that branch would stop after the 0 and reject the x as a
    // number running into a name.
    if (c == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      std::size_t j = i + 2;
      Bytes bytes;
      while (j < n && std::isxdigit(static_cast<unsigned char>(text[j]))) ++j;
      const std::string_view hex = text.substr(i + 2, j - i - 2);
      // Two digits make one byte, so 0x0AFF yields 0A and FF while 0xABC is refused. The second
      // test catches a scan cut short by a non-hex letter, as in 0x0AFG.
      if (hex.size() % 2 != 0 || (j < n && IsWordChar(static_cast<unsigned char>(text[j])))) {
        throw TokenError(text, i, "a binary literal needs an even number of hexadecimal digits");
      }
      for (std::size_t k = 0; k < hex.size(); k += 2) {
        unsigned byte = 0;
        std::from_chars(hex.data() + k, hex.data() + k + 2, byte, 16);
        bytes.push_back(static_cast<std::uint8_t>(byte));
      }
      t.kind = TokenKind::kBinary;
      t.text = std::string(text.substr(i, j - i));
      t.value = Variant::Binary(std::move(bytes));
      i = j;
    } else if (IsWordStart(uc)) {
      std::size_t j = i;
      while (j < n && IsWordChar(static_cast<unsigned char>(text[j]))) ++j;
      t.kind = TokenKind::kWord;
      t.text = std::string(text.substr(i, j - i));
      i = j;
    } else if (IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(text[i + 1]))) {
      std::size_t j = i;
      while (j < n && IsDigit(text[j])) ++j;
      if (j < n && text[j] == '.') {
        ++j;
        while (j < n && IsDigit(text[j])) ++j;
      }
      if (j < n && (text[j] == 'e' || text[j] == 'E')) {
        std::size_t k = j + 1;
        if (k < n && (text[k] == '+' || text[k] == '-')) ++k;
        // The exponent is taken only if a digit follows the optional sign. Otherwise `j` stays on
        // the E and the check below throws, so 1E+5 is one number but 1E+ is an error.
        if (k < n && IsDigit(text[k])) {
          while (k < n && IsDigit(text[k])) ++k;
          j = k;
        }
      }
      if (j < n && IsWordChar(static_cast<unsigned char>(text[j]))) {
        throw TokenError(text, i, "a number runs into a name");
      }
      t.kind = TokenKind::kNumber;
      t.text = std::string(text.substr(i, j - i));
      i = j;
    } else if (c == '\'' || c == '"') {
      std::size_t j = i + 1;
      std::string value;
      while (true) {
        if (j >= n) throw TokenError(text, i, "the text has no closing quote");
        // A doubled delimiter stands for one such character and a single one ends the text:
        // 'it''s' gives it's. The other kind of quote is ordinary text.
        if (text[j] == c) {
          if (j + 1 < n && text[j + 1] == c) {
            value += c;
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        value += text[j++];
      }
      t.kind = TokenKind::kString;
      t.text = std::move(value);
      i = j;
    } else if (c == '[') {
      const auto close = text.find(']', i + 1);
      if (close == std::string_view::npos) throw TokenError(text, i, "the name has no closing ']'");
      t.kind = TokenKind::kName;
      t.text = std::string(text.substr(i + 1, close - i - 1));
      if (t.text.empty()) throw TokenError(text, i, "an empty name []");
      i = close + 1;
    } else if (c == '#') {
      const auto close = text.find('#', i + 1);
      if (close == std::string_view::npos) throw TokenError(text, i, "the date has no closing '#'");
      const std::string_view inner = Trim(text.substr(i + 1, close - i - 1));
      // The form Date::Parse reads is tried first, and month-first order only when that fails.
      std::optional<Date> date = Date::Parse(inner);
      if (!date) date = ParseUsDate(inner);
      if (!date) {
        throw TokenError(text, i, fmt::format("#{}# is not a valid date", inner));
      }
      t.kind = TokenKind::kDate;
      t.text = std::string(inner);
      t.value = Variant::DateTime(*date);
      i = close + 1;
    } else {
      static constexpr std::array<std::string_view, 3> kTwo = {"<=", ">=", "<>"};
      t.kind = TokenKind::kSymbol;
      // Two-character operators are matched before single characters, otherwise <= would come out
      // as < and =. At the last character substr returns just one, which matches none of them.
      for (std::string_view two : kTwo) {
        if (text.substr(i, 2) == two) t.text = std::string(two);
      }
      if (t.text.empty()) {
        if (std::string_view("(),.;*+-/\\&=<>").find(c) == std::string_view::npos) {
          // Control characters are shown as hex, such as \x01, to keep the message printable.
          throw TokenError(text, i,
                           fmt::format("the character '{}' has no meaning here",
                                       uc < 0x20 ? std::string("\\x") + fmt::format("{:02X}", uc)
                                                 : std::string(1, c)));
        }
        t.text = std::string(1, c);
      }
      i += t.text.size();
    }
    tokens.push_back(std::move(t));
  }
}

// Cuts at semicolon tokens, so one inside quotes, brackets or a date does not split. Pieces keep
// their surrounding whitespace and lose the semicolon: "a; ;b" gives "a" and "b". Malformed text
// throws from Tokenize before anything is returned.
std::vector<std::string> SplitStatements(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (const Token& t : Tokenize(text)) {
    if (t.kind == TokenKind::kEnd || t.IsSymbol(";")) {
      const std::string_view piece = text.substr(start, t.pos - start);
      if (piece.find_first_not_of(" \t\r\n") != std::string_view::npos) {
        out.emplace_back(piece);
      }
      // Skips the semicolon itself. After the end token this points past the text, but the loop is
      // then over and `start` is not used again.
      start = t.pos + 1;
    }
  }
  return out;
}

}  // namespace vesk::jet::sql
