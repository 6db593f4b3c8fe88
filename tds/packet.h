#pragma once

// TDS packets: an 8-byte header (type, status, big-endian length, SPID, packet number,
// window) and up to the negotiated packet size in all. A message is the packets up to
// the one marked end-of-message; both directions split long messages this way.

#include <chrono>
#include <cstdint>
#include <functional>

#include "dataaccess/variant.h"
#include "tds/bytes.h"
#include "tds/transport.h"

namespace vesk::tds {

enum class PacketType : std::uint8_t {
  kSqlBatch = 1,
  kRpc = 3,
  kReply = 4,
  kAttention = 6,
  kBulkLoad = 7,
  kTransactionManager = 14,
  kLogin7 = 16,
  kSspi = 17,
  kPrelogin = 18,
};

inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::uint8_t kStatusEndOfMessage = 0x01;
inline constexpr std::uint32_t kMinPacketSize = 512;
inline constexpr std::uint32_t kMaxPacketSize = 32767;

struct Message {
  PacketType type = PacketType::kSqlBatch;
  Bytes payload;
};

// What a PRELOGIN or a LOGIN7 may hold. Both are a few hundred bytes from real clients,
// and a LOGIN7's own offsets and lengths (16 bits each) cannot reach past 128 KiB.
inline constexpr std::size_t kMaxLoginMessage = 128u << 10;

struct Limits {
  std::size_t max_message = 64u << 20;  // what one request may hold, all packets together
  std::chrono::milliseconds idle{std::chrono::seconds(30)};
};

class MessageReader {
 public:
  MessageReader(Transport& transport, Limits limits) : transport_(transport), limits_(limits) {}

  // The next whole message; false when the client closed the connection between
  // messages. A wrong length, a packet beyond the packet size, a type that changes
  // inside a message, a message beyond the limit or a stream that ends inside a packet
  // throws ProtocolError.
  bool Read(Message& message);
  void SetPacketSize(std::uint32_t size) { packet_size_ = size; }
  void SetIdle(std::chrono::milliseconds idle) { limits_.idle = idle; }
  void SetMaxMessage(std::size_t size) { limits_.max_message = size; }
  // Every read ends by `deadline` however the bytes trickle in; none (the epoch) after it.
  void SetDeadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }
  // Called before each packet that continues a message (the stream may change under it
  // between packets); none when empty.
  void SetBeforeContinuation(std::function<void()> hook) { before_continuation_ = std::move(hook); }
  // Reads whatever the client has sent, not only the packet at hand, so that a message of
  // many packets takes few reads. Only once the stream under the packets stays as it is
  // (after the login), since what is read ahead is read from the stream of the moment.
  void ReadAhead() { read_ahead_ = true; }
  // Bytes read from the client and not yet handed out in a message.
  std::size_t buffered() const { return ahead_end_ - ahead_at_; }

 private:
  bool Fill(std::uint8_t* data, std::size_t size, bool at_message_start);
  // Some bytes from the transport, within the idle limit and the deadline.
  std::size_t ReadSome(std::uint8_t* data, std::size_t size);

  Transport& transport_;
  Limits limits_;
  std::uint32_t packet_size_ = kMaxPacketSize;
  std::chrono::steady_clock::time_point deadline_{};
  bool received_ = false;  // any byte yet: a client that sent none is only idle
  std::function<void()> before_continuation_;
  bool read_ahead_ = false;
  Bytes ahead_;  // sized once: what was read lies between ahead_at_ and ahead_end_
  std::size_t ahead_at_ = 0;
  std::size_t ahead_end_ = 0;
};

// What a reply may hold before it is sent: a few packets of the largest size, so that a
// reply goes in few writes and a client that does not read holds no more than this.
inline constexpr std::size_t kDefaultOutputBuffer = 64u << 10;

// Builds a reply and sends it in packets of the negotiated size as it grows, so that a
// large result never sits in memory whole.
class MessageWriter {
 public:
  explicit MessageWriter(Transport& transport) : transport_(transport) {}

  void SetPacketSize(std::uint32_t size) { packet_size_ = size; }
  std::uint32_t packet_size() const { return packet_size_; }
  void SetBufferLimit(std::size_t bytes) { buffer_limit_ = bytes; }
  // Where tokens are appended; Flush sends every full packet of it once it holds the
  // buffer's limit. A write to a client that does not read waits, within the socket's
  // send timeout, so the reply never grows past the limit and a token.
  ByteWriter& out() { return out_; }
  void Flush();
  // Sends the rest, the last packet marked end-of-message.
  void End(PacketType type = PacketType::kReply);

 private:
  // Adds a packet to wire_.
  void Pack(const std::uint8_t* data, std::size_t size, bool last, PacketType type);
  void SendPacked();

  Transport& transport_;
  ByteWriter out_;
  Bytes wire_;  // the packets of one Flush or End, sent with one write
  std::uint32_t packet_size_ = 4096;
  std::size_t buffer_limit_ = kDefaultOutputBuffer;
  std::uint8_t packet_number_ = 1;
};

}  // namespace vesk::tds
