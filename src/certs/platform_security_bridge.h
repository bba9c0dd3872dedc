#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "certs/certificate.h"
#include "certs/path_checks.h"
#include "certs/system_roots.h"

/// What an operating system's security services would do for the library, done with its own code
/// and the system's CA bundle.
namespace vellumark {

/// A private key and the certificates that came with it, as DER, the key's own first.
struct PlatformIdentity {
  /// Only a PFX gives one.
  std::optional<AsymmetricKey> private_key;
  StringArray certificates;
};

namespace PlatformSecurityBridge {

PlatformIdentity CreatePlatformIdentity(const Certificate& certificate);

using Roots = std::shared_ptr<const SystemRoots>;

/// The CA bundle files that are read by default, ";" between two, in this order.
inline constexpr std::string_view kDefaultCaBundlePaths =
    "/etc/ssl/ca-bundle.pem;/etc/pki/tls/certs/ca-bundle.crt;/etc/ssl/certs/ca-certificates.crt;"
    "/etc/pki/tls/cacert.pem";

/// The certificates of every CA bundle file of the list, which is read once; none when no file
/// can be read. Never null.
Roots GetSystemRoots(std::string_view bundle_paths = kDefaultCaBundlePaths);

/// Whether the first certificate leads, through the others in any order, to a root of the
/// system's CA bundle, with good signatures, dates and CA flags, and by the path checks of RFC 5280
/// section 6.1 for the purpose. `chain` then receives that path.
bool EvaluateChain(const PointerList<const X509Certificate>& certificates,
                   ObjectArray<X509Certificate>* chain = nullptr,
                   const CertificatePurpose& purpose = {});

/// Names another bundle in place of the default list for the whole process; an empty path brings
/// the default list back.
void SetCaBundleForTesting(std::string_view path);

}  // namespace PlatformSecurityBridge
}  // namespace vellumark
