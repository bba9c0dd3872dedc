#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "x509/certificate.h"

namespace vellumark {

/// The certificates of the system's CA bundle files. Reading a bundle finds only each
/// certificate's subject; a root is parsed whole the first time a chain could pass through it.
/// A process that checks one chain so pays for the few roots of that chain's names, not for the
/// hundred or more of the bundle. Shared between threads once made; lookups take a lock.
class SystemRoots {
 public:
  SystemRoots() = default;
  SystemRoots(const SystemRoots&) = delete;
  SystemRoots& operator=(const SystemRoots&) = delete;

  /// Adds the certificates of PEM text in their order; blocks of other labels, and certificates
  /// whose subject cannot be read, are left out. Only before the roots are shared.
  void AddPem(std::string_view text);

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  /// Whether the certificate is one of the roots, byte for byte.
  bool Contains(const X509Certificate& certificate) const;

  /// The roots that a path from `certificates` could pass through: those whose subject names the
  /// subject or the issuer of one of them, as X509Codec::NamesMatch compares names, and so
  /// on from the issuers of those found. In the order of the bundle; a root that does not parse
  /// is left out.
  PointerList<const X509Certificate> Reachable(
      const PointerList<const X509Certificate>& certificates) const;

  /// A copy without the roots whose DER `excluded` picks.
  std::unique_ptr<SystemRoots> Without(
      const std::function<bool(std::string_view der)>& excluded) const;

 private:
  struct Entry {
    ByteString der;
    ByteString subject_encoded;
    /// Set at the first lookup that needs it; null when the certificate does not parse.
    mutable std::unique_ptr<const X509Certificate> certificate;
    mutable bool parsed = false;
  };

  /// The entry's certificate, parsed now if it was not yet; null when it does not parse. Under
  /// the lock.
  const X509Certificate* Parse(const Entry& entry) const;

  std::vector<Entry> entries_;
  mutable std::mutex mutex_;
};

}  // namespace vellumark
