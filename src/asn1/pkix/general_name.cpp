/*
 * Reads and builds general names, a choice among several kinds of name told apart by context tags,
 * along with the structures that some kinds hold. The alternatives are tried in tag order, and the
 * first that applies ends the method.
 */
#include "asn1/pkix/general_name.h"

namespace vellumark {

using namespace der_tag;

void CAsnOtherName::Define(AsnFields& f) {
  f.Oid(type_id);
  f.Any(value);
}

void CAsnORAddress::Define(AsnFields& f) {
  f.Any(standard_attributes);
  // The tags tell the two optional parts apart: SEQUENCE for this one, SET for the next.
  if (f.Has(kSequence, true)) f.Any(domain_defined_attributes);
  if (f.Has(kSet, true)) f.Any(extension_attributes);
}

void CAsnEDIPartyName::Define(AsnFields& f) {
  if (f.Has(Context(0), true)) f.Any(name_assigner);
  f.Any(party_name);
}

bool CAsnGeneralName::IsEmpty() const {
  return !other_name && !x400_address && !directory_name && !edi_party_name &&
         rfc822_name.empty() && dns_name.empty() && uniform_resource_identifier.empty() &&
         ip_address.empty() && registered_id.empty();
}

void CAsnGeneralName::Define(AsnFields& f) {
  if (f.Optional(other_name, Context(0))) return;
  if (f.OptionalOctets(rfc822_name, ContextPrimitive(1))) return;
  if (f.OptionalOctets(dns_name, ContextPrimitive(2))) return;
  if (f.Optional(x400_address, Context(3))) return;
  // Explicit, because a directory name is itself a CHOICE and so cannot be tagged implicitly.
  if (f.OptionalExplicit(4, directory_name)) return;
  if (f.Optional(edi_party_name, Context(5))) return;
  if (f.OptionalOctets(uniform_resource_identifier, ContextPrimitive(6))) return;
  if (f.OptionalOctets(ip_address, ContextPrimitive(7))) return;
  if (f.Has(ContextPrimitive(8), !registered_id.empty())) {
    return f.Oid(registered_id, ContextPrimitive(8));
  }
  // Reached when no alternative matched the input, or none is set for building.
  f.NoAlternative("Unsupported GeneralName tag ", "GeneralName must be specified.");
}

}  // namespace vellumark
