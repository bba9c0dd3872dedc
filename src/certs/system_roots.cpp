#include "certs/system_roots.h"

#include "asn1/der/der_fields.h"
#include "certs/chain_helper.h"
#include "keys/pem.h"
#include "x509/distinguished_name.h"

namespace vellumark {
namespace {

/// The subject's Name as DER, read without the fields that follow it, so that a bundle is not
/// parsed whole for the few roots that a path passes through.
Status ReadSubjectName(std::string_view der, std::string_view& certificate,
                       std::string_view& subject) {
  ByteString subject_text;
  VM_TRY(X509Codec::ReadSubject(der, certificate, subject_text));
  DerFields fields, tbs;
  VM_TRY(fields.Open(certificate));
  VM_TRY(fields.Enter(tbs));
  if (tbs.NextTag() & der_tag::kConstructed) VM_TRY(tbs.Skip());  // The version.
  for (int field = 0; field < 4; ++field) VM_TRY(tbs.Skip());  // Serial, algorithm, issuer, dates.
  return tbs.ReadEncoded(subject);
}

}  // namespace

void SystemRoots::AddPem(std::string_view text) {
  for (const PemEntry& block : CertKeyUtil::ReadPemBlocks(text)) {
    if (block.label != pem_label::kCertificate) continue;
    std::string_view der, subject;
    if (!ReadSubjectName(block.body, der, subject).ok()) continue;
    entries_.push_back({.der = ByteString(der), .subject_encoded = ByteString(subject)});
  }
}

bool SystemRoots::Contains(const X509Certificate& certificate) const {
  for (const Entry& entry : entries_) {
    if (entry.der == certificate.encoded) return true;
  }
  return false;
}

const X509Certificate* SystemRoots::Parse(const Entry& entry) const {
  if (!entry.parsed) {
    entry.parsed = true;
    auto certificate = std::make_unique<X509Certificate>();
    if (X509Codec::ParseCertificate(entry.der, *certificate).ok()) {
      entry.certificate = std::move(certificate);
    }
  }
  return entry.certificate.get();
}

PointerList<const X509Certificate> SystemRoots::Reachable(
    const PointerList<const X509Certificate>& certificates) const {
  const std::lock_guard lock(mutex_);
  std::vector<bool> taken(entries_.size());
  // Views of names that stay put: the callers' certificates and the roots parsed in place.
  std::vector<std::string_view> names;
  for (const X509Certificate* certificate : certificates) {
    if (!certificate) continue;
    names.push_back(certificate->tbs.subject_encoded);
    names.push_back(certificate->tbs.issuer_encoded);
  }
  while (!names.empty()) {
    const std::string_view name = names.back();
    names.pop_back();
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (taken[i] || !X509Codec::NamesMatch(name, entries_[i].subject_encoded)) continue;
      taken[i] = true;
      if (const X509Certificate* root = Parse(entries_[i]))
        names.push_back(root->tbs.issuer_encoded);
    }
  }
  PointerList<const X509Certificate> found;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (taken[i] && entries_[i].certificate) found.push_back(entries_[i].certificate.get());
  }
  return found;
}

std::unique_ptr<SystemRoots> SystemRoots::Without(
    const std::function<bool(std::string_view der)>& excluded) const {
  auto kept = std::make_unique<SystemRoots>();
  for (const Entry& entry : entries_) {
    if (!excluded(entry.der))
      kept->entries_.push_back({.der = entry.der, .subject_encoded = entry.subject_encoded});
  }
  return kept;
}

}  // namespace vellumark
