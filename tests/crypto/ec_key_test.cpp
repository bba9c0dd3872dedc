/*
 * Checks the curve catalogue, the curve parameters and the elliptic curve key object against each
 * other, against known values and against the openssl command line. Lookups come first, then the
 * group law on the built-in curves, then point encoding, validation, key generation and CNG blobs.
 * Keys from NewKey are random, so tests that use them check relations between values. Some refusal
 * tests also look at what a failed call leaves behind in the key.
 */
#include "crypto/ec/ec_key.h"

#include "crypto/ec/ec_arithmetic.h"
#include "crypto/errors.h"
#include "support/expect.h"

namespace vellumark {
namespace {

using test::FromHex;

EcKey NewKey(CurveId id) {
  EcKey key;
  EXPECT_OK(EcKey::Generate(id, key));
  return key;
}

TEST(EcCatalogue, FindsCurvesByNameOidAndIndex) {
  EXPECT_EQ(EcKey::GetCurveIdFromName("NistP384"), CurveId::kSecp384r1);
  EXPECT_EQ(EcKey::GetCurveIdFromName("brainpoolP256t1"), CurveId::kBrainpoolP256t1);
  // A lookup takes the whole name: the trailing space in the last entry is enough to miss.
  for (const char* name : {"", "P-256", "secp256r1 "}) {
    EXPECT_EQ(EcKey::GetCurveIdFromName(name), CurveId::kUnknown) << name;
  }
  EXPECT_EQ(EcKey::GetCurveIdFromOid("1.3.101.111"), CurveId::kX448);
  EXPECT_EQ(EcKey::GetCurveIdFromInternalIndex(65), CurveId::kBrainpoolP160t1);
  EXPECT_EQ(EcKey::GetCurveIdFromInternalIndex(3), CurveId::kUnknown);
  EXPECT_EQ(EcKey::GetBits(CurveId::kSecp521r1), 521);
  EXPECT_EQ(EcKey::GetCurveSize(CurveId{kCurveCount}), -1);

  EcKey key;
  EXPECT_EQ(key.SetCurveByOid("1.3.132.0.33"), error::kFailed);
  EXPECT_EQ(key.GetCurveParams(), nullptr);
  EXPECT_EQ(EcKey::Generate(key.curve_id, key), error::kEcInvalidKey);
}

TEST(CurveParams, EveryBuiltInCurveIsAGroupOfItsOrder) {
  constexpr int kMontgomeryForm = 4;
  for (int index = 0; index < CurveParams::kCustomIndex; ++index) {
    SCOPED_TRACE(index);
    const CurveParams curve(index);
    // Indexes 33 to 57 are a gap in the table and must report themselves invalid. ASSERT stops the
    // test before parameters from a wrong entry are used.
    ASSERT_EQ(curve.IsValid(), index < 33 || index > 57);
    if (!curve.IsValid() || index == kMontgomeryForm) continue;

    const auto group = EcArithmetic::For(curve);
    EcPoint base{curve.gx, curve.gy};
    EXPECT_TRUE(group->IsOnCurve(base));
    // n times the base point is the neutral point, which has no affine coordinates, so the result
    // is empty.
    EXPECT_FALSE(group->ScalarMultiply(curve.n, base));
    const auto triple = group->ScalarMultiply("\3", base);
    ASSERT_TRUE(triple && group->IsOnCurve(*triple));
    EXPECT_EQ(group->DoubleScalarMultiply("\1", "\2", base).value().y, triple->y);

    ByteString encoded, x, y;
    ASSERT_OK(curve.EncodePoint(triple->x, triple->y, true, false, encoded));
    ASSERT_TRUE(curve.DecodePoint(encoded, x, y));
    EXPECT_EQ(y, triple->y);
    base.y.mutable_bytes().back() ^= 1;
    EXPECT_FALSE(group->IsOnCurve(base));
  }
}

TEST(CurveParams, CompressesBinaryPointsAsOpensslDoes) {
  const test::TempDir dir;
  for (const auto& [name, index] : {std::pair{"sect163k1", 19}, {"sect239k1", 26}}) {
    const CurveParams curve(index);
    // The DER of explicit parameters contains the base point, so a search for our encoding
    // compares the lead byte too. On a binary curve that byte depends on y / x, not on y alone.
    const std::string text = dir.Run(std::string("openssl ecparam -outform DER -param_enc explicit "
                                                 "-conv_form compressed -name ") +
                                     name);
    ByteString encoded;
    ASSERT_OK(curve.EncodePoint(curve.gx, curve.gy, true, false, encoded));
    EXPECT_NE(text.find(encoded.view()), std::string::npos) << name;
  }
}

TEST(CurveParams, ExplicitParametersBecomeTheCurveTheyEqual) {
  const CurveParams known(14);
  CurveParams same, other;
  same.SetExplicit(known.p, FromHex("00"), FromHex("07"), known.gx, known.gy, "", known.n, 1);
  EXPECT_EQ(same.GetIndex(), 14);
  EXPECT_TRUE(same.IsValid());
  // Another base point would let its author sign for any public key.
  other.SetExplicit(known.p, known.a, known.b, known.gy, known.gx, "", known.n, 1);
  EXPECT_EQ(other.GetIndex(), CurveParams::kCustomIndex);
  EXPECT_FALSE(other.IsValid());
}

TEST(CurveParams, KeepsPolynomialAndExponentsInStep) {
  CurveParams curve;
  EXPECT_EQ(curve.SetFieldCode(FieldCode::kNotSet), error::kEcUnsupportedCurve);
  ASSERT_OK(curve.SetFieldCode(FieldCode::kB163));
  EXPECT_EQ((std::array{curve.m, curve.k1, curve.k2, curve.k3}), (std::array{163, 3, 6, 7}));
  // p has to follow the setters: degree 131 with exponents 2, 3 and 8 gives 2^131 + 2^8 + 2^3 +
  // 2^2 + 1, which ends in 010D.
  curve.SetDegree(131);
  curve.SetK1(2);
  curve.SetK2(3);
  curve.SetK3(8);
  // A negative exponent is ignored. Had it removed the term 2^2, p would end in 0109.
  curve.SetK1(-1);
  EXPECT_EQ(curve.p, FromHex("08 0000000000000000000000000000 010D"));
}

TEST(EcKey, RefusesWhatIsNoPointOnTheCurve) {
  const EcKey good = NewKey(CurveId::kSecp521r1);
  const CurveParams& curve = *good.GetCurveParams();
  ByteString off_curve = Concat("\4", good.public_x, good.public_y);
  off_curve.mutable_bytes().back() ^= 1;
  // x = 0 is on this curve, and p is another way to write it.
  const ByteString y_of_zero = EcArithmetic::For(curve)->Decompress("", false).value().y;

  EcKey key = good;
  // With x = p the point would satisfy the curve equation after reduction, so only a range check
  // on x refuses it. The others fail on the equation, the length or the lead byte.
  for (const ByteString& encoded :
       {off_curve, Concat("\4", curve.p, y_of_zero), Concat("\2", curve.p), ByteString(),
        Concat("\4", good.public_x), Concat("\5", good.public_x, good.public_y)}) {
    EXPECT_EQ(key.SetPublicPoint(encoded), error::kEcInvalidKey) << test::ToHex(encoded);
    EXPECT_EQ(key.public_x, good.public_x);
  }
  EXPECT_OK(key.SetPublicPoint(Concat("\6", good.public_x, good.public_y)));
  EXPECT_OK(key.SetPublicPoint(FromHex("00")));
  EXPECT_FALSE(key.HasPublicKey());
}

TEST(EcKey, FullValidationHoldsThePartsTogether) {
  for (const CurveId id : {CurveId::kBrainpoolP256r1, CurveId::kEd25519, CurveId::kX448}) {
    EcKey key = NewKey(id);
    EXPECT_TRUE(key.Validate(true));
    key.Assign(NewKey(id), false);
    // The same key passes the light check and fails the full one, so a caller who needs a matching
    // pair has to pass true.
    EXPECT_TRUE(key.Validate(false));
    EXPECT_FALSE(key.Validate(true));
  }
  // Both values lie just outside the range 1 to n - 1 and would give the neutral point as public
  // key.
  for (const ByteString& d : {ByteString(32, '\0'), CurveParams(0).n}) {
    EcKey key;
    key.private_scalar = d;
    EXPECT_FALSE(key.Validate(true));
    EXPECT_EQ(key.CompletePublicKey(), error::kEcInvalidKey);
  }
}

TEST(EcKey, DrawsPrivateKeysWithoutBias) {
  // n is 0.91 * 2^160. Reduction would put 17% of the keys below 2^160 - n, not 9%.
  int low = 0;
  for (int i = 0; i < 1500; ++i) {
    // First bytes below 0x16 cover 22/256 of 2^160, or 9.4% of the range below n, hence about 141
    // of 1500. Reduction would give about 258, far beyond the 206 allowed.
    low += NewKey(CurveId::kBrainpoolP160r1).private_scalar.bytes().front() < 0x16;
  }
  EXPECT_NEAR(low, 141, 65);
}

TEST(EcKey, ReadsAndWritesCngBlobs) {
  EcKey key = NewKey(CurveId::kSecp384r1);
  ByteString blob;
  ASSERT_OK(key.ExportCngBlob(true, false, blob));
  // The length is little-endian: 0x30 is 48, the byte size of each P-384 field.
  EXPECT_EQ(blob,
            Concat("ECS4", FromHex("30000000"), key.public_x, key.public_y, key.private_scalar));
  EcKey imported;
  ASSERT_OK(imported.ImportCngBlob(blob));
  EXPECT_TRUE(imported.HasPrivateKey() && imported.HasPublicKey() && imported.Validate(true));

  key.private_scalar.Clear();
  EXPECT_EQ(key.ExportCngBlob(true, true, blob), error::kEcNoPrivateKey);
  ASSERT_OK(key.ExportCngBlob(false, true, blob));
  EXPECT_TRUE(blob.StartsWith("ECK3"));
  // A public P-384 blob has 8 + 2 * 48 = 104 bytes, so a cut at 100 falls inside y.
  EXPECT_EQ(imported.ImportCngBlob(blob.view().substr(0, 100)), error::kEcInvalidParameter);
  EXPECT_EQ(imported.ImportCngBlob("ECS"), error::kEcInvalidParameter);
  EXPECT_EQ(NewKey(CurveId::kSecp256k1).ExportCngBlob(false, false, blob),
            error::kEcUnsupportedCurve);
}

TEST(EcKey, ConvertsEdwardsKeysToMatchingMontgomeryPairs) {
  EcKey x25519, x448, unused;
  ASSERT_OK(NewKey(CurveId::kEd25519).ToX25519(x25519));
  ASSERT_OK(NewKey(CurveId::kEd448).ToX448(x448));
  for (const EcKey& key : {x25519, x448}) {
    EXPECT_TRUE(key.HasPrivateKey() && key.HasPublicKey() && key.Validate(true));
  }
  EXPECT_EQ(x25519.ToX25519(unused), error::kEcUnsupportedCurve);
}

}  // namespace
}  // namespace vellumark
