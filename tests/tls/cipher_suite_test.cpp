/*
 * Pins the cipher suite catalogue from three sides: what a suite's id yields about its algorithms,
 * which ids a setting makes a client offer, and which suite a server takes for its certificate.
 * Offers carry ids as decimal strings while lookups use hex, so "49199" and 0xC02F are the same
 * suite. Expected values are written out by hand, except that the derived key is compared with
 * what the openssl program computes.
 */
#include <gtest/gtest.h>

#include "support/certificates.h"
#include "support/tools.h"
#include "tls/cipher_suite.h"

namespace vellumark {
namespace {

// Returns the offer as decimal ids in the order built. The default mask 0x3FC0 joins the bits for
// TLS 1.0 to 1.3 (0x00C0, 0x0300, 0x0C00 and 0x3000), so a call that leaves it out is narrowed by
// the setting and the highest version alone.
StringList Offer(std::string_view enabled, int max_version, int protocols = 0x3FC0) {
  StringList ids;
  CipherSuite::BuildEnabledList(enabled, max_version, false, protocols, ids);
  return ids;
}

TEST(CipherSuites, DescribesEachSuiteFromItsName) {
  const CipherSuite gcm(0xC02F);
  EXPECT_EQ(gcm.name(), "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256");
  EXPECT_EQ(gcm.key_exchange(), KeyExchangeKind::kEcdheRsa);
  EXPECT_EQ(gcm.KeyExchangeName(), "ECDH Ephemeral RSA");
  EXPECT_TRUE(gcm.IsAead());
  EXPECT_EQ(gcm.key_length(), 16);
  EXPECT_EQ(gcm.min_version(), 0x0303);
  EXPECT_EQ(gcm.prf_hash(), kPrfSha256);

  const CipherSuite cbc(0x0035);
  EXPECT_EQ(cbc.cipher_name(), "AES");
  EXPECT_EQ(cbc.mac_algorithm(), kHmacSha1);
  EXPECT_EQ(cbc.MacSize(), 20u);
  EXPECT_EQ(cbc.min_version(), 0x0301);
  // Below TLS 1.2 the pseudo-random function is the MD5 and SHA-1 pair whatever the suite, so
  // version 0x0302 must give that pair.
  EXPECT_EQ(cbc.PrfHashFor(0x0302), kPrfMd5Sha1);

  const CipherSuite tls13(0x1302);
  // TLS 1.3 settles the key exchange in extensions, apart from the suite, so there is none to
  // report.
  EXPECT_EQ(tls13.key_exchange(), KeyExchangeKind::kNone);
  EXPECT_EQ(tls13.prf_hash(), kPrfSha384);
  EXPECT_EQ(tls13.min_version(), 0x0304);
  EXPECT_EQ(tls13.GetIvLength(), 12);
  EXPECT_EQ(CipherSuite(0x0014).key_exchange(), KeyExchangeKind::kDheRsaExport);
  // Export DES keeps 5 secret bytes, 40 bits, while the triple DES suite below takes three 8-byte
  // keys, 24 in all.
  EXPECT_EQ(CipherSuite(0x0014).key_length(), 5);
  EXPECT_EQ(CipherSuite(0x000A).key_length(), 24);
  EXPECT_EQ(CipherSuite::LookupList().size(), 77u);
  EXPECT_EQ(CipherSuite::DefaultList().size(), 45u);

  ByteString pad;
  CipherSuite(0x0004).Ssl3Pad1(pad);
  EXPECT_EQ(pad.size(), 48u);
  // SSL 3.0 pads to 48 bytes for MD5 and 40 for SHA-1. Reusing the buffer shows that a call
  // replaces its content: appended, it would hold 88 bytes.
  CipherSuite(0x002F).Ssl3Pad2(pad);
  EXPECT_EQ(pad, std::string(40, '\x5C'));
}

TEST(CipherSuites, OffersBySettingVersionAndProtocols) {
  const StringList tls12 = Offer("*", 0x0303);
  // The default list's 45 suites less the three that need TLS 1.3.
  EXPECT_EQ(tls12.size(), 42u);
  EXPECT_EQ(tls12.GetItem(0), "49196");  // 0xC02C, the first after the three TLS 1.3 suites
  // The supported suites in the catalogue's order: TLS 1.3, then AEAD, then CBC suites.
  EXPECT_EQ(
      Offer("*", 0x0304),
      (StringList{"4866",  "4867",  "4865",  "49196", "49195", "49199", "49200", "49198", "157",
                  "156",   "49197", "159",   "49202", "49201", "158",   "49188", "49187", "49190",
                  "61",    "49192", "49194", "107",   "103",   "49191", "60",    "49189", "49193",
                  "53",    "49162", "49172", "49157", "57",    "49167", "47",    "49171", "49161",
                  "49156", "49166", "51",    "49160", "49170", "49155", "49165", "22",    "10"}));
  EXPECT_EQ(Offer("*", 0x0304, 0x3000), (StringList{"4866", "4867", "4865"}));

  // RC4 is absent from the "*" list above, yet a setting that names the suite outright gets it.
  EXPECT_EQ(Offer("TLS_RSA_WITH_RC4_128_SHA", 0x0303), (StringList{"5"}));
  // Export suites are never offered; the upper-cased setting cannot name a "DH_anon" suite.
  EXPECT_TRUE(Offer("TLS_RSA_EXPORT_WITH_DES40_CBC_SHA", 0x0303).empty());
  EXPECT_TRUE(Offer("TLS_DH_ANON_WITH_AES_128_GCM_SHA256", 0x0303).empty());
  // Those that the catalogue spells "DH_ANON" it can; logs still show the IANA spelling.
  EXPECT_EQ(Offer("TLS_DH_ANON_WITH_AES_128_CBC_SHA", 0x0303), (StringList{"52"}));
  ByteString shown;
  FormatCipherSuiteName(0x0034, shown);
  EXPECT_EQ(shown, "TLS_DH_anon_WITH_AES_128_CBC_SHA (0x0034)");
  // Spaces around a name are trimmed, an unknown name adds nothing, and a repeated one stays in
  // the offer twice.
  EXPECT_EQ(Offer(" TLS_RSA_WITH_AES_128_CBC_SHA ;TLS_RSA_WITH_AES_128_CBC_SHA;NOPE", 0x0303),
            (StringList{"47", "47"}));

  // A setting that names a suite 300 times offers it at most 256 times.
  std::string many;
  for (int i = 0; i < 300; ++i) many += "TLS_RSA_WITH_AES_128_CBC_SHA;";
  EXPECT_EQ(Offer(many, 0x0303).size(), 256u);
}

TEST(CipherSuites, FormatsDisplayNames) {
  // Ids up to 65535 print as four lower-case hex digits and larger ones as six, so 65536 gives
  // 0x010000, the width that three-byte SSL 2 ids need.
  const struct {
    int id;
    const char* text;
  } kCases[] = {
      {0, "Unknown (0x0000)"},
      {65535, "Unknown (0xffff)"},
      {65536, "Unknown (0x010000)"},
      {0x1301, "TLS_AES_128_GCM_SHA256 (0x1301)"},
      {0xC02F, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256 (0xc02f)"},
      {0x010080, "SSL2_RC4_128_WITH_MD5 (0x010080)"},
  };
  for (const auto& c : kCases) {
    ByteString out;
    FormatCipherSuiteName(c.id, out);
    EXPECT_EQ(out, c.text);
  }
  // The handshake log names the suite chosen with its id in upper case and unpadded.
  const struct {
    int id;
    const char* text;
  } kChosen[] = {
      {0x1301, "TLS_AES_128_GCM_SHA256 (0x1301)"},
      {0xC02F, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256 (0xC02F)"},
      {0x0005, "TLS_RSA_WITH_RC4_128_SHA (0x5)"},
  };
  for (const auto& c : kChosen) {
    // Must be fatal, since the next line dereferences the result.
    ASSERT_NE(CipherSuite::FindById(c.id), nullptr) << c.text;
    EXPECT_EQ(CipherSuite::FindById(c.id)->FormatNameAndId(), c.text);
  }
}

TEST(CipherSuites, ExpandsLabelsAsRfc8446Does) {
  ByteString label;
  CipherSuite::BuildHkdfLabel("key", 16, "", "tls13 ", label);
  // Reads as 0010 for 16 output bytes, 09 for the nine characters of "tls13 key", those
  // characters, then 00 for the empty context.
  EXPECT_EQ(test::ToHex(label), "001009746c733133206b657900");

  ByteString key;
  ASSERT_TRUE(CipherSuite::HkdfExpandLabel(kHmacSha256, std::string(32, '\x01'), "key", "", 16,
                                           "tls13 ", key)
                  .ok());
  // openssl's HKDF-Expand over the same label.
  test::TempDir dir;
  std::string expected = dir.Run(
      "openssl kdf -keylen 16 -kdfopt digest:SHA256 -kdfopt mode:EXPAND_ONLY -kdfopt hexkey:" +
      test::ToHex(std::string(32, '\x01')) + " -kdfopt hexinfo:" + test::ToHex(label) + " HKDF");
  // openssl prints upper-case hex pairs joined by colons and a line end, so the text is reduced to
  // plain lower-case digits before comparing.
  std::erase(expected, ':');
  std::erase(expected, '\n');
  for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(test::ToHex(key), expected);
}

TEST(CipherSuites, TheServerTakesTheFirstOfferedSuiteItsCertificateServes) {
  test::Pki pki;
  pki.Issue("rsa", {.key = test::KeyKind::kRsa});
  pki.Issue("p384", {.key = test::KeyKind::kP384});
  const Certificate rsa = test::PrivateCertificate(pki, "rsa");
  const Certificate p384 = test::PrivateCertificate(pki, "p384");
  const StringList some_group{"23"};
  const StringList p384_group{"24"};
  auto choose = [](const StringList& offered, const Certificate& certificate,
                   const StringList& groups, bool tls13) {
    CipherSuite chosen;
    const Status status = CipherSuite::SelectForServer({.offered = offered,
                                                        .own_certificate = &certificate,
                                                        .client_groups = &groups,
                                                        .enabled = "*",
                                                        .tls13 = tls13,
                                                        .max_version = tls13 ? 0x0304 : 0x0303},
                                                       chosen);
    // One integer carries both outcomes: a chosen id is positive, a failure is the negated error
    // code.
    return status.ok() ? chosen.id() : -status.code();
  };
  // The RSA certificate cannot serve 49196, an ECDSA suite, so the server passes on to 49199,
  // which is 0xC02F.
  EXPECT_EQ(choose({"49196", "49199"}, rsa, some_group, false), 0xC02F);
  EXPECT_EQ(choose({"49199", "4865"}, rsa, some_group, true), 0x1301);
  // ECDH_ECDSA needs the certificate's curve among the client's groups; ECDHE_ECDSA any EC group.
  EXPECT_EQ(choose({"49198", "49196"}, p384, some_group, false), 0xC02C);
  EXPECT_EQ(choose({"49198", "49196"}, p384, p384_group, false), 0xC02E);
  // Suite 5 needs an RSA key, so nothing matches; an empty offer ends in the same error.
  EXPECT_EQ(choose({"5"}, p384, some_group, false), -278);
  EXPECT_EQ(choose({}, rsa, some_group, false), -278);
}

}  // namespace
}  // namespace vellumark
