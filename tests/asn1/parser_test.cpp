/*
 * Checks CAsnParser and CAsnBuilder, the reading of ASN.1 times and the tables of algorithm OIDs.
 * A Read is one action on a parser; the small functions at the top make Reads from the parser's
 * methods and wrap them in one another, so that the table of faults can pair an input with an
 * action and the exact error text. Where an independent opinion is needed, openssl makes the input
 * or reads the output.
 */
#include <functional>

#include "asn1/algorithm_ids.h"
#include "fixtures.h"
#include "support/tools.h"

namespace vellumark::test {
namespace {

using Read = std::function<Status(CAsnParser&)>;

// The value read is thrown away and the status alone counts. Parameter differs from Value where a
// method takes a base class: ReadOid wants a StringBase reference and is given a ByteString.
template <typename Value, typename Parameter = Value>
Read Into(Status (CAsnParser::*read)(Parameter&)) {
  return [read](CAsnParser& parser) {
    Value value{};
    return (parser.*read)(value);
  };
}

/// Opens an element of this tag and closes it with `end`.
Read Opened(uint8_t tag, Status (CAsnParser::*end)()) {
  // Captured by value, since the Read is called after this function has returned.
  return [=](CAsnParser& parser) {
    VM_TRY(parser.BeginElement(tag));
    return (parser.*end)();
  };
}

// This form of HasMoreChild returns a status and can report a fault; the one without arguments,
// used further down, gives a plain bool.
Status AskMore(CAsnParser& parser) {
  bool more = false;
  return parser.HasMoreChild(more);
}

Read InSequence(Read read) {
  // The inner Read need not use up the sequence, since EndElement leaves it from wherever the
  // parser stands.
  return [read](CAsnParser& parser) {
    VM_TRY(parser.BeginElement(der_tag::kSequence));
    VM_TRY(read(parser));
    return parser.EndElement();
  };
}

// Some inputs sit exactly on a limit. 9080808000 is 2^32, one more than an OID part can hold, and
// 254 bytes of 11 make 255 parts, as the first byte counts for two. 03020800 claims 8 unused bits
// where 7 is the most, and d800 is half of a surrogate pair. An integer after an empty or closed
// sequence is not its child, so reading it there finds no more data.
TEST(Parser, WordsEachFault) {
  const Read content = Into<std::string_view>(&CAsnParser::ReadContent);
  const Read integer = Into<int>(&CAsnParser::ReadInt32);
  const Read boolean = Into<bool>(&CAsnParser::ReadBool);
  const Read oid = Into<ByteString, StringBase>(&CAsnParser::ReadOid);
  const Read bmp = Into<ByteString, StringBase>(&CAsnParser::ReadBmpString);
  const char* const kNoData = "447 CAsnParser: no more ASN.1 data to read.";
  // Tags in the texts are decimal, so 48 is 0x30 and 49 is 0x31. Braces always give a correct
  // length; digits are used where a length is to be wrong, as in 3002 020105, whose child is
  // longer than its parent.
  const struct {
    std::string der;
    Read read;
    const char* outcome;
  } kCases[] = {
      {"", InSequence(integer), kNoData},
      {"3100", InSequence(integer), "446 CAsnParser: expect '48' but get '49'"},
      {"3000 020105", InSequence(integer), kNoData},
      {"3002 020105", InSequence(integer), kNoData},
      {"3002 0101ff", InSequence(boolean), kNoData},
      {"3080 0000 020105", InSequence(integer), kNoData},
      {"3080 020105", InSequence(integer), kNoData},
      {"3080 020105 0001", InSequence(integer), "446 CAsnParser: Can not find the 0x00, 0x00."},
      {"0480 4142", content, "446 CAsnParser: Can not find the 0x00, 0x00."},
      {"0489 000000000000000000", content,
       "446 CAsnParser: Invalid encoding for the element length."},
      {"0484 80000000", content, "446 CAsnParser: Element is too long (>0x7FFFFFFF)."},
      {"0484 7fffffff", content, kNoData},
      {"02{0080000000}", integer, "446 CAsnParser: Int32 value is too long (> 4 bytes)."},
      {"010101", boolean, "446 CAsnParser: Invalid value for bool."},
      {"01020000", boolean, "446 CAsnParser: Invalid length for bool."},
      {"050100", &CAsnParser::ReadNull, "446 CAsnParser: Invalid length for NULL."},
      {"0600", oid, "446 CAsnParser: Invalid length for OID."},
      {"06{2a 9080808000}", oid, "446 CAsnParser: failed to parse ParseOID"},
      {"06{" + std::string(2 * 254, '1') + "}", oid,
       "446 CAsnParser: failed to parse ParseOID (too many OID parts)"},
      {"03020800", Into<ByteString, StringBase>(&CAsnParser::ReadBitString),
       "446 CAsnParser: invalid bitString."},
      {"1e0141", bmp, "446 CAsnParser: Invalid length for BMPString."},
      {"1e02d800", bmp, "446 CAsnParser: Invalid BMPString."},
      {"0400", Into<DateTime>(&CAsnParser::ReadTimeValue), "446 CAsnParser: Invalid tag for Time."},
      {"", &CAsnParser::EndElement, "446 CAsnParser: no more element to pop."},
      {"02{008000000000000000}", Into<int64_t>(&CAsnParser::ReadInt64),
       "446 CAsnParser: Int32 value is too long (> 8 bytes)."},
      {"3100", Opened(der_tag::kSet, &CAsnParser::EndSequence),
       "446 CAsnParser: expect Sequence tag to end"},
      {"3000", Opened(der_tag::kSequence, &CAsnParser::EndSet),
       "446 CAsnParser: expect Set tag to end"},
      {"3000", Opened(der_tag::kSequence, &CAsnParser::EndContext),
       "446 CAsnParser: expect context tag to end"},
      {"8000", Opened(0x80, &CAsnParser::EndContext), "446 CAsnParser: expect context tag to end"},
      {"", &CAsnParser::EndSet, "446 CAsnParser: no more element to pop."},
      {"020105", AskMore, "446 CAsnParser: hasMoreChild() must been invoked after beginElement()."},
      {"3080 00", InSequence(AskMore), kNoData},
      {"", Into<std::string_view>(&CAsnParser::EndRawData),
       "446 CAsnParser: beginRawData() is missing."},
  };
  for (const auto& c : kCases) {
    // A new owner for each case, so that no text of the case before can be taken for this one.
    ConfigurableObject owner;
    const std::string der = Der(c.der);
    CAsnParser parser(&owner, der);
    EXPECT_EQ(Outcome(c.read(parser), owner), c.outcome) << c.der;
  }
}

// Tags from [31] on take more than one octet; openssl writes them.
TEST(Parser, EntersContextTagsOfEitherForm) {
  const TempDir dir;
  // 3 fits into the tag byte itself. The others follow it in groups of seven bits: one byte for 31
  // and 40, two for 200 and three for 20000.
  for (const int number : {3, 31, 40, 200, 20000}) {
    SCOPED_TRACE(number);
    const std::string der = dir.Run("openssl asn1parse -noout -out /dev/stdout -genstr EXPLICIT:" +
                                    std::to_string(number) + ",INTEGER:5");
    ConfigurableObject owner;
    CAsnParser parser(&owner, der);
    // Neither the peek nor the refused BeginContext below moves the parser, which is why the right
    // number can still be opened afterwards.
    EXPECT_EQ(parser.PeekContextNumber(), number);
    // Below 31 the tags themselves differ, in decimal.
    const int shown = number < 31 ? 0xA0 : 0;
    // For 3 the text has 164 against 163, which is 160 plus the number. From 31 on the first tag
    // byte is the same for all, so the numbers themselves are shown, 41 against 40.
    EXPECT_EQ(
        Outcome(parser.BeginContext(number + 1), owner),
        Concat("446 CAsnParser: expect '", shown + number + 1, "' but get '", shown + number, "'")
            .view());
    ASSERT_OK(parser.BeginContext(number));
    int value = 0;
    ASSERT_OK(parser.ReadInt32(value));
    EXPECT_EQ(value, 5);
    EXPECT_OK(parser.EndContext());
    // At the outermost level the end of the data just means that nothing follows.
    EXPECT_FALSE(parser.HasMoreChild());
  }
  ConfigurableObject owner;
  const std::string sequence = Der("3000");
  CAsnParser parser(&owner, sequence);
  // -1 stands for an element without a context tag.
  EXPECT_EQ(parser.PeekContextNumber(), -1);
  // A number from 31 on is expected with the first byte 0xBF, and that is what the text names when
  // a tag of another kind is found.
  EXPECT_EQ(Outcome(parser.BeginContext(31), owner), "446 CAsnParser: expect '0xBF' but get '48'");
}

TEST(Parser, LeavingAnElementSkipsItsRest) {
  // The second form hides two zero bytes in an OCTET STRING and has a two-byte tag, bf20, with
  // length 0. Leaving it has to go element by element; a search for the next two zeros would stop
  // too early.
  for (const char* first : {"30{020105 020106}", "3080 020105 3080 04020000 0000 bf2000 0000"}) {
    const std::string der = Der(first) + Der("020107");
    CAsnParser parser(nullptr, der);
    // Reads the 5 and leaves the rest of the sequence unread, so a following read must land on the
    // 7 behind it.
    EXPECT_OK(InSequence(Into<int>(&CAsnParser::ReadInt32))(parser));
    int next = 0;
    EXPECT_OK(parser.ReadInt32(next));
    EXPECT_EQ(next, 7);
  }
}

TEST(Parser, ClosesEachKindAndCapturesWhatItRead) {
  // SET { SEQUENCE { [0] { INTEGER 1 } }, INTEGER 2 }, the SET in the indefinite form.
  const std::string der = Der("3180 30{a0{020101}} 020102 0000");
  CAsnParser parser(nullptr, der);
  bool more = false;
  std::string_view outer, inner;
  int value = 0;
  ASSERT_OK(parser.BeginElement(der_tag::kSet));
  // Starts after the header of the SET, so the capture will hold children of the SET and not the
  // SET itself.
  parser.BeginRawData();
  ASSERT_OK(parser.BeginElement(der_tag::kSequence));
  ASSERT_OK(parser.BeginElement(der_tag::Context(0)));
  // Captures nest: this one is opened inside the other and is the first that EndRawData returns.
  parser.BeginRawData();
  ASSERT_OK(parser.ReadInt32(value));
  ASSERT_OK(parser.HasMoreChild(more));
  EXPECT_FALSE(more);
  EXPECT_OK(parser.EndContext());
  // [0] has a definite length and so no bytes of its own after the contents. That is why closing
  // it first adds nothing to the capture.
  EXPECT_OK(parser.EndRawData(inner));
  EXPECT_EQ(inner, Der("020101"));
  EXPECT_OK(parser.EndSequence());
  EXPECT_OK(parser.EndRawData(outer));
  EXPECT_EQ(outer, Der("30{a0{020101}}"));
  ASSERT_OK(parser.HasMoreChild(more));
  EXPECT_TRUE(more);
  ASSERT_OK(parser.ReadInt32(value));
  EXPECT_EQ(value, 2);
  ASSERT_OK(parser.HasMoreChild(more));
  // The two zero bytes that close the indefinite SET are not a child. Once EndSet is done the
  // parser stands behind them, at the end of the data.
  EXPECT_FALSE(more);
  EXPECT_OK(parser.EndSet());
  EXPECT_EQ(parser.position(), der.size());
}

TEST(Parser, LimitsNesting) {
  std::string nested;
  // Every pair opens a SEQUENCE inside the one before and none is closed. Both ways of reading
  // have to stop at a depth limit, since following all levels could exhaust the stack.
  for (int i = 0; i < 100'000; ++i) nested += "\x30\x80";
  for (const Read& read : {Into<std::string_view>(&CAsnParser::ReadElementRaw),
                           Into<ByteString, StringBase>(&CAsnParser::ReadSegments)}) {
    CAsnParser parser(nullptr, nested);
    EXPECT_EQ(read(parser), error::kDerMalformed);
  }
}

TEST(Asn1Time, ReadsEveryPrecisionAndZone) {
  // A zone nine hours from UTC makes any use of local time visible. A time without a zone is read
  // as UTC: 20230102030405 has to give kSample.
  const ScopedTimeZone zone("Asia/Tokyo");
  constexpr int64_t kSample = 1672628645'000;  // 2023-01-02 03:04:05 UTC
  // Two-digit years from 50 on are 19xx and those below are 20xx. Missing parts count as zero, so
  // 2023010203Z is 4 minutes and 5 seconds, or 245 seconds, before kSample. An offset of -0500 is
  // behind UTC and adds five hours, and +0130 takes off 90 minutes. Digits beyond milliseconds are
  // cut, not rounded: .123987 gives 123.
  const std::tuple<const char*, bool, int64_t> kTimes[] = {
      {"500101000000Z", true, -631152000'000},
      {"490101000000Z", true, 2493072000'000},
      {"2301020304Z", true, kSample - 5000},
      {"20230102030405", false, kSample},
      {"2023010203Z", false, kSample - 245'000},
      {"20230102030405.5Z", false, kSample + 500},
      {"20230102030405.123987Z", false, kSample + 123},
      {"20230102030405-0500", false, kSample + 5 * DateTime::kHour},
      {"20230102030405.25+0130", false, kSample + 250 - 90 * DateTime::kMinute},
  };
  DateTime time;
  for (const auto& [text, is_utc_time, millis] : kTimes) {
    EXPECT_OK(DateTime::ParseAsn1Time(text, is_utc_time, time)) << text;
    EXPECT_EQ(time.millis, millis) << text;
  }
  // The hour is the least that must be given, a fraction may follow only the seconds and needs
  // digits, nothing may come after the Z, and there is no month 13.
  for (const char* text : {"", "20230102Z", "2023010203040Z", "20230102030405.Z", "202301020304.5Z",
                           "20230102030405Zx", "20230102030405+", "20231302030405Z"}) {
    EXPECT_EQ(DateTime::ParseAsn1Time(text, false, time), error::kInvalidTime) << text;
  }
}

TEST(Builder, TidiesOidsAndRefusesMisuse) {
  ConfigurableObject owner;
  CAsnBuilder builder(&owner);
  // Blanks and the dot at the end are dropped, which leaves 1.2.3.
  EXPECT_OK(builder.AddOid(" 1. 2.3. "));
  // Neither character is in the PrintableString set of X.680, but the builder takes both; the
  // semicolon below is refused.
  EXPECT_OK(builder.AddPrintableString("&_"));
  builder.AddBmpString("A\xE9");
  EXPECT_EQ(Outcome(builder.AddPrintableString("a;b"), owner),
            "445 CAsnBuilder: invalid printable string 'a;b'");
  EXPECT_EQ(Outcome(builder.EndElement(), owner), "446 CAsnBuilder: no more element to pop.");
  // Just the three accepted values are there. A refused call adds nothing to the output.
  EXPECT_EQ(builder.GetOutput(), FromHex("06022a03 1302265f 1e04004100e9"));
}

TEST(Builder, WritesIndefiniteLengthsAroundDefiniteOnes) {
  ConfigurableObject owner;
  CAsnBuilder builder(&owner);
  builder.BeginIndefinite(der_tag::kSequence);
  builder.AddInteger(5);
  builder.BeginElement(der_tag::kSet);
  builder.BeginIndefinite(der_tag::Context(0));
  builder.AddOctetString("ab");
  // [0] is the innermost open element, so the SET cannot be closed yet. The refusal leaves
  // everything open, and EndElement then closes [0] without asking for its kind.
  EXPECT_EQ(Outcome(builder.EndSet(), owner), "445 CAsnBuilder: expect Set tag to end");
  EXPECT_OK(builder.EndElement());
  EXPECT_EQ(Outcome(builder.EndSequence(), owner), "445 CAsnBuilder: expect Sequence tag to end");
  EXPECT_OK(builder.EndSet());
  EXPECT_OK(builder.EndSequence());
  // X.690 8.1.3.6: 0x80 for the length, and two zero octets after the contents.
  const std::string expected = FromHex("3080 020105 3108 a080 04026162 0000 0000");
  // The definite length of the SET counts the zero octets of [0] as well: a080 04026162 0000 is 8
  // bytes, hence 3108.
  EXPECT_EQ(builder.GetOutput(), expected);
  const TempDir dir;
  dir.Write("ber", expected);
  EXPECT_NE(dir.Run("openssl asn1parse -inform DER -in ber").find("OCTET STRING      :ab"),
            std::string::npos);
}

TEST(AlgorithmIds, AgreeWithOpensslsNames) {
  const TempDir dir;
  // openssl turns its own name for an algorithm into an OID, so the tables are held against names
  // and numbers that were not typed into this test.
  const auto oid_of = [&](const std::string& name) {
    const std::string der =
        dir.Run("openssl asn1parse -noout -out oid -genstr OID:" + name + " && cat oid");
    ByteString dotted;
    EXPECT_OK(CAsnParser(nullptr, der).ReadOid(dotted));
    return dotted;
  };
  using namespace AlgorithmIds;
  for (const std::string bits : {"1", "224", "256", "384", "512"}) {
    SCOPED_TRACE(bits);
    const std::string name = "SHA" + bits;
    const std::string openssl_name = "sha" + bits;
    EXPECT_EQ(oid_of(openssl_name), FindDigest("sha-" + bits)->oid);
    EXPECT_EQ(HashNameFromOid(oid_of(openssl_name)), name);
    EXPECT_EQ(HashNameFromOid(oid_of(openssl_name + "WithRSAEncryption")), name);
    // openssl spells the SHA-1 variant differently from the later ones.
    const std::string dsa = bits == "1" ? "dsaWithSHA1" : "dsa_with_" + name;
    // The second argument selects the groups of OIDs that are searched. Flags can be combined, and
    // a plain digest such as md5 is then not found, as checked below. Equal pointers mean the same
    // table entry.
    EXPECT_EQ(DigestFromOid(oid_of(dsa), kDsaOid), FindDigest(name));
    EXPECT_EQ(HashNameFromOid(oid_of(dsa)), name);
    EXPECT_EQ(DigestFromOid(oid_of("ecdsa-with-" + name), kEcdsaOid), FindDigest(name));
  }
  EXPECT_EQ(HashNameFromOid(oid_of("md5WithRSAEncryption")), "MD5");
  // HashNameFromOid does not cover ECDSA signatures, though DigestFromOid finds them when asked
  // with kEcdsaOid.
  EXPECT_EQ(HashNameFromOid(oid_of("ecdsa-with-SHA256")), std::nullopt);
  // The OID of PSS says nothing about the hash, which is in the parameters.
  EXPECT_EQ(HashNameFromOid(oid_of("RSASSA-PSS")), std::nullopt);
  EXPECT_EQ(HashNameFromOidOrEmpty(oid_of("RSASSA-PSS")), "");
  EXPECT_EQ(HashNameFromOidOrEmpty(oid_of("sha384")), "SHA384");
  EXPECT_EQ(EncryptionSchemeName(oid_of("rsaEncryption")), "RSAES-PKCS1-v1_5");
  EXPECT_EQ(EncryptionSchemeName(oid_of("RSAES-OAEP")), "RSAES-OAEP");
  EXPECT_EQ(SignatureSchemeName(oid_of("sha256WithRSAEncryption")), "RSASSA-PKCS1-v1_5");
  EXPECT_EQ(SignatureSchemeName(oid_of("RSASSA-PSS")), "RSASSA-PSS");
  EXPECT_EQ(CipherKeyBits(oid_of("aes-256-cbc")), 256);
  // All 24 bytes of the key count here, parity bits included.
  EXPECT_EQ(CipherKeyBits(oid_of("des-ede3-cbc")), 192);
  EXPECT_EQ(CipherKeyBits(oid_of("rc2-cbc")), 128);
  EXPECT_EQ(CipherKeyBits(oid_of("aes-256-gcm")), -1);
  EXPECT_EQ(DigestFromOid(oid_of("md5"), kDsaOid | kEcdsaOid), nullptr);
  EXPECT_EQ(FindDigest("sha3-256"), nullptr);
  // The dotted OID and the plain name lead to the same entry.
  EXPECT_EQ(FindDigest(oid_of("sha384")), FindDigest("SHA384"));
}

}  // namespace
}  // namespace vellumark::test
