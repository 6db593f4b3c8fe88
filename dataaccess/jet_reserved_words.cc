/*
 * Answers whether a word is in a fixed table of words, and whether its entry is flagged as a
 * keyword. Both public functions go through Find, a binary search that uses Before as its
 * ordering. The same ordering checks the table at compile time, so the search and the table can't
 * disagree on what sorted means. The table is constant and no state is kept between calls.
 */
#include "dataaccess/jet_reserved_words.h"

#include <algorithm>
#include <iterator>

namespace vesk::dao {

namespace {

struct ReservedWord {
  std::string_view word;  // upper case
  bool keyword;           // see IsJetKeyword
};

// In byte order, for the binary search: the stand-in's parser asks for every word of a
// statement.
constexpr ReservedWord kReservedWords[] = {
    {"ADD", false},        {"ALL", true},         {"ALTER", false},       {"AND", true},
    {"ANY", false},        {"AS", true},          {"ASC", true},          {"AUTOINCREMENT", false},
    {"AVG", false},        {"BETWEEN", true},     {"BIGINT", false},      {"BINARY", false},
    {"BIT", false},        {"BOOLEAN", false},    {"BY", true},           {"BYTE", false},
    {"CHAR", false},       {"CHARACTER", false},  {"COLUMN", false},      {"CONSTRAINT", true},
    {"COUNT", false},      {"COUNTER", false},    {"CREATE", true},       {"CURRENCY", false},
    {"DATABASE", false},   {"DATE", false},       {"DATETIME", false},    {"DEFAULT", true},
    {"DELETE", true},      {"DESC", true},        {"DISALLOW", false},    {"DISTINCT", true},
    {"DISTINCTROW", true}, {"DOUBLE", false},     {"DROP", true},         {"EQV", false},
    {"EXISTS", true},      {"FALSE", true},       {"FLOAT", false},       {"FLOAT4", false},
    {"FLOAT8", false},     {"FOREIGN", false},    {"FROM", true},         {"FULL", false},
    {"GENERAL", false},    {"GROUP", true},       {"GUID", false},        {"HAVING", true},
    {"IEEEDOUBLE", false}, {"IEEESINGLE", false}, {"IGNORE", false},      {"IMAGE", false},
    {"IMP", false},        {"IN", true},          {"INDEX", false},       {"INNER", true},
    {"INSERT", true},      {"INT", false},        {"INTEGER", false},     {"INTEGER1", false},
    {"INTEGER2", false},   {"INTEGER4", false},   {"INTO", true},         {"IS", true},
    {"JOIN", true},        {"KEY", true},         {"LEFT", true},         {"LEVEL", false},
    {"LIKE", true},        {"LOGICAL", false},    {"LOGICAL1", false},    {"LONG", false},
    {"LONGBINARY", false}, {"LONGTEXT", false},   {"MAX", false},         {"MEMO", false},
    {"MIN", false},        {"MOD", true},         {"MONEY", false},       {"NO", true},
    {"NOT", true},         {"NULL", true},        {"NUMBER", false},      {"NUMERIC", false},
    {"OLEOBJECT", false},  {"ON", true},          {"OPTION", false},      {"OR", true},
    {"ORDER", true},       {"OUTER", true},       {"OWNERACCESS", false}, {"PARAMETERS", false},
    {"PERCENT", false},    {"PIVOT", false},      {"PRIMARY", true},      {"PROCEDURE", false},
    {"REAL", false},       {"REFERENCES", false}, {"RIGHT", true},        {"SELECT", true},
    {"SET", true},         {"SHORT", false},      {"SINGLE", false},      {"SMALLINT", false},
    {"SOME", false},       {"STDEV", false},      {"STDEVP", false},      {"STRING", false},
    {"SUM", false},        {"TABLE", true},       {"TEXT", false},        {"TIME", false},
    {"TIMESTAMP", false},  {"TOP", true},         {"TRANSFORM", false},   {"TRUE", true},
    {"UNION", true},       {"UNIQUE", true},      {"UPDATE", true},       {"VALUE", false},
    {"VALUES", true},      {"VAR", false},        {"VARBINARY", false},   {"VARCHAR", false},
    {"VARP", false},       {"WHERE", true},       {"WITH", false},        {"XOR", false},
    {"YES", true},         {"YESNO", false},
};

// Folds only a to z, by the fixed distance of 32 between the cases: 'q' (113) becomes 'Q' (81).
// Digits and bytes of non-ASCII text pass through unchanged, and no locale is consulted, so the
// function can also run at compile time.
constexpr char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// A strict order: two words are equal when neither is before the other. A prefix sorts first, so
// INT is before INTEGER.
constexpr bool Before(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Compared as unsigned, so that bytes from 0x80 up sort after ASCII whether or not the
    // platform's char is signed.
    return static_cast<unsigned char>(Upper(x)) < static_cast<unsigned char>(Upper(y));
  });
}

// A word added out of place stops the build here; otherwise the binary search could miss entries
// that are in the table. Equal neighbours would pass, and the search would then return the first
// of them.
static_assert(std::is_sorted(std::begin(kReservedWords), std::end(kReservedWords),
                             [](const ReservedWord& a, const ReservedWord& b) {
                               return Before(a.word, b.word);
                             }));

const ReservedWord* Find(std::string_view word) {
  const auto* it = std::lower_bound(
      std::begin(kReservedWords), std::end(kReservedWords), word,
      [](const ReservedWord& entry, std::string_view w) { return Before(entry.word, w); });
  // lower_bound gives the first entry not before the word, which need not be equal: "dat" lands on
  // DATABASE, is before it, and so isn't found. The end test must come first, since a word such as
  // "zoo" sorts past YESNO and leaves no entry to read.
  if (it == std::end(kReservedWords) || Before(word, it->word)) return nullptr;
  return it;
}

}  // namespace

bool IsJetReservedWord(std::string_view word) { return Find(word) != nullptr; }

bool IsJetKeyword(std::string_view word) {
  const ReservedWord* found = Find(word);
  // A word missing from the table and one listed with false give the same answer here: "date" is
  // false, "select" true.
  return found != nullptr && found->keyword;
}

}  // namespace vesk::dao
