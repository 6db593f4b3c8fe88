// Login-only encryption over a socket pair: after the handshake inside PRELOGIN, a
// client encrypts the first packet of LOGIN7 (FreeTDS) or all of its packets (others),
// then goes on in the clear. The server's stream must follow both, packet by packet.

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tds/connection_stream.h"
#include "tds/packet.h"
#include "tds/tls_context.h"
#include "tests/support/test_support.h"
#include "tests/tds/raw_client.h"
#include "tests/tds/server_process.h"

namespace vesk::test_support {
namespace {

// Plays both ends of a connection in one process: a ConnectionStream on its own thread and an
// OpenSSL client in the test's thread, joined by a socket pair. TlsClient keeps its TLS bytes in
// memory BIOs, so the test itself decides how they reach the socket: inside PRELOGIN packets
// during the handshake, bare afterwards. The server thread reads a login of two packets, leaves
// TLS and reads one clear request. The two messages are compared with what was sent once the
// thread has ended.
constexpr auto kWait = std::chrono::seconds(10);

void SendAll(int fd, const Bytes& bytes) {
  // MSG_NOSIGNAL turns a write to a closed peer into a failed assertion; otherwise SIGPIPE would
  // end the test program.
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

Bytes Drain(BIO* bio) {
  // Takes all pending bytes at once, which may be several TLS records.
  Bytes out(static_cast<std::size_t>(BIO_ctrl_pending(bio)));
  if (!out.empty()) BIO_read(bio, out.data(), static_cast<int>(out.size()));
  return out;
}

// A TLS client as TDS 7.x clients run one: its handshake wrapped in PRELOGIN messages.
class TlsClient {
 public:
  explicit TlsClient(int fd) : fd_(fd), ctx_(SSL_CTX_new(TLS_client_method())) {
    ssl_ = SSL_new(ctx_);
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    // The SSL object now owns both BIOs, so the destructor frees it and the context but not the
    // BIOs.
    SSL_set_bio(ssl_, in_, out_);
    SSL_set_connect_state(ssl_);
  }
  ~TlsClient() {
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
  }
  void Handshake() {
    // A result other than 1 means that the handshake needs more from the server. Each round sends
    // what the client has produced and feeds one reply packet back in.
    while (SSL_do_handshake(ssl_) != 1) {
      SendAll(fd_, Packet(18, 1, Drain(out_)));
      std::uint8_t header[8];
      ASSERT_EQ(::recv(fd_, header, 8, MSG_WAITALL), 8);
      // The length is high byte first and includes the 8-byte header: 0x01 0x08 is 264, leaving a
      // body of 256.
      Bytes body(static_cast<std::size_t>(header[2] << 8 | header[3]) - 8);
      ASSERT_EQ(::recv(fd_, body.data(), body.size(), MSG_WAITALL),
                static_cast<ssize_t>(body.size()));
      BIO_write(in_, body.data(), static_cast<int>(body.size()));
    }
  }
  void SendEncrypted(const Bytes& plain) {
    ASSERT_EQ(SSL_write(ssl_, plain.data(), static_cast<int>(plain.size())),
              static_cast<int>(plain.size()));
    SendAll(fd_, Drain(out_));
  }

 private:
  int fd_;
  SSL_CTX* ctx_;
  SSL* ssl_ = nullptr;
  BIO* in_ = nullptr;
  BIO* out_ = nullptr;
};

TEST(LoginOnlyTlsTest, TheStreamFollowsTheClientFromTlsBackToTheClear) {
  TempDir dir;
  const TestCertificate made = MakeTestCertificate(dir.path().string());
  const auto context = tds::TlsContext::Load(made.certificate, made.key);
  // Different sizes and fill bytes make a lost, repeated or swapped packet show up in the
  // comparison.
  const Bytes first(300, 0x11), second(200, 0x22), request(50, 0x33);
  for (const bool all_encrypted : {false, true}) {
    SCOPED_TRACE(all_encrypted ? "every LOGIN7 packet encrypted" : "the first packet only");
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    tds::Message login, after;
    std::string failure;
    std::thread server([&] {
      try {
        tds::SocketTransport socket(fds[0]);
        tds::ConnectionStream stream(socket);
        stream.StartTls(*context, kWait);
        tds::MessageReader reader(stream, tds::Limits{1u << 20, kWait});
        // Runs before the second packet of the login, the point where the two kinds of client
        // differ.
        reader.SetBeforeContinuation([&] { stream.ChooseForLoginPacket(kWait); });
        reader.Read(login);
        // The next message is in the clear for both kinds of client, so there is no longer a
        // choice to make.
        reader.SetBeforeContinuation({});
        stream.StopTls();
        reader.Read(after);
      } catch (const std::exception& e) {
        // An exception leaving the thread would terminate the program, so its text is kept for the
        // check after the join.
        failure = e.what();
      }
    });
    TlsClient client(fds[1]);
    client.Handshake();
    client.SendEncrypted(Packet(16, 0, first));
    if (all_encrypted) {
      client.SendEncrypted(Packet(16, 1, second));
    } else {
      SendAll(fds[1], Packet(16, 1, second));
    }
    SendAll(fds[1], Packet(1, 1, request));
    // The thread writes login, after and failure without a lock, so they may be read only after
    // this; the sockets also stay open until then.
    server.join();
    ::close(fds[0]);
    ::close(fds[1]);
    ASSERT_EQ(failure, "");
    Bytes whole = first;
    whole.insert(whole.end(), second.begin(), second.end());
    EXPECT_EQ(login.type, tds::PacketType::kLogin7);
    EXPECT_TRUE(login.payload == whole);
    EXPECT_EQ(after.type, tds::PacketType::kSqlBatch);
    EXPECT_TRUE(after.payload == request);
  }
}

}  // namespace
}  // namespace vesk::test_support
