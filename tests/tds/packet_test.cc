// Messages split across packets both ways, and what a broken stream does.

#include "tds/packet.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vesk::tds {
namespace {

// A stream that hands out its bytes a few at a time, and records what is written.
class FakeTransport : public Transport {
 public:
  explicit FakeTransport(Bytes in, std::size_t chunk = 3) : in_(std::move(in)), chunk_(chunk) {}
  std::size_t ReadSome(std::uint8_t* data, std::size_t size, std::chrono::milliseconds) override {
    const std::size_t n = std::min({size, chunk_, in_.size() - at_});
    std::copy_n(in_.begin() + static_cast<std::ptrdiff_t>(at_), n, data);
    at_ += n;
    return n;
  }
  void WriteAll(const std::uint8_t* data, std::size_t size) override {
    out.insert(out.end(), data, data + size);
  }
  int fd() const override { return -1; }
  Bytes out;

 private:
  Bytes in_;
  std::size_t chunk_;
  std::size_t at_ = 0;
};

Bytes Packet(std::uint8_t type, std::uint8_t status, const Bytes& body, int extra_length = 0) {
  const std::size_t length = body.size() + kHeaderSize + static_cast<std::size_t>(extra_length);
  Bytes p = {
      type, status, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0, 0,
      1,    0};
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The reader as it reads a login (packet by packet) and as it reads after one (whatever
// the client sent), over a stream that gives a few bytes at a time or all at once.
struct ReadMode {
  bool ahead;
  std::size_t chunk;
};
const ReadMode kReadModes[] = {{false, 3}, {false, 1000}, {true, 3}, {true, 1000}};

TEST(MessageReaderTest, JoinsPacketsUntilTheEndOfMessage) {
  for (const ReadMode& mode : kReadModes) {
    SCOPED_TRACE(testing::Message() << "ahead " << mode.ahead << ", chunk " << mode.chunk);
    FakeTransport t(
        Join({Packet(1, 0, {1, 2}), Packet(1, 0, {3}), Packet(1, 1, {4, 5}), Packet(3, 1, {9})}),
        mode.chunk);
    MessageReader r(t, Limits{});
    if (mode.ahead) r.ReadAhead();
    Message m;
    ASSERT_TRUE(r.Read(m));
    EXPECT_EQ(m.type, PacketType::kSqlBatch);
    EXPECT_EQ(m.payload, (Bytes{1, 2, 3, 4, 5}));
    // What was read ahead is the next message's, and counts as the client speaking.
    if (mode.ahead && mode.chunk == 1000) {
      EXPECT_EQ(r.buffered(), kHeaderSize + 1);
    }
    ASSERT_TRUE(r.Read(m));
    EXPECT_EQ(m.type, PacketType::kRpc);
    EXPECT_EQ(m.payload, (Bytes{9}));
    EXPECT_EQ(r.buffered(), 0u);
    EXPECT_FALSE(r.Read(m));  // closed between messages
  }
}

TEST(MessageReaderTest, BrokenStreamsAreProtocolErrors) {
  Limits small;
  small.max_message = 4;
  struct Case {
    const char* what;
    Bytes stream;
    Limits limits;
  };
  const Case cases[] = {
      {"length below the header", Join({{1, 1, 0, 4, 0, 0, 1, 0}}), Limits{}},
      {"length beyond the packet size", Join({{1, 1, 0x80, 0, 0, 0, 1, 0}}), Limits{}},
      {"type changes inside a message", Join({Packet(1, 0, {1}), Packet(3, 1, {2})}), Limits{}},
      {"message beyond the limit", Join({Packet(1, 0, {1, 2, 3}), Packet(1, 1, {4, 5})}), small},
      {"stream ends inside a packet", Packet(1, 1, {1, 2}, 5), Limits{}},
      {"stream ends inside a header", Bytes{1, 1, 0}, Limits{}},
      {"stream ends before the last packet", Packet(1, 0, {1}), Limits{}},
  };
  for (const ReadMode& mode : kReadModes) {
    for (const Case& c : cases) {
      FakeTransport t(c.stream, mode.chunk);
      MessageReader r(t, c.limits);
      if (mode.ahead) r.ReadAhead();
      Message m;
      EXPECT_THROW(r.Read(m), ProtocolError)
          << c.what << " (ahead " << mode.ahead << ", chunk " << mode.chunk << ")";
    }
  }
}

TEST(MessageWriterTest, SplitsAReplyIntoPacketsOfTheNegotiatedSize) {
  FakeTransport t({});
  MessageWriter w(t);
  w.SetPacketSize(512);
  for (int i = 0; i < 1200; ++i) w.out().U8(static_cast<std::uint8_t>(i));
  w.Flush();
  w.End();
  // 504 + 504 + 192 bytes of body.
  FakeTransport back(t.out, 1000);
  MessageReader r(back, Limits{});
  r.SetPacketSize(512);
  Message m;
  ASSERT_TRUE(r.Read(m));
  EXPECT_EQ(m.type, PacketType::kReply);
  ASSERT_EQ(m.payload.size(), 1200u);
  EXPECT_EQ(m.payload[1199], static_cast<std::uint8_t>(1199));
  EXPECT_EQ(t.out.size(), 1200u + 3 * kHeaderSize);
  EXPECT_EQ(t.out[1], 0);  // the first packet is not the last
  EXPECT_EQ(t.out[512 + 512 + 1], kStatusEndOfMessage);
}

// A reply is held until its buffer is full, then sent in whole packets; the buffer never
// holds more than its limit and one token.
TEST(MessageWriterTest, AReplyIsSentOnceItsBufferIsFull) {
  FakeTransport t({});
  MessageWriter w(t);
  w.SetPacketSize(512);
  w.SetBufferLimit(2000);
  for (int i = 0; i < 1999; ++i) w.out().U8(1);
  w.Flush();
  EXPECT_TRUE(t.out.empty());
  w.out().U8(1);
  w.Flush();
  // Three packets of 504 bytes; the rest waits for more or for the end.
  EXPECT_EQ(t.out.size(), 3 * 512u);
  EXPECT_EQ(w.out().bytes().size(), 2000u - 3 * 504);
  w.End();
  EXPECT_EQ(t.out.size(), 3 * 512u + kHeaderSize + 2000 - 3 * 504);
}

TEST(MessageWriterTest, AReplyThatCouldNotBeSentIsNotSentAgainWithTheNext) {
  class Refusing : public FakeTransport {
   public:
    Refusing() : FakeTransport({}) {}
    void WriteAll(const std::uint8_t* data, std::size_t size) override {
      if (refuse) throw ProtocolError("the client stopped reading");
      FakeTransport::WriteAll(data, size);
    }
    bool refuse = true;
  } t;
  MessageWriter w(t);
  w.SetPacketSize(512);
  w.SetBufferLimit(1024);
  for (int i = 0; i < 1200; ++i) w.out().U8(1);
  EXPECT_THROW(w.Flush(), ProtocolError);
  w.out().bytes().clear();
  t.refuse = false;
  w.out().U8(2);
  w.End();
  EXPECT_EQ(t.out.size(), kHeaderSize + 1);
  EXPECT_EQ(t.out.back(), 2);
}

}  // namespace
}  // namespace vesk::tds
