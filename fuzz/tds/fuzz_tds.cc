// The TDS server's parsers on any bytes: packet framing, PRELOGIN, LOGIN7, SQL batches,
// transaction manager requests and RPC calls either give their result or throw
// ProtocolError, and never crash, hang or read out of bounds. The first byte picks the
// parser; the rest is its input.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/error.h"
#include "tds/bytes.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const vesk::Bytes payload(data + 1, data + size);
  using namespace vesk::tds;
  try {
    switch (data[0] % 7) {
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
    }
  } catch (const ProtocolError&) {
  } catch (const vesk::Error&) {
  }
  return 0;
}
