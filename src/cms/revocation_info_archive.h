#pragma once

#include "asn1/pkix/ocsp.h"
#include "certs/certificate.h"
#include "cms/engine_callbacks.h"
#include "core/owned_object.h"

namespace vellumark {

/// The CRLs, OCSP responses and certificates that a signature or a document carries. Entries are
/// kept as the DER that they came in, since that is what their issuers signed.
class RevocationInfoArchive : public OwnedObject {
 public:
  using OwnedObject::OwnedObject;

  /// Borrowed, and only used to log.
  void SetCallbacks(EngineCallbacks* callbacks) { callbacks_ = callbacks; }

  const StringArray& crls() const { return crls_; }
  const StringArray& ocsp_responses() const { return ocsp_responses_; }
  const ObjectArray<Certificate>& certificates() const { return certificates_; }
  bool IsEmpty() const { return crls_.empty() && ocsp_responses_.empty() && certificates_.empty(); }
  void Clear();
  /// By the bytes of the DER, which is what an issuer signed.
  bool ContainsCrl(std::string_view der) const { return crls_.Find(der) >= 0; }
  bool ContainsOcspResponse(std::string_view der) const { return ocsp_responses_.Find(der) >= 0; }
  /// The later CRLs move down by one. An index outside the list removes nothing.
  void RemoveCrl(int index);

  /// These three take what is known to parse, and skip what is present.
  void AddCertificate(const Certificate& certificate);
  void AddCrl(std::string_view der);
  void AddOcspResponse(std::string_view der);
  /// These two log and skip what has not the right shape, and drop any padding.
  Status AddCrlData(std::string_view der);
  Status AddOcspResponseData(std::string_view der);
  Status AddCertificate(std::string_view der);
  /// Other kinds of revocation data are only logged.
  Status AddOtherRevInfoData() { return Log(1, "OtherRevInfoData is not implemented."); }
  /// Takes the CRLs and OCSP responses of `other`.
  void Merge(const RevocationInfoArchive& other);

  Status Log(int level, std::string_view message) const;

 private:
  EngineCallbacks* callbacks_ = nullptr;
  StringArray crls_;
  StringArray ocsp_responses_;
  ObjectArray<Certificate> certificates_;
};

namespace PdfHelpers {

/// Reads a DER OCSPResponse (RFC 6960 section 4.2.1). When the bytes do not parse, `out` keeps what
/// it held and `owner`, if any, gets the parser's text.
Status DecodeOcspResponse(std::string_view der, CAsnOCSPResponse& out, ConfigurableObject* owner);

}  // namespace PdfHelpers
}  // namespace vellumark
