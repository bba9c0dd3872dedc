#include <chrono>
#include <regex>
#include <sstream>

#include "components/cert_mgr/cert_mgr_engine.h"
#include "fixtures.h"
#include "support/tools.h"
#include "support/web_peers.h"

namespace vellumark::test {
namespace {

// The engines over the network: a time-stamp authority (`openssl ts -reply` behind Python's
// http.server), CRLs served by the same server, and `openssl ocsp` as the responder, all on
// 127.0.0.1. No engine here is given a downloader: each goes over HTTP.
class Online : public SigningTest {
 protected:
  void SetUp() override {
    std::string why;
    if (!StartWebPeer(web_, pki_.path(), {"FILES_DIR=" + pki_.path(), "TSA_NAME=tsa"}, why)) {
      PEER_MISSING(why);
    }
    const std::string web = "http://127.0.0.1:" + std::to_string(web_.port());
    tsa_url_ = web + "/tsa";
    const int ocsp_port = FreePort();
    ocsp_url_ = "http://127.0.0.1:" + std::to_string(ocsp_port) + "/";

    constexpr KeyKind kKey = KeyKind::kP256;
    const std::string crl = CrlPoint(web + "/file/root.crl");
    pki_.IssueCa("root");
    pki_.Issue("ca", {kKey, "root", kCaExtensions + crl});
    pki_.Issue("tsa", {kKey, "root", kTsaExtensions + crl});
    pki_.Issue("alice", {kKey, "ca", kSignerExtensions + OcspPoint(ocsp_url_)});
    pki_.Issue("bob", {kKey, "ca", kSignerExtensions + OcspPoint(ocsp_url_)});
    pki_.SetStatus("root", "ca");
    pki_.SetStatus("ca", "alice");
    pki_.SetStatus("ca", "bob", "240105120000Z");
    pki_.Write("root.crl", pki_.Crl("root"));
    pki_.WriteTsaConfig();
    if (!StartOcspResponder(ocsp_, pki_, ocsp_port, why)) PEER_MISSING(why);

    if (!StartTlsFront(pki_, "root", web_.port(), tls_front_, why)) PEER_MISSING(why);

    Trust(signer_);
    Trust(verifier_);
    SignAsAlice(signer_, tsa_url_);
  }

  const SignatureRecord& Verify(int index, bool offline) {
    verifier_.settings().network.offline_mode = offline;
    verifier_.settings().document.input_data = std::make_shared<ByteString>(document_);
    EXPECT_OK(verifier_.Verify()) << verifier_.last_error_text().view();
    return verifier_.records().signatures.at(index);
  }

  /// pdfsig's verdict on each signature.
  std::vector<bool> Pdfsig() {
    pki_.Write("signed.pdf", document_);
    std::istringstream report(pki_.Try("pdfsig -nocert signed.pdf").out);
    std::vector<bool> verdicts;
    for (std::string line; std::getline(report, line);) {
      if (line.starts_with("  - Signature Validation: "))
        verdicts.push_back(line.ends_with("Signature is Valid."));
    }
    return verdicts;
  }

  PeerProcess web_;
  PeerProcess ocsp_;
  PeerProcess tls_front_;
  std::string tsa_url_;
  std::string ocsp_url_;
};

/// Accepts the server certificate that TLS presents, as a host that knows it does.
struct CertificateAcceptor final : ComponentEventSink {
  void Raise(Event event, std::initializer_list<EventArgument> arguments) override {
    if (event != Event::kSslServerAuthentication) return;
    subjects.emplace_back(std::get<std::string_view>(arguments.begin()[1]));
    *std::get<bool*>(arguments.begin()[4]) = true;
  }
  Status HostRunOnce(int64_t&) override { return Status::Ok(); }
  Status HostWatchSocket(SocketBase&, int64_t, void*&) override { return Status::Ok(); }
  Status HostStopWatching(SocketBase&, void*) override { return Status::Ok(); }
  void FirePlatformRequest(int, std::span<const char*>, std::span<int>) override {}

  std::vector<std::string> subjects;
};

TEST_F(Online, SignsWithATimestampFetchedFromTheAuthority) {
  for (const int type : {stLegacy, stAdvanced}) {
    SCOPED_TRACE(type);
    document_ = ReadFile(VELLUMARK_SOURCE_DIR "/examples/agreement.pdf");
    signer_.settings().signing.type = type;
    ASSERT_APPLIES(Sign);
    EXPECT_EQ(Pdfsig(), std::vector<bool>{true});
    const SignatureRecord& record = Verify(0, false);
    EXPECT_EQ(record.validation_result, svrValid);
    EXPECT_EQ(record.chain_validation_result, cvrValid);
    EXPECT_FALSE(record.validated_signing_time.empty());
    // The token stamps the signature value, the last octet string before the token.
    pki_.Write("cms.der", record.signature_data);
    pki_.Write("token", verifier_.records().timestamps.at(0).encoded);
    pki_.Write("data", FromHex(pki_.Run(
                           "openssl asn1parse -inform DER -in cms.der | sed "
                           "'/id-smime-aa-timeStampToken/q' | sed -n 's/.*HEX DUMP.://p' | tail -1 "
                           "| tr -d '\\n'")));
    pki_.Run("openssl ts -verify -token_in -in token -data data -CAfile root.pem");
  }
}

// Only a time-stamping certificate under a trusted root may vouch for a time. A token from a
// self-signed authority gives no time when verified, so signing refuses it, as openssl ts -verify
// does. (openssl ts -reply will not sign with a certificate that lacks the critical
// timeStamping extended key usage, so that case has no peer here.)
TEST_F(Online, RefusesATokenThatVerificationWouldNotCount) {
  // The authority signs with whatever stands in tsa.pem and tsa.key at the time of the request.
  pki_.Issue("tsa", {KeyKind::kP256, "", kTsaExtensions});
  document_ = ReadFile(VELLUMARK_SOURCE_DIR "/examples/agreement.pdf");
  const Status refused = Apply(&PdfEngineBase::Sign);
  EXPECT_EQ(refused, error::kCannotCreateTimestamp) << signer_.last_error_text().view();
  signer_.settings().timestamp.ignore_failure = true;
  EXPECT_OK(Apply(&PdfEngineBase::Sign));

  pki_.Run("openssl ts -query -data tsa.pem -sha256 -cert -out query.tsq");
  pki_.Write("token.tsr", pki_.TimestampReply("tsa", pki_.Read("query.tsq")));
  EXPECT_NE(
      pki_.Try("openssl ts -verify -queryfile query.tsq -in token.tsr -CAfile root.pem").exit_code,
      0);
}

TEST_F(Online, FetchesTheTimestampOverTls) {
  signer_.settings().timestamp.server =
      "https://127.0.0.1:" + std::to_string(tls_front_.port()) + "/tsa";
  // The test's root is no system authority: without the host's word the connection is refused.
  EXPECT_FALSE(Apply(&PdfEngineBase::Sign).ok());
  CertificateAcceptor host;
  signer_.set_event_sink(&host);
  ASSERT_APPLIES(Sign);
  signer_.set_event_sink(nullptr);
  EXPECT_EQ(host.subjects, std::vector<std::string>{"CN=front"});
  EXPECT_EQ(Pdfsig(), std::vector<bool>{true});
  const SignatureRecord& record = Verify(0, false);
  EXPECT_EQ(record.validation_result, svrValid);
  EXPECT_FALSE(record.validated_signing_time.empty());
}

// The engine's LogDebugFile and LogDebugOption reach the connections of its downloads.
TEST_F(Online, TheEnginesDebugLogRecordsItsDownloads) {
  document_ = ReadFile(VELLUMARK_SOURCE_DIR "/examples/agreement.pdf");
  ASSERT_OK(signer_.DoConfig("LogDebugFile=" + pki_.Path("engine.log")));
  ASSERT_OK(signer_.DoConfig("LogDebugOption=1"));
  ASSERT_APPLIES(Sign);
  const std::string log = pki_.Read("engine.log");
  // The first row of the request's dump shows its first sixteen bytes.
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(Z SEND \d+ bytes\r\n00000000  50 4F 53 54 )")))
      << log.substr(0, 2000);
  EXPECT_NE(log.find("POST /tsa HTTP/1"), std::string::npos);
  EXPECT_NE(log.find("Z RECEIVE "), std::string::npos);
  EXPECT_NE(log.find("Z [Info] Response: "), std::string::npos);

  // Without the option the lines stay and the dumps go.
  ASSERT_OK(signer_.DoConfig("LogDebugOption=0"));
  ASSERT_OK(signer_.DoConfig("LogDebugFile=" + pki_.Path("lines.log")));
  document_ = ReadFile(VELLUMARK_SOURCE_DIR "/examples/agreement.pdf");
  ASSERT_APPLIES(Sign);
  const std::string lines = pki_.Read("lines.log");
  EXPECT_NE(lines.find("Z [Info] Response: "), std::string::npos);
  EXPECT_EQ(lines.find(" SEND "), std::string::npos);
}

// An authority that answers a byte a second never lets the time-out of silence pass; the download
// as a whole has the engine's time-out once, and signing then fails, on time.
TEST_F(Online, GivesUpOnAnAuthorityThatDripsWithinTheTimeout) {
  PeerProcess drip;
  std::string why;
  ASSERT_TRUE(drip.StartPrintingPort(
      {"python3", "-u", std::string(VELLUMARK_SOURCE_DIR) + "/tests/http/dripping_peer.py", "http",
       "1"},
      pki_.path(), why))
      << why;
  signer_.settings().timestamp.server = "http://127.0.0.1:" + std::to_string(drip.port()) + "/body";
  signer_.settings().network.connection.timeout_ms = 2000;
  const auto start = std::chrono::steady_clock::now();
  // The authority is a source that failed; the host did not interrupt the signing.
  EXPECT_EQ(Apply(&PdfEngineBase::Sign), error::kHttpRequestFailed);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::seconds(2));
  // The time-out and the signing's own work, which the sanitizers slow; far short of the 20 s for
  // which the authority keeps dripping.
  EXPECT_LT(std::chrono::duration<double>(elapsed).count(), 2 + 2 * test::kSanitizerSlowdown);
  EXPECT_NE(signer_.last_error_text().view().find("Timeout."), std::string_view::npos)
      << signer_.last_error_text().view();
}

TEST_F(Online, FetchesTheTimestampOverTlsThroughAnAuthenticatingProxy) {
  // The engine's proxy settings choose the tunnel's scheme (the codes of ProxyAuthScheme). The
  // revocation answers come over http through the same proxy: as a plain proxy, or for
  // Negotiate, which is not taken from a plain proxy, through a tunnel as well (TLS off by the
  // scheme). One engine goes through them all in turn: a scheme must not trip over what the
  // connections of the one before left behind.
  PdfSignEngine signer;
  Trust(signer);
  CertificateAcceptor host;
  signer.set_event_sink(&host);
  SignAsAlice(signer, "https://127.0.0.1:" + std::to_string(tls_front_.port()) + "/tsa");
  const struct {
    const char* squid;
    int scheme;
  } kSchemes[] = {{"digest", 1}, {"ntlm", 4}, {"negotiate", 5}};
  for (const auto& c : kSchemes) {
    SCOPED_TRACE(c.squid);
    PeerProcess squid;
    int port = 0;
    std::string why;
    if (!StartAuthSquid(pki_, c.squid, squid, port, why)) PEER_MISSING(why);
    for (const char* password : {"Open sesame", "Open sesam"}) {
      // ntlm_fake_auth takes any password; Samba's ntlm_auth judges them in the HTTP tests.
      const bool judged = c.scheme == 1 || std::string(password) == "Open sesame";
      if (!judged) continue;
      SCOPED_TRACE(password);
      ProxySettings& proxy = signer.settings().network.connection.proxy;
      proxy.server = "127.0.0.1";
      proxy.port = port;
      proxy.auth_scheme = c.scheme;
      proxy.user = c.scheme == 1 ? "alice" : "EXAMPLE\\alice";
      proxy.password = password;
      proxy.ssl = c.scheme == 5 ? 3 : 0;
      signer.settings().document.input_data =
          std::make_shared<ByteString>(ReadFile(VELLUMARK_SOURCE_DIR "/examples/agreement.pdf"));
      const Status status = signer.Sign();
      if (std::string(password) != "Open sesame") {
        // A wrong password meets a second challenge, and the signing fails.
        EXPECT_FALSE(status.ok());
        continue;
      }
      ASSERT_OK(status) << signer.last_error_text().view();
      document_ = signer.settings().document.output_data.view();
      EXPECT_EQ(Pdfsig(), std::vector<bool>{true});
      EXPECT_FALSE(Verify(0, false).validated_signing_time.empty());
    }
  }
}

TEST_F(Online, StampsADocumentWithTheAuthority) {
  ASSERT_APPLIES(AddTimestamp);
  const SignatureRecord& stamp = Verify(0, false);
  EXPECT_EQ(stamp.signature_type, stDTS);
  EXPECT_EQ(stamp.validation_result, svrValid);
  EXPECT_EQ(stamp.chain_validation_result, cvrValid);
  std::smatch range;
  const std::string tail = document_.substr(document_.rfind("/ByteRange"), 80);
  ASSERT_TRUE(std::regex_search(tail, range, std::regex(R"(0 +(\d+) +(\d+))")));
  pki_.Write("token", stamp.signature_data);
  pki_.Write("data",
             document_.substr(0, std::stoul(range[1])) + document_.substr(std::stoul(range[2])));
  pki_.Run("openssl ts -verify -token_in -in token -data data -CAfile root.pem");
}

TEST_F(Online, LongTermSignaturesCarryWhatWasFetched) {
  for (const int profile : {pfBaselineLT, pfBaselineLTA}) {
    SCOPED_TRACE(profile);
    document_ = ReadFile(VELLUMARK_SOURCE_DIR "/examples/agreement.pdf");
    signer_.settings().signing.profile = profile;
    signer_.settings().timestamp.server = tsa_url_;
    ASSERT_APPLIES(Sign);
    // B-LT adds what it fetched; B-LTA also a document time-stamp over that.
    if (profile == pfBaselineLT) signer_.settings().timestamp.server.Clear();
    ASSERT_APPLIES(Update);
    // pdfsig does not judge document time-stamps; openssl does, in the test above.
    const std::vector<bool> verdicts = Pdfsig();
    ASSERT_EQ(verdicts.size(), profile == pfBaselineLTA ? 2u : 1u);
    EXPECT_TRUE(verdicts[0]);
    // Offline, the answers in the document must do.
    const SignatureRecord& record = Verify(0, true);
    EXPECT_EQ(record.validation_result, svrValid);
    EXPECT_EQ(record.chain_validation_result, cvrValid);
    EXPECT_GE(verifier_.records().dss.crls().size(), 1u);
    EXPECT_GE(verifier_.records().dss.ocsp_responses().size(), 1u);
  }
}

TEST_F(Online, RevokedAndUnreachableAnswersAreNeverValid) {
  Load(signer_.settings().signing.signing_cert, pki_.Read("bob.key") + pki_.Read("bob.pem"));
  signer_.settings().validation.policy = vpNone;
  signer_.settings().signing.include_signing_chain = 2;
  signer_.settings().timestamp.server.Clear();
  ASSERT_APPLIES(Sign);
  EXPECT_EQ(Verify(0, false).chain_validation_result, cvrInvalid);
  EXPECT_TRUE(Verify(0, false).chain_validation_details & chain_detail::kRevoked);

  ocsp_.Stop();
  const SignatureRecord& unreachable = Verify(0, false);
  EXPECT_NE(unreachable.chain_validation_result, cvrValid);
  EXPECT_TRUE(unreachable.chain_validation_details & chain_detail::kRevocationCheckFailure);
}

// A responder that serves an answer made long ago without nextUpdate, beside a CRL that lists the
// certificate: the answer tells nothing of today, so the CRL decides.
TEST_F(Online, AnOldAnswerNeverOutvotesARevokingCrl) {
  const int port = FreePort();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  pki_.Issue("carol",
             {KeyKind::kP256, "ca",
              kSignerExtensions + OcspPoint(url) +
                  CrlPoint("http://127.0.0.1:" + std::to_string(web_.port()) + "/file/ca.crl")});
  pki_.SetStatus("ca", "carol");
  pki_.Run("cp ca.index old.index");
  pki_.SetStatus("ca", "carol", "240105120000Z");
  pki_.Write("ca.crl", pki_.Crl("ca"));
  PeerProcess old;
  std::string why;
  std::vector<std::string> argv = test::ShiftedClock("-400d");
  argv.insert(argv.end(), {"openssl", "ocsp", "-index", "old.index", "-port", std::to_string(port),
                           "-CA", "ca.pem", "-rsigner", "ca.pem", "-rkey", "ca.key"});
  if (!old.StartAwaiting(argv, pki_.path(), port, "waiting for OCSP client connections", why)) {
    PEER_MISSING(why);
  }

  Load(signer_.settings().signing.signing_cert, pki_.Read("carol.key") + pki_.Read("carol.pem"));
  signer_.settings().timestamp.server.Clear();
  signer_.settings().signing.profile = pfBaselineLT;
  const ByteString unsigned_document = document_;
  EXPECT_FALSE(Apply(&PdfEngineBase::Sign).ok());
  EXPECT_TRUE(document_ == unsigned_document);

  signer_.settings().signing.profile = pfBaselineB;
  signer_.settings().validation.policy = vpNone;
  ASSERT_APPLIES(Sign);
  const SignatureRecord& record = Verify(0, false);
  EXPECT_NE(record.chain_validation_result, cvrValid);
  EXPECT_TRUE(record.chain_validation_details & chain_detail::kRevoked)
      << record.chain_validation_details;
  const std::string judge = pki_.Try("openssl ocsp -issuer ca.pem -cert carol.pem -url " + url +
                                     " -CAfile root.pem -VAfile ca.pem -no_nonce -status_age 300")
                                .out;
  EXPECT_EQ(judge.find("carol.pem: good\n"), std::string::npos) << judge;
}

TEST_F(Online, CertMgrChecksOverTheNetwork) {
  CertMgrEngine engine;
  ASSERT_OK(engine.SetCertEncoded(pki_.Read("alice.pem") + pki_.Read("ca.pem")));
  ASSERT_OK(engine.CheckOcsp()) << engine.last_error_text().view();
  ASSERT_OK(engine.SetCertEncoded(pki_.Read("ca.pem") + pki_.Read("root.pem")));
  ASSERT_OK(engine.CheckCrl()) << engine.last_error_text().view();
  ASSERT_OK(engine.SetCertEncoded(pki_.Read("bob.pem") + pki_.Read("ca.pem")));
  EXPECT_FALSE(engine.CheckOcsp().ok());
}

}  // namespace
}  // namespace vellumark::test
