/*
 * Judges certificate chains by the roots in the system's CA bundle, and packs a certificate with
 * its key and companions as DER. Root lists are cached under their path string behind one mutex
 * and handed out as shared pointers, so a caller's roots stay alive when the cache is cleared.
 * EvaluateChain pools roots with the caller's certificates, lets PathBuilder search them, and
 * tests the result with IsSoundPath.
 */
#include "certs/platform_security_bridge.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "certs/chain_helper.h"
#include "certs/path_builder.h"
#include "certs/path_checks.h"
#include "core/file_handle.h"
#include "core/file_system.h"
#include "core/string_list.h"

namespace vellumark::PlatformSecurityBridge {
namespace {

/// The system's roots, read at the first use of each list of bundle files.
class CaBundle {
 public:
  static CaBundle& Instance() {
    static CaBundle bundle;
    return bundle;
  }

  // The lock stays held while the files are read, so threads that ask at the same time wait and
  // then share one result. The testing path replaces the default list only; another list is read
  // as given.
  Roots Get(std::string_view paths) {
    const std::lock_guard lock(mutex_);
    const ByteString key = paths == kDefaultCaBundlePaths && !testing_path_.empty()
                               ? testing_path_
                               : ByteString(paths);
    Roots& roots = roots_[key];
    if (!roots) roots = Read(key);
    return roots;
  }

  void SetTestingPath(std::string_view path) {
    const std::lock_guard lock(mutex_);
    testing_path_ = path;
    // Forces a fresh read, even when the same testing path is set again after its file changed.
    roots_.clear();
  }

 private:
  /// Every file of the list in turn; one that cannot be read adds nothing.
  static Roots Read(std::string_view paths) {
    auto roots = std::make_shared<SystemRoots>();
    for (const auto& path : StringList::Split(paths, ";", {.trim_blanks = true})) {
      if (path.empty() || !FileExists(path)) continue;
      ByteString text;
      if (FileHandle::ReadFile(path, text).ok()) roots->AddPem(text);
    }
    return roots;
  }

  std::mutex mutex_;
  ByteString testing_path_;
  HashMap<ByteString, Roots> roots_;
};

/// Dates and CA flags, then the rules of RFC 5280 section 6.1 that need the certificates above
/// one, as every other chain check judges them. The root, the last, is the anchor.
bool IsSoundPath(const PointerList<const X509Certificate>& path,
                 const CertificatePurpose& purpose) {
  const DateTime now = DateTime::Now();
  for (size_t i = 0; i < path.size(); ++i) {
    if (CertChainHelper::CheckValidityAt(*path[i], now) != Validity::kValid) return false;
    // In a path of three only index 1 is tested: index 0 is the certificate being judged and index
    // 2 the anchor.
    if (i > 0 && i + 1 < path.size() && !CertChainHelper::MayIssueCertificates(*path[i])) {
      return false;
    }
  }
  return std::ranges::none_of(CheckCertificationPath(path, path.size() - 1, purpose),
                              &PathFinding::violated);
}

}  // namespace

PlatformIdentity CreatePlatformIdentity(const Certificate& certificate) {
  PlatformIdentity identity;
  if (!certificate.X509()) return identity;
  identity.certificates.Append(certificate.GetDer());
  const CertificateStore& store = certificate.store();
  // A store of another kind gives its one certificate and no key.
  if (!store.Current<Pkcs12Reader>() && !store.Current<KeyCertPair>()) return identity;

  if (store.HasPrivateKey()) identity.private_key = *store.GetKey();
  for (const X509Certificate* other : store.ListCertificates()) {
    if (other != certificate.X509()) identity.certificates.Append(other->encoded);
  }
  return identity;
}

Roots GetSystemRoots(std::string_view bundle_paths) {
  return CaBundle::Instance().Get(bundle_paths);
}

bool EvaluateChain(const PointerList<const X509Certificate>& certificates,
                   ObjectArray<X509Certificate>* chain, const CertificatePurpose& purpose) {
  if (certificates.empty()) return false;
  // The pool holds bare pointers, so this shared pointer must live as long as they do.
  const Roots roots = GetSystemRoots();
  PointerList<const X509Certificate> pool = roots->Reachable(certificates);
  pool.insert(pool.end(), certificates.begin() + 1, certificates.end());

  const auto is_root = [&](const X509Certificate& link) { return roots->Contains(link); };
  PathBuilder builder(pool, is_root, DateTime::Now());
  const PointerList<const X509Certificate> path =
      builder.Build(*certificates.front(), [&](const PointerList<const X509Certificate>& path) {
        return is_root(*path.back()) && IsSoundPath(path, purpose) ? 0 : 1;
      });
  // Tested again, because the callback above only grades candidates 0 or 1; what Build hands back
  // must itself end at a root and be sound.
  if (!is_root(*path.back()) || !IsSoundPath(path, purpose)) return false;

  if (chain) {
    chain->clear();
    // Copies, the root included; after a refusal `chain` is left as it was.
    for (const X509Certificate* link : path) chain->push_back(*link);
  }
  return true;
}

void SetCaBundleForTesting(std::string_view path) { CaBundle::Instance().SetTestingPath(path); }

}  // namespace vellumark::PlatformSecurityBridge
