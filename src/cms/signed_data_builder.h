#pragma once

#include "asn1/algorithm_ids.h"
#include "cms/signed_message.h"

namespace vellumark {

/// Whoever can reach the private key.
class DataSigner {
 public:
  virtual Status SignData(const Certificate& certificate, std::string_view data,
                          std::string_view hash_name, bool use_pss, ByteString& signature) = 0;

 protected:
  ~DataSigner() = default;
};

/// Makes the SignerInfo of one signer.
struct CmsSignedDataBuilder {
  /// Signs the content type, the digest and the other attributes.
  Status BuildSignerInfo(std::string_view content_digest, CAsnSignerInfo& out) const;

  const Certificate& certificate;
  const AlgorithmIds::DigestIds& digest;
  bool use_pss = false;
  std::string_view content_type = {};
  CAsnAttributes attributes = {};
  /// Without one the certificate's own key signs.
  DataSigner* signer = nullptr;
};

/// The signatureAlgorithm of a SignerInfo by a DSA, ECDSA or EdDSA key with `digest`:
/// dsa-with-SHAn, ecdsa-with-SHAn, or the key's own OID (Ed25519, Ed448, and whatever has no such
/// identifier).
std::string_view SignatureOidForKey(const Certificate& certificate,
                                    const AlgorithmIds::DigestIds& digest);

/// An AlgorithmIdentifier without parameters, and MGF1 with that digest (RFC 4055 section 2.2).
Status AppendDigestAlgorithm(std::string_view oid, DerBuffer& out);
Status AppendMgf1Algorithm(std::string_view digest_oid, DerBuffer& out);

}  // namespace vellumark
