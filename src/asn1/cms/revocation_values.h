#pragma once

#include "asn1/object.h"

namespace vellumark {

struct CAsnOtherRevVals : CAsnObject<CAsnOtherRevVals> {
  static constexpr uint8_t kTag = kAnyTag;

  ByteString other_rev_val_type;
  ByteString other_rev_vals;
  /// As received. Building does not use it.
  ByteString encoding;

  bool IsEmpty() const { return other_rev_val_type.empty(); }
  void Define(AsnFields& f);
};

// The lists of these two values hold whole elements, which are not looked into here: one CRL or
// response that cannot be read must not cost the others, and a large CRL is read once, where it is
// judged.

/// The value of the unsigned attribute of RFC 5126 section 6.3.4.
struct CAsnRevocationValues : CAsnObject<CAsnRevocationValues> {
  /// CertificateList elements.
  StringArray crl_vals;
  /// BasicOCSPResponse elements.
  StringArray ocsp_vals;
  CAsnOtherRevVals other_rev_vals;

  bool IsEmpty() const { return crl_vals.empty() && ocsp_vals.empty() && other_rev_vals.IsEmpty(); }
  void Define(AsnFields& f);
};

struct CAsnOtherRevInfo : CAsnObject<CAsnOtherRevInfo> {
  ByteString type;
  ByteString value;

  void Define(AsnFields& f);
};

/// The value of the signed attribute of ISO 32000-1 section 12.8.3.3.2.
struct CAsnRevocationInfoArchival : CAsnObject<CAsnRevocationInfoArchival> {
  /// CertificateList elements.
  StringArray crl;
  /// OCSPResponse elements.
  StringArray ocsp;
  ObjectArray<CAsnOtherRevInfo> other_rev_info;

  bool IsEmpty() const { return crl.empty() && ocsp.empty() && other_rev_info.empty(); }
  void Define(AsnFields& f);
};

}  // namespace vellumark
