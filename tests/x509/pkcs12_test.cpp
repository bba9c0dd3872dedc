/*
 * Checks PKCS#12 key derivation, reading and writing, mostly with the openssl command line as the
 * judge. The fixture issues one P-256 certificate, c, and its helpers test opposite directions:
 * ExpectOpens reads a file through Pkcs12Reader, ExpectOpensslOpens hands a written one to
 * openssl, and both compare what comes out with c's own certificate and key. Files assembled by
 * hand carry values that openssl is not asked to write, and stored vectors bring in files of other
 * producers.
 */
#include "x509/certificate_creation.h"
#include "x509/errors.h"
#include "x509/helpers.h"
#include "x509/pkcs12_crypto.h"
#include "x509/pkcs12_reader.h"

namespace vellumark::test {
namespace {

// In UTF-16 the ä takes one unit while U+1F511 takes a surrogate pair, so both cases of the
// conversion to a BMP string are covered.
const std::string kUnicodePassword = "p\xC3\xA4ss\xF0\x9F\x94\x91";

Status TryRead(std::string_view pfx, std::string_view password) {
  Pkcs12Reader reader;
  return X509Codec::ReadPfx(pfx, password, reader);
}

TEST(Pkcs12KeyDerivation, EqualsThatOfOpenssl) {
  const TempDir dir;
  for (const std::string digest : {"SHA1", "SHA256", "SHA512"}) {
    const Pkcs12KeyDerivation derivation = {
        .digest_name = digest,
        .bmp_password = Pkcs12KeyDerivation::PasswordToBmp("ab"),
        .salt = "saltsalt"};
    ByteString derived[3];
    // 150 bytes exceed the output of each digest, 20, 32 and 64 bytes, and are a multiple of none,
    // so the derivation must chain several blocks and cut the last.
    ASSERT_OK(derivation.DeriveKey(3, 150, derived[0]));
    ASSERT_OK(derivation.DeriveIv(3, 150, derived[1]));
    ASSERT_OK(derivation.DeriveMacKey(3, 150, derived[2]));
    for (int id = 1; id <= 3; ++id) {
      // PKCS12KDF takes the password as raw bytes, so the hex spells "ab" in big-endian UTF-16
      // with its two-byte terminator: 0061 0062 0000. Identifiers 1, 2 and 3 ask for the key, the
      // IV and the MAC key, the order in which derived was filled.
      EXPECT_EQ(derived[id - 1],
                dir.Run("openssl kdf -binary -keylen 150 -kdfopt hexpass:006100620000 -kdfopt "
                        "salt:saltsalt -kdfopt iter:3 -kdfopt digest:" +
                        digest + " -kdfopt id:" + std::to_string(id) + " PKCS12KDF"));
    }
  }
}

class Pkcs12 : public testing::Test {
 protected:
  Pkcs12() { pki_.Issue("c", {.key = KeyKind::kP256}); }

  void ExpectOpens(std::string_view pfx, std::string_view password) {
    Pkcs12Reader reader;
    ASSERT_OK(X509Codec::ReadPfx(pfx, password, reader));
    // Guards the index below. A failed ASSERT leaves only this helper, so a calling loop still
    // goes on to its next case.
    ASSERT_EQ(reader.certificates.size(), 1u);
    EXPECT_EQ(reader.certificates[0].encoded, pki_.Der("c"));
    EXPECT_TRUE(reader.GetSelectedKey()->Equals(KeyOf(pki_, "c")));
  }

  void ExpectOpensslOpens(std::string_view pfx, const std::string& password) {
    // With -nodes the unencrypted key and the certificate both land in back.key, so one file
    // serves both comparisons. The -legacy option loads the provider that RC2 and RC4 need.
    pki_.Run("openssl pkcs12 -legacy -nodes -out back.key -passin " + Quote("pass:" + password),
             pfx);
    EXPECT_EQ(Pkcs8Der(pki_, "back"), Pkcs8Der(pki_, "c"));
    EXPECT_EQ(pki_.Run("openssl x509 -in back.key -outform DER"), pki_.Der("c"));
  }

  Pki pki_;
};

TEST_F(Pkcs12, ReadsWhatOpensslWrites) {
  for (const std::string options :
       {"", "-legacy", "-macalg sha512", "-macalg sha384 -nomaciter", "-macalg sha224", "-nomac",
        "-keypbe NONE -certpbe NONE", "-keypbe AES-128-CBC -certpbe DES-EDE3-CBC",
        "-legacy -keypbe PBE-SHA1-RC4-128 -certpbe PBE-SHA1-RC4-40",
        "-legacy -keypbe PBE-SHA1-2DES -certpbe PBE-SHA1-RC2-128"}) {
    SCOPED_TRACE(options);
    const std::string pfx = pki_.Pfx("c", "secret", options);
    ExpectOpens(pfx, "secret");
    // With -nomac the refusal has to come from decryption, and with both parts unencrypted it can
    // only come from the MAC; the caller sees the same error either way.
    EXPECT_EQ(TryRead(pfx, "wrong"), error::kWrongPassword);
  }
}

TEST_F(Pkcs12, ReadsEmptyAndUnicodePasswords) {
  // PBES2, openssl's default, takes the password's bytes as they are, while the -legacy schemes
  // take a BMP string. Without a MAC, decryption alone has to show that the password was converted
  // correctly.
  for (const std::string options : {"", "-legacy", "-legacy -nomac"}) {
    for (const std::string& password : {std::string(), kUnicodePassword}) {
      SCOPED_TRACE(options + " " + password);
      ExpectOpens(pki_.Pfx("c", password, options), password);
    }
  }
  // Older writers widened each byte of the UTF-8, as if it were Latin-1.
  ExpectOpens(pki_.Pfx("c", "\xC3\x83\xC2\xA4", "-legacy"), "\xC3\xA4");
}

TEST_F(Pkcs12, RefusesAnAlteredFile) {
  std::string pfx = pki_.Pfx("c", "secret", "-certpbe NONE");
  // The certificate is stored unencrypted, so its DER can be found in the file. One flipped bit
  // breaks the MAC, which is reported just like a wrong password.
  pfx[pfx.find(pki_.Der("c")) + 20] ^= 1;
  EXPECT_EQ(TryRead(pfx, "secret"), error::kWrongPassword);
  EXPECT_EQ(TryRead("", "secret"), error::kDerIncomplete);
  // Without a MAC, damaged bytes get through to the parsers instead of being stopped by the
  // integrity check, and a single iteration keeps each read cheap.
  ExpectSurvivesDamage(pki_.Pfx("c", "secret", "-nomac -iter 1 -certpbe NONE"),
                       [](const std::string& der) { return TryRead(der, "secret"); });
}

TEST_F(Pkcs12, RefusesEndlessIterationsAndUnknownSchemes) {
  // An INTEGER of 2147483647, used as iteration count in both the key's encryption and the MAC. It
  // must be refused up front, since running it would stall the reader.
  const std::string many = FromHex("0204 7fffffff");
  const std::string pbe =
      Tlv(0x30, FromHex("060a2a864886f70d010c0103") + Tlv(0x30, Tlv(4, "saltsalt") + many));
  const std::string key_bag = Tlv(
      0x30, FromHex("060b2a864886f70d010c0a0102") + Tlv(0xA0, Tlv(0x30, pbe + Tlv(4, "12345678"))));
  // Wraps content in a SEQUENCE, an OCTET STRING and a data ContentInfo. Applied twice to a key
  // bag, the inner call makes the list of bags and the outer one the list of ContentInfos.
  const auto data = [](const std::string& content) {
    return Tlv(0x30, FromHex("06092a864886f70d010701") + Tlv(0xA0, Tlv(4, Tlv(0x30, content))));
  };
  const std::string mac =
      Tlv(0x30, Tlv(0x30, FromHex("300706052b0e03021a") + Tlv(4, "mac")) + Tlv(4, "salt") + many);
  EXPECT_EQ(TryRead(Tlv(0x30, FromHex("020103") + data(data(key_bag))), "x"), error::kDerMalformed);
  EXPECT_EQ(TryRead(Tlv(0x30, FromHex("020103") + data("") + mac), "x"), error::kDerMalformed);
  // The same envelope without bag or MAC reads well, which pins the two refusals above on those
  // parts.
  EXPECT_OK(TryRead(Tlv(0x30, FromHex("020103") + data("")), "x"));
  EXPECT_EQ(TryRead(pki_.Pfx("c", "x", "-keypbe AES-192-CBC"), "x"), error::kUnsupportedEncryption);
}

TEST_F(Pkcs12, GivesEachCertificateOnlyItsOwnKey) {
  pki_.IssueCa("ca");
  Pkcs12Reader reader;
  ASSERT_OK(X509Codec::ReadPfx(pki_.Pfx("c", "x", "-certfile ca.pem"), "x", reader));
  ASSERT_EQ(reader.certificate_key_ids.size(), 2u);
  // The CA first, and then also without identifiers.
  std::swap(reader.certificates[0], reader.certificates[1]);
  // Certificates and their key identifiers are parallel arrays, so both must be swapped or an
  // identifier would belong to the wrong certificate.
  reader.certificate_key_ids.Swap(0, 1);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(reader.SelectCertificate("CN=ca"), 0);
    EXPECT_FALSE(reader.GetSelectedKey()->HasPrivateKey());
    // Any certificate will do, so "*" takes the one whose key the file holds.
    EXPECT_EQ(reader.SelectCertificate("*"), 1);
    EXPECT_TRUE(reader.GetSelectedKey()->Equals(KeyOf(pki_, "c")));
    // Put back on the CA, so the key check below passes only if SelectByEncoded moves the
    // selection itself.
    reader.selected_index = 0;
    EXPECT_EQ(reader.SelectByEncoded(pki_.Der("c")), 1);
    EXPECT_TRUE(reader.GetSelectedKey()->Equals(KeyOf(pki_, "c")));
    reader.key_key_ids = {""};
  }

  Pkcs12Reader key_only;
  ASSERT_OK(X509Codec::ReadPfx(pki_.Pfx("c", "x", "-nocerts"), "x", key_only));
  EXPECT_TRUE(key_only.GetSelectedKey()->Equals(KeyOf(pki_, "c")));

  // The pipeline turns "AB:CD" and the newline into "AB CD ", so a thumbprint with spaces between
  // its bytes and at its end must still match.
  const std::string thumbprint =
      pki_.Run("openssl x509 -in c.pem -noout -fingerprint -sha1 | cut -d= -f2 | tr ':\\n' '  '");
  EXPECT_EQ(reader.SelectCertificate("Thumbprint = " + thumbprint), 1);
  EXPECT_EQ(reader.SelectCertificate("CN=nobody"), -1);
  // A search without a match returns -1 but leaves selected_index at 0, not at -1.
  EXPECT_EQ(reader.selected_index, 0);
}

TEST_F(Pkcs12, OpensslReadsEveryAlgorithmAndPassword) {
  const X509Certificate certificate = Parsed(pki_.Der("c"));
  const AsymmetricKey key = KeyOf(pki_, "c");
  const std::string pbe = "1.2.840.113549.1.12.1.";
  const std::string kOids[] = {pbe + "1",
                               pbe + "2",
                               pbe + "3",
                               pbe + "4",
                               pbe + "5",
                               pbe + "6",
                               "2.16.840.1.101.3.4.1.42",
                               "2.16.840.1.101.3.4.1.2",
                               "1.2.840.113549.3.7"};
  const std::string kPasswords[] = {"secret", "", kUnicodePassword};
  ByteString pfx;
  for (size_t i = 0; i < std::size(kOids); ++i) {
    SCOPED_TRACE(kOids[i]);
    const std::string& password = kPasswords[i % 3];
    // Pairing i with 8 - i puts each scheme in both positions once: i = 0 joins the first and the
    // last, i = 4 uses the fifth twice. The 8 depends on the list having nine entries.
    ASSERT_OK(X509Codec::WritePkcs12(certificate, password, key, {kOids[i], kOids[8 - i]}, pfx));
    ExpectOpensslOpens(pfx, password);
    ExpectOpens(pfx, password);
  }

  EXPECT_EQ(X509Codec::WritePkcs12(certificate, "", key, {.certificate = "1.2.3"}, pfx),
            error::kUnsupportedEncryption);
  EXPECT_EQ(X509Codec::WritePkcs12(certificate, "", certificate.public_key(), {}, pfx),
            error::kNoPrivateKey);
  // With no key at all, the file holds just the certificate and the unknown key scheme raises no
  // error, whereas a key without its private part is refused above.
  ASSERT_OK(X509Codec::WritePkcs12(certificate, "", {}, {.key = "unused"}, pfx));
  EXPECT_EQ(pki_.Run("openssl pkcs12 -passin pass: | openssl x509 -outform DER", pfx),
            pki_.Der("c"));
}

TEST_F(Pkcs12, ANewKeyFollowsTheIssuersFamily) {
  pki_.IssueCa("ca", "", KeyKind::kEd448);
  const AsymmetricKey ca_key = KeyOf(pki_, "ca");
  // Both rounds pass the CA's key, so the issuer's name decides: an Ed448 issuer leads to an
  // Ed25519 key, an empty one to RSA of the 1024 bits asked for.
  for (const std::string issuer : {"CN=ca", ""}) {
    ByteString pfx;
    ASSERT_OK(X509Codec::CreateCertificatePfx(
        {.subject = "CN=new", .serial_hex = "1", .issuer = issuer, .issuer_key = &ca_key}, "", 1024,
        "x", {}, pfx));
    const std::string text =
        pki_.Run("openssl pkcs12 -nodes -passin pass:x | openssl pkey -check -noout -text", pfx);
    EXPECT_NE(text.find(issuer.empty() ? "1024 bit" : "ED25519"), std::string::npos);
  }
}

TEST(Pkcs12Vectors, OfOtherProducersOpen) {
  const std::pair<const char*, const char*> kCases[] = {{"cert-rc2-key-3des.p12", "cryptography"},
                                                        {"cert-none-key-none.p12", "cryptography"},
                                                        {"name-unicode-pwd.p12", "password"},
                                                        {"name-all-no-pwd.p12", ""},
                                                        {"no-password.p12", ""}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.first);
    Pkcs12Reader reader;
    ASSERT_OK(X509Codec::ReadPfx(ReadFile(VectorPath(std::string("pkcs12/") + c.first)), c.second,
                                 reader));
    EXPECT_TRUE(reader.GetSelectedKey()->HasPrivateKey());
  }
  // PBES2 with HMAC-SHA1.
  EXPECT_EQ(TryRead(ReadFile(VectorPath("pkcs12/cert-key-aes256cbc.p12")), "cryptography"),
            error::kUnsupportedEncryption);
}

}  // namespace
}  // namespace vellumark::test
