// Hostile clients: each attack ends in a refusal of that client alone, the server alive
// and serving the next client. The clients here speak raw TDS, to send what no real
// client would.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/tds/raw_client.h"
#include "tests/tds/server_process.h"

namespace vesk::test_support {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

void Le16(Bytes& b, std::size_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Le32(Bytes& b, std::size_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// ASCII as UTF-16LE, which is all these tests send.
Bytes Utf16(const std::string& text) {
  Bytes out;
  for (char c : text) Le16(out, static_cast<unsigned char>(c));
  return out;
}

// A LOGIN7 body as TDS 7.4 clients lay it out, packet size 4096, no encryption asked.
Bytes Login7(const std::string& user, const std::string& password,
             const std::string& database = "master") {
  const std::vector<Bytes> texts = {Utf16("client"), Utf16(user), Utf16(password), Utf16("hostile"),
                                    Utf16("server"), Utf16(""),   Utf16(database), Utf16("")};
  constexpr std::size_t kData = 94;
  Bytes w;
  Le32(w, 0);
  Le32(w, 0x74000004);
  Le32(w, 4096);
  for (int i = 0; i < 3; ++i) Le32(w, 0);
  for (int i = 0; i < 4; ++i) w.push_back(0);
  Le32(w, 0), Le32(w, 0);
  std::size_t offset = kData;
  auto field = [&](const Bytes& b) {
    Le16(w, offset);
    Le16(w, b.size() / 2);
    offset += b.size();
  };
  for (int i = 0; i < 5; ++i) field(texts[static_cast<std::size_t>(i)]);
  Le32(w, 0), Le32(w, 0);
  field(texts[5]);
  field(texts[6]);
  for (int i = 0; i < 6; ++i) w.push_back(0);
  Le32(w, 0);
  field(texts[7]);
  Le32(w, 0), Le32(w, 0);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    Bytes b = texts[i];
    if (i == 2) {
      for (std::uint8_t& c : b) c = static_cast<std::uint8_t>((c << 4 | c >> 4) ^ 0xA5);
    }
    w.insert(w.end(), b.begin(), b.end());
  }
  const std::size_t length = w.size();
  for (int i = 0; i < 4; ++i)
    w[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
  return w;
}

// A message of `type` split into packets of at most 4096 bytes.
Bytes Packets(std::uint8_t type, const Bytes& body) {
  Bytes out;
  constexpr std::size_t kBody = 4096 - 8;
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(kBody, body.size() - at);
    const Bytes p = Packet(type, at + n == body.size() ? 1 : 0,
                           Bytes(body.begin() + static_cast<std::ptrdiff_t>(at),
                                 body.begin() + static_cast<std::ptrdiff_t>(at + n)));
    out.insert(out.end(), p.begin(), p.end());
    at += n;
  } while (at < body.size());
  return out;
}

// A SQL batch with the transaction descriptor header that TDS 7.4 asks for.
Bytes Batch(const std::string& sql) {
  Bytes body;
  Le32(body, 22);
  Le32(body, 18);
  Le16(body, 2);
  for (int i = 0; i < 8; ++i) body.push_back(0);
  Le32(body, 1);
  const Bytes text = Utf16(sql);
  body.insert(body.end(), text.begin(), text.end());
  return Packets(1, body);
}

// A raw client that reads whole replies.
class TdsClient : public RawClient {
 public:
  explicit TdsClient(int port) : RawClient(port) {}
  // The reply message's bytes (all its packets' bodies); empty when the server closed.
  Bytes Reply() {
    Bytes out;
    for (;;) {
      Bytes header = Receive(8);
      if (header.size() != 8) return {};
      const std::size_t length = header[2] << 8 | header[3];
      if (length < 8) return {};
      Bytes body = Receive(length - 8);
      out.insert(out.end(), body.begin(), body.end());
      if (header[1] & 1) return out;
    }
  }
  // PRELOGIN without encryption, then LOGIN7; the login's reply.
  Bytes LogIn(const std::string& user, const std::string& password) {
    Send(Prelogin(2));
    if (Reply().empty()) return {};
    Send(Packets(16, Login7(user, password)));
    return Reply();
  }

 private:
  Bytes Receive(std::size_t n) {
    Bytes b(n);
    std::size_t got = 0;
    while (got < n) {
      if (!WaitReadable()) return {};
      const ssize_t r = ::recv(fd(), b.data() + got, n - got, 0);
      if (r <= 0) return {};
      got += static_cast<std::size_t>(r);
    }
    return b;
  }
  bool WaitReadable() {
    pollfd p{fd(), POLLIN, 0};
    return ::poll(&p, 1, 30000) > 0;
  }
};

// The numbers of the ERROR tokens (0xAA) in a reply.
std::vector<int> ErrorNumbers(const Bytes& reply) {
  std::vector<int> numbers;
  for (std::size_t i = 0; i + 7 <= reply.size(); ++i) {
    if (reply[i] != 0xAA) continue;
    const int number = reply[i + 3] | reply[i + 4] << 8 | reply[i + 5] << 16 | reply[i + 6] << 24;
    // A token length that fits and a number of the server's range.
    const std::size_t length = reply[i + 1] | reply[i + 2] << 8;
    if (i + 3 + length <= reply.size() && number > 0 && number < 100000) numbers.push_back(number);
  }
  return numbers;
}

bool LoggedIn(const Bytes& reply) {
  return std::find(reply.begin(), reply.end(), 0xAD) != reply.end() && ErrorNumbers(reply).empty();
}

class HostileClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const RunResult r = world_.CreateVesk("CREATE TABLE x (id int)");
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  void ExpectServed(const ServerProcess& server) {
    const RunResult r = Tsql(world_, server.port(), "INSERT INTO x VALUES (1)\ngo\n", "Vesk");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr("Msg ")));
  }

  TdsWorld world_;
};

// Operator chains are read in a loop but make a tree as deep as they are long: each must
// end in the server's "nested too deeply" for its client, never a crash.
TEST_F(HostileClientTest, OperatorChainsEndInNestedTooDeeply) {
  ServerProcess server(world_);
  const std::pair<const char*, const char*> cases[] = {
      {"1", "+"}, {"'a'", "+"}, {"1", "*"}, {"1", "-"}, {"(1)", "/"},
  };
  for (const auto& [term, op] : cases) {
    SCOPED_TRACE(std::string(term) + op);
    std::string sql = std::string("SELECT ") + term;
    for (int i = 1; i < 50000; ++i) sql += std::string(op) + term;
    TdsClient client(server.port());
    ASSERT_TRUE(LoggedIn(client.LogIn(kTestLogin, kTestPassword)));
    client.Send(Batch(sql));
    const std::vector<int> errors = ErrorNumbers(client.Reply());
    EXPECT_EQ(errors, std::vector<int>{191});
  }
  std::string where = "SELECT id FROM x WHERE id = 1";
  for (int i = 1; i < 50000; ++i) where += " OR id = 1";
  TdsClient client(server.port());
  ASSERT_TRUE(LoggedIn(client.LogIn(kTestLogin, kTestPassword)));
  client.Send(Batch(where));
  EXPECT_FALSE(ErrorNumbers(client.Reply()).empty());
  ExpectServed(server);
}

// Before its login a client is no one: a PRELOGIN or LOGIN7 beyond what the protocol
// needs ends its connection, however large requests may be after a login.
TEST_F(HostileClientTest, MessagesBeforeLoginAreBoundedTightly) {
  ServerProcess server(world_);
  Bytes flood;
  for (int i = 0; i < 40; ++i) {
    const Bytes p = Packet(0, 0, Bytes(4000, 0x41));
    flood.insert(flood.end(), p.begin(), p.end());
  }
  for (const std::uint8_t type : {std::uint8_t{18}, std::uint8_t{16}}) {
    SCOPED_TRACE(static_cast<int>(type));
    Bytes message = flood;
    for (std::size_t at = 0; at < message.size(); at += 4008) message[at] = type;
    TdsClient client(server.port());
    if (type == 16) {
      client.Send(Prelogin(2));
      ASSERT_FALSE(client.Reply().empty());
    }
    client.Send(message);
    EXPECT_TRUE(client.ClosedWithin(std::chrono::seconds(10)));
  }
  // Each of the two, not only one: a message that the parser refused would end its
  // connection too, having been read whole.
  const std::string log = server.Log();
  const std::string ended = "connection ended: a message beyond the server's limit";
  std::size_t count = 0;
  for (auto at = log.find(ended); at != std::string::npos; at = log.find(ended, at + 1)) ++count;
  EXPECT_EQ(count, 2u) << log;
  ExpectServed(server);
}

// The login timeout bounds the whole handshake: a client that sends a byte now and then
// is dropped when it runs out, like one that sends nothing.
TEST_F(HostileClientTest, ASlowDripLoginIsDroppedAtTheLoginTimeout) {
  ServerProcess server(world_, {"--login-timeout", "2"});
  struct Case {
    const char* what;
    Bytes before;  // sent at once
    Bytes drip;    // then a byte at a time
  };
  const Case cases[] = {
      {"PRELOGIN", {}, Prelogin(2)},
      {"LOGIN7", Prelogin(2), Packets(16, Login7(kTestLogin, kTestPassword))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TdsClient client(server.port());
    if (!c.before.empty()) {
      client.Send(c.before);
      ASSERT_FALSE(client.Reply().empty());
    }
    bool closed = false;
    // 60 bytes, one each 200 ms, would take 12 s: far past the 2 s allowed.
    for (std::size_t i = 0; i < std::min<std::size_t>(c.drip.size(), 60) && !closed; ++i) {
      client.Send({c.drip[i]});
      pollfd p{client.fd(), POLLIN, 0};
      if (::poll(&p, 1, 200) > 0) closed = client.ClosedWithin(std::chrono::seconds(1));
    }
    EXPECT_TRUE(closed || client.ClosedWithin(std::chrono::seconds(1)));
  }
  EXPECT_THAT(server.Log(), HasSubstr("the login did not end within the login timeout"));
  ExpectServed(server);
}

// Out of descriptors, the listener waits instead of failing to accept in a busy loop,
// says so once, and serves again once connections close. A session logged in before goes
// on writing meanwhile: the flood does not take the descriptors its database needs.
TEST_F(HostileClientTest, RunningOutOfDescriptorsPausesAcceptingAndRecovers) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 40;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::unique_ptr<ServerProcess> server;
  try {
    server = std::make_unique<ServerProcess>(world_);
  } catch (...) {
    ::setrlimit(RLIMIT_NOFILE, &saved);
    throw;
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  // Served once before: a sanitizer checks each dynamic type the first time it meets it
  // through a pipe, which a process out of descriptors cannot open, and would take a
  // sound object for a broken one. Each kind of connection the flood makes is met here.
  {
    RawClient early(server->port());
    early.Send(Packet(1, 1, Bytes(8, 0)));
    EXPECT_TRUE(early.ClosedWithin(std::chrono::seconds(10)));
  }
  { RawClient silent(server->port()); }
  ExpectServed(*server);
  TdsClient writer(server->port());
  ASSERT_TRUE(LoggedIn(writer.LogIn(kTestLogin, kTestPassword)));
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 50; ++i) clients.push_back(std::make_unique<RawClient>(server->port()));
  for (int i = 0; i < 30 && server->Log().find("cannot accept") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (const char* sql : {"INSERT INTO Vesk.dbo.x VALUES (2)", "SELECT id FROM Vesk.dbo.x"}) {
    SCOPED_TRACE(sql);
    writer.Send(Batch(sql));
    EXPECT_EQ(ErrorNumbers(writer.Reply()), std::vector<int>{});
  }
  const std::string log = server->Log();
  EXPECT_THAT(log, HasSubstr("cannot accept a connection: Too many open files"));
  // Said once for the whole run of failures.
  EXPECT_EQ(log.find("cannot accept"), log.rfind("cannot accept")) << log;
  clients.clear();
  ExpectServed(*server);
  EXPECT_THAT(server->Log(), HasSubstr("accepting connections again"));
}

// The resident memory of a process, in bytes, as /proc tells it.
std::size_t ResidentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) << 10;
  }
  return 0;
}

// A result goes to its client as it is read from the database: a client that never reads
// a large one holds its own statement, and no more of the server's memory than its share
// of the reply, while other sessions go on.
class LargeResultTest : public HostileClientTest {
 protected:
  void SetUp() override {
    HostileClientTest::SetUp();
    // 16,384 rows of 4,000 characters: 64 MiB stored, more as values in memory.
    const std::string big = world_.dir() / "Big";
    RunResult r =
        world_.Veskdb("master", "CREATE DATABASE Big ON (NAME=Big, FILENAME='" + big +
                                    ".mdf') LOG ON (NAME=Big_log, FILENAME='" + big + "_log.ldf')");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string fill =
        "CREATE TABLE big (id int, pad nvarchar(4000))\nINSERT INTO big VALUES (1, N'" +
        std::string(4000, 'a') + "')";
    for (int i = 0; i < 14; ++i) fill += "\nINSERT INTO big SELECT id, pad FROM big";
    r = world_.Veskdb("Big", fill);
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
};

TEST_F(LargeResultTest, AResultNobodyReadsHoldsOnlyItsOwnShare) {
  ServerProcess server(world_);
  RunResult r;
  ExpectServed(server);
  const std::size_t before = ResidentBytes(server.pid());
  ASSERT_GT(before, 0u);
  std::vector<std::unique_ptr<TdsClient>> idle;
  for (int i = 0; i < 3; ++i) {
    idle.push_back(std::make_unique<TdsClient>(server.port()));
    ASSERT_TRUE(LoggedIn(idle.back()->LogIn(kTestLogin, kTestPassword)));
    idle.back()->Send(Batch("SELECT id, pad FROM Big.dbo.big"));
  }
  // Once a client has the first bytes of its result, a server that builds results whole
  // has built it; one that streams them holds a reply's buffer at most.
  for (const auto& client : idle) {
    int pending = 0;
    for (int i = 0; i < 600 && pending == 0; ++i) {
      pollfd p{client->fd(), POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) ::ioctl(client->fd(), FIONREAD, &pending);
    }
    ASSERT_GT(pending, 0);
  }
  const std::size_t during = ResidentBytes(server.pid());
  EXPECT_LT(during, before + (48u << 20)) << "before " << before << ", during " << during;
  // Other clients log in, read and write while the three wait.
  ExpectServed(server);
  r = Tsql(world_, server.port(), "SELECT COUNT(*) FROM x\ngo\n", "Vesk");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  idle.clear();
  ExpectServed(server);
  // A client that reads gets every row, and the count in the result's DONE.
  r = Tsql(world_, server.port(), "SELECT id, pad FROM big\ngo\n", "Big");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("(16384 rows affected)"));
}

// A result that is being sent is cancelled like a statement that runs: the reply ends
// with the acknowledgement, and the connection serves its next request.
TEST_F(LargeResultTest, AResultBeingSentIsCancelledByAttention) {
  ServerProcess server(world_);
  TdsClient client(server.port());
  ASSERT_TRUE(LoggedIn(client.LogIn(kTestLogin, kTestPassword)));
  client.Send(Batch("SELECT id, pad FROM Big.dbo.big"));
  // The result has begun before the client cancels it.
  pollfd p{client.fd(), POLLIN, 0};
  ASSERT_GT(::poll(&p, 1, 30000), 0);
  client.Send(Packet(6, 1, {}));
  const Bytes reply = client.Reply();
  // The last token is a DONE (13 bytes) with the attention bit.
  ASSERT_GE(reply.size(), 13u);
  const std::size_t done = reply.size() - 13;
  EXPECT_EQ(reply[done], 0xFD);
  EXPECT_TRUE(reply[done + 1] & 0x20);
  EXPECT_TRUE(ErrorNumbers(reply).empty());
  client.Send(Batch("SELECT COUNT(*) FROM Big.dbo.big"));
  const Bytes next = client.Reply();
  EXPECT_FALSE(next.empty());
  EXPECT_TRUE(ErrorNumbers(next).empty());
  ExpectServed(server);
}

// A name, database or text from a client never starts a line of its own in the log.
TEST_F(HostileClientTest, ClientTextsCannotForgeLogLines) {
  ServerProcess server(world_);
  const std::string forged = "vesk-sqlserver: 127.0.0.1:1: 'admin' logged in to 'master'";
  for (const char* separator : {"\n", "\r\n", "\r", "\x1b[1A\n"}) {
    TdsClient client(server.port());
    const Bytes reply = client.LogIn(std::string("x") + separator + forged, "wrong");
    EXPECT_EQ(ErrorNumbers(reply), std::vector<int>{18456});
  }
  const std::string log = server.Log();
  EXPECT_THAT(log, Not(HasSubstr("\n" + forged)));
  EXPECT_THAT(log, Not(HasSubstr("\r")));
  EXPECT_THAT(log, HasSubstr("login failed for 'x\\x0a" + forged));
  ExpectServed(server);
}

// Failed logins in a row slow the next attempt from that address or for that login; the
// log says so once, and the right password still gets in.
TEST_F(HostileClientTest, RepeatedFailedLoginsAreSlowed) {
  ServerProcess server(world_);
  for (int i = 0; i < 4; ++i) {
    TdsClient client(server.port());
    EXPECT_EQ(ErrorNumbers(client.LogIn(kTestLogin, "guess" + std::to_string(i))),
              std::vector<int>{18456});
  }
  const std::string log = server.Log();
  const std::string slowed = "failed logins in a row from 127.0.0.1 or for 'tester'";
  EXPECT_THAT(log, HasSubstr(slowed));
  EXPECT_EQ(log.find(slowed), log.rfind(slowed));
  TdsClient client(server.port());
  EXPECT_TRUE(LoggedIn(client.LogIn(kTestLogin, kTestPassword)));
  ExpectServed(server);
}

// BACKUP to a file the instance uses is refused with the server's numbers, whoever asks.
TEST_F(HostileClientTest, BackupOverAFileInUseIsRefused) {
  ServerProcess server(world_);
  const std::string master = world_.dir() / "instances/QUIRNA/master.mdf";
  const RunResult r = Tsql(world_, server.port(),
                           "BACKUP DATABASE Vesk TO DISK = '" + master + "'\ngo\n", "master");
  EXPECT_THAT(r.err, HasSubstr("Msg 3201"));
  EXPECT_THAT(r.err, HasSubstr("Msg 3013"));
  ExpectServed(server);
}

}  // namespace
}  // namespace vesk::test_support
