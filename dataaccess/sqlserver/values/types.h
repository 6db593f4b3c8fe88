#pragma once

// SQL Server column types as the stand-in keeps them. A column's type is written into
// the SQLite declaration of its table in SQL Server's own spelling ("nvarchar(50)",
// "decimal(10,2)", "nvarchar(-1)" for max), so the declaration is the one record of it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::sqlserver {

enum class TypeId {
  kUnknown,  // an expression without a declared type, such as COUNT(*)
  kBigInt,
  kInt,
  kSmallInt,
  kTinyInt,
  kBit,
  kDecimal,
  kNumeric,
  kMoney,
  kSmallMoney,
  kFloat,
  kReal,
  kDateTime,
  kSmallDateTime,
  kDate,
  kChar,
  kVarChar,
  kText,
  kNChar,
  kNVarChar,
  kNText,
  kBinary,
  kVarBinary,
  kImage,
  kUniqueIdentifier,
  kTimestamp,
  kTime,
  kDateTime2,
  kDateTimeOffset,
};

// How a value of the type is held in SQLite.
enum class Storage { kInteger, kReal, kText, kBlob, kAny };

// What is fixed for every column of a type: one row per TypeId.
struct TypeFacts {
  TypeId id;
  std::string_view name;  // as INFORMATION_SCHEMA spells it
  Storage storage;        // decimal(p>18) apart, which is held as text in a blob
  int max_length;         // the largest (n) of a sized type; 0 for a type without one
  bool allows_max;        // (max)
  bool character, national, binary, integer, date_time, exact_decimal;
  std::int64_t low, high;  // the range of an integer type, and of money's ten-thousandths
  // The bytes of a value of a type of one fixed size (the integers, bit, the floats, money,
  // datetime and smalldatetime, uniqueidentifier); 0 for the others.
  int width;
  // The fixed precision of a number type: the digits of the integers and of money, the
  // bits of float and real's mantissa; 0 for the others (decimal's is the column's own).
  int precision;
};

const TypeFacts& FactsOf(TypeId id);

struct SqlType {
  TypeId id = TypeId::kUnknown;
  int length = 0;     // characters or bytes for the sized types; kMaxLength for (max)
  int precision = 0;  // decimal and numeric
  int scale = 0;  // decimal and numeric; the digits of a second of time, datetime2, datetimeoffset

  static constexpr int kMaxLength = -1;
  static constexpr int kDefaultTimeScale = 7;  // and the largest

  // DATA_TYPE as INFORMATION_SCHEMA spells it: "int", "nvarchar", "timestamp", ...
  std::string Name() const;
  // The type as a CREATE TABLE would write it: "nvarchar(50)", "nvarchar(max)".
  std::string ToSql() const;
  // The declaration stored in SQLite; FromDeclaration reads it back.
  std::string Declaration() const;
  static std::optional<SqlType> FromDeclaration(std::string_view declaration);
  // The type from its T-SQL name and arguments; nullopt for an unknown name. Arguments
  // out of range throw the server's error.
  static std::optional<SqlType> FromSql(std::string_view name, std::optional<int> first,
                                        std::optional<int> second, bool first_is_max);

  const TypeFacts& Facts() const { return FactsOf(id); }
  Storage StorageClass() const { return DecimalAsText() ? Storage::kBlob : Facts().storage; }
  bool IsCharacter() const { return Facts().character; }  // char, varchar, text, n-forms
  bool IsNational() const { return Facts().national; }    // nchar, nvarchar, ntext
  bool IsBinaryType() const { return Facts().binary; }    // binary, varbinary, image
  bool IsInteger() const { return Facts().integer; }      // bigint, int, smallint, tinyint
  bool IsDateTime() const { return Facts().date_time; }   // datetime, smalldatetime, date, ...
  // time, datetime2 and datetimeoffset: exact to 100 ns, with a scale of their own.
  bool IsPreciseTime() const {
    return id == TypeId::kTime || id == TypeId::kDateTime2 || id == TypeId::kDateTimeOffset;
  }
  bool IsExactDecimal() const { return Facts().exact_decimal; }  // decimal, numeric
  // Decimal values too wide for a 64-bit scaled integer are held as text in a blob.
  bool DecimalAsText() const { return IsExactDecimal() && precision > 18; }

  friend bool operator==(const SqlType&, const SqlType&) = default;
};

}  // namespace vesk::sqlserver
