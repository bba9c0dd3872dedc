#pragma once

#include <string_view>

/// Between the OIDs of algorithms and the names by which the library knows them.
namespace vellumark::AlgorithmIds {

/// "md5", "sha1", "sha224", "sha256", "sha384" or "sha512" for the OID of that digest, of an RSA
/// PKCS#1 v1.5 signature with SHA, or of DSA with SHA-256. Empty for any other, ECDSA and PSS too.
std::string_view HashNameFromOid(std::string_view oid);
/// The digest's OID for those names, in any case and also as "sha-256"; empty for any other text.
std::string_view HashOidFromName(std::string_view name);

/// "RSAES-OAEP" for its OID, else "RSAES-PKCS1-v1_5".
std::string_view EncryptionSchemeName(std::string_view oid);
/// "RSASSA-PSS" for its OID, else "RSASSA-PKCS1-v1_5".
std::string_view SignatureSchemeName(std::string_view oid);

/// The key size of a content-encryption cipher, or -1.
int CipherKeyBits(std::string_view oid);

}  // namespace vellumark::AlgorithmIds
