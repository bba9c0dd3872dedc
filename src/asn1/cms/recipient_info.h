/*
 * Holds the recipients of CMS enveloped data as structures whose Define methods serve both parsing
 * and building. CAsnRecipientInfo is the outer choice, and the kind set in it leads to the key
 * algorithm and the encrypted key. Boxed members are null while absent, so they need a test before
 * use, and they are copied along with their holder.
 */
#pragma once

#include "asn1/cms/signed_data.h"

namespace vellumark {

// RFC 5652 section 6.2. A CHOICE here with no alternative set is built as nothing.

struct CAsnRecipientIdentifier : CAsnObject<CAsnRecipientIdentifier> {
  // A CHOICE has no tag of its own, so any tag is let through and Define picks the alternative.
  static constexpr uint8_t kTag = kAnyTag;

  Boxed<CAsnIssuerAndSerialNumber> issuer_and_serial_number;
  ByteString subject_key_identifier;

  void Define(AsnFields& f);
};

struct CAsnKeyTransRecipientInfo : CAsnObject<CAsnKeyTransRecipientInfo> {
  // RFC 5652 pairs 0 with an issuer and serial number and 2 with a subject key identifier, so set
  // this together with rid when building.
  int version = 0;
  CAsnRecipientIdentifier rid;
  CAsnAlgorithmIdentifier key_encryption_algorithm;
  ByteString encrypted_key;

  void Define(AsnFields& f);
};

struct CAsnOriginatorPublicKey : CAsnObject<CAsnOriginatorPublicKey> {
  CAsnAlgorithmIdentifier algorithm;
  ByteString public_key;

  void Define(AsnFields& f);
};

struct CAsnOriginatorIdentifierOrKey : CAsnObject<CAsnOriginatorIdentifierOrKey> {
  static constexpr uint8_t kTag = kAnyTag;

  Boxed<CAsnIssuerAndSerialNumber> issuer_and_serial_number;
  ByteString subject_key_identifier;
  Boxed<CAsnOriginatorPublicKey> originator_key;

  void Define(AsnFields& f);
};

struct CAsnOtherKeyAttribute : CAsnObject<CAsnOtherKeyAttribute> {
  ByteString key_attr_id;
  // Its type depends on key_attr_id, and it is not interpreted here.
  ByteString key_attr;

  void Define(AsnFields& f);
};

struct CAsnRecipientKeyIdentifier : CAsnObject<CAsnRecipientKeyIdentifier> {
  ByteString subject_key_identifier;
  // The text of a GeneralizedTime, not converted to a date.
  ShortString date;
  Boxed<CAsnOtherKeyAttribute> other;

  void Define(AsnFields& f);
};

struct CAsnKeyAgreeRecipientIdentifier : CAsnObject<CAsnKeyAgreeRecipientIdentifier> {
  static constexpr uint8_t kTag = kAnyTag;

  Boxed<CAsnIssuerAndSerialNumber> issuer_and_serial_number;
  Boxed<CAsnRecipientKeyIdentifier> r_key_id;

  void Define(AsnFields& f);
};

struct CAsnRecipientEncryptedKey : CAsnObject<CAsnRecipientEncryptedKey> {
  CAsnKeyAgreeRecipientIdentifier rid;
  ByteString encrypted_key;

  void Define(AsnFields& f);
};

struct CAsnKeyAgreeRecipientInfo : CAsnObject<CAsnKeyAgreeRecipientInfo> {
  // The standard fixes this at 3 for key agreement.
  int version = 3;
  CAsnOriginatorIdentifierOrKey originator;
  // Optional keying material from the sender; left out of the encoding when empty.
  ByteString ukm;
  CAsnAlgorithmIdentifier key_encryption_algorithm;
  // One key agreement can serve several recipients, each with its own encrypted copy of the key.
  ObjectArray<CAsnRecipientEncryptedKey> recipient_encrypted_keys;

  void Define(AsnFields& f);
};

struct CAsnKEKIdentifier : CAsnObject<CAsnKEKIdentifier> {
  ByteString key_identifier;
  ShortString date;
  Boxed<CAsnOtherKeyAttribute> other;

  void Define(AsnFields& f);
};

struct CAsnKEKRecipientInfo : CAsnObject<CAsnKEKRecipientInfo> {
  int version = 4;
  // Names a symmetric key that sender and recipient already share.
  CAsnKEKIdentifier kekid;
  CAsnAlgorithmIdentifier key_encryption_algorithm;
  ByteString encrypted_key;

  void Define(AsnFields& f);
};

struct CAsnPasswordRecipientInfo : CAsnObject<CAsnPasswordRecipientInfo> {
  int version = 0;
  CAsnAlgorithmIdentifier key_derivation_algorithm;
  CAsnAlgorithmIdentifier key_encryption_algorithm;
  ByteString encrypted_key;

  void Define(AsnFields& f);
};

struct CAsnOtherRecipientInfo : CAsnObject<CAsnOtherRecipientInfo> {
  ByteString ori_type;
  ByteString ori_value;

  void Define(AsnFields& f);
};

/// A recipient of an unknown kind is skipped, and leaves the object empty.
struct CAsnRecipientInfo : CAsnObject<CAsnRecipientInfo> {
  static constexpr uint8_t kTag = kAnyTag;

  Boxed<CAsnKeyTransRecipientInfo> ktri;
  Boxed<CAsnKeyAgreeRecipientInfo> kari;
  Boxed<CAsnKEKRecipientInfo> kekri;
  Boxed<CAsnPasswordRecipientInfo> pwri;
  Boxed<CAsnOtherRecipientInfo> ori;

  // CAsnEnvelopedData::Define drops recipients by this test after parsing, so a new kind must be
  // added here as well as in Define, or its recipients would vanish.
  bool IsEmpty() const { return !ktri && !kari && !kekri && !pwri && !ori; }
  void Define(AsnFields& f);
};

}  // namespace vellumark
