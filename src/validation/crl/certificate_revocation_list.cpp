#include "validation/crl/certificate_revocation_list.h"

#include <algorithm>
#include <climits>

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

// RFC 5280 sections 5.2 and 5.3: what a CRL and its entries may mark critical here. The reason
// code, the invalidity date and the hold instruction change nothing in a verdict.
constexpr std::string_view kProcessedCrlExtensions[] = {
    kCrlNumber, "2.5.29.35", "2.5.29.18", oid::kDeltaCrlIndicator, oid::kIssuingDistributionPoint,
    "2.5.29.46"};
constexpr std::string_view kProcessedEntryExtensions[] = {"2.5.29.21", "2.5.29.24", "2.5.29.23"};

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

Status ReadPointNames(const X509Certificate& certificate, StringArray& out) {
  ByteString der;
  DerFields points;
  VM_TRY(certificate.GetExtensionValue(oid::kCrlDistributionPoints, der));
  VM_TRY(points.Open(der));
  while (!points.empty()) {
    DerFields point;
    VM_TRY(points.Enter(point));
    VM_TRY(ReadPointNames(point, out));
  }
  return Status::Ok();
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
  std::string_view name;
  VM_TRY(fields.ReadEncoded(name));
  VM_TRY(X509Codec::NameDerToText(name, issuer));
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
    if (!IsTimeTag(date_tag) || serial.size() > 0xFF || date.size() > 0xFF ||
        encoded.size() > UINT32_MAX) {
      return error::kDerMalformed;
    }
    if (!item.empty()) VM_TRY(ReadEntryExtensions(item));
    entries_.push_back(
        {static_cast<uint32_t>(serial.data() - base), static_cast<uint32_t>(date.data() - base),
         static_cast<uint8_t>(serial.size()), static_cast<uint8_t>(date.size()), date_tag});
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
  return {SerialOf(entry), encoded.view().substr(entry.date_offset, entry.date_size),
          entry.date_tag};
}

Status CertificateRevocationList::ReadEntryExtensions(DerFields& item) {
  DerFields list;
  VM_TRY(item.Enter(der_tag::kSequence, list));
  for (const std::string_view der : list) {
    X509Extension extension;
    VM_TRY(X509Codec::ParseExtension(der, extension));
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
    if (StripLeadingZeros(content).empty()) continue;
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
  const auto found = std::ranges::lower_bound(
      entries_, serial, {}, [this](const PackedEntry& entry) { return SerialOf(entry); });
  if (found == entries_.end() || SerialOf(*found) != serial) return std::nullopt;
  return Unpack(*found);
}

bool CertificateRevocationList::Covers(const X509Certificate& certificate) const {
  const bool is_ca = CertChainHelper::GetBasicConstraints(certificate).ca;
  if (is_delta_ || (is_ca ? excludes_cas_ : excludes_end_entities_)) return false;
  if (point_names_.empty()) return true;
  StringArray names;
  return ReadPointNames(certificate, names).ok() &&
         std::ranges::any_of(names, [&](const auto& name) { return point_names_.Find(name) >= 0; });
}

}  // namespace vellumark
