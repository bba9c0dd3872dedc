/*
 * Tests EdDSA on Ed25519 and Ed448, with context and prehash variants, against published vectors
 * and hand-built signatures, and a legacy scheme against itself. The vector tests sign through
 * EccOperations, where SignerFor turns a seed into a complete key and ExpectSignature checks one
 * signature both ways; the refusal tests call the EdDsa functions directly. Because EdDSA
 * signatures are deterministic, the vectors can be compared byte for byte.
 */
#include "crypto/ec/eddsa.h"

#include <sstream>

#include "crypto/ec/ecc_operations.h"
#include "support/expect.h"
#include "support/vectors.h"

namespace vellumark {
namespace {

using test::FromHex;
using test::ToHex;

// CompleteKey has to run before SetKey: the key starts with a seed only, and signing also needs
// the public key derived from it.
EccOperations SignerFor(CurveId id, std::string_view seed) {
  EcKey key;
  key.curve_id = id;
  key.raw_private_key = seed;
  EXPECT_OK(EccOperations::CompleteKey(key));
  EccOperations signer;
  EXPECT_OK(signer.SetKey(key));
  return signer;
}

void ExpectSignature(const EccOperations& signer, std::string_view data, bool prehash,
                     std::string_view context, std::string_view expected) {
  ByteString signature;
  ASSERT_OK(signer.SignData(data, signature, prehash, context));
  EXPECT_EQ(ToHex(signature), ToHex(expected));
  bool valid = false;
  EXPECT_OK(signer.VerifyData(data, expected, valid, prehash, context));
  EXPECT_TRUE(valid);
  EXPECT_OK(signer.VerifyData(data, expected, valid, prehash, "another context"));
  EXPECT_FALSE(valid);
}

TEST(EdDsa, SignsTheEd25519Vectors) {
  std::istringstream lines(test::ReadFile(test::VectorPath("asymmetric/Ed25519/sign.input")));
  // Reads up to the next colon, skipping the line break before a field. Calls must follow the
  // order in the file: seed, public key, message, signature.
  const auto next_field = [&] {
    std::string hex;
    std::getline(lines >> std::ws, hex, ':');
    return FromHex(hex);
  };
  for (int line = 1; line <= 256; ++line) {
    SCOPED_TRACE(line);
    const EccOperations signer = SignerFor(CurveId::kEd25519, next_field().substr(0, 32));
    EXPECT_EQ(signer.GetKey().raw_public_key, next_field());
    // Read into a variable first, because C++ leaves the order of argument evaluation open, and
    // two next_field calls in one argument list could swap message and signature.
    const std::string message = next_field();
    ExpectSignature(signer, message, false, "", next_field().substr(0, 64));
  }
}

TEST(EdDsa, SignsTheEd448Vectors) {
  for (const auto& v : test::ReadRsp("asymmetric/Ed448/rfc8032.txt")) {
    SCOPED_TRACE(v.where);
    const EccOperations signer = SignerFor(CurveId::kEd448, v.Bytes("SECRET"));
    EXPECT_EQ(signer.GetKey().raw_public_key, v.Bytes("PUBLIC"));
    ExpectSignature(signer, v.Bytes("MESSAGE"), false, v.Has("CONTEXT") ? v.Bytes("CONTEXT") : "",
                    v.Bytes("SIGNATURE"));
  }
}

// RFC 8032 sections 7.2, 7.3 and 7.5.
TEST(EdDsa, SignsWithAContextAndAPrehash) {
  ExpectSignature(
      SignerFor(CurveId::kEd25519,
                FromHex("0305334e381af78f141cb666f6199f57bc3495335a256a95bd2a55bf546663f6")),
      FromHex("f726936d19c800494e3fdaff20b276a8"), false, "foo",
      FromHex("55a4cc2f70a54e04288c5f4cd1e45a7bb520b36292911876cada7323198dd87a"
              "8b36950b95130022907a7fb7c4e9b2d5f6cca685a587b4b21f4b888e4e7edb0d"));

  const std::string seed = FromHex(
      "833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42"
      "ef7822e0d5104127dc05d6dbefde69e3ab2cec7c867c6e2c49");
  const EccOperations ed25519 = SignerFor(CurveId::kEd25519, seed.substr(0, 32));
  const std::string ed25519ph = FromHex(
      "98a70222f0b8121aa9d30f813d683f809e462b469c7ff87639499bb94e6dae41"
      "31f85042463c2a355a2003d062adf5aaa10b8c61e636062aaad11c2a26083406");
  // With prehash set the caller hands in the SHA-512 digest; the verifier below gets the text
  // itself and false, and hashes it on its own.
  ExpectSignature(ed25519, Digest::Hash(DigestAlgorithm::kSha512, "abc"), true, "", ed25519ph);
  EXPECT_TRUE(EdDsa::VerifyEd25519ph("abc", false, "", ed25519.GetKey().raw_public_key, ed25519ph));

  const EccOperations ed448 = SignerFor(CurveId::kEd448, seed);
  const std::string ed448ph = FromHex(
      "822f6901f7480f3d5f562c592994d9693602875614483256505600bbc281ae381f54d6bce2ea911574932f52a4e6"
      "cadd78769375ec3ffd1b801a0d9b3f4030cd433964b6457ea39476511214f97469b57dd32dbc560a9a94d00bff07"
      "620464a3ad203df7dc7ce360c3cd3696d9d9fab90f00");
  ByteString signature;
  ASSERT_OK(ed448.SignHash(Digest::Hash(DigestAlgorithm::kShake256, "abc"), signature));
  EXPECT_EQ(signature, ed448ph);
  EXPECT_TRUE(EdDsa::VerifyEd448ph("abc", false, "", ed448.GetKey().raw_public_key, ed448ph));
}

TEST(EdDsa, PassesWycheproof) {
  REQUIRE_TEST_DATA();
  for (const auto& v : test::ReadWycheproof("ed25519_test.json")) {
    EXPECT_EQ(EdDsa::VerifyEd25519(v.Bytes("msg"), v.Bytes("publicKey.pk"), v.Bytes("sig")),
              v.Text("result") == "valid")
        << v.where;
  }
  for (const auto& v : test::ReadWycheproof("ed448_test.json")) {
    EXPECT_EQ(EdDsa::VerifyEd448(v.Bytes("msg"), "", v.Bytes("publicKey.pk"), v.Bytes("sig")),
              v.Text("result") == "valid")
        << v.where;
  }
}

TEST(EdDsa, RefusesEd448PointsWithAZeroY) {
  const ByteString real_key =
      SignerFor(CurveId::kEd448, std::string(57, 'k')).GetKey().raw_public_key;
  for (const ByteString& key : {real_key, ByteString(57, '\0')}) {
    // In Ed448 y = 0 means x = 1 or -1, points of order four. With S = 0 the equation asks for R =
    // -kA, and under the all-zero key an odd k gives such a point, which one of the two signs
    // matches. Since k depends on the message, several are tried.
    for (const char sign : {'\0', '\x80'}) {
      std::string signature(114, '\0');
      signature[56] = sign;
      for (int message = 0; message < 12; ++message) {
        EXPECT_FALSE(EdDsa::VerifyEd448(Concat(message), "", key, signature));
      }
    }
  }
}

TEST(EdDsa, RefusesPublicKeysThatAreNotCanonical) {
  // Under the neutral point as key, R = that point and S = 0 sign everything.
  const auto verifies = [](const std::string& key) {
    // In little-endian order 1 followed by zeros is y = 1, the neutral point; the second half, all
    // zeros, is S.
    const std::string signature = "\1" + std::string(2 * key.size() - 1, '\0');
    return key.size() == 32 ? EdDsa::VerifyEd25519("", key, signature)
                            : EdDsa::VerifyEd448("", "", key, signature);
  };
  for (const size_t size : {32, 57}) {
    const std::string head = "\1" + std::string(size - 2, '\0');
    // The canonical form passes, so the refusals below come from the encoding and not from the
    // point.
    EXPECT_TRUE(verifies(head + '\0'));
    EXPECT_FALSE(verifies(head + '\x80')) << "x = -0";
  }
  // p is 2^255 - 19 and its first byte is ED, so EE makes p + 1, which would reduce to y = 1.
  EXPECT_FALSE(verifies("\xEE" + std::string(30, '\xFF') + '\x7F')) << "y = p + 1";
  EXPECT_FALSE(verifies("\1" + std::string(55, '\0') + '\1')) << "a stray bit";
}

TEST(EdDsa, RefusesBadSigningArguments) {
  const std::string seed(32, 'a');
  const ByteString key = SignerFor(CurveId::kEd25519, seed).GetKey().raw_public_key;
  ByteString out;
  // The seed must match the public key: signing one message under two public keys would reuse the
  // nonce and reveal the scalar.
  EXPECT_EQ(EdDsa::SignEd25519("", key, std::string(32, 'b'), out), error::kEcInvalidKey);
  EXPECT_EQ(EdDsa::SignEd25519("", key, seed.substr(1), out), error::kEdDsaKeyLength);
  EXPECT_EQ(EdDsa::SignEd25519ctx("", "", key, seed, out), error::kEdDsaContext);
  // The context length is stored in one byte, so 255 is the longest, as the last call confirms.
  EXPECT_EQ(EdDsa::SignEd25519ctx("", std::string(256, 'c'), key, seed, out), error::kEdDsaContext);
  EXPECT_EQ(EdDsa::SignEd25519ph(seed, true, "", key, seed, out), error::kEdDsaPrehash);
  EXPECT_TRUE(out.empty());
  EXPECT_OK(EdDsa::SignEd25519ctx("", std::string(255, 'c'), key, seed, out));
}

TEST(EdDsa, LegacySchemeVerifiesItsOwnSignatures) {
  ByteString record, key, signature;
  for (char filler = 'a'; filler < 'i'; ++filler) {
    ASSERT_OK(EdDsa::DeriveLegacyKeyRecord(std::string(32, filler), record));
    ASSERT_OK(EdDsa::GetLegacyPublicKey(record, key));
    // The signature still comes from the round before, or is empty in the first one.
    EXPECT_FALSE(EdDsa::VerifyLegacy("text", key, signature)) << "the previous key's";
    ASSERT_OK(EdDsa::SignLegacy("text", record, signature));
    EXPECT_TRUE(EdDsa::VerifyLegacy("text", key, signature));
    EXPECT_FALSE(EdDsa::VerifyLegacy("test", key, signature));
  }
  EXPECT_EQ(EdDsa::SignLegacy("", std::string(143, '\0'), signature), error::kEdDsaRecordLength);
  // The length of 144 is right here, so it is the scalar in the record that is refused.
  EXPECT_EQ(EdDsa::SignLegacy("", std::string(144, '\xFF'), signature), error::kEdDsaRecordScalar);
}

}  // namespace
}  // namespace vellumark
