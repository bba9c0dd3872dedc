#pragma once

#include "document/document.h"
#include "validation/crl/certificate_revocation_list.h"
#include "validation/ocsp/ocsp_response.h"
#include "validation/revocation_data.h"
#include "validation/validation_types.h"

/// What an engine reports of a document, as plain values that outlast it. Times are UTC, in
/// kRecordTimePattern. The names and numbers of the enumerations are those of the C interface.
namespace vellumark {

inline constexpr std::string_view kRecordTimePattern = "yyyyMMddHHmmssZ";

enum SignatureValidationResults {
  svrUnknown,
  svrValid,
  svrCorrupted,
  svrSignerNotFound,
  svrFailure
};
enum SignatureTypes { stLegacy, stAdvanced, stDTS, stEmptyField };
enum SignatureProfiles { pfNone, pfBaselineB, pfBaselineT, pfBaselineLT, pfBaselineLTA };

/// One signature, or one field that waits for one.
struct SignatureRecord {
  /// `has_dss` says whether the document has long-term validation data.
  void FillFromSignature(const SignatureDictionary& signature, bool has_dss);
  void FillFromEmptyField(const SignatureField& field);

  int signature_type = stLegacy;
  int profile = pfNone;
  ByteString hash_algorithm;
  ByteString filter_name;
  ByteString full_field_name;
  ByteString author_name;
  ByteString reason;
  ByteString contact_info;
  ByteString claimed_signing_time;
  ByteString signature_data;
  /// The end of the signed bytes; 0 when the byte range is not sound.
  int64_t coverage_ends_at = 0;

  int allowed_changes = 0;
  /// "*", or names joined by ";".
  ByteString locked_fields;
  /// The names are those of the fields that stay free.
  bool inverted_lock = false;

  ByteString widget_pages;
  ByteString widget_width = "70";
  ByteString widget_height = "70";
  ByteString widget_offset_x = "0";
  ByteString widget_offset_y = "0";

  /// Indexes among the document's certificates.
  int signer_cert_index = -1;
  int timestamp_cert_index = -1;
  bool timestamped = false;

  int validation_result = svrUnknown;
  int chain_validation_result = cvrUnknown;
  int chain_validation_details = 0;
  ByteString validated_signing_time;
};

/// One time-stamp of a signature.
struct TimestampRecord {
  ByteString FormatLogLine() const;

  /// The digest of the token's message imprint, such as "sha256".
  ByteString hash_algorithm;
  ByteString time;
  ByteString tsa_name;
  /// In hexadecimal.
  ByteString serial_number;
  ByteString encoded;
  int signature_index = -1;
  /// The authority's certificate among the document's certificates.
  int cert_index = -1;
  int timestamp_validation_result = svrUnknown;
  int chain_validation_result = cvrUnknown;
  int chain_validation_details = 0;
};

/// One CRL or OCSP response that the document, its security store or a signature carries.
struct RevocationRecord {
  enum Kind { kCrl, kOcspResponse };

  void FillFromCrl(SharedCrl crl);
  /// An answer that is not successful, and so holds no basic response, leaves the texts empty.
  void FillFromOcspResponse(std::shared_ptr<const OcspResponse> response);

  int kind = kCrl;
  ByteString encoded;
  /// The CRL's issuer, or the responder: its name, or the hexadecimal SHA-1 of its key.
  ByteString issuer;
  ByteString this_update;
  ByteString next_update;
  SharedCrl crl;
  std::shared_ptr<const OcspResponse> ocsp_response;
};

}  // namespace vellumark
