#pragma once

#include <cstdint>
#include <string_view>

#include "core/inline_string.h"
#include "core/string_list.h"

namespace vellumark {

class PlatformContext;

/// What the platform provider asks of the platform for certificates, names and suites; trust
/// evaluation and PKCS#12 identities are those of the certs layer's bridge.
namespace PlatformSecurityBridge {

/// The id of the first row of the platform's cipher-name table that begins with `name`, or 0xFFFF.
uint16_t CipherIdByName(std::string_view name);
/// The ";"-separated names, upper-cased, as ids; 284 when a name (or an empty one) has no row,
/// and then nothing is set.
Status SetEnabledCiphers(PlatformContext* context, std::string_view names);
/// "TLSProtocol12" and the other SSLProtocol names; empty for other values.
std::string_view ProtocolName(int protocol);
/// The last-error text that a failed platform handshake leaves, or empty.
std::string_view HandshakeStatusText(int status);

/// The leaf's subject text, and its issuer's common name (else the second certificate's subject).
Status GetPeerCertificateInfo(const StringArray& certificates, ByteString& subject,
                              ByteString& issuer, bool* trusted);
/// The value of the first commonName of the issuer, or empty.
ByteString GetIssuerCommonName(std::string_view der);
/// Base64 in lines of 64.
void GetCertificateBase64(std::string_view der, ByteString& out);
/// Whether the chain, leaf first, leads to a root of the system's CA bundle.
bool EvaluateTrust(const StringArray& certificates, StringList* chain);

}  // namespace PlatformSecurityBridge
}  // namespace vellumark
