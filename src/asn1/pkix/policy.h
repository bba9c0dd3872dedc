#pragma once

#include "asn1/pkix/algorithm_identifier.h"

namespace vellumark {

// Certificate policies (RFC 5280 section 4.2.1.4)

struct CAsnPolicyQualifierInfo : CAsnObject<CAsnPolicyQualifierInfo> {
  ByteString policy_qualifier_id;
  ByteString qualifier;

  void Define(AsnFields& f);
};

struct CAsnPolicyInformation : CAsnObject<CAsnPolicyInformation> {
  ByteString policy_identifier;
  ObjectArray<CAsnPolicyQualifierInfo> policy_qualifiers;

  void Define(AsnFields& f);
};

struct CAsnDisplayText : CAsnObject<CAsnDisplayText> {
  static constexpr uint8_t kTag = kAnyTag;

  ByteString text;
  /// The tag of the string type; 0 until set.
  uint8_t choice = 0;
  /// Kept because `text` does not say whether a BMPString became Latin-1 or UTF-8.
  ByteString encoded;
  static constexpr auto kReceived = &CAsnDisplayText::encoded;

  bool IsEmpty() const { return text.empty() && choice == 0; }
  void Define(AsnFields& f);
};

struct CAsnNoticeReference : CAsnObject<CAsnNoticeReference> {
  CAsnDisplayText organization;
  /// The content octets of each INTEGER.
  StringArray notice_numbers;

  bool IsEmpty() const { return organization.IsEmpty() && notice_numbers.empty(); }
  void Define(AsnFields& f);
};

struct CAsnUserNotice : CAsnObject<CAsnUserNotice> {
  CAsnNoticeReference notice_ref;
  CAsnDisplayText explicit_text;

  bool IsEmpty() const { return notice_ref.IsEmpty() && explicit_text.IsEmpty(); }
  void Define(AsnFields& f);
};

// Signature policies (RFC 5126 section 5.8.1)

struct CAsnOtherHashAlgAndValue : CAsnObject<CAsnOtherHashAlgAndValue> {
  CAsnAlgorithmIdentifier hash_algorithm;
  ByteString hash_value;

  void Define(AsnFields& f);
};

struct CAsnSigPolicyQualifierInfo : CAsnObject<CAsnSigPolicyQualifierInfo> {
  ByteString sig_policy_qualifier_id;
  ByteString sig_qualifier;

  void Define(AsnFields& f);
};

struct CAsnSignaturePolicyId : CAsnObject<CAsnSignaturePolicyId> {
  ByteString sig_policy_id;
  CAsnOtherHashAlgAndValue sig_policy_hash;
  ObjectArray<CAsnSigPolicyQualifierInfo> sig_policy_qualifiers;

  bool IsEmpty() const { return sig_policy_id.empty(); }
  void Define(AsnFields& f);
};

/// While it is empty the policy is implied.
struct CAsnSignaturePolicyIdentifier : CAsnObject<CAsnSignaturePolicyIdentifier> {
  static constexpr uint8_t kTag = kAnyTag;

  CAsnSignaturePolicyId signature_policy_id;

  bool IsEmpty() const { return signature_policy_id.IsEmpty(); }
  void Define(AsnFields& f);
};

}  // namespace vellumark
