/*
 * Checks the lookups between TLS codes and their names, the validators of the list settings, the
 * split of host names from addresses, and two byte helpers. The calls report through a return
 * value and an output argument. The first three tests that use such an output reuse one variable
 * over several calls, so an assertion can depend on what an earlier call left there.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "support/tools.h"
#include "tls/tls_names.h"

namespace vellumark {
namespace {

TEST(TlsNames, NamesAlertsSchemesAndGroups) {
  EXPECT_EQ(AlertName(0), "CLOSE_NOTIFY");
  // RFC 7507 section 2 and RFC 8446 section 6 name the alerts that TLS 1.3 and fallback add.
  EXPECT_EQ(AlertName(86), "INAPPROPRIATE_FALLBACK");
  EXPECT_EQ(AlertName(109), "MISSING_EXTENSION");
  EXPECT_EQ(AlertName(110), "UNSUPPORTED_EXTENSION");
  EXPECT_EQ(AlertName(116), "CERTIFICATE_REQUIRED");
  EXPECT_EQ(AlertName(115), "UNKOWN_ALERT");
  EXPECT_EQ(AlertName(255), "UNKOWN_ALERT");

  // A refused name must leave the output alone: 7 is put back after the one success, so the check
  // for 7 below covers both failures.
  int id = 7;
  EXPECT_EQ(ParseSignatureSchemeName("RSA_PSS_SHA256", id), 0);
  EXPECT_EQ(id, 0x0804);
  id = 7;
  EXPECT_EQ(ParseSignatureSchemeName("rsa_pss_rsae_sha256", id), -1);
  EXPECT_EQ(ParseSignatureSchemeName("rsa_pss", id), -1);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(SignatureSchemeHashName(0x0201), std::string_view("SHA1"));
  EXPECT_EQ(SignatureSchemeHashName(0x0202), nullptr);

  // Naming covers more than parsing: 21 has this name, yet the name is not accepted as input.
  EXPECT_EQ(ParseGroupName("ecdhe_secp224r1", id), -1);
  ByteString name;
  GroupName(21, name);
  EXPECT_EQ(name, "ecdhe_secp224r1");
  GroupName(22, name);
  EXPECT_EQ(name, "Unknown group name for id: 22");
  int bits = 0;
  EXPECT_EQ(GroupKeyBits(29, bits), -1);
  EXPECT_EQ(GroupKeyBits(25, bits), 0);
  EXPECT_EQ(bits, 521);
}

TEST(TlsNames, ValidatesTheListSettings) {
  ByteString stored("kept");
  EXPECT_EQ(ValidateGroupList("ecdhe_x25519", false, stored), -1);
  EXPECT_EQ(stored, "kept");
  EXPECT_EQ(ValidateGroupList("ffdhe_2048 , ecdhe_x448", true, stored), 0);
  EXPECT_EQ(stored, "ffdhe_2048 , ecdhe_x448");
  EXPECT_EQ(ValidateTls13SignatureAlgorithms("  ", stored), 0);
  EXPECT_EQ(stored, "");

  ByteString why;
  stored.Assign("kept");
  for (const char* bad : {"sha256", "SHA256-RSA"}) {
    EXPECT_EQ(ValidateTls12SignatureAlgorithms(bad, stored, why), error::kInvalidParameter);
    EXPECT_EQ(why, Concat("Invalid TLS12SignatureAlgorithms value '", bad, "'."));
    EXPECT_EQ(stored, "kept");
  }
  EXPECT_TRUE(ValidateTls12SignatureAlgorithms("sha256-foo,bar-rsa", stored, why).ok());

  ByteString pairs;
  // A recognised pair becomes two bytes, hash then signature: SHA256-RSA gives 0401 in spite of
  // its capitals, all-all gives ffff, and md5-foo adds nothing.
  ParseTls12SignatureAlgorithms("SHA256-RSA, all-all, md5-foo", pairs);
  EXPECT_EQ(test::ToHex(pairs), "0401ffff");

  EXPECT_TRUE(IsSignatureAlgorithmAllowed("sha256-ecdsa,sha1-rsa", "sha256", "rsa"));
  EXPECT_FALSE(IsSignatureAlgorithmAllowed("sha1-dsa", "sha256", "rsa"));
  EXPECT_TRUE(IsSignatureAlgorithmAllowed("all-all", "md5", "dsa"));
}

TEST(TlsNames, TellsHostNamesFromAddresses) {
  // Hex letters alone, as in cafe, still make a name, while digits alone do not.
  const struct {
    const char* text;
    bool name;
  } kCases[] = {
      {"example.com", true},  {"cafe", true}, {"host", true},
      {"192.168.1.1", false}, {"::1", false}, {"fe80::1", false},
      {"12345", false},       {"", false},    {"::ffff:10.0.0.1", true},
  };
  for (const auto& c : kCases) EXPECT_EQ(IsHostName(c.text), c.name) << c.text;
}

TEST(TlsNames, PutsTheTimeOnlyIntoLongRandoms) {
  ByteString random;
  ASSERT_TRUE(MakeHelloRandom(32, random).ok());
  ASSERT_EQ(random.size(), 32u);
  // The first four bytes hold a big-endian Unix time. Each is cast to uint8_t first, since a
  // signed char of 0x80 or more would be sign-extended and spoil the higher bytes.
  const uint32_t stamped = (static_cast<uint32_t>(static_cast<uint8_t>(random[0])) << 24) |
                           (static_cast<uint8_t>(random[1]) << 16) |
                           (static_cast<uint8_t>(random[2]) << 8) | static_cast<uint8_t>(random[3]);
  EXPECT_LE(std::abs(static_cast<int64_t>(stamped) - std::time(nullptr)), 2);

  // 30 bytes gain two zeros in front, 33 bytes lose a leading zero, and 33 bytes without one keep
  // their length.
  ByteString value(std::string(30, '\x07'));
  AdjustLeadingZero(value, 32);
  EXPECT_EQ(value, std::string(2, '\0') + std::string(30, '\x07'));
  value.Assign(std::string(1, '\0') + std::string(32, '\x07'));
  AdjustLeadingZero(value, 32);
  EXPECT_EQ(value, std::string(32, '\x07'));
  value.Assign(std::string(33, '\x07'));
  AdjustLeadingZero(value, 32);
  EXPECT_EQ(value.size(), 33u);
}

}  // namespace
}  // namespace vellumark
