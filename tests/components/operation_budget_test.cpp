#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "fixtures.h"
#include "hostile_server.h"

namespace vellumark::test {
namespace {

using Clock = std::chrono::steady_clock;

/// The sources that a certificate may ask for at most: its OCSP responder, the issuer's
/// certificate when the chain lacks it, and eight CRL distribution points.
constexpr int kMostRequestsOfACertificate = 10;
constexpr int kTimeoutMs = 2000;

// A file signed by a certificate that names one OCSP responder and forty CRL locations, verified
// with PDFVerify over HTTP against sources that stall, answer 404 late, or serve good data.
class OperationBudget : public SigningTest {
 protected:
  void SetUp() override {
    constexpr KeyKind kKey = KeyKind::kP256;
    std::string points;
    for (int i = 0; i < 40; ++i)
      points += (i ? ",URI:" : "URI:") + server_.Url("/crl" + std::to_string(i));
    pki_.IssueCa("root");
    pki_.Issue("ca", {kKey, "root", kCaExtensions});
    pki_.Issue("mallory", {kKey, "ca",
                           kSignerExtensions + OcspPoint(server_.Url("/ocsp")) +
                               "crlDistributionPoints=" + points + "\n"});
    pki_.SetStatus("ca", "mallory");
    crl_ = pki_.Crl("ca");

    SigningSettings& signing = signer_.settings().signing;
    Load(signing.signing_cert, pki_.Read("mallory.key") + pki_.Read("mallory.pem"));
    signing.type = stAdvanced;
    Load(signer_.settings().validation.known_certs.emplace_back(), pki_.Read("ca.pem"));
    signer_.settings().validation.policy = vpNone;
    ASSERT_APPLIES(Sign);
  }

  /// The verdict on the signer's chain, the time the verification took and its requests.
  int Verify(PdfVerifyEngine& verifier, double& seconds) {
    server_.ResetCount();
    verifier.settings().network.connection.timeout_ms = kTimeoutMs;
    verifier.settings().document.input_data = std::make_shared<ByteString>(document_);
    const Clock::time_point start = Clock::now();
    EXPECT_OK(verifier.Verify()) << verifier.last_error_text().view();
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return verifier.records().signatures.at(0).chain_validation_result;
  }

  std::string crl_;
  HostileServer server_{[this](const std::string& path, const std::string& body) {
    return path.starts_with("/ocsp") ? pki_.OcspReply("ca", body) : crl_;
  }};
};

TEST_F(OperationBudget, AsksAFewSourcesAndNoneForAnUntrustedChain) {
  server_.Set(Source::kLate404, Source::kLate404);
  PdfVerifyEngine untrusting;
  untrusting.settings().validation.trust_sources = tsManual;
  untrusting.settings().validation.cache_revocation_info = false;
  double seconds = 0;
  EXPECT_EQ(Verify(untrusting, seconds), cvrValidButUntrusted);
  EXPECT_EQ(server_.requests(), 0);
  // Unless the host asks for revocation data of such a chain.
  ASSERT_OK(untrusting.DoConfig("CheckRevocationOfUntrustedChains=True"));
  Verify(untrusting, seconds);
  EXPECT_EQ(server_.requests(), 9);

  Trust(verifier_);
  EXPECT_EQ(Verify(verifier_, seconds), cvrCantBeEstablished);
  // The responder, then eight of the forty locations.
  EXPECT_EQ(server_.requests(), 9);
  EXPECT_LE(server_.requests(), kMostRequestsOfACertificate);
}

// A source that stalls is a source that failed: the next is asked, and the chain has its verdict
// within the operation's deadline, twice the time-out.
TEST_F(OperationBudget, TakesAStalledSourceAsAFailedOne) {
  Trust(verifier_);
  const struct {
    const char* name;
    Source ocsp, crl;
    bool revoked;
    int result;
  } kCases[] = {
      {"every source stalls", Source::kStall, Source::kStall, false, cvrCantBeEstablished},
      // The 32 locations past the eighth are not asked, and might list the signer.
      {"the responder stalls, the CRL is good where asked", Source::kStall, Source::kServe, false,
       cvrCantBeEstablished},
      {"the CRL would stall, the responder is good", Source::kServe, Source::kStall, false,
       cvrValid},
      {"the responder stalls, the CRL lists the signer", Source::kStall, Source::kServe, true,
       cvrInvalid},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.revoked) {
      pki_.SetStatus("ca", "mallory", "240105120000Z");
      crl_ = pki_.Crl("ca");
    }
    server_.Set(c.ocsp, c.crl);
    double seconds = 0;
    EXPECT_EQ(Verify(verifier_, seconds), c.result);
    EXPECT_LT(seconds, 2 * kTimeoutMs / 1000.0 + 1.0);
    EXPECT_LE(server_.requests(), kMostRequestsOfACertificate);
    std::printf("%s: %.2f s, %d requests\n", c.name, seconds, server_.requests());
  }
}

// A B-LT signing gathers the revocation data of its own chain, whatever the engine trusts, and
// within its deadline.
TEST_F(OperationBudget, GathersASignersRevocationDataWithinTheDeadline) {
  signer_.settings().network.connection.timeout_ms = kTimeoutMs;
  signer_.settings().signing.profile = pfBaselineLT;
  // The signer trusts no anchor, and asks none of its chain: a verifier may.
  signer_.settings().validation.policy = vpFullNoTrust;
  signer_.settings().validation.trust_sources = tsManual;
  signer_.settings().validation.cache_revocation_info = false;
  for (const Source ocsp : {Source::kServe, Source::kStall}) {
    SCOPED_TRACE(ocsp == Source::kServe ? "the responder answers" : "every source stalls");
    server_.Set(ocsp, Source::kStall);
    server_.ResetCount();
    document_ = ReadFile(VELLUMARK_SOURCE_DIR "/examples/agreement.pdf");
    const Clock::time_point start = Clock::now();
    const Status status = Apply(&PdfEngineBase::Sign);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(server_.requests(), 1);
    EXPECT_LT(seconds, 2 * kTimeoutMs / 1000.0 + 1.0);
    std::printf("B-LT signing: %.2f s, %d requests, status %d\n", seconds, server_.requests(),
                status.code());
    if (ocsp == Source::kServe) {
      EXPECT_OK(status) << signer_.last_error_text().view();
    }
  }
}

// Four signatures whose one CRL comes 0.7 s after it is asked for, within a deadline of 2 s: the
// first two are judged, the third's download is cut short and the fourth's never made. What the
// budget cost a signature says so, where a dead server would say nothing of a budget.
TEST_F(OperationBudget, NamesTheBudgetThatRanOut) {
  pki_.Issue("carol", {KeyKind::kP256, "ca", kSignerExtensions + CrlPoint(server_.Url("/slow"))});
  pki_.SetStatus("ca", "carol");
  crl_ = pki_.Crl("ca");
  Load(signer_.settings().signing.signing_cert, pki_.Read("carol.key") + pki_.Read("carol.pem"));
  document_ = ReadFile(VELLUMARK_SOURCE_DIR "/examples/agreement.pdf");
  for (int i = 0; i < 4; ++i) ASSERT_APPLIES(Sign);

  server_.Set(Source::kLate404, Source::kServe);
  server_.SetServeDelay(std::chrono::milliseconds(700));
  Trust(verifier_);
  ErrorCollector host;
  verifier_.set_event_sink(&host);
  verifier_.settings().network.connection.timeout_ms = 1000;
  verifier_.settings().document.input_data = std::make_shared<ByteString>(document_);
  ASSERT_OK(verifier_.Verify()) << verifier_.last_error_text().view();
  verifier_.set_event_sink(nullptr);

  // One report of a failed chain for each of the two that the budget cost.
  std::vector<std::string> chains;
  for (const std::string& error : host.errors) {
    if (error.starts_with("830 ")) chains.push_back(error);
  }
  const std::vector<SignatureRecord>& records = verifier_.records().signatures;
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].chain_validation_result, cvrValid);
  EXPECT_EQ(records[1].chain_validation_result, cvrValid);
  ASSERT_EQ(chains.size(), 2u);
  for (int i = 2; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].chain_validation_result, cvrCantBeEstablished);
    EXPECT_NE(chains[i - 2].find("the operation's time budget of 2 s ran out."), std::string::npos)
        << chains[i - 2];
  }
  EXPECT_NE(chains[1].find(server_.Url("/slow") + "\" was not asked: "), std::string::npos)
      << chains[1];
  EXPECT_EQ(server_.requests(), 3);
}

}  // namespace
}  // namespace vellumark::test
