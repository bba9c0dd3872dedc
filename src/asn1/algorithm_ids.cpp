#include "asn1/algorithm_ids.h"

#include "core/string_util.h"

namespace vellumark::AlgorithmIds {
namespace {

bool Names(const DigestIds& digest, std::string_view oid, unsigned kinds) {
  return ((kinds & kDigestOid) && oid == digest.oid) ||
         ((kinds & kRsaOid) && oid == digest.rsa_oid) ||
         ((kinds & kDsaOid) && !digest.dsa_oid.empty() && oid == digest.dsa_oid) ||
         ((kinds & kEcdsaOid) && !digest.ecdsa_oid.empty() && oid == digest.ecdsa_oid);
}

}  // namespace

const DigestIds* FindDigest(std::string_view name_or_oid) {
  ByteString plain = name_or_oid;
  plain.ReplaceAll("-", "");
  for (const DigestIds& digest : kDigests) {
    if (plain.EqualsNoCase(digest.name) || name_or_oid == digest.oid) return &digest;
  }
  return nullptr;
}

const DigestIds* DigestFromOid(std::string_view oid, unsigned kinds) {
  for (const DigestIds& digest : kDigests) {
    if (Names(digest, oid, kinds)) return &digest;
  }
  return nullptr;
}

std::string_view HashNameFromOid(std::string_view oid) {
  // A DSA signature OID names its digest too (dsa-with-sha256, RFC 5758 3.1); an ECDSA one does
  // not count here, as its callers want the digest of an RSA or DSA signature only.
  const DigestIds* digest = DigestFromOid(oid, kDigestOid | kRsaOid | kDsaOid);
  return digest ? digest->name : std::string_view();
}

}  // namespace vellumark::AlgorithmIds
