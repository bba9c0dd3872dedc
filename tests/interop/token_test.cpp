// Keys on PKCS#11 tokens as a host meets them: listed by CertMgr, signed with by PDFSign, the
// signatures judged by pdfsig.

#include "interop/host.h"
#include "support/soft_token.h"

namespace vellumark::test {
namespace {

constexpr char kTokenPin[] = "123456";

/// Imports the key of `name` under the label and id of `owner`, as a token may hold it.
void ImportKeyAs(const Pki& pki, const std::string& name, const std::string& owner) {
  pki.Run("softhsm2-util --import " + name + ".key --token " + Quote(SoftToken::kLabel) +
          " --pin " + kTokenPin + " --label " + owner + " --id " + ToHex(owner) + " --force");
}

int SignWithTokenKey(const Pki& pki, const std::string& key, std::string& error) {
  Component signer(kPdfSign);
  signer.Set(VM_SIGN_VALIDATION_POLICY, vpNone);
  signer.LoadCertificate(VM_SIGN_SIGNING_CERT, cstPKCS11, key, kTokenPin);
  signer.Set(VM_SIGN_INPUT_DATA, Sample());
  const int code = signer.Do(VM_SIGN_DO_SIGN);
  error = signer.error();
  if (code == 0) pki.Write("signed.pdf", signer.Bytes(VM_SIGN_OUTPUT_DATA));
  return code;
}

// Keys of other certificates under the certificate's own CKA_ID and label, before and after its
// own, in whatever order the module lists them: the one whose public half is the certificate's
// signs. With none of its own, the certificate lists without a key and signing is refused.
TEST(Token, SignsWithTheKeyThatBelongsToTheCertificate) {
  for (const KeyKind kind : {KeyKind::kRsa, KeyKind::kP256}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Pki pki;
    for (const char* name : {"alice", "bob", "carol"}) pki.Issue(name, {.key = kind});
    const SoftToken token(pki);
    for (const char* name : {"bob", "alice", "carol"}) ImportKeyAs(pki, name, "alice");
    ImportKeyAs(pki, "bob", "carol");
    for (const char* name : {"alice", "carol"}) {
      pki.Write(std::string(name) + ".der", pki.Der(name));
      token.Tool("--type cert --write-object " + std::string(name) + ".der --label " + name +
                 " --id " + ToHex(name));
    }

    const TokenListing listing = ListTokens(SoftToken::kModule, kTokenPin);
    ASSERT_EQ(listing.keys.size(), 2u) << listing.error;
    std::string error;
    for (size_t i = 0; i < listing.keys.size(); ++i) {
      const bool own = listing.subjects[i].find("alice") != std::string::npos;
      EXPECT_EQ(listing.with_private_key[i], own);
      const int code = SignWithTokenKey(pki, listing.keys[i], error);
      if (own) {
        ASSERT_EQ(code, 0) << error;
        EXPECT_EQ(AskPdfsig(pki, "signed.pdf"), std::vector<bool>{true});
      } else {
        EXPECT_EQ(code, 831);
        EXPECT_EQ(error,
                  "Unable to sign data: Failed to load certificate: No private key on the token "
                  "belongs to the certificate");
      }
    }
  }
}

}  // namespace
}  // namespace vellumark::test
