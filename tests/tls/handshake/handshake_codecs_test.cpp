#include "tls/handshake/handshake_codecs.h"

#include <gtest/gtest.h>

#include "support/expect.h"
#include "support/tools.h"

namespace vellumark {
namespace {

using test::FromHex;
using test::ToHex;

std::string Body(const TlsExtension& extension) { return ToHex(extension.body); }

template <typename Message>
std::string Written(const Message& message) {
  ByteCursor out;
  message.Write(out);
  return ToHex(out.data());
}

TEST(TlsExtension, WritesTheBodiesOfTheStandards) {
  TlsExtension extension;
  extension.WriteAlpn("h2, spdy/3.1");
  EXPECT_EQ(Body(extension), "000c02683208737064792f332e31");
  extension.WriteAlpn(std::string(256, 'x') + ",h2");
  EXPECT_EQ(Body(extension), "0003026832");
  extension.WriteAlpn(std::string(256, 'x'));
  EXPECT_EQ(Body(extension), "0000");

  extension.WriteServerName("a.example");
  EXPECT_EQ(extension.type, kServerNameExtension);
  EXPECT_EQ(Body(extension), "000c000009612e6578616d706c65");

  const int versions[] = {0x0304, 0x0303};
  extension.WriteVersionList(versions);
  EXPECT_EQ(Body(extension), "0403040303");
  extension.WriteVersionList({});
  EXPECT_EQ(Body(extension), "00");

  const int groups[] = {29, 23};
  const ByteString keys[] = {ByteString("\x01\x02"), ByteString("\x03")};
  extension.WriteKeyShares(groups, keys);
  EXPECT_EQ(Body(extension), "000b001d000201020017000103");
}

TEST(TlsExtension, ReadsSelectedVersionsUnsigned) {
  TlsExtension extension;
  extension.type = kSupportedVersionsExtension;
  const struct {
    const char* body;
    int version;
  } kCases[] = {{"0304", 0x0304}, {"0305", 773}, {"7f80", 32640}, {"03", 0x0300}, {"", 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body);
    extension.body = FromHex(c.body);
    EXPECT_EQ(extension.ReadSelectedVersion(), c.version);
  }
  extension.type = kCookieExtension;
  EXPECT_EQ(extension.ReadSelectedVersion(), 0);
}

TEST(TlsExtension, ListReadersStopAtTheEndOfTheBody) {
  TlsExtension extension;
  extension.type = kSupportedVersionsExtension;
  // A claimed list of 127 versions with only one present: no items made up for the count.
  extension.body = FromHex("fe0304");
  std::vector<int> versions;
  EXPECT_EQ(extension.ReadVersionList(versions), error::kNotEnoughData);
  EXPECT_EQ(versions, std::vector<int>{0x0304});

  extension.body = FromHex("ffff001d");
  std::vector<int> groups;
  EXPECT_EQ(extension.ReadUInt16List(groups), error::kNotEnoughData);
  EXPECT_EQ(groups, std::vector<int>{29});

  // The declared length of a key_share list is ignored; a body too short for it is no share.
  extension.body = FromHex(
      "0000001d000101"
      "00170000");
  std::vector<KeyShareEntry> entries;
  ASSERT_OK(extension.ReadKeyShares(entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].group, 29);
  EXPECT_EQ(entries[1].key_exchange, "");
  entries.clear();
  extension.body = FromHex("00");
  EXPECT_OK(extension.ReadKeyShares(entries));
  EXPECT_TRUE(entries.empty());
}

TEST(ExtensionList, KeepsOrderAndDuplicates) {
  ExtensionList list;
  ByteCursor empty;
  list.Write(empty);
  EXPECT_EQ(ToHex(empty.data()), "0000");

  ByteCursor in(
      ByteString(FromHex("000c"
                         "0017 0000"
                         "0010 0000"
                         "0017 0000")));
  ASSERT_OK(list.Parse(in));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.Find(23), &list[0]);
  EXPECT_EQ(list[2].type, 23);
  EXPECT_EQ(Written(list), "000c001700000010000000170000");

  ExtensionList none;
  ByteCursor zero(ByteString(FromHex("0000")));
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

  // The block needs two bytes; a body that stops right after the methods, or one byte later, has
  // no extensions.
  for (const size_t cut : {size_t{6}, size_t{5}}) {
    ClientHelloMessage short_hello;
    offset = 0;
    const std::string_view body = out.data().view().substr(0, out.data().size() - cut);
    ASSERT_OK(short_hello.Parse(body, offset));
    EXPECT_TRUE(short_hello.extensions.empty());
  }
}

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
  EXPECT_EQ(hello.GetVersionName(), "TLS1.3");
  int group = 0;
  ASSERT_OK(hello.GetSelectedGroup(group));
  EXPECT_EQ(group, 23);
  int identity = 0;
  ASSERT_OK(hello.GetSelectedIdentity(identity));
  EXPECT_EQ(identity, -1);
  EXPECT_EQ(VersionName(0x0305), "Unknown (773)");

  // A failed parse leaves the offset alone.
  ServerHelloMessage cut;
  offset = 0;
  EXPECT_NE(cut.Parse(std::string_view(body).substr(0, 40), offset), Status::Ok());
  EXPECT_EQ(offset, 0u);
}

TEST(CertificateMessage, SkipsEmptyEntriesAndToleratesAMissingLastBlock) {
  CertificateMessage tls12;
  size_t offset = 0;
  ASSERT_OK(tls12.Parse(FromHex("00000b"
                                "000002 aaaa"
                                "000000"
                                "000000"),
                        offset));
  EXPECT_EQ(tls12.certificates.size(), 1u);

  CertificateMessage tls13{.is_tls13 = true};
  offset = 0;
  ASSERT_OK(tls13.Parse(FromHex("00"
                                "00000a"
                                "000001 aa 0000"
                                "000001 bb"),
                        offset));
  ASSERT_EQ(tls13.certificates.size(), 2u);
  EXPECT_EQ(tls13.entry_extensions.size(), 1u);
  EXPECT_EQ(Written(tls13),
            "00"
            "00000c"
            "000001aa0000"
            "000001bb0000");
}

TEST(Messages, RequireTheirExtensionBlock) {
  CertificateRequestMessage request;
  size_t offset = 0;
  EXPECT_EQ(request.Parse(FromHex("00"), offset), error::kNotEnoughData);

  NewSessionTicketMessage ticket;
  const std::string head =
      FromHex("00093a80 01020304 c8") + std::string(200, 'n') + FromHex("0002 7474");
  offset = 0;
  EXPECT_EQ(ticket.Parse(head, offset), error::kNotEnoughData);
  offset = 0;
  ASSERT_OK(ticket.Parse(head + FromHex("0008 002a 0004 00004000"), offset));
  EXPECT_EQ(ticket.nonce.size(), 200u);
  EXPECT_EQ(ticket.age_add, 0x01020304u);
  uint32_t early = 0;
  ASSERT_OK(ticket.GetMaxEarlyData(early));
  EXPECT_EQ(early, 16384u);

  NewSessionTicketMessage tls12(false);
  offset = 0;
  EXPECT_OK(tls12.Parse(head, offset));
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(Written(tls12), "");
}

}  // namespace
}  // namespace vellumark
