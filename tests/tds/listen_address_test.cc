// The address the server prints is the one --listen reads back, an IPv6 address in
// brackets; a client or script that splits it at its last colon finds the port.

#include <gtest/gtest.h>

#include <string>

#include "tds/listener.h"

namespace vesk::tds {
namespace {

TEST(ListenAddressTest, PrintsWhatItReadsBack) {
  struct Case {
    ListenAddress address;
    const char* text;
  };
  const Case cases[] = {
      {{"127.0.0.1", 1433}, "127.0.0.1:1433"},
      {{"::1", 0}, "[::1]:0"},
      {{"fe80::1", 50123}, "[fe80::1]:50123"},
      {{"::ffff:127.0.0.1", 1433}, "[::ffff:127.0.0.1]:1433"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AddressText(c.address.host, c.address.port), c.text);
    const ListenAddress back = ParseListenAddress(c.text);
    EXPECT_EQ(back.host, c.address.host);
    EXPECT_EQ(back.port, c.address.port);
  }
}

}  // namespace
}  // namespace vesk::tds
