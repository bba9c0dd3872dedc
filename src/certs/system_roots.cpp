#include "certs/system_roots.h"

#include "certs/chain_helper.h"
#include "keys/pem.h"

namespace vellumark {

void SystemRoots::AddPem(std::string_view text) {
  for (const PemEntry& block : CertKeyUtil::ReadPemBlocks(text)) {
    if (block.label != pem_label::kCertificate) continue;
    std::string_view der;
    ByteString subject_text;
    if (!X509Codec::ReadSubject(block.body, der, subject_text).ok()) continue;
    entries_.push_back({.der = ByteString(der), .subject_text = std::move(subject_text)});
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
  // Views of texts that stay put: the callers' certificates and the roots parsed in place.
  std::vector<std::string_view> names;
  for (const X509Certificate* certificate : certificates) {
    if (!certificate) continue;
    names.push_back(certificate->tbs.subject_text);
    names.push_back(certificate->tbs.issuer_text);
  }
  while (!names.empty()) {
    const std::string_view name = names.back();
    names.pop_back();
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (taken[i] || !CertChainHelper::NamesChain(name, entries_[i].subject_text)) continue;
      taken[i] = true;
      if (const X509Certificate* root = Parse(entries_[i])) names.push_back(root->tbs.issuer_text);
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
      kept->entries_.push_back({.der = entry.der, .subject_text = entry.subject_text});
  }
  return kept;
}

}  // namespace vellumark
