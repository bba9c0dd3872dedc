/*
 * Lists the fields of each kind of CMS recipient in encoded order, with one Define per type for
 * parsing and building. The CHOICE types try their alternatives in turn and return at the first
 * that is present; what follows the last attempt decides the case where none is.
 */
#include "asn1/cms/recipient_info.h"

namespace vellumark {

using namespace der_tag;

void CAsnRecipientIdentifier::Define(AsnFields& f) {
  // The key identifier is told by its tag [0]; whatever lacks it is left to the issuer and serial
  // number.
  if (f.OptionalOctets(subject_key_identifier, ContextPrimitive(0))) return;
  f.Otherwise(issuer_and_serial_number);
}

void CAsnKeyTransRecipientInfo::Define(AsnFields& f) {
  f.Integer(version);
  f.Object(rid);
  f.Object(key_encryption_algorithm);
  f.Octets(encrypted_key);
}

void CAsnOriginatorPublicKey::Define(AsnFields& f) {
  f.Object(algorithm);
  f.Bits(public_key);
}

void CAsnOriginatorIdentifierOrKey::Define(AsnFields& f) {
  if (f.Optional(issuer_and_serial_number)) return;
  if (f.OptionalOctets(subject_key_identifier, ContextPrimitive(0))) return;
  if (f.Optional(originator_key, Context(1))) return;
  f.Otherwise(issuer_and_serial_number);
}

void CAsnOtherKeyAttribute::Define(AsnFields& f) {
  f.Oid(key_attr_id);
  // The attribute may be absent when reading; building passes key_attr on even when it is empty.
  if (f.Has(kAnyTag, true)) f.Any(key_attr);
}

void CAsnRecipientKeyIdentifier::Define(AsnFields& f) {
  f.Octets(subject_key_identifier);
  f.OptionalOctets(date, kGeneralizedTime);
  f.Optional(other);
}

void CAsnKeyAgreeRecipientIdentifier::Define(AsnFields& f) {
  if (f.Optional(issuer_and_serial_number) || f.Optional(r_key_id, Context(0))) return;
  f.Otherwise(issuer_and_serial_number);
}

void CAsnRecipientEncryptedKey::Define(AsnFields& f) {
  f.Object(rid);
  f.Octets(encrypted_key);
}

void CAsnKeyAgreeRecipientInfo::Define(AsnFields& f) {
  f.Integer(version);
  // A CHOICE cannot give up its tag to an implicit one, so [0] wraps the originator as an element
  // of its own.
  f.Element(Context(0), [&] { f.Object(originator); });
  if (f.Has(Context(1), !ukm.empty())) f.Element(Context(1), [&] { f.Octets(ukm); });
  f.Object(key_encryption_algorithm);
  f.Object(recipient_encrypted_keys);
}

void CAsnKEKIdentifier::Define(AsnFields& f) {
  f.Octets(key_identifier);
  f.OptionalOctets(date, kGeneralizedTime);
  f.Optional(other);
}

void CAsnKEKRecipientInfo::Define(AsnFields& f) {
  f.Integer(version);
  f.Object(kekid);
  f.Object(key_encryption_algorithm);
  f.Octets(encrypted_key);
}

void CAsnPasswordRecipientInfo::Define(AsnFields& f) {
  f.Integer(version);
  f.Optional(key_derivation_algorithm, Context(0));
  f.Object(key_encryption_algorithm);
  f.Octets(encrypted_key);
}

void CAsnOtherRecipientInfo::Define(AsnFields& f) {
  f.Oid(ori_type);
  f.Any(ori_value);
}

void CAsnRecipientInfo::Define(AsnFields& f) {
  // Key transport is the one kind without a context tag; the others are told apart by [1] to [4].
  if (f.Optional(ktri)) return;
  if (f.Optional(kari, Context(1))) return;
  if (f.Optional(kekri, Context(2))) return;
  if (f.Optional(pwri, Context(3))) return;
  if (f.Optional(ori, Context(4))) return;
  // Stepping over an unknown kind keeps the recipients after it readable.
  f.Skip();
}

}  // namespace vellumark
