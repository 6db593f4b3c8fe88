// Bad clients: malformed packets, an oversized request, a half-sent packet, an idle
// connection before login and a client killed mid-transaction. Each ends that connection
// only; the server serves the next client and nothing is left half-written.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/tds/raw_client.h"
#include "tests/tds/server_process.h"

extern char** environ;

namespace vesk::test_support {
namespace {

using ::testing::HasSubstr;
class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const RunResult r = world_.CreateVesk("CREATE TABLE x (id int)");
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  void ExpectServed() {
    const RunResult r = Tsql(world_, server_.port(), "INSERT INTO x VALUES (1)\ngo\n", "Vesk");
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }

  TdsWorld world_;
  ServerProcess server_{world_, {"--login-timeout", "1", "--max-request-mib", "1"}};
};

TEST_F(BadInputTest, MalformedMessagesEndOnlyTheirConnection) {
  Bytes oversized;
  for (int i = 0; i < 300; ++i) {
    const Bytes p = Packet(18, 0, Bytes(4000, 0));
    oversized.insert(oversized.end(), p.begin(), p.end());
  }
  struct Case {
    const char* what;
    std::vector<Bytes> sends;
  };
  const Case cases[] = {
      {"a length below the header", {{18, 1, 0, 3, 0, 0, 1, 0}}},
      {"a first message that is no PRELOGIN", {Packet(1, 1, {'x', 0})}},
      {"a PRELOGIN option outside the message", {Packet(18, 1, {0, 0x7F, 0x7F, 0, 6, 0xFF})}},
      {"garbage for LOGIN7", {Prelogin(), Packet(16, 1, Bytes(120, 0xEE))}},
      {"a request before login", {Prelogin(), Packet(1, 1, {'x', 0})}},
      {"a request beyond the size limit", {oversized}},
      {"a packet type that changes mid-message", {Packet(18, 0, {1}), Packet(16, 1, {2})}},
  };
  for (const Case& c : cases) {
    RawClient client(server_.port());
    ASSERT_TRUE(client.connected());
    for (const Bytes& b : c.sends) client.Send(b);
    EXPECT_TRUE(client.ClosedWithin(std::chrono::seconds(10))) << c.what;
  }
  ExpectServed();
  EXPECT_THAT(server_.Log(), HasSubstr("a packet of a wrong length"));
}

TEST_F(BadInputTest, HalfSentPacketsAndIdleClientsAreDroppedAfterTheLoginTimeout) {
  RawClient half(server_.port());
  half.Send({18, 0, 0, 40, 0, 0});  // a header and no more
  RawClient idle(server_.port());
  RawClient after_prelogin(server_.port());
  after_prelogin.Send(Prelogin());
  EXPECT_EQ(after_prelogin.ReplyType(), 4);
  EXPECT_TRUE(half.ClosedWithin(std::chrono::seconds(10)));
  EXPECT_TRUE(idle.ClosedWithin(std::chrono::seconds(10)));
  EXPECT_TRUE(after_prelogin.ClosedWithin(std::chrono::seconds(10)));
  EXPECT_THAT(server_.Log(), HasSubstr("the client sent nothing in time"));
  ExpectServed();
}

TEST_F(BadInputTest, AClientKilledMidTransactionLeavesNothingAndNoLock) {
  // tsql reads its script from a pipe that stays open, so it is still connected, its
  // transaction open, when it is killed.
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {"/usr/bin/tsql",
                                   "-H",
                                   "127.0.0.1",
                                   "-p",
                                   std::to_string(server_.port()),
                                   "-U",
                                   kTestLogin,
                                   "-P",
                                   kTestPassword,
                                   "-D",
                                   "Vesk"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : world_.Env()) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  const std::string script = "BEGIN TRANSACTION\nINSERT INTO x VALUES (7)\ngo\n";
  ASSERT_EQ(write(in[1], script.data(), script.size()), static_cast<ssize_t>(script.size()));
  // Until the server has run the insert: its log shows the login, then the statement's
  // lock is held, which an in-process writer would wait for.
  for (int i = 0; i < 50 && server_.Log().find("logged in") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  close(in[1]);
  EXPECT_EQ(world_.Veskdb("Vesk", "SELECT COUNT(*) FROM x").out, "(No column name)\n0\n");
  ExpectServed();
  EXPECT_EQ(world_.Veskdb("Vesk", "SELECT id FROM x").out, "id\n1\n");
}

// A mistyped command line is a usage error (status 2) before anything starts. Each case
// asks to listen beyond loopback without a certificate too, so that a command line taken
// as valid ends at once with status 1 instead of serving.
TEST(ServerCommandLineTest, UsageErrorsExitWithTwo) {
  TdsWorld world;
  const std::vector<std::vector<std::string>> cases = {
      {"--listen", "0.0.0.0:0"},
      {"--instance", "QUIRNA", "--listen", "0.0.0.0:0", "--no-such-option"},
      {"--instance", "QUIRNA", "--listen", "0.0.0.0:0", "--max-connections", "0"},
      {"--instance", "QUIRNA", "--listen", "0.0.0.0:0", "--lock-timeout", "-1"},
      {"--instance", "QUIRNA", "--listen", "0.0.0.0:0", "--lock-timeout", "99999999999999"},
      {"--instance", "QUIRNA", "--listen", "0.0.0.0:0", "--login-timeout", "soon"},
      {"--instance", "QUIRNA", "--listen", "0.0.0.0:0", "--output-buffer-kib", "0"},
      {"--instance", "QUIRNA", "--listen", "0.0.0.0:0", "--output-buffer-kib", "1000000"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.back());
    const RunResult r = RunProgram(VeskSqlserverBinary(), args, world.Env());
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
}

}  // namespace
}  // namespace vesk::test_support
