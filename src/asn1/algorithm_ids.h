#pragma once

#include <optional>
#include <string_view>

#include "asn1/der/oids.h"

/// Between the OIDs of digests and of the signatures over them, and the names by which the library
/// knows those digests. Every layer that turns an AlgorithmIdentifier into a digest to compute, or
/// a hash name into the OID to write, reads this one table.
namespace vellumark::AlgorithmIds {

/// A digest with the identifiers that name it (RFC 3279 2.2, RFC 4055 5, RFC 5758 3).
struct DigestIds {
  /// "SHA256" and the like, as the digests and the RSA engine know them.
  std::string_view name;
  std::string_view oid;
  std::string_view rsa_oid;
  /// Empty for MD5, which no DSA or ECDSA identifier names.
  std::string_view dsa_oid;
  std::string_view ecdsa_oid;
  /// In bytes.
  int size;
};

/// The order matters to a caller that looks for these names inside a longer text.
inline constexpr DigestIds kDigests[] = {
    {"MD5", oid::kMd5, oid::kMd5WithRsa, "", "", 16},
    {"SHA1", oid::kSha1, oid::kSha1WithRsa, oid::kDsaWithSha1, oid::kEcdsaWithSha1, 20},
    {"SHA256", oid::kSha256, oid::kSha256WithRsa, oid::kDsaWithSha256, oid::kEcdsaWithSha256, 32},
    {"SHA384", oid::kSha384, oid::kSha384WithRsa, oid::kDsaWithSha384, oid::kEcdsaWithSha384, 48},
    {"SHA512", oid::kSha512, oid::kSha512WithRsa, oid::kDsaWithSha512, oid::kEcdsaWithSha512, 64},
    {"SHA224", oid::kSha224, oid::kSha224WithRsa, oid::kDsaWithSha224, oid::kEcdsaWithSha224, 28},
};

/// Which identifiers of a row an OID is compared with.
enum OidKind : unsigned {
  kDigestOid = 1,
  kRsaOid = 2,
  kDsaOid = 4,
  kEcdsaOid = 8,
};

/// The digest of a name in any case, with or without its hyphens ("sha-256"), or of its dotted
/// OID. Null for any other text.
const DigestIds* FindDigest(std::string_view name_or_oid);

/// The digest that `oid` names as one of `kinds`. By default a digest OID or an RSA signature OID,
/// which some signers put where the digest belongs. Null for any other.
const DigestIds* DigestFromOid(std::string_view oid, unsigned kinds = kDigestOid | kRsaOid);

/// The name of the digest that `oid` names as a digest, RSA or DSA signature OID; nothing for any
/// other OID.
std::optional<std::string_view> HashNameFromOid(std::string_view oid);
/// The same, or empty.
std::string_view HashNameFromOidOrEmpty(std::string_view oid);

/// "RSAES-OAEP" for its OID, "RSAES-PKCS1-v1_5" for any other.
std::string_view EncryptionSchemeName(std::string_view oid);
/// "RSASSA-PSS" for its OID, "RSASSA-PKCS1-v1_5" for any other.
std::string_view SignatureSchemeName(std::string_view oid);
/// The key size in bits of an RC2, RC4, DES, triple DES or AES-CBC content-encryption OID; -1 for
/// any other. RC2's is its usual effective key, which the OID itself does not carry.
int CipherKeyBits(std::string_view oid);

}  // namespace vellumark::AlgorithmIds
