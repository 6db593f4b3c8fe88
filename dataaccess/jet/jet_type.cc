/*
 * Maps Jet field types to and from their spellings in SQL, and builds the SQLite constraints that
 * hold stored values to a type. One constant table, indexed by the type enum, carries the fixed
 * facts, and the functions look up codes, words, storage and limits there. Text comes in by two
 * routes: CREATE TABLE words with their synonyms, matched without regard to case, and the engine's
 * own declaration words, matched exactly. Both routes yield a JetType, and TypeFromDeclaration
 * reads back what Declaration() writes, so those two must change together.
 */
#include "dataaccess/jet/jet_type.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <charconv>
#include <initializer_list>
#include <limits>

#include "dataaccess/ascii_text.h"

namespace vesk::jet {

namespace {

using K = Variant::Kind;
namespace coltype = mdb::coltype;
// Fills low and high for the types that are not integers. Constraints() reads the range only after
// IsInteger(), so this 0 is not taken for a limit, while BYTE's low of 0 is a real one.
constexpr long long kNoRange = 0;

// Indexed by BaseType.
constexpr std::array<TypeFacts, 15> kTypes{{
    // base, code, genuine code, DDL, declared, storage, kind, stored form, integer, numeric, text,
    // sizes, range
    {BaseType::kBoolean, dao::dbBoolean, coltype::kBoolean, "YESNO", "YESNO", Storage::kInteger,
     K::kBoolean, StoredForm::kBoolean, false, false, false, 0, 0, kNoRange, kNoRange},
    {BaseType::kByte, dao::dbByte, coltype::kByte, "BYTE", "BYTE", Storage::kInteger, K::kByte,
     StoredForm::kByte, true, true, false, 0, 0, 0, 255},
    // Never declared INTEGER: SQLite would make an INTEGER PRIMARY KEY the rowid.
    {BaseType::kInteger, dao::dbInteger, coltype::kInteger, "INTEGER", "SHORT", Storage::kInteger,
     K::kInteger, StoredForm::kInteger, true, true, false, 0, 0,
     std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()},
    {BaseType::kLong, dao::dbLong, coltype::kLong, "LONG", "LONG", Storage::kInteger, K::kLong,
     StoredForm::kLong, true, true, false, 0, 0, std::numeric_limits<std::int32_t>::min(),
     std::numeric_limits<std::int32_t>::max()},
    {BaseType::kCounter, dao::dbLong, coltype::kLong, "COUNTER", "COUNTER", Storage::kInteger,
     K::kLong, StoredForm::kLong, true, true, false, 0, 0, std::numeric_limits<std::int32_t>::min(),
     std::numeric_limits<std::int32_t>::max()},
    {BaseType::kCurrency, dao::dbCurrency, coltype::kCurrency, "CURRENCY", "CURRENCY",
     Storage::kInteger, K::kCurrency, StoredForm::kCurrency, false, true, false, 0, 0, kNoRange,
     kNoRange},
    // Real affinity: a whole number stays a real.
    {BaseType::kSingle, dao::dbSingle, coltype::kSingle, "SINGLE", "REAL", Storage::kReal,
     K::kSingle, StoredForm::kSingle, false, true, false, 0, 0, kNoRange, kNoRange},
    {BaseType::kDouble, dao::dbDouble, coltype::kDouble, "DOUBLE", "DOUBLE", Storage::kReal,
     K::kDouble, StoredForm::kDouble, false, true, false, 0, 0, kNoRange, kNoRange},
    {BaseType::kDateTime, dao::dbDate, coltype::kDateTime, "DATETIME", "DATETIME", Storage::kText,
     K::kDate, StoredForm::kDateTime, false, false, false, 0, 0, kNoRange, kNoRange},
    {BaseType::kBinary, dao::dbBinary, coltype::kBinary, "BINARY", "BINARY", Storage::kBlob,
     K::kBinary, StoredForm::kBinary, false, false, false, kDefaultBinarySize, kDefaultBinarySize,
     kNoRange, kNoRange},
    {BaseType::kText, dao::dbText, coltype::kText, "TEXT", "TEXT", Storage::kText, K::kText,
     StoredForm::kText, false, false, true, kDefaultTextSize, kMaxTextSize, kNoRange, kNoRange},
    {BaseType::kLongBinary, dao::dbLongBinary, coltype::kLongBinary, "LONGBINARY", "LONGBINARY",
     Storage::kBlob, K::kBinary, StoredForm::kBinary, false, false, false, 0, 0, kNoRange,
     kNoRange},
    // Text affinity: digits stay text.
    {BaseType::kMemo, dao::dbMemo, coltype::kMemo, "MEMO", "LONGTEXT", Storage::kText, K::kText,
     StoredForm::kText, false, false, true, 0, 0, kNoRange, kNoRange},
    {BaseType::kGuid, dao::dbGUID, coltype::kGuid, "GUID", "GUID", Storage::kText, K::kText,
     StoredForm::kText, false, false, false, 0, 0, kNoRange, kNoRange},
    // Text affinity, so that every digit and the scale's trailing zeros stay as written:
    // numeric affinity would turn the text into a double.
    {BaseType::kDecimal, dao::dbDecimal, coltype::kDecimal, "DECIMAL", "DECIMALTEXT",
     Storage::kText, K::kDecimal, StoredForm::kNone, false, true, false, 0, 0, kNoRange, kNoRange},
}};

// Compares each row's base with its position at compile time. FactsOf() uses the enum value
// directly as an index, so a row out of enum order would give one type the facts of another; the
// static_assert stops the build instead.
constexpr bool InOrder() {
  for (std::size_t i = 0; i < kTypes.size(); ++i) {
    if (static_cast<std::size_t>(kTypes[i].base) != i) return false;
  }
  return true;
}
static_assert(InOrder(), "kTypes is indexed by BaseType");

// CREATE TABLE's type names, synonyms included.
constexpr std::array<std::pair<std::string_view, BaseType>, 48> kDdlNames{{
    {"TEXT", BaseType::kText},
    {"CHAR", BaseType::kText},
    {"VARCHAR", BaseType::kText},
    {"ALPHANUMERIC", BaseType::kText},
    {"BINARY", BaseType::kBinary},
    {"VARBINARY", BaseType::kBinary},
    {"COUNTER", BaseType::kCounter},
    {"AUTOINCREMENT", BaseType::kCounter},
    {"MEMO", BaseType::kMemo},
    {"LONGTEXT", BaseType::kMemo},
    {"LONGCHAR", BaseType::kMemo},
    {"NOTE", BaseType::kMemo},
    {"BYTE", BaseType::kByte},
    {"TINYINT", BaseType::kByte},
    {"INTEGER", BaseType::kInteger},
    {"SHORT", BaseType::kInteger},
    {"SMALLINT", BaseType::kInteger},
    {"INTEGER2", BaseType::kInteger},
    {"LONG", BaseType::kLong},
    {"INTEGER4", BaseType::kLong},
    {"CURRENCY", BaseType::kCurrency},
    {"MONEY", BaseType::kCurrency},
    {"SINGLE", BaseType::kSingle},
    {"REAL", BaseType::kSingle},
    {"FLOAT4", BaseType::kSingle},
    {"IEEESINGLE", BaseType::kSingle},
    {"DOUBLE", BaseType::kDouble},
    {"FLOAT", BaseType::kDouble},
    {"FLOAT8", BaseType::kDouble},
    {"NUMBER", BaseType::kDouble},
    {"IEEEDOUBLE", BaseType::kDouble},
    {"DATETIME", BaseType::kDateTime},
    {"DATE", BaseType::kDateTime},
    {"TIME", BaseType::kDateTime},
    {"TIMESTAMP", BaseType::kDateTime},
    {"YESNO", BaseType::kBoolean},
    {"BIT", BaseType::kBoolean},
    {"LOGICAL", BaseType::kBoolean},
    {"BOOLEAN", BaseType::kBoolean},
    {"LONGBINARY", BaseType::kLongBinary},
    {"OLEOBJECT", BaseType::kLongBinary},
    {"IMAGE", BaseType::kLongBinary},
    {"GENERAL", BaseType::kLongBinary},
    {"GUID", BaseType::kGuid},
    {"UNIQUEIDENTIFIER", BaseType::kGuid},
    {"DECIMAL", BaseType::kDecimal},
    {"NUMERIC", BaseType::kDecimal},
    {"DEC", BaseType::kDecimal},
}};

// "TEXT(50)" -> name "TEXT", args {50}; "COUNTER(1,1)" -> {1, 1}.
struct Declared {
  std::string_view name;
  // Negative numbers parse too, so count, not a -1 here, tells which arguments were given.
  int args[2] = {-1, -1};
  int count = 0;
};

// Cuts the text at its first '(' and reads at most two comma-separated integers after it.
// "DECIMALTEXT(10,2)" gives the name "DECIMALTEXT", args {10, 2} and count 2; "LONG" gives the
// name alone. A third argument, a missing final ')' or a part that is not an integer gives
// nullopt. Whether name and arguments fit together is left to the caller.
std::optional<Declared> SplitDeclaration(std::string_view text) {
  Declared d;
  const auto open = text.find('(');
  d.name = text.substr(0, open);
  if (open == std::string_view::npos) return d;
  if (text.back() != ')') return std::nullopt;
  std::string_view rest = text.substr(open + 1, text.size() - open - 2);
  while (!rest.empty()) {
    if (d.count == 2) return std::nullopt;
    const auto comma = rest.find(',');
    std::string_view part = rest.substr(0, comma);
    int value = 0;
    const char* begin = part.data();
    // from_chars takes a leading '-' but not a '+', so the plus is stepped over here.
    if (!part.empty() && part.front() == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, part.data() + part.size(), value);
    // from_chars stops at the first character it cannot use; without the test of ptr, "50x" would
    // read as 50.
    if (ec != std::errc() || ptr != part.data() + part.size()) return std::nullopt;
    d.args[d.count++] = value;
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  return d;
}

// Builds a GLOB pattern for 38 characters: 32 hex digits, 4 hyphens and the braces. GLOB is
// case-sensitive, so lower-case hex digits do not match.
std::string GuidPattern() {
  std::string p = "{";
  for (int group : {8, 4, 4, 4, 12}) {
    if (p.size() > 1) p += '-';
    for (int i = 0; i < group; ++i) p += "[0-9A-F]";
  }
  return p + "}";
}

}  // namespace

const TypeFacts& FactsOf(BaseType base) { return kTypes[static_cast<std::size_t>(base)]; }

// LONG and COUNTER share one code, and the scan from the front settles on LONG because its row
// comes first.
std::optional<BaseType> BaseOfGenuineCode(int code) {
  for (const TypeFacts& facts : kTypes) {
    if (facts.genuine == code) return facts.base;
  }
  return std::nullopt;
}

BaseType BaseOfCode(std::int16_t code) {
  for (const TypeFacts& facts : kTypes) {
    if (facts.code == code) return facts.base;
  }
  return BaseType::kMemo;
}

// A bare "COUNTER" stands for COUNTER(1,1), and TypeFromDdl reads it back as such. The result is
// also part of the constraint names, so a new spelling here changes them too.
std::string JetType::DdlName() const {
  switch (base) {
    case BaseType::kCounter:
      return seed == 1 && increment == 1 ? "COUNTER"
                                         : fmt::format("COUNTER({},{})", seed, increment);
    case BaseType::kBinary:
    case BaseType::kText:
      return fmt::format("{}({})", Facts().ddl, size);
    case BaseType::kDecimal:
      return fmt::format("{}({},{})", Facts().ddl, precision, scale);
    default:
      return std::string(Facts().ddl);
  }
}

// Spells the arguments out because TypeFromDeclaration demands them: a default counter is
// "COUNTER(1,1)" here, not "COUNTER". The 16-bit INTEGER comes out as "SHORT".
std::string JetType::Declaration() const {
  switch (base) {
    case BaseType::kCounter:
      return fmt::format("COUNTER({},{})", seed, increment);
    case BaseType::kBinary:
    case BaseType::kText:
      return fmt::format("{}({})", Facts().declared, size);
    case BaseType::kDecimal:
      return fmt::format("{}({},{})", Facts().declared, precision, scale);
    default:
      return std::string(Facts().declared);
  }
}

// Returns CHECK clauses that each start with a space, so that they can be appended to a column
// definition. The first tests the storage class, since SQLite by itself lets an ordinary column
// hold values of other classes than the declaration suggests; a second one, where present, tests a
// range or a size. quoted_column goes into the expressions unchanged and must be quoted already,
// while column is the plain name used in the label.
std::string JetType::Constraints(const std::string& quoted_column,
                                 const std::string& column) const {
  const std::string& c = quoted_column;
  // Gives a label such as "size TEXT(50) City". A quote inside the field name is doubled, or it
  // would end the identifier early.
  auto named = [&](std::string_view kind, const std::string& check) {
    std::string name = fmt::format("{} {} {}", kind, DdlName(), column);
    std::string quoted_name = "\"";
    for (char ch : name) {
      quoted_name += ch;
      if (ch == '"') quoted_name += '"';
    }
    quoted_name += '"';
    return fmt::format(" CONSTRAINT {} CHECK ({})", quoted_name, check);
  };
  // NULL passes, so a required field needs its own NOT NULL. extra goes inside the parentheses,
  // which ties it to non-null values of the right class.
  auto type_check = [&](std::string_view sqlite_type, std::string_view extra = {}) {
    return named("type",
                 fmt::format("{0} IS NULL OR (typeof({0}) = '{1}'{2})", c, sqlite_type, extra));
  };
  // Needs no NULL test: NULL BETWEEN 0 AND 255 is NULL, and SQLite fails a CHECK only when it
  // yields zero.
  auto range = [&](long long low, long long high) {
    return named("range", fmt::format("{} BETWEEN {} AND {}", c, low, high));
  };
  // Covers BYTE, INTEGER, LONG and COUNTER, which is why the switch has no case for them. BYTE
  // gets BETWEEN 0 AND 255.
  if (IsInteger()) return type_check("integer") + range(Facts().low, Facts().high);
  switch (base) {
    case BaseType::kBoolean:
      return type_check("integer", fmt::format(" AND {} IN (0, 1)", c));
    case BaseType::kCurrency:
      return type_check("integer");
    case BaseType::kSingle:
      // The bound is the largest finite float written as a double, and abs() applies it to both
      // signs.
      return type_check("real") +
             named("range", fmt::format("abs({}) <= 3.4028234663852886e38", c));
    case BaseType::kDouble:
      return type_check("real");
    case BaseType::kDateTime:
      // datetime() gives the text back unchanged only for a real calendar date and time.
      return type_check("text", fmt::format(" AND datetime({0}, '+0 seconds') IS {0} AND {0} >= "
                                            "'0100-01-01 00:00:00'",
                                            c));
    // length() counts bytes for a blob and characters for text, so the same size check serves
    // BINARY here and TEXT below.
    case BaseType::kBinary:
      return type_check("blob") + named("size", fmt::format("length({}) <= {}", c, size));
    case BaseType::kText:
      return type_check("text") + named("size", fmt::format("length({}) <= {}", c, size));
    case BaseType::kLongBinary:
      return type_check("blob");
    case BaseType::kMemo:
      return type_check("text");
    case BaseType::kGuid:
      return type_check("text", fmt::format(" AND {} GLOB '{}'", c, GuidPattern()));
    // The patterns demand a digit at the end, admit no characters but digits, '.' and '-', and
    // refuse a '-' after the first place. The length leaves room for three characters beyond the
    // precision: DECIMAL(4,4) permits "-0.1234", which is 7 long.
    case BaseType::kDecimal:
      // Digits, a point and a leading sign only: the engine writes every value at the
      // field's scale.
      return type_check("text", fmt::format(" AND {0} GLOB '*[0-9]' AND {0} NOT GLOB '*[^0-9.-]*' "
                                            "AND {0} NOT GLOB '?*-*' AND length({0}) <= {1}",
                                            c, precision + 3));  // sign, leading 0, point
    default:
      return "";
  }
}

// Undoes Declaration(). Case matters and so do the arguments: "LONG" is accepted, but "long" and a
// "TEXT" without its size are not. Limits are checked again, so "TEXT(300)" gives nullopt as well.
std::optional<JetType> TypeFromDeclaration(std::string_view declaration) {
  const auto d = SplitDeclaration(declaration);
  if (!d) return std::nullopt;
  for (const TypeFacts& facts : kTypes) {
    const bool plain = facts.default_size == 0 && facts.base != BaseType::kCounter &&
                       facts.base != BaseType::kDecimal;
    if (plain && d->name == facts.declared && d->count == 0) return JetType::Of(facts.base);
  }
  for (BaseType sized : {BaseType::kText, BaseType::kBinary}) {
    const TypeFacts& facts = FactsOf(sized);
    if (d->name == facts.declared && d->count == 1 && d->args[0] >= 1 &&
        d->args[0] <= facts.max_size) {
      return JetType::Of(sized, d->args[0]);
    }
  }
  if (d->name == FactsOf(BaseType::kDecimal).declared && d->count == 2 && d->args[0] >= 1 &&
      d->args[0] <= kMaxDecimalPrecision && d->args[1] >= 0 && d->args[1] <= d->args[0]) {
    return JetType::Decimal(d->args[0], d->args[1]);
  }
  if (d->name == "COUNTER" && d->count == 2) {
    JetType t = JetType::Of(BaseType::kCounter);
    t.seed = d->args[0];
    t.increment = d->args[1];
    return t;
  }
  return std::nullopt;
}

// Finds the base type by name, then fits the arguments to it. A type without a size refuses
// arguments, so LONG(4) gives nullopt instead of losing its 4.
std::optional<JetType> TypeFromDdl(std::string_view name, int arg1, int arg2) {
  const bool no_args = arg1 < 0 && arg2 < 0;
  auto plain = [&](BaseType base) -> std::optional<JetType> {
    if (!no_args) return std::nullopt;
    return JetType::Of(base);
  };
  // TEXT gives 255 and TEXT(50) gives 50, while TEXT(0), TEXT(256) and TEXT(50,1) give nullopt.
  auto sized = [&](BaseType base, int default_size, int max) -> std::optional<JetType> {
    if (arg2 >= 0) return std::nullopt;
    const int size = arg1 < 0 ? default_size : arg1;
    if (size < 1 || size > max) return std::nullopt;
    return JetType::Of(base, size);
  };
  std::optional<BaseType> base;
  for (const auto& [word, named] : kDdlNames) {
    if (EqualsIgnoreCase(name, word)) base = named;
  }
  if (!base) return std::nullopt;
  if (*base == BaseType::kCounter) {
    JetType t = JetType::Of(BaseType::kCounter);
    // Takes both arguments or neither: COUNTER(10,5) sets them, and COUNTER(10) fails because arg2
    // is still -1. An increment of 0 is refused.
    if (arg1 >= 0 || arg2 >= 0) {
      if (arg1 < 0 || arg2 < 1) return std::nullopt;
      t.seed = arg1;
      t.increment = arg2;
    }
    return t;
  }
  if (*base == BaseType::kDecimal) {
    const int precision = arg1 < 0 ? kDefaultDecimalPrecision : arg1;
    const int scale = arg2 < 0 ? 0 : arg2;
    if (precision < 1 || precision > kMaxDecimalPrecision || scale > precision) return std::nullopt;
    return JetType::Decimal(precision, scale);
  }
  const TypeFacts& facts = FactsOf(*base);
  if (facts.default_size == 0) return plain(*base);
  return sized(*base, facts.default_size, facts.max_size);
  return std::nullopt;
}

// Compares the groups of types that share a stored form. Direction matters for GUID: its text may
// go into a TEXT or MEMO field, but text need not be a GUID, so the reverse is false.
bool SameStorage(const JetType& from, const JetType& to) {
  // Decimals are held at their field's scale and checked against its precision.
  if (from.base == BaseType::kDecimal || to.base == BaseType::kDecimal) return from == to;
  if (from.IsInteger() && to.IsInteger()) return true;
  auto group = [](const JetType& t) {
    switch (t.base) {
      case BaseType::kSingle:
      case BaseType::kDouble:
        return 1;
      case BaseType::kText:
      case BaseType::kMemo:
        return 2;
      case BaseType::kBinary:
      case BaseType::kLongBinary:
        return 3;
      default:
        // Types outside the shared groups get a number of their own from 10 up, clear of 1 to 3,
        // and so match themselves alone: CURRENCY is 15.
        return 10 + static_cast<int>(t.base);
    }
  };
  if (from.base == BaseType::kGuid && to.IsText()) return true;
  return group(from) == group(to);
}

}  // namespace vesk::jet
