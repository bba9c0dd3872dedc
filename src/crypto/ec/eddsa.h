#pragma once

#include <string_view>

#include "core/inline_string.h"

/// The signature schemes of RFC 8032, on raw keys.
///
/// A context has at most 255 bytes, and for Ed25519ctx at least one. With `prehashed`, `data` is
/// already the 64-byte hash of the message. Signing refuses a public key that is not the private
/// key's, since two such signatures would give the key away. Verification takes canonical encodings
/// only, and answers false to every problem.
namespace vellumark::EdDsa {

Status SignEd25519(std::string_view data, std::string_view public_key, std::string_view private_key,
                   ByteString& signature);
Status SignEd25519ctx(std::string_view data, std::string_view context, std::string_view public_key,
                      std::string_view private_key, ByteString& signature);
Status SignEd25519ph(std::string_view data, bool prehashed, std::string_view context,
                     std::string_view public_key, std::string_view private_key,
                     ByteString& signature);
Status SignEd448(std::string_view data, std::string_view context, std::string_view public_key,
                 std::string_view private_key, ByteString& signature);
Status SignEd448ph(std::string_view data, bool prehashed, std::string_view context,
                   std::string_view public_key, std::string_view private_key,
                   ByteString& signature);

bool VerifyEd25519(std::string_view data, std::string_view public_key, std::string_view signature);
bool VerifyEd25519ctx(std::string_view data, std::string_view context, std::string_view public_key,
                      std::string_view signature);
bool VerifyEd25519ph(std::string_view data, bool prehashed, std::string_view context,
                     std::string_view public_key, std::string_view signature);
bool VerifyEd448(std::string_view data, std::string_view context, std::string_view public_key,
                 std::string_view signature);
bool VerifyEd448ph(std::string_view data, bool prehashed, std::string_view context,
                   std::string_view public_key, std::string_view signature);

Status Ed25519PublicFromPrivate(std::string_view private_key, ByteString& public_key);
Status Ed448PublicFromPrivate(std::string_view private_key, ByteString& public_key);

/// The clamped scalar that a private key stands for, which is also its X25519 or X448 key.
ByteString Ed25519SecretScalar(std::string_view private_key);
ByteString Ed448SecretScalar(std::string_view private_key);

// A Schnorr scheme over edwards448 that is older than RFC 8032, with SHA-512 and 56-byte points.
// Its key record holds the secret scalar, the public key and the 32-byte seed.

Status DeriveLegacyKeyRecord(std::string_view seed, ByteString& record);
Status GetLegacyPublicKey(std::string_view record, ByteString& public_key);
Status SignLegacy(std::string_view data, std::string_view record, ByteString& signature);
bool VerifyLegacy(std::string_view data, std::string_view public_key, std::string_view signature);

}  // namespace vellumark::EdDsa
