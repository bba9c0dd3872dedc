#pragma once

#include <span>
#include <vector>

#include "x509/certificate.h"

namespace vellumark {

/// What the path checks found for one certificate: whether it breaks a rule, and a line for each
/// rule broken.
struct PathFinding {
  bool violated = false;
  StringArray messages;
};

/// What the end entity of a path is trusted for (RFC 5280 sections 4.2.1.3 and 4.2.1.12).
struct CertificatePurpose {
  /// The extendedKeyUsage that the end entity must list if it has one; empty asks for none.
  /// anyExtendedKeyUsage stands for no purpose in particular and does not count.
  std::string_view extended_key_usage;
  /// key_usage bits, of which a keyUsage, if there is one, must allow at least one; 0 asks for
  /// none.
  int key_usages = 0;
  /// The end entity's first common name stands for a host name, as the TLS host check takes it,
  /// so name constraints on host names hold it too when it looks like one.
  bool common_name_is_host_name = false;
};

namespace certificate_purpose {
/// Signatures on documents, time-stamps and OCSP responses.
inline constexpr CertificatePurpose kSigning = {
    {}, key_usage::kDigitalSignature | key_usage::kNonRepudiation};
/// A TLS server or client that signs its handshake (RFC 8446 section 4.4.2.2, RFC 5246 section
/// 7.4.2); the key-exchange key of the older suites asks other bits instead.
inline constexpr std::string_view kServerAuth = "1.3.6.1.5.5.7.3.1";
inline constexpr std::string_view kClientAuth = "1.3.6.1.5.5.7.3.2";
}  // namespace certificate_purpose

/// The checks of RFC 5280 section 6.1 that need the certificates above one: name constraints
/// (6.1.3 b, c and 6.1.4 g), the path length (6.1.4 l, m) and critical extensions that nothing
/// here processes (4.2, 6.1.4 o), beside extensions that are repeated or do not parse, which
/// are refused anywhere in the chain, and the purpose of the end entity. `chain` begins with the
/// end entity; `anchor` is the position of the trust anchor. An anchor that is a certificate
/// brings its name constraints, path length and critical extensions with it (RFC 5280 section
/// 6.1.1 (d), RFC 5937): a root made for one namespace vouches for no other. Its validity is not
/// asked here. Certificates above the anchor are only checked for malformed extensions.
std::vector<PathFinding> CheckCertificationPath(std::span<const X509Certificate* const> chain,
                                                size_t anchor, const CertificatePurpose& purpose);

/// Whether the end entity's extensions allow the purpose; `why` receives the reason when not.
bool AllowsPurpose(const X509Certificate& certificate, const CertificatePurpose& purpose,
                   ByteString& why);

/// Whether an end entity's key may sign documents, time-stamps or OCSP responses: a keyUsage, if
/// there is one, allows digitalSignature or nonRepudiation (RFC 5280 section 4.2.1.3).
bool KeyUsageAllowsSigning(const X509Certificate& certificate);

}  // namespace vellumark
