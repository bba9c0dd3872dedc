#include "asn1/cms/revocation_values.h"

namespace vellumark {

using namespace der_tag;

void CAsnOtherRevVals::Define(AsnFields& f) {
  f.Capture(encoding, [&] {
    f.Element(kSequence, [&] {
      f.Oid(other_rev_val_type);
      f.Any(other_rev_vals);
    });
  });
}

void CAsnRevocationValues::Define(AsnFields& f) {
  f.OptionalExplicit(0, crl_vals);
  f.OptionalExplicit(1, ocsp_vals);
  f.OptionalExplicit(2, other_rev_vals);
}

void CAsnOtherRevInfo::Define(AsnFields& f) {
  f.Oid(type);
  f.Any(value);
}

void CAsnRevocationInfoArchival::Define(AsnFields& f) {
  const auto lists = [&] {
    f.OptionalExplicit(0, crl);
    f.OptionalExplicit(1, ocsp);
    f.OptionalExplicit(2, other_rev_info);
  };
  f.AnyOrder(lists, [&] { f.Fail(error::kDerMalformed, "Invalid Asn tag."); });
}

}  // namespace vellumark
