#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "components/pdf_engine/engines.h"
#include "support/expect.h"
#include "support/revocation_pki.h"

namespace vellumark::test {

/// The engine's Error events, each as its code, a blank and its text.
struct ErrorCollector final : ComponentEventSink {
  void Raise(Event event, std::initializer_list<EventArgument> arguments) override {
    if (event != Event::kError) return;
    errors.push_back(std::to_string(std::get<int>(arguments.begin()[0])) + " " +
                     std::string(std::get<std::string_view>(arguments.begin()[1])));
  }
  Status HostRunOnce(int64_t&) override { return Status::Ok(); }
  Status HostWatchSocket(SocketBase&, int64_t, void*&) override { return Status::Ok(); }
  Status HostStopWatching(SocketBase&, void*) override { return Status::Ok(); }
  void FirePlatformRequest(int, std::span<const char*>, std::span<int>) override {}

  std::vector<std::string> errors;
};

/// A signer and a verifier over one document, which each operation replaces with what it wrote;
/// `pki_`'s root is the trust anchor that the test builds below.
class SigningTest : public testing::Test {
 protected:
  static void Load(Certificate& certificate, const std::string& pem) {
    ASSERT_OK(certificate.Load(pem, "", "*", cstPEMKeyBlob));
  }

  /// Trusts the root alone, and keeps no revocation answers between operations.
  void Trust(PdfEngineBase& engine) {
    TrustSettings& trust = engine.settings().validation;
    trust.trust_sources = tsManual;
    trust.cache_revocation_info = false;
    Load(trust.trusted_certs.emplace_back(), pki_.Read("root.pem"));
  }

  /// Has `signer` make advanced signatures as alice, who is under the authority "ca", with
  /// time-stamps from `tsa_url`.
  void SignAsAlice(PdfSignEngine& signer, const std::string& tsa_url) {
    SigningSettings& signing = signer.settings().signing;
    Load(signing.signing_cert, pki_.Read("alice.key") + pki_.Read("alice.pem"));
    signing.type = stAdvanced;
    Load(signer.settings().validation.known_certs.emplace_back(), pki_.Read("ca.pem"));
    signer.settings().timestamp.server = tsa_url;
  }

  /// Runs `method` of the signer on the document and keeps what it wrote.
  Status Apply(Status (PdfEngineBase::*method)()) {
    signer_.settings().document.input_data = std::make_shared<ByteString>(document_);
    VM_TRY((signer_.*method)());
    document_ = signer_.settings().document.output_data.view();
    return Status::Ok();
  }

  RevocationPki pki_;
  PdfSignEngine signer_;
  PdfVerifyEngine verifier_;
  std::string document_ = ReadFile(VELLUMARK_SOURCE_DIR "/examples/agreement.pdf");
};

#define ASSERT_APPLIES(method) \
  ASSERT_OK(Apply(&PdfEngineBase::method)) << signer_.last_error_text().view()

}  // namespace vellumark::test
