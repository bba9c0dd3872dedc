#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "components/cert_mgr/cert_mgr_engine.h"
#include "fixtures.h"
#include "hostile_server.h"
#include "http/socket_connection.h"

namespace vellumark::test {
namespace {

const std::string kRevokedAt = "240105120000Z";
const std::string kRevokedText =
    "The certificate was revoked. The revocation date is: 20240105120000Z";

// A signer whose certificate names two CRL distribution points, both served over HTTP by a
// loopback server of the test's own: a current CRL of its authority that does not list it, and
// one that does. Whichever point serves which, every one of them is asked.
class CrlPoints : public SigningTest {
 protected:
  void SetUp() override {
    constexpr KeyKind kKey = KeyKind::kP256;
    pki_.IssueCa("root");
    pki_.Issue("ca", {kKey, "root", kCaExtensions});
    pki_.Issue("alice", {kKey, "ca",
                         kSignerExtensions + "crlDistributionPoints=URI:" + server_.Url("/a.crl") +
                             ",URI:" + server_.Url("/b.crl") + "\n"});
    pki_.SetStatus("ca", "alice");
    clean_ = pki_.Crl("ca");
    // Another CRL of the same list, with the next CRL number.
    clean_again_ = pki_.Crl("ca");
    pki_.SetStatus("ca", "alice", kRevokedAt);
    revoked_ = pki_.Crl("ca");
    server_.Set(Source::kLate404, Source::kServe);

    SigningSettings& signing = signer_.settings().signing;
    Load(signing.signing_cert, pki_.Read("alice.key") + pki_.Read("alice.pem"));
    signing.type = stAdvanced;
    Load(signer_.settings().validation.known_certs.emplace_back(), pki_.Read("ca.pem"));
  }

  void Serve(const std::string& path, const std::string& content) {
    const std::lock_guard lock(mutex_);
    served_[path] = content;
  }

  /// What the two points serve, in their order, and what the checks must make of it.
  struct Case {
    const char* name;
    const std::string* first;
    const std::string* second;
    bool revoked;
  };
  std::vector<Case> Cases() const {
    return {{"clean, then revoked", &clean_, &revoked_, true},
            {"revoked, then clean", &revoked_, &clean_, true},
            {"clean, then clean", &clean_, &clean_again_, false}};
  }
  void ServeCase(const Case& c) {
    Serve("/a.crl", *c.first);
    Serve("/b.crl", *c.second);
    server_.ResetCount();
  }
  const std::vector<std::string> kBothPoints = {"/a.crl", "/b.crl"};

  std::string clean_, clean_again_, revoked_;
  std::mutex mutex_;
  std::map<std::string, std::string> served_;
  HostileServer server_{[this](const std::string& path, const std::string&) {
    const std::lock_guard lock(mutex_);
    return served_[path];
  }};
};

TEST_F(CrlPoints, CertMgrChecksEveryPoint) {
  CertMgrEngine engine;
  ASSERT_OK(engine.SetCertEncoded(pki_.Read("alice.pem") + pki_.Read("ca.pem")));
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    ServeCase(c);
    const Status status = engine.CheckCrl();
    EXPECT_EQ(server_.paths(), kBothPoints);
    if (c.revoked) {
      EXPECT_EQ(status, Status(280));
      EXPECT_EQ(engine.last_error_text(), kRevokedText);
    } else {
      EXPECT_OK(status) << engine.last_error_text().view();
    }
  }
}

// A point that cannot be reached fails the direct check, which reports failures, once the other
// points are asked: a listing at one of them is still the answer.
TEST_F(CrlPoints, CertMgrFailsOnAPointThatCannotBeReachedUnlessAnotherListsTheCertificate) {
  const std::string dead = "http://127.0.0.1:1/dead.crl";
  pki_.Issue("bob", {KeyKind::kP256, "ca",
                     kSignerExtensions + "crlDistributionPoints=URI:" + dead +
                         ",URI:" + server_.Url("/b.crl") + "\n"});
  const std::string bob_clean = pki_.Crl("ca");
  pki_.SetStatus("ca", "bob", kRevokedAt);
  const std::string bob_revoked = pki_.Crl("ca");
  CertMgrEngine engine;
  ASSERT_OK(engine.SetCertEncoded(pki_.Read("bob.pem") + pki_.Read("ca.pem")));

  Serve("/b.crl", bob_clean);
  EXPECT_EQ(engine.CheckCrl(), Status(280));
  EXPECT_EQ(engine.last_error_text(),
            "Failed to get a valid response from the CRL server: " + dead);
  Serve("/b.crl", bob_revoked);
  EXPECT_EQ(engine.CheckCrl(), Status(280));
  EXPECT_EQ(engine.last_error_text(), kRevokedText);
}

// Eight points that never answer, each exchange with a time-out of 1 s and so the check with a
// budget of 2 s: the first two are asked, the budget leaves the others unasked, and the check
// names every one of them, each of which might have listed the certificate.
TEST_F(CrlPoints, CertMgrNamesEveryPointThatDecidedNothing) {
  std::string points;
  std::vector<std::string> urls;
  for (int i = 0; i < 8; ++i) {
    urls.push_back(server_.Url("/silent" + std::to_string(i)));
    points += (i ? ",URI:" : "URI:") + urls.back();
  }
  pki_.Issue("carol",
             {KeyKind::kP256, "ca", kSignerExtensions + "crlDistributionPoints=" + points + "\n"});
  ConnectionSettings connection;
  connection.timeout_ms = 1000;
  PkiHttpClient client(std::make_unique<SocketConnection>(), nullptr);
  client.Configure({.connection = &connection});
  CertMgrEngine engine;
  engine.set_downloader(&client);
  ASSERT_OK(engine.SetCertEncoded(pki_.Read("carol.pem") + pki_.Read("ca.pem")));
  server_.Set(Source::kLate404, Source::kStall);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(engine.CheckCrl(), Status(280));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::string expected;
  for (size_t i = 0; i < urls.size(); ++i) {
    if (i > 0) expected += "\n";
    expected += i < 2 ? "Failed to get a valid response from the CRL server: " + urls[i]
                      : "CRL check failed: \"" + urls[i] +
                            "\" was not asked: the operation's time budget of 2 s ran out.";
  }
  EXPECT_EQ(engine.last_error_text(), expected);
  EXPECT_EQ(server_.requests(), 2);
  EXPECT_LT(seconds, 3.0);
}

TEST_F(CrlPoints, VerificationChecksEveryPoint) {
  signer_.settings().validation.policy = vpNone;
  ASSERT_APPLIES(Sign);
  Trust(verifier_);
  verifier_.settings().document.input_data = std::make_shared<ByteString>(document_);
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    ServeCase(c);
    ASSERT_OK(verifier_.Verify()) << verifier_.last_error_text().view();
    const SignatureRecord& record = verifier_.records().signatures.at(0);
    EXPECT_EQ(server_.paths(), kBothPoints);
    EXPECT_EQ(record.chain_validation_result, c.revoked ? cvrInvalid : cvrValid);
    EXPECT_EQ(record.chain_validation_details, c.revoked ? chain_detail::kRevoked : 0);
  }
}

// A B-LT signing validates its own chain to gather the data for later verifiers: a revoked signer
// is refused, and a good one takes the CRL of every point into the document.
TEST_F(CrlPoints, ASignersValidationDataComesFromEveryPoint) {
  Trust(signer_);
  signer_.settings().signing.profile = pfBaselineLT;
  const std::string unsigned_document = document_;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    ServeCase(c);
    document_ = unsigned_document;
    const Status status = Apply(&PdfEngineBase::Sign);
    EXPECT_EQ(server_.paths(), kBothPoints);
    if (c.revoked) {
      EXPECT_FALSE(status.ok());
      EXPECT_NE(signer_.last_error_text().view().find("The certificate was revoked."),
                std::string_view::npos)
          << signer_.last_error_text().view();
      continue;
    }
    ASSERT_OK(status) << signer_.last_error_text().view();
    // Two current CRLs of the list: a verifier offline has the one of each point.
    ASSERT_APPLIES(Update);
    verifier_.settings().network.offline_mode = true;
    verifier_.settings().document.input_data = std::make_shared<ByteString>(document_);
    ASSERT_OK(verifier_.Verify()) << verifier_.last_error_text().view();
    EXPECT_EQ(verifier_.records().dss.crls().size(), 2u);
  }
}

// The document carries a CRL that lists its signer, whose chain reaches no anchor of the
// verifier's: the signer is revoked, and with CheckRevocationOfUntrustedChains off nothing is
// downloaded for the chain.
TEST_F(CrlPoints, AnUntrustedChainIsJudgedOnWhatTheDocumentCarries) {
  constexpr KeyKind kKey = KeyKind::kP256;
  pki_.Issue("mallory", {kKey, "ca",
                         kSignerExtensions + OcspPoint(server_.Url("/ocsp"), server_.Url("/ca")) +
                             CrlPoint(server_.Url("/a.crl"))});
  pki_.Issue("notary", {kKey, "ca", kSignerExtensions + CrlPoint(server_.Url("/notary.crl"))});
  pki_.SetStatus("ca", "mallory", kRevokedAt);
  pki_.SetStatus("ca", "notary");
  const std::string listing = pki_.Crl("ca");
  Serve("/a.crl", listing);
  Serve("/notary.crl", listing);

  // Mallory signs without validation data; a notary then signs B-LT, and the CRL that it gathers
  // for its own chain, which lists mallory, goes into the document's DSS.
  SigningSettings& signing = signer_.settings().signing;
  Load(signing.signing_cert, pki_.Read("mallory.key") + pki_.Read("mallory.pem"));
  signer_.settings().validation.policy = vpNone;
  ASSERT_APPLIES(Sign);
  Trust(signer_);
  signer_.settings().validation.policy = vpBestEffort;
  signing.profile = pfBaselineLT;
  Load(signing.signing_cert, pki_.Read("notary.key") + pki_.Read("notary.pem"));
  ASSERT_APPLIES(Sign);
  ASSERT_APPLIES(Update);

  verifier_.settings().validation.trust_sources = tsManual;
  verifier_.settings().validation.cache_revocation_info = false;
  verifier_.settings().document.input_data = std::make_shared<ByteString>(document_);
  server_.ResetCount();
  ASSERT_OK(verifier_.Verify()) << verifier_.last_error_text().view();
  ASSERT_EQ(verifier_.records().dss.crls().size(), 1u);
  const SignatureRecord& mallory = verifier_.records().signatures.at(0);
  EXPECT_EQ(mallory.chain_validation_result, cvrInvalid);
  EXPECT_TRUE(mallory.chain_validation_details & chain_detail::kRevoked)
      << mallory.chain_validation_details;
  // The notary's chain is as untrusted, and the same CRL clears it.
  const SignatureRecord& notary = verifier_.records().signatures.at(1);
  EXPECT_EQ(notary.chain_validation_result, cvrValidButUntrusted);
  EXPECT_EQ(notary.chain_validation_details, chain_detail::kUnknownCa);
  EXPECT_EQ(server_.requests(), 0);
}

}  // namespace
}  // namespace vellumark::test
