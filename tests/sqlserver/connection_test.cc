// Opening connections: the connection strings the utility builds, the provider check,
// the named instance, and a data file attached by AttachDBFilename.

#include <gtest/gtest.h>

#include <filesystem>

#include "dataaccess/sqlserver/errors.h"
#include "dataaccess/sqlserver/storage/catalog.h"
#include "dataaccess/sqlserver/storage/database_file.h"
#include "tests/sqlserver/instance_fixture.h"

namespace vesk::sqlserver::testing {
namespace {

// Adds a builder of attach strings to the shared fixture, whose constructor creates the instance
// QUIRNA that these strings name. GoogleTest makes a fresh fixture object for each test, so a
// change to options_ in one test does not reach the next.
class ConnectionTest : public InstanceTest {
 protected:
  std::string DataString(const std::string& provider, const std::string& file,
                         const std::string& database = "Vesk") {
    std::string s = "Provider=" + provider + ";Server=.\\QUIRNA;AttachDBFilename=" + file +
                    ";Database=" + database + ";Trusted_Connection=Yes;";
    // The comparison is exact, so just the lower-case spelling leaves the setting out: "sqloledb"
    // gets no DataTypeCompatibility, while "SQLOLEDB" and "SQLOLEDB.1" do. The file name goes in
    // unquoted, so a path holding a semicolon would end the value early.
    if (provider != "sqloledb") s += "DataTypeCompatibility=80;";
    return s;
  }
};

TEST_F(ConnectionTest, OpensTheStringsTheUtilityBuilds) {
  CreateDataFile(Path("Vesk.mdf"), {"Vesk", "Vesk_log"});
  const std::string strings[] = {
      "Provider=MSOLEDBSQL;Server=.\\QUIRNA;Database=master;Trusted_Connection=Yes;"
      "DataTypeCompatibility=80;",
      "Provider=sqloledb;Server=.\\QUIRNA;Database=master;Trusted_Connection=Yes;",
      DataString("MSOLEDBSQL", Path("Vesk.mdf")),
      DataString("sqloledb", Path("Vesk.mdf")),
      // ProgIDs ignore case and may carry a version.
      DataString("SQLOLEDB", Path("Vesk.mdf")),
      DataString("SQLOLEDB.1", Path("Vesk.mdf")),
      // Other spellings of the local instance.
      "Provider=MSOLEDBSQL;Server=(local)\\quirna;Database=master;Trusted_Connection=Yes;",
      "Provider=MSOLEDBSQL;Data Source=localhost\\QUIRNA;Initial Catalog=master;"
      "Integrated Security=SSPI;",
  };
  // Order matters for the attach strings: the first one registers Vesk.mdf as Vesk, and the later
  // ones must open the same file under the same name again. Each connection is closed before the
  // next string is tried.
  for (const std::string& s : strings) {
    SCOPED_TRACE(s);
    auto connection = OpenConnection(s);
    EXPECT_EQ(connection->State(), ado::adStateOpen);
    // OpenConnection sets 120 before it opens the connection, so this checks that opening does not
    // reset the timeout.
    EXPECT_EQ(connection->CommandTimeout(), 120);
    connection->Close();
    EXPECT_EQ(connection->State(), ado::adStateClosed);
  }
}

TEST_F(ConnectionTest, AProviderThatIsNotInstalledFailsWith3706) {
  // OpenConnection passes options_ to CreateConnection on each call, so a new provider list takes
  // effect from the next connection on.
  options_.providers = {"sqloledb"};
  const long number = ExpectError(
      [&] {
        OpenConnection(
            "Provider=MSOLEDBSQL;Server=.\\QUIRNA;Database=master;Trusted_Connection=Yes;");
      },
      "Provider cannot be found. It may not be properly installed.");
  EXPECT_EQ(number, 3706);
  // The older provider still opens.
  OpenConnection("Provider=sqloledb;Server=.\\QUIRNA;Database=master;Trusted_Connection=Yes;");
  // An empty list means that no provider is installed, not that the check is off: sqloledb, which
  // opened a moment ago, now fails with 3706 too.
  options_.providers = {};
  EXPECT_EQ(ExpectError(
                [&] {
                  OpenConnection(
                      "Provider=sqloledb;Server=.\\QUIRNA;Database=master;"
                      "Trusted_Connection=Yes;");
                },
                "Provider cannot be found"),
            3706);
}

TEST_F(ConnectionTest, OpenFailuresCarryTheServersText) {
  struct Case {
    std::string connection_string;
    std::string message;
    long number;
  };
  // The cases run from an unreachable server, through a missing database and refused logins, to
  // strings that are incomplete or malformed. The instance name ".." must fail like an unknown
  // one, although it would be a valid relative path. With neither Trusted_Connection nor a user
  // the login fails for an empty name, and both login failures carry a number of their own instead
  // of kUnspecified.
  const Case cases[] = {
      {"Provider=MSOLEDBSQL;Server=.\\NOPE;Database=master;Trusted_Connection=Yes;",
       "SQL Server does not exist or access denied", hresult::kUnspecified},
      {"Provider=MSOLEDBSQL;Server=elsewhere.example\\QUIRNA;Database=master;"
       "Trusted_Connection=Yes;",
       "SQL Server does not exist or access denied", hresult::kUnspecified},
      {"Provider=MSOLEDBSQL;Server=.\\..;Database=master;Trusted_Connection=Yes;",
       "SQL Server does not exist or access denied", hresult::kUnspecified},
      {"Provider=MSOLEDBSQL;Server=.\\QUIRNA;Database=NoSuchDb;Trusted_Connection=Yes;",
       "Cannot open database \"NoSuchDb\" requested by the login.", hresult::kUnspecified},
      {"Provider=MSOLEDBSQL;Server=.\\QUIRNA;Database=master;", "Login failed for user ''.",
       -2147217843},
      {"Provider=MSOLEDBSQL;Server=.\\QUIRNA;Database=master;User ID=sa;Password=x;",
       "Login failed for user 'sa'.", -2147217843},
      {"Server=.\\QUIRNA;Database=master;Trusted_Connection=Yes;", "Data source name not found",
       hresult::kUnspecified},
      {"Provider=MSOLEDBSQL;Server=\"unclosed", "does not conform to the OLE DB rules",
       hresult::kUnspecified},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connection_string);
    EXPECT_EQ(ExpectError([&] { OpenConnection(c.connection_string); }, c.message), c.number);
  }
}

TEST_F(ConnectionTest, AttachDbFilenameRegistersTheFileOnFirstUse) {
  CreateDataFile(Path("Vesk.mdf"), {"Vesk", "Vesk_log"});
  // The first open registers the file and creates the log. The table made through it is what the
  // later queries look for, to prove that the second open reached the same database.
  auto first = OpenConnection(DataString("MSOLEDBSQL", Path("Vesk.mdf")));
  first->Execute("CREATE TABLE t (a int)", -1);
  first->Close();
  // The log file is made beside the data file, and made again when it was deleted.
  EXPECT_TRUE(std::filesystem::exists(Path("Vesk_log.ldf")));
  // Removed after first is closed and before the second open, so the log found afterwards can only
  // come from that open.
  std::filesystem::remove(Path("Vesk_log.ldf"));
  auto again = OpenConnection(DataString("MSOLEDBSQL", Path("Vesk.mdf")));
  EXPECT_TRUE(std::filesystem::exists(Path("Vesk_log.ldf")));
  // The name is registered: other connections reach it by name, in any letter case.
  EXPECT_EQ(Run("SELECT TABLE_NAME FROM vesk.INFORMATION_SCHEMA.TABLES"),
            (std::vector<std::vector<std::string>>{{"t"}}));
  // A count of 0 rather than an error shows that table t survived the loss of the log; no row was
  // ever inserted.
  EXPECT_EQ(Run("SELECT COUNT(*) FROM t", "VESK"), (std::vector<std::vector<std::string>>{{"0"}}));
}

TEST_F(ConnectionTest, AttachDbFilenameRefusesWhatTheServerRefuses) {
  CreateDataFile(Path("Vesk.mdf"), {"Vesk", "Vesk_log"});
  CreateDataFile(Path("Other.mdf"), {"Other", "Other_log"});
  // Sets up the conflicts: from here on the name Vesk and the file Vesk.mdf belong together, and
  // closing the connection does not undo that. The first two cases each reuse one half of the
  // pair.
  OpenConnection(DataString("MSOLEDBSQL", Path("Vesk.mdf")))->Close();
  test_support::WriteFile(Path("Text.mdf"), "this is no database\n");
  const std::pair<std::string, std::string> cases[] = {
      // The name is taken by another file.
      {DataString("MSOLEDBSQL", Path("Other.mdf")), "Database 'Vesk' already exists"},
      // The file is taken by another name.
      {DataString("MSOLEDBSQL", Path("Vesk.mdf"), "Vesk2"), "it is in use by database 'Vesk'"},
      // No such file: a data folder given without its separator names a file beside it.
      {DataString("MSOLEDBSQL", Path("dataVesk.mdf"), "Missing"),
       "Unable to open the physical file"},
      {DataString("MSOLEDBSQL", Path("Text.mdf"), "Text"), "is not a valid database file header"},
  };
  for (const auto& [connection_string, message] : cases) {
    SCOPED_TRACE(connection_string);
    ExpectError([&] { OpenConnection(connection_string); }, message);
  }
  // Nothing was registered by the refused attempts.
  EXPECT_EQ(Run("SELECT * FROM master.INFORMATION_SCHEMA.TABLES").size(), 0u);
  // Connect opens a session by database name without giving a file, so it could succeed only if a
  // refused attempt had left the name behind.
  EXPECT_THROW(Connect("Vesk2"), Error);
  EXPECT_THROW(Connect("Text"), Error);
}

// A catalogue's connection outlives the session that opened it (catalog_connections.h):
// an instance made again in the same folder is another file, read afresh.
TEST_F(ConnectionTest, AnInstanceMadeAgainInItsFolderIsReadAfresh) {
  {
    Catalog catalog(instance_folder());
    catalog.Add({"Old", Path("Old.mdf"), Path("Old_log.ldf"), "ONLINE"});
    EXPECT_TRUE(catalog.Find("Old"));
  }
  EXPECT_TRUE(Catalog(instance_folder()).Find("Old"));
  std::filesystem::remove_all(instance_folder());
  CreateInstance(Path("instances"), "QUIRNA");
  EXPECT_FALSE(Catalog(instance_folder()).Find("Old"));
}

// A catalogue holds its connection only during a call: one kept open across the instance
// being made again reads the new one, and two open at once see each other's changes.
TEST_F(ConnectionTest, ACatalogueKeptOpenReadsTheInstanceAsItIsNow) {
  Catalog kept(instance_folder());
  kept.Add({"Old", Path("Old.mdf"), Path("Old_log.ldf"), "ONLINE"});
  {
    Catalog other(instance_folder());
    EXPECT_TRUE(other.Find("Old"));
    other.Add({"New", Path("New.mdf"), Path("New_log.ldf"), "ONLINE"});
    EXPECT_TRUE(kept.Find("New"));
  }
  std::filesystem::remove_all(instance_folder());
  CreateInstance(Path("instances"), "QUIRNA");
  EXPECT_FALSE(kept.Find("Old"));
  kept.Add({"Old", Path("Old.mdf"), Path("Old_log.ldf"), "ONLINE"});
  EXPECT_TRUE(Catalog(instance_folder()).Find("Old"));
}

}  // namespace
}  // namespace vesk::sqlserver::testing
