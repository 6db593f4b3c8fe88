#pragma once

// One value of every Jet field type, as a Jet SQL literal, as Field.Value gives it back
// and as `veskdb jet query` prints it. The engine tests and the veskdb tests share it.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "dataaccess/dao.h"
#include "dataaccess/variant.h"

namespace vesk::jet_test {

struct TypeCase {
  std::string ddl;      // the type as CREATE TABLE writes it
  std::int16_t code;    // Field.Type
  std::string literal;  // in INSERT ... VALUES
  Variant value;        // Field.Value
  std::string csv;      // veskdb jet query
  bool nullable = true;
};

inline std::vector<TypeCase> TypeCases() {
  using dao::DataTypeEnum;
  return {
      {"TEXT(40)", dao::dbText, "'it''s, \"quoted\"'", Variant::Text("it's, \"quoted\""),
       "\"it's, \"\"quoted\"\"\""},
      {"TEXT(5)", dao::dbText, "''", Variant::Text(""), "\"\""},
      {"MEMO", dao::dbMemo, "'two\nlines'", Variant::Text("two\nlines"), "\"two\nlines\""},
      {"MEMO", dao::dbMemo, "'12'", Variant::Text("12"), "12"},
      {"LONG", dao::dbLong, "-2147483648", Variant::Long(std::numeric_limits<std::int32_t>::min()),
       "-2147483648"},
      {"INTEGER", dao::dbInteger, "-32768", Variant::Integer(-32768), "-32768"},
      {"BYTE", dao::dbByte, "255", Variant::Byte(255), "255"},
      {"CURRENCY", dao::dbCurrency, "922337203685477.5807",
       Variant::Money(Currency{std::numeric_limits<std::int64_t>::max()}), "922337203685477.5807"},
      {"CURRENCY", dao::dbCurrency, "-0.0001", Variant::Money(Currency{-1}), "-0.0001"},
      {"SINGLE", dao::dbSingle, "1.5", Variant::Single(1.5f), "1.5"},
      {"DOUBLE", dao::dbDouble, "0.1", Variant::Double(0.1), "0.1"},
      {"DOUBLE", dao::dbDouble, "-1E300", Variant::Double(-1e300), "-1e+300"},
      {"DATETIME", dao::dbDate, "#2009-07-14 16:30#",
       Variant::DateTime(Date::FromParts(2009, 7, 14, 16, 30)), "2009-07-14 16:30:00"},
      {"DATETIME", dao::dbDate, "'2010-01-03 00:00:00'",
       Variant::DateTime(Date::FromParts(2010, 1, 3)), "2010-01-03 00:00:00"},
      {"DATETIME", dao::dbDate, "#12/31/1899 11:59:59 PM#",
       Variant::DateTime(Date::FromParts(1899, 12, 31, 23, 59, 59)), "1899-12-31 23:59:59"},
      {"YESNO", dao::dbBoolean, "TRUE", Variant::Boolean(true), "True"},
      {"YESNO", dao::dbBoolean, "FALSE", Variant::Boolean(false), "False"},
      {"LONGBINARY", dao::dbLongBinary, "0x00FF10", Variant::Binary({0x00, 0xFF, 0x10}),
       "0x00FF10"},
      {"BINARY(4)", dao::dbBinary, "0xCAFE", Variant::Binary({0xCA, 0xFE}), "0xCAFE"},
      {"GUID", dao::dbGUID, "'{6f9619ff-8b86-d011-b42d-00c04fc964ff}'",
       Variant::Text("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"),
       "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"},
      // Decimals at the limits of Jet's 28 digits, every digit and the scale kept.
      {"DECIMAL(28,0)", dao::dbDecimal, "9999999999999999999999999999",
       Variant::Decimal(DecimalValue::Of(PowerOfTen(28) - 1, 28, 0)),
       "9999999999999999999999999999"},
      {"DECIMAL(28,28)", dao::dbDecimal, "-0.9999999999999999999999999999",
       Variant::Decimal(DecimalValue::Of(1 - PowerOfTen(28), 28, 28)),
       "-0.9999999999999999999999999999"},
      {"DECIMAL(10,2)", dao::dbDecimal, "12.5", Variant::Decimal(DecimalValue::Of(1250, 10, 2)),
       "12.50"},
      {"NUMERIC", dao::dbDecimal, "-7", Variant::Decimal(DecimalValue::Of(-7, 18, 0)), "-7"},
      {"COUNTER", dao::dbLong, "41", Variant::Long(41), "41", false},
  };
}

// "CREATE TABLE name (c0 TEXT(40), c1 TEXT(5), ...)"
inline std::string CreateStatement(const std::string& table, const std::vector<TypeCase>& cases) {
  std::string sql = "CREATE TABLE " + table + " (";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    sql += (i ? ", c" : "c") + std::to_string(i) + " " + cases[i].ddl;
  }
  return sql + ")";
}

// One row of every literal, then one row of Nulls (a counter numbers itself).
inline std::vector<std::string> InsertStatements(const std::string& table,
                                                 const std::vector<TypeCase>& cases) {
  std::string values, null_columns, nulls;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    values += (i ? ", " : "") + cases[i].literal;
    if (!cases[i].nullable) continue;
    null_columns += (null_columns.empty() ? "c" : ", c") + std::to_string(i);
    nulls += nulls.empty() ? "NULL" : ", NULL";
  }
  return {"INSERT INTO " + table + " VALUES (" + values + ")",
          "INSERT INTO " + table + " (" + null_columns + ") VALUES (" + nulls + ")"};
}

}  // namespace vesk::jet_test
