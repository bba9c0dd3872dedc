/*
 * Tests permission bits, the standard and public-key security handlers and the signer summary,
 * with openssl as the reference for signatures. In the RsaSha1 fixture, Verify wraps a signature
 * value in a small PDF, loads it into a handler and checks it against a digest from the same
 * handler. IsValid folds an error and a negative answer into false.
 */
#include "pdf/fixtures.h"
#include "security/public_key_handler.h"
#include "security/standard_handler.h"
#include "support/certificates.h"

namespace vellumark::test {
namespace {

TEST(Permissions, TakeTheBitsOfTheStandard) {
  using enum PermissionForm;
  // ISO 32000-1, table 22, in the order of the mask.
  constexpr int kPositions[] = {6, 11, 5, 10, 9, 12, 3, 4};
  for (int i = 0; i < 8; ++i) {
    // Positions count from 1. For i = 0 the position is 6, so p gains 1 << 5 = 0x20 and becomes
    // 0xFFFFF0E0, which must map to mask bit 0 and back.
    const uint32_t p = 0xFFFFF0C0 | 1u << (kPositions[i] - 1);
    EXPECT_EQ(PdfPermissions::FromMask(1 << i).Encode(3, kStandard), p);
    EXPECT_EQ(PdfPermissions::Decode(p, 4, kStandard).ToMask(), 1 << i);
  }
  const PdfPermissions all = PdfPermissions::FromMask(PdfPermissions::kAllMask);
  // 252 is bits 3 to 8, so revision 2 leaves out 9 to 12. 3901 is 3900 for the eight positions
  // above plus 1 for bit 1, which the recipient form sets.
  EXPECT_EQ(all.Encode(2, kStandard), 252);
  EXPECT_EQ(all.Encode(3, kRecipient), 3901);
  EXPECT_EQ(PdfPermissions::Decode(252, 2, kStandard).ToMask(), PdfPermissions::kAllMask);
  // 33 sets bits 6 and 1 but not bit 9, and still allows filling in forms.
  EXPECT_TRUE(PdfPermissions::Decode(33, 3, kRecipient).can_fill_forms);
}

TEST(SecurityHandlers, DescribeThemselvesWithTheirFilter) {
  ConfigurableObject owner;
  const StandardSecurityHandler standard(&owner);
  const PublicKeySecurityHandler public_key(&owner);
  EXPECT_EQ(standard.GetFilterName(), "Standard");
  EXPECT_EQ(standard.GetDescription(), "Adobe password-based encryption");
  EXPECT_EQ(public_key.GetDescription(), "");
}

TEST(SecurityHandlers, RefuseToTransformWhatIsNeitherAStringNorAStream) {
  ConfigurableObject owner;
  StandardSecurityHandler handler(&owner);
  PdfFile file;
  PdfNumber& number = PdfNumber::Create(file, 12);
  const std::string dump(number.Dump().view());
  EXPECT_EQ(handler.DecryptObject(number), error::kCannotDecryptObject);
  EXPECT_EQ(owner.last_error_text().view(), "Cannot decrypt object " + dump);
  EXPECT_EQ(handler.EncryptObject(number), error::kCannotDecryptObject);
  EXPECT_EQ(owner.last_error_text().view(), "Cannot encrypt object " + dump);
}

class RsaSha1 : public testing::Test {
 protected:
  static constexpr std::string_view kData = "the bytes of the ranges";

  RsaSha1() {
    pki_.IssueCa("ca");
    pki_.Issue("signer", {.key = KeyKind::kRsa1024, .issuer = "ca"});
  }

  static ByteString DigestOf(PdfSecurityHandler& handler, std::string_view data) {
    ByteString digest;
    EXPECT_OK(handler.BeginDigest());
    EXPECT_OK(handler.UpdateDigest(data));
    EXPECT_OK(handler.FinishDigest(digest));
    return digest;
  }

  /// Object 5 is the signer's certificate.
  Status Verify(const std::string& value, std::string_view data, bool& valid,
                const std::string& certificates = "[5 0 R]") {
    // Contents is a DER octet string: 04 81 80 announces 128 bytes, the size of a 1024-bit RSA
    // value. The 0000 behind it lies outside that length and must be ignored.
    LoadedPdf pdf(MakePdf({"<</SubFilter/adbe.x509.rsa_sha1/Cert " + certificates +
                               "/Contents<048180" + ToHex(value) + "0000>>>",
                           "<" + ToHex(pki_.Der("signer")) + ">"}));
    PublicKeySecurityHandler handler(&pdf.owner);
    VM_TRY(handler.LoadSignatureDictionary(*pdf.Get(4), ReferenceKind::kApproval));
    return handler.VerifySignature(DigestOf(handler, data), valid);
  }

  bool IsValid(const std::string& value, std::string_view data = kData) {
    bool valid = false;
    return Verify(value, data, valid).ok() && valid;
  }

  Pki pki_;
};

TEST_F(RsaSha1, VerifiesWhatOpensslSigned) {
  // SubFilter names SHA-1, yet signatures over the longer digests must verify too.
  for (const std::string digest : {"sha1", "sha256", "sha512"}) {
    const std::string value = pki_.Run("openssl dgst -sign signer.key -" + digest, kData);
    EXPECT_TRUE(IsValid(value)) << digest;
    EXPECT_FALSE(IsValid(value, "other bytes")) << digest;
    // Starts as true to show that a failed check clears it.
    bool valid = true;
    EXPECT_EQ(Verify(value, kData, valid, "[]"), error::kSignerCertificateMissing);
    EXPECT_FALSE(valid);
    EXPECT_EQ(Verify(value, kData, valid, "(junk)"), error::kBadSecurityHandlerInfo);
  }
}

TEST_F(RsaSha1, RefusesBlocksThatAreNotExactlyPadded) {
  // The payload is a 15-byte prefix and a 20-byte digest. A full block is then 2 + 90 + 1 + 35 =
  // 128 bytes, so 90 is the one right padding length.
  const std::string info =
      FromHex("3021300906052b0e03021a05000414") + pki_.Run("openssl dgst -sha1 -binary", kData);
  const auto sign = [this](size_t padding, const std::string& payload) {
    std::string block = FromHex("0001") + std::string(padding, '\xFF') + '\0' + payload;
    block.resize(128, 'x');
    // With padding mode none, the private key is applied to the block as it stands, so a malformed
    // block can be presented as a signature. The leading 00 keeps it below the modulus.
    return pki_.Run("openssl pkeyutl -decrypt -inkey signer.key -pkeyopt rsa_padding_mode:none",
                    block);
  };
  EXPECT_TRUE(IsValid(sign(90, info)));
  // With 89 the block comes out one byte short and ends in a filler x.
  for (const size_t padding : {0, 8, 89}) EXPECT_FALSE(IsValid(sign(padding, info))) << padding;
  // Here and in the next line the lengths add up to 128, but the payload is cut to five bytes or
  // lacks its prefix.
  EXPECT_FALSE(IsValid(sign(120, info.substr(0, 5))));
  EXPECT_FALSE(IsValid(sign(105, info.substr(15))));
  // As a number this is not below the modulus, so it is no RSA value at all.
  EXPECT_FALSE(IsValid(std::string(128, '\xFF')));
}

TEST_F(RsaSha1, SignsAsOpensslDoesAndWritesTheChain) {
  LoadedPdf pdf(MakePdf({"<<>>"}));
  PublicKeySecurityHandler handler(&pdf.owner);
  EXPECT_EQ(handler.WriteSignatureDictionary(*pdf.Get(4)), error::kNoSigningCertificate);
  Certificate signer = PrivateCertificate(pki_, "signer");
  handler.set_certificate(&signer);
  handler.certificates().push_back(PublicCertificate(pki_, "ca"));
  ASSERT_OK(handler.WriteSignatureDictionary(*pdf.Get(4)));
  const PdfArray* chain = pdf.Get(4)->Find<PdfArray>("Cert");
  ASSERT_TRUE(chain && chain->Count() == 2);
  EXPECT_EQ(chain->Find<PdfString>(0)->GetValue(), pki_.Der("signer"));

  int size = 0;
  ByteString value;
  ASSERT_OK(handler.GetSignatureSize(size));
  ASSERT_OK(handler.SignDigest(DigestOf(handler, kData), value));
  EXPECT_EQ(size, 132);
  // RSA signing with this padding is deterministic, so the bytes can be compared. The value takes
  // 3 + 128 = 131 bytes, within the 132 reported.
  EXPECT_EQ(value, FromHex("048180") + pki_.Run("openssl dgst -sha1 -sign signer.key", kData));
}

TEST(SignerInfo, SummarisesTheSubjectAndTheKey) {
  // The name is the CN, failing that the O, failing that the email address. The details keep their
  // own order, not the subject's, and omit L. In the last case the quote and comma belong to OU,
  // so CN=Boss must not become the name.
  const struct {
    KeyKind key;
    const char *subject, *name, *details, *key_description;
  } kCases[] = {
      {KeyKind::kRsa1024, "/O=Org/emailAddress=a@b.c/L=Town/C=DE/CN=Zoë", "Zoë",
       "CN=Zoë\r\nC=DE\r\nO=Org\r\nE=a@b.c", "RSA/1024 bits"},
      {KeyKind::kP256, "/O=Smith, Jones \\+ Co/OU=Unit", "Smith, Jones + Co",
       "O=Smith, Jones + Co\r\nOU=Unit", "ECDSA/secp256r1"},
      {KeyKind::kEd25519, "/emailAddress=a@b.c", "a@b.c", "E=a@b.c", "EdDSA/ed25519"},
      {KeyKind::kP256, "/CN=Jo \"Ace\" Doe/C=DE", "Jo \"Ace\" Doe", "CN=Jo \"Ace\" Doe\r\nC=DE",
       "ECDSA/secp256r1"},
      {KeyKind::kP256, "/CN=Eve/OU=x\", CN=Boss", "Eve", "CN=Eve\r\nOU=x\", CN=Boss",
       "ECDSA/secp256r1"},
  };
  const Pki pki;
  for (const auto& c : kCases) {
    pki.Issue("signer", {.key = c.key, .subject = c.subject});
    Certificate signer = PublicCertificate(pki, "signer");
    SCOPED_TRACE(signer.GetSubject().view());
    PublicKeySecurityHandler handler(nullptr);
    handler.set_certificate(&signer);
    std::optional<SignerInfo> info;
    ASSERT_OK(handler.GetSignerInfo(info));
    EXPECT_EQ(info->name, c.name);
    EXPECT_EQ(info->details, c.details);
    EXPECT_EQ(info->key_description, c.key_description);
  }
}

}  // namespace
}  // namespace vellumark::test
