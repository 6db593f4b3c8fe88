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

bool OneOf(std::string_view name, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (EqualsIgnoreCase(name, w)) return true;
  }
  return false;
}

// "TEXT(50)" -> name "TEXT", args {50}; "COUNTER(1,1)" -> {1, 1}.
struct Declared {
  std::string_view name;
  int args[2] = {-1, -1};
  int count = 0;
};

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
    if (!part.empty() && part.front() == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, part.data() + part.size(), value);
    if (ec != std::errc() || ptr != part.data() + part.size()) return std::nullopt;
    d.args[d.count++] = value;
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  return d;
}

std::string GuidPattern() {
  std::string p = "{";
  for (int group : {8, 4, 4, 4, 12}) {
    if (p.size() > 1) p += '-';
    for (int i = 0; i < group; ++i) p += "[0-9A-F]";
  }
  return p + "}";
}

}  // namespace

std::int16_t JetType::Code() const {
  switch (base) {
    case BaseType::kBoolean:
      return dao::dbBoolean;
    case BaseType::kByte:
      return dao::dbByte;
    case BaseType::kInteger:
      return dao::dbInteger;
    case BaseType::kLong:
    case BaseType::kCounter:
      return dao::dbLong;
    case BaseType::kCurrency:
      return dao::dbCurrency;
    case BaseType::kSingle:
      return dao::dbSingle;
    case BaseType::kDouble:
      return dao::dbDouble;
    case BaseType::kDateTime:
      return dao::dbDate;
    case BaseType::kBinary:
      return dao::dbBinary;
    case BaseType::kText:
      return dao::dbText;
    case BaseType::kLongBinary:
      return dao::dbLongBinary;
    case BaseType::kMemo:
      return dao::dbMemo;
    case BaseType::kGuid:
      return dao::dbGUID;
  }
  return dao::dbMemo;
}

Storage JetType::GetStorage() const {
  switch (base) {
    case BaseType::kSingle:
    case BaseType::kDouble:
      return Storage::kReal;
    case BaseType::kDateTime:
    case BaseType::kText:
    case BaseType::kMemo:
    case BaseType::kGuid:
      return Storage::kText;
    case BaseType::kBinary:
    case BaseType::kLongBinary:
      return Storage::kBlob;
    default:
      return Storage::kInteger;
  }
}

bool JetType::IsInteger() const {
  return base == BaseType::kByte || base == BaseType::kInteger || base == BaseType::kLong ||
         base == BaseType::kCounter;
}

bool JetType::IsNumeric() const {
  return IsInteger() || base == BaseType::kCurrency || base == BaseType::kSingle ||
         base == BaseType::kDouble;
}

bool JetType::IsText() const { return base == BaseType::kText || base == BaseType::kMemo; }

std::string JetType::DdlName() const {
  switch (base) {
    case BaseType::kBoolean:
      return "YESNO";
    case BaseType::kByte:
      return "BYTE";
    case BaseType::kInteger:
      return "INTEGER";
    case BaseType::kLong:
      return "LONG";
    case BaseType::kCounter:
      return seed == 1 && increment == 1 ? "COUNTER"
                                         : fmt::format("COUNTER({},{})", seed, increment);
    case BaseType::kCurrency:
      return "CURRENCY";
    case BaseType::kSingle:
      return "SINGLE";
    case BaseType::kDouble:
      return "DOUBLE";
    case BaseType::kDateTime:
      return "DATETIME";
    case BaseType::kBinary:
      return fmt::format("BINARY({})", size);
    case BaseType::kText:
      return fmt::format("TEXT({})", size);
    case BaseType::kLongBinary:
      return "LONGBINARY";
    case BaseType::kMemo:
      return "MEMO";
    case BaseType::kGuid:
      return "GUID";
  }
  return "MEMO";
}

std::string JetType::Declaration() const {
  switch (base) {
    case BaseType::kInteger:
      return "SHORT";  // never "INTEGER": SQLite would make an INTEGER PRIMARY KEY the rowid
    case BaseType::kCounter:
      return fmt::format("COUNTER({},{})", seed, increment);
    case BaseType::kSingle:
      return "REAL";  // real affinity: a whole number stays a real
    case BaseType::kMemo:
      return "LONGTEXT";  // text affinity: digits stay text
    default:
      return DdlName();
  }
}

std::string JetType::Constraints(const std::string& quoted_column,
                                 const std::string& column) const {
  const std::string& c = quoted_column;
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
  auto type_check = [&](std::string_view sqlite_type, std::string_view extra = {}) {
    return named("type",
                 fmt::format("{0} IS NULL OR (typeof({0}) = '{1}'{2})", c, sqlite_type, extra));
  };
  auto range = [&](long long low, long long high) {
    return named("range", fmt::format("{} BETWEEN {} AND {}", c, low, high));
  };
  switch (base) {
    case BaseType::kBoolean:
      return type_check("integer", fmt::format(" AND {} IN (0, 1)", c));
    case BaseType::kByte:
      return type_check("integer") + range(0, 255);
    case BaseType::kInteger:
      return type_check("integer") + range(std::numeric_limits<std::int16_t>::min(),
                                           std::numeric_limits<std::int16_t>::max());
    case BaseType::kLong:
    case BaseType::kCounter:
      return type_check("integer") + range(std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max());
    case BaseType::kCurrency:
      return type_check("integer");
    case BaseType::kSingle:
      return type_check("real") +
             named("range", fmt::format("abs({}) <= 3.4028234663852886e38", c));
    case BaseType::kDouble:
      return type_check("real");
    case BaseType::kDateTime:
      // datetime() gives the text back unchanged only for a real calendar date and time.
      return type_check("text", fmt::format(" AND datetime({0}, '+0 seconds') IS {0} AND {0} >= "
                                            "'0100-01-01 00:00:00'",
                                            c));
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
  }
  return "";
}

std::optional<JetType> TypeFromDeclaration(std::string_view declaration) {
  const auto d = SplitDeclaration(declaration);
  if (!d) return std::nullopt;
  constexpr std::array<std::pair<std::string_view, BaseType>, 11> kPlain{{
      {"YESNO", BaseType::kBoolean},
      {"BYTE", BaseType::kByte},
      {"SHORT", BaseType::kInteger},
      {"LONG", BaseType::kLong},
      {"CURRENCY", BaseType::kCurrency},
      {"REAL", BaseType::kSingle},
      {"DOUBLE", BaseType::kDouble},
      {"DATETIME", BaseType::kDateTime},
      {"LONGBINARY", BaseType::kLongBinary},
      {"LONGTEXT", BaseType::kMemo},
      {"GUID", BaseType::kGuid},
  }};
  for (const auto& [name, base] : kPlain) {
    if (d->name == name && d->count == 0) return JetType::Of(base);
  }
  if (d->name == "TEXT" && d->count == 1 && d->args[0] >= 1 && d->args[0] <= kMaxTextSize) {
    return JetType::Of(BaseType::kText, d->args[0]);
  }
  if (d->name == "BINARY" && d->count == 1 && d->args[0] >= 1 && d->args[0] <= kDefaultBinarySize) {
    return JetType::Of(BaseType::kBinary, d->args[0]);
  }
  if (d->name == "COUNTER" && d->count == 2) {
    JetType t = JetType::Of(BaseType::kCounter);
    t.seed = d->args[0];
    t.increment = d->args[1];
    return t;
  }
  return std::nullopt;
}

std::optional<JetType> TypeFromDdl(std::string_view name, int arg1, int arg2) {
  const bool no_args = arg1 < 0 && arg2 < 0;
  auto plain = [&](BaseType base) -> std::optional<JetType> {
    if (!no_args) return std::nullopt;
    return JetType::Of(base);
  };
  auto sized = [&](BaseType base, int default_size, int max) -> std::optional<JetType> {
    if (arg2 >= 0) return std::nullopt;
    const int size = arg1 < 0 ? default_size : arg1;
    if (size < 1 || size > max) return std::nullopt;
    return JetType::Of(base, size);
  };
  if (OneOf(name, {"TEXT", "CHAR", "VARCHAR", "ALPHANUMERIC"})) {
    return sized(BaseType::kText, kDefaultTextSize, kMaxTextSize);
  }
  if (OneOf(name, {"BINARY", "VARBINARY"})) {
    return sized(BaseType::kBinary, kDefaultBinarySize, kDefaultBinarySize);
  }
  if (OneOf(name, {"COUNTER", "AUTOINCREMENT"})) {
    JetType t = JetType::Of(BaseType::kCounter);
    if (arg1 >= 0 || arg2 >= 0) {
      if (arg1 < 0 || arg2 < 1) return std::nullopt;
      t.seed = arg1;
      t.increment = arg2;
    }
    return t;
  }
  if (OneOf(name, {"MEMO", "LONGTEXT", "LONGCHAR", "NOTE"})) return plain(BaseType::kMemo);
  if (OneOf(name, {"BYTE", "TINYINT"})) return plain(BaseType::kByte);
  if (OneOf(name, {"INTEGER", "SHORT", "SMALLINT", "INTEGER2"})) return plain(BaseType::kInteger);
  if (OneOf(name, {"LONG", "INTEGER4"})) return plain(BaseType::kLong);
  if (OneOf(name, {"CURRENCY", "MONEY"})) return plain(BaseType::kCurrency);
  if (OneOf(name, {"SINGLE", "REAL", "FLOAT4", "IEEESINGLE"})) return plain(BaseType::kSingle);
  if (OneOf(name, {"DOUBLE", "FLOAT", "FLOAT8", "NUMBER", "IEEEDOUBLE"})) {
    return plain(BaseType::kDouble);
  }
  if (OneOf(name, {"DATETIME", "DATE", "TIME", "TIMESTAMP"})) return plain(BaseType::kDateTime);
  if (OneOf(name, {"YESNO", "BIT", "LOGICAL", "BOOLEAN"})) return plain(BaseType::kBoolean);
  if (OneOf(name, {"LONGBINARY", "OLEOBJECT", "IMAGE", "GENERAL"})) {
    return plain(BaseType::kLongBinary);
  }
  if (OneOf(name, {"GUID", "UNIQUEIDENTIFIER"})) return plain(BaseType::kGuid);
  return std::nullopt;
}

bool SameStorage(const JetType& from, const JetType& to) {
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
        return 10 + static_cast<int>(t.base);
    }
  };
  if (from.base == BaseType::kGuid && to.IsText()) return true;
  return group(from) == group(to);
}

}  // namespace vesk::jet
