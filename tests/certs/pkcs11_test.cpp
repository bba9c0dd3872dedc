/*
 * Checks a PKCS#11 session, and the signing built on top of it, against a software token that the
 * tests fill themselves. Keys are issued as files, imported into the token and found again through
 * the store string that the session reports for a listed certificate, and openssl then verifies
 * the signatures. Tests that drive the session directly keep to one order: set the module path,
 * list the slots, choose a slot, log in, and only then work with keys by index. Failures are
 * compared by status and by the text that the session keeps for the last error.
 */
#include <functional>
#include <map>
#include <set>

#include "certs/pkcs11/session.h"
#include "certs/public_key_ops.h"
#include "support/certificates.h"
#include "support/soft_token.h"

namespace vellumark::test {
namespace {

class RecordingSession : public Pkcs11Session {
 public:
  /// By label.
  std::map<std::string, std::string> secret_keys;

 private:
  void FireKeyInfo(const Pkcs11KeyInfo& key) override {
    // Keys of other kinds are passed over. If a label comes twice, emplace keeps the data that
    // came first.
    if (key.kind == "SecretKey") secret_keys.emplace(key.label, key.data);
  }
};

class Token : public testing::Test {
 protected:
  void Add(const std::string& name, KeyKind key) {
    // The key has to exist in the PKI before the token can import it by the same name.
    pki.Issue(name, {.key = key});
    token.Import(name);
  }

  /// The text by which a host finds the key again.
  std::string StoreOf(const std::string& name) {
    // EXPECT and not ASSERT, as a fatal assertion needs a function that returns void. After a
    // failed load the search below still runs over whatever the session lists.
    EXPECT_OK(session.LoadAllTokens(SoftToken::kModule, SoftToken::kPin, ""));
    for (const Certificate& entry : session.certificates()) {
      // Comparing the whole encoding keeps apart two certificates that share a subject.
      if (entry.GetDer() == pki.Der(name)) return std::string(entry.GetStore());
    }
    return "";
  }

  // Has to stay above token, which is built from it: members are constructed in the order of their
  // declaration.
  Pki pki;
  SoftToken token{pki};
  RecordingSession session;
};

// The signature is made through the token, while openssl verifies it with the key file that was
// imported, so neither side checks its own work.
TEST_F(Token, SignsWhatOpensslVerifies) {
  Add("rsa", KeyKind::kRsa);
  Add("p256", KeyKind::kP256);
  Add("p521", KeyKind::kP521);
  // Leaves p521 without its public key object, so its case shows that signing gets by with the
  // private key and the certificate.
  token.Tool("--delete-object --type pubkey --label p521");
  // Tells openssl to accept only a salt as long as the digest, for example 32 bytes for SHA256.
  const std::string pss = " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest";
  const struct {
    std::string name, hash;
    bool use_pss = false;
  } kCases[] = {
      {"rsa", "SHA1"},         {"rsa", "SHA224"},       {"rsa", "SHA256"},
      {"rsa", "SHA384"},       {"rsa", "SHA512"},       {"rsa", "SHA1", true},
      {"rsa", "SHA224", true}, {"rsa", "SHA256", true}, {"rsa", "SHA384", true},
      {"rsa", "SHA512", true}, {"p256", "SHA256"},      {"p256", "SHA512"},
      {"p521", "SHA256"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name + " " + c.hash + (c.use_pss ? " PSS" : ""));
    const Certificate signer = LoadCertificate(StoreOf(c.name), SoftToken::kPin);
    EXPECT_TRUE(signer.HasPrivateKey());
    ByteString signature;
    ASSERT_OK(PublicKeyOps::SignData(signer, "contract", {c.hash, c.use_pss}, signature));
    pki.Write("sig", signature);
    // The command names no input file, so dgst reads the signed text from standard input. The
    // option -prverify takes the public half out of the private key file.
    EXPECT_EQ(pki.Try("openssl dgst -" + c.hash + " -signature sig -prverify " + c.name + ".key" +
                          (c.use_pss ? pss : ""),
                      "contract")
                  .out,
              "Verified OK\n");
  }
}

// The AES key is marked sensitive, so the token does not give out its value. Listing must still
// succeed, report the key and go on to the certificate.
TEST_F(Token, ListsPastAKeyThatItCannotRead) {
  Add("alice", KeyKind::kP256);
  token.Tool("--keygen --key-type AES:16 --sensitive --label locked");
  ASSERT_OK(session.LoadAllTokens(SoftToken::kModule, SoftToken::kPin, ""));
  EXPECT_EQ(session.slots().at(0).token_label, SoftToken::kLabel);
  // at() throws for a label that was not reported, so a key that was skipped is not mistaken for
  // one with empty data.
  EXPECT_EQ(session.secret_keys.at("locked"), "");
  ASSERT_EQ(session.certificates().size(), 1u);

  Certificate alice = session.certificates()[0];
  EXPECT_EQ(alice.GetSubject(), "CN=alice");
  ByteString out;
  // The private key lives in the token and cannot be read out, so asking for it as PKCS8 has to
  // fail even though alice is listed with a certificate.
  EXPECT_EQ(alice.Export({"PKCS8", "", true}, out), error::kCannotExport);
}

TEST_F(Token, RefusesAWrongPinOrModule) {
  Add("alice", KeyKind::kP256);
  ByteString signature;
  // StoreOf still logs in with the right PIN. The wrong one goes into the loaded certificate, and
  // its refusal comes back as the status of SignData.
  EXPECT_EQ(PublicKeyOps::SignData(LoadCertificate(StoreOf("alice"), "0000"), "contract",
                                   {"SHA256"}, signature),
            error::kTokenFailure);
  // Here the session itself logs in, so its text names the PKCS#11 function that failed and the
  // return value, by name and in hexadecimal.
  EXPECT_EQ(session.LoadAllTokens(SoftToken::kModule, "0000", ""), error::kTokenFailure);
  EXPECT_EQ(session.last_error_text(),
            "Failed to call function C_Login: CKR_PIN_INCORRECT(0x000000A0)");
  EXPECT_EQ(session.SetDllPath("/no/module.so"), error::kFailed);
  // zlib can be loaded but has no PKCS#11 functions, which gives a different status from the path
  // above, where there is nothing to load.
  EXPECT_EQ(session.SetDllPath("libz.so.1"), error::kInvalidParameter);
}

TEST_F(Token, NamesTheFirstEntryPointThatAModuleLacks) {
  // The functions of PKCS#11 2.40 that the session resolves, in the order in which it does.
  const std::vector<std::string> kEntryPoints = {
      "C_Initialize",
      "C_Finalize",
      "C_GetSlotList",
      "C_GetSlotInfo",
      "C_GetTokenInfo",
      "C_OpenSession",
      "C_CloseSession",
      "C_Login",
      "C_Logout",
      "C_FindObjectsInit",
      "C_FindObjects",
      "C_FindObjectsFinal",
      "C_GetAttributeValue",
      "C_GenerateKey",
      "C_GenerateKeyPair",
      "C_DestroyObject",
      "C_SignInit",
      "C_Sign",
      "C_VerifyInit",
      "C_Verify",
      "C_EncryptInit",
      "C_Encrypt",
      "C_DecryptInit",
      "C_Decrypt",
      "C_SignEncryptUpdate",
      "C_DecryptVerifyUpdate",
      "C_WrapKey",
      "C_UnwrapKey",
      "C_WaitForSlotEvent",
  };
  const struct {
    // If several functions are left out, the one resolved first is reported: C_Logout is ninth in
    // kEntryPoints and C_Sign eighteenth, so the pair gives C_Logout.
    std::set<std::string> left_out;
    std::string text;
  } kCases[] = {
      {{"C_Initialize"}, "Invalid library: Can't load C_Initialize function."},
      {{"C_Sign", "C_Logout"}, "Invalid library: Can't load C_Logout function."},
      {{"C_UnwrapKey"}, "Invalid library: Can't load C_UnWrapKey function."},
      {{"C_WaitForSlotEvent"}, "Invalid library: Can't load C_WaitForSlotEvent function."},
  };
  int count = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    // A path of its own, as the loader keeps a module that it has loaded once.
    const std::string module = "module" + std::to_string(++count);
    std::string source;
    for (const std::string& name : kEntryPoints) {
      // A stub needs only to exist as an exported symbol, since a module is refused for the name
      // that cannot be found in it.
      if (!c.left_out.contains(name)) source += "unsigned long " + name + "(void) { return 0; }\n";
    }
    pki.Write(module + ".c", source);
    pki.Run("cc -shared -fPIC -o " + module + ".so " + module + ".c");
    EXPECT_EQ(session.SetDllPath(pki.Path(module + ".so")), error::kInvalidParameter);
    EXPECT_EQ(session.last_error_text(), c.text);
    // A refused module must not stay behind half resolved: the session behaves as if no path had
    // been set.
    EXPECT_EQ(session.ListSlots(), error::kInvalidParameter);
    EXPECT_EQ(session.last_error_text(), "Please set DllPath first.");
  }
}

TEST_F(Token, WantsACurrentKeyForEachOperation) {
  ASSERT_OK(session.SetDllPath(SoftToken::kModule));
  ASSERT_OK(session.ListSlots());
  session.SetSlotId(static_cast<int64_t>(session.slots().at(0).slot_id));
  ASSERT_OK(session.Login(SoftToken::kPin));
  // No key is selected by -1. Module, slot and login are in order by now, so the key is the one
  // thing left for an operation to complain about.
  session.SetCurrentKey(-1);
  ByteString out;
  const struct {
    // The calls are wrapped so that they run in the loop and not while the table is built, and
    // each one's error text can be read before the next call replaces it.
    std::function<Status()> operation;
    const char* text;
  } kCases[] = {
      {[&] { return session.Sign("data", out); }, "No key is selected for sign operation"},
      {[&] { return session.Verify("data", "signature"); },
       "No key is selected for verify operation"},
      {[&] { return session.Encrypt("data", out); }, "No key is selected for encrypt operation"},
      {[&] { return session.Decrypt("data", out); }, "No key is selected for decrypt operation"},
      {[&] { return session.SignEncrypt("data", out); },
       "No key is selected for sign and encrypt operation"},
      {[&] { return session.DecryptVerify("data", out); },
       "No key is selected for decrypt and verify operation"},
      {[&] { return session.WrapKey(0, out); }, "No key is selected for wrap key operation"},
      {[&] { return session.UnwrapKey("wrapped", cryptoki::kSecretKeyClass, 0); },
       "No key is selected for unwrap key operation"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.operation(), error::kInvalidParameter);
    EXPECT_EQ(session.last_error_text(), c.text);
  }
}

TEST_F(Token, MakesUsesAndDeletesAKeyPair) {
  ASSERT_OK(session.SetDllPath(SoftToken::kModule));
  ASSERT_OK(session.ListSlots());
  session.SetSlotId(static_cast<int64_t>(session.slots().at(0).slot_id));
  ASSERT_OK(session.Login(SoftToken::kPin));
  ASSERT_OK(session.Config(ConfigRequest::Parse("KeyId=0a0b")));
  // The session has one current mechanism for making keys and for using them, so it is set here
  // for the pair and again before the pair is used.
  session.SetMechanism(cryptoki::kRsaPkcsKeyPairGen);
  ASSERT_OK(session.GenerateKeyPair());
  // The new pair is listed at place 0, the same index that SetCurrentKey and DeleteKey take below.
  pki.Write("public.pem", session.certificates().at(0).GetPublicKey());

  session.SetCurrentKey(0);
  session.SetMechanism(cryptoki::kRsaPkcs);
  ByteString out;
  EXPECT_OK(
      session.Decrypt(pki.Run("openssl pkeyutl -encrypt -pubin -inkey public.pem", "secret"), out));
  EXPECT_EQ(out, "secret");
  EXPECT_OK(session.Sign("contract", out));
  EXPECT_OK(session.Verify("contract", out));
  // One letter differs in case from the signed text, and out still holds the signature from Sign.
  EXPECT_EQ(session.Verify("Contract", out), error::kTokenFailure);
  EXPECT_OK(session.DeleteKey(0));
  // The token held nothing before this test, so an empty listing shows that DeleteKey removed both
  // halves of the pair.
  EXPECT_EQ(token.Tool("--list-objects"), "");
}

}  // namespace
}  // namespace vellumark::test
