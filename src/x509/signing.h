#pragma once

#include <string_view>

#include "x509/algorithm_identifier.h"
#include "x509/asymmetric_key.h"

/// Signatures in the form that certificates, CRLs and OCSP messages carry.
namespace vellumark {
namespace X509Codec {

/// Signs the digest of `data` with PKCS#1 v1.5, or with DSA or ECDSA as a DER SEQUENCE. An Edwards
/// key signs the data itself. kFailed for no key.
Status SignData(std::string_view data, std::string_view hash_name, const AsymmetricKey& key,
                ByteString& signature);

/// The signature OID of new certificates and requests. RSA takes the digest named anywhere in
/// `hash_name`, or else that text as the OID; DSA takes SHA-1; the curve decides for the others.
/// Empty for a key that cannot sign.
std::string_view SignatureOidForKey(const AsymmetricKey& key, std::string_view hash_name);

}  // namespace X509Codec

namespace X509Codec {

/// One digest by name, such as "SHA256".
Status Digest(std::string_view data, std::string_view algorithm, ByteString& digest);

/// Checks an RSA (PKCS#1 v1.5 or PSS), DSA, ECDSA or EdDSA signature over `data`. Only a valid one
/// gives 0; a wrong one gives kFailed, or the code of the key or digest that could not be used.
Status VerifySignature(const AsymmetricKey& key, std::string_view signature, std::string_view data,
                       const AlgorithmIdentifier& algorithm);

}  // namespace X509Codec
}  // namespace vellumark
