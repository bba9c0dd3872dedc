/*
 * Shared ground for the validator tests: a test PKI issues certificates, a fake network serves
 * downloads, and the fixture itself acts as the validator's engine. Tests issue and load
 * certificates, then call Validate, which returns the verdict and leaves the log, errors and
 * requested URLs of that run in members.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/expect.h"
#include "support/fake_downloader.h"
#include "support/quiet_callbacks.h"
#include "validation/certificate_validator.h"

namespace vellumark {

// GoogleTest finds this by argument-dependent lookup, so it belongs in the verdict's namespace and
// not in `test`.
inline void PrintTo(ChainVerdict verdict, std::ostream* out) {
  *out << "result " << verdict.result << ", details " << verdict.details;
}

namespace test {

inline constexpr ChainVerdict kValid = {cvrValid, 0};
inline constexpr ChainVerdict kUntrusted = {cvrValidButUntrusted, 4};
inline constexpr ChainVerdict kRevoked = {cvrInvalid, 1};
inline constexpr ChainVerdict kCheckFailed = {cvrInvalid, 16};
inline constexpr ChainVerdict kUnavailable = {cvrCantBeEstablished, 16};

// A parse failure marks the test as failed but does not stop it, so the caller still gets a
// certificate.
inline Certificate FromDer(std::string_view der) {
  X509Certificate x509;
  EXPECT_OK(X509Codec::ParseCertificate(der, x509));
  return Certificate(std::move(x509));
}

inline DateTime InDays(int days) { return {DateTime::Now().millis + days * DateTime::kDay}; }

/// A validator that trusts nothing yet, with the engine and the network around it.
class ValidatorTest : public testing::Test, public QuietCallbacks {
 protected:
  ValidatorTest() { Restart(); }

  // Sets the services and these three settings on the same validator; it does not build a new one.
  void Restart() {
    validator_.SetServices(this, &network_);
    validator_.settings().trust_sources = tsManual;
    validator_.settings().full_chain_validation = false;
    validator_.settings().cache_revocation_info = false;
  }

  void Issue(const std::string& name, const std::string& issuer, const std::string& extensions,
             const std::string& subject = "") {
    pki_.Issue(name, {KeyKind::kP256, issuer, extensions, subject, ""});
  }
  Certificate Load(const std::string& name) { return FromDer(pki_.Der(name)); }

  ChainVerdict Validate(const Certificate& certificate, DateTime moment = {}) {
    ChainVerdict verdict;
    // The records are emptied first, so they describe the latest run and nothing before it.
    error_text_.Clear();
    log_.clear();
    errors_.clear();
    network_.requested_urls.clear();
    EXPECT_OK(validator_.Validate(&certificate, nullptr, moment, verdict, error_text_));
    return verdict;
  }

  Status OnError(Status code, std::string_view) override {
    errors_.push_back(code);
    return Status::Ok();
  }
  Status OnLog(int, std::string_view message, std::string_view) override {
    log_.emplace_back(message);
    return Status::Ok();
  }
  Status OnChainCertificate(const ChainCertificateInfo& certificate, int& result,
                            int& details) override {
    // Lets a test watch or change the result and details of a chain certificate; without a hook
    // they stay as they came.
    if (on_chain_certificate_) on_chain_certificate_(certificate, result, details);
    return Status::Ok();
  }

  RevocationPki pki_;
  FakeDownloader network_;
  ConfigurableObject engine_;
  // Declared after `engine_` and `network_`, whose addresses it is given, so that it is destroyed
  // before them.
  CertValidator validator_{&engine_};
  ByteString error_text_;
  std::vector<std::string> log_;
  std::vector<Status> errors_;
  std::function<void(const ChainCertificateInfo&, int&, int&)> on_chain_certificate_;
};

}  // namespace test
}  // namespace vellumark

#define EXPECT_CONTAINS(text, part) EXPECT_TRUE((text).Contains(part)) << (text).view()
