#pragma once

// Jet field types: how CREATE TABLE names them, how a stand-in file declares them to
// SQLite, the DAO type code each reports, and the constraints that keep every stored
// value of the type readable as that type.
//
// A column's Jet type lives in its SQLite declaration, one canonical word per type,
// chosen so that SQLite's type affinity suits the storage:
//
//   Jet type      declared as      stored as                           DAO code
//   YESNO         YESNO            integer 0 or 1                      1 dbBoolean
//   BYTE          BYTE             integer 0..255                      2 dbByte
//   INTEGER       SHORT            integer, 16 bits                    3 dbInteger
//   LONG          LONG             integer, 32 bits                    4 dbLong
//   COUNTER       COUNTER(s,i)     integer, 32 bits, numbered by us    4 dbLong
//   CURRENCY      CURRENCY         integer, the amount * 10000         5 dbCurrency
//   SINGLE        REAL             real, within float's range          6 dbSingle
//   DOUBLE        DOUBLE           real                                7 dbDouble
//   DATETIME      DATETIME         text 'YYYY-MM-DD HH:MM:SS'          8 dbDate
//   BINARY(n)     BINARY(n)        blob of at most n bytes             9 dbBinary
//   TEXT(n)       TEXT(n)          text of at most n characters        10 dbText
//   LONGBINARY    LONGBINARY       blob                                11 dbLongBinary
//   MEMO          LONGTEXT         text                                12 dbMemo
//   GUID          GUID             text '{XXXXXXXX-XXXX-...}'          15 dbGUID
//   DECIMAL(p,s)  DECIMALTEXT(p,s) text of its digits, s after the point 20 dbDecimal
//
// INTEGER is the 16-bit Integer, as DAO names it (Jet's own DDL reads INTEGER as a Long);
// SHORT and SMALLINT say the same, and LONG is the 32-bit type. Text compares without
// regard to ASCII letter case, as Jet's general sort order does.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dataaccess/dao.h"
#include "dataaccess/mdb/field_decode.h"
#include "dataaccess/stored_value.h"
#include "dataaccess/variant.h"

namespace vesk::jet {

// Largest TEXT(n) and BINARY(n), as Jet's.
inline constexpr int kMaxTextSize = 255;
inline constexpr int kDefaultTextSize = 255;
inline constexpr int kDefaultBinarySize = 510;
// DECIMAL without arguments, and the most digits Jet's decimal holds.
inline constexpr int kDefaultDecimalPrecision = 18;
inline constexpr int kMaxDecimalPrecision = 28;

enum class BaseType {
  kBoolean,
  kByte,
  kInteger,
  kLong,
  kCounter,
  kCurrency,
  kSingle,
  kDouble,
  kDateTime,
  kBinary,
  kText,
  kLongBinary,
  kMemo,
  kGuid,
  kDecimal,
};

// How a value of a type is held in SQLite.
enum class Storage { kInteger, kReal, kText, kBlob };

// What is fixed for every field of a type: one row per BaseType.
struct TypeFacts {
  BaseType base;
  std::int16_t code;          // DAO's DataTypeEnum
  int genuine;                // the type code a genuine file stores (mdb::coltype)
  std::string_view ddl;       // the Jet DDL name, without its arguments
  std::string_view declared;  // the SQLite declaration word, without its arguments
  Storage storage;
  Variant::Kind kind;  // what reading a value gives
  StoredForm form;     // how a row copy may take a stored value over; kNone: through a Variant
  bool integer;        // BYTE, INTEGER, LONG, COUNTER
  bool numeric;        // the integers, CURRENCY, SINGLE, DOUBLE
  bool text;           // TEXT, MEMO
  int default_size;    // TEXT(n) and BINARY(n) without n; 0 for an unsized type
  int max_size;
  long long low, high;  // the range of an integer type
};

const TypeFacts& FactsOf(BaseType base);

// The first type whose code in a genuine file is `code`: LONG for a long integer, which
// an auto-number also is; nullopt for a code no type has.
std::optional<BaseType> BaseOfGenuineCode(int code);

// The first type whose DAO code is `code`: LONG for dbLong, not COUNTER; MEMO for a code
// no type has.
BaseType BaseOfCode(std::int16_t code);

struct JetType {
  BaseType base = BaseType::kMemo;
  int size = 0;  // TEXT(n) and BINARY(n)
  int seed = 1;  // COUNTER(seed, increment)
  int increment = 1;
  int precision = 0;  // DECIMAL(precision, scale)
  int scale = 0;

  static JetType Of(BaseType base, int size = 0) { return JetType{base, size}; }
  static JetType Decimal(int precision, int scale) {
    return JetType{BaseType::kDecimal, 0, 1, 1, precision, scale};
  }

  const TypeFacts& Facts() const { return FactsOf(base); }
  std::int16_t Code() const { return Facts().code; }
  Storage GetStorage() const { return Facts().storage; }
  bool IsInteger() const { return Facts().integer; }
  bool IsNumeric() const { return Facts().numeric; }
  bool IsText() const { return Facts().text; }
  // The name as Jet DDL writes it: "TEXT(50)", "MEMO", "COUNTER".
  std::string DdlName() const;
  // The SQLite declaration that records this type in a file.
  std::string Declaration() const;
  // A CHECK constraint list for a column of this type ("" when none), named so that a
  // failure reports its kind, type and field.
  std::string Constraints(const std::string& quoted_column, const std::string& column) const;

  friend bool operator==(const JetType&, const JetType&) = default;
};

// Reads a column's declaration back; nullopt for one the engine did not write.
std::optional<JetType> TypeFromDeclaration(std::string_view declaration);

// A type name of CREATE TABLE with its arguments (-1 when absent), synonyms included:
// TEXT/CHAR/VARCHAR/ALPHANUMERIC (n), MEMO/LONGTEXT/LONGCHAR/NOTE, BYTE/TINYINT,
// INTEGER/SHORT/SMALLINT/INTEGER2, LONG/INTEGER4, COUNTER/AUTOINCREMENT (seed, increment),
// CURRENCY/MONEY, SINGLE/REAL/FLOAT4/IEEESINGLE, DOUBLE/FLOAT/FLOAT8/NUMBER/IEEEDOUBLE,
// DATETIME/DATE/TIME, YESNO/BIT/LOGICAL/BOOLEAN, BINARY/VARBINARY (n),
// LONGBINARY/OLEOBJECT/IMAGE/GENERAL, GUID/UNIQUEIDENTIFIER, DECIMAL/NUMERIC/DEC (p, s).
// nullopt when the name is unknown or the arguments do not fit it.
std::optional<JetType> TypeFromDdl(std::string_view name, int arg1, int arg2);

// Whether values move between the two types unchanged in storage, constraints of the
// target apart (a TEXT(100) value into a TEXT(50) field, a LONG into an INTEGER).
bool SameStorage(const JetType& from, const JetType& to);

}  // namespace vesk::jet
