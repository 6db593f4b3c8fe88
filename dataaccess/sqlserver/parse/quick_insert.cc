#include "dataaccess/sqlserver/parse/quick_insert.h"

#include <charconv>

#include "dataaccess/ascii_text.h"
#include "dataaccess/sqlserver/parse/char_classes.h"
#include "dataaccess/sqlserver/parse/reserved_words.h"

namespace vesk::sqlserver {

namespace {

// A name no longer than this many bytes is within the server's 128 characters.
constexpr std::size_t kMaxNameBytes = 128;

class QuickReader {
 public:
  explicit QuickReader(std::string_view text) : text_(text) {}

  // Each step answers false where the text leaves the plain form; the caller then gives
  // the whole text to the parser.
  bool Statement(InsertStatement& s, std::size_t& start) {
    if (!Blanks()) return false;
    start = pos_;
    if (!Keyword("INSERT")) return false;
    if (!Blanks()) return false;
    Keyword("INTO");
    s.table.database.clear();
    s.table.schema.clear();
    s.table.name.clear();
    if (!Blanks() || !Name(s.table.name)) return false;
    if (!Blanks()) return false;
    std::size_t columns = 0;
    if (At('(')) {
      ++pos_;
      do {
        if (!Blanks()) return false;
        std::string& column = Next(s.columns, columns);
        column.clear();
        if (!Name(column) || !Blanks()) return false;
      } while (Accept(','));
      if (!Accept(')') || !Blanks()) return false;
    }
    s.columns.resize(columns);
    if (!Keyword("VALUES")) return false;
    std::size_t rows = 0;
    do {
      if (rows == kMaxValuesRows || !Blanks() || !Accept('(')) return false;
      std::vector<Literal>& row = Next(s.rows, rows);
      std::size_t values = 0;
      do {
        if (!Blanks() || !Value(Cleared(Next(row, values))) || !Blanks()) return false;
      } while (Accept(','));
      if (!Accept(')') || !Blanks()) return false;
      row.resize(values);
    } while (Accept(','));
    s.rows.resize(rows);
    s.select.reset();
    while (Accept(';')) {
      if (!Blanks()) return false;
    }
    return pos_ == text_.size();
  }

 private:
  // The element after the `used` ones, kept from the statement read before when there is
  // one, so that its room (a row's values, a date's text) is used again.
  template <typename T>
  static T& Next(std::vector<T>& items, std::size_t& used) {
    if (used == items.size()) items.emplace_back();
    return items[used++];
  }
  static Literal& Cleared(Literal& literal) {
    literal.kind = Literal::Kind::kNull;
    literal.text.clear();
    literal.national = false;
    literal.bytes.clear();
    literal.typed_as = SqlType();
    return literal;
  }

  bool At(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool Accept(char c) {
    if (!At(c)) return false;
    ++pos_;
    return true;
  }
  unsigned char Byte(std::size_t at) const {
    return at < text_.size() ? static_cast<unsigned char>(text_[at]) : 0;
  }

  // Past white space; a comment is the parser's.
  bool Blanks() {
    while (pos_ < text_.size() && IsBlank(Byte(pos_))) ++pos_;
    if (At('-') && Byte(pos_ + 1) == '-') return false;
    if (At('/') && Byte(pos_ + 1) == '*') return false;
    return true;
  }

  std::size_t WordEnd(std::size_t from) const {
    while (from < text_.size() && IsNameChar(Byte(from))) ++from;
    return from;
  }

  bool Keyword(std::string_view keyword) {
    if (!IsNameStart(Byte(pos_))) return false;
    const std::size_t end = WordEnd(pos_);
    if (!EqualsIgnoreCase(text_.substr(pos_, end - pos_), keyword)) return false;
    pos_ = end;
    return true;
  }

  // A bare name or a [delimited] one, alone: a qualified or quoted name, or one that may
  // be too long, is the parser's.
  bool Name(std::string& name) {
    if (At('[')) {
      if (!Delimited(pos_ + 1, ']', name)) return false;
      if (name.empty() || name.size() > kMaxNameBytes) return false;
    } else {
      if (!IsNameStart(Byte(pos_))) return false;
      const std::size_t end = WordEnd(pos_);
      name.assign(text_.substr(pos_, end - pos_));
      pos_ = end;
      if (name.size() > kMaxNameBytes || IsReservedWord(name)) return false;
    }
    return !At('.');
  }

  // After a literal comes ',' or ')', past blanks; a word or number glued to it is the
  // parser's (as "1e" or "0x1g", which it reads as two tokens).
  bool Ends() const {
    const unsigned char c = Byte(pos_);
    return c == 0 ? pos_ == text_.size() : !IsNameChar(c) && c != '\'' && c != '.';
  }

  bool Quoted(std::string& out) { return Delimited(pos_, '\'', out); }

  // The text from `at` to `closer`, a doubled closer standing for one; past the closer.
  bool Delimited(std::size_t at, char closer, std::string& out) {
    for (;;) {
      const std::size_t close = text_.find(closer, at);
      if (close == std::string_view::npos) return false;
      out.append(text_.substr(at, close - at));
      if (Byte(close + 1) != closer) {
        pos_ = close + 1;
        return true;
      }
      out += closer;
      at = close + 2;
    }
  }

  bool Number(Literal& literal, bool negative) {
    const std::size_t start = pos_;
    literal.kind = Literal::Kind::kInteger;
    while (IsDigit(Byte(pos_))) ++pos_;
    if (At('.')) {
      literal.kind = Literal::Kind::kDecimal;
      ++pos_;
      while (IsDigit(Byte(pos_))) ++pos_;
    }
    if (At('e') || At('E')) {
      std::size_t look = pos_ + 1;
      if (Byte(look) == '+' || Byte(look) == '-') ++look;
      if (!IsDigit(Byte(look))) return false;
      literal.kind = Literal::Kind::kFloat;
      pos_ = look;
      while (IsDigit(Byte(pos_))) ++pos_;
    }
    literal.text.reserve(pos_ - start + (negative ? 1 : 0));
    if (negative) literal.text += '-';
    literal.text.append(text_.substr(start, pos_ - start));
    return Ends();
  }

  bool Value(Literal& literal) {
    const unsigned char c = Byte(pos_);
    if (c == '\'' || ((c == 'N' || c == 'n') && Byte(pos_ + 1) == '\'')) {
      literal.kind = Literal::Kind::kString;
      literal.national = c != '\'';
      pos_ += literal.national ? 2 : 1;
      return Quoted(literal.text) && Ends();
    }
    if (c == '0' && (Byte(pos_ + 1) == 'x' || Byte(pos_ + 1) == 'X')) return Binary(literal);
    if (c == '-' || c == '+') {
      ++pos_;
      if (!Blanks()) return false;
      const unsigned char d = Byte(pos_);
      // A sign before 0x is the parser's: it reads "-0x1" otherwise than a number.
      if (d == '0' && (Byte(pos_ + 1) == 'x' || Byte(pos_ + 1) == 'X')) return false;
      if (!IsDigit(d) && !(d == '.' && IsDigit(Byte(pos_ + 1)))) return false;
      return Number(literal, c == '-');
    }
    if (IsDigit(c) || (c == '.' && IsDigit(Byte(pos_ + 1)))) return Number(literal, false);
    if (IsNameStart(c)) {
      const std::size_t end = WordEnd(pos_);
      if (!EqualsIgnoreCase(text_.substr(pos_, end - pos_), "NULL")) return false;
      literal.kind = Literal::Kind::kNull;
      pos_ = end;
      return true;
    }
    return false;
  }

  // 0x and hex digits; an odd number of them reads as if a 0 led them.
  bool Binary(Literal& literal) {
    literal.kind = Literal::Kind::kBinary;
    std::size_t at = pos_ + 2;
    const std::size_t digits = at;
    while (IsHexDigit(Byte(at))) ++at;
    pos_ = at;
    literal.bytes.reserve((at - digits + 1) / 2);
    for (std::size_t i = digits; i < at;) {
      const std::size_t n = (i == digits && (at - digits) % 2 == 1) ? 1 : 2;
      unsigned value = 0;
      std::from_chars(text_.data() + i, text_.data() + i + n, value, 16);
      literal.bytes.push_back(static_cast<std::uint8_t>(value));
      i += n;
    }
    return Ends();
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

bool ReadQuickInsert(std::string_view text, InsertStatement& statement, std::size_t& start) {
  return QuickReader(text).Statement(statement, start);
}

std::optional<InsertStatement> ReadQuickInsert(std::string_view text, std::size_t& start) {
  InsertStatement s;
  if (!ReadQuickInsert(text, s, start)) return std::nullopt;
  return s;
}

}  // namespace vesk::sqlserver
