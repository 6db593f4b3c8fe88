/*
 * Joins incoming packets into whole messages and cuts replies into packets. Read takes each header
 * and body through Fill, which hands out bytes read ahead first and otherwise asks ReadSome, where
 * the idle limit and the deadline bound the wait. On the way out Flush and End cut what was
 * appended to out_ into packets, Pack gathers them in wire_ and SendPacked writes them at once.
 * Flush may run many times within a reply; End must close it, since it marks the last packet and
 * restarts the numbering.
 */
#include "tds/packet.h"

#include <algorithm>

#include "tds/bytes.h"

namespace vesk::tds {

namespace {
// What one read may take ahead: a few packets of the largest size.
constexpr std::size_t kReadAhead = 64 * 1024;
}  // namespace

std::size_t MessageReader::ReadSome(std::uint8_t* data, std::size_t size) {
  using Clock = std::chrono::steady_clock;
  std::chrono::milliseconds wait = limits_.idle;
  const bool bounded = deadline_ != Clock::time_point{};
  if (bounded) {
    // Rounded up, so 0.4 ms left still waits 1 ms and a zero means the deadline is reached. With
    // an idle limit of 30 s and 2 s left, the wait is 2 s.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
    wait = std::min(wait, std::max(left, std::chrono::milliseconds(0)));
  }
  try {
    if (bounded && wait.count() == 0) throw ProtocolError("the client sent nothing in time");
    const std::size_t n = transport_.ReadSome(data, size, wait);
    received_ = received_ || n > 0;
    return n;
  } catch (const ProtocolError&) {
    // A client that sends a byte now and then is no idle one; the log says which it was.
    if (bounded && received_ && Clock::now() >= deadline_) {
      throw ProtocolError("the login did not end within the login timeout");
    }
    throw;
  }
}

bool MessageReader::Fill(std::uint8_t* data, std::size_t size, bool at_message_start) {
  std::size_t got = 0;
  while (got < size) {
    if (ahead_at_ < ahead_end_) {
      const std::size_t n = std::min(size - got, ahead_end_ - ahead_at_);
      std::copy_n(ahead_.data() + ahead_at_, n, data + got);
      ahead_at_ += n;
      got += n;
      continue;
    }
    std::size_t n = 0;
    if (read_ahead_) {
      ahead_.resize(kReadAhead);
      // Reached only when the earlier bytes are used up, so nothing unread is lost; the next turn
      // of the loop copies from the new ones.
      ahead_at_ = ahead_end_ = 0;
      n = ReadSome(ahead_.data(), ahead_.size());
      ahead_end_ = n;
    } else {
      n = ReadSome(data + got, size - got);
      got += n;
    }
    if (n == 0) {
      if (got == 0 && at_message_start) return false;
      throw ProtocolError("the client closed the connection inside a packet");
    }
  }
  return true;
}

bool MessageReader::Read(Message& message) {
  message.payload.clear();
  bool first = true;
  for (;;) {
    std::uint8_t header[kHeaderSize];
    if (!first && before_continuation_) before_continuation_();
    if (!Fill(header, kHeaderSize, first)) return false;
    const auto type = static_cast<PacketType>(header[0]);
    const std::uint8_t status = header[1];
    const std::size_t length = static_cast<std::size_t>(header[2] << 8 | header[3]);
    if (length < kHeaderSize || length > packet_size_) {
      throw ProtocolError("a packet of a wrong length");
    }
    if (first) {
      message.type = type;
    } else if (type != message.type) {
      throw ProtocolError("the packet type changes inside a message");
    }
    const std::size_t body = length - kHeaderSize;
    if (message.payload.size() + body > limits_.max_message) {
      throw ProtocolError("a message beyond the server's limit");
    }
    const std::size_t at = message.payload.size();
    message.payload.resize(at + body);
    // With false as its last argument Fill either fills the body or throws, so its result needs no
    // test.
    if (body > 0) Fill(message.payload.data() + at, body, false);
    first = false;
    if (status & kStatusEndOfMessage) return true;
  }
}

void MessageWriter::Pack(const std::uint8_t* data, std::size_t size, bool last, PacketType type) {
  // The length counts the header: 4088 bytes of data give 4096, sent as 0x10 0x00. The packet
  // number wraps from 255 to 0.
  const std::uint8_t header[kHeaderSize] = {
      static_cast<std::uint8_t>(type),
      static_cast<std::uint8_t>(last ? kStatusEndOfMessage : 0),
      static_cast<std::uint8_t>((size + kHeaderSize) >> 8),
      static_cast<std::uint8_t>(size + kHeaderSize),
      0,
      0,
      packet_number_++,
      0};
  wire_.insert(wire_.end(), header, header + kHeaderSize);
  wire_.insert(wire_.end(), data, data + size);
}

void MessageWriter::SendPacked() {
  // Emptied however the write ends (a client that stopped reading throws), keeping its
  // room for the next reply.
  struct Emptied {
    Bytes& wire;
    ~Emptied() { wire.clear(); }
  } emptied{wire_};
  transport_.WriteAll(wire_.data(), wire_.size());
}

void MessageWriter::Flush() {
  Bytes& buffer = out_.bytes();
  if (buffer.size() < buffer_limit_) return;
  const std::size_t body = packet_size_ - kHeaderSize;
  std::size_t sent = 0;
  // Keeps at least one byte back: the end-of-message packet must carry data or End
  // would have nothing to mark.
  while (buffer.size() - sent > body) {
    Pack(buffer.data() + sent, body, false, PacketType::kReply);
    sent += body;
  }
  if (sent == 0) return;
  // These bytes are already copied to wire_, so out_ holds just the unsent rest even when the
  // write throws.
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(sent));
  SendPacked();
}

void MessageWriter::End(PacketType type) {
  Bytes& buffer = out_.bytes();
  const std::size_t body = packet_size_ - kHeaderSize;
  std::size_t sent = 0;
  while (buffer.size() - sent > body) {
    Pack(buffer.data() + sent, body, false, type);
    sent += body;
  }
  // Runs even with no data left: a bare header then carries the end-of-message mark.
  Pack(buffer.data() + sent, buffer.size() - sent, true, type);
  buffer.clear();
  packet_number_ = 1;
  SendPacked();
}

}  // namespace vesk::tds
