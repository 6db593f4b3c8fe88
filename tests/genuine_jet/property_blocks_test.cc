#include "dataaccess/mdb/property_blocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::mdb {
namespace {

using Block = std::vector<unsigned char>;

void Put16(Block& b, std::size_t value) {
  b.push_back(static_cast<unsigned char>(value & 0xFF));
  b.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}
void Put32(Block& b, std::size_t value) {
  Put16(b, value & 0xFFFF);
  Put16(b, value >> 16);
}

// A record of the block: its length (header included), its type, its body.
void Record(Block& b, std::uint16_t type, const Block& body) {
  Put32(b, body.size() + 6);
  Put16(b, type);
  b.insert(b.end(), body.begin(), body.end());
}

Block Names() {
  Block body;
  for (const char* name : {"Caption", "Format"}) {
    const std::string n(name);
    Put16(body, n.size());
    body.insert(body.end(), n.begin(), n.end());
  }
  return body;
}

// A property: its length, a byte, its type, the name's number, the value's size, the value.
Block Property(unsigned char type, std::uint16_t name, const Block& value) {
  Block p;
  Put16(p, value.size() + 8);
  p.push_back(0);
  p.push_back(type);
  Put16(p, name);
  Put16(p, value.size());
  p.insert(p.end(), value.begin(), value.end());
  return p;
}

Block Properties(const std::vector<Block>& properties) {
  Block body;
  Put32(body, 0);  // the record's own length: libmdb does not use it
  Put16(body, 0);  // no name
  for (const Block& p : properties) body.insert(body.end(), p.begin(), p.end());
  return body;
}

Block Signed(const char* signature) { return Block(signature, signature + 4); }

// A block as a genuine Jet 4 file holds one: the names, then a record of properties.
Block Genuine() {
  Block b = Signed("MR2");
  Record(b, 0x80, Names());
  Record(b, 0x00, Properties({Property(10, 0, {'T', 0, 'o', 0}), Property(4, 1, {1, 0, 0, 0})}));
  return b;
}

TEST(PropertyBlockTest, WalksWhatLibmdbWalksSafely) {
  struct Case {
    const char* what;
    Block block;
    bool safe;
  };
  Block jet3 = Genuine();
  std::copy_n("KKD", 4, jet3.begin());
  Block zero_length = Signed("MR2");
  Put32(zero_length, 0);  // libmdb never moves past such a record
  Put16(zero_length, 0x80);
  Block short_length = Signed("MR2");
  Put32(short_length, 3);
  Put16(short_length, 0x80);
  Block past_end = Genuine();
  past_end[4] = 0xF0;  // the first record claims more than the block
  Block short_header = Genuine();
  short_header.insert(short_header.end(), {1, 0, 0});
  Block name_past_record = Signed("MR2");
  Record(name_past_record, 0x80, {9, 0, 'a'});
  Block empty_property = Signed("MR2");
  Record(empty_property, 0x80, Names());
  {
    Block p = Property(10, 0, {});
    p[0] = 0;  // a property of length 0: the inner walk would not move
    Record(empty_property, 0x01, Properties({p}));
  }
  Block value_past_property = Signed("MR2");
  Record(value_past_property, 0x80, Names());
  {
    Block p = Property(10, 0, {'a', 0});
    p[6] = 40;
    Record(value_past_property, 0x00, Properties({p}));
  }
  Block short_double = Signed("MR2");
  Record(short_double, 0x80, Names());
  Record(short_double, 0x00, Properties({Property(7, 0, {1, 2, 3, 4})}));
  Block unknown_record = Genuine();
  Record(unknown_record, 0x33, {1, 2, 3});

  const Case cases[] = {
      {"a Jet 4 block", Genuine(), true},
      {"a Jet 3 block", jet3, true},
      {"a record of a type libmdb passes over", unknown_record, true},
      {"only a signature", Signed("MR2"), true},
      {"an unknown signature", Signed("XYZ"), false},
      {"a signature cut short", Block{'M', 'R'}, false},
      {"a record of length 0", zero_length, false},
      {"a record shorter than its header", short_length, false},
      {"a record past the block", past_end, false},
      {"a record header cut short", short_header, false},
      {"a name past its record", name_past_record, false},
      {"a property of length 0", empty_property, false},
      {"a value past its property", value_past_property, false},
      {"a double of four bytes", short_double, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(!PropertyBlockFault(c.block).has_value(), c.safe);
  }
}

}  // namespace
}  // namespace vesk::mdb
