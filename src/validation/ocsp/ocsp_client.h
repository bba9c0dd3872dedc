#pragma once

#include <span>
#include <string_view>

#include "validation/ocsp/ocsp_response.h"

namespace vellumark {

/// One OCSP exchange about certificates of one issuer (RFC 6960), without the transport. Without a
/// nonce the age of the answer is what tells a replay. The certificates and the signer's key are
/// borrowed.
class OcspClient {
 public:
  static constexpr std::string_view kContentType = "application/ocsp-request";

  OcspClient(const X509Certificate& subject, const X509Certificate& issuer)
      : subjects_{&subject}, issuer_(issuer) {}

  /// Asks about one more certificate of the same issuer in the same request. The answer must speak
  /// of each in the order asked.
  void AddSubject(const X509Certificate& subject) { subjects_.push_back(&subject); }
  /// The digest of the CertID.
  void SetHashAlgorithm(std::string_view name) { hash_algorithm_ = name; }
  /// Asks the responder to repeat these bytes (RFC 6960 section 4.4.1), which the caller chooses;
  /// an answer that does not is refused. Empty sends none.
  void SetNonce(std::string_view nonce);
  /// The requestorName (RFC 6960 section 4.1.1) as a GeneralName with its prefix: "email:",
  /// "uri:", "dns:", "ip:" (IPv4), "rid:" or "dirname:"; empty for none. kFailed for any other.
  Status SetRequestorName(std::string_view text);
  /// Signs the request with the key (RFC 6960 section 4.1.2) and sends the certificate with it;
  /// null for an unsigned request. RSA keys sign with SHA-1; the others as their kind signs.
  void SetSigner(const X509Certificate* certificate, const AsymmetricKey* key) {
    signer_certificate_ = certificate;
    signer_key_ = key;
  }
  Status BuildRequest(ByteString& out) const;
  /// See OcspResponse::Verify.
  void set_tolerant(bool on) { tolerant_ = on; }

  /// Succeeds for a response that OcspResponse::Verify accepts and that speaks of every
  /// certificate asked about, in order, unless one answer says "good" and had expired by `moment`.
  Status ParseResponse(std::string_view der, DateTime moment,
                       std::span<const X509Certificate> known = {});

  /// As far as ParseResponse read it.
  const SharedOcspResponse& response() const { return response_; }
  /// Once ParseResponse has succeeded: the answer about the certificate asked about at `index`.
  const OcspSingleResponse& answer(size_t index = 0) const { return *answers_.at(index); }
  /// Set by the failures that give kOcspFailed.
  const ByteString& error_text() const { return error_text_; }

 private:
  Status AppendSignature(std::string_view tbs_request, DerBuffer& out) const;

  PointerList<const X509Certificate> subjects_;
  const X509Certificate& issuer_;
  ShortString hash_algorithm_ = "SHA1";
  /// The extnValue of the nonce extension: the nonce as a DER OCTET STRING.
  ByteString nonce_value_;
  /// The GeneralName, as DER.
  ByteString requestor_name_;
  const X509Certificate* signer_certificate_ = nullptr;
  const AsymmetricKey* signer_key_ = nullptr;
  bool tolerant_ = false;
  SharedOcspResponse response_;
  PointerList<const OcspSingleResponse> answers_;
  ByteString error_text_;
};

/// Opens what a caIssuers location served, a store of any kind, and takes from it the certificate
/// that signed `subject`. `issuer` stays empty when there is none.
Status FindIssuerInDownload(std::string_view data, const X509Certificate& subject,
                            std::optional<X509Certificate>& issuer);

}  // namespace vellumark
