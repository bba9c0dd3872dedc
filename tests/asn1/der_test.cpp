/*
 * Checks the lowest layer of the DER code: what DerBuffer writes and what DerNode, DerFields and
 * CAsnParser read back. Lengths and integers are tried at the values where the encoding grows by a
 * byte, and OIDs are compared with those that openssl writes. The rest is input that has to be
 * refused.
 */
#include "asn1/der/der_fields.h"
#include "fixtures.h"

namespace vellumark::test {
namespace {

TEST(DerBuffer, WritesTheShortestLength) {
  // Up to 127 the length is one byte. From 128 on a count byte comes first, 81 80, and the length
  // grows again at 256, 65536 and 16777216.
  const std::pair<size_t, const char*> kCases[] = {
      {127, "307f"},     {128, "308180"},       {255, "3081ff"},
      {256, "30820100"}, {65536, "3083010000"}, {16777216, "308401000000"},
  };
  for (const auto& [size, header] : kCases) {
    DerBuffer der;
    der.BeginConstructed(der_tag::kSequence);
    der.AppendRepeated(size, 'x');
    der.EndConstructed();
    EXPECT_EQ(ToHex(der.view().substr(0, der.size() - size)), header);
    EXPECT_EQ(DerContent(der).size(), size);
  }
}

TEST(DerBuffer, WritesTheShortestInteger) {
  // Integers are two's complement in as few bytes as possible. 128 needs 0080, as 80 alone is
  // -128, and -129 needs ff7f.
  const std::pair<int64_t, const char*> kNumbers[] = {
      {0, "020100"},    {127, "02017f"},    {128, "02020080"},
      {-128, "020180"}, {-129, "0202ff7f"}, {INT64_MIN, "02088000000000000000"},
  };
  for (const auto& [value, hex] : kNumbers) {
    DerBuffer der;
    der.AppendInt64(value);
    EXPECT_EQ(ToHex(der), hex);
    // No case has the value 1, so a read that leaves it untouched is noticed.
    int64_t read = 1;
    EXPECT_OK(CAsnParser(nullptr, der).ReadInt64(read));
    EXPECT_EQ(read, value);
  }
  DerBuffer der;
  // These are magnitudes without a sign. Leading zeros go, and one zero comes back where the top
  // bit is set, so 0080 and 80 both give 02020080.
  for (const char* magnitude : {"000005", "0080", "80", "0000"}) {
    EXPECT_OK(der.AppendUnsignedInteger(FromHex(magnitude)));
  }
  EXPECT_EQ(der, FromHex("020105 02020080 02020080 020100"));
  EXPECT_EQ(der.AppendUnsignedInteger(""), error::kDerEncode);
}

TEST(Oid, AgreesWithOpenssl) {
  const TempDir dir;
  // The first two parts share one number, 40 times the first plus the second. 2.4294967215 gives
  // 80 + 4294967215 = 4294967295, the largest that 32 bits hold.
  for (const char* dotted : {"1.2.840.113549.1.1.11", "2.999", "0.0", "0.39.127.128.16385",
                             "2.4294967215", "1.3.4294967295"}) {
    const std::string expected = dir.Run(
        std::string("openssl asn1parse -noout -out oid -genstr OID:") + dotted + " && cat oid");
    DerBuffer der;
    EXPECT_OK(der.AppendOid(dotted));
    EXPECT_EQ(ToHex(der), ToHex(expected));
    DerFields fields;
    ByteString text;
    EXPECT_OK(fields.OpenContent(expected));
    EXPECT_OK(fields.ReadOid(text));
    EXPECT_EQ(text, dotted);
  }
}

TEST(Oid, TextThatIsNoneIsNotWritten) {
  // This makes 255 parts, each valid on its own, so it is their number that is refused.
  std::string too_long = "1";
  for (int i = 0; i < 254; ++i) too_long += ".1";
  // The first part ends at 2, and below 2 the second ends at 39. 2.4294967216 fails because adding
  // 80 goes past 32 bits.
  for (const char* text : {"", "ST", "sha3-256", "1", "1.2.x", "3.1", "1.40", "1.2.4294967296",
                           "2.4294967216", too_long.c_str()}) {
    DerBuffer der;
    EXPECT_EQ(der.AppendOid(text), error::kDerEncode) << text;
    // A refused OID must not leave a tag or half its bytes behind.
    EXPECT_TRUE(der.empty());
    EXPECT_EQ(CAsnBuilder().AddOid(text), error::kDerEncode) << text;
  }
}

TEST(DerNode, MeasuresBerAndRefusesWhatDoesNotFit) {
  // The third has an indefinite length on a primitive tag, ended by two zero bytes; the last
  // spends two length bytes on a length of 1. Both are accepted.
  for (const char* whole : {"3003020105", "3080 020105 0000", "0480 4142 0000", "048200014a"}) {
    EXPECT_TRUE(DerNode::IsWholeElement(FromHex(whole))) << whole;
  }
  for (const char* broken : {"30", "3003020105 00", "3004020105", "3080 020105", "0480 412042",
                             "0484ffffffff", "04850000000000"}) {
    EXPECT_FALSE(DerNode::IsWholeElement(FromHex(broken))) << broken;
  }
  std::string nested;
  // Each pair opens another SEQUENCE inside the last and none is closed. Depth has to end in an
  // error before it can use up the stack.
  for (int i = 0; i < 100'000; ++i) nested += "\x30\x80";
  EXPECT_EQ(DerNode().ParseHeader(nested), error::kDerMalformed);
}

TEST(DerFields, ReadsInOrderToTheEnd) {
  const std::string der = Der("30{ 02{00ffffffff} 02{0100000000} 24{04{41} 24{04{42}}} } ffff");
  DerFields fields;
  ASSERT_OK(fields.Open(der));
  int number = 0;
  // 00ffffffff fits 32 bits and comes back as -1, while 0100000000 needs 33 bits and is refused.
  // The refused integer is passed over all the same, so the octets come next.
  EXPECT_OK(fields.ReadInt(number));
  EXPECT_EQ(number, -1);
  EXPECT_EQ(fields.ReadInt(number), error::kDerMalformed);
  ByteString octets;
  EXPECT_OK(fields.ReadOctets(octets));
  EXPECT_EQ(octets, "AB");
  // The ffff lies behind the SEQUENCE, and the fields end where the SEQUENCE does.
  EXPECT_EQ(fields.Skip(), error::kDerIncomplete);
}

}  // namespace
}  // namespace vellumark::test
