/*
 * Generates keys for finite-field and elliptic groups and checks the results against outside
 * answers: Python's pow recomputes the powers, and RFC 7748 supplies the X25519 vector. The
 * finite-field tests begin with GenerateKeys, which fills the prime and private value that the
 * later steps use; the elliptic ones set is_ec and the curve first. Either way, a secret is
 * computed after SetPeerPublicKey has taken the other side's share. Each test builds its own
 * exchanges, so no state passes between them.
 */
#include "tls/handshake/key_exchange.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

#include "crypto/errors.h"
#include "support/expect.h"
#include "support/tools.h"

namespace vellumark {
namespace {

using test::FromHex;
using test::ToHex;

TEST(KeyExchange, ChoosesThePrimeBySizeOrGroup) {
  const struct {
    bool export_grade;
    // A size in bits, or a group number when named is true: 2048 unnamed and 256 named both give a
    // 2048-bit prime. Unnamed sizes such as 2000 and 512 fall back to 1024 bits, and export_grade
    // gives 512 whatever was asked.
    int bits_or_group;
    bool named;
    int bits;
    // The leading hex digits tell apart primes of equal size: the two 2048-bit rows differ right
    // after their first sixteen f digits.
    const char* start;
  } kCases[] = {
      {false, 1536, false, 1536, ""},
      {false, 2000, false, 1024, "ffffffffffffffffc90fdaa22168c234"},
      {false, 512, false, 1024, "ffffffffffffffffc90fdaa22168c234"},
      {false, 2048, false, 2048, "ffffffffffffffffc90fdaa22168c234"},
      {true, 4096, false, 512, ""},
      {false, 256, true, 2048, "ffffffffffffffffadf85458a2bb4a9a"},
      {false, 258, true, 4096, "ffffffffffffffffadf85458a2bb4a9a"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bits_or_group);
    KeyExchange exchange;
    ASSERT_OK(exchange.GenerateKeys(c.export_grade, c.bits_or_group, c.named));
    EXPECT_EQ(exchange.prime.BitLength(), c.bits);
    EXPECT_EQ(exchange.key_size, c.bits);
    EXPECT_TRUE(ToHex(exchange.prime.ToUnsignedBytes()).starts_with(c.start));
    EXPECT_EQ(exchange.generator.LongValue(), 2);
  }
  KeyExchange unknown;
  EXPECT_EQ(unknown.GenerateKeys(false, 261, true), error::kFailed);
  // The refused number stays in the exchange after the failure.
  EXPECT_EQ(unknown.group, 261);
}

TEST(KeyExchange, AgreesAsArithmeticDoesInEachForm) {
  KeyExchange client;
  ASSERT_OK(client.GenerateKeys(false, 256, true));
  // RFC 7919 section 5.2: a short exponent, at least twice the group's strength.
  EXPECT_EQ(client.private_value.BitLength(), 225);
  KeyExchange server(KeyExchange::kServerRole);
  ASSERT_OK(server.GenerateKeys(false, 256, true));
  ByteString share;
  ASSERT_OK(server.GetKeyShareBytes(share));
  EXPECT_EQ(share.size(), 256u);
  // Just the client computes a secret here; Python stands in for the server's side of the
  // agreement.
  ASSERT_OK(client.SetPeerPublicKey(share));

  ByteString secret, padded;
  ASSERT_OK(client.ComputeSharedSecret(secret));
  ASSERT_OK(client.GetPaddedSharedSecret(padded));
  EXPECT_EQ(padded.size(), 256u);
  const test::TempDir dir;
  // %0512x keeps leading zeros, so the text matches the padded secret of 256 bytes even when its
  // first byte is zero. The substr below drops print's newline.
  const std::string z = dir.Python(
      "import sys\ny, x, p = (int(v, 16) for v in sys.stdin.read().split())\n"
      "print('%0512x' % pow(y, x, p))\n",
      ToHex(share) + " " + ToHex(client.private_value.ToUnsignedBytes()) + " " +
          ToHex(client.prime.ToUnsignedBytes()));
  EXPECT_EQ(ToHex(padded), z.substr(0, 512));
  // The minimal form keeps BigInteger's sign byte when the top bit is set.
  EXPECT_EQ(secret.size(), (padded[0] & 0x80) ? 257u : client.shared_value.ToBytes().size());
}

TEST(KeyExchange, FiniteFieldSharesAreTwoToThePrivateValue) {
  // ffdhe2048 and ffdhe3072 from their tables of 2's powers, ffdhe4096 by squares, a MODP group's
  // full-length exponent by squares; three keys of each.
  std::string input;
  // Keeps the order of the lines in input, so that each verdict is matched with the group it came
  // from.
  std::vector<std::pair<int, bool>> made;
  for (const auto& [group, named] :
       {std::pair{256, true}, {257, true}, {258, true}, {2048, false}}) {
    for (int i = 0; i < 3; ++i) {
      KeyExchange exchange;
      ASSERT_OK(exchange.GenerateKeys(false, group, named));
      ByteString share;
      ASSERT_OK(exchange.GetKeyShareBytes(share));
      input += ToHex(share) + " " + ToHex(exchange.private_value.ToUnsignedBytes()) + " " +
               ToHex(exchange.prime.ToUnsignedBytes()) + "\n";
      made.emplace_back(group, named);
    }
  }
  const std::string verdicts = test::TempDir().Python(
      "import sys\n"
      "for line in sys.stdin:\n"
      "    y, x, p = (int(v, 16) for v in line.split())\n"
      "    print(int(y == pow(2, x, p)), x.bit_length())\n",
      input);
  std::istringstream in(verdicts);
  for (const auto& [group, named] : made) {
    SCOPED_TRACE(group);
    // Zero fails both checks, so a script that stops early cannot pass for agreement.
    int agrees = 0, bits = 0;
    in >> agrees >> bits;
    EXPECT_EQ(agrees, 1);
    // An exact length for each key means that the exponent's top bit is set; a plain random one
    // would fall short about half the time.
    EXPECT_EQ(bits, group == 256 ? 225 : group == 257 ? 275 : group == 258 ? 325 : 2048);
  }
}

TEST(KeyExchange, RefusesPeerValuesThatGiveTheSecretAway) {
  KeyExchange client;
  ASSERT_OK(client.GenerateKeys(false, 2048, false));
  const ByteString p = client.prime.ToUnsignedBytes();
  const ByteString p_minus_1 = client.prime.Subtract(BigInteger::One()).ToUnsignedBytes();
  // 0 and p give the secret 0, 1 gives 1, and p-1 gives 1 or p-1, whatever the private value. The
  // first view needs its length, since a C string would end at the zero byte.
  for (const std::string_view value :
       {std::string_view("\x00", 1), std::string_view("\x01"), p_minus_1.view(), p.view()}) {
    EXPECT_EQ(client.SetPeerPublicKey(value), error::kFailed);
  }
  // 2 is the smallest value outside the refused ones, and taking it shows that the refusals left
  // the exchange usable.
  EXPECT_OK(client.SetPeerPublicKey("\x02"));
}

TEST(KeyExchange, X25519FollowsRfc7748AndRefusesTheZeroPoint) {
  // RFC 7748 section 6.1.
  KeyExchange alice;
  // The fixed key pair is written straight into the fields, so GenerateEcKeys is not called.
  alice.is_ec = true;
  alice.own_key.curve_id = alice.peer_key.curve_id = CurveId::kX25519;
  alice.own_key.raw_private_key =
      FromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  alice.own_key.raw_public_key =
      FromHex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  ASSERT_OK(alice.SetPeerPublicKey(
      FromHex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f")));
  ByteString secret;
  ASSERT_OK(alice.ComputeSharedSecret(secret));
  EXPECT_EQ(ToHex(secret), "4a5a2c0d4eaf78d3bb62920725a17ba97daac1fa1ee86fda5540968d09d91c47");

  EXPECT_EQ(alice.SetPeerPublicKey(std::string(31, '\x09')), error::kFailed);
  // The length is right, so the value is taken here; the refusal comes from ComputeSharedSecret,
  // whose status must therefore be checked too.
  ASSERT_OK(alice.SetPeerPublicKey(std::string(32, '\0')));
  EXPECT_NE(alice.ComputeSharedSecret(secret), Status::Ok());
}

TEST(KeyExchange, EllipticSharesAgreeAndReportFieldBits) {
  const struct {
    int group;
    int bits;
    size_t share;
  } kCases[] = {{23, 256, 65}, {25, 528, 133}, {29, 256, 32}, {30, 448, 56}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.group);
    KeyExchange a, b(KeyExchange::kServerRole);
    for (KeyExchange* side : {&a, &b}) {
      side->is_ec = true;
      side->group = c.group;
      // The curve is set in peer_key before GenerateEcKeys, though no peer value has come yet;
      // own_key's is not set here.
      side->peer_key.curve_id = KeyExchange::CurveForGroup(c.group);
      ASSERT_OK(side->GenerateEcKeys());
      EXPECT_EQ(side->key_size, c.bits);
    }
    ByteString share_a, share_b, secret_a, secret_b;
    ASSERT_OK(a.GetKeyShareBytes(share_a));
    // The other accessor is used on purpose of coverage: the secrets agree only if both return a
    // form that SetPeerPublicKey takes.
    ASSERT_OK(b.GetOwnPublicValue(share_b));
    EXPECT_EQ(share_a.size(), c.share);
    ASSERT_OK(a.SetPeerPublicKey(share_b));
    ASSERT_OK(b.SetPeerPublicKey(share_a));
    ASSERT_OK(a.ComputeSharedSecret(secret_a));
    ASSERT_OK(b.ComputeSharedSecret(secret_b));
    EXPECT_EQ(secret_a, secret_b);
  }
  KeyExchange odd;
  odd.is_ec = true;
  odd.peer_key.curve_id = KeyExchange::CurveForGroup(26);
  // Three bytes are too short for a point, and this path reports kEcInvalidKey where a short
  // X25519 value gives kFailed.
  EXPECT_EQ(odd.SetPeerPublicKey("\x04\x01\x02"), error::kEcInvalidKey);
  EXPECT_EQ(KeyExchange::GroupForCurve(CurveId::kEd448), 30);
}

}  // namespace
}  // namespace vellumark
