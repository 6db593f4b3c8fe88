// Each failure of the stand-in carries the number of its server message, chosen where it
// is raised: the number, and with it the severity and state a client over TDS sees, never
// depends on what the text says.

#include "dataaccess/server_messages.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "dataaccess/ado_provider_errors.h"
#include "tests/sqlserver/instance_fixture.h"

namespace vesk::sqlserver::testing {
namespace {

namespace msg = server_messages;
namespace hr = ado::hresult;

// Checks the server messages from two sides. The first test walks the message table itself and
// needs no server: it looks for contradictions between entries and tries the lookup by number. The
// second provokes real failures on an instance, reads the provider's number, the server's number
// and the text from the Error, and then looks up severity and state in the same table under the
// server's number. A changed entry can therefore fail both tests.
TEST(ServerMessagesTest, EachNumberHasOneSeverityAndStateAndEachTextOneNumber) {
  // Remembers the severity and state first seen for a number.
  std::map<std::int32_t, std::pair<int, int>> class_of;
  // The keys are views, not copies, so the message texts have to stay alive while the loop runs.
  std::map<std::string_view, std::int32_t> number_of;
  for (const msg::Message& m : msg::All()) {
    EXPECT_FALSE(m.text.empty()) << m.number;
    // try_emplace leaves an existing entry alone and returns it. A number met first with 16 and 2
    // and later with 16 and 1 is thus compared with its first pair and fails; a new number is
    // compared with itself and passes.
    const auto [c, fresh] = class_of.try_emplace(m.number, m.severity, m.state);
    EXPECT_EQ(c->second, std::make_pair(int{m.severity}, int{m.state})) << m.number;
    const auto [n, unique] = number_of.try_emplace(m.text, m.number);
    // Fails on any repeated text, even when both entries carry the same number.
    EXPECT_TRUE(unique) << "twice: " << m.text;
  }
  // A number that is not in the table gets severity 16 and state 1 instead of an error.
  const msg::Message unknown = msg::Find(99999);
  EXPECT_EQ(unknown.severity, 16);
  EXPECT_EQ(unknown.state, 1);
  EXPECT_EQ(msg::Find(208).state, 1);
  // Severity 14 differs from the fallback of 16, so this answer can only come from the table's own
  // entry.
  EXPECT_EQ(msg::Find(2627).severity, 14);
}

// A fixture of its own, as these cases need a running instance and the test above does not.
class RaisedMessagesTest : public InstanceTest {};

TEST_F(RaisedMessagesTest, EveryFailureNamesItsServerMessage) {
  CreateDatabase("Vesk");
  // One row and four columns set up the failures below: a second id 1 breaks the key, leaving out
  // s breaks NOT NULL, and 1000 does not fit decimal(5,2), whose largest value is 999.99.
  Run("CREATE TABLE k (id int PRIMARY KEY, s nvarchar(3) NOT NULL, d decimal(5,2), "
      "dt datetime)\nINSERT INTO k VALUES (1, N'a', NULL, NULL)",
      "Vesk");
  // No file of this name is created, so opening it gives operating system error 2, file not found.
  const std::string missing = Path("missing.bak");
  // Owns its strings because the RESTORE case builds its SQL and its message at run time from the
  // path; plain pointers to those temporaries would dangle.
  struct Case {
    std::string sql;
    long provider_number;
    int number;
    int severity;
    int state;
    std::string text;
  };
  // All cases share one database and each is expected to fail, so the order of the rows does not
  // matter as long as none of them succeeds.
  const Case cases[] = {
      {"SELECT * FROM nosuch", hr::kErrorsInCommand, 208, 16, 1, "Invalid object name 'nosuch'."},
      {"SELECT nope FROM k", hr::kErrorsInCommand, 207, 16, 1, "Invalid column name 'nope'."},
      {"SELECT FROM WHERE", hr::kErrorsInCommand, 102, 15, 1, "Incorrect syntax near 'FROM'."},
      {"SELECT 'unclosed", hr::kErrorsInCommand, 105, 15, 1,
       "Unclosed quotation mark after the character string 'unclosed'."},
      {"INSERT INTO k VALUES (1, N'b', NULL, NULL)", hr::kIntegrityViolation, 2627, 14, 1,
       "Violation of PRIMARY KEY constraint 'PK_k'. Cannot insert duplicate key in object "
       "'dbo.k'."},
      {"INSERT INTO k (id) VALUES (3)", hr::kIntegrityViolation, 515, 16, 2,
       "Cannot insert the value NULL into column 's', table 'k'; column does not allow nulls. "
       "INSERT fails."},
      {"INSERT INTO k (id, s, d) VALUES (4, N'a', 1000)", hr::kCantConvertValue, 8115, 16, 2,
       "Arithmetic overflow error converting int to data type numeric."},
      {"INSERT INTO k (id, s, dt) VALUES (5, N'a', 'July')", hr::kCantConvertValue, 241, 16, 1,
       "Conversion failed when converting date and/or time from character string."},
      {"SELECT CAST('x' AS int)", hr::kCantConvertValue, 245, 16, 1,
       "Conversion failed when converting the varchar value 'x' to data type int."},
      {"SELECT 1 / 0", hr::kErrorsInCommand, 8134, 16, 1, "Divide by zero error encountered."},
      {"SELECT NOSUCH()", hr::kErrorsInCommand, 195, 15, 10,
       "'NOSUCH' is not a recognized built-in function name."},
      {"EXEC sp_nosuch", hr::kErrorsInCommand, 2812, 16, 62,
       "Could not find stored procedure 'sp_nosuch'."},
      {"CREATE TABLE k (x int)", hr::kErrorsInCommand, 2714, 16, 6,
       "There is already an object named 'k' in the database."},
      {"DROP TABLE nosuch", hr::kErrorsInCommand, 3701, 14, 1,
       "Cannot drop the table 'nosuch', because it does not exist or you do not have "
       "permission."},
      {"TRUNCATE TABLE nosuch", hr::kErrorsInCommand, 4701, 16, 1,
       "Cannot find the object \"nosuch\" because it does not exist or you do not have "
       "permissions."},
      {"CREATE TABLE nosuch.t (id int)", hr::kErrorsInCommand, 2760, 16, 1,
       "The specified schema name \"nosuch\" either does not exist or you do not have "
       "permission to use it."},
      {"COMMIT", hr::kNoTransaction, 3902, 16, 1,
       "The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION."},
      {"SET DATEFIRST 9", hr::kErrorsInCommand, 2742, 16, 1, "SET DATEFIRST 9 is out of range."},
      {"USE nosuch", hr::kErrorsInCommand, 911, 16, 1,
       "Database 'nosuch' does not exist. Make sure that the name is entered correctly."},
      {"RESTORE DATABASE Vesk FROM DISK = '" + missing + "'", hr::kErrorsInCommand, 3201, 16, 1,
       "Cannot open backup device '" + missing + "'. Operating system error 2"},
      // A message the real server has no counterpart for is the generic one, by name.
      {"CREATE TABLE u (id int IDENTITY)", hr::kErrorsInCommand, 50000, 16, 1,
       "IDENTITY columns are not supported by this server."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    try {
      Run(c.sql, "Vesk");
      // Reached only if Run did not throw. The failure is recorded and the loop goes on with the
      // next case.
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      // The provider's number is much coarser than the server's: 207, 208 and 102 share one value
      // here, and 2627 and 515 share another.
      EXPECT_EQ(e.Number(), c.provider_number);
      EXPECT_EQ(e.NativeNumber(), c.number) << e.Description();
      // Severity and state are taken from the table by number, not from the caught error.
      const msg::Message m = msg::Find(static_cast<std::int32_t>(e.NativeNumber()));
      EXPECT_EQ(m.severity, c.severity);
      EXPECT_EQ(m.state, c.state);
      // Compares the beginning only, so a case may stop early where the text goes on, as after the
      // operating system error number.
      EXPECT_EQ(e.Description().substr(0, c.text.size()), c.text);
    }
  }
}

}  // namespace
}  // namespace vesk::sqlserver::testing
