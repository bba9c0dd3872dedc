#include "certs/path_checks.h"

#include <algorithm>

#include "asn1/der/der_buffer.h"
#include "asn1/der/der_fields.h"
#include "asn1/der/oids.h"
#include "certs/chain_helper.h"
#include "certs/name_constraints.h"
#include "core/number_util.h"
#include "core/string_list.h"
#include "x509/distinguished_name.h"

namespace vellumark {
namespace {

using Name = NameConstraints::Name;

constexpr std::string_view kNameConstraints = "2.5.29.30";

/// A hostile CA can pair thousands of subtrees with thousands of names, so that a checker spends
/// minutes on one chain. No real chain comes near this.
constexpr size_t kMostNameComparisons = size_t{1} << 18;

/// The value of an extension, which must be exactly one element.
Status OpenValue(std::string_view content, DerFields& fields) {
  DerFields whole;
  VM_TRY(whole.OpenContent(content));
  if (whole.size() != 1) return error::kDerMalformed;
  return fields.Open(content);
}

Status RequireTag(std::string_view content, uint8_t tag) {
  return !content.empty() && ByteAt(content, 0) == tag ? Status::Ok() : error::kDerMalformed;
}

Status CheckGeneralNames(std::string_view content) {
  DerFields names;
  VM_TRY(OpenValue(content, names));
  VM_TRY(RequireTag(content, der_tag::kSequence));
  if (names.empty()) return error::kDerMalformed;
  for (const std::string_view encoded : names) {
    Name name;
    VM_TRY(NameConstraints::ReadName(encoded, name));
  }
  return Status::Ok();
}

// RFC 5280 section 4.2.1.9.
Status CheckBasicConstraints(std::string_view content) {
  DerFields fields;
  std::string_view value;
  VM_TRY(OpenValue(content, fields));
  VM_TRY(RequireTag(content, der_tag::kSequence));
  if (fields.NextTag() == der_tag::kBoolean) {
    VM_TRY(fields.ReadContent(value));
    if (value.size() != 1) return error::kDerMalformed;
  }
  if (fields.NextTag() == der_tag::kInteger) {
    VM_TRY(fields.ReadContent(value));
    if (value.empty() || (ByteAt(value, 0) & 0x80) != 0) return error::kDerMalformed;
  }
  return fields.empty() ? Status::Ok() : error::kDerMalformed;
}

Status CheckKeyUsage(std::string_view content) {
  DerFields fields;
  ByteString bits;
  VM_TRY(fields.OpenContent(content));
  if (fields.size() != 1 || fields.NextTag() != der_tag::kBitString) return error::kDerMalformed;
  return fields.ReadBitString(bits);
}

Status CheckOidList(std::string_view content) {
  DerFields fields;
  VM_TRY(OpenValue(content, fields));
  VM_TRY(RequireTag(content, der_tag::kSequence));
  if (fields.empty()) return error::kDerMalformed;
  while (!fields.empty()) {
    ByteString oid;
    if (fields.NextTag() != der_tag::kOid) return error::kDerMalformed;
    VM_TRY(fields.ReadOid(oid));
  }
  return Status::Ok();
}

// RFC 5280 sections 4.2.2.1 and 4.2.2.2.
Status CheckAccessDescriptions(std::string_view content) {
  DerFields descriptions;
  VM_TRY(OpenValue(content, descriptions));
  VM_TRY(RequireTag(content, der_tag::kSequence));
  if (descriptions.empty()) return error::kDerMalformed;
  while (!descriptions.empty()) {
    DerFields description;
    ByteString method;
    std::string_view location;
    Name name;
    VM_TRY(descriptions.Enter(der_tag::kSequence, description));
    if (description.NextTag() != der_tag::kOid) return error::kDerMalformed;
    VM_TRY(description.ReadOid(method));
    VM_TRY(description.ReadEncoded(location));
    VM_TRY(NameConstraints::ReadName(location, name));
    if (!description.empty()) return error::kDerMalformed;
  }
  return Status::Ok();
}

// RFC 5280 section 4.2.1.13.
Status CheckDistributionPoints(std::string_view content) {
  DerFields points;
  VM_TRY(OpenValue(content, points));
  VM_TRY(RequireTag(content, der_tag::kSequence));
  if (points.empty()) return error::kDerMalformed;
  while (!points.empty()) {
    DerFields point;
    VM_TRY(points.Enter(der_tag::kSequence, point));
    // distributionPoint [0], reasons [1], cRLIssuer [2], each at most once and in this order.
    for (int last = -1; !point.empty();) {
      const uint8_t tag = point.NextTag();
      const int number = tag & 0x1F;
      if ((tag & 0xC0) != 0x80 || number > 2 || number <= last) return error::kDerMalformed;
      last = number;
      if (number == 2) {
        VM_TRY(CheckGeneralNames(DerElement(der_tag::kSequence, DerContent(point.Peek()))));
      }
      VM_TRY(point.Skip());
    }
  }
  return Status::Ok();
}

// RFC 5280 section 4.2.1.1.
Status CheckAuthorityKeyIdentifier(std::string_view content) {
  DerFields fields;
  VM_TRY(OpenValue(content, fields));
  VM_TRY(RequireTag(content, der_tag::kSequence));
  if (fields.NextTag() == der_tag::ContextPrimitive(0)) VM_TRY(fields.Skip());
  if (fields.NextTag() == der_tag::Context(1)) {
    VM_TRY(CheckGeneralNames(DerElement(der_tag::kSequence, DerContent(fields.Peek()))));
    VM_TRY(fields.Skip());
  }
  if (fields.NextTag() == der_tag::ContextPrimitive(2)) VM_TRY(fields.Skip());
  return fields.empty() ? Status::Ok() : error::kDerMalformed;
}

Status CheckOctetString(std::string_view content) {
  DerFields fields;
  VM_TRY(fields.OpenContent(content));
  return fields.size() == 1 ? RequireTag(content, der_tag::kOctetString) : error::kDerMalformed;
}

Status CheckNameConstraints(std::string_view content) {
  NameConstraints constraints;
  return constraints.Parse(content);
}

/// Status of a check that accepts anything.
Status AnyValue(std::string_view) { return Status::Ok(); }

/// The extensions that a path check reads, or that are left to a caller's policy on purpose, with
/// the syntax that each must have.
struct KnownExtension {
  std::string_view oid;
  Status (*check)(std::string_view content);
};
constexpr KnownExtension kKnownExtensions[] = {
    {oid::kSubjectKeyIdentifier, CheckOctetString},
    {oid::kKeyUsage, CheckKeyUsage},
    {oid::kSubjectAltName, CheckGeneralNames},
    {"2.5.29.18", CheckGeneralNames},  // issuerAltName
    {oid::kBasicConstraints, CheckBasicConstraints},
    {kNameConstraints, CheckNameConstraints},
    {oid::kCrlDistributionPoints, CheckDistributionPoints},
    {"2.5.29.46", CheckDistributionPoints},  // freshestCRL
    {"2.5.29.35", CheckAuthorityKeyIdentifier},
    {oid::kExtendedKeyUsage, CheckOidList},
    {oid::kAuthorityInfoAccess, CheckAccessDescriptions},
    {"1.3.6.1.5.5.7.1.11", CheckAccessDescriptions},  // subjectInfoAccess
    {oid::kOcspNoCheck, AnyValue},
    // qcStatements (RFC 3739, ETSI EN 319 412-5) tell a relying party what kind of certificate it
    // is; they restrict no path, and the trusted lists judge what they claim.
    {"1.3.6.1.5.5.7.1.3", AnyValue},
    // Certificate policies stay unchecked (see the security model), so these are taken as read.
    {"2.5.29.32", AnyValue},
    {"2.5.29.33", AnyValue},
    {"2.5.29.36", AnyValue},
    {"2.5.29.54", AnyValue},
};

const KnownExtension* FindKnown(std::string_view oid) {
  const auto* found = std::ranges::find(kKnownExtensions, oid, &KnownExtension::oid);
  return found == std::end(kKnownExtensions) ? nullptr : found;
}

void Add(PathFinding& finding, std::string_view message) {
  finding.violated = true;
  finding.messages.Append(message);
}

/// RFC 5280 section 4.2: at most one instance of an extension, each of its own syntax.
void CheckExtensionSyntax(const X509Certificate& certificate, PathFinding& finding) {
  const auto& extensions = certificate.tbs.extensions;
  for (size_t i = 0; i < extensions.size(); ++i) {
    const X509Extension& extension = extensions[i];
    const bool is_repeated =
        std::any_of(extensions.begin(), extensions.begin() + static_cast<ptrdiff_t>(i),
                    [&](const X509Extension& other) { return other.oid == extension.oid; });
    const auto* known = FindKnown(extension.oid);
    const bool is_malformed = extension.value.empty() ||
                              ByteAt(extension.value, 0) != der_tag::kOctetString ||
                              (known && !known->check(DerContent(extension.value)).ok());
    if (is_repeated) {
      Add(finding, Concat("This certificate repeats the extension ", extension.oid, '.'));
    } else if (is_malformed) {
      Add(finding, Concat("This certificate has a malformed extension ", extension.oid, '.'));
    }
  }
}

void CheckCriticalExtensions(const X509Certificate& certificate, PathFinding& finding) {
  for (const X509Extension& extension : certificate.tbs.extensions) {
    if (extension.critical && !FindKnown(extension.oid)) {
      Add(finding,
          Concat("This certificate has an unrecognised critical extension ", extension.oid, '.'));
    }
  }
}

/// The first common name, when it has the letters of a host name (RFC 1123 section 2.1, with the
/// wildcard of RFC 6125 section 6.4.3); a person's name is none.
std::string_view CommonNameAsHost(const X509Certificate& certificate) {
  const std::string_view name = CertChainHelper::GetDnAttribute(certificate.tbs.subject_text, "CN");
  const bool looks_like_host = !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '*';
  });
  return looks_like_host ? name : std::string_view();
}

bool IsSelfIssued(const X509Certificate& certificate) {
  return X509Codec::NamesMatch(certificate.tbs.issuer_encoded, certificate.tbs.subject_encoded);
}

/// The subtrees that the issuers above have set, RFC 5280 sections 6.1.3 (b, c) and 6.1.4 (g):
/// each issuer's permitted subtrees narrow the set, and their excluded ones add up.
class NameConstraintsState {
 public:
  void Check(const X509Certificate& certificate, PathFinding& finding,
             std::string_view host_name = {}) {
    if (constraints_.empty()) return;
    ObjectArray<Name> names;
    if (!NameConstraints::NamesOf(certificate, names).ok()) {
      return Add(finding, "The names of this certificate cannot be read.");
    }
    if (!host_name.empty()) names.push_back({GeneralNameKind::kDns, host_name});
    size_t subtrees = 0;
    for (const NameConstraints& constraints : constraints_) subtrees += constraints.size();
    if (names.size() * subtrees > kMostNameComparisons - comparisons_) {
      comparisons_ = kMostNameComparisons;
      return Add(finding, "This certificate has too many names to check against name constraints.");
    }
    comparisons_ += names.size() * subtrees;
    for (const Name& name : names) {
      // RFC 5280 section 4.2.1.10: a critical constraint on a form that cannot be processed
      // refuses the certificates that have a name of that form, and only those.
      if (std::ranges::any_of(critical_,
                              [&](size_t i) { return constraints_[i].CannotCheck(name); })) {
        return Add(finding,
                   "A name of this certificate is of a form whose name constraints cannot be "
                   "checked.");
      }
      for (const NameConstraints& constraints : constraints_) {
        if (!constraints.Allows(name)) {
          return Add(finding,
                     "A name of this certificate violates the name constraints of an issuer.");
        }
      }
    }
  }

  void Take(const X509Certificate& certificate, PathFinding& finding) {
    const X509Extension* extension = certificate.FindExtension(kNameConstraints);
    if (!extension) return;
    NameConstraints constraints;
    if (!constraints.Parse(DerContent(extension->value)).ok()) {
      return Add(finding, "The name constraints of this certificate cannot be read.");
    }
    constraints_.push_back(std::move(constraints));
    if (extension->critical) critical_.push_back(constraints_.size() - 1);
  }

 private:
  std::vector<NameConstraints> constraints_;
  /// Of the critical ones.
  std::vector<size_t> critical_;
  size_t comparisons_ = 0;
};

}  // namespace

std::vector<PathFinding> CheckCertificationPath(std::span<const X509Certificate* const> chain,
                                                size_t anchor, const CertificatePurpose& purpose) {
  std::vector<PathFinding> findings(chain.size());
  for (size_t i = 0; i < chain.size(); ++i) CheckExtensionSyntax(*chain[i], findings[i]);
  if (chain.empty()) return findings;
  anchor = std::min(anchor, chain.size() - 1);

  // RFC 5280 section 6.1.2 (k): n, the certificates below the anchor.
  size_t max_path_length = anchor;
  NameConstraintsState names;
  if (anchor > 0) {
    // The anchor's critical extensions, name constraints and path length bind what it vouches
    // for (RFC 5937 section 2); it is not asked to lie within them itself.
    CheckCriticalExtensions(*chain[anchor], findings[anchor]);
    names.Take(*chain[anchor], findings[anchor]);
    const std::optional<int> path_length =
        CertChainHelper::GetBasicConstraints(*chain[anchor]).path_length;
    if (path_length && static_cast<size_t>(*path_length) < max_path_length) {
      max_path_length = static_cast<size_t>(*path_length);
    }
  }
  for (size_t i = anchor; i-- > 0;) {
    const X509Certificate& certificate = *chain[i];
    PathFinding& finding = findings[i];
    CheckCriticalExtensions(certificate, finding);
    const bool is_self_issued = IsSelfIssued(certificate);
    if (i == 0) {
      names.Check(certificate, finding,
                  purpose.common_name_is_host_name ? CommonNameAsHost(certificate) : "");
      break;
    }
    if (!is_self_issued) names.Check(certificate, finding);

    names.Take(certificate, finding);
    if (!is_self_issued) {
      if (max_path_length == 0) {
        Add(finding, "This certificate exceeds the path length constraint of an issuer.");
      } else {
        --max_path_length;
      }
    }
    const std::optional<int> path_length =
        CertChainHelper::GetBasicConstraints(certificate).path_length;
    if (path_length && static_cast<size_t>(*path_length) < max_path_length) {
      max_path_length = static_cast<size_t>(*path_length);
    }
  }
  ByteString why;
  if (!AllowsPurpose(*chain[0], purpose, why)) Add(findings[0], why);
  return findings;
}

bool AllowsPurpose(const X509Certificate& certificate, const CertificatePurpose& purpose,
                   ByteString& why) {
  if (purpose.key_usages != 0 && certificate.FindExtension(oid::kKeyUsage) &&
      !(certificate.GetKeyUsage() & purpose.key_usages)) {
    why = "The key usage of this certificate does not allow this use of its key.";
    return false;
  }
  // RFC 5280 section 4.2.1.12: with the extension, the key serves only the purposes listed.
  // anyExtendedKeyUsage names none, so it serves for none that is asked by name.
  if (!purpose.extended_key_usage.empty() && certificate.FindExtension(oid::kExtendedKeyUsage)) {
    const StringList listed = StringList::Split(certificate.GetExtendedKeyUsage(), ", ");
    if (listed.Find(purpose.extended_key_usage) < 0) {
      why = Concat("The extended key usage of this certificate does not include ",
                   purpose.extended_key_usage, '.');
      return false;
    }
  }
  return true;
}

bool KeyUsageAllowsSigning(const X509Certificate& certificate) {
  ByteString why;
  return AllowsPurpose(certificate, certificate_purpose::kSigning, why);
}

}  // namespace vellumark
