#pragma once

#include <string_view>

#include "core/inline_string.h"
#include "core/status.h"

namespace vellumark {

class TlsEngine;
struct HandshakeSecrets;

/// The end of a handshake, in either role: tells the engine's owner the negotiated version,
/// cipher, suite, key exchange and key sizes, and writes the "Negotiated SSL parameters:" line
/// that the status reports into `summary`. `own_signature` and `peer_signature` name the
/// signatures of TLS 1.0 to 1.2, such as "RSA_SHA256"; TLS 1.3 names the schemes of `secrets`.
Status DescribeNegotiated(TlsEngine& engine, const HandshakeSecrets& secrets,
                          std::string_view own_signature, std::string_view peer_signature,
                          ByteString& summary);

}  // namespace vellumark
