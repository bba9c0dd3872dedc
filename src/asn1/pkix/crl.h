/*
 * Holds a certificate revocation list as a body with its entries, followed by the signature. Times
 * of the list itself are DateTime values, while those of the entries stay text. Optional parts use
 * -1, 0 or an empty array for absence.
 */
#pragma once

#include "asn1/pkix/certificate.h"

namespace vellumark {

// RFC 5280 section 5.

struct CAsnRevokedCertificate : CAsnObject<CAsnRevokedCertificate> {
  /// The serial number.
  ShortString user_certificate;
  ShortString revocation_date;
  CAsnExtensions crl_entry_extensions;

  void Define(AsnFields& f);
};

struct CAsnTBSCertList : CAsnObject<CAsnTBSCertList> {
  /// 1 for version 2; -1 when absent.
  int version = -1;
  CAsnAlgorithmIdentifier signature;
  CAsnName issuer;
  DateTime this_update;
  /// 0 when absent.
  DateTime next_update;
  ObjectArray<CAsnRevokedCertificate> revoked_certificates;
  CAsnExtensions crl_extensions;

  bool IsEmpty() const { return signature.IsEmpty(); }
  void Define(AsnFields& f);
};

struct CAsnCertificateList : CAsnObject<CAsnCertificateList> {
  CAsnTBSCertList tbs_cert_list;
  CAsnAlgorithmIdentifier signature_algorithm;
  ByteString signature_value;
  /// The bytes that the issuer signed.
  ByteString tbs_encoded;
  // The whole list with its signature, in contrast to tbs_encoded.
  ByteString encoded;
  static constexpr auto kReceived = &CAsnCertificateList::encoded;

  // Follows the body, which counts as empty while its signature algorithm has no OID.
  bool IsEmpty() const { return tbs_cert_list.IsEmpty(); }
  void Define(AsnFields& f);
};

}  // namespace vellumark
