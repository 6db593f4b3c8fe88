#pragma once

// A fresh stand-in instance in a temporary folder, and short ways to run T-SQL on it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dataaccess/ado.h"
#include "dataaccess/sqlserver/server/server.h"
#include "dataaccess/sqlserver/server/session.h"
#include "tests/support/test_support.h"

namespace vesk::sqlserver::testing {

class InstanceTest : public ::testing::Test {
 protected:
  InstanceTest();

  std::string Path(const std::string& relative) const { return dir_ / relative; }
  std::string instance_folder() const { return Path("instances/QUIRNA"); }

  // A session on `database` of the instance.
  std::unique_ptr<Session> Connect(const std::string& database = "master");
  // Runs a batch on `database`; returns the display text of every row of every result.
  std::vector<std::vector<std::string>> Run(const std::string& sql,
                                            const std::string& database = "master");
  // CREATE DATABASE with its files in the temporary folder: <name>.mdf, <name>_log.ldf.
  void CreateDatabase(const std::string& name, const std::string& logical = "");

  // An ADO connection through the provider layer.
  std::unique_ptr<ado::Connection> OpenConnection(const std::string& connection_string);

  test_support::TempDir dir_;
  ServerOptions options_;
};

// The display text of each value of the rows.
std::vector<std::vector<std::string>> Texts(const ResultSet& result);
// Runs a batch on `session`; the display text of every row of every result.
std::vector<std::vector<std::string>> RunOn(Session& session, const std::string& sql);

// Expects `f` to throw vesk::Error whose description contains `text`; returns its number.
template <typename F>
long ExpectError(F&& f, const std::string& text) {
  try {
    f();
  } catch (const Error& e) {
    EXPECT_NE(e.Description().find(text), std::string::npos)
        << "message: " << e.Description() << "\nexpected to contain: " << text;
    return e.Number();
  }
  ADD_FAILURE() << "no error; expected one containing: " << text;
  return 0;
}

}  // namespace vesk::sqlserver::testing
