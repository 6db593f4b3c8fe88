// The row copy's batches sent in the background through the real FreeTDS driver to
// vesk-sqlserver on loopback: a refused row fails its table wherever its batch falls, a
// transaction with a failed batch can never be committed, and a connection closed or
// destroyed with a batch in flight leaves nothing behind.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "dataaccess/ado.h"
#include "tests/ado_model/backends.h"

namespace vesk::odbc {
namespace {

// More rows than three full batches, so that one is in flight while the next is built.
constexpr int kRows = 3500;

class BatchPipelineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    backend_ = ado_model::MakeOdbcBackend().release();
    const std::string file = backend_->Folder() + "/pipeline";
    auto master = Open("master");
    master->Execute("CREATE DATABASE pipeline ON (NAME = pipeline, FILENAME = N'" + file +
                    ".mdf') LOG ON (NAME = pipeline_log, FILENAME = N'" + file + "_log.ldf')");
    master->Close();
  }
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
  }

  static std::unique_ptr<ado::Connection> Open(const std::string& database = "pipeline") {
    auto connection = backend_->NewConnection();
    connection->SetConnectionString("Provider=sqloledb;Server=.\\QUIRNA;Database=" + database +
                                    ";Trusted_Connection=Yes;");
    connection->Open("", "", "", ado::adCmdUnspecified);
    return connection;
  }

  // A new table holding two old rows; its name.
  static std::string OldTable(ado::Connection& connection) {
    static int serial = 0;
    const std::string name = "t" + std::to_string(++serial);
    connection.Execute("CREATE TABLE " + name +
                       " (id int PRIMARY KEY, name nvarchar(10) NOT NULL); INSERT INTO " + name +
                       " VALUES (-1, N'old1'), (-2, N'old2')");
    return name;
  }

  // Adds rows 0..count-1, row `duplicate` taking the key of row 3, as the route does.
  static void AddRows(ado::Recordset& rs, int count, int duplicate = -1) {
    for (int i = 0; i < count; ++i) {
      rs.AddNew();
      rs.Fields()["id"].SetValue(Variant::Long(i == duplicate ? 3 : i));
      rs.Fields()["name"].SetValue(Variant::Text("new"));
      rs.Update();
    }
  }

  static std::unique_ptr<ado::Recordset> OpenTarget(ado::Connection& connection,
                                                    const std::string& table) {
    auto rs = connection.CreateRecordset();
    rs->Open("SELECT * FROM " + table, ado::adOpenKeyset, ado::adLockPessimistic,
             ado::adCmdUnspecified);
    return rs;
  }

  // The route's refill begun: a transaction, the table emptied, a recordset to add to.
  static std::unique_ptr<ado::Recordset> BeginRefill(ado::Connection& connection,
                                                     const std::string& table) {
    connection.BeginTrans();
    connection.Execute("TRUNCATE TABLE " + table);
    return OpenTarget(connection, table);
  }

  // The ids of `table`, read on a connection of their own.
  static std::vector<long> Ids(const std::string& table) {
    auto connection = Open();
    auto rs = connection->CreateRecordset();
    rs->Open("SELECT id FROM " + table + " ORDER BY id", ado::adOpenStatic, ado::adLockReadOnly,
             ado::adCmdUnspecified);
    std::vector<long> ids;
    for (; !rs->Eof(); rs->MoveNext()) ids.push_back(rs->Fields()[0].Value().AsLong());
    return ids;
  }

  static std::string ErrorText(const std::function<void()>& f) {
    try {
      f();
    } catch (const Error& e) {
      return e.Description();
    }
    return "(no error)";
  }

  static ado_model::Backend* backend_;
};

ado_model::Backend* BatchPipelineTest::backend_ = nullptr;

const std::vector<long> kOldIds = {-2, -1};
constexpr const char* kRefused = "Violation of PRIMARY KEY constraint";

TEST_F(BatchPipelineTest, ARefusedRowFailsTheTableInWhicheverBatchItFalls) {
  struct Case {
    const char* batch;
    int duplicate;
  };
  const Case cases[] = {{"first", 300}, {"middle", 2300}, {"last, sent at Close", 3400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.batch);
    auto connection = Open();
    const std::string table = OldTable(*connection);
    auto rs = BeginRefill(*connection, table);
    // Whichever call meets the refusal, each later one raises it again, and none commits.
    const std::string message = ErrorText([&] {
      AddRows(*rs, kRows, c.duplicate);
      rs->Close();
    });
    EXPECT_NE(message.find(kRefused), std::string::npos) << message;
    if (rs->State() == ado::adStateOpen) {
      EXPECT_EQ(ErrorText([&] { rs->Close(); }), message);
    }
    EXPECT_EQ(ErrorText([&] { connection->CommitTrans(); }), message);
    EXPECT_EQ(ErrorText([&] { connection->Execute("SELECT 1"); }), message);
    connection->RollbackTrans();
    EXPECT_EQ(Ids(table), kOldIds);

    // The rollback ends the failure: the connection refills the table.
    auto again = BeginRefill(*connection, table);
    AddRows(*again, 1500);
    again->Close();
    connection->CommitTrans();
    EXPECT_EQ(Ids(table).size(), 1500u);
  }
}

TEST_F(BatchPipelineTest, OutsideATransactionAFailedBatchIsRaisedOnceAndEndsTheAdding) {
  auto connection = Open();
  const std::string table = OldTable(*connection);
  auto rs = OpenTarget(*connection, table);
  const std::string message = ErrorText([&] { AddRows(*rs, kRows, 300); });
  EXPECT_NE(message.find(kRefused), std::string::npos) << message;
  // Raised once: the connection goes on, and the rows added behind the failed batch
  // were dropped rather than sent.
  connection->Execute("SELECT 1");
  rs->Close();
  EXPECT_EQ(Ids(table), kOldIds);

  // A failure still in flight when the connection closes is raised by Close.
  const std::string other = OldTable(*connection);
  auto more = OpenTarget(*connection, other);
  AddRows(*more, 1500, 300);
  const std::string at_close = ErrorText([&] { connection->Close(); });
  EXPECT_NE(at_close.find(kRefused), std::string::npos) << at_close;
  EXPECT_EQ(connection->State(), ado::adStateClosed);
  EXPECT_EQ(Ids(other), kOldIds);
}

TEST_F(BatchPipelineTest, AConnectionEndedWithABatchInFlightCommitsNothing) {
  struct Case {
    const char* how;
    std::function<void(std::unique_ptr<ado::Recordset>&, std::unique_ptr<ado::Connection>&)> end;
  };
  const Case cases[] = {
      {"Close", [](auto&, auto& connection) { connection->Close(); }},
      {"destroyed",
       [](auto& rs, auto& connection) {
         rs.reset();
         connection.reset();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    auto connection = Open();
    const std::string table = OldTable(*connection);
    auto rs = BeginRefill(*connection, table);
    AddRows(*rs, 1500);  // the first thousand on their way
    c.end(rs, connection);
    EXPECT_EQ(Ids(table), kOldIds);
  }
}

}  // namespace
}  // namespace vesk::odbc
