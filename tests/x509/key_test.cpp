/*
 * Checks how keys are read from and written to PKCS #8 and SubjectPublicKeyInfo, with openssl's
 * output as the reference. Most tests make a key with openssl, parse it into an AsymmetricKey and
 * compare its encoding byte for byte or by Equals. The curve tests hand bare EC parameters to
 * ParseEcParameters, and the remaining ones use short DER written out in hex. Several check the
 * exact error, as the codec tells an unsupported curve, malformed DER and missing elements apart.
 */
#include "x509/errors.h"
#include "x509/helpers.h"

namespace vellumark::test {
namespace {

std::string PublicDer(const Pki& pki, const std::string& name) {
  return pki.Run("openssl pkey -pubout -outform DER -in " + name + ".key");
}

TEST(Keys, AreWrittenAsOpensslWritesThem) {
  const Pki pki;
  for (const KeyKind kind : kAllKeyKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    pki.MakeKey("k", kind);
    const AsymmetricKey key = KeyOf(pki, "k");
    EXPECT_TRUE(key.HasPrivateKey());
    // Compared as hex so that a mismatch prints legibly. Equality of every octet also covers
    // optional parts, such as whether the public key is included.
    EXPECT_EQ(ToHex(Encoded(X509Codec::EncodePrivateKeyInfo, key)), ToHex(Pkcs8Der(pki, "k")));
    EXPECT_EQ(ToHex(Encoded(X509Codec::EncodePublicKeyInfo, key)), ToHex(PublicDer(pki, "k")));

    PublicKeyInfo info;
    AsymmetricKey extracted;
    ASSERT_OK(X509Codec::ParsePublicKeyInfo(PublicDer(pki, "k"), info));
    ASSERT_OK(key.ExtractPublicKey(extracted));
    EXPECT_TRUE(extracted.Equals(info.key));
    // Equals takes the private part into account: the full key differs from its own public half,
    // while the extracted one matches it.
    EXPECT_FALSE(key.Equals(info.key));
    DerBuffer out;
    // The extracted key must have lost its private part, not merely compare as public.
    EXPECT_EQ(X509Codec::EncodePrivateKeyInfo(extracted, out), error::kNoPrivateKey);

    pki.MakeKey("other", kind);
    ASSERT_OK(KeyOf(pki, "other").ExtractPublicKey(extracted));
    EXPECT_FALSE(extracted.Equals(info.key));
  }
}

TEST(Keys, ReadEveryFormOfAnEcKey) {
  const Pki pki;
  pki.MakeKey("k", KeyKind::kP384);
  const std::string expected = PublicDer(pki, "k");
  // A compressed point gives only x and the parity of y, so y has to be computed. Explicit
  // parameters have to be recognized as P-384. In both cases the key is written back with the
  // curve's name and the full point.
  for (const std::string form : {"-conv_form compressed", "-param_enc explicit"}) {
    PublicKeyInfo info;
    ASSERT_OK(X509Codec::ParsePublicKeyInfo(
        pki.Run("openssl ec -in k.key -pubout -outform DER " + form), info));
    EXPECT_EQ(Encoded(X509Codec::EncodePublicKeyInfo, info.key), expected) << form;
  }
  // Without a stored point, the public key has to be computed from the private value.
  pki.Run("openssl ec -in k.key -no_public -out bare.key");
  EXPECT_EQ(Encoded(X509Codec::EncodePublicKeyInfo, KeyOf(pki, "bare")), expected);
}

TEST(Keys, RefuseCurvesWithoutSupport) {
  // A curve unknown by name gives kFailed, while explicit parameters that match no accepted form
  // give kDerMalformed. The Brainpool curve is refused only in explicit form, as its named form is
  // among the key kinds tested above.
  const std::pair<std::string, Status> kCases[] = {
      {"-name secp224r1", error::kFailed},
      {"-name brainpoolP256r1 -param_enc explicit", error::kDerMalformed},
      {"-name sect233k1 -param_enc explicit", error::kDerMalformed},
      {"-name prime256v1 -param_enc explicit -conv_form compressed", error::kDerMalformed},
  };
  const TempDir dir;
  EcKey key;
  for (const auto& c : kCases) {
    const std::string der = dir.Run("openssl ecparam -outform DER " + c.first);
    EXPECT_EQ(X509Codec::ParseEcParameters(der, key), c.second) << c.first;
  }
  // The two octets are a NULL, which names no curve at all.
  EXPECT_EQ(X509Codec::ParseEcParameters(FromHex("0500"), key), error::kDerMalformed);
}

TEST(Keys, MatchExplicitParametersToANamedCurveOnlyWhenEveryOneAgrees) {
  const TempDir dir;
  // openssl ends SpecifiedECDomain with the cofactor, INTEGER 1.
  const std::string der =
      dir.Run("openssl ecparam -outform DER -name prime256v1 -param_enc explicit");
  ASSERT_TRUE(der.ends_with(FromHex("020101")));
  // If the top bit of the second octet is set, its low seven bits count the length octets that
  // follow: 0x81 gives a header of 2 + 1 = 3 octets. Otherwise the header is 2 octets long.
  const size_t header = ByteAt(der, 1) & 0x80 ? 2 + (ByteAt(der, 1) & 0x7F) : 2;
  const std::string without_cofactor = der.substr(header, der.size() - header - 3);
  // Replaces the first occurrence and takes both texts as hex. They must have no blanks, since
  // half the length of from is used as the number of octets to replace, and from must occur in der
  // or replace throws.
  const auto changed = [&](std::string_view from, std::string_view to) {
    std::string out = der;
    out.replace(out.find(FromHex(from)), from.size() / 2, FromHex(to));
    return out;
  };
  // The last octet of der is the value of the cofactor, so swapping it gives 4, -1 (0xff is
  // negative in DER) and 0. The final case turns the field type from prime field into
  // characteristic two. In each, all other parameters are still those of P-256.
  const std::pair<std::string, Status> kCases[] = {
      {der, Status::Ok()},
      // The cofactor may be left out by SEC 1, but then the group is not the named curve's.
      {"\x30\x81" + std::string(1, static_cast<char>(without_cofactor.size())) + without_cofactor,
       error::kDerMalformed},
      {der.substr(0, der.size() - 1) + '\x04', error::kDerMalformed},
      {der.substr(0, der.size() - 1) + '\xff', error::kDerMalformed},
      {der.substr(0, der.size() - 1) + '\x00', error::kDerMalformed},
      {changed("06072a8648ce3d0101", "06922e3bd61f728b38"), error::kDerMalformed},
  };
  EcKey key;
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(i);
    // A fresh key for each case, so that the curve found cannot be left over from an earlier one.
    key = EcKey();
    EXPECT_EQ(X509Codec::ParseEcParameters(kCases[i].first, key), kCases[i].second);
    if (kCases[i].second.ok()) {
      EXPECT_EQ(key.curve_id, CurveId::kSecp256r1);
    }
  }
}

// RFC 8410 section 10.3.
TEST(Keys, ReadAnEdwardsPublicKeyWithOrWithoutTheUnusedBitsOctet) {
  const std::string head = FromHex(
      "020101 300506032b6570 04220420"
      "d4ee72dbf913584ad5b6d8f1f769f8ad3afe7c28cbf1d4fbe097a88f44755842"
      "a01f301d060a2a864886f70d01090914310f0c0d437572646c6520436861697273");
  const std::string point =
      FromHex("19bf44096984cdfe8541bac167dc3b96c85086aa30b6b6cb0c5c38ad703166e1");
  // Tag 0x81 is the implicitly tagged BIT STRING, whose content should start with a count of
  // unused bits: 33 octets with it, 32 without. With no tail at all, the public key has to come
  // from the private one.
  for (const std::string& tail : {Tlv(0x81, '\0' + point), Tlv(0x81, point), std::string()}) {
    PrivateKeyInfo info;
    ASSERT_OK(X509Codec::ParsePrivateKeyInfo(Tlv(0x30, head + tail), info));
    EXPECT_TRUE(Encoded(X509Codec::EncodePublicKeyInfo, info.key).ends_with(point));
    EXPECT_EQ(info.key.GetAttribute("1.2.840.113549.1.9.9.20"), "Curdle Chairs");
  }
}

TEST(Keys, ReportMissingParts) {
  PublicKeyInfo info;
  // The RSA key holds a modulus but no exponent.
  EXPECT_EQ(X509Codec::ParsePublicKeyInfo(
                FromHex("3017 300d06092a864886f70d0101010500 0306 00 3003020105"), info),
            error::kDerIncomplete);
  // An algorithm that is not known, here OID 1.2.3, is no parse error; only its name tells.
  EXPECT_OK(X509Codec::ParsePublicKeyInfo(FromHex("300a 300406022a03 03020001"), info));
  EXPECT_EQ(info.GetAlgorithmName(), "Unknown");
  DerBuffer out;
  EXPECT_EQ(X509Codec::EncodePublicKeyInfo(AsymmetricKey(), out), error::kFailed);
  // Keys without content are not equal even to each other, so two failed parses never compare as
  // the same key.
  EXPECT_FALSE(AsymmetricKey().Equals(AsymmetricKey()));
}

TEST(Keys, SurviveDamage) {
  const Pki pki;
  // One kind from each family keeps the run short, since the helper parses four times for each
  // octet: one cut and three changes.
  for (const KeyKind kind : {KeyKind::kRsa1024, KeyKind::kDsa, KeyKind::kP256, KeyKind::kEd25519}) {
    pki.MakeKey("k", kind);
    ExpectSurvivesDamage(Pkcs8Der(pki, "k"), [](const std::string& der) {
      PrivateKeyInfo info;
      return X509Codec::ParsePrivateKeyInfo(der, info);
    });
  }
}

TEST(Keys, KeepTheFirstAttributeOfAName) {
  AsymmetricKey key;
  key.SetAttribute("Comment", "one");
  // Adding under an existing name leaves the value that is read unchanged, whereas SetAttribute
  // replaces it. Names are case-sensitive, and one that is not found gives an empty text.
  key.AddAttribute("Comment", "two");
  EXPECT_EQ(key.GetAttribute("Comment"), "one");
  key.SetAttribute("Comment", "three");
  EXPECT_EQ(key.GetAttribute("Comment"), "three");
  EXPECT_EQ(key.GetAttribute("comment"), "");
}

}  // namespace
}  // namespace vellumark::test
