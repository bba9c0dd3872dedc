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

/// Whether the module marks the token's user PIN as having failed a try (CKF_USER_PIN_COUNT_LOW).
bool HasFailedPinTry(const Pki& pki, const std::string& label) {
  const std::string slots =
      pki.Run(std::string("pkcs11-tool --module ") + SoftToken::kModule + " -L");
  const size_t token = slots.find("token label        : " + label + "\n");
  const size_t flags = slots.find("token flags", token);
  EXPECT_NE(flags, std::string::npos) << slots;
  return slots.substr(flags, slots.find('\n', flags) - flags).find("PIN count low") !=
         std::string::npos;
}

// Two tokens behind one module, each with its own PIN: a PIN goes to the token it is named for
// and to no other, however often the one is listed; without a name, the listing is refused before
// any PIN is sent.
TEST(Token, SendsAPinOnlyToItsToken) {
  Pki pki;
  pki.Issue("alice", {.key = KeyKind::kP256});
  const SoftToken token(pki);
  token.Import("alice");
  pki.Run("softhsm2-util --init-token --free --so-pin 654321 --label other --pin 999999");

  const TokenListing unnamed = ListTokens(SoftToken::kModule, kTokenPin);
  EXPECT_EQ(unnamed.code, 202);
  EXPECT_EQ(unnamed.error,
            "The PIN is for one token, and 2 tokens behind the PKCS#11 module need one: name it "
            "with the TokenLabel setting.");
  const std::string named = std::string("TokenLabel=") + SoftToken::kLabel;
  for (int i = 0; i < 3; ++i) {
    const TokenListing listing = ListTokens(SoftToken::kModule, kTokenPin, {named});
    ASSERT_EQ(listing.keys.size(), 1u) << listing.error;
    EXPECT_EQ(listing.with_private_key, std::vector<bool>{true});
  }
  EXPECT_FALSE(HasFailedPinTry(pki, "other"));
  EXPECT_FALSE(HasFailedPinTry(pki, SoftToken::kLabel));

  const TokenListing other = ListTokens(SoftToken::kModule, "999999", {"TokenLabel=other"});
  EXPECT_EQ(other.code, 0) << other.error;
  EXPECT_TRUE(other.keys.empty());
  const TokenListing wrong = ListTokens(SoftToken::kModule, "000000", {named});
  EXPECT_EQ(wrong.code, 900);
  EXPECT_EQ(wrong.error, "Failed to call function C_Login: CKR_PIN_INCORRECT(0x000000A0)");
  EXPECT_TRUE(HasFailedPinTry(pki, SoftToken::kLabel));
  EXPECT_FALSE(HasFailedPinTry(pki, "other"));
  EXPECT_EQ(ListTokens(SoftToken::kModule, kTokenPin, {"TokenLabel=none"}).error,
            "No token behind the PKCS#11 module has the label none.");

  // The key listed signs, and pdfsig takes the signature.
  const TokenListing listing = ListTokens(SoftToken::kModule, kTokenPin, {named});
  ASSERT_EQ(listing.keys.size(), 1u) << listing.error;
  std::string error;
  ASSERT_EQ(SignWithTokenKey(pki, listing.keys[0], error), 0) << error;
  EXPECT_EQ(AskPdfsig(pki, "signed.pdf"), std::vector<bool>{true});
  EXPECT_FALSE(HasFailedPinTry(pki, "other"));
}

}  // namespace
}  // namespace vellumark::test
