/*
 * Converts between type names as SQL spells them and SqlType values, and sorts types into families
 * and storage classes. One name table serves both directions. FromSql checks the arguments of a
 * type and throws on bad ones, while FromDeclaration reads back the form that Declaration writes
 * and reports failure as nullopt. The family tests decide which arguments a type takes and how it
 * is printed.
 */
#include "dataaccess/sqlserver/types.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <charconv>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/text_util.h"

namespace vesk::sqlserver {

namespace {

struct TypeName {
  std::string_view name;
  TypeId id;
};

// Synonyms first map to the canonical type; Name() gives the canonical spelling.
constexpr std::array<TypeName, 30> kNames{{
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
}};

// Case is ignored, so "VarChar" and "varchar" give the same id.
std::optional<TypeId> LookUp(std::string_view name) {
  for (const auto& entry : kNames) {
    if (SameName(entry.name, name)) return entry.id;
  }
  return std::nullopt;
}

// The first entry with the id wins, so in kNames the canonical spelling must stand before its
// synonyms: "integer" comes back as "int" and "rowversion" as "timestamp".
std::string_view CanonicalName(TypeId id) {
  for (const auto& entry : kNames) {
    if (entry.id == id) return entry.name;
  }
  return "";
}

// Parsing and printing both ask this, so a type added here gains a length in FromSql,
// FromDeclaration, ToSql and Declaration together.
bool TakesLength(TypeId id) {
  switch (id) {
    case TypeId::kChar:
    case TypeId::kVarChar:
    case TypeId::kNChar:
    case TypeId::kNVarChar:
    case TypeId::kBinary:
    case TypeId::kVarBinary:
      return true;
    default:
      return false;
  }
}

// The fixed-length char, nchar and binary take a length but not "max".
bool AllowsMax(TypeId id) {
  return id == TypeId::kVarChar || id == TypeId::kNVarChar || id == TypeId::kVarBinary;
}

}  // namespace

std::string SqlType::Name() const {
  if (id == TypeId::kUnknown) return "";
  return std::string(CanonicalName(id));
}

// For people and SQL text: an unlimited length is spelled "(max)", unlike in Declaration.
std::string SqlType::ToSql() const {
  std::string name = Name();
  if (TakesLength(id)) {
    return length == kMaxLength ? name + "(max)" : fmt::format("{}({})", name, length);
  }
  if (IsExactDecimal()) return fmt::format("{}({},{})", name, precision, scale);
  return name;
}

std::string SqlType::Declaration() const {
  // kMaxLength is written as its number, because FromDeclaration reads only integers between the
  // parentheses and would refuse "max".
  if (TakesLength(id)) return fmt::format("{}({})", Name(), length);
  if (IsExactDecimal()) return fmt::format("{}({},{})", Name(), precision, scale);
  return Name();
}

// Takes a name and up to two integers: "decimal(10,2)" splits into "decimal" and "10,2)", the loop
// reads 10, drops the comma, reads 2 and must be left with ")". A space after the comma is
// refused, as from_chars skips none. Ranges are not checked here, unlike in FromSql.
std::optional<SqlType> SqlType::FromDeclaration(std::string_view declaration) {
  const std::size_t open = declaration.find('(');
  // Without a parenthesis, open is npos and substr takes the whole text as the name.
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
  // Numbers given to a type of neither kind are read but not kept.
  if (TakesLength(type.id)) {
    type.length = count > 0 ? args[0] : 1;
  } else if (type.IsExactDecimal()) {
    type.precision = count > 0 ? args[0] : 18;
    type.scale = count > 1 ? args[1] : 0;
  }
  return type;
}

// An unknown name gives nullopt, leaving the caller to report it; a known name with wrong
// arguments throws.
std::optional<SqlType> SqlType::FromSql(std::string_view name, std::optional<int> first,
                                        std::optional<int> second, bool first_is_max) {
  const std::optional<TypeId> id = LookUp(name);
  if (!id) return std::nullopt;
  SqlType type;
  type.id = *id;
  const std::string spelled(name);
  // Tested by name because LookUp has already turned sysname into nvarchar, which would get the
  // default length 1 below instead of 128.
  if (SameName(name, "sysname")) {
    if (first || second || first_is_max) {
      throw CommandError("Incorrect syntax near 'sysname'.");
    }
    type.length = 128;
    return type;
  }
  // This must come before the branches below: those for decimals, float and the remaining types do
  // not look at first_is_max, so "int(max)" would pass as a plain int.
  if (first_is_max && !AllowsMax(type.id)) {
    throw CommandError(fmt::format("Incorrect syntax near 'max'."));
  }
  if (TakesLength(type.id)) {
    if (second) throw CommandError(fmt::format("Incorrect syntax near '{}'.", spelled));
    if (first_is_max) {
      type.length = kMaxLength;
    } else {
      type.length = first.value_or(1);
      // National characters take two bytes each, so the same 8000 bytes hold 4000 of them:
      // varchar(5000) is accepted and nvarchar(5000) refused.
      const int limit = type.IsNational() ? 4000 : 8000;
      if (type.length < 1 || type.length > limit) {
        throw CommandError(fmt::format(
            "The size ({}) given to the type '{}' exceeds the maximum allowed for any data type "
            "({}).",
            type.length, spelled, limit));
      }
    }
  } else if (type.IsExactDecimal()) {
    type.precision = first.value_or(18);
    type.scale = second.value_or(0);
    if (type.precision < 1 || type.precision > 38) {
      throw CommandError(fmt::format(
          "Column or parameter has specified an invalid precision {} for type '{}'; the "
          "precision must be between 1 and 38.",
          type.precision, spelled));
    }
    // The precision is already known to be valid here and bounds the scale: decimal(5,5) passes,
    // decimal(5,6) throws.
    if (type.scale < 0 || type.scale > type.precision) {
      throw CommandError(
          fmt::format("The scale {} for type '{}' must be within the range 0 to the precision {}.",
                      type.scale, spelled, type.precision));
    }
  } else if (type.id == TypeId::kFloat) {
    if (second) throw CommandError(fmt::format("Incorrect syntax near '{}'.", spelled));
    if (first) {
      if (*first < 1 || *first > 53) {
        throw CommandError(fmt::format(
            "The number of bits for type 'float' ({}) must be between 1 and 53.", *first));
      }
      // Up to 24 bits fit single precision, so float(24) becomes real while float(25) and a bare
      // float stay float.
      if (*first <= 24) type.id = TypeId::kReal;
    }
  } else if (first || second) {
    throw CommandError(fmt::format("Incorrect syntax near '{}'.", spelled));
  }
  return type;
}

// Money is stored as an integer, and dates as text. A decimal is an integer or a blob depending on
// DecimalAsText(), so code that reads a decimal column must expect either. The switch has no
// default, which lets the compiler warn when a TypeId is added without a storage class.
Storage SqlType::StorageClass() const {
  switch (id) {
    case TypeId::kBigInt:
    case TypeId::kInt:
    case TypeId::kSmallInt:
    case TypeId::kTinyInt:
    case TypeId::kBit:
    case TypeId::kMoney:
    case TypeId::kSmallMoney:
      return Storage::kInteger;
    case TypeId::kDecimal:
    case TypeId::kNumeric:
      return DecimalAsText() ? Storage::kBlob : Storage::kInteger;
    case TypeId::kFloat:
    case TypeId::kReal:
      return Storage::kReal;
    case TypeId::kDateTime:
    case TypeId::kSmallDateTime:
    case TypeId::kDate:
    case TypeId::kChar:
    case TypeId::kVarChar:
    case TypeId::kText:
    case TypeId::kNChar:
    case TypeId::kNVarChar:
    case TypeId::kNText:
    case TypeId::kUniqueIdentifier:
      return Storage::kText;
    case TypeId::kBinary:
    case TypeId::kVarBinary:
    case TypeId::kImage:
    case TypeId::kTimestamp:
      return Storage::kBlob;
    case TypeId::kUnknown:
      return Storage::kAny;
  }
  return Storage::kAny;
}

// Wider than the character types in TakesLength: text and ntext belong here but have no length.
bool SqlType::IsCharacter() const {
  switch (id) {
    case TypeId::kChar:
    case TypeId::kVarChar:
    case TypeId::kText:
    case TypeId::kNChar:
    case TypeId::kNVarChar:
    case TypeId::kNText:
      return true;
    default:
      return false;
  }
}

bool SqlType::IsNational() const {
  return id == TypeId::kNChar || id == TypeId::kNVarChar || id == TypeId::kNText;
}

// Timestamp is left out although StorageClass puts it in a blob too.
bool SqlType::IsBinaryType() const {
  return id == TypeId::kBinary || id == TypeId::kVarBinary || id == TypeId::kImage;
}

// Narrower than Storage::kInteger: bit, money and smallmoney are stored as integers but are not
// counted here.
bool SqlType::IsInteger() const {
  return id == TypeId::kBigInt || id == TypeId::kInt || id == TypeId::kSmallInt ||
         id == TypeId::kTinyInt;
}

bool SqlType::IsDateTime() const {
  return id == TypeId::kDateTime || id == TypeId::kSmallDateTime || id == TypeId::kDate;
}

bool SqlType::IsExactDecimal() const { return id == TypeId::kDecimal || id == TypeId::kNumeric; }

}  // namespace vesk::sqlserver
