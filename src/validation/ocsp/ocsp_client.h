#pragma once

#include <span>
#include <string_view>

#include "validation/ocsp/ocsp_response.h"

namespace vellumark {

/// One OCSP exchange about one certificate (RFC 6960), without the transport. Requests are
/// unsigned; without a nonce the age of the answer is what tells a replay. Both certificates are
/// borrowed.
class OcspClient {
 public:
  static constexpr std::string_view kContentType = "application/ocsp-request";

  OcspClient(const X509Certificate& subject, const X509Certificate& issuer)
      : subject_(subject), issuer_(issuer) {}

  /// The digest of the CertID.
  void SetHashAlgorithm(std::string_view name) { hash_algorithm_ = name; }
  /// Asks the responder to repeat these bytes (RFC 6960 section 4.4.1), which the caller chooses;
  /// an answer that does not is refused. Empty sends none.
  void SetNonce(std::string_view nonce);
  Status BuildRequest(ByteString& out) const;

  /// Succeeds for a response that OcspResponse::Verify accepts and that speaks of the certificate,
  /// unless it says "good" and had expired by `moment`.
  Status ParseResponse(std::string_view der, DateTime moment,
                       std::span<const X509Certificate> known = {});

  /// As far as ParseResponse read it.
  const SharedOcspResponse& response() const { return response_; }
  /// Once ParseResponse has succeeded.
  const OcspSingleResponse& answer() const { return *answer_; }
  /// Set by the failures that give kOcspFailed.
  const ByteString& error_text() const { return error_text_; }

 private:
  const X509Certificate& subject_;
  const X509Certificate& issuer_;
  ShortString hash_algorithm_ = "SHA1";
  /// The extnValue of the nonce extension: the nonce as a DER OCTET STRING.
  ByteString nonce_value_;
  SharedOcspResponse response_;
  const OcspSingleResponse* answer_ = nullptr;
  ByteString error_text_;
};

/// Opens what a caIssuers location served, a store of any kind, and takes from it the certificate
/// that signed `subject`. `issuer` stays empty when there is none.
Status FindIssuerInDownload(std::string_view data, const X509Certificate& subject,
                            std::optional<X509Certificate>& issuer);

}  // namespace vellumark
