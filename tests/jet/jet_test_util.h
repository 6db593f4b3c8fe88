#pragma once

// Helpers for the Jet engine tests: databases made in a temporary folder, rows read back
// as display texts.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dataaccess/dao.h"
#include "dataaccess/jet/engine.h"
#include "platform/error.h"
#include "tests/support/test_support.h"

namespace vesk::jet_test {

using Rows = std::vector<std::vector<std::string>>;

inline std::string Connect(const std::string& password) { return "uid=Admin;pwd=" + password; }

// Creates the file and runs the statements in it.
inline void MakeDatabase(const std::string& path, const std::vector<std::string>& statements,
                         const std::string& password = "") {
  jet::CreateDatabase(path, password);
  auto engine = jet::CreateEngine();
  auto db = engine->OpenDatabase(path, Connect(password));
  for (const std::string& s : statements) db->Execute(s);
  db->Close();
}

// Every row of the recordset, each value as its display text ("<Null>" for Null).
inline Rows ReadRows(dao::Recordset& rs) {
  Rows rows;
  while (!rs.Eof()) {
    std::vector<std::string> row;
    for (std::int16_t i = 0; i < rs.Fields().Count(); ++i) {
      const Variant v = rs.Fields()[i].Value();
      row.push_back(v.IsNull() ? "<Null>" : v.ToDisplayText());
    }
    rows.push_back(std::move(row));
    rs.MoveNext();
  }
  return rows;
}

inline Rows Query(dao::Database& db, const std::string& sql) {
  auto rs = db.OpenRecordset(sql);
  Rows rows = ReadRows(*rs);
  rs->Close();
  return rows;
}

// The number of the failure that `f` throws; 0 when it throws none.
template <typename F>
long FailureNumber(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.Number();
  }
  return 0;
}

// The failure that `f` throws; a test failure when it throws none.
template <typename F>
Error FailureOf(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return e;
  }
  ADD_FAILURE() << "no failure was thrown";
  return Error(0, "");
}

}  // namespace vesk::jet_test
