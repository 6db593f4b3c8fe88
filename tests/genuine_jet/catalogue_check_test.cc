// Genuine files whose catalogue holds a property block that libmdb would walk for ever or
// past its end: each is refused with one message before libmdb reads its catalogue. The
// damage is made in a genuine fixture, in a property block that its catalogue lists (the
// first of the file in a Jet 4 fixture; in the Jet 3 one, whose first blocks belong to no
// listed object, the last).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "dataaccess/mdb/errors.h"
#include "dataaccess/mdb/reader.h"
#include "platform/error.h"
#include "tests/support/test_support.h"

namespace vesk::mdb {
namespace {

std::string Fixture(const std::string& name) { return std::string(VESK_GENUINE_DATA) + "/" + name; }

// Puts `value` as a little-endian 32-bit number at `at`.
void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

TEST(CatalogueCheckTest, RefusesPropertyBlocksLibmdbCannotWalk) {
  struct Case {
    const char* what;
    const char* fixture;
    const char* signature;
    bool last;  // the file's last block of that signature, else its first
    std::function<void(std::string&, std::size_t)> damage;  // at the block's signature
  };
  const Case cases[] = {
      {"Jet 4: a record of length 0", "testV2003.mdb", "MR2", false,
       [](std::string& b, std::size_t at) { Put32(b, at + 4, 0); }},
      {"Jet 3: a record of length 0", "testV1997.mdb", "KKD", true,
       [](std::string& b, std::size_t at) { Put32(b, at + 4, 0); }},
      {"Jet 4: a record past its block", "testV2003.mdb", "MR2", false,
       [](std::string& b, std::size_t at) { Put32(b, at + 4, 0x7FFFFFF0); }},
      {"Jet 4: a record shorter than its header", "test2V2000.mdb", "MR2", false,
       [](std::string& b, std::size_t at) { Put32(b, at + 4, 2); }},
  };
  test_support::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = test_support::ReadFile(Fixture(c.fixture));
    const std::string signature(c.signature, 4);
    const std::size_t at = c.last ? bytes.rfind(signature) : bytes.find(signature);
    ASSERT_NE(at, std::string::npos);
    c.damage(bytes, at);
    const std::string path = dir / "damaged.mdb";
    test_support::WriteFile(path, bytes);
    try {
      GenuineReader reader(path);
      FAIL() << "a damaged catalogue was read";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), kUnrecognizedFormat);
      EXPECT_NE(std::string(e.what()).find("damaged catalogue"), std::string::npos) << e.what();
    }
  }
}

TEST(CatalogueCheckTest, PassesEveryGenuineCatalogue) {
  for (const char* name : {"testV2003.mdb", "testV1997.mdb", "test2V2000.mdb", "test2V2003.mdb",
                           "password.mdb", "testUnicodeCompV2003.mdb", "fixedNumericTestV2003.mdb",
                           "overflowTestV2003.mdb", "testV2007.accdb"}) {
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(GenuineReader reader(Fixture(name)));
  }
}

}  // namespace
}  // namespace vesk::mdb
