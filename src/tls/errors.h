#pragma once

#include "net/errors.h"

/// Error codes of the TLS layer.
namespace vellumark::error {

/// The peer's certificate was refused.
inline constexpr Status kTlsCertificateRefused{275};
/// An unexpected message, the peer closing during the handshake, unrecognised data, a refused
/// version.
inline constexpr Status kTlsProtocol{276};
/// An unsupported or unknown value: protocol version, content type, key type.
inline constexpr Status kTlsUnsupported{278};
inline constexpr Status kTlsOwnChain{279};
/// The application refused the peer's certificate.
inline constexpr Status kTlsAborted{280};
inline constexpr Status kTlsPlatform{284};
/// A record that fails its checks, a verification that fails, or a fatal alert received.
inline constexpr Status kTlsVerification{286};
inline constexpr Status kTlsFieldMissing{1080};
inline constexpr Status kTlsBadPoint{1401};
/// Ends a handshake after a fatal alert that carries no text.
inline constexpr Status kTlsAlertSent{-1};

}  // namespace vellumark::error
