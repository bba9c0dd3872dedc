#include "validation/crl/certificate_revocation_list.h"

#include <algorithm>
#include <climits>
#include <string>
#include <unordered_map>

#include "asn1/der/der_fields.h"
#include "asn1/der/der_node.h"
#include "asn1/der/oids.h"
#include "certs/chain_helper.h"
#include "core/number_util.h"
#include "x509/distinguished_name.h"
#include "x509/signing.h"
#include "x509/time_text.h"

namespace vellumark {
namespace {

constexpr std::string_view kCrlNumber = "2.5.29.20";
constexpr std::string_view kCertificateIssuer = "2.5.29.29";
constexpr std::string_view kReasonCode = "2.5.29.21";
/// CRLReason removeFromCRL (RFC 5280 section 5.3.1).
constexpr int kRemoveFromCrl = 8;

// RFC 5280 sections 5.2 and 5.3: what a CRL and its entries may mark critical here. The reason
// code, the invalidity date and the hold instruction change nothing in a verdict.
constexpr std::string_view kProcessedCrlExtensions[] = {
    kCrlNumber, "2.5.29.35", "2.5.29.18", oid::kDeltaCrlIndicator, oid::kIssuingDistributionPoint,
    "2.5.29.46"};
constexpr std::string_view kProcessedEntryExtensions[] = {kReasonCode, "2.5.29.24", "2.5.29.23",
                                                          kCertificateIssuer};

bool IsTimeTag(uint8_t tag) { return tag == der_tag::kUtcTime || tag == der_tag::kGeneralizedTime; }

/// Reads the distributionPoint field, if it is next, with which both a DistributionPoint and an
/// IssuingDistributionPoint begin.
Status ReadPointNames(DerFields& point, StringArray& out) {
  if (point.NextTag() != der_tag::Context(0)) return Status::Ok();
  DerFields choice, names;
  VM_TRY(point.Enter(choice));
  if (choice.NextTag() != der_tag::Context(0)) return Status::Ok();
  VM_TRY(choice.Enter(names));
  for (const std::string_view name : names) out.Append(name);
  return Status::Ok();
}

/// ReasonFlags (RFC 5280 section 4.2.1.13) as the content of a BIT STRING: bit n is 1 << n.
uint16_t ReadReasons(std::string_view content) {
  uint16_t reasons = 0;
  // After the octet that counts the unused bits, which are zero in DER; bits past aACompromise
  // name no reason.
  for (size_t octet = 1; octet < content.size() && octet <= 2; ++octet) {
    for (int bit = 0; bit < 8; ++bit) {
      if (ByteAt(content, octet) & (0x80 >> bit)) reasons |= 1 << ((octet - 1) * 8 + bit);
    }
  }
  return reasons & CertificateRevocationList::kAllReasons;
}

/// Whether a GeneralName is the uniformResourceIdentifier `url`.
bool IsUri(std::string_view name, std::string_view url) {
  DerNode node;
  return ByteAt(name, 0) == der_tag::ContextPrimitive(6) && node.ParseHeader(name).ok() &&
         node.content == url;
}

/// Whether a reasonCode is removeFromCRL. A reason that does not read is none, as before the
/// reason mattered: it must not cost a CRL its listings.
bool IsRemoval(std::string_view extension_value) {
  DerFields wrapper, code;
  std::string_view content;
  int reason = 0;
  return wrapper.OpenContent(extension_value).ok() && wrapper.ReadContent(content).ok() &&
         code.OpenContent(content).ok() && code.NextTag() == der_tag::kEnumerated &&
         code.ReadInt(reason).ok() && reason == kRemoveFromCrl;
}

/// The Name of the first directoryName of GeneralNames as DER, or "" when they hold none.
Status ReadDirectoryName(DerFields& names, ByteString& name_der) {
  name_der.Clear();
  for (const std::string_view name : names) {
    if (ByteAt(name, 0) != der_tag::Context(4)) continue;
    DerFields directory;
    VM_TRY(directory.Open(name));
    return directory.ReadEncoded(name_der);
  }
  return Status::Ok();
}

/// The directoryName of a certificateIssuer (RFC 5280 section 5.3.3) as DER, or "" when it has
/// none: such an entry is of no certificate that a chain here holds.
Status ReadCertificateIssuer(std::string_view extension_value, ByteString& name_der) {
  DerFields wrapper, names;
  std::string_view content;
  VM_TRY(wrapper.OpenContent(extension_value));
  VM_TRY(wrapper.ReadContent(content));
  VM_TRY(names.Open(content));
  return ReadDirectoryName(names, name_der);
}

/// A DistributionPoint of a certificate (RFC 5280 section 4.2.1.13): its full names, each as
/// DER, the reasons for which its CRL answers, and the name of its cRLIssuer as DER, empty when
/// the certificate's issuer issues its CRL.
struct CertificatePoint {
  StringArray names;
  uint16_t reasons = CertificateRevocationList::kAllReasons;
  ByteString crl_issuer;
};

Status ReadCertificatePoints(const X509Certificate& certificate,
                             std::vector<CertificatePoint>& out) {
  ByteString der;
  DerFields points;
  VM_TRY(certificate.GetExtensionValue(oid::kCrlDistributionPoints, der));
  VM_TRY(points.Open(der));
  while (!points.empty()) {
    DerFields point;
    VM_TRY(points.Enter(point));
    CertificatePoint& read = out.emplace_back();
    VM_TRY(ReadPointNames(point, read.names));
    if (point.NextTag() == der_tag::ContextPrimitive(1)) {
      std::string_view content;
      VM_TRY(point.ReadContent(content));
      read.reasons = ReadReasons(content);
    }
    if (point.NextTag() == der_tag::Context(2)) {
      DerFields names;
      VM_TRY(point.Enter(names));
      VM_TRY(ReadDirectoryName(names, read.crl_issuer));
    }
  }
  return Status::Ok();
}

/// Whether a CRL answers for the point: the points that its issuingDistributionPoint names, or
/// else the one it came from, all for an empty `url` (RFC 5280 section 6.3.3 (b)(2)(i)).
bool AnswersFor(const StringArray& crl_points, const CertificatePoint& point,
                std::string_view url) {
  return std::ranges::any_of(point.names, [&](const auto& name) {
    return crl_points.empty() ? url.empty() || IsUri(name, url) : crl_points.Find(name) >= 0;
  });
}

}  // namespace

ByteString CertificateRevocationList::Entry::GetFullDate() const {
  ByteString text;
  X509Codec::AsnTimeToFullYear(date, text, date_tag).Ignore();
  return text;
}

Status CertificateRevocationList::Parse(ByteString der, SharedCrl& out) {
  // What follows the CRL must not reach the validation data of a document.
  DerNode node;
  VM_TRY(node.ParseHeader(der));
  der.Resize(node.encoded.size());
  auto crl = std::make_shared<CertificateRevocationList>();
  crl->encoded = std::move(der);
  DerFields fields;
  VM_TRY(fields.Open(crl->encoded));
  VM_TRY(fields.ReadEncoded(crl->tbs_));
  VM_TRY(X509Codec::ReadAlgorithmIdentifier(fields, crl->signature_algorithm_));
  VM_TRY(fields.ReadBitString(crl->signature_));
  VM_TRY(crl->ReadTbs());
  out = std::move(crl);
  return Status::Ok();
}

Status CertificateRevocationList::ReadTbs() {
  DerFields fields;
  VM_TRY(fields.Open(tbs_));
  if (fields.NextTag() == der_tag::kInteger) VM_TRY(fields.ReadInt(version));
  AlgorithmIdentifier inner_algorithm;
  VM_TRY(X509Codec::ReadAlgorithmIdentifier(fields, inner_algorithm));
  VM_TRY(fields.ReadEncoded(issuer_encoded));
  VM_TRY(X509Codec::NameDerToText(issuer_encoded, issuer));
  VM_TRY(X509Codec::ReadTime(fields, this_update));
  if (IsTimeTag(fields.NextTag())) VM_TRY(X509Codec::ReadTime(fields, next_update.emplace()));
  if (fields.NextTag() == der_tag::kSequence) VM_TRY(ReadEntries(fields));
  return fields.NextTag() == der_tag::Context(0) ? ReadExtensions(fields) : Status::Ok();
}

Status CertificateRevocationList::ReadEntries(DerFields& fields) {
  std::string_view list;
  VM_TRY(fields.ReadContent(list));
  // The entries are counted, then read one at a time: splitting them up front would hold a view
  // of each beside the entries themselves, and a growing list twice the list.
  const char* const base = encoded.view().data();
  size_t count = 0;
  for (std::string_view rest = list; !rest.empty(); ++count) {
    DerNode node;
    VM_TRY(node.ParseHeader(rest));
    rest.remove_prefix(node.encoded.size());
  }
  entries_.reserve(count);
  // An entry's certificateIssuer holds for the entries after it, until another (RFC 5280 section
  // 5.3.3); the names are counted once each, and looked up by hash, as a hostile CRL may name a
  // new one in every entry.
  std::unordered_map<std::string, uint16_t> issuer_places;
  uint16_t issuer = 0;
  while (!list.empty()) {
    DerNode node;
    VM_TRY(node.ParseHeader(list));
    list.remove_prefix(node.encoded.size());
    DerFields item;
    std::string_view serial, date;
    VM_TRY(item.Open(node.encoded));
    VM_TRY(item.ReadContent(serial));
    serial = StripLeadingZeros(serial);
    const uint8_t date_tag = item.NextTag();
    VM_TRY(item.ReadContent(date));
    if (!IsTimeTag(date_tag) || serial.size() > 0xFF || date.size() >= kGeneralizedDate ||
        encoded.size() > UINT32_MAX) {
      return error::kDerMalformed;
    }
    bool removes = false;
    if (!item.empty()) {
      ByteString named;
      bool names_issuer = false;
      VM_TRY(ReadEntryExtensions(item, named, names_issuer, removes));
      if (names_issuer) {
        const auto [place, is_new] = issuer_places.try_emplace(
            std::string(named.view()), static_cast<uint16_t>(entry_issuers_.size() + 1));
        if (is_new) {
          if (entry_issuers_.size() == UINT16_MAX - 1) return error::kDerMalformed;
          entry_issuers_.Append(named);
        }
        issuer = place->second;
      }
    }
    // Such an entry says that the certificate is no longer on hold, which revokes nothing (RFC
    // 5280 section 5.3.1). It belongs in a delta CRL, which is applied to no base here, so it
    // clears no listing of a base either.
    if (removes) continue;
    entries_.push_back(
        {static_cast<uint32_t>(serial.data() - base), static_cast<uint32_t>(date.data() - base),
         static_cast<uint8_t>(serial.size()),
         static_cast<uint8_t>(date.size() |
                              (date_tag == der_tag::kGeneralizedTime ? kGeneralizedDate : 0)),
         issuer});
  }
  // By serial, and by place among equal serials, so that the first listed is found; an in-place
  // sort needs no buffer of the size of the list.
  std::ranges::sort(entries_, [this](const PackedEntry& a, const PackedEntry& b) {
    const std::string_view a_serial = SerialOf(a), b_serial = SerialOf(b);
    return a_serial != b_serial ? a_serial < b_serial : a.serial_offset < b.serial_offset;
  });
  return Status::Ok();
}

CertificateRevocationList::Entry CertificateRevocationList::Unpack(const PackedEntry& entry) const {
  const bool is_generalized = (entry.date & kGeneralizedDate) != 0;
  return {SerialOf(entry),
          encoded.view().substr(entry.date_offset, entry.date & (kGeneralizedDate - 1)),
          is_generalized ? der_tag::kGeneralizedTime : der_tag::kUtcTime};
}

Status CertificateRevocationList::ReadEntryExtensions(DerFields& item, ByteString& issuer,
                                                      bool& names_issuer, bool& removes) {
  DerFields list;
  VM_TRY(item.Enter(der_tag::kSequence, list));
  for (const std::string_view der : list) {
    X509Extension extension;
    VM_TRY(X509Codec::ParseExtension(der, extension));
    if (extension.oid == kCertificateIssuer) {
      VM_TRY(ReadCertificateIssuer(extension.value, issuer));
      names_issuer = true;
    }
    if (extension.oid == kReasonCode) removes = IsRemoval(extension.value);
    if (extension.critical && unprocessed_critical_.empty() &&
        std::ranges::find(kProcessedEntryExtensions, extension.oid.view()) ==
            std::end(kProcessedEntryExtensions)) {
      unprocessed_critical_ = extension.oid;
    }
  }
  return Status::Ok();
}

Status CertificateRevocationList::ReadExtensions(DerFields& fields) {
  DerFields wrapper, list;
  VM_TRY(fields.Enter(wrapper));
  VM_TRY(wrapper.Enter(list));
  for (const std::string_view der : list) {
    X509Extension extension;
    VM_TRY(X509Codec::ParseExtension(der, extension));
    if (extension.oid == kCrlNumber) {
      has_number_ = true;
      has_critical_number_ = extension.critical;
    } else if (extension.critical && unprocessed_critical_.empty() &&
               std::ranges::find(kProcessedCrlExtensions, extension.oid.view()) ==
                   std::end(kProcessedCrlExtensions)) {
      unprocessed_critical_ = extension.oid;
    }
    if (extension.oid == oid::kDeltaCrlIndicator) is_delta_ = true;
    if (extension.oid == oid::kIssuingDistributionPoint) {
      VM_TRY(ReadIssuingDistributionPoint(extension.value));
    }
  }
  return Status::Ok();
}

// RFC 5280 section 5.2.5.
Status CertificateRevocationList::ReadIssuingDistributionPoint(std::string_view extension_value) {
  constexpr uint8_t kOnlyUsers = der_tag::ContextPrimitive(1),
                    kOnlyCas = der_tag::ContextPrimitive(2),
                    kOnlySomeReasons = der_tag::ContextPrimitive(3),
                    kIndirect = der_tag::ContextPrimitive(4),
                    kOnlyAttributes = der_tag::ContextPrimitive(5);
  DerFields wrapper, fields;
  std::string_view content;
  VM_TRY(wrapper.OpenContent(extension_value));
  VM_TRY(wrapper.ReadContent(content));
  VM_TRY(fields.Open(content));
  VM_TRY(ReadPointNames(fields, point_names_));
  while (!fields.empty()) {
    const uint8_t tag = fields.NextTag();
    VM_TRY(fields.ReadContent(content));
    // A CRL of some reasons answers for the others only beside CRLs of those (section 6.3.3 (d)).
    if (tag == kOnlySomeReasons) only_some_reasons_ = ReadReasons(content);
    if (StripLeadingZeros(content).empty()) continue;
    if (tag == kIndirect) indirect_ = true;
    if (tag == kOnlyUsers || tag == kOnlyAttributes) excludes_cas_ = true;
    if (tag == kOnlyCas || tag == kOnlyAttributes) excludes_end_entities_ = true;
  }
  return Status::Ok();
}

std::string_view CertificateRevocationList::FindFault(const X509Certificate& signer) const {
  if (!has_number_) return "The CRL has no CRL number.";
  if (has_critical_number_) return "The CRL number of the CRL is marked critical.";
  if (!unprocessed_critical_.empty())
    return "The CRL has a critical extension that is not processed.";
  if (!MaySignCrls(signer)) return "The key usage of the CRL issuer does not allow CRL signing.";
  return {};
}

bool CertificateRevocationList::MaySignCrls(const X509Certificate& signer) {
  return !signer.FindExtension(oid::kKeyUsage) || (signer.GetKeyUsage() & key_usage::kCrlSigning);
}

bool CertificateRevocationList::IsSignedBy(const X509Certificate& signer) const {
  return X509Codec::VerifySignature(signer.public_key(), signature_, tbs_, signature_algorithm_)
      .ok();
}

std::optional<CertificateRevocationList::Entry> CertificateRevocationList::Find(
    const X509Certificate& certificate) const {
  ByteString bytes;
  bytes.AppendHexDecoded(certificate.GetSerialNumber());
  const std::string_view serial = StripLeadingZeros(bytes);
  const std::string_view certificate_issuer = certificate.tbs.issuer_encoded;
  // An indirect CRL may list the same serial for several issuers.
  for (auto found = std::ranges::lower_bound(
           entries_, serial, {}, [this](const PackedEntry& entry) { return SerialOf(entry); });
       found != entries_.end() && SerialOf(*found) == serial; ++found) {
    const std::string_view entry_issuer =
        found->issuer == 0 ? issuer_encoded.view() : entry_issuers_.GetItem(found->issuer - 1);
    // Where RFC 4518 leaves the match undefined, the entry is taken: a revocation fails closed.
    if (!entry_issuer.empty() && X509Codec::NamesMatch(entry_issuer, certificate_issuer,
                                                       X509Codec::UndefinedMatch::kAlike)) {
      return Unpack(*found);
    }
  }
  return std::nullopt;
}

bool CertificateRevocationList::IsOfCrlIssuerOf(const X509Certificate& certificate,
                                                std::string_view url) const {
  std::vector<CertificatePoint> points;
  if (!indirect_ || !certificate.FindExtension(oid::kCrlDistributionPoints) ||
      !ReadCertificatePoints(certificate, points).ok()) {
    return false;
  }
  return std::ranges::any_of(points, [&](const CertificatePoint& point) {
    return !point.crl_issuer.empty() && X509Codec::NamesMatch(point.crl_issuer, issuer_encoded) &&
           AnswersFor(point_names_, point, url);
  });
}

ByteString CertificateRevocationList::DescribeCrlIssuer() const {
  return Concat("an indirect CRL of ", issuer,
                ", the CRL issuer that the certificate's distribution point names, whose own "
                "certificate");
}

uint16_t CertificateRevocationList::CoveredReasons(const X509Certificate& certificate,
                                                   std::string_view url) const {
  const bool is_ca = CertChainHelper::GetBasicConstraints(certificate).ca;
  if (is_delta_ || (is_ca ? excludes_cas_ : excludes_end_entities_)) return 0;
  std::vector<CertificatePoint> points;
  if (certificate.FindExtension(oid::kCrlDistributionPoints) &&
      !ReadCertificatePoints(certificate, points).ok()) {
    return 0;
  }
  // The CRL answers for its points only for their reasons (section 6.3.3 (d)).
  uint16_t point_reasons = 0;
  bool answers_a_point = false;
  for (const CertificatePoint& point : points) {
    if (!AnswersFor(point_names_, point, url)) continue;
    answers_a_point = true;
    point_reasons |= point.reasons;
  }
  if (!answers_a_point) {
    if (!point_names_.empty()) return 0;
    // A CRL at hand, or one that a point of other names (a relative name) led to.
    point_reasons = kAllReasons;
  }
  return only_some_reasons_ & point_reasons;
}

CertificateRevocationList::Reading CertificateRevocationList::Read(
    const X509Certificate& certificate, const X509Certificate* signer, std::string_view url,
    const Moment& at, bool verified, const X509Certificate* crl_issuer) const {
  Reading reading;
  if (!signer) return reading;
  reading.kind = Reading::kOtherIssuer;
  if (!IsNamedFor(certificate.tbs.issuer_encoded)) {
    if (!IsOfCrlIssuerOf(certificate, url)) return reading;
    reading.kind = Reading::kOfCrlIssuer;
    if (!crl_issuer || !IsNamedFor(crl_issuer->tbs.subject_encoded)) {
      return reading;
    }
    // Its key usage must allow cRLSign (FindFault), and its entries count only for the issuer
    // that they name (Find).
    signer = crl_issuer;
  }
  reading.kind = Reading::kBadSignature;
  if (!verified && !IsSignedBy(*signer)) return reading;
  reading.kind = Reading::kUnusable;
  if (reading.fault = FindFault(*signer); !reading.fault.empty()) return reading;

  // A listing counts whatever else the CRL lacks: the issuer said so.
  if ((reading.entry = Find(certificate))) {
    reading.kind = Reading::kBadDate;
    if (!DateTime::ParseAsn1Time(reading.entry->GetFullDate(), false, reading.revoked_at).ok()) {
      return reading;
    }
    reading.kind = Reading::kListed;
    if (reading.revoked_at <= at.moment) return reading;
  }
  // Whoever sits on the wire can serve any CRL that the CA ever signed.
  reading.kind = Reading::kStale;
  if (IsStaleAt(at.moment) || IsFromTheFuture(this_update, at.moment, at.now, at.grace_seconds)) {
    return reading;
  }
  reading.reasons = CoveredReasons(certificate, url);
  reading.kind = reading.reasons != 0 ? Reading::kClean : Reading::kOutOfScope;
  return reading;
}

}  // namespace vellumark
