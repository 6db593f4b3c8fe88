/*
 * Adds the SQL functions jet_cast and jet_like to a SQLite connection. jet_cast reads a value as
 * one Jet type and converts it to another, leaving any Error in the shared FunctionErrors for the
 * code that ran the statement. jet_like hands its texts to JetLike, which decodes them to code
 * points, compiles the pattern into items and walks both side by side.
 */
#include "dataaccess/jet/functions.h"

#include <cctype>
#include <string>
#include <vector>

#include "dataaccess/jet/convert.h"
#include "dataaccess/jet/errors.h"
#include "dataaccess/jet/value_codec.h"

namespace vesk::jet {

namespace {

// Turns UTF-8 into code points, so that one pattern item stands for one character and not one
// byte. The bytes C3 A9 give 3, then (3 << 6) | 0x29 = 0xE9. Malformed input does not fail: a
// stray byte stands for itself, and a sequence cut short yields the bits gathered so far.
std::u32string Decode(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    std::size_t j = i + 1;
    for (; extra > 0 && j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80;
         --extra, ++j) {
      cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
    }
    out += cp;
    i = j;
  }
  return out;
}

// Only ASCII letters ignore case; other characters have to match exactly.
char32_t Fold(char32_t c) {
  return c < 128 ? static_cast<char32_t>(std::tolower(static_cast<int>(c))) : c;
}

struct PatternItem {
  enum Kind { kLiteral, kOne, kDigit, kAny, kSet } kind = kLiteral;
  char32_t ch = 0;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges;

  bool Matches(char32_t c) const {
    switch (kind) {
      case kLiteral:
        return Fold(c) == Fold(ch);
      case kOne:
        return true;
      case kDigit:
        return c >= '0' && c <= '9';
      case kSet: {
        bool in = false;
        for (const auto& [lo, hi] : ranges) in = in || (Fold(c) >= Fold(lo) && Fold(c) <= Fold(hi));
        return in != negated;
      }
      // JetLike deals with '*' itself, because it can take any number of characters, including
      // none.
      case kAny:
        return false;
    }
    return false;
  }
};

std::vector<PatternItem> Compile(const std::u32string& p) {
  std::vector<PatternItem> items;
  for (std::size_t i = 0; i < p.size(); ++i) {
    PatternItem item;
    switch (p[i]) {
      case '*':
        item.kind = PatternItem::kAny;
        break;
      case '?':
        item.kind = PatternItem::kOne;
        break;
      case '#':
        item.kind = PatternItem::kDigit;
        break;
      case '[': {
        const auto close = p.find(']', i + 1);
        if (close == std::u32string::npos) {
          // A '[' that is never closed stands for itself.
          item.ch = '[';
          break;
        }
        item.kind = PatternItem::kSet;
        std::size_t j = i + 1;
        if (j < close && p[j] == '!') {
          item.negated = true;
          ++j;
        }
        for (; j < close; ++j) {
          // A '-' makes a range only with a character on both sides before the bracket: "[a-f]" is
          // one range, while "[a-]" is the two characters 'a' and '-'.
          if (j + 2 < close && p[j + 1] == '-') {
            item.ranges.emplace_back(p[j], p[j + 2]);
            j += 2;
          } else {
            item.ranges.emplace_back(p[j], p[j]);
          }
        }
        // Resumes after the bracket, so '*', '?' and '#' inside a set are plain characters.
        i = close;
        break;
      }
      default:
        item.ch = p[i];
    }
    items.push_back(std::move(item));
  }
  return items;
}

void JetCast(sqlite3_context* context, int, sqlite3_value** argv) {
  auto* errors = static_cast<FunctionErrors*>(sqlite3_user_data(context));
  try {
    const int from = sqlite3_value_int(argv[1]);
    const int to = sqlite3_value_int(argv[2]);
    constexpr int kLast = static_cast<int>(BaseType::kDecimal);
    // Checked before the casts to BaseType. kDecimal is taken as the highest value, so a type
    // added after it would be refused here.
    if (from < 0 || from > kLast || to < 0 || to > kLast) {
      throw Error(jeterr::kEngineFailure, "jet_cast was called with an unknown type.");
    }
    JetType target = JetType::Of(static_cast<BaseType>(to), sqlite3_value_int(argv[3]));
    if (target.base == BaseType::kDecimal) {
      target = JetType::Decimal(sqlite3_value_int(argv[3]), sqlite3_value_int(argv[4]));
    }
    const Variant value = ReadValue(argv[0], JetType::Of(static_cast<BaseType>(from)));
    ResultValue(context, ConvertTo(value, target));
  } catch (const Error& e) {
    // SQLite carries only the text of a failure, so the Error with its number is kept aside. It is
    // caught here because an exception must not pass through SQLite's C code.
    errors->pending = e;
    sqlite3_result_error(context, e.what(), -1);
  }
}

void Like(sqlite3_context* context, int, sqlite3_value** argv) {
  // As with other SQL comparisons, a Null on either side gives Null, not false.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const auto text = [](sqlite3_value* v) {
    // The text has to be fetched before its length, since this call may convert the value to UTF-8
    // and change the byte count.
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p == nullptr ? std::string_view() : std::string_view(p, sqlite3_value_bytes(v));
  };
  sqlite3_result_int(context, JetLike(text(argv[0]), text(argv[1])) ? 1 : 0);
}

}  // namespace

bool JetLike(std::string_view text, std::string_view pattern) {
  const std::u32string s = Decode(text);
  const std::vector<PatternItem> p = Compile(Decode(pattern));
  // The usual linear walk: on a mismatch, go back to the last '*' and let it take one
  // more character.
  std::size_t si = 0, pi = 0, star = std::string::npos, star_si = 0;
  while (si < s.size()) {
    if (pi < p.size() && p[pi].kind == PatternItem::kAny) {
      star = pi++;
      star_si = si;
    } else if (pi < p.size() && p[pi].Matches(s[si])) {
      ++si;
      ++pi;
    } else if (star != std::string::npos) {
      // For "abcb" and "*b", the first 'b' matches but text is left over, so the walk returns here
      // and the '*' grows until the last 'b' ends both.
      pi = star + 1;
      si = ++star_si;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi].kind == PatternItem::kAny) ++pi;
  // The whole text has to match, so pattern items left over mean failure. An empty text matches ""
  // and "*".
  return pi == p.size();
}

void RegisterFunctions(sqlite3* db, FunctionErrors* errors) {
  // Deterministic, as the result depends on the arguments alone, which lets SQLite reuse it for
  // constant arguments.
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  // The fixed argument counts let the functions index argv unchecked. `errors` is kept as a bare
  // pointer and has to live as long as jet_cast can be called.
  CheckSqlite(db, sqlite3_create_function_v2(db, "jet_cast", 5, flags, errors, JetCast, nullptr,
                                             nullptr, nullptr));
  CheckSqlite(db, sqlite3_create_function_v2(db, "jet_like", 2, flags, nullptr, Like, nullptr,
                                             nullptr, nullptr));
}

}  // namespace vesk::jet
