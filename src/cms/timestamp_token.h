#pragma once

#include "asn1/pkix/time_stamp.h"
#include "certs/certificate.h"
#include "core/date_time.h"
#include "core/owned_object.h"

namespace vellumark {

/// An RFC 3161 token whose signature has been checked. The getters answer empty values until Parse
/// has succeeded.
class TimestampToken : public OwnedObject {
 public:
  using OwnedObject::OwnedObject;

  /// A token with a bad signature parses too: see GetSignatureError.
  Status Parse(std::string_view der);
  void Reset() { *this = TimestampToken(owner()); }

  bool IsEmpty() const { return encoded_.empty(); }
  bool HasTstInfo() const { return !generation_time_.empty(); }
  const ByteString& GetEncoded() const { return encoded_; }
  Status GetSignatureError() const { return signature_error_; }
  const ByteString& GetSignatureErrorText() const { return signature_error_text_; }
  /// Empty when the token does not carry it.
  const Certificate& GetTsaCertificate() const { return tsa_certificate_; }
  const ObjectArray<Certificate>& GetCertificates() const { return certificates_; }

  /// "sha256" and the like.
  const ByteString& GetHashAlgorithm() const { return hash_algorithm_; }
  const ByteString& GetMessageImprint() const { return message_imprint_; }
  const ByteString& GetSerialNumber() const { return serial_number_; }
  /// The content of the INTEGER; empty when there is none.
  const ByteString& GetNonce() const { return nonce_; }
  Status GetGenTime(DateTime& out) const;
  const ByteString& GetTsaName() const { return tsa_name_; }
  /// In microseconds.
  int64_t GetAccuracy() const { return accuracy_; }

 private:
  Status ReadTstInfo(const CAsnTSTInfo& info, int& version);

  ByteString encoded_;
  Status signature_error_;
  ByteString signature_error_text_;
  Certificate tsa_certificate_;
  ObjectArray<Certificate> certificates_;

  ByteString hash_algorithm_;
  ByteString message_imprint_;
  ByteString serial_number_;
  ByteString nonce_;
  ByteString generation_time_;
  ByteString tsa_name_;
  int64_t accuracy_ = 0;
};

namespace CmsHelpers {

/// The content of a UTCTime or a GeneralizedTime; kUnsupportedDate comes with a text for `sink`.
Status ParseAsnTime(std::string_view text, bool is_utc_time, DateTime& out,
                    ConfigurableObject* sink);

}  // namespace CmsHelpers
}  // namespace vellumark
