/*
 * Reads and builds certificate identifiers: a hash, then an issuer and serial number that may be
 * left out.
 */
#include "asn1/cms/signing_certificate.h"

#include "asn1/der/oids.h"

namespace vellumark {

using namespace der_tag;

void CAsnESSCertID::Define(AsnFields& f) {
  f.Octets(cert_hash);
  if (f.Has(kAnyTag, !issuer_serial.IsEmpty())) f.Object(issuer_serial);
}

void CAsnESSCertIDv2::Define(AsnFields& f) {
  // Set before the optional read, so that SHA-256 stands when the hash comes first.
  if (f.reading()) hash_algorithm.algorithm = oid::kSha256;
  if (f.Has(kSequence, true)) f.Object(hash_algorithm);
  f.Octets(cert_hash);
  if (f.Has(kAnyTag, !issuer_serial.IsEmpty())) f.Object(issuer_serial);
}

}  // namespace vellumark
