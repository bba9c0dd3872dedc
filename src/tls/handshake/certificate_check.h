#pragma once

#include <string_view>

#include "core/containers.h"
#include "core/inline_string.h"
#include "tls/handshake/handshake_secrets.h"

namespace vellumark {

class TlsEngine;

/// The peer's Certificate message and the verdict on its certificate: validity period, a chain to
/// a trusted root, the host name (client role) and, in TLS 1.2, the certificate's own signature
/// algorithm; the owner's SSLServerAuthentication event may overrule the verdict.
namespace PeerCertificateCheck {

/// The verification codes that the event reports.
inline constexpr int kNotTimeValid = static_cast<int>(0x800B0101u);
inline constexpr int kUntrustedRoot = static_cast<int>(0x800B0109u);
inline constexpr int kNameMismatch = 0x113;
/// The status of kUntrustedRoot.
inline constexpr std::string_view kUntrustedRootText =
    "A certification chain processed correctly but terminated in a root certificate not trusted "
    "by the trust provider.";

/// Reads a Certificate body (TLS 1.3 form when `tls13`), loads its first certificate into
/// `secrets.peer_certificate` and verifies it. `signature_algorithm` receives the name of the
/// certificate's own signature algorithm. A message without any certificate is refused with 275
/// in the client role, and with 276 in the server role when the client must authenticate.
Status OnCertificate(TlsEngine& engine, HandshakeSecrets& secrets, std::string_view body,
                     bool tls13, ByteString& signature_algorithm);
/// True when the certificate is accepted; `chain` is the received DER, in the order received.
bool VerifyPeerCertificate(TlsEngine& engine, HandshakeSecrets& secrets,
                           const ObjectArray<ByteString>& chain);
/// "RSA_SHA256", "RSA_SHA256_PSS", "IdEcPublicKey_SHA384": the key's algorithm and the hash.
void FormatSignatureAlgorithm(const Certificate* certificate, std::string_view hash_name, bool pss,
                              ByteString& out);

}  // namespace PeerCertificateCheck
}  // namespace vellumark
