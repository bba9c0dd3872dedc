#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "certs/certificate.h"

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

using Roots = std::shared_ptr<const ObjectArray<X509Certificate>>;

/// The certificates of the system's CA bundle, which is read once; none when there is no bundle.
Roots GetSystemRoots();

/// Whether the first certificate leads, through the others, to a root of the system's CA bundle,
/// with good signatures, dates, CA flags and path lengths. `chain` then receives that path.
bool EvaluateChain(const PointerList<const X509Certificate>& certificates,
                   ObjectArray<X509Certificate>* chain = nullptr);

/// Names another bundle for the whole process; an empty path brings the system's back.
void SetCaBundleForTesting(std::string_view path);

}  // namespace PlatformSecurityBridge
}  // namespace vellumark
