/*
 * Checks OpenSequence by the exact calls it makes on a FakeConnection. A table of cases runs for
 * both the data and the master database, varying the provider chosen at the start and the set that
 * is installed. Each case compares the journal, the provider left behind, the error number and the
 * final state. A separate test covers an open that fails for a reason other than a missing
 * provider.
 */
#include "app/open_sequence.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/connection_strings.h"
#include "dataaccess/ado_errors.h"
#include "platform/error.h"
#include "tests/app/doubles.h"

namespace vesk::app {
namespace {

using routes::SqlDatabase;
using testing_doubles::FakeConnection;
using testing_doubles::Journal;

constexpr const char* kFolder = "/srv/data/";

std::string StringFor(SqlDatabase target, const std::string& provider) {
  return target == SqlDatabase::kData ? BuildDataConnectionString(provider, kFolder)
                                      : BuildMasterConnectionString(provider);
}

// The three empty arguments show that the connection string is handed over as a property
// beforehand and not through Open.
std::string OpenEvent() { return "Open '' '' '' -1 timeout 120"; }

struct Case {
  std::string name;
  SqlDatabase target;
  // The provider is passed by reference: this is its value going in, and provider_after is what
  // OpenSequence must leave in it for later opens.
  std::string provider_before;
  std::set<std::string> installed;
  std::vector<std::string> events;  // in order
  std::string provider_after;
  long error;  // 0: opened
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class OpenSequenceTest : public testing::TestWithParam<Case> {};

TEST_P(OpenSequenceTest, OpensWithTheFallbackAtMostOnce) {
  const Case& c = GetParam();
  Journal journal;
  FakeConnection connection(journal, c.installed);
  std::string provider = c.provider_before;

  // Stays 0 when nothing is thrown, which matches the cases that expect a successful open.
  long error = 0;
  try {
    OpenSequence(connection, c.target, provider, kFolder);
  } catch (const Error& e) {
    error = e.Number();
  }

  EXPECT_EQ(error, c.error);
  EXPECT_EQ(provider, c.provider_after);
  EXPECT_EQ(journal.events, c.events);
  EXPECT_EQ(connection.State(), c.error == 0 ? ado::adStateOpen : ado::adStateClosed);
}

// Builds the same six cases for each target, twelve in all. Only the connection strings and the
// name prefix differ between the two halves.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (SqlDatabase target : {SqlDatabase::kData, SqlDatabase::kMaster}) {
    const std::string which = target == SqlDatabase::kData ? "Data" : "Master";
    const std::string named = "ConnectionString " + StringFor(target, "MSOLEDBSQL");
    const std::string older = "ConnectionString " + StringFor(target, "sqloledb");
    cases.push_back({"PreferredInstalled",
                     target,
                     "MSOLEDBSQL",
                     {"MSOLEDBSQL", "sqloledb"},
                     {named, "CommandTimeout 120", OpenEvent()},
                     "MSOLEDBSQL",
                     0});
    // The switch keeps the time-out set before the failed open.
    cases.push_back({"PreferredMissing",
                     target,
                     "MSOLEDBSQL",
                     {"sqloledb"},
                     {named, "CommandTimeout 120", OpenEvent(), older, OpenEvent()},
                     "sqloledb",
                     0});
    // The fallback is tried once. When it fails too, its error reaches the caller and the provider
    // stays at "sqloledb"; it isn't set back.
    cases.push_back({"BothMissing",
                     target,
                     "MSOLEDBSQL",
                     {},
                     {named, "CommandTimeout 120", OpenEvent(), older, OpenEvent()},
                     "sqloledb",
                     ado::adoerr::kProviderNotFound});
    // With the older provider already chosen there is nothing left to fall back to, so the first
    // refusal is final and the journal holds a single Open.
    cases.push_back({"OlderAlreadyChosenAndMissing",
                     target,
                     "sqloledb",
                     {},
                     {older, "CommandTimeout 120", OpenEvent()},
                     "sqloledb",
                     ado::adoerr::kProviderNotFound});
    cases.push_back({"OlderAlreadyChosen",
                     target,
                     "sqloledb",
                     {"sqloledb"},
                     {older, "CommandTimeout 120", OpenEvent()},
                     "sqloledb",
                     0});
    // "SQLOLEDB" is another provider name: missing, it falls back like the preferred one.
    cases.push_back({"CapitalsMissing",
                     target,
                     "SQLOLEDB",
                     {"sqloledb"},
                     {"ConnectionString " + StringFor(target, "SQLOLEDB"), "CommandTimeout 120",
                      OpenEvent(), older, OpenEvent()},
                     "sqloledb",
                     0});
    // Runs once per target, after that target's cases are added. The check on the target keeps the
    // second pass from renaming the first half, which would give "MasterDataPreferredInstalled".
    // The prefix is needed because GoogleTest requires unique names within a suite.
    for (auto& c : cases) {
      if (c.target == target) c.name = which + c.name;
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Providers, OpenSequenceTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Any other failure of the open goes to the caller untouched.
TEST(OpenSequenceFailureTest, OtherFailuresDoNotSwitchTheProvider) {
  // Inherits the setters, so the connection string can still be read afterwards, and replaces only
  // Open. The provider is listed as installed, but this Open never looks at the list.
  class RefusingConnection : public FakeConnection {
   public:
    using FakeConnection::FakeConnection;
    void Open(const std::string&, const std::string&, const std::string&, long) override {
      throw Error(4060, "Cannot open database \"Vesk\" requested by the login.");
    }
  };
  Journal journal;
  RefusingConnection connection(journal, {"MSOLEDBSQL"});
  std::string provider = "MSOLEDBSQL";
  try {
    OpenSequence(connection, SqlDatabase::kData, provider, kFolder);
    // Reached only if no error was thrown. Without it, an open that wrongly succeeded would skip
    // the check in the catch block unnoticed.
    ADD_FAILURE() << "opened";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 4060);
  }
  EXPECT_EQ(provider, "MSOLEDBSQL");
  // The string is still the first one, so no second attempt with the older provider was prepared.
  EXPECT_EQ(connection.ConnectionString(), BuildDataConnectionString("MSOLEDBSQL", kFolder));
}

}  // namespace
}  // namespace vesk::app
