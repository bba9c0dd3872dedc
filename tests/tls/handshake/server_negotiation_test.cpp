/*
 * Checks the choices a TLS server makes from a ClientHello: version, common groups, key share,
 * signature scheme and the downgrade mark in its random. Each function gets plain values and its
 * result is compared directly, with no engine or connection. Where both sides have several values
 * in common, the client's order decides. Certificates are needed for the signature schemes alone,
 * so only that fixture issues keys.
 */
#include "tls/handshake/server_negotiation.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/certificates.h"
#include "support/expect.h"

namespace vellumark {
namespace {

using namespace ServerNegotiation;

// Each version takes two bits of the enabled mask and counts as enabled only when both are set.
// 0x0800 holds one of the two bits of 0x0C00, so a TLS 1.2 offer against it yields 0, no version.
constexpr int kOnlyTls13 = 0x3000;
constexpr int kOnlyTls12 = 0x0C00;
constexpr int kTls12And13 = 0x3C00;

TEST(ServerNegotiation, TheClientsOrderDecidesTheVersion) {
  const struct {
    const char* name;
    std::vector<int> offered;
    int enabled;
    bool allow_tls13;
    int expected;
  } kCases[] = {
      {"1.2 listed before 1.3", {kTls12, kTls13}, kTls12And13, true, kTls12},
      {"1.3 first", {kTls13, kTls12}, kTls12And13, true, kTls13},
      {"1.3 not allowed on this path", {kTls13, kTls12}, kTls12And13, false, kTls12},
      {"legacy list to a 1.3-only server", {kTls12, kTls11, kTls10, kSsl30}, kOnlyTls13, true, 0},
      {"TLS 1.0 to a 1.2-only server", {kTls10}, kOnlyTls12, true, 0},
      {"one bit of a pair is not enough", {kTls12}, 0x0800, true, 0},
      {"unknown values are skipped", {0x7F1C, 0x0A0A, kTls12}, 0xFFFF, true, kTls12},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NegotiateServerVersion(c.offered, c.enabled, c.allow_tls13), c.expected);
  }
  const int legacy[] = {kTls12, kTls11, kTls10, kSsl30};
  EXPECT_EQ(DescribeVersions(legacy).view(), "TLS1.2,TLS1.1,TLS1.0,SSL3.0");
  const int odd[] = {kTls13, 0x7F1C};
  EXPECT_EQ(DescribeVersions(odd).view(), "TLS1.3,Unknown SSL/TLS version");
}

TEST(ServerNegotiation, GroupsAndSharesFollowTheClient) {
  const int client[] = {29, 23, 256, 24};
  const int server[] = {24, 23, 29};
  EXPECT_EQ(CommonGroups(client, server), (std::vector<int>{29, 23, 24}));

  const std::vector<int> common = {23, 24};
  const KeyShare shares[] = {{29, "x25519 key"}, {23, ""}, {24, "p384 key"}, {23, "p256 key"}};
  // Index 0 fails because group 29 is not common and index 1 because its key is empty, so 2 is
  // taken, although 23 comes first in common and has a usable key at index 3.
  EXPECT_EQ(ChooseKeyShare(shares, common), 2) << "not common, then empty, then usable";
  const KeyShare none[] = {{29, "x25519 key"}};
  EXPECT_EQ(ChooseKeyShare(none, common), -1);
}

TEST(ServerNegotiation, SetsTheDowngradeSentinel) {
  const struct {
    int version;
    const char* tail;
  } kCases[] = {
      {kTls12, "444f574e47524401"},
      {kTls11, "444f574e47524400"},
      {kTls10, "444f574e47524400"},
      {kTls13, "0000000000000000"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.version);
    ByteString random(32, '\0');
    SetDowngradeSentinel(random, c.version);
    // The mark fills the last 8 of the 32 bytes; the first 24, which are 48 hex digits, stay as
    // they were. TLS 1.3 itself gets no mark.
    EXPECT_EQ(test::ToHex(random.view().substr(24)), c.tail);
    EXPECT_EQ(test::ToHex(random.view().substr(0, 24)), std::string(48, '0'));
  }
}

class SchemeChoice : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = std::make_unique<test::Pki>();
    pki_->Issue("rsa", {.key = test::KeyKind::kRsa});
    pki_->Issue("p384", {.key = test::KeyKind::kP384});
    pki_->Issue("ed", {.key = test::KeyKind::kEd25519});
  }
  static void TearDownTestSuite() { pki_.reset(); }
  static inline std::unique_ptr<test::Pki> pki_;
};

TEST_F(SchemeChoice, KeepsOnlyWhatTheKeyCanMake) {
  // The default setting's order.
  const int configured[] = {0x0804, 0x0805, 0x0806, 0x0401, 0x0501, 0x0601,
                            0x0403, 0x0503, 0x0603, 0x0807, 0x0808};
  EXPECT_EQ(UsableSignatureSchemes(test::PublicCertificate(*pki_, "rsa"), configured),
            (std::vector<int>{0x0804, 0x0805, 0x0806}));
  EXPECT_EQ(UsableSignatureSchemes(test::PublicCertificate(*pki_, "p384"), configured),
            (std::vector<int>{0x0503}));
  EXPECT_EQ(UsableSignatureSchemes(test::PrivateCertificate(*pki_, "ed"), configured),
            (std::vector<int>{0x0807}));
  // An RSA key yields the PSS schemes only, so a list of the PKCS #1 schemes 0x0401 and 0x0501
  // leaves nothing.
  const int pkcs1_only[] = {0x0401, 0x0501};
  EXPECT_TRUE(UsableSignatureSchemes(test::PublicCertificate(*pki_, "rsa"), pkcs1_only).empty());
  EXPECT_EQ(UsableSignatureSchemes(Certificate(), configured),
            (std::vector<int>{0x0804, 0x0805, 0x0806}))
      << "no key counts as RSA";

  const int peer[] = {0x0403, 0x0503, 0x0804};
  const std::vector<int> p384 = {0x0503};
  EXPECT_EQ(ChooseSignatureScheme(peer, p384), 0x0503);
  const std::vector<int> rsa = {0x0806, 0x0804};
  // 0x0403 and 0x0503 are passed over because the list lacks them, and 0x0804 is the peer's first
  // value found in it.
  EXPECT_EQ(ChooseSignatureScheme(peer, rsa), 0x0804) << "the peer's order";
  const std::vector<int> none;
  EXPECT_EQ(ChooseSignatureScheme(peer, none), -1);
}

}  // namespace
}  // namespace vellumark
