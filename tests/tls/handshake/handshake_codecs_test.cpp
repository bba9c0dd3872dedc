/*
 * Checks the TLS handshake codecs against fixed bytes, with no engine or connection behind them.
 * Writers fill an extension or a cursor whose content is compared as hex; parsers get hex turned
 * back into bytes, and some messages make the round trip. The hello parsers take a body and an
 * offset, move the offset to the end on success and leave it alone on failure, so the tests set it
 * to zero before each parse. The nested length fields must be recounted whenever a fixture's
 * content changes, or a case fails for another reason than its own.
 */
#include "tls/handshake/handshake_codecs.h"

#include <gtest/gtest.h>

#include "support/expect.h"
#include "support/tools.h"

namespace vellumark {
namespace {

using test::FromHex;
using test::ToHex;

// The body excludes the extension's type and its own length, so the expected hex starts with the
// first field inside, often a list length.
std::string Body(const TlsExtension& extension) { return ToHex(extension.body); }

// Works for any message or list whose Write appends to a ByteCursor.
template <typename Message>
std::string Written(const Message& message) {
  ByteCursor out;
  message.Write(out);
  return ToHex(out.data());
}

TEST(TlsExtension, WritesTheBodiesOfTheStandards) {
  TlsExtension extension;
  // The blank after the comma is dropped. The list length 000c is 12: 1 + 2 bytes for "h2" and 1 +
  // 8 for "spdy/3.1".
  extension.WriteAlpn("h2, spdy/3.1");
  EXPECT_EQ(Body(extension), "000c02683208737064792f332e31");
  // A protocol's length is a single byte, so 255 is the longest name that fits. The name of 256 is
  // left out and the rest of the list is still written; if nothing remains, the list is empty with
  // length zero.
  extension.WriteAlpn(std::string(256, 'x') + ",h2");
  EXPECT_EQ(Body(extension), "0003026832");
  extension.WriteAlpn(std::string(256, 'x'));
  EXPECT_EQ(Body(extension), "0000");

  // The same object is reused: each writer replaces the earlier body, and this one sets the type
  // as well. The list length 12 covers a name type byte, a two-byte length and nine characters.
  extension.WriteServerName("a.example");
  EXPECT_EQ(extension.type, kServerNameExtension);
  EXPECT_EQ(Body(extension), "000c000009612e6578616d706c65");

  const int versions[] = {0x0304, 0x0303};
  // The version list has a one-byte length in front, counting bytes and not versions: two versions
  // give 04.
  extension.WriteVersionList(versions);
  EXPECT_EQ(Body(extension), "0403040303");
  extension.WriteVersionList({});
  EXPECT_EQ(Body(extension), "00");

  const int groups[] = {29, 23};
  const ByteString keys[] = {ByteString("\x01\x02"), ByteString("\x03")};
  // Groups and keys are paired by index. Each entry is a group, a two-byte key length and the key,
  // so the list length 000b is (4 + 2) + (4 + 1) = 11.
  extension.WriteKeyShares(groups, keys);
  EXPECT_EQ(Body(extension), "000b001d000201020017000103");
}

TEST(TlsExtension, ReadsSelectedVersionsUnsignedFromExactlyTwoBytes) {
  TlsExtension extension;
  extension.type = kSupportedVersionsExtension;
  const struct {
    const char* body;
    // Zero stands for no usable version: a body of one, three or no bytes gives it. In 7f80 the
    // low byte has its top bit set; sign-extending it would spoil the result, which must be 0x7f80
    // = 32640.
    int version;
  } kCases[] = {{"0304", 0x0304}, {"0305", 773}, {"7f80", 32640},
                {"03", 0},        {"030400", 0}, {"", 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    extension.body = FromHex(c.body);
    EXPECT_EQ(extension.ReadSelectedVersion(), c.version);
  }
  // The same two bytes under another extension type also give zero, so the reader depends on the
  // type and not just on the body's shape.
  extension.type = kCookieExtension;
  extension.body = FromHex("0304");
  EXPECT_EQ(extension.ReadSelectedVersion(), 0);
}

TEST(TlsExtension, ReadersTakeTheBodyWholeOrRefuseIt) {
  // Each reader against bodies whose lengths end where they say, and against bodies whose lengths
  // pass their end or stop short of it.
  enum Reader { kVersions, kUInt16List, kKeyShares, kServerName, kAlpn, kCookie };
  // The refused bodies are mostly one change away from a good one. In "a key share past its list"
  // the list length 6 is right, but the key claims 5 bytes where 2 are left; in "a key share list
  // short of its entries" the key is right, but the list claims 4 of the 6 bytes.
  const struct {
    const char* name;
    Reader reader;
    const char* body;
    bool ok;
  } kCases[] = {
      {"versions", kVersions, "0403040303", true},
      {"versions with a byte after them", kVersions, "040304030300", false},
      {"versions claiming more", kVersions, "fe0304", false},
      {"no version", kVersions, "00", false},
      {"groups", kUInt16List, "0004001d0017", true},
      {"an odd list length", kUInt16List, "0003001d00", false},
      {"a list length past the end", kUInt16List, "ffff001d", false},
      {"a list that stops short of the end", kUInt16List, "0002001d0017", false},
      {"key shares", kKeyShares, "000b001d000201020017000103", true},
      {"a key share list past the end", kKeyShares, "0010001d00020102", false},
      {"a key share list short of its entries", kKeyShares, "0004001d00020102", false},
      {"a key share past its list", kKeyShares, "0006001d00050102", false},
      {"an empty key share", kKeyShares, "0004001d0000", false},
      {"a host name", kServerName, "000c000009612e6578616d706c65", true},
      {"a server name list past the end", kServerName, "00ff000009612e6578616d706c65", false},
      {"a host name past its list", kServerName, "000c0000ff612e6578616d706c65", false},
      {"a byte after the list", kServerName, "000c000009612e6578616d706c6500", false},
      {"an empty server name list", kServerName, "0000", false},
      {"protocols", kAlpn, "000c02683208737064792f332e31", true},
      {"a protocol past its list", kAlpn, "000302683208", false},
      {"an empty protocol", kAlpn, "000100", false},
      {"a cookie", kCookie, "0002abcd", true},
      {"a cookie with a byte after it", kCookie, "0002abcd00", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new extension and new outputs for each case keep a result of one reader from reaching the
    // next.
    TlsExtension extension;
    extension.body = FromHex(c.body);
    std::vector<int> numbers;
    std::vector<KeyShareEntry> shares;
    std::string_view host;
    ByteString text;
    Status status;
    switch (c.reader) {
      case kVersions:
        // The type is set for the version and ALPN readers; the others are called here with the
        // default type.
        extension.type = kSupportedVersionsExtension;
        status = extension.ReadVersionList(numbers);
        break;
      case kUInt16List:
        status = extension.ReadUInt16List(numbers);
        break;
      case kKeyShares:
        status = extension.ReadKeyShares(shares);
        break;
      case kServerName:
        status = extension.ReadServerName(host);
        break;
      case kAlpn:
        extension.type = kAlpnExtension;
        status = extension.ReadAlpn(text);
        break;
      case kCookie:
        status = extension.ReadCookie(text);
        break;
    }
    if (c.ok) {
      EXPECT_OK(status);
    } else {
      // Every refusal has the same code, whether a length runs past the end, stops short of it or
      // leaves an entry empty.
      EXPECT_EQ(status, error::kNotEnoughData);
    }
  }
}

TEST(ExtensionList, KeepsOrderAndDuplicates) {
  ExtensionList list;
  ByteCursor empty;
  // A list without entries still writes its two-byte length.
  list.Write(empty);
  EXPECT_EQ(ToHex(empty.data()), "0000");

  // Three entries of four bytes each, a type and a zero length, make 000c. Type 0x17 (23) comes
  // twice, around 0x10.
  const std::string block = FromHex(
      "000c"
      "0017 0000"
      "0010 0000"
      "0017 0000");
  TlsReader in(block);
  ASSERT_OK(list.Parse(in));
  ASSERT_EQ(list.size(), 3u);
  // With duplicates, Find returns the first; the later one is reached by index and is kept when
  // the list is written again.
  EXPECT_EQ(list.Find(23), &list[0]);
  EXPECT_EQ(list[2].type, 23);
  EXPECT_EQ(Written(list), "000c001700000010000000170000");

  ExtensionList none;
  const std::string empty_block = FromHex("0000");
  TlsReader zero(empty_block);
  ASSERT_OK(none.Parse(zero));
  EXPECT_TRUE(none.empty());
}

TEST(ClientHelloMessage, ParsesWhatItWrites) {
  ClientHelloMessage hello;
  hello.version = 0x0303;
  hello.random = ByteString(32, 'r');
  hello.session_id = "id";
  hello.cipher_suites = {0x1301, 0xC02F};
  hello.compression_methods = {0};
  // This extension has no body, so the whole block is six bytes: two for its length, two for the
  // type and two for the zero length. The cuts below count on that.
  hello.extensions.Append(kExtendedMasterSecretExtension);
  ByteCursor out;
  hello.Write(out);

  ClientHelloMessage read;
  size_t offset = 0;
  ASSERT_OK(read.Parse(out.data(), offset));
  EXPECT_EQ(offset, out.data().size());
  EXPECT_EQ(read.random, hello.random);
  EXPECT_EQ(read.session_id, "id");
  EXPECT_EQ(read.cipher_suites, hello.cipher_suites);
  EXPECT_EQ(read.extensions.size(), 1u);

  // A body that stops right after the methods has no extensions (RFC 5246 section 7.4.1.2); one
  // byte more, an extension cut short, or bytes behind the block, are no ClientHello.
  ClientHelloMessage short_hello;
  offset = 0;
  // Taking off all six bytes removes the block together with its length field.
  ASSERT_OK(short_hello.Parse(out.data().view().substr(0, out.data().size() - 6), offset));
  EXPECT_TRUE(short_hello.extensions.empty());
  const std::string whole(out.data().view());
  // Taking off five leaves half of the block's length, taking off one cuts the extension's own
  // length, and the three zero bytes lie beyond the length that the block states.
  for (const std::string& body :
       {whole.substr(0, whole.size() - 5), whole.substr(0, whole.size() - 1),
        whole + std::string(3, '\0')}) {
    offset = 0;
    EXPECT_EQ(ClientHelloMessage().Parse(body, offset), error::kNotEnoughData);
    EXPECT_EQ(offset, 0u);
  }
}

// Without a supported_versions extension the list runs from the legacy version down to 0x0300
// (768). It starts at 0x0303 (771) at most, so a legacy 0x0304 does not offer TLS 1.3, and a
// version below 0x0300 gives an empty list but no error.
TEST(ClientHelloMessage, DerivesVersionsFromTheLegacyVersion) {
  const struct {
    int version;
    std::vector<int> versions;
  } kCases[] = {{0x0304, {771, 770, 769, 768}},
                {0x0302, {770, 769, 768}},
                {0x0301, {769, 768}},
                {0x0200, {}}};
  for (const auto& c : kCases) {
    ClientHelloMessage hello;
    hello.version = c.version;
    std::vector<int> versions;
    ASSERT_OK(hello.GetSupportedVersions(versions));
    EXPECT_EQ(versions, c.versions) << c.version;
  }
}

TEST(ServerHelloMessage, ReadsTheHelloRetryRequestForms) {
  // The 64 digits are the 32 bytes of the random. The block's 12 bytes hold supported_versions
  // with 0304 and a key_share that is only a group, without a key, as a HelloRetryRequest has it.
  const std::string body = FromHex("0303" + std::string(64, 'a') +
                                   "00"
                                   "1301"
                                   "00"
                                   "000c"
                                   "002b00020304"
                                   "003300020017");
  ServerHelloMessage hello;
  size_t offset = 0;
  ASSERT_OK(hello.Parse(body, offset));
  EXPECT_EQ(hello.cipher_suite, 0x1301);
  // The extension decides the version here; the legacy field still says 0303.
  EXPECT_EQ(hello.GetVersionName(), "TLS1.3");
  int group = 0;
  ASSERT_OK(hello.GetSelectedGroup(group));
  EXPECT_EQ(group, 23);
  int identity = 0;
  // A hello without a pre_shared_key extension is no error: the identity is -1, because 0 would be
  // a valid index.
  ASSERT_OK(hello.GetSelectedIdentity(identity));
  EXPECT_EQ(identity, -1);
  EXPECT_EQ(VersionName(0x0305), "Unknown (773)");

  // A failed parse leaves the offset alone.
  ServerHelloMessage cut;
  offset = 0;
  // The first 40 bytes end right after the block's length, 2 + 32 + 1 + 2 + 1 + 2, so 12 bytes are
  // promised and none follow.
  EXPECT_NE(cut.Parse(std::string_view(body).substr(0, 40), offset), Status::Ok());
  EXPECT_EQ(offset, 0u);
}

TEST(CertificateMessage, SkipsEmptyEntriesInTls12AndRefusesThemInTls13) {
  CertificateMessage tls12;
  size_t offset = 0;
  // The list length 11 counts one entry of 3 + 2 bytes and two empty ones of 3 bytes each.
  ASSERT_OK(tls12.Parse(FromHex("00000b"
                                "000002 aaaa"
                                "000000"
                                "000000"),
                        offset));
  EXPECT_EQ(tls12.certificates.size(), 1u);

  CertificateMessage tls13{.is_tls13 = true};
  offset = 0;
  // TLS 1.3 puts a context length in front, here zero, and a two-byte extension length behind each
  // certificate: 2 * (3 + 1 + 2) = 12. The extensions are kept one set per certificate, even when
  // empty, so that writing gives the same bytes.
  ASSERT_OK(tls13.Parse(FromHex("00"
                                "00000c"
                                "000001 aa 0000"
                                "000001 bb 0000"),
                        offset));
  ASSERT_EQ(tls13.certificates.size(), 2u);
  EXPECT_EQ(tls13.entry_extensions.size(), 2u);
  EXPECT_EQ(Written(tls13),
            "00"
            "00000c"
            "000001aa0000"
            "000001bb0000");
  // RFC 8446 section 4.4.2: cert_data holds at least one byte, also behind a good entry.
  CertificateMessage empty{.is_tls13 = true};
  offset = 0;
  EXPECT_EQ(empty.Parse(FromHex("00"
                                "00000a"
                                "000001 aa 0000"
                                "000000 0000"),
                        offset),
            error::kNotEnoughData);
  // The last entry's extensions are no less part of it.
  CertificateMessage cut{.is_tls13 = true};
  offset = 0;
  // The list length 10 is exact, 6 for the first entry and 4 for the second, so what fails is the
  // second entry's absent extension length.
  EXPECT_EQ(cut.Parse(FromHex("00"
                              "00000a"
                              "000001 aa 0000"
                              "000001 bb"),
                      offset),
            error::kNotEnoughData);
}

TEST(Messages, RequireTheirExtensionBlock) {
  CertificateRequestMessage request;
  size_t offset = 0;
  // The one byte is an empty request context; nothing follows where the extension block must
  // begin.
  EXPECT_EQ(request.Parse(FromHex("00"), offset), error::kNotEnoughData);

  NewSessionTicketMessage ticket;
  // A lifetime, the age_add value, a nonce and a two-byte ticket, up to where the extensions
  // start. The nonce length c8 is 200, above 127, so it must be read as unsigned.
  const std::string head =
      FromHex("00093a80 01020304 c8") + std::string(200, 'n') + FromHex("0002 7474");
  offset = 0;
  EXPECT_EQ(ticket.Parse(head, offset), error::kNotEnoughData);
  offset = 0;
  // The block holds one early_data extension (002a) whose four bytes 00004000 are 16384.
  ASSERT_OK(ticket.Parse(head + FromHex("0008 002a 0004 00004000"), offset));
  EXPECT_EQ(ticket.nonce.size(), 200u);
  EXPECT_EQ(ticket.age_add, 0x01020304u);
  uint32_t early = 0;
  ASSERT_OK(ticket.GetMaxEarlyData(early));
  EXPECT_EQ(early, 16384u);

  // With false, the message leaves its body alone: the input refused above is accepted with the
  // offset unmoved, and nothing is written.
  NewSessionTicketMessage tls12(false);
  offset = 0;
  EXPECT_OK(tls12.Parse(head, offset));
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(Written(tls12), "");
}

}  // namespace
}  // namespace vellumark
