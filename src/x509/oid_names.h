#pragma once

#include <optional>
#include <string_view>

#include "crypto/hash/digest.h"
#include "crypto/provider/algorithm_id.h"

/// Names of algorithms and their dotted OIDs. A text that no table holds comes back as it is.
namespace vellumark::X509Codec {

/// "sha256", "RSA_SHA256RSA", "AES_128" and so on.
std::string_view OidToName(std::string_view oid);
/// The OID of a digest, cipher or RSA signature name in any case: "sha-256", "3des", "sha1rsa".
std::string_view HashOidFromName(std::string_view name);
/// "SHA256" and the like for a digest OID and for an RSA, ECDSA or DSA-SHA1 signature OID.
std::string_view DigestNameFromSignatureOid(std::string_view oid);
/// The digest of an RSA or ECDSA signature OID (the OIW SHA-1 with RSA too), or of a SHA-2 digest
/// OID written where a signature OID belongs; nothing for any other, the bare SHA-1 and MD5 digest
/// OIDs and DSA with SHA-1 included.
std::optional<DigestAlgorithm> DigestAlgorithmFromSignatureOid(std::string_view oid);
/// The provider's number of that digest, or kUnknown.
CryptoAlgorithmId CryptoAlgorithmFromSignatureOid(std::string_view oid);

}  // namespace vellumark::X509Codec
