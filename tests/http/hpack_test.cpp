/*
 * Checks the HPACK table, encoder and decoder against the examples of RFC 7541, blocks that must
 * be refused, and Python's hpack package in both directions. An encoder and a decoder each carry a
 * dynamic table from one block to the next, so the order of the calls in a test decides the
 * expected bytes. An entry counts as its name, its value and 32 bytes, which is where the expected
 * sizes come from.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/errors.h"
#include "http/http2/hpack.h"
#include "support/expect.h"

namespace vellumark {
namespace {

std::string Hex(std::string_view bytes) { return test::ToHex(bytes); }

std::vector<HeaderField> Fields(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  std::vector<HeaderField> fields;
  for (const auto& [name, value] : pairs) fields.push_back({name, value});
  return fields;
}

TEST(Hpack, HoldsTheStaticTable) {
  const HpackTable table;
  EXPECT_EQ(table.entry_count(), 61u);
  // Indexes start at 1. A new table has only the 61 static entries, so 62, where the dynamic ones
  // begin, gives null too.
  EXPECT_EQ(table.Get(0), nullptr);
  EXPECT_EQ(*table.Get(2), (HeaderField{":method", "GET"}));
  EXPECT_EQ(*table.Get(16), (HeaderField{"accept-encoding", "gzip, deflate"}));
  EXPECT_EQ(*table.Get(61), (HeaderField{"www-authenticate", ""}));
  EXPECT_EQ(table.Get(62), nullptr);
}

TEST(Hpack, EncodesTheRequestsOfRfc7541) {
  // RFC 7541 C.4.1 to C.4.3, with Huffman coding.
  HpackEncoder encoder;
  // The requests build on each other: the first puts :authority in the table, so the second sends
  // it as be, index 62. The second's cache-control then pushes it to 63, which the third sends as
  // bf.
  const struct {
    std::vector<HeaderField> headers;
    const char* block;
  } kRequests[] = {
      {Fields({{":method", "GET"},
               {":scheme", "http"},
               {":path", "/"},
               {":authority", "www.example.com"}}),
       "828684418cf1e3c2e5f23a6ba0ab90f4ff"},
      {Fields({{":method", "GET"},
               {":scheme", "http"},
               {":path", "/"},
               {":authority", "www.example.com"},
               {"cache-control", "no-cache"}}),
       "828684be5886a8eb10649cbf"},
      {Fields({{":method", "GET"},
               {":scheme", "https"},
               {":path", "/index.html"},
               {":authority", "www.example.com"},
               {"custom-key", "custom-value"}}),
       "828785bf408825a849e95ba97d7f8925a849e95bb8e8b4bf"},
  };
  HpackDecoder decoder;
  for (const auto& request : kRequests) {
    ByteString block;
    encoder.Encode(request.headers, true, "", block);
    EXPECT_EQ(Hex(block), request.block);
    std::vector<HeaderField> decoded;
    ASSERT_OK(decoder.Decode(block, decoded));
    EXPECT_EQ(decoded, request.headers);
  }
  // 57 for :authority, 53 for cache-control and 54 for custom-key; the pairs found in the static
  // table add nothing.
  EXPECT_EQ(encoder.table().dynamic_size(), 164u);
}

TEST(Hpack, KeepsNamedHeadersOutOfTheTable) {
  HpackEncoder encoder;
  ByteString block;
  // The listed names match after trimming blanks, skipping empty items and ignoring case. Both
  // fields go out as literals that are not indexed, and false leaves out Huffman coding.
  encoder.Encode(Fields({{"authorization", "Basic dTpw"}, {"x-a", "1"}}), false,
                 " authorization , ,X-A ", block);
  // Index 23 in a four-bit prefix is 15 + 8.
  EXPECT_EQ(Hex(block), "0f080a" + Hex("Basic dTpw") + "0003" + Hex("x-a") + "01" + Hex("1"));
  EXPECT_EQ(encoder.table().dynamic_size(), 0u);
}

TEST(Hpack, NeverGrowsPastWhatBothEndsAllow) {
  HpackEncoder encoder;
  // A server that allows 65,536 bytes still gets no more than the default.
  encoder.SetPeerLimit(65536);
  std::vector<HeaderField> headers;
  // Entries of 95 or 96 bytes, 9,590 in all, so old ones have to be evicted to stay within 4096.
  for (int i = 0; i < 100; ++i) headers.push_back({"x-" + std::to_string(i), std::string(60, 'v')});
  ByteString block;
  encoder.Encode(headers, true, "", block);
  EXPECT_EQ(encoder.table().limit(), 4096u);
  EXPECT_LE(encoder.table().dynamic_size(), 4096u);
  // The top bits 010 mean a literal that is added to the table; a size update would have 001.
  EXPECT_EQ(static_cast<uint8_t>(block[0]) & 0xE0, 0x40);

  // A smaller one is announced first: 100 is 31 + 69.
  encoder.SetPeerLimit(100);
  block.Clear();
  encoder.Encode(Fields({{":method", "GET"}}), true, "", block);
  EXPECT_EQ(Hex(block), "3f4582");
  EXPECT_LE(encoder.table().dynamic_size(), 100u);
}

TEST(Hpack, RefusesBlocksThatAreNotValid) {
  // As worked examples, 3fe21f is 31 + 98 + 31 * 128 = 4097, one above the limit, and 408100 holds
  // the five-bit code of "0" followed by zeros where the fill must be ones.
  const struct {
    const char* name;
    const char* block;
  } kCases[] = {
      {"index 0", "80"},
      {"index past the table", "be"},
      {"name index past the table", "7f0001"},
      {"size update above 4096", "3fe21f"},
      {"size update after a field", "823f00"},
      {"integer past 31 bits", "ffffffffff0f"},
      {"integer cut short", "ff"},
      {"string past the block", "4005616263"},
      {"end of string code",
       "4081"
       "ff"},
      {"fill of zeros", "408100"},
      {"fill of eight ones", "40821fff"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new decoder for each case keeps the dynamic table empty, which the cases with an index
    // past the table need.
    HpackDecoder decoder;
    std::vector<HeaderField> fields;
    EXPECT_EQ(decoder.Decode(test::FromHex(c.block), fields), error::kHttpProtocol);
  }
}

TEST(Hpack, AgreesWithPythonsHpack) {
  // Python's encoder with its default table, an update to 0 that empties it, and Huffman
  // strings; then Python decodes what ours encodes.
  test::TempDir dir;
  const std::string block = test::FromHex(dir.Python(
      "import hpack\n"
      "e = hpack.Encoder()\n"
      "a = e.encode([(':status', '200'), ('content-type', 'application/ocsp-response'),"
      " ('x-long', 'v' * 300), ('set-cookie', 'a=1; Path=/')])\n"
      "e.header_table_size = 0\n"
      "b = e.encode([('x-long', 'v' * 300), ('date', 'Mon, 28 Dec 2026 22:00:00 GMT')])\n"
      "print((a + b'|' + b).hex())\n"));
  // Splits at the first 0x7C byte, so the fields of the first block have to encode to bytes
  // without one.
  const size_t bar = block.find('|');
  HpackDecoder decoder;
  std::vector<HeaderField> fields;
  ASSERT_OK(decoder.Decode(std::string_view(block).substr(0, bar), fields));
  EXPECT_EQ(decoder.table().dynamic_size(), 0u + 32 + 12 + 25 + 32 + 6 + 300 + 32 + 10 + 11);
  ASSERT_OK(decoder.Decode(std::string_view(block).substr(bar + 1), fields));
  // With the limit at 0, x-long and date are decoded but too large to be kept.
  EXPECT_EQ(decoder.table().dynamic_size(), 0u);
  ASSERT_EQ(fields.size(), 6u);
  EXPECT_EQ(fields[2].value, std::string(300, 'v'));
  EXPECT_EQ(fields[5], (HeaderField{"date", "Mon, 28 Dec 2026 22:00:00 GMT"}));

  HpackEncoder encoder;
  ByteString ours;
  encoder.Encode(Fields({{":method", "POST"},
                         {":path", "/tsa"},
                         {"content-type", "application/timestamp-query"},
                         {"user-agent", "\x01 not printable \xff"}}),
                 true, "", ours);
  // Encode appends, so Python reads both calls as one block, in which the repeated fields can
  // refer to entries that the first call added.
  encoder.Encode(Fields({{":path", "/tsa"}, {"content-type", "application/timestamp-query"}}), true,
                 "", ours);
  // raw=True gives bytes, because the 0xFF in user-agent is not valid UTF-8.
  const std::string python = dir.Python(
      "import hpack, sys\n"
      "d = hpack.Decoder()\n"
      "print(d.decode(bytes.fromhex(sys.stdin.read()), raw=True))\n",
      Hex(ours));
  EXPECT_EQ(python,
            "[(b':method', b'POST'), (b':path', b'/tsa'), (b'content-type', "
            "b'application/timestamp-query'), (b'user-agent', b'\\x01 not printable \\xff'), "
            "(b':path', b'/tsa'), (b'content-type', b'application/timestamp-query')]\n");
}

}  // namespace
}  // namespace vellumark
