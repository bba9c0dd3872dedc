/*
 * Tests ECDSA signing and verification, and key agreement, mainly by exchanging keys, signatures
 * and secrets with the openssl command line and by replaying published verdicts. Keys reach the
 * code through an engine, through the provider or directly as curve parameters and scalars, and
 * signatures travel both as raw r and s and as DER. Later tests cover refused keys and signatures,
 * a failing entropy source and the completion of a private key. Two global settings, hidden
 * processor features and the entropy function, are switched here and have to be restored by the
 * test that changed them.
 */
#include "crypto/ec/ecdsa.h"
#include "crypto/ec/ec_arithmetic.h"
#include "crypto/ec/ecc_operations.h"
#include "crypto/pk/signature_codec.h"
#include "crypto/provider/crypto_provider.h"
#include "crypto/random/random_source.h"
#include "platform/cpu_features.h"
#include "platform/entropy.h"
#include "support/expect.h"
#include "support/vectors.h"

namespace vellumark {
namespace {

using test::FromHex;
using test::ToHex;

EccEngine EngineFor(const EcKey& key) {
  EccEngine engine;
  EXPECT_OK(engine.SetKey(key));
  return engine;
}

// The verdict starts as true so that a VerifyHash which succeeds without writing one shows up in
// the tests that expect a refusal. A bad signature is a verdict, not an error: the status stays
// OK.
bool Verifies(const EccEngine& engine, std::string_view hash, std::string_view signature) {
  bool valid = true;
  EXPECT_OK(engine.VerifyHash(hash, signature, valid));
  return valid;
}

// Runs once for each curve from WeierstrassCurves. Every instance has its own directory, where
// OpensslKey leaves the key file for the openssl commands that follow.
class WeierstrassCurve : public testing::TestWithParam<CurveId> {
 protected:
  /// Has openssl make a key in `file`, and reads its private part.
  EcKey OpensslKey(const std::string& file) const {
    EcKey key;
    key.curve_id = GetParam();
    const std::string oid(key.GetOid());
    // The inner command turns the OID into openssl's own name for the curve, which can differ from
    // other names in use: it knows secp256r1 as prime256v1.
    dir_.Run(
        "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:$(openssl asn1parse -genstr "
        "OID:" +
        oid + " | sed 's/.*://') -out " + file);
    // SEQUENCE { INTEGER 1, OCTET STRING d, ... }
    const std::string der = dir_.Run("openssl ec -outform DER -no_public -in " + file);
    // Byte 6 is the length of d and byte 7 its start, as long as the SEQUENCE length takes one
    // byte. Leaving out the public key ensures that: for P-521 its 133 bytes alone would exceed
    // the 127 that one byte can state.
    key.private_scalar = der.substr(7, ByteAt(der, 6));
    EXPECT_OK(key.CompletePublicKey());
    return key;
  }

  test::TempDir dir_;
};

TEST_P(WeierstrassCurve, WorksWithOpenssl) {
  const EcKey key = OpensslKey("own.pem");
  const EccEngine engine = EngineFor(key);

  for (const bool compressed : {false, true}) {
    ByteString point;
    ASSERT_OK(key.EncodePublicPoint(compressed, point));
    EXPECT_TRUE(dir_.Run(std::string("openssl ec -in own.pem -pubout -outform DER -conv_form ") +
                         (compressed ? "compressed" : "uncompressed"))
                    .ends_with(point.view()));
    EcKey decoded;
    // An encoded point does not name its curve, so the curve has to be set first.
    decoded.curve_id = key.curve_id;
    ASSERT_OK(decoded.SetPublicPoint(point));
    EXPECT_EQ(decoded.public_y, key.public_y);
  }

  // Longer than the order of some curves, and shorter than that of others.
  const ByteString hash = Digest::Hash(DigestAlgorithm::kSha384, "contract");
  ByteString signature;
  ASSERT_OK(engine.SignHash(hash, signature));
  // r and s each take the byte size of the order n, which can be larger than the field size.
  EXPECT_EQ(signature.size(), 2 * key.GetCurveParams()->n.size());
  EXPECT_TRUE(Verifies(engine, hash, signature));
  ASSERT_OK(EcdsaSignatureCodec::RawToDer(signature, signature));
  dir_.Write("signature", signature);
  dir_.Run("openssl pkeyutl -verify -inkey own.pem -sigfile signature", hash);
  EXPECT_TRUE(Verifies(engine, hash, dir_.Run("openssl pkeyutl -sign -inkey own.pem", hash)));

  ByteString secret;
  // OpensslKey writes peer.pem while the arguments are built, so this call must come before the
  // command that reads the file.
  ASSERT_OK(engine.AgreeWithKdf(OpensslKey("peer.pem"), AgreementKdf::kRaw, {}, {}, {}, secret));
  EXPECT_EQ(secret, dir_.Run("openssl pkey -in peer.pem -pubout -out peer.pub && "
                             "openssl pkeyutl -derive -inkey own.pem -peerkey peer.pub"));
}

// The carries of the P-256 field take a different course for each key and nonce, so one key
// proves little: for many, on the processor's kernels and on the portable code (a copy of the
// curve's parameters gets arithmetic of its own), our signatures verify under openssl, openssl's
// verify under us, and the shared secrets agree with openssl's.
TEST(Ecdsa, AgreesWithOpensslOnP256ForManyKeysOnBothPaths) {
  constexpr int kKeys = 16;
  test::TempDir dir;
  dir.Run("for i in $(seq 0 " + std::to_string(kKeys - 1) +
          "); do openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out k$i.pem && "
          "openssl pkey -in k$i.pem -pubout -out k$i.pub || exit 1; done");
  std::vector<EcKey> keys(kKeys);
  for (int i = 0; i < kKeys; ++i) {
    keys[i].curve_id = CurveId::kSecp256r1;
    // SEQUENCE { INTEGER 1, OCTET STRING d, ... }
    const std::string der =
        dir.Run("openssl ec -outform DER -no_public -in k" + std::to_string(i) + ".pem");
    keys[i].private_scalar = der.substr(7, ByteAt(der, 6));
    // openssl's point, so that a fault of ours cannot hide in the keys themselves.
    const std::string point =
        dir.Run("openssl ec -pubout -outform DER -in k" + std::to_string(i) + ".pem");
    keys[i].public_x = point.substr(point.size() - 64, 32);
    keys[i].public_y = point.substr(point.size() - 32);
  }
  const CurveParams& shared = *keys[0].GetCurveParams();
  const CurveParams copy = shared;
  for (const bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable" : "native");
    const CurveParams& curve = portable ? copy : shared;
    for (int i = 0; i < kKeys; ++i) {
      const std::string own = "k" + std::to_string(i), peer = "k" + std::to_string((i + 1) % kKeys);
      SCOPED_TRACE(own);
      const ByteString hash = Digest::Hash(DigestAlgorithm::kSha256, own);
      const EcPoint public_key{keys[i].public_x, keys[i].public_y};
      const EcKey& other = keys[(i + 1) % kKeys];
      ByteString signature, der, raw;
      // Only our own arithmetic runs with the features hidden. The assertions wait until they are
      // shown again, because a failed ASSERT leaves the test at once and would keep them hidden
      // for whatever runs next.
      platform::HideCpuFeaturesForTesting(portable);
      const Status signed_ok =
          Ecdsa::Sign(curve, keys[i].private_scalar, hash, RandomSource::Shared(), signature);
      const auto arithmetic = EcArithmetic::For(curve);
      const auto point = arithmetic->ScalarMultiplyBase(keys[i].private_scalar);
      const auto secret =
          arithmetic->ScalarMultiply(keys[i].private_scalar, {other.public_x, other.public_y});
      platform::HideCpuFeaturesForTesting(false);
      ASSERT_OK(signed_ok);
      ASSERT_TRUE(point && secret);
      EXPECT_EQ(point->x, public_key.x);
      EXPECT_EQ(point->y, public_key.y);
      ASSERT_OK(EcdsaSignatureCodec::RawToDer(signature, der));
      dir.Write("signature", der);
      EXPECT_NO_THROW(
          dir.Run("openssl pkeyutl -verify -inkey " + own + ".pem -sigfile signature", hash));
      ASSERT_OK(EcdsaSignatureCodec::DerToRaw(
          dir.Run("openssl pkeyutl -sign -inkey " + own + ".pem", hash), 32, raw));
      platform::HideCpuFeaturesForTesting(portable);
      const bool verified =
          Ecdsa::Verify(curve, public_key, hash, raw.view().substr(0, 32), raw.view().substr(32));
      platform::HideCpuFeaturesForTesting(false);
      EXPECT_TRUE(verified);
      EXPECT_EQ(secret->x, dir.Run("openssl pkeyutl -derive -inkey " + own + ".pem -peerkey " +
                                   peer + ".pub"));
    }
  }
}

// Curves are picked by a property of the key and not from a fixed list, so a new catalogue entry
// is tested against openssl without a change here.
std::vector<CurveId> WeierstrassCurves() {
  std::vector<CurveId> ids;
  for (int id = 0; id < kCurveCount; ++id) {
    EcKey key;
    key.curve_id = CurveId{id};
    if (!key.IsRawKeyCurve()) ids.push_back(key.curve_id);
  }
  return ids;
}

// The curve name becomes part of the test name, so it may hold only letters, digits and
// underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(Named, WeierstrassCurve, testing::ValuesIn(WeierstrassCurves()),
                         [](const auto& c) { return std::string(EcKey::GetCurveName(c.param)); });

TEST(Ecdsa, PassesWycheproof) {
  REQUIRE_TEST_DATA();
  for (const char* file : {"ecdsa_secp256r1_sha256_test.json", "ecdsa_secp521r1_sha512_test.json",
                           "ecdsa_brainpoolP256r1_sha256_test.json"}) {
    for (const auto& v : test::ReadWycheproof(file)) {
      SCOPED_TRACE(v.where);
      EcKey key;
      key.curve_id = EcKey::GetCurveIdFromName(v.Text("publicKey.curve"));
      ASSERT_OK(key.SetPublicPoint(v.Bytes("publicKey.uncompressed")));
      const ByteString hash =
          Digest::Hash(Digest::FindByName(v.Text("sha")).value(), v.Bytes("msg"));
      // Only the word valid counts as acceptance; a vector with any other result has to be
      // refused.
      EXPECT_EQ(Verifies(EngineFor(key), hash, v.Bytes("sig")), v.Text("result") == "valid")
          << v.Text("comment");
    }
  }
}

TEST(Ecdsa, AgreesWithTheNistVerdicts) {
  const std::map<std::string, CurveId> curves = {{"P-256", CurveId::kSecp256r1},
                                                 {"P-384", CurveId::kSecp384r1},
                                                 {"P-521", CurveId::kSecp521r1}};
  int count = 0;
  for (const auto& v : test::ReadRsp("asymmetric/ECDSA/FIPS_186-3/SigVer.rsp")) {
    const std::string& section = v.Text("section");
    // A section reads like P-256,SHA-1: five characters of curve, a separator, then the digest
    // name.
    const auto curve = curves.find(section.substr(0, 5));
    if (curve == curves.end()) continue;
    SCOPED_TRACE(v.where);
    EcKey key;
    key.curve_id = curve->second;
    key.public_x = v.Bytes("Qx");
    key.public_y = v.Bytes("Qy");
    const ByteString signature = Concat(EcKey::FitInteger(v.Bytes("R"), key.GetSize()),
                                        EcKey::FitInteger(v.Bytes("S"), key.GetSize()));
    bool valid = false;
    ASSERT_OK(EngineFor(key).VerifyData(v.Bytes("Msg"), signature,
                                        Digest::FindByName(section.substr(6)).value(), valid));
    EXPECT_EQ(valid, v.Text("Result").starts_with('P'));
    ++count;
  }
  // Catches vectors that the parser or the curve filter dropped without a failure.
  EXPECT_EQ(count, 225);
}

TEST(Ecdsa, TriesARawSignatureThatReadsAsDer) {
  // Any r that is an x coordinate and any s are a signature under the key r^-1 (sR - eG).
  const std::string hash(32, 'h');
  EcKey key;
  ASSERT_OK(key.SetPublicPoint(
      FromHex("0414a1f65966fbe7ad90a1c494c3651b0a4a34c8ddeb880ff5f7241347039b5c3d"
              "f205f3f417df1d50edd1361cb72c6b29a494276ecc3c4ef1ac22679d9ca63240")));
  // The bytes 30 3e announce 62 more, which makes 64, the raw length for a 32-byte order. Read as
  // DER this holds two 29-byte integers, but the key was solved for the raw reading, so the look
  // of the bytes cannot decide between the forms.
  const std::string signature = FromHex(
      "303e021d01010101010101010101010101010101010101010101010101010101"
      "01021d2222222222222222222222222222222222222222222222222222222222");
  ASSERT_TRUE(EcdsaSignatureCodec::LooksLikeDer(signature));
  EXPECT_TRUE(Verifies(EngineFor(key), hash, signature));
}

TEST(Ecdsa, AcceptsAnSAboveTheFieldSizeWhereTheOrderExceedsThePrime) {
  // s = 2^(8 * field size) + 12345 < n; the keys were solved for with a plain affine reference
  // and openssl verifies both signatures.
  const struct {
    CurveId curve;
    const char* point;
    const char* der;
  } kCases[] = {
      {CurveId::kSecp160k1,
       "045b36713154321b761ac4a63d363ad653ea7b7708aedb5dc81da986eefb436caf6062ad72d497c417",
       "302d02140299ced66971328087fbb8d60eb447b37d13df2b02150100000000000000000000000000000000"
       "00003039"},
      {CurveId::kSecp224k1,
       "0474542afa7a58d15d09be91b5ecc5b6c0437ec3aae9db5e6bf1046fd18d84e2b116a52664d1ca6bb203a2"
       "ccbca2d042a6cef1ef77d634ad20",
       "303e021d00b62dc60c593e2ff8f5f4b807fd98cd35fe9f496fd2c5e2ee29fe5f57021d01000000000000"
       "00000000000000000000000000000000000000003039"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(EcKey::GetCurveName(c.curve));
    EcKey key;
    key.curve_id = c.curve;
    ASSERT_OK(key.SetPublicPoint(FromHex(c.point)));
    CryptoProvider provider;
    ASSERT_OK(provider.SetEcKey(key));
    const ByteString hash = Digest::Hash(DigestAlgorithm::kSha256, "contract");
    bool valid = false;
    EXPECT_OK(provider.EcdsaVerifyHash(hash, FromHex(c.der), valid));
    EXPECT_TRUE(valid);
    ByteString raw;
    // For secp160k1 the order needs 21 bytes against 20 for the field. At field width s would lose
    // its leading 01 and shrink to 12345.
    ASSERT_OK(EcdsaSignatureCodec::DerToRaw(FromHex(c.der), key.GetCurveParams()->n.size(), raw));
    EXPECT_TRUE(Verifies(EngineFor(key), hash, raw));
  }
}

TEST(Ecdsa, RefusesARawSignatureOfAnyOtherLength) {
  EcKey key;
  EccEngine engine;
  ASSERT_OK(engine.GetKey(true, key));
  const ByteString hash = Digest::Hash(DigestAlgorithm::kSha256, "contract");
  ByteString signature;
  ASSERT_OK(engine.SignHash(hash, signature));
  ASSERT_TRUE(Verifies(engine, hash, signature));
  const std::string raw(signature.view());
  const size_t size = raw.size() / 2;
  const std::string zero(1, '\0');
  // The case with padded r and s holds the same two integers as the good signature, so only its
  // length can refuse it. Two bytes split evenly into r = 5 and s = 1, which are in range.
  const struct {
    const char* name;
    std::string signature;
  } kCases[] = {
      {"two bytes", "\x05\x01"},
      {"one byte less", raw.substr(0, 2 * size - 1)},
      {"r and s each a byte longer", zero + raw.substr(0, size) + zero + raw.substr(size)},
      {"one byte more", raw + zero},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Verifies(engine, hash, c.signature));
  }
}

TEST(Ecdsa, RefusesUnusableKeysAndArguments) {
  EcKey key;
  EccEngine engine;
  ASSERT_OK(engine.GetKey(true, key));
  ByteString signature, second;
  ASSERT_OK(engine.SignHash("hash", signature));
  ASSERT_OK(engine.SignHash("hash", second));
  EXPECT_NE(signature, second);

  bool valid = true;
  EXPECT_EQ(engine.VerifyHash("", signature, valid), error::kEcEmptyHash);
  // The flag went in as true: an error must reset it, so that a caller who ignores the status
  // still reads a refusal.
  EXPECT_FALSE(valid);
  EXPECT_EQ(engine.SignHash("", second), error::kEcEmptyHash);
  EXPECT_FALSE(Verifies(engine, "hash", ""));
  EXPECT_FALSE(Verifies(engine, "hash", std::string(8000, '\1')));

  EcKey changed = key;
  changed.private_scalar = key.GetCurveParams()->n;
  // SetKey accepts this key, as EngineFor expects it to; the check that the scalar is below n
  // comes when signing.
  EXPECT_EQ(EngineFor(changed).SignHash("hash", second), error::kEcInvalidKey);
  changed.private_scalar.Clear();
  EXPECT_EQ(EngineFor(changed).SignHash("hash", second), error::kEcNoPrivateKey);

  changed.public_y.mutable_bytes().back() ^= 1;
  EXPECT_EQ(engine.SetKey(changed), error::kEcInvalidKey);
  // A refused key leaves the engine's former key in place.
  EXPECT_TRUE(Verifies(engine, "hash", signature));
  ByteString blob;
  ASSERT_OK(changed.ExportCngBlob(false, false, blob));
  // The import takes the off-curve point that SetKey refused, so verification itself has to say
  // no.
  ASSERT_OK(engine.ImportCngBlob(blob));
  EXPECT_FALSE(Verifies(engine, "hash", signature));

  EccOperations operations;
  ASSERT_OK(operations.SetKey(key));
  EXPECT_EQ(operations.SetKey(EcKey()), error::kEcInvalidKey);
  // Unlike the engine above, a refused SetKey here drops the earlier key, so there is nothing left
  // to sign with.
  EXPECT_EQ(operations.SignHash("hash", second), error::kEcNoPublicKey);
}

TEST(EccEngine, MakesNeitherKeysNorNoncesWithoutEntropy) {
  EcKey key;
  EccEngine engine;
  // The key is made first, while entropy still works, so that the signing failure below comes from
  // the nonce and not from a missing key.
  ASSERT_OK(engine.GetKey(true, key));
  platform::SetEntropyFunctionForTesting([](std::span<uint8_t>) { return false; });
  ByteString signature;
  EXPECT_EQ(engine.SignHash("hash", signature), error::kFailed);
  EXPECT_EQ(EcKey::Generate(CurveId::kSecp384r1, key), error::kFailed);
  EXPECT_EQ(EcKey::Generate(CurveId::kEd25519, key), error::kFailed);
  // Nothing above uses ASSERT once the source is replaced, so a failed check cannot skip this
  // restore.
  platform::SetEntropyFunctionForTesting(nullptr);
  EXPECT_TRUE(signature.empty());
}

TEST(EccEngine, CompletesAPrivateKeyRatherThanReplacingIt) {
  EcKey pair, private_part, result;
  ASSERT_OK(EccEngine(CurveId::kSecp256k1).GetKey(true, pair));
  private_part.curve_id = pair.curve_id;
  private_part.private_scalar = pair.private_scalar;
  ASSERT_OK(EngineFor(private_part).GetKey(false, result));
  // A newly drawn pair would have another x; equality shows that the public part came from the
  // given scalar.
  EXPECT_EQ(ToHex(result.public_x), ToHex(pair.public_x));
  EXPECT_FALSE(result.HasPrivateKey());
}

}  // namespace
}  // namespace vellumark
