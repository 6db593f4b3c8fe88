// The TDS server's parsers on any bytes: packet framing, PRELOGIN, LOGIN7, SQL batches,
// transaction manager requests and RPC calls either give their result or throw
// ProtocolError, and never crash, hang or read out of bounds. The first byte picks the
// parser; the rest is its input. Date and time texts that the server reads go to the wire
// and back unchanged.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dataaccess/sqlserver/values/datetime2.h"
#include "platform/error.h"
#include "tds/bytes.h"
#include "tds/datetime2_codec.h"
#include "tds/login7.h"
#include "tds/packet.h"
#include "tds/prelogin.h"
#include "tds/requests.h"
#include "tds/rpc.h"

namespace {

// The input as a byte stream that arrives a few bytes at a time.
class Stream : public vesk::tds::Transport {
 public:
  explicit Stream(const vesk::Bytes& in) : in_(in) {}
  std::size_t ReadSome(std::uint8_t* data, std::size_t size, std::chrono::milliseconds) override {
    const std::size_t n = std::min({size, std::size_t{7}, in_.size() - at_});
    std::copy_n(in_.begin() + static_cast<std::ptrdiff_t>(at_), n, data);
    at_ += n;
    return n;
  }
  void WriteAll(const std::uint8_t*, std::size_t) override {}
  int fd() const override { return -1; }

 private:
  const vesk::Bytes& in_;
  std::size_t at_ = 0;
};

// A time, datetime2 or datetimeoffset that the server reads from `text` and holds at
// `scale` must come back from its wire form as the same held text.
void DateTime2RoundTrip(const std::string& text, int scale) {
  using namespace vesk::sqlserver;
  const auto v = ReadDateTime2Text(text, DateOrder::kDmy);
  if (!v) return;
  for (TypeId id : {TypeId::kTime, TypeId::kDateTime2, TypeId::kDateTimeOffset}) {
    SqlType type{id};
    type.scale = scale;
    DateTime2 value = *v;
    if (id != TypeId::kDateTimeOffset) value.offset_minutes = 0;
    const auto rounded = RoundToScale(value, scale, id);
    if (!rounded) continue;
    const std::string held = DateTime2Text(*rounded, type);
    vesk::tds::ByteWriter w;
    vesk::tds::WriteDateTime2Value(w, type, held);
    const vesk::Bytes& wire = w.bytes();
    std::uint8_t wire_type = vesk::tds::kWireTimeN;
    if (id == TypeId::kDateTime2) wire_type = vesk::tds::kWireDateTime2N;
    if (id == TypeId::kDateTimeOffset) wire_type = vesk::tds::kWireDateTimeOffsetN;
    if (wire.size() != static_cast<std::size_t>(vesk::tds::DateTime2Bytes(wire_type, scale)) + 1 ||
        vesk::tds::DateTime2ParameterText(wire_type, scale, wire.data() + 1, wire.size() - 1) !=
            held) {
      __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const vesk::Bytes payload(data + 1, data + size);
  using namespace vesk::tds;
  try {
    switch (data[0] % 8) {
      case 0: {
        Stream stream(payload);
        vesk::tds::Limits limits;
        limits.max_message = 1 << 16;
        MessageReader reader(stream, limits);
        Message m;
        while (reader.Read(m)) {
        }
        break;
      }
      case 1:
        (void)ParsePrelogin(payload);
        break;
      case 2:
        (void)ParseLogin7(payload);
        break;
      case 3:
        (void)ParseSqlBatch(payload);
        break;
      case 4:
        (void)ParseTransactionRequest(payload);
        break;
      case 5:
        (void)ParseRpc(payload);
        break;
      case 6:
        (void)DeclaredNames(std::string(payload.begin(), payload.end()));
        break;
      case 7:
        DateTime2RoundTrip(std::string(payload.begin(), payload.end()), data[0] / 8 % 8);
        break;
    }
  } catch (const ProtocolError&) {
  } catch (const vesk::Error&) {
  }
  return 0;
}
