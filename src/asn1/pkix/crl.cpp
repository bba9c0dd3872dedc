/*
 * Reads and builds revocation lists: the list body, its entries and the signature around them.
 */
#include "asn1/pkix/crl.h"

namespace vellumark {

using namespace der_tag;

void CAsnRevokedCertificate::Define(AsnFields& f) {
  f.LongInteger(user_certificate);
  f.Time(revocation_date);
  if (f.Has(kAnyTag, !crl_entry_extensions.empty())) f.Object(crl_entry_extensions);
}

void CAsnTBSCertList::Define(AsnFields& f) {
  // A negative version, such as the default -1, is left out.
  if (f.Has(kInteger, version >= 0)) f.Integer(version);
  f.Object(signature);
  f.Object(issuer);
  f.Time(this_update);
  // Either time type may stand here, so UTCTime is tested apart; building goes by a nonzero time.
  if (f.NextTag() == kUtcTime || f.Has(kGeneralizedTime, next_update.millis != 0)) {
    f.Time(next_update);
  }
  f.Optional(revoked_certificates);
  f.OptionalExplicit(0, crl_extensions);
}

void CAsnCertificateList::Define(AsnFields& f) {
  f.Capture(tbs_encoded, [&] { f.Object(tbs_cert_list); });
  f.Object(signature_algorithm);
  f.Bits(signature_value);
}

}  // namespace vellumark
