#include "certs/store/certificate_store.h"

#include <algorithm>

#include "x509/distinguished_name.h"

namespace vellumark {

const X509Certificate* CertStoreItem::X509() const {
  if (const auto* pfx = As<Pkcs12Reader>()) {
    if (!IsValidIndex(pfx->certificates, pfx->selected_index)) return nullptr;
    return &pfx->certificates[pfx->selected_index];
  }
  if (const auto* bag = As<Pkcs7CertBag>()) {
    if (!IsValidIndex(bag->signed_data.certificates, bag->index)) return nullptr;
    return &bag->signed_data.certificates[bag->index].certificate;
  }
  if (const auto* token = As<SecurityKeyDescriptor>()) {
    return token->certificate.encoded.empty() ? nullptr : &token->certificate;
  }
  if (const auto* jwk = As<JsonWebKey>()) return jwk->X509();
  if (const auto* pair = As<KeyCertPair>()) return &pair->certificate;
  return As<X509Certificate>();
}

const AsymmetricKey* CertStoreItem::GetKey() const {
  if (const auto* key = As<AsymmetricKey>()) return key;
  if (const auto* pfx = As<Pkcs12Reader>()) return pfx->GetSelectedKey();
  if (const auto* token = As<SecurityKeyDescriptor>()) return &token->key;
  if (const auto* jwk = As<JsonWebKey>()) return jwk;
  if (const auto* pair = As<KeyCertPair>()) return &pair->key;
  const X509Certificate* certificate = X509();
  return certificate ? &certificate->public_key() : nullptr;
}

void CertificateStore::Reset() {
  items_.clear();
  current_index_ = -1;
}

void CertificateStore::PairKeysWithCertificates() {
  ObjectArray<CertStoreItem> pairs;
  std::vector<bool> paired(items_.size());
  for (const CertStoreItem& item : items_) {
    const auto* key = item.As<AsymmetricKey>();
    AsymmetricKey public_part;
    if (!key || !key->HasPrivateKey() || !key->ExtractPublicKey(public_part).ok()) continue;
    for (size_t i = 0; i < items_.size(); ++i) {
      const auto* certificate = items_[i].As<X509Certificate>();
      if (paired[i] || !certificate || !certificate->public_key().Equals(public_part)) continue;
      pairs.push_back({SharedEntry(KeyCertPair{*key, *certificate})});
      paired[i] = true;
    }
  }
  for (size_t i = 0; i < items_.size(); ++i) {
    if (!paired[i]) pairs.push_back(std::move(items_[i]));
  }
  items_ = std::move(pairs);
}

Status CertificateStore::Select(std::string_view selector) {
  int found = 0;
  if (auto* pfx = OnlyItem<Pkcs12Reader>()) {
    found = pfx->SelectCertificate(selector);
  } else if (auto* bag = OnlyItem<Pkcs7CertBag>()) {
    found = bag->Select(selector);
  } else if (selector.empty() || selector == "*" || items_.size() < 2) {
    // The first entry that has a certificate, if there is one.
    const auto first = std::find_if(items_.begin(), items_.end(),
                                    [](const CertStoreItem& item) { return item.X509(); });
    current_index_ = first == items_.end() ? 0 : static_cast<int>(first - items_.begin());
  } else {
    StringArray subjects;
    for (const CertStoreItem& item : items_) {
      subjects.Append(item.X509() ? item.X509()->tbs.subject_text.view() : "");
    }
    found = current_index_ = X509Codec::FindSubject(subjects, selector);
  }
  return found < 0 ? error::kCertificateNotFound : Status::Ok();
}

bool CertificateStore::SelectByDer(std::string_view der) {
  if (auto* pfx = OnlyItem<Pkcs12Reader>()) return pfx->SelectByEncoded(der) >= 0;
  if (auto* bag = OnlyItem<Pkcs7CertBag>()) return bag->SelectByEncoded(der) >= 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (const X509Certificate* certificate = items_[i].X509();
        certificate && certificate->encoded == der) {
      current_index_ = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

const CertStoreItem* CertificateStore::CurrentItem() const {
  if (items_.empty()) return nullptr;
  return &items_[IsValidIndex(items_, current_index_) ? current_index_ : 0];
}

const X509Certificate* CertificateStore::X509() const {
  return items_.empty() ? nullptr : CurrentItem()->X509();
}

const AsymmetricKey* CertificateStore::GetKey() const {
  return items_.empty() ? nullptr : CurrentItem()->GetKey();
}

bool CertificateStore::HasPrivateKey() const {
  const AsymmetricKey* key = GetKey();
  return key && key->HasPrivateKey();
}

PointerList<const X509Certificate> CertificateStore::ListCertificates() const {
  PointerList<const X509Certificate> list;
  for (const CertStoreItem& item : items_) {
    if (const auto* pfx = item.As<Pkcs12Reader>()) {
      for (const X509Certificate& certificate : pfx->certificates) list.push_back(&certificate);
    } else if (const auto* bag = item.As<Pkcs7CertBag>()) {
      for (const auto& choice : bag->signed_data.certificates) list.push_back(&choice.certificate);
    } else if (const auto* jwk = item.As<JsonWebKey>()) {
      for (const X509Certificate& certificate : jwk->x5c) list.push_back(&certificate);
    } else if (item.X509()) {
      list.push_back(item.X509());
    }
  }
  return list;
}

}  // namespace vellumark
