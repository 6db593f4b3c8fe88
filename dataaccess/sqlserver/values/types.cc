/*
 * Keeps one row of fixed facts per type and converts between a SqlType and its spellings. A name
 * is matched in kNames, synonyms included, to a TypeId, and that id indexes kTypes for everything
 * else, from the length limit to the storage. FromSql takes the parts of a T-SQL type, checks them
 * and throws on bad ones. Declaration writes the result as text, and FromDeclaration reads that
 * text back, checking its form but not its ranges. ToSql differs from Declaration in writing (max)
 * where the other writes (-1).
 */
#include "dataaccess/sqlserver/values/types.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <charconv>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/values/text_util.h"

namespace vesk::sqlserver {

namespace {

// Fills low and high in rows whose type has no such range. Code must know that a type has a range
// before testing against these columns, as 0 to 0 would refuse nearly everything.
constexpr std::int64_t kNone = 0;
constexpr bool T = true, F = false;
using S = Storage;

// Indexed by TypeId.
constexpr std::array<TypeFacts, 29> kTypes{{
    // id, name, storage, max (n), (max), character, national, binary, integer, date/time,
    // exact decimal, range, width, precision
    {TypeId::kUnknown, "", S::kAny, 0, F, F, F, F, F, F, F, kNone, kNone, 0, 0},
    {TypeId::kBigInt, "bigint", S::kInteger, 0, F, F, F, F, T, F, F, INT64_MIN, INT64_MAX, 8, 19},
    {TypeId::kInt, "int", S::kInteger, 0, F, F, F, F, T, F, F, INT32_MIN, INT32_MAX, 4, 10},
    {TypeId::kSmallInt, "smallint", S::kInteger, 0, F, F, F, F, T, F, F, INT16_MIN, INT16_MAX, 2,
     5},
    {TypeId::kTinyInt, "tinyint", S::kInteger, 0, F, F, F, F, T, F, F, 0, 255, 1, 3},
    {TypeId::kBit, "bit", S::kInteger, 0, F, F, F, F, F, F, F, kNone, kNone, 1, 0},
    {TypeId::kDecimal, "decimal", S::kInteger, 0, F, F, F, F, F, F, T, kNone, kNone, 0, 0},
    {TypeId::kNumeric, "numeric", S::kInteger, 0, F, F, F, F, F, F, T, kNone, kNone, 0, 0},
    {TypeId::kMoney, "money", S::kInteger, 0, F, F, F, F, F, F, F, INT64_MIN, INT64_MAX, 8, 19},
    {TypeId::kSmallMoney, "smallmoney", S::kInteger, 0, F, F, F, F, F, F, F, INT32_MIN, INT32_MAX,
     4, 10},
    {TypeId::kFloat, "float", S::kReal, 0, F, F, F, F, F, F, F, kNone, kNone, 8, 53},
    {TypeId::kReal, "real", S::kReal, 0, F, F, F, F, F, F, F, kNone, kNone, 4, 24},
    {TypeId::kDateTime, "datetime", S::kText, 0, F, F, F, F, F, T, F, kNone, kNone, 8, 0},
    {TypeId::kSmallDateTime, "smalldatetime", S::kText, 0, F, F, F, F, F, T, F, kNone, kNone, 4, 0},
    {TypeId::kDate, "date", S::kText, 0, F, F, F, F, F, T, F, kNone, kNone, 0, 0},
    {TypeId::kChar, "char", S::kText, 8000, F, T, F, F, F, F, F, kNone, kNone, 0, 0},
    {TypeId::kVarChar, "varchar", S::kText, 8000, T, T, F, F, F, F, F, kNone, kNone, 0, 0},
    {TypeId::kText, "text", S::kText, 0, F, T, F, F, F, F, F, kNone, kNone, 0, 0},
    {TypeId::kNChar, "nchar", S::kText, 4000, F, T, T, F, F, F, F, kNone, kNone, 0, 0},
    {TypeId::kNVarChar, "nvarchar", S::kText, 4000, T, T, T, F, F, F, F, kNone, kNone, 0, 0},
    {TypeId::kNText, "ntext", S::kText, 0, F, T, T, F, F, F, F, kNone, kNone, 0, 0},
    {TypeId::kBinary, "binary", S::kBlob, 8000, F, F, F, T, F, F, F, kNone, kNone, 0, 0},
    {TypeId::kVarBinary, "varbinary", S::kBlob, 8000, T, F, F, T, F, F, F, kNone, kNone, 0, 0},
    {TypeId::kImage, "image", S::kBlob, 0, F, F, F, T, F, F, F, kNone, kNone, 0, 0},
    {TypeId::kUniqueIdentifier, "uniqueidentifier", S::kText, 0, F, F, F, F, F, F, F, kNone, kNone,
     16, 0},
    {TypeId::kTimestamp, "timestamp", S::kBlob, 0, F, F, F, F, F, F, F, kNone, kNone, 0, 0},
    {TypeId::kTime, "time", S::kText, 0, F, F, F, F, F, T, F, kNone, kNone, 0, 0},
    {TypeId::kDateTime2, "datetime2", S::kText, 0, F, F, F, F, F, T, F, kNone, kNone, 0, 0},
    {TypeId::kDateTimeOffset, "datetimeoffset", S::kText, 0, F, F, F, F, F, T, F, kNone, kNone, 0,
     0},
}};

// Checked at compile time because FactsOf indexes by the enum's value without a search: a TypeId
// added in the middle without its row would shift the facts of all the types after it.
constexpr bool InOrder() {
  for (std::size_t i = 0; i < kTypes.size(); ++i) {
    if (static_cast<std::size_t>(kTypes[i].id) != i) return false;
  }
  return true;
}
static_assert(InOrder(), "kTypes is indexed by TypeId");

// Several names may share an id ("int" and "integer" are both kInt), so the spelling a user typed
// cannot be recovered from the id; Name() gives the one in kTypes.
struct TypeName {
  std::string_view name;
  TypeId id;
};

// Every name CREATE TABLE takes, synonyms included.
constexpr std::array<TypeName, 33> kNames{{
    {"bigint", TypeId::kBigInt},
    {"int", TypeId::kInt},
    {"integer", TypeId::kInt},
    {"smallint", TypeId::kSmallInt},
    {"tinyint", TypeId::kTinyInt},
    {"bit", TypeId::kBit},
    {"decimal", TypeId::kDecimal},
    {"dec", TypeId::kDecimal},
    {"numeric", TypeId::kNumeric},
    {"money", TypeId::kMoney},
    {"smallmoney", TypeId::kSmallMoney},
    {"float", TypeId::kFloat},
    {"real", TypeId::kReal},
    {"datetime", TypeId::kDateTime},
    {"smalldatetime", TypeId::kSmallDateTime},
    {"date", TypeId::kDate},
    {"char", TypeId::kChar},
    {"character", TypeId::kChar},
    {"varchar", TypeId::kVarChar},
    {"text", TypeId::kText},
    {"nchar", TypeId::kNChar},
    {"nvarchar", TypeId::kNVarChar},
    {"ntext", TypeId::kNText},
    {"binary", TypeId::kBinary},
    {"varbinary", TypeId::kVarBinary},
    {"image", TypeId::kImage},
    {"uniqueidentifier", TypeId::kUniqueIdentifier},
    {"timestamp", TypeId::kTimestamp},
    {"rowversion", TypeId::kTimestamp},
    {"sysname", TypeId::kNVarChar},
    {"time", TypeId::kTime},
    {"datetime2", TypeId::kDateTime2},
    {"datetimeoffset", TypeId::kDateTimeOffset},
}};

// Compares without regard to case, so "NVarChar" is found. The name must come without arguments or
// surrounding spaces.
std::optional<TypeId> LookUp(std::string_view name) {
  for (const auto& entry : kNames) {
    if (SameName(entry.name, name)) return entry.id;
  }
  return std::nullopt;
}

// Derived from the facts table: char, varchar, nchar, nvarchar, binary and varbinary have a limit
// there, while text, ntext and image have 0 and so take no (n).
bool TakesLength(TypeId id) { return FactsOf(id).max_length > 0; }

bool AllowsMax(TypeId id) { return FactsOf(id).allows_max; }

}  // namespace

// No bounds check: the id must be one of the enum's own values.
const TypeFacts& FactsOf(TypeId id) { return kTypes[static_cast<std::size_t>(id)]; }

std::string SqlType::Name() const { return std::string(Facts().name); }

std::string SqlType::ToSql() const {
  std::string name = Name();
  if (TakesLength(id)) {
    // kMaxLength is -1, so it needs its own spelling here; printed as a number it would read
    // "nvarchar(-1)".
    return length == kMaxLength ? name + "(max)" : fmt::format("{}({})", name, length);
  }
  if (IsExactDecimal()) return fmt::format("{}({},{})", name, precision, scale);
  if (IsPreciseTime()) return fmt::format("{}({})", name, scale);
  return name;
}

std::string SqlType::Declaration() const {
  // Writes the length as a plain number, -1 for max included, so that FromDeclaration can read it
  // with the same number parser as any other length.
  if (TakesLength(id)) return fmt::format("{}({})", Name(), length);
  if (IsExactDecimal()) return fmt::format("{}({},{})", Name(), precision, scale);
  if (IsPreciseTime()) return fmt::format("{}({})", Name(), scale);
  return Name();
}

std::optional<SqlType> SqlType::FromDeclaration(std::string_view declaration) {
  const std::size_t open = declaration.find('(');
  // Without a parenthesis `open` is npos and the whole declaration is the name.
  std::string_view name = declaration.substr(0, open);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  const std::optional<TypeId> id = LookUp(name);
  if (!id) return std::nullopt;
  SqlType type;
  type.id = *id;
  std::array<int, 2> args{0, 0};
  int count = 0;
  if (open != std::string_view::npos) {
    std::string_view rest = declaration.substr(open + 1);
    // Reads at most two numbers. For "decimal(10,2)" the first pass takes 10 and drops the comma,
    // the second takes 2, and ")" must be all that is left. A missing number, as in
    // "decimal(10,)", stops from_chars and gives nullopt.
    while (count < 2) {
      const char* end = rest.data() + rest.size();
      auto [ptr, ec] = std::from_chars(rest.data(), end, args[static_cast<std::size_t>(count)]);
      if (ec != std::errc()) return std::nullopt;
      ++count;
      rest = rest.substr(static_cast<std::size_t>(ptr - rest.data()));
      if (!rest.empty() && rest.front() == ',') {
        rest.remove_prefix(1);
        continue;
      }
      break;
    }
    if (rest != ")") return std::nullopt;
  }
  if (TakesLength(type.id)) {
    // Fills in the same defaults as FromSql, so a declaration without arguments means the same in
    // both: char is char(1), decimal is decimal(18,0), time is time(7).
    type.length = count > 0 ? args[0] : 1;
  } else if (type.IsExactDecimal()) {
    type.precision = count > 0 ? args[0] : 18;
    type.scale = count > 1 ? args[1] : 0;
  } else if (type.IsPreciseTime()) {
    type.scale = count > 0 ? args[0] : kDefaultTimeScale;
  }
  return type;
}

std::optional<SqlType> SqlType::FromSql(std::string_view name, std::optional<int> first,
                                        std::optional<int> second, bool first_is_max) {
  const std::optional<TypeId> id = LookUp(name);
  if (!id) return std::nullopt;
  SqlType type;
  type.id = *id;
  // Errors quote the name as the caller wrote it, so a bad "dec" is not reported as "decimal".
  const std::string spelled(name);
  // Has to come before the general rules: LookUp has already turned sysname into nvarchar, which
  // would accept a length and default to 1 instead of 128.
  if (SameName(name, "sysname")) {
    if (first || second || first_is_max) {
      throw CommandError<msg::kIncorrectSyntaxNear>("sysname");
    }
    type.length = 128;
    return type;
  }
  // Tested ahead of the branches below, so that they need not consider max for types such as int
  // or char that cannot have it.
  if (first_is_max && !AllowsMax(type.id)) {
    throw CommandError<msg::kIncorrectSyntaxNear>("max");
  }
  if (TakesLength(type.id)) {
    if (second) throw CommandError<msg::kIncorrectSyntaxNear>(spelled);
    if (first_is_max) {
      type.length = kMaxLength;
    } else {
      type.length = first.value_or(1);
      // The limit is in the type's own unit: nvarchar stops at 4000 characters, varchar and
      // varbinary at 8000. An (n) of 0 or less is refused with the same error as one that is too
      // large.
      const int limit = type.Facts().max_length;
      if (type.length < 1 || type.length > limit) {
        throw CommandError<msg::kSizeGivenTypeExceedsMaximumAllowed>(type.length, spelled, limit);
      }
    }
  } else if (type.IsExactDecimal()) {
    type.precision = first.value_or(18);
    type.scale = second.value_or(0);
    if (type.precision < 1 || type.precision > 38) {
      throw CommandError<msg::kColumnParameterHasSpecifiedInvalidPrecision>(type.precision,
                                                                            spelled);
    }
    // Compared with the precision just settled, default included: decimal(5,6) fails, and
    // decimal(5,5) is allowed, with no digits before the point.
    if (type.scale < 0 || type.scale > type.precision) {
      throw CommandError<msg::kScaleBeyondPrecision>(type.scale, spelled, type.precision);
    }
  } else if (type.id == TypeId::kFloat) {
    if (second) throw CommandError<msg::kIncorrectSyntaxNear>(spelled);
    if (first) {
      if (*first < 1 || *first > 53) {
        throw CommandError<msg::kNumberBitsTypeFloatMustBetween>(*first);
      }
      // The argument counts bits of mantissa and is not kept, only used to choose the type:
      // float(24) becomes real, while float(25) and plain float stay float.
      if (*first <= 24) type.id = TypeId::kReal;
    }
  } else if (type.IsPreciseTime()) {
    if (second) throw CommandError<msg::kIncorrectSyntaxNear>(spelled);
    type.scale = first.value_or(kDefaultTimeScale);
    if (type.scale < 0 || type.scale > kDefaultTimeScale) {
      throw CommandError<msg::kSpecifiedScaleInvalid>(type.scale);
    }
  } else if (first || second) {
    // What remains are types without arguments, so int(4) is a syntax error.
    throw CommandError<msg::kIncorrectSyntaxNear>(spelled);
  }
  return type;
}

}  // namespace vesk::sqlserver
