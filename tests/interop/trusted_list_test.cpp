#include "interop/host.h"
#include "support/trusted_lists.h"
#include "support/web_peers.h"

namespace vellumark::test {
namespace {

using namespace trusted_lists;
using std::string;

/// A document signed under a German CA that only trusted lists vouch for: a list of lists signed
/// by "eu" points to a national list signed by "de" that names the CA as a qualified service.
class TrustedListsOfAVerifier : public testing::Test {
 protected:
  void SetUp() override {
    // The forger's is as good a certificate as the Commission's, and as self-made.
    for (const char* name : {"eu", "rogue"}) pki_.IssueCa(name);
    for (const char* name : {"de", "other"}) pki_.Issue(name);
    pki_.Issue(
        "ca",
        {.key = KeyKind::kP256, .extensions = kCaExtensions, .subject = "/C=DE/CN=Qualified CA"});
    pki_.Issue("signer", {.key = KeyKind::kP256, .issuer = "ca", .subject = "/C=DE/CN=Signer"});
    document_ = Signer(pki_, "signer").Sign(Sample());
    // The signature itself is sound: only its chain is in question below.
    pki_.Write("signed.pdf", document_);
    ASSERT_EQ(AskPdfsig(pki_, "signed.pdf"), std::vector<bool>{true});
    Forget();
  }
  void TearDown() override { Forget(); }

  static void Forget() { Component(kPdfVerify).Config("TrustedListDataCache="); }

  string Lotl(const string& national_url, const string& key = "eu") const {
    return SignList(pki_,
                    ListOfLists(Pointer(national_url, "DE", Identity(Base64(pki_.Der("de"))))),
                    {.key = key, .method = kMore + "ecdsa-sha256"});
  }
  string NationalOf(const string& ca, const string& key = "de") const {
    return SignList(
        pki_, NationalList("DE", Service(Base64(pki_.Der(ca))), NextUpdate("2999-01-01T00:00:00Z")),
        {.key = key});
  }

  /// Puts the documents into the process's download cache, as an imported cache would.
  static void Cache(std::initializer_list<std::pair<string, string>> entries) {
    string text;
    for (const auto& [url, xml] : entries) text += url + "\n" + Base64(xml) + "\n";
    Component(kPdfVerify).Config("TrustedListDataCache=" + text);
  }

  /// Trusts only what the trusted lists give, and needs no revocation data.
  std::unique_ptr<Component> NewVerifier(const string& signers = "eu") {
    auto verifier = std::make_unique<Component>(kPdfVerify);
    verifier->Set(VM_VERIFY_TRUST_SOURCES, tsTrustedLists);
    verifier->Set(VM_VERIFY_VALIDATION_POLICY, vpFullNoRevocation);
    if (!signers.empty())
      verifier->Config("TrustedListSigningCerts=" + pki_.Read(signers + ".pem"));
    verifier->Config("LogLevel=2");
    verifier->on_event = [this](int event, void** argv, int*) {
      if (event == VM_EVENT_ERROR) errors_ += string(static_cast<const char*>(argv[1])) + "\n";
      if (event == VM_EVENT_LOG) log_ += string(static_cast<const char*>(argv[1])) + "\n";
      return 0;
    };
    return verifier;
  }

  int ChainResult(Component& verifier) {
    errors_.clear();
    log_.clear();
    verifier.Set(VM_VERIFY_INPUT_DATA, document_);
    EXPECT_EQ(verifier.Do(VM_VERIFY_DO_VERIFY), 0) << verifier.error();
    EXPECT_EQ(verifier.Int(VM_VERIFY_SIGNATURE + VM_SIGNATURE_VALIDATION_RESULT), svrValid);
    return verifier.Int(VM_VERIFY_SIGNATURE + VM_SIGNATURE_CHAIN_VALIDATION_RESULT);
  }

  /// The text of the first Error event.
  string FirstError() const { return errors_.substr(0, errors_.find('\n')); }

  Pki pki_;
  string document_;
  string errors_;
  string log_;
};

TEST_F(TrustedListsOfAVerifier, TrustsAListOfListsInTheCacheOnlyUnderAPinnedSigner) {
  const string refused = "Cannot process Trusted List \"%EUTL%\" due to error 833. ";
  const struct {
    const char* name;
    string lotl;
    string national;
    string signers;
    int result;
    string error;
  } kCases[] = {
      {"genuine", Lotl(kGermanUrl), NationalOf("ca"), "eu", cvrValid, ""},
      {"forged", Lotl(kGermanUrl, "rogue"), NationalOf("ca"), "eu", cvrValidButUntrusted,
       "Invalid Trusted List signature: it was not made by a certificate of the setting "
       "TrustedListSigningCerts."},
      {"pinned by no one", Lotl(kGermanUrl), NationalOf("ca"), "", cvrValidButUntrusted,
       "The EU list of trusted lists counts only when signed by a certificate of the setting "
       "TrustedListSigningCerts, which is empty: set it to the certificates that the Official "
       "Journal of the European Union publishes for the list."},
      {"unsigned", ListOfLists(Pointer(kGermanUrl, "DE", Identity(Base64(pki_.Der("de"))))),
       NationalOf("ca"), "eu", cvrValidButUntrusted,
       "Invalid Trusted List signature: the list is not signed."},
      {"national list by another signer", Lotl(kGermanUrl), NationalOf("ca", "other"), "eu",
       cvrValidButUntrusted,
       "Invalid Trusted List signature: it was not made by a certificate that its pointer "
       "names."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Cache({{kEuUrl, c.lotl}, {kGermanUrl, c.national}});
    auto verifier = NewVerifier(c.signers);
    // A refused copy is fetched again past the cache: from nowhere here.
    verifier->Set(VM_VERIFY_OFFLINE_MODE, 1);
    EXPECT_EQ(ChainResult(*verifier), c.result);
    if (c.error.empty()) {
      EXPECT_EQ(errors_, "");
    } else if (c.signers.empty()) {
      // Refused before anything is looked at.
      EXPECT_EQ(FirstError(),
                "Cannot process Trusted List \"%EUTL%\" due to error 833. " + c.error);
      EXPECT_EQ(log_.find("TSL"), string::npos) << log_;
    } else {
      // The reason the cached copy is refused; the error is that of fetching it afresh.
      EXPECT_NE(log_.find(" with error \"" + c.error + "\". Try downloading it again."),
                string::npos)
          << log_;
      EXPECT_NE(errors_.find("in offline mode."), string::npos) << errors_;
    }
  }
}

TEST_F(TrustedListsOfAVerifier, RefusesWhatIsNotACertificateAsASigner) {
  Component verifier(kPdfVerify);
  for (const char* value :
       {"eu.pem", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"}) {
    EXPECT_EQ(verifier.Do(VM_VERIFY_DO_CONFIG, {"TrustedListSigningCerts=" + string(value)}), 202);
    EXPECT_EQ(verifier.error(),
              "Invalid value for TrustedListSigningCerts: it must hold certificates in PEM, each "
              "between BEGIN CERTIFICATE and END CERTIFICATE lines.");
  }
  const string both = pki_.Read("eu.pem") + pki_.Read("de.pem");
  verifier.Config("TrustedListSigningCerts=" + both);
  EXPECT_EQ(verifier.Config("TrustedListSigningCerts"), both);
  ASSERT_DONE(verifier, VM_VERIFY_DO_RESET);
  EXPECT_EQ(verifier.Config("TrustedListSigningCerts"), "");
}

/// The lists served over plain HTTP by a web peer of the test's own.
class TrustedListsOverHttp : public TrustedListsOfAVerifier {
 protected:
  void SetUp() override {
    TrustedListsOfAVerifier::SetUp();
    string why;
    if (!StartWebPeer(web_, pki_.path(), {"FILES_DIR=" + pki_.path()}, why)) PEER_MISSING(why);
  }

  string Url(const string& name) const {
    return "http://127.0.0.1:" + std::to_string(web_.port()) + "/file/" + name;
  }

  PeerProcess web_;
};

TEST_F(TrustedListsOverHttp, RefusesAnUnsignedListOfLists) {
  pki_.Write("de.xml", NationalOf("ca"));
  const string pointers = Pointer(Url("de.xml"), "DE", Identity(Base64(pki_.Der("de"))));
  pki_.Write("lotl.xml", ListOfLists(pointers));
  auto verifier = NewVerifier();
  verifier->Set(VM_VERIFY_TRUSTED_LISTS, Url("lotl.xml"));
  EXPECT_EQ(ChainResult(*verifier), cvrValidButUntrusted);
  EXPECT_EQ(FirstError(), "Cannot process Trusted List \"" + Url("lotl.xml") +
                              "\" due to error 833. Invalid Trusted List signature: the list is "
                              "not signed.");

  pki_.Write("lotl.xml", Lotl(Url("de.xml")));
  Forget();
  EXPECT_EQ(ChainResult(*verifier), cvrValid);
  EXPECT_EQ(errors_, "");
  web_.Stop();
}

TEST_F(TrustedListsOverHttp, ACaStopsCountingWhenTheSourcesNoLongerNameIt) {
  pki_.Issue("ca2",
             {.key = KeyKind::kP256, .extensions = kCaExtensions, .subject = "/C=DE/CN=Other CA"});
  pki_.Write("de.xml", NationalOf("ca"));
  pki_.Write("de2.xml", NationalOf("ca2"));
  pki_.Write("lotl.xml", Lotl(Url("de.xml")));
  pki_.Write("lotl2.xml", Lotl(Url("de2.xml")));

  auto verifier = NewVerifier();
  verifier->Set(VM_VERIFY_TRUSTED_LISTS, Url("lotl.xml"));
  EXPECT_EQ(ChainResult(*verifier), cvrValid);
  verifier->Set(VM_VERIFY_TRUSTED_LISTS, Url("lotl2.xml"));
  EXPECT_EQ(ChainResult(*verifier), cvrValidButUntrusted);
  ASSERT_DONE(*verifier, VM_VERIFY_DO_RESET);
  verifier->Set(VM_VERIFY_TRUST_SOURCES, tsTrustedLists);
  verifier->Set(VM_VERIFY_VALIDATION_POLICY, vpFullNoRevocation);
  verifier->Config("TrustedListSigningCerts=" + pki_.Read("eu.pem"));
  verifier->Set(VM_VERIFY_TRUSTED_LISTS, Url("lotl2.xml"));
  EXPECT_EQ(ChainResult(*verifier), cvrValidButUntrusted);
  // Named again, the list counts again, from the cache of the process once the server is gone.
  web_.Stop();
  verifier->Set(VM_VERIFY_TRUSTED_LISTS, Url("lotl.xml"));
  EXPECT_EQ(ChainResult(*verifier), cvrValid);
  EXPECT_EQ(errors_, "");
}

}  // namespace
}  // namespace vellumark::test
