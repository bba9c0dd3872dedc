/*
 * Reads, builds, searches and sorts attribute lists, where each attribute is an OID with a set of
 * encoded values.
 */
#include "asn1/pkix/attributes.h"

#include <map>

namespace vellumark {

using namespace der_tag;

void CAsnAttribute::Define(AsnFields& f) {
  f.Oid(type);
  f.Element(kSet, [&] { f.Strings(values, kAnyTag); });
}

void CAsnAttributes::Define(AsnFields& f) {
  // Clears what an earlier read left, so that the list holds just this input.
  if (f.reading()) attributes.clear();
  f.Items(attributes);
}

const CAsnAttribute* CAsnAttributes::Find(std::string_view oid) const {
  for (const CAsnAttribute& attribute : attributes) {
    if (attribute.type == oid) return &attribute;
  }
  return nullptr;
}

void CAsnAttributes::Add(std::string_view oid, std::string_view value_der) {
  CAsnAttribute attribute;
  attribute.type = oid;
  attribute.values.Append(value_der);
  attributes.push_back(std::move(attribute));
}

Status CAsnAttributes::SortByEncoding(ConfigurableObject* owner) {
  // A multimap keeps attributes with identical encodings, which a map would merge into one.
  std::multimap<ByteString, CAsnAttribute> by_encoding;
  for (const CAsnAttribute& attribute : attributes) {
    ByteString der;
    VM_TRY(attribute.ToDer(der, owner));
    by_encoding.emplace(std::move(der), attribute);
  }
  // Reached only once every attribute has been encoded, so a failure leaves the list untouched.
  attributes.clear();
  for (auto& entry : by_encoding) attributes.push_back(std::move(entry.second));
  return Status::Ok();
}

}  // namespace vellumark
