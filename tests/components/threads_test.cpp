// Engines on separate threads that share the process's caches: of CRLs, of OCSP answers and of
// trusted lists. Says most under the tsan preset.

#include <latch>
#include <mutex>
#include <thread>

#include "certs/public_key_ops.h"
#include "components/pdf_engine/engines.h"
#include "support/certificates.h"
#include "support/expect.h"
#include "support/fake_downloader.h"
#include "validation/trusted_lists/download_cache.h"

namespace vellumark::test {
namespace {

// Of their own, as the caches outlive a test.
constexpr char kCrlUrl[] = "http://threads.test/root.crl";
constexpr char kOcspUrl[] = "http://threads.test/ocsp";
constexpr char kListUrl[] = "http://threads.test/list";

TEST(Threads, ShareTheValidationCaches) {
  RevocationPki pki;
  pki.IssueCa("root");
  pki.Issue("ca", {KeyKind::kP256, "root", kCaExtensions + CrlPoint(kCrlUrl)});
  pki.Issue("alice", {KeyKind::kP256, "ca", kSignerExtensions + OcspPoint(kOcspUrl)});
  pki.SetStatus("root", "ca");
  pki.SetStatus("ca", "alice");
  const std::string crl = pki.Crl("root");

  PdfSignEngine signer;
  signer.settings().validation.policy = vpNone;
  ASSERT_OK(signer.settings().signing.signing_cert.Load(
      pki.Read("alice.key") + pki.Read("alice.pem"), "", "*", cstPEMKeyBlob));
  signer.settings().document.input_data =
      std::make_shared<ByteString>(ReadFile(VELLUMARK_SOURCE_DIR "/examples/agreement.pdf"));
  ASSERT_OK(signer.Sign()) << signer.last_error_text().view();
  const auto document = std::make_shared<ByteString>(signer.settings().document.output_data);

  // openssl answers in the folder of the PKI, one request at a time.
  std::mutex responder;
  constexpr int kThreads = 6;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // All start at once, and set up their engines side by side.
      start.arrive_and_wait();
      FakeDownloader network;
      network.Serve(kCrlUrl, crl);
      network.Handle(kOcspUrl, [&](std::string_view request) {
        const std::lock_guard lock(responder);
        return pki.OcspReply("ca", request);
      });
      PdfVerifyEngine verifier;
      verifier.set_downloader(&network);
      TrustSettings& trust = verifier.settings().validation;
      trust.trust_sources = tsManual;
      ASSERT_OK(
          trust.trusted_certs.emplace_back().Load(pki.Read("root.pem"), "", "*", cstPEMKeyBlob));
      ASSERT_OK(trust.known_certs.emplace_back().Load(pki.Read("ca.pem"), "", "*", cstPEMKeyBlob));
      verifier.settings().document.input_data = document;
      const std::string list_url = kListUrl + std::to_string(i);
      for (int round = 0; round < 3; ++round) {
        ASSERT_OK(verifier.Verify()) << verifier.last_error_text().view();
        const SignatureRecord& record = verifier.records().signatures.at(0);
        EXPECT_EQ(record.validation_result, svrValid);
        EXPECT_EQ(record.chain_validation_result, cvrValid);
        DownloadCache::Shared().Add(list_url, "list " + std::to_string(round));
        EXPECT_EQ(DownloadCache::Shared().Get(list_url).view(), "list " + std::to_string(round));
        EXPECT_NE(DownloadCache::Shared().ExportText().view().find(list_url), std::string::npos);
      }
      // Later rounds find the answers in the caches.
      EXPECT_LE(network.requested_urls.size(), 2u);
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// A server copies its certificate into each connection, and the copies sign at once with the one
// prepared key, whose blinding pair each signature moves on (and renews every few dozen uses).
TEST(Threads, CopiesOfOneCertificateSignWithItsPreparedKey) {
  Pki pki;
  pki.Issue("server", {.key = KeyKind::kRsa1024});
  pki.Write("data", "handshake");
  const std::string expected =
      pki.Run("openssl pkeyutl -rawin -in data -digest sha256 -sign -inkey server.key");
  const Certificate certificate = PrivateCertificate(pki, "server");

  constexpr int kThreads = 6;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      const Certificate own = certificate;
      start.arrive_and_wait();
      for (int round = 0; round < 20; ++round) {
        ByteString signature;
        ASSERT_OK(PublicKeyOps::SignData(own, "handshake", {"SHA256"}, signature));
        EXPECT_EQ(signature.view(), expected);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace vellumark::test
