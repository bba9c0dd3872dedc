#include "certs/name_constraints.h"

#include <algorithm>

#include "asn1/der/der_buffer.h"
#include "asn1/der/der_fields.h"
#include "asn1/der/oids.h"
#include "core/number_util.h"
#include "core/string_util.h"
#include "x509/distinguished_name.h"

namespace vellumark {
namespace {

using Name = NameConstraints::Name;

constexpr std::string_view kEmailAddress = "1.2.840.113549.1.9.1";

/// RFC 5280 section 4.2.1.6: the tag of each GeneralName form, and whether it is constructed.
Status ReadGeneralName(std::string_view encoded, bool is_constraint, Name& out) {
  DerFields element;
  VM_TRY(element.OpenContent(encoded));
  const uint8_t tag = element.NextTag();
  VM_TRY(element.ReadContent(out.value));
  const int number = tag & 0x1F;
  const bool constructed = (tag & der_tag::kConstructed) != 0;
  if ((tag & 0xC0) != 0x80 || number > static_cast<int>(GeneralNameKind::kRegisteredId)) {
    return error::kDerMalformed;
  }
  out.kind = static_cast<GeneralNameKind>(number);
  switch (out.kind) {
    case GeneralNameKind::kEmail:
    case GeneralNameKind::kDns:
    case GeneralNameKind::kUri:
      return constructed ? error::kDerMalformed : Status::Ok();
    case GeneralNameKind::kIpAddress: {
      // An address in a name; an address and its mask in a constraint.
      const size_t size = out.value.size() / (is_constraint ? 2 : 1);
      const bool fits =
          out.value.size() % (is_constraint ? 2 : 1) == 0 && (size == 4 || size == 16);
      return !constructed && fits ? Status::Ok() : error::kDerMalformed;
    }
    case GeneralNameKind::kDirectoryName: {
      // [4] is explicit: its content is one whole Name.
      DerFields name;
      const bool is_name = constructed && !out.value.empty() &&
                           ByteAt(out.value, 0) == der_tag::kSequence &&
                           name.OpenContent(out.value).ok() && name.size() == 1;
      return is_name ? Status::Ok() : error::kDerMalformed;
    }
    default:
      return Status::Ok();
  }
}

Status ReadSubtrees(DerFields& fields, uint8_t tag, ObjectArray<Name>& out, bool& unsupported) {
  if (fields.NextTag() != tag) return Status::Ok();
  DerFields subtrees;
  VM_TRY(fields.Enter(subtrees));
  if (subtrees.empty()) return error::kDerMalformed;
  while (!subtrees.empty()) {
    DerFields subtree;
    std::string_view base, minimum;
    VM_TRY(subtrees.Enter(der_tag::kSequence, subtree));
    VM_TRY(subtree.ReadEncoded(base));
    // RFC 5280 section 4.2.1.10: minimum MUST be zero and maximum MUST be absent.
    if (subtree.NextTag() == der_tag::ContextPrimitive(0)) {
      VM_TRY(subtree.ReadContent(minimum));
      if (!StripLeadingZeros(minimum).empty()) return error::kDerMalformed;
    }
    if (!subtree.empty()) return error::kDerMalformed;
    Name& name = out.emplace_back();
    VM_TRY(ReadGeneralName(base, /*is_constraint=*/true, name));
    switch (name.kind) {
      case GeneralNameKind::kEmail:
      case GeneralNameKind::kDns:
      case GeneralNameKind::kDirectoryName:
      case GeneralNameKind::kUri:
      case GeneralNameKind::kIpAddress:
        break;
      default:
        unsupported = true;
    }
  }
  return Status::Ok();
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

/// RFC 5280 section 4.2.1.10: "host.example" covers itself and every name below it, whole labels
/// only; ".host.example" only the names below it.
bool HostMatches(std::string_view constraint, std::string_view host) {
  if (constraint.empty()) return true;
  if (constraint.starts_with('.'))
    return host.size() > constraint.size() && EndsWithNoCase(host, constraint);
  if (host.size() == constraint.size()) return EqualsNoCase(host, constraint);
  return host.size() > constraint.size() && EndsWithNoCase(host, constraint) &&
         host[host.size() - constraint.size() - 1] == '.';
}

/// A mailbox, a host of mailboxes, or a domain below which they lie.
bool MailboxMatches(std::string_view constraint, std::string_view mailbox) {
  const size_t at = mailbox.rfind('@');
  if (at == std::string_view::npos) return false;
  const std::string_view host = mailbox.substr(at + 1);
  if (const size_t constraint_at = constraint.rfind('@'); constraint_at != std::string_view::npos) {
    // The local part is compared exactly (RFC 5280 section 7.5).
    return mailbox.substr(0, at) == constraint.substr(0, constraint_at) &&
           EqualsNoCase(host, constraint.substr(constraint_at + 1));
  }
  if (constraint.starts_with('.'))
    return host.size() > constraint.size() && EndsWithNoCase(host, constraint);
  return EqualsNoCase(host, constraint);
}

/// The host of a URI with an authority, or "" (RFC 3986 section 3.2).
std::string_view HostOfUri(std::string_view uri) {
  const size_t scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  std::string_view authority = uri.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority = authority.substr(at + 1);
  }
  if (authority.starts_with('[')) return authority.substr(0, authority.find(']') + 1);
  return authority.substr(0, authority.find(':'));
}

bool UriMatches(std::string_view constraint, std::string_view uri) {
  const std::string_view host = HostOfUri(uri);
  if (host.empty()) return false;
  if (constraint.starts_with('.'))
    return host.size() > constraint.size() && EndsWithNoCase(host, constraint);
  return EqualsNoCase(host, constraint);
}

bool AddressMatches(std::string_view constraint, std::string_view address) {
  if (constraint.size() != 2 * address.size()) return false;
  const std::string_view base = constraint.substr(0, address.size());
  const std::string_view mask = constraint.substr(address.size());
  for (size_t i = 0; i < address.size(); ++i) {
    if (((ByteAt(base, i) ^ ByteAt(address, i)) & ByteAt(mask, i)) != 0) return false;
  }
  return true;
}

Status ReadRdns(std::string_view name, std::vector<std::string_view>& rdns) {
  DerFields fields;
  VM_TRY(fields.Open(name));
  rdns.assign(fields.begin(), fields.end());
  return Status::Ok();
}

/// RFC 5280 section 7.1: equal encodings, or equal after the normalisation of names as text.
bool RdnsEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  ByteString a_text, b_text;
  if (!X509Codec::NameDerToText(DerElement(der_tag::kSequence, a), a_text).ok() ||
      !X509Codec::NameDerToText(DerElement(der_tag::kSequence, b), b_text).ok()) {
    return false;
  }
  return EqualsNoCase(X509Codec::NormalizeDistinguishedName(a_text),
                      X509Codec::NormalizeDistinguishedName(b_text));
}

/// The subject begins with the RDNs of the subtree.
bool DirectoryNameMatches(std::string_view constraint, std::string_view name) {
  std::vector<std::string_view> base, rdns;
  if (!ReadRdns(constraint, base).ok() || !ReadRdns(name, rdns).ok()) return false;
  if (base.size() > rdns.size()) return false;
  for (size_t i = 0; i < base.size(); ++i) {
    if (!RdnsEqual(base[i], rdns[i])) return false;
  }
  return true;
}

bool Matches(const Name& subtree, const Name& name) {
  switch (name.kind) {
    case GeneralNameKind::kDns:
      return HostMatches(subtree.value, name.value);
    case GeneralNameKind::kEmail:
      return MailboxMatches(subtree.value, name.value);
    case GeneralNameKind::kUri:
      return UriMatches(subtree.value, name.value);
    case GeneralNameKind::kIpAddress:
      return AddressMatches(subtree.value, name.value);
    case GeneralNameKind::kDirectoryName:
      return DirectoryNameMatches(subtree.value, name.value);
    default:
      return false;
  }
}

Status CollectSubjectEmails(std::string_view subject, ObjectArray<Name>& names) {
  std::vector<std::string_view> rdns;
  VM_TRY(ReadRdns(subject, rdns));
  for (const std::string_view rdn : rdns) {
    DerFields attributes;
    VM_TRY(attributes.Open(rdn));
    while (!attributes.empty()) {
      DerFields attribute;
      ByteString type;
      std::string_view value;
      VM_TRY(attributes.Enter(der_tag::kSequence, attribute));
      VM_TRY(attribute.ReadOid(type));
      VM_TRY(attribute.ReadContent(value));
      if (type == kEmailAddress) names.push_back({GeneralNameKind::kEmail, value});
    }
  }
  return Status::Ok();
}

}  // namespace

Status NameConstraints::ReadName(std::string_view encoded, Name& out) {
  return ReadGeneralName(encoded, /*is_constraint=*/false, out);
}

Status NameConstraints::Parse(std::string_view der) {
  DerFields fields;
  VM_TRY(fields.Open(der));
  if (ByteAt(der, 0) != der_tag::kSequence || fields.empty()) return error::kDerMalformed;
  VM_TRY(ReadSubtrees(fields, der_tag::Context(0), permitted_, has_unsupported_form_));
  VM_TRY(ReadSubtrees(fields, der_tag::Context(1), excluded_, has_unsupported_form_));
  return fields.empty() ? Status::Ok() : error::kDerMalformed;
}

bool NameConstraints::Allows(const Name& name) const {
  bool has_form = false, is_permitted = false;
  for (const Name& subtree : permitted_) {
    if (subtree.kind != name.kind) continue;
    has_form = true;
    if (Matches(subtree, name)) {
      is_permitted = true;
      break;
    }
  }
  if (has_form && !is_permitted) return false;
  return std::ranges::none_of(excluded_, [&](const Name& subtree) {
    return subtree.kind == name.kind && Matches(subtree, name);
  });
}

Status NameConstraints::NamesOf(const X509Certificate& certificate, ObjectArray<Name>& names) {
  const std::string_view subject = certificate.tbs.subject_encoded;
  DerFields rdns;
  VM_TRY(rdns.Open(subject));
  if (!rdns.empty()) names.push_back({GeneralNameKind::kDirectoryName, subject});

  const X509Extension* alt_names = certificate.FindExtension(oid::kSubjectAltName);
  // RFC 5280 section 4.2.1.10: without alternative names, the mailboxes of the subject count.
  if (!alt_names) return CollectSubjectEmails(subject, names);
  DerFields list;
  VM_TRY(list.Open(DerContent(alt_names->value)));
  if (list.empty()) return error::kDerMalformed;
  for (const std::string_view encoded : list) {
    VM_TRY(ReadGeneralName(encoded, /*is_constraint=*/false, names.emplace_back()));
  }
  return Status::Ok();
}

}  // namespace vellumark
