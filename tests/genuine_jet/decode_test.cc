// The genuine-Jet reader's own decoding, on made-up bytes: long values whole across
// chains of any part size, damaged chains refused, decimals exact, compressed text.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dataaccess/mdb/field_decode.h"
#include "dataaccess/mdb/long_value.h"
#include "dataaccess/mdb/text_decode.h"
#include "platform/error.h"

namespace vesk::mdb {
namespace {

// Stores the low byte first. Nothing checks the bounds, so `b` must already hold at least `at + 4`
// bytes.
void PutLe32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Builds a long value's field header: the length shares its word with the kind flags in the top
// bits, and the next word names the first row. The tests use 0x80000000 for data inline in the
// field, 0x40000000 for one row and no flag for a chain.
Bytes Header(std::uint32_t length_and_flags, std::uint32_t first) {
  Bytes h(kLongValueHeaderSize, 0);
  PutLe32(h, 0, length_and_flags);
  PutLe32(h, 4, first);
  return h;
}

// Rows of made-up pages, each a part of a chain: 4 bytes naming the next, then data.
class Pages {
 public:
  void Add(std::uint32_t pg_row, Bytes row) { rows_[pg_row] = std::move(row); }
  RowFetcher Fetcher() {
    // The lambda keeps `this` and hands out views into `rows_`, so the Pages object must outlive
    // the fetcher, and a row must not be replaced while its span is in use. Lookups that find
    // nothing count as fetches too.
    return [this](std::uint32_t pg_row) -> std::optional<std::span<const unsigned char>> {
      ++fetches_;
      const auto it = rows_.find(pg_row);
      if (it == rows_.end()) return std::nullopt;
      return std::span<const unsigned char>(it->second);
    };
  }
  int fetches() const { return fetches_; }

 private:
  std::map<std::uint32_t, Bytes> rows_;
  int fetches_ = 0;
};

// A memo far longer than libmdb's bind buffer (16,384), in parts smaller than any buffer
// that could cut it: it arrives whole, every byte in its place.
TEST(LongValue, AChainOfSmallPartsArrivesWholeWhateverItsLength) {
  for (const std::size_t part : {1u, 7u, 64u, 4000u}) {
    const std::size_t length = 100000;
    Bytes expected(length);
    // The pattern repeats only after 256 bytes, so a part shifted by a few bytes fails the
    // comparison.
    for (std::size_t i = 0; i < length; ++i) expected[i] = static_cast<std::uint8_t>(i * 31 + 7);
    Pages pages;
    std::uint32_t pg_row = 0x100;
    for (std::size_t at = 0; at < length; at += part) {
      const std::size_t n = std::min(part, length - at);
      Bytes row(4 + n);
      // Each row links to the number the next one will get, and the last holds 0 to end the chain.
      // With parts of 7 bytes that makes 14286 rows, the last carrying 5 bytes.
      PutLe32(row, 0, at + n < length ? pg_row + 1 : 0);
      std::copy_n(expected.begin() + static_cast<std::ptrdiff_t>(at), n, row.begin() + 4);
      pages.Add(pg_row++, std::move(row));
    }
    const Bytes value = ReadLongValue(Header(length, 0x100), pages.Fetcher(), 1 << 20);
    EXPECT_EQ(value, expected) << "parts of " << part << " bytes";
  }
}

TEST(LongValue, InlineAndSingleRowValuesTakeTheirLength) {
  // The field carries 15 bytes of text but the length says 5, so the rest must be ignored.
  Bytes field = Header(0x80000000 | 5, 0);
  for (char c : std::string("hello, and more")) field.push_back(static_cast<std::uint8_t>(c));
  EXPECT_EQ(ReadLongValue(field, Pages().Fetcher(), 100), Bytes({'h', 'e', 'l', 'l', 'o'}));

  Pages pages;
  // A single row has no link in front of its data; its 500 bytes beyond the stated length are
  // dropped.
  pages.Add(0x201, Bytes(5000, 0xAB));
  EXPECT_EQ(ReadLongValue(Header(0x40000000 | 4500, 0x201), pages.Fetcher(), 1 << 20),
            Bytes(4500, 0xAB));
  EXPECT_EQ(ReadLongValue(Header(0, 0), pages.Fetcher(), 1 << 20), Bytes());
}

TEST(LongValue, DamagedValuesFailInsteadOfLoopingOrReadingPastTheirData) {
  Pages loop;  // a chain that points back to itself
  Bytes row(4 + 10, 1);
  PutLe32(row, 0, 0x300);
  loop.Add(0x300, row);
  // The length stays below the limit of 1048576, so the refusal must come from the loop itself.
  // One fetch shows that it is noticed before the row is read again, not after 100000 laps of 10
  // bytes.
  EXPECT_THROW(ReadLongValue(Header(1000000, 0x300), loop.Fetcher(), 1 << 20), Error);
  EXPECT_EQ(loop.fetches(), 1);

  struct Case {
    const char* what;
    Bytes field;
  };
  Pages short_row;
  // Read as a single row this gives 10 bytes; read as a chain part it gives a link of 0 and 6
  // bytes, too few for the 500 asked for.
  short_row.Add(0x400, Bytes(10, 0));
  const std::vector<Case> cases{
      {"header cut short", Bytes(8, 0)},
      {"inline longer than the field", Header(0x80000000 | 50, 0)},
      {"longer than allowed", Header(0x40000000 | 5000000, 0x400)},
      {"missing row", Header(0x40000000 | 5, 0x999)},
      {"single row shorter than its length", Header(0x40000000 | 50, 0x400)},
      {"chain ends early", Header(500, 0x400)},
      {"unknown kind", Header(0x20000000 | 5, 0x400)},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(ReadLongValue(c.field, short_row.Fetcher(), 1 << 20), Error) << c.what;
  }
}

// The value is high * 2^32 + low, negated by 0x80 in the sign byte; the two most significant words
// stay zero.
Bytes DecimalBytes(bool negative, std::uint32_t high, std::uint32_t low) {
  Bytes b(17, 0);
  b[0] = negative ? 0x80 : 0;
  PutLe32(b, 9, high);  // the third of four words, most significant first
  PutLe32(b, 13, low);
  return b;
}

TEST(FieldDecode, DecimalsAreExactAtAnyScale) {
  struct Case {
    Bytes bytes;
    int scale;
    const char* text;
  };
  // The scale only places the decimal point: 5 at scale 4 is padded to 0.0005, and a negative zero
  // loses its sign.
  const std::vector<Case> cases{
      {DecimalBytes(false, 0, 1), 0, "1"},
      {DecimalBytes(true, 0, 1), 0, "-1"},
      {DecimalBytes(false, 0, 12345), 4, "1.2345"},
      {DecimalBytes(true, 0, 5), 4, "-0.0005"},
      {DecimalBytes(true, 0, 0), 2, "0.00"},
      // 2^32 * 4294967295 + 4294967295 = 18446744073709551615, beyond any double.
      {DecimalBytes(false, 0xFFFFFFFF, 0xFFFFFFFF), 2, "184467440737095516.15"},
  };
  for (const Case& c : cases) {
    const DecimalValue d = DecimalOf(c.bytes, 28, c.scale);
    EXPECT_EQ(d.ToText(), c.text);
    EXPECT_EQ(DecodeField({coltype::kDecimal, 28, c.scale}, c.bytes), Variant::Decimal(d));
  }
  EXPECT_THROW(DecimalOf(Bytes(16, 0), 28, 0), Error);
  // 39 digits is no decimal the format can hold.
  Bytes wide(17, 0xFF);
  // Clears the sign byte, so that only the size of the number is left to refuse.
  wide[0] = 0;
  EXPECT_THROW(DecimalOf(wide, 28, 0), Error);
}

TEST(FieldDecode, FixedFieldsNeedTheirSizeAndDatesTheirRange) {
  EXPECT_THROW(DecodeField({coltype::kLong}, Bytes(3, 0)), Error);
  double serial = 2958465.0;  // 9999-12-31
  Bytes bytes(8);
  std::memcpy(bytes.data(), &serial, 8);
  EXPECT_EQ(DecodeField({coltype::kDateTime}, bytes).AsDate(), Date::FromParts(9999, 12, 31));
  serial = -657434.0;  // 100-01-01
  std::memcpy(bytes.data(), &serial, 8);
  EXPECT_EQ(DecodeField({coltype::kDateTime}, bytes).AsDate(), Date::FromParts(100, 1, 1));
  // One day past the last valid date.
  serial = 2958466.0;
  std::memcpy(bytes.data(), &serial, 8);
  EXPECT_THROW(DecodeField({coltype::kDateTime}, bytes), Error);
  // Currency counts ten-thousandths, so this is -12345678901.2345, compared as the raw integer.
  const std::int64_t money = -123456789012345;
  std::memcpy(bytes.data(), &money, 8);
  EXPECT_EQ(DecodeField({coltype::kCurrency}, bytes).AsCurrency(), Currency{money});
}

TEST(TextDecode, CompressedRunsAndSurrogates) {
  // "ab", then two-byte run "Ω" (U+03A9), then back to one byte "c".
  const Bytes compressed{0xFF, 0xFE, 'a', 'b', 0x00, 0xA9, 0x03, 0x00, 'c'};
  EXPECT_EQ(Ucs2Text(compressed.data(), compressed.size()),
            "ab\xCE\xA9"
            "c");
  const Bytes pair{0x3D, 0xD8, 0x00, 0xDE};  // U+1F600
  EXPECT_EQ(Ucs2Text(pair.data(), pair.size()), "\xF0\x9F\x98\x80");
  const Bytes lone{0x3D, 0xD8, 'x', 0};
  EXPECT_EQ(Ucs2Text(lone.data(), lone.size()), "\xEF\xBF\xBDx");
  // Jet 3 text: a byte Windows-1252 leaves undefined reads as its C1 control character,
  // as Windows reads it, and the field keeps it.
  const Bytes cp{0x80, 0xE9, 0x8D};
  EXPECT_EQ(DecodeField({coltype::kText, 0, 0, true}, cp),
            Variant::Text("\xE2\x82\xAC\xC3\xA9\xC2\x8D"));
}

// Jet 3 text in the code page in force: Chinese (GBK) text reads as written when the
// code page is named, by its iconv name or its Windows number, and as Windows-1252
// otherwise; a byte sequence the code page does not hold is reported as unclean.
TEST(Jet3CodePageTest, TextDecodesInTheCodePageInForce) {
  const std::string gbk = "GBK\xB1\xE0\xC2\xEB";  // "GBK编码" in GBK
  const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(gbk.data()),
                                             gbk.size());
  struct Case {
    const char* setting;
    const char* expected;
    bool clean;
  };
  const std::vector<Case> cases{
      {"936", "GBK编码", true},
      {"GBK", "GBK编码", true},
      {"cp936", "GBK编码", true},
      {"", "GBK\u00b1\u00e0\u00c2\u00eb", true},
      {"1252", "GBK\u00b1\u00e0\u00c2\u00eb", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const CodePage page(c.setting);
    bool clean = true;
    EXPECT_EQ(page.Decode(bytes, &clean), c.expected);
    EXPECT_EQ(clean, c.clean);
    const FieldFormat text{coltype::kText, 0, 0, true, &page};
    EXPECT_EQ(DecodeField(text, bytes), Variant::Text(c.expected));
  }
  // GBK text with a byte Windows-1252 leaves undefined: unclean there, clean in GBK.
  const std::string gbk2 = "\x81\x40";  // U+4E02 in GBK
  const std::span<const unsigned char> bytes2(reinterpret_cast<const unsigned char*>(gbk2.data()),
                                              gbk2.size());
  bool clean1252 = true;
  CodePage("").Decode(bytes2, &clean1252);
  EXPECT_FALSE(clean1252);
  bool clean936 = true;
  EXPECT_EQ(CodePage("936").Decode(bytes2, &clean936), "\u4e02");
  EXPECT_TRUE(clean936);
  // A lead byte without its partner, and a byte GBK does not use.
  const CodePage page("936");
  for (const std::string& broken : {std::string("ab\x81"), std::string("a\xFF"
                                                                       "b")}) {
    bool clean = true;
    const std::string text =
        page.Decode(std::span<const unsigned char>(
                        reinterpret_cast<const unsigned char*>(broken.data()), broken.size()),
                    &clean);
    EXPECT_FALSE(clean) << broken;
    EXPECT_NE(text.find("\xEF\xBF\xBD"), std::string::npos) << text;
  }
  try {
    CodePage("no-such-code-page");
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 3001);
    EXPECT_NE(e.Description().find("VESK_JET3_CODEPAGE"), std::string::npos) << e.Description();
  }
}

}  // namespace
}  // namespace vesk::mdb
