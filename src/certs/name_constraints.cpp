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
using X509Codec::UndefinedMatch;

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

Status ReadSubtrees(DerFields& fields, uint8_t tag, ObjectArray<Name>& out, uint32_t& unsupported) {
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
        unsupported |= uint32_t{1} << static_cast<int>(name.kind);
    }
  }
  return Status::Ok();
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

bool IsBelow(std::string_view host, std::string_view base) {
  return host.size() > base.size() && EndsWithNoCase(host, base) &&
         host[host.size() - base.size() - 1] == '.';
}

bool IsAtOrBelow(std::string_view host, std::string_view base) {
  return host.size() == base.size() ? EqualsNoCase(host, base) : IsBelow(host, base);
}

/// RFC 5280 section 4.2.1.10: "host.example" covers itself and every name below it, whole labels
/// only; ".host.example" only the names below it.
bool HostMatches(std::string_view constraint, std::string_view host) {
  if (constraint.empty()) return true;
  if (constraint.starts_with('.'))
    return host.size() > constraint.size() && EndsWithNoCase(host, constraint);
  return IsAtOrBelow(host, constraint);
}

/// A wildcard "*.parent" stands for every name of one more label below the parent (RFC 9525
/// section 6.3). All of them lie in the subtree when the parent lies in it or below it, whichever
/// form the subtree takes.
bool WildcardLiesWithin(std::string_view constraint, std::string_view parent) {
  if (constraint.starts_with('.')) constraint.remove_prefix(1);
  return constraint.empty() || IsAtOrBelow(parent, constraint);
}

/// Some of them lie in the subtree: as above, or the subtree is one of them and all below it.
bool WildcardMeets(std::string_view constraint, std::string_view parent) {
  if (WildcardLiesWithin(constraint, parent)) return true;
  if (constraint.starts_with('.') || !IsBelow(constraint, parent)) return false;
  const std::string_view label = constraint.substr(0, constraint.size() - parent.size() - 1);
  return label.find('.') == std::string_view::npos;
}

bool IsHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

/// A host name in the preferred syntax of RFC 1034 section 3.5 as RFC 5280 section 4.2.1.6 asks
/// for it: labels of 1 to 63 letters, digits, hyphens (and underscores, which real names carry),
/// no empty label, no final dot. A wildcard may stand only as the whole first label, above at
/// least one more (RFC 9525 section 6.3).
bool IsHostName(std::string_view name, bool may_be_wildcard) {
  if (name.empty() || name.size() > 253) return false;
  if (may_be_wildcard && name.starts_with("*.")) name.remove_prefix(2);
  for (size_t begin = 0;;) {
    const size_t end = std::min(name.find('.', begin), name.size());
    const std::string_view label = name.substr(begin, end - begin);
    if (label.empty() || label.size() > 63 || !std::ranges::all_of(label, IsHostCharacter)) {
      return false;
    }
    if (end == name.size()) return true;
    begin = end + 1;
  }
}

/// RFC 5322 section 3.4.1 as RFC 5280 section 4.2.1.6 takes it: a dot-atom or a quoted local
/// part, "@", and a host name.
bool IsMailbox(std::string_view mailbox) {
  const size_t at = mailbox.rfind('@');
  if (at == std::string_view::npos || !IsHostName(mailbox.substr(at + 1), false)) return false;
  const std::string_view local = mailbox.substr(0, at);
  if (local.size() >= 2 && local.front() == '"' && local.back() == '"') {
    return std::ranges::all_of(local.substr(1, local.size() - 2),
                               [](char c) { return c >= 0x20 && c <= 0x7E; });
  }
  constexpr std::string_view kSpecials = "!#$%&'*+-/=?^_`{|}~";
  bool after_dot = true;
  for (const char c : local) {
    if (c == '.') {
      if (after_dot) return false;
      after_dot = true;
      continue;
    }
    const bool is_atext = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || kSpecials.find(c) != std::string_view::npos;
    if (!is_atext) return false;
    after_dot = false;
  }
  return !after_dot;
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

/// A URI whose host a constraint can be held against: a name or an address in brackets.
bool HasConstrainableHost(std::string_view uri) {
  const std::string_view host = HostOfUri(uri);
  return (host.starts_with('[') && host.ends_with(']')) || IsHostName(host, false);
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

/// RFC 5280 section 7.1, as for names of one RDN.
bool RdnsEqual(std::string_view a, std::string_view b, UndefinedMatch undefined) {
  return a == b || X509Codec::NamesMatch(DerElement(der_tag::kSequence, a),
                                         DerElement(der_tag::kSequence, b), undefined);
}

/// The subject begins with the RDNs of the subtree. Where RFC 4518 leaves a value's match
/// undefined, an excluded subtree takes what a permitted one would not (kAlike).
bool DirectoryNameMatches(std::string_view constraint, std::string_view name,
                          UndefinedMatch undefined) {
  std::vector<std::string_view> base, rdns;
  if (!ReadRdns(constraint, base).ok() || !ReadRdns(name, rdns).ok()) return false;
  if (base.size() > rdns.size()) return false;
  for (size_t i = 0; i < base.size(); ++i) {
    if (!RdnsEqual(base[i], rdns[i], undefined)) return false;
  }
  return true;
}

bool Matches(const Name& subtree, const Name& name,
             UndefinedMatch undefined = UndefinedMatch::kEqual) {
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
      return DirectoryNameMatches(subtree.value, name.value, undefined);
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
  VM_TRY(ReadSubtrees(fields, der_tag::Context(0), permitted_, unsupported_forms_));
  VM_TRY(ReadSubtrees(fields, der_tag::Context(1), excluded_, unsupported_forms_));
  return fields.empty() ? Status::Ok() : error::kDerMalformed;
}

bool NameConstraints::IsWellFormed(const Name& name) {
  switch (name.kind) {
    case GeneralNameKind::kDns:
      return IsHostName(name.value, /*may_be_wildcard=*/true);
    case GeneralNameKind::kEmail:
      return IsMailbox(name.value);
    case GeneralNameKind::kUri:
      return HasConstrainableHost(name.value);
    default:
      return true;
  }
}

bool NameConstraints::Allows(const Name& name) const {
  const auto of_form = [&](const Name& subtree) { return subtree.kind == name.kind; };
  const bool has_form = std::ranges::any_of(permitted_, of_form);
  // RFC 5280 section 4.2.1.10: names MUST lie within the permitted subtrees, and a name that
  // does not parse lies within none. Compared as text, ".bar.example" would escape an excluded
  // "bar.example".
  if ((has_form || std::ranges::any_of(excluded_, of_form)) && !IsWellFormed(name)) return false;

  if (name.kind == GeneralNameKind::kDns && name.value.starts_with("*.")) {
    // A wildcard may serve any name that it matches, so it lies in a subtree only when all of
    // them do, and in an excluded one when any does (RFC 9525 section 6.3).
    const std::string_view parent = name.value.substr(2);
    if (has_form && std::ranges::none_of(permitted_, [&](const Name& subtree) {
          return of_form(subtree) && WildcardLiesWithin(subtree.value, parent);
        })) {
      return false;
    }
    return std::ranges::none_of(excluded_, [&](const Name& subtree) {
      return of_form(subtree) && WildcardMeets(subtree.value, parent);
    });
  }
  if (has_form && std::ranges::none_of(permitted_, [&](const Name& subtree) {
        return of_form(subtree) && Matches(subtree, name);
      })) {
    return false;
  }
  return std::ranges::none_of(excluded_, [&](const Name& subtree) {
    return of_form(subtree) && Matches(subtree, name, UndefinedMatch::kAlike);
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
