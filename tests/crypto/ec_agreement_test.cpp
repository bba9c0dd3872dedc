/*
 * Tests key agreement: X25519 and X448, ECDH on Weierstrass curves, the key derivations applied to
 * the shared secret, and hybrid encryption built on them. Results are held against published
 * vectors, openssl, a Python script, or the same function with processor features hidden. The
 * EcAgreement tests share a fixture whose engine owns one key while a second key on the same curve
 * plays the peer, so a secret can be computed from either side. For hybrid messages, SetupHybrid
 * has to come before encryption and again, with the other direction, before decryption.
 */
#include <random>

#include "crypto/ec/ecc_engine.h"
#include "crypto/ec/montgomery_curve.h"
#include "platform/cpu_features.h"
#include "support/expect.h"
#include "support/tools.h"
#include "support/vectors.h"
#include "symmetric_support.h"

namespace vellumark {
namespace {

using test::ToHex;

/// X25519 runs on four words with MULX and ADX where the processor has them, on five limbs of 51
/// bits elsewhere.
class MontgomeryLadder : public test::OnBothPaths {};
INSTANTIATE_ON_BOTH_PATHS(MontgomeryLadder);

TEST_P(MontgomeryLadder, PassesTheRfcVectors) {
  for (const std::string name : {"X25519", "X448"}) {
    for (const auto& v : test::ReadRsp("asymmetric/" + name + "/rfc7748.txt")) {
      const auto function = name == "X448" ? EdwardsMath::X448 : EdwardsMath::X25519;
      ByteString out;
      EXPECT_OK(function(v.Bytes("INPUT_SCALAR"), v.Bytes("INPUT_U"), out));
      EXPECT_EQ(out, v.Bytes("OUTPUT_U")) << v.where;
    }
  }
}

// RFC 7748 section 5.2: each result becomes the next scalar, the scalar the next u. A thousand
// rounds pass through values that no short list of vectors reaches.
TEST_P(MontgomeryLadder, GivesTheRfcResultAfterAThousandRounds) {
  // Little-endian 9, the u coordinate of the base point, serves as the first scalar too.
  ByteString k = test::FromHex("0900000000000000000000000000000000000000000000000000000000000000");
  ByteString u = k;
  for (int i = 0; i < 1000; ++i) {
    ByteString next;
    ASSERT_OK(EdwardsMath::X25519(k, u, next));
    // u must take the old scalar before k is overwritten. The second round thus multiplies u = 9
    // by the result of the first.
    u = std::move(k);
    k = std::move(next);
  }
  EXPECT_EQ(ToHex(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

// openssl derives the same secret from our keys, written as PKCS#8 and SubjectPublicKeyInfo
// (RFC 8410), on either path.
TEST_P(MontgomeryLadder, AgreesWithOpenssl) {
  const test::TempDir dir;
  // A fixed seed gives the same keys in each run, so a failure can be repeated.
  std::mt19937_64 random(7748);
  const auto random_bytes = [&] {
    ByteString bytes(32, '\0');
    for (uint8_t& byte : bytes.mutable_bytes()) byte = static_cast<uint8_t>(random());
    return bytes;
  };
  for (int i = 0; i < 4; ++i) {
    const ByteString own = random_bytes(), peer = random_bytes();
    ByteString peer_public, secret;
    ASSERT_OK(EdwardsMath::X25519PublicFromPrivate(peer, peer_public));
    ASSERT_OK(EdwardsMath::X25519(own, peer_public, secret));
    // The fixed headers fit only because each key has exactly 32 bytes. The private header has 16
    // bytes, so 48 in all, of which the outer length 0x2e counts the 46 after itself; the public
    // one has 12, and 0x2a counts 42 of 44.
    dir.Write("own.der", Concat(test::FromHex("302e020100300506032b656e04220420"), own));
    dir.Write("peer.der", Concat(test::FromHex("302a300506032b656e032100"), peer_public));
    EXPECT_EQ(ToHex(secret), ToHex(dir.Run("openssl pkeyutl -derive -keyform DER -inkey own.der "
                                           "-peerform DER -peerkey peer.der")));
  }
}

// Random scalars on u coordinates that the decoding treats apart: the top bit set, which is
// ignored, and values from p to 2^255 - 1, which are taken modulo p.
TEST(MontgomeryCurves, X25519AgreesOnBothPaths) {
  std::mt19937_64 random(25519);
  const auto random_bytes = [&] {
    ByteString bytes(32, '\0');
    for (uint8_t& byte : bytes.mutable_bytes()) byte = static_cast<uint8_t>(random());
    return bytes;
  };
  std::vector<ByteString> points;
  for (int i = 0; i < 64; ++i) points.push_back(random_bytes());
  // p is 2^255 - 19, so in little-endian order its lowest byte is 0xED and its highest 0x7F, with
  // 0xFF between. The three low bytes give p, p + 1 and 2^255 - 1, each first with the ignored top
  // bit set and then without.
  for (const uint8_t low : {0xED, 0xEE, 0xFF}) {
    ByteString u(32, '\xFF');
    u.mutable_bytes()[0] = low;
    points.push_back(u);
    u.mutable_bytes()[31] = 0x7F;
    points.push_back(u);
  }
  for (const ByteString& u : points) {
    SCOPED_TRACE(ToHex(u));
    const ByteString scalar = random_bytes();
    ByteString native, portable;
    const Status native_status = EdwardsMath::X25519(scalar, u, native);
    platform::HideCpuFeaturesForTesting(true);
    const Status portable_status = EdwardsMath::X25519(scalar, u, portable);
    // The features must be visible again before the next point, or the native result would come
    // from the portable code too and the comparison would prove nothing.
    platform::HideCpuFeaturesForTesting(false);
    // Success is not demanded, since p and p + 1 stand for 0 and 1, points of small order whose
    // product is all zeros. Both paths just have to report the same.
    EXPECT_EQ(native_status, portable_status);
    EXPECT_EQ(ToHex(native), ToHex(portable));
  }
}

TEST(MontgomeryCurves, PassWycheproof) {
  REQUIRE_TEST_DATA();
  for (const std::string name : {"x25519", "x448"}) {
    for (const auto& v : test::ReadWycheproof(name + "_test.json")) {
      SCOPED_TRACE(v.where);
      EcKey peer;
      peer.curve_id = EcKey::GetCurveIdFromName(name);
      peer.raw_public_key = v.Bytes("public");
      ByteString z;
      const Status status = EccEngine::ComputeSharedSecret(v.Bytes("private"), peer, false, z);
      // The order of the cases matters: a vector marked invalid must fail for its operand length,
      // and only then does an all-zero secret call for its own error. Everything else, whatever
      // its mark, must agree.
      if (v.Text("result") == "invalid") {
        EXPECT_EQ(status, error::kCurveOperandLength);
      } else if (CurveParams::BitLength(v.Bytes("shared")) == 0) {
        EXPECT_EQ(status, error::kZeroSharedSecret);
      } else {
        EXPECT_OK(status);
        EXPECT_EQ(z, v.Bytes("shared"));
      }
    }
  }
}

TEST(Ecdh, PassesWycheproof) {
  REQUIRE_TEST_DATA();
  for (const auto& v : test::ReadWycheproof("ecdh_secp256r1_ecpoint_test.json")) {
    SCOPED_TRACE(v.where);
    EcKey peer;
    ByteString z;
    // A point refused by SetPublicPoint and a failed computation both count as no agreement; the
    // second call runs only if the first succeeds.
    const bool agreed = peer.SetPublicPoint(v.Bytes("public")).ok() &&
                        EccEngine::ComputeSharedSecret(v.Bytes("private"), peer, false, z).ok();
    EXPECT_EQ(agreed, v.Text("result") != "invalid");
    // A failed agreement must leave no secret behind, so z is expected to be empty.
    EXPECT_EQ(z, agreed ? v.Bytes("shared") : "");
  }
}

TEST(Ecdh, PassesTheBrainpoolVectorsAndChecksThePointItself) {
  for (const auto& v : test::ReadRsp("asymmetric/ECDH/brainpool.txt")) {
    EcKey peer;
    peer.curve_id = EcKey::GetCurveIdFromName(v.Text("curve"));
    peer.public_x = v.Bytes("x_qB");
    peer.public_y = v.Bytes("y_qB");
    ByteString x, y;
    ASSERT_OK(EccEngine::EcdhCompute(v.Bytes("dA"), peer, true, x, y));
    EXPECT_EQ(Concat(x, y), v.Bytes("x_Z") + v.Bytes("y_Z"));
    // A private scalar has to lie below the order, so n itself is the smallest value too large.
    EXPECT_EQ(EccEngine::EcdhCompute(peer.GetCurveParams()->n, peer, false, x, y),
              error::kEcInvalidKey);
    // For a given x only y and p - y lie on the curve, so flipping the lowest bit of y moves the
    // point off it. This comes last because it spoils the peer.
    peer.public_y.mutable_bytes().back() ^= 1;
    EXPECT_EQ(EccEngine::EcdhCompute(v.Bytes("dA"), peer, false, x, y), error::kEcInvalidKey);
  }
}

// Provides an engine with its own key, a copy of that key including the private scalar, and a peer
// generated on the same curve. If SetUp fails an assertion, GoogleTest skips the test body.
class EcAgreement : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_OK(engine_.GetKey(true, key_));
    ASSERT_OK(EcKey::Generate(key_.curve_id, peer_));
  }

  EccEngine engine_;
  EcKey key_;
  EcKey peer_;
  test::TempDir dir_;
};

TEST_F(EcAgreement, DerivesKeysAsOpensslDoes) {
  ByteString z, out;
  // Computed from the peer's private scalar and the engine's public point, the reverse of what the
  // engine does below, so both sides reach the same z.
  ASSERT_OK(EccEngine::ComputeSharedSecret(peer_.private_scalar, key_, false, z));
  const std::string seed(64, 's');
  const struct {
    AgreementKdf kdf;
    std::string command;
  } kCases[] = {
      {AgreementKdf::kSha384, "dgst -binary -sha384"},
      {AgreementKdf::kMd5, "dgst -binary -md5"},
      {AgreementKdf{50}, "dgst -binary -sha1"},
      {AgreementKdf::kHmacSha1, "dgst -binary -sha1 -hmac key"},
      {AgreementKdf::kHmacMd5, "dgst -binary -md5 -hmac key"},
      {AgreementKdf::kTls1Prf, "kdf -binary -keylen 48 -kdfopt digest:MD5-SHA1 -kdfopt hexsecret:" +
                                   ToHex(z) + " -kdfopt seed:label" + seed + " TLS1-PRF"},
  };
  for (const auto& c : kCases) {
    ASSERT_OK(engine_.AgreeWithKdf(peer_, c.kdf, "label", seed, "key", out));
    // The digests and HMACs read label, secret and seed from standard input in that order. The TLS
    // PRF gets its secret and seed as options instead, with the label put in front of the seed.
    EXPECT_EQ(out, dir_.Run("openssl " + c.command, Concat("label", z, seed))) << c.command;
  }
  // The five pieces are joined in order into the single info "abcde". An output of 32 bytes
  // exceeds one SHA-1 block of 20, so the counter must advance to a second block that is then cut.
  ASSERT_OK(engine_.AgreeWithConcatKdf(peer_, "SHA1", {"a", "b", "c", "d", "e"}, out));
  EXPECT_EQ(out, dir_.Run("openssl kdf -binary -keylen 32 -kdfopt digest:SHA1 -kdfopt hexkey:" +
                          ToHex(z) + " -kdfopt info:abcde SSKDF"));
}

TEST_F(EcAgreement, RefusesIncompleteRequests) {
  ByteString out;
  const auto agree = [&](AgreementKdf kdf, std::string_view label, size_t seed_size) {
    return engine_.AgreeWithKdf(peer_, kdf, label, std::string(seed_size, 's'), {}, out);
  };
  // The PRF wants a seed of 64 bytes; one byte less is refused.
  EXPECT_EQ(agree(AgreementKdf::kTls1Prf, "label", 63), error::kEcBadPrfSeed);
  EXPECT_EQ(agree(AgreementKdf::kTls1Prf, "", 64), error::kEcNoPrfLabel);
  EXPECT_EQ(engine_.AgreeWithConcatKdf(peer_, "", {"a", "b"}, out), error::kEcNoPartyVInfo);
  peer_.curve_id = CurveId::kSecp256k1;
  EXPECT_EQ(agree(AgreementKdf::kRaw, "", 0), error::kEcCurveMismatch);
  // The curve still differs here, so the expected error shows that a missing public key is noticed
  // before the mismatch. Clearing y alone is enough.
  peer_.public_y.Clear();
  EXPECT_EQ(agree(AgreementKdf::kRaw, "", 0), error::kEcNoPublicKey);
  EXPECT_TRUE(out.empty());
}

/// Opens the four kinds of message in HybridMessagesOpenElsewhereAndHere.
constexpr char kOpenHybridMessage[] = R"(
import hashlib, hmac, sys
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers import Cipher, aead, algorithms, modes
data = sys.stdin.buffer.read()
mode, d, point, rest = data[0], data[1:33], data[33:98], data[98:]
z = ec.derive_private_key(int.from_bytes(d, "big"), ec.SECP256R1()).exchange(
    ec.ECDH(), ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), point))
def kdf(secret, info):
    return b"".join(hashlib.sha256(secret + i.to_bytes(4, "big") + info).digest() for i in range(4))
if mode == 3:
    k = kdf(z, point)
    plain = aead.AESGCM(k[:32]).decrypt(k[32:48], rest, None)
else:
    k, body = kdf(point + z, b"one"), rest[:-20]
    if mode == 2:
        mac_key, plain = k[:20], bytes(a ^ b for a, b in zip(body, k[20:]))
    else:
        cipher = algorithms.TripleDES(k[:24]) if mode else algorithms.AES(k[:32])
        mac_key = k[len(cipher.key):][:20]
        plain = Cipher(cipher, modes.CBC(bytes(cipher.block_size // 8))).decryptor().update(body)
        plain = plain[:-plain[-1]]
    assert rest[-20:] == hmac.digest(mac_key, body + b"two" + (24).to_bytes(8, "big"), "sha1")
sys.stdout.buffer.write(plain)
)";

// Each message is opened by the script and then by the engine. It consists of an uncompressed
// point of 65 bytes, the ciphertext, and a tag of 20 bytes for HMAC or 16 for GCM.
TEST_F(EcAgreement, HybridMessagesOpenElsewhereAndHere) {
  const std::string text = "A message of more than two cipher blocks.";
  for (const HybridCipher mode : {HybridCipher::kAesCbc, HybridCipher::kTripleDesCbc,
                                  HybridCipher::kXor, HybridCipher::kAesGcm}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const HybridSettings settings{.cipher_mode = mode,
                                  .kdf_hash = HybridHash::kSha256,
                                  .shared_info1 = "one",
                                  .shared_info2 = "two"};
    ByteString message, out;
    ASSERT_OK(engine_.SetupHybrid(settings, true));
    ASSERT_OK(engine_.HybridEncrypt(text, message));
    // The script cuts its input at fixed offsets: one byte of mode, 32 of private scalar, 65 of
    // point. It also relies on the enumerators' numbers, with 0 for AES-CBC, 1 for triple DES, 2
    // for XOR and 3 for GCM.
    EXPECT_EQ(dir_.Python(kOpenHybridMessage,
                          Concat(static_cast<char>(mode), key_.private_scalar, message)),
              text);

    ASSERT_OK(engine_.SetupHybrid(settings, false));
    ASSERT_OK(engine_.HybridDecrypt(message, out));
    EXPECT_EQ(out, text);
    // 70 bytes leave 5 after the point, too few for either tag.
    EXPECT_EQ(engine_.HybridDecrypt(message.view().substr(0, 70), out), error::kEcBadMessage);
    // Byte 40 lies in the point's y coordinate, so the point leaves the curve. Byte 70 is in the
    // ciphertext and the last one in the tag, and both must fail authentication; in the CBC modes
    // no separate padding error may appear.
    for (const size_t position : {size_t{40}, size_t{70}, message.size() - 1}) {
      ByteString altered = message;
      altered.mutable_bytes()[position] ^= 1;
      EXPECT_EQ(engine_.HybridDecrypt(altered, out), position < 65 ? error::kEcInvalidKey
                                                     : mode == HybridCipher::kAesGcm
                                                         ? error::kTagMismatch
                                                         : error::kEcBadMessage);
      // The successful decryption had put the text into out, so finding it empty shows that
      // refusals clear it.
      EXPECT_TRUE(out.empty());
    }
  }
}

TEST_F(EcAgreement, RefusesBadHybridSettings) {
  ByteString out;
  // No SetupHybrid has run on this fresh engine, so there are no settings to decrypt with.
  EXPECT_EQ(engine_.HybridDecrypt("message", out), error::kEcInvalidParameter);
  // RIPEMD-160 has an enumerator and is still refused for key derivation, unlike the two cases
  // below, whose numbers are cast into the enums.
  EXPECT_EQ(engine_.SetupHybrid({.kdf_hash = HybridHash::kRipemd160}, true), error::kEcBadKdfHash);
  EXPECT_EQ(engine_.SetupHybrid({.mac_hash = HybridHash{6}}, true), error::kEcBadMacHash);
  EXPECT_EQ(engine_.SetupHybrid({.cipher_mode = HybridCipher{4}}, true), error::kEcBadCipher);
  // Default settings do not help on X25519: the curve itself is refused.
  EXPECT_EQ(EccEngine(CurveId::kX25519).SetupHybrid({}, true), error::kEcUnsupportedCurve);
}

}  // namespace
}  // namespace vellumark
