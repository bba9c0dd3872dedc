#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "certs/public_key_ops.h"
#include "core/inline_string.h"

/// The signatures of the CertificateVerify message: the one that proves this side holds the key
/// of its certificate, and the check of the peer's. TLS 1.3 signs a padded context and the
/// transcript hash (RFC 8446 section 4.4.3); TLS 1.0 to 1.2 sign the transcript itself (RFC 5246
/// section 7.4.8, RFC 4346 section 7.4.8).
namespace vellumark::CertificateVerify {

/// 64 blanks, the context string of the signing side, a zero byte and the transcript hash.
ByteString Content13(bool by_server, std::string_view transcript_hash);

/// How a TLS 1.3 SignatureScheme signs: its hash (empty for EdDSA) and whether RSA uses PSS.
/// Nothing for a scheme outside the table.
std::optional<SignatureScheme> SchemeOf13(int scheme);

/// Whether a peer may sign a TLS 1.3 CertificateVerify under `scheme`: one that this side offered,
/// and never PKCS#1 v1.5 nor SHA-1 (RFC 8446 section 4.4.3). Refuse others with illegal_parameter.
bool IsAcceptablePeerScheme13(int scheme, std::span<const int> offered);

Status Sign13(const Certificate& own, int scheme, bool by_server, std::string_view transcript_hash,
              ByteString& signature);
/// `valid` tells whether the signature holds, a malformed one being one that does not; the result
/// fails only for a scheme outside the table.
Status Verify13(const Certificate& peer, int scheme, bool by_server,
                std::string_view transcript_hash, std::string_view signature, bool& valid);

/// The hash name of a TLS 1.2 SignatureAndHashAlgorithm by its high byte: "MD5", "SHA1", "SHA224",
/// "SHA256", "SHA384", "SHA512", or "" for any other value.
std::string_view HashNameOfAlgorithmPair(int pair);
/// As HashNameOfAlgorithmPair, and for the rsa_pss_rsae schemes their hash.
std::string_view SchemeHashName(int scheme);
/// Whether a TLS 1.2 scheme is one of rsa_pss_rsae_sha256, _sha384 and _sha512.
bool IsRsaPssRsae(int scheme);

/// The pair of a TLS 1.2 client CertificateVerify: of the pairs that the CertificateRequest
/// lists, the one with the hash of the PRF (`prf_hash` 1 SHA-256, 2 SHA-384) when listed, else
/// the first that the key can make; never MD5. An RSA key with no PKCS#1 pair listed takes an
/// rsa_pss_rsae scheme the same way. -1 when the list holds none.
int ChooseTls12Pair(std::span<const int> listed_pairs, const Certificate& own, int prf_hash);

/// Signs the transcript bytes. TLS 1.2 signs with the pair's hash; TLS 1.0 and 1.1 (`pair` -1)
/// with MD5 and SHA-1 together for RSA and SHA-1 for other keys.
Status Sign12(const Certificate& own, int pair, std::string_view transcript, ByteString& signature);
/// As Sign12 for a peer's signature; `valid` tells whether it holds.
Status Verify12(const Certificate& peer, int pair, std::string_view transcript,
                std::string_view signature, bool& valid);

}  // namespace vellumark::CertificateVerify
