/*
 * Reads and builds two attribute values that carry revocation data, each Define serving both
 * directions. CRLs and OCSP responses pass through as whole elements in lists under context tags 0
 * and 1. Anything else goes under tag 2, as a type and a value.
 */
#include "asn1/cms/revocation_values.h"

namespace vellumark {

using namespace der_tag;

namespace {

/// A SEQUENCE OF whole elements under [number] EXPLICIT, if it is there.
void OptionalList(AsnFields& f, int number, StringArray& items) {
  if (!f.Has(Context(number), !items.empty())) return;
  f.Element(Context(number), [&] { f.Element(kSequence, [&] { f.Strings(items, kAnyTag); }); });
}

}  // namespace

void CAsnOtherRevVals::Define(AsnFields& f) {
  f.Capture(encoding, [&] {
    f.Element(kSequence, [&] {
      f.Oid(other_rev_val_type);
      f.Any(other_rev_vals);
    });
  });
}

void CAsnRevocationValues::Define(AsnFields& f) {
  OptionalList(f, 0, crl_vals);
  OptionalList(f, 1, ocsp_vals);
  f.OptionalExplicit(2, other_rev_vals);
}

void CAsnOtherRevInfo::Define(AsnFields& f) {
  f.Oid(type);
  f.Any(value);
}

void CAsnRevocationInfoArchival::Define(AsnFields& f) {
  const auto lists = [&] {
    OptionalList(f, 0, crl);
    OptionalList(f, 1, ocsp);
    f.OptionalExplicit(2, other_rev_info);
  };
  // Each list has a tag of its own, so the order in which they come need not be fixed.
  f.AnyOrder(lists, [&] { f.Fail(error::kDerMalformed, "Invalid Asn tag."); });
}

}  // namespace vellumark
