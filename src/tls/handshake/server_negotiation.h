#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/inline_string.h"

namespace vellumark {

class Certificate;

/// The choices that a server makes from a parsed ClientHello: version, groups, the TLS 1.3
/// signature scheme and key share. Lists are ids in the order that decides: the client's order
/// wins over the server's everywhere (the server only filters).
namespace ServerNegotiation {

inline constexpr int kSsl30 = 0x0300;
inline constexpr int kTls10 = 0x0301;
inline constexpr int kTls11 = 0x0302;
inline constexpr int kTls12 = 0x0303;
inline constexpr int kTls13 = 0x0304;

/// Whether both bits of the version's pair in an SSLEnabledProtocols value are set.
bool IsVersionEnabled(int enabled_protocols, int version);

/// The first candidate that is enabled, TLS 1.3 only when `allow_tls13`; 0 when there is none.
int NegotiateServerVersion(std::span<const int> candidates, int enabled_protocols,
                           bool allow_tls13);

/// The candidates' names ("SSL3.0", "TLS1.0" to "TLS1.3", else "Unknown SSL/TLS version") joined
/// by "," without blanks, for the refusal text.
ShortString DescribeVersions(std::span<const int> candidates);

/// The client's groups that the server also has, in the client's order.
std::vector<int> CommonGroups(std::span<const int> client_groups, std::span<const int> own_groups);

/// The TLS 1.3 schemes of `configured`, in its order, that the certificate's key can make: the
/// one scheme of its curve for an EC or Edwards key (P-256, P-384, P-521, Ed25519, Ed448), RSA-PSS
/// with rsaEncryption keys for any other key. PKCS#1 v1.5 is never admitted in TLS 1.3.
std::vector<int> UsableSignatureSchemes(const Certificate& certificate,
                                        std::span<const int> configured);

/// The first of the peer's schemes, in the peer's order, that `own` holds; -1 when none.
int ChooseSignatureScheme(std::span<const int> peer_schemes, std::span<const int> own);

struct KeyShare {
  int group = -1;
  std::string_view key;
};

/// The index of the first client share whose group is common and whose key is not empty; -1
/// when none qualifies, which calls for a HelloRetryRequest.
int ChooseKeyShare(std::span<const KeyShare> shares, std::span<const int> common_groups);

/// Writes the sentinel of RFC 8446 section 4.1.3 into the last 8 bytes of the 32-byte server
/// random of a server that has TLS 1.3 enabled and negotiated `version` below it.
void SetDowngradeSentinel(StringBase& server_random, int version);

}  // namespace ServerNegotiation
}  // namespace vellumark
