#include "x509/certificate.h"

#include <algorithm>

#include "asn1/der/der_fields.h"
#include "asn1/der/oids.h"
#include "core/string_util.h"
#include "x509/distinguished_name.h"
#include "x509/signing.h"
#include "x509/time_text.h"

namespace vellumark {
namespace {

constexpr struct {
  std::string_view algorithm;
  size_t digits;
} kThumbprints[] = {{"MD5", 32}, {"SHA1", 40}, {"SHA256", 64}};

std::string_view ValueOf(const X509Certificate& certificate, std::string_view oid) {
  const X509Extension* extension = certificate.FindExtension(oid);
  return extension ? DerContent(extension->value) : std::string_view();
}

Status CollectNames(std::string_view general_names, GeneralNameKind kind, StringArray& out) {
  DerFields names;
  VM_TRY(names.Open(general_names));
  for (const std::string_view name : names) {
    if (ByteAt(name, 0) == X509Codec::GeneralNameTag(kind)) out.Append(DerContent(name));
  }
  return Status::Ok();
}

// RFC 5280 section 4.2.1.13.
Status CollectDistributionPoints(std::string_view der, StringArray& uris) {
  DerFields points;
  VM_TRY(points.Open(der));
  while (!points.empty()) {
    DerFields point, name;
    VM_TRY(points.Enter(point));
    if (point.NextTag() != der_tag::Context(0)) continue;
    VM_TRY(point.Enter(name));
    const bool is_full_name = name.NextTag() == der_tag::Context(0);
    if (is_full_name) VM_TRY(CollectNames(name.Peek(), GeneralNameKind::kUri, uris));
  }
  return Status::Ok();
}

// RFC 5280 section 4.2.2.1.
ByteString FindAccessLocation(const X509Certificate& certificate, std::string_view wanted_method) {
  DerFields descriptions;
  if (!descriptions.Open(ValueOf(certificate, oid::kAuthorityInfoAccess)).ok()) return {};
  for (DerFields description; descriptions.Enter(description).ok();) {
    ByteString method;
    std::string_view location;
    if (description.ReadOid(method).ok() && description.ReadContent(location).ok() &&
        method == wanted_method &&
        (location.starts_with("http://") || location.starts_with("https://"))) {
      return X509Codec::EscapeZeroBytes(location);
    }
  }
  return {};
}

ByteString FormatLocal(std::string_view time, std::string_view pattern) {
  ByteString text;
  X509Codec::FormatTimeText(pattern, Concat(time, 'Z'), text, /*to_local=*/true);
  return text;
}

}  // namespace

const X509Extension* X509Certificate::FindExtension(std::string_view oid) const {
  for (const X509Extension& extension : tbs.extensions) {
    if (extension.oid == oid) return &extension;
  }
  return nullptr;
}

Status X509Certificate::GetExtensionValue(std::string_view oid, ByteString& out) const {
  out.Clear();
  const X509Extension* extension = FindExtension(oid);
  if (!extension) return Status::Ok();
  DerFields fields;
  VM_TRY(fields.OpenContent(extension->value));
  return fields.ReadContent(out);
}

int X509Certificate::GetKeyUsage() const {
  int bits = 0;
  X509Codec::ParseKeyUsage(ValueOf(*this, oid::kKeyUsage), bits).Ignore();
  return bits;
}

ByteString X509Certificate::GetKeyUsageText() const {
  return X509Codec::KeyUsageToText(GetKeyUsage());
}

ByteString X509Certificate::GetExtendedKeyUsage() const {
  ByteString text;
  X509Codec::ExtendedKeyUsageToText(ValueOf(*this, oid::kExtendedKeyUsage), text).Ignore();
  return text;
}

ByteString X509Certificate::GetSubjectAltNames(bool with_prefixes) const {
  ByteString text;
  X509Codec::GeneralNamesToText(ValueOf(*this, oid::kSubjectAltName), text, with_prefixes).Ignore();
  return text;
}

StringArray X509Certificate::GetSubjectAltNamesOfKind(GeneralNameKind kind) const {
  StringArray names;
  CollectNames(ValueOf(*this, oid::kSubjectAltName), kind, names).Ignore();
  return names;
}

ByteString X509Certificate::GetCrlDistributionPoints() const {
  StringArray uris;
  CollectDistributionPoints(ValueOf(*this, oid::kCrlDistributionPoints), uris).Ignore();
  ByteString text;
  for (const ShortString& uri : uris) text.Append(Concat(text.empty() ? "" : ", ", uri));
  return X509Codec::EscapeZeroBytes(text);
}

ByteString X509Certificate::GetOcspUrls() const { return FindAccessLocation(*this, oid::kOcsp); }

ByteString X509Certificate::GetCaIssuersUrls() const {
  return FindAccessLocation(*this, oid::kCaIssuers);
}

ByteString X509Certificate::GetThumbprint(std::string_view algorithm) const {
  ByteString digest, hex;
  for (const auto& kind : kThumbprints) {
    if (EqualsNoCase(kind.algorithm, algorithm) &&
        X509Codec::Digest(encoded, kind.algorithm, digest).ok()) {
      hex.AppendHex(digest);
    }
  }
  return hex;
}

bool X509Certificate::MatchesThumbprint(std::string_view hex) const {
  for (const auto& kind : kThumbprints) {
    if (kind.digits == hex.size()) return GetThumbprint(kind.algorithm).EqualsNoCase(hex);
  }
  return false;
}

ByteString X509Certificate::GetNotBefore(std::string_view pattern) const {
  return FormatLocal(tbs.not_before, pattern);
}

ByteString X509Certificate::GetNotAfter(std::string_view pattern) const {
  return FormatLocal(tbs.not_after, pattern);
}

ByteString X509Certificate::GetSerialNumber() const {
  ByteString hex;
  hex.AppendHex(DerContent(tbs.serial_encoded));
  return hex;
}

int X509Codec::FindCertificate(const PointerList<const X509Certificate>& certificates,
                               std::string_view selector) {
  constexpr std::string_view kThumbprintPrefix = "thumbprint=";
  ByteString compact = selector;
  compact.ReplaceAll(" ", "");
  compact.ReplaceAll("\t", "");
  if (StartsWithNoCase(compact, kThumbprintPrefix)) {
    compact.RemoveFirst(kThumbprintPrefix.size());
    for (size_t i = 0; i < certificates.size(); ++i) {
      if (certificates[i]->MatchesThumbprint(compact)) return static_cast<int>(i);
    }
  }
  // Any certificate will do, its subject empty or not: RFC 5280 section 4.1.2.6 lets a
  // subjectAltName name the subject alone.
  if (selector.empty() || selector == "*") {
    const auto first = std::ranges::find_if(certificates, [](const X509Certificate* certificate) {
      return !certificate->signature.empty();
    });
    return first == certificates.end() ? -1 : static_cast<int>(first - certificates.begin());
  }
  StringArray subjects;
  for (const X509Certificate* certificate : certificates) {
    subjects.Append(certificate->tbs.subject_text);
  }
  return FindSubject(subjects, selector);
}

bool X509Codec::SerialNumbersEqual(std::string_view hex_a, std::string_view hex_b) {
  if (hex_a.empty() || hex_b.empty()) return hex_a == hex_b;
  const auto digits = [](std::string_view hex) {
    return hex.substr(std::min(hex.find_first_not_of('0'), hex.size()));
  };
  return EqualsNoCase(digits(hex_a), digits(hex_b));
}

bool X509Codec::IsIssuerAndSerialOf(std::string_view issuer_der, std::string_view serial_hex,
                                    const X509Certificate& certificate) {
  // RFC 5280 section 7.1: a text of the name would lose its string types and the order of its RDNs.
  return !issuer_der.empty() && SerialNumbersEqual(serial_hex, certificate.GetSerialNumber()) &&
         NamesMatch(issuer_der, certificate.tbs.issuer_encoded);
}

}  // namespace vellumark
