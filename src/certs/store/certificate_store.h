#pragma once

#include <memory>
#include <string_view>
#include <variant>

#include "certs/errors.h"
#include "certs/store/cert_store_types.h"
#include "certs/store/security_key_descriptor.h"
#include "keys/json_web_key.h"
#include "x509/cert_bag.h"
#include "x509/pkcs12_reader.h"

namespace vellumark {

struct KeyCertPair {
  AsymmetricKey key;
  X509Certificate certificate;
};

/// The content of an entry, on the heap and shared by the copies of its store until one of them
/// changes it: a bundle of many certificates costs each certificate once, as parsed, however often
/// the store is copied.
template <typename T>
class SharedEntry {
 public:
  explicit SharedEntry(T value) : value_(std::make_shared<T>(std::move(value))) {}

  const T& get() const { return *value_; }
  T& Mutable() {
    if (value_.use_count() > 1) value_ = std::make_shared<T>(*value_);
    return *value_;
  }

 private:
  std::shared_ptr<T> value_;
};

/// One entry of a store.
struct CertStoreItem {
  /// The content if it is a T, else null.
  template <typename T>
  const T* As() const {
    const auto* shared = std::get_if<SharedEntry<T>>(&content);
    return shared ? &shared->get() : nullptr;
  }

  /// The entry's certificate (of a PFX or P7B, the selected one), or null.
  const X509Certificate* X509() const;
  /// Its private key, else its public key, else null.
  const AsymmetricKey* GetKey() const;

  std::variant<SharedEntry<X509Certificate>, SharedEntry<Pkcs12Reader>, SharedEntry<AsymmetricKey>,
               SharedEntry<Pkcs7CertBag>, SharedEntry<SecurityKeyDescriptor>,
               SharedEntry<JsonWebKey>, SharedEntry<KeyCertPair>>
      content;
};

/// What Load tells beside its result.
struct StoreLoadReport {
  /// Empty for some failures.
  ByteString error_text;
  /// A line for each format that was tried.
  ByteString log;
};

/// The certificates and keys of one file or blob, with one entry current. Pointers into the store
/// stay valid until entries are added or removed.
class CertificateStore {
 public:
  /// Detects the format of `data`, or, with `may_be_file`, of the readable file of that name.
  Status Load(std::string_view data, bool may_be_file, std::string_view password,
              StoreLoadReport* report = nullptr);
  /// Removes the entries.
  void Reset();

  template <typename Content>
  void Add(Content content) {
    items_.push_back({SharedEntry<Content>(std::move(content))});
  }
  /// Makes each certificate that has its private key among the entries a pair with it, and moves
  /// the pairs to the front.
  void PairKeysWithCertificates();

  /// Selects by subject, and within a PFX or P7B also by "Thumbprint=" and hex digits. "" and "*"
  /// select the first; a store of one plain entry accepts any selector. Else kCertificateNotFound.
  Status Select(std::string_view selector);
  /// False, and no change, when no certificate has these bytes.
  bool SelectByDer(std::string_view der);

  /// The selected entry, else the first; null for an empty store.
  const CertStoreItem* CurrentItem() const;
  /// The content of the current entry if it is a T, else null.
  template <typename T>
  const T* Current() const {
    return items_.empty() ? nullptr : CurrentItem()->As<T>();
  }
  const X509Certificate* X509() const;
  const AsymmetricKey* GetKey() const;
  bool HasPrivateKey() const;
  PointerList<const X509Certificate> ListCertificates() const;

  const ObjectArray<CertStoreItem>& items() const { return items_; }
  /// The kind and the password of the last successful Load.
  CertStoreTypes kind() const { return kind_; }
  const ByteString& password() const { return password_; }

 private:
  template <typename T>
  T* OnlyItem() {
    auto* shared =
        items_.size() == 1 ? std::get_if<SharedEntry<T>>(&items_.front().content) : nullptr;
    return shared ? &shared->Mutable() : nullptr;
  }

  ObjectArray<CertStoreItem> items_;
  int current_index_ = -1;
  CertStoreTypes kind_ = cstUser;
  ByteString password_;
};

}  // namespace vellumark
