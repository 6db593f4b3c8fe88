// Encryption end to end: FreeTDS's tsql against vesk-sqlserver with and without a
// certificate, every pairing of what the client asks and what the server demands; a
// server refused at start for what it was given; and clients that break the handshake.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/tds/raw_client.h"
#include "tests/tds/server_process.h"

namespace vesk::test_support {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Checks when connections are encrypted, when they are refused and when the server will not start
// at all. The fixture holds a database with one table and one certificate but no server, since
// each test needs its own arguments. Good clients go through Run, which writes the FreeTDS
// settings and then calls tsql; bad start arguments go straight to the server binary; broken
// handshakes are sent as raw bytes. The server's log shows which way a connection went, and the
// table shows what reached the database.
class TlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const RunResult r = world_.CreateVesk("CREATE TABLE x (v nvarchar(max))");
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  std::vector<std::string> CertificateArgs() const {
    return {"--cert", certificate_.certificate, "--key", certificate_.key};
  }
  // tsql with `encryption` in its freetds.conf, checking the server's certificate against
  // the one it was given.
  RunResult Run(int port, const std::string& encryption, const std::string& script) {
    // The encryption mode reaches tsql through this file, not as an argument, so it has to be
    // written before each call and calls in one world must not overlap.
    WriteFile(world_.dir() / "freetds.conf",
              "[global]\n  tds version = 7.4\n  encryption = " + encryption +
                  "\n  ca file = " + certificate_.certificate + "\n");
    return Tsql(world_, port, script, "Vesk");
  }

  TdsWorld world_;
  // The initialiser writes into the world's folder, so this member must stay below world_.
  TestCertificate certificate_ = MakeTestCertificate(world_.dir().path().string());
};

TEST_F(TlsTest, EachPairingOfClientAndServerEncryptsAsAgreedOrIsRefused) {
  // A value larger than a TLS record, in both directions.
  const std::string long_text(40000, 'z');
  // The closing DELETE empties the table again, so each case starts alike and the count at the end
  // can be 0.
  const std::string script =
      "INSERT INTO x VALUES (N'" + long_text + "')\ngo\nSELECT v FROM x\ngo\nDELETE FROM x\ngo\n";
  struct Case {
    const char* server;       // "none", "certificate", "required"
    const char* client;       // FreeTDS's encryption setting
    const char* server_says;  // in the server's log for this connection
  };
  // An accepted login is described by the tail of its log line, starting at the quote that closes
  // the database name. That start matters: "', encrypted" matches neither "', not encrypted" nor
  // "', login encrypted", which a bare "encrypted" would.
  const Case cases[] = {
      {"none", "off", "', not encrypted"},
      {"none", "request", "', not encrypted"},
      {"none", "require", "the client requires encryption and no certificate is set"},
      {"certificate", "off", "', not encrypted"},
      {"certificate", "request", "', login encrypted"},
      {"certificate", "require", "', encrypted"},
      {"required", "off", "the client cannot encrypt and this server requires it"},
      {"required", "request", "', encrypted"},
      {"required", "require", "', encrypted"},
  };
  // One server is started for each mode and serves the three cases of that mode in turn.
  for (const char* mode : {"none", "certificate", "required"}) {
    std::vector<std::string> args;
    if (std::string(mode) != "none") args = CertificateArgs();
    if (std::string(mode) == "required") args.push_back("--require-encryption");
    ServerProcess server(world_, args);
    for (const Case& c : cases) {
      if (std::string(c.server) != mode) continue;
      SCOPED_TRACE(std::string(c.server) + " / " + c.client);
      // The log grows over the server's life. Under "required", both "request" and "require"
      // expect "', encrypted", so without this mark the second could pass on the first one's line.
      const std::size_t before = server.Log().size();
      const RunResult r = Run(server.port(), c.client, script);
      // An accepted case has "', " at position 0. A refusal does not contain it, find gives npos,
      // and npos differs from 0.
      const bool refused = std::string(c.server_says).find("', ") != 0;
      if (refused) {
        EXPECT_THAT(r.out, Not(HasSubstr(long_text)));
        EXPECT_THAT(r.err + r.out, HasSubstr("problem connecting"));
      } else {
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_THAT(r.out, HasSubstr("\n" + long_text + "\n"));
      }
      EXPECT_THAT(server.Log().substr(before), HasSubstr(c.server_says));
    }
    EXPECT_EQ(server.Stop(), 0);
  }
  // Accepted cases deleted their row and refused ones must not have inserted any, so 0 covers
  // both.
  EXPECT_EQ(world_.Veskdb("Vesk", "SELECT COUNT(*) FROM x").out, "(No column name)\n0\n");
}

TEST_F(TlsTest, AServerGivenWhatItCannotUseIsRefusedAtStartWithOneMessage) {
  const std::string folder = world_.dir().path().string();
  // The second pair gets its own name so that it does not overwrite the fixture's files in the
  // same folder.
  const TestCertificate other = MakeTestCertificate(folder, "other");
  const std::string open_key = folder + "/open.key";
  // This is a copy of the good key, so the mode 0644 is all that sets it apart.
  WriteFile(open_key, ReadFile(certificate_.key));
  ::chmod(open_key.c_str(), 0644);
  const std::string protected_key = folder + "/protected.key";
  // The encrypted copy gets mode 0600 afterwards, so that the passphrase and not the file mode is
  // the reason for refusal.
  const RunResult made =
      RunProgram("/usr/bin/openssl", {"pkey", "-in", certificate_.key, "-aes256", "-passout",
                                      "pass:secret", "-out", protected_key});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  ::chmod(protected_key.c_str(), 0600);
  const std::string not_pem = folder + "/not.pem";
  WriteFile(not_pem, "hello\n");
  ::chmod(not_pem.c_str(), 0600);

  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  };
  const std::string& cert = certificate_.certificate;
  const std::string& key = certificate_.key;
  const Case cases[] = {
      {"beyond loopback without a certificate",
       {"--listen", "0.0.0.0:0"},
       "needs --cert and --key"},
      {"beyond loopback on IPv6 without a certificate", {"--listen", "[::]:0"}, "needs --cert"},
      {"a host name", {"--listen", "localhost:0"}, "give a numeric address (127.0.0.1 or [::1]"},
      {"encryption required without a certificate",
       {"--require-encryption"},
       "--require-encryption needs --cert and --key"},
      {"a certificate without its key", {"--cert", cert}, "--cert and --key go together"},
      {"the key of another certificate",
       {"--cert", cert, "--key", other.key},
       "does not belong to the certificate"},
      {"a key others may read", {"--cert", cert, "--key", open_key}, "only its owner can read"},
      {"a key behind a passphrase", {"--cert", cert, "--key", protected_key}, "passphrase"},
      {"a key file that holds no key", {"--cert", cert, "--key", not_pem}, "no private key"},
      {"a certificate file that holds none", {"--cert", not_pem, "--key", key}, "no certificate"},
      {"a key file that is not there",
       {"--cert", cert, "--key", folder + "/none"},
       "cannot be read"},
  };
  const std::string key_text = ReadFile(key);
  // The first 40 characters after the PEM header line are key material; no error message may quote
  // them.
  const std::string key_body = key_text.substr(key_text.find('\n') + 1, 40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"--instance", "QUIRNA"};
    // A case that brings its own --listen must put it first, as only the first argument is looked
    // at. The others get loopback with port 0, which lets the system pick a free port.
    if (c.args.front() != "--listen") args.insert(args.end(), {"--listen", "127.0.0.1:0"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = RunProgram(VeskSqlserverBinary(), args, world_.Env());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr(c.message));
    // Exactly one newline means one message: no second error and no trace after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_THAT(r.err, Not(HasSubstr(key_body)));
  }
}

TEST_F(TlsTest, AClientThatBreaksTheHandshakeEndsOnlyItsConnection) {
  std::vector<std::string> args = CertificateArgs();
  // The one-second login timeout is what ends the case that falls silent, well inside the ten
  // seconds allowed below.
  args.insert(args.end(), {"--require-encryption", "--login-timeout", "1"});
  ServerProcess server(world_, args);
  Bytes oversized;
  for (int i = 0; i < 20; ++i) {
    // Status 0 leaves the message open, so the 20 packets add up to one unfinished message of
    // 80000 payload bytes.
    const Bytes p = Packet(18, 0, Bytes(4000, 0x16));
    oversized.insert(oversized.end(), p.begin(), p.end());
  }
  // The record header is well formed and its length, 0x40, matches the 64 bytes that follow; only
  // the content is no ClientHello.
  Bytes hello_garbage = {0x16, 0x03, 0x01, 0x00, 0x40};
  hello_garbage.resize(hello_garbage.size() + 0x40, 0xA5);
  struct Case {
    const char* what;
    std::vector<Bytes> sends;
  };
  // Each case first sends a PRELOGIN, so the fault lies in what follows it. In the last one the
  // header announces 200 bytes, 8 of them its own, and just 2 of the remaining 192 arrive.
  const Case cases[] = {
      {"garbage for a ClientHello", {Prelogin(1), Packet(18, 1, hello_garbage)}},
      {"LOGIN7 in the clear instead of the handshake", {Prelogin(1), Packet(16, 1, Bytes(90, 0))}},
      {"a TLS record not wrapped in PRELOGIN", {Prelogin(1), hello_garbage}},
      {"a handshake message beyond any ClientHello's size", {Prelogin(1), oversized}},
      {"half a handshake, then silence", {Prelogin(1), {18, 1, 0, 200, 0, 0, 1, 0, 0x16, 0x03}}},
  };
  for (const Case& c : cases) {
    RawClient client(server.port());
    ASSERT_TRUE(client.connected());
    for (const Bytes& b : c.sends) client.Send(b);
    EXPECT_TRUE(client.ClosedWithin(std::chrono::seconds(10))) << c.what;
  }
  EXPECT_THAT(server.Log(), HasSubstr("TLS handshake failed"));
  // The same server process must still complete a proper handshake and store a row after all the
  // broken ones.
  const RunResult r = Run(server.port(), "require", "INSERT INTO x VALUES (N'after')\ngo\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(world_.Veskdb("Vesk", "SELECT v FROM x").out, "v\nafter\n");
}

}  // namespace
}  // namespace vesk::test_support
