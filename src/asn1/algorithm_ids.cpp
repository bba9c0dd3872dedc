/*
 * Looks up digests, scheme names and cipher key sizes by object identifier. The digest lookups
 * scan kDigests and return a pointer into that constant table, which stays valid and is not the
 * caller's to free; the hash name lookups build on DigestFromOid. The scheme functions answer for
 * unknown identifiers too, so a result does not show that the identifier was recognised.
 */
#include "asn1/algorithm_ids.h"

#include "core/string_util.h"

namespace vellumark::AlgorithmIds {
namespace {

// `kinds` is a mask of OidKind bits. The emptiness checks keep an empty `oid` from matching the
// columns that a digest lacks.
bool Names(const DigestIds& digest, std::string_view oid, unsigned kinds) {
  return ((kinds & kDigestOid) && oid == digest.oid) ||
         ((kinds & kRsaOid) && oid == digest.rsa_oid) ||
         ((kinds & kDsaOid) && !digest.dsa_oid.empty() && oid == digest.dsa_oid) ||
         ((kinds & kEcdsaOid) && !digest.ecdsa_oid.empty() && oid == digest.ecdsa_oid);
}

}  // namespace

const DigestIds* FindDigest(std::string_view name_or_oid) {
  ByteString plain = name_or_oid;
  // Only the name comparison ignores hyphens and case: "sha-256" becomes "sha256" and meets
  // "SHA256", while an OID must match exactly.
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

std::optional<std::string_view> HashNameFromOid(std::string_view oid) {
  // A DSA signature OID names its digest too (dsa-with-sha256, RFC 5758 3.1); an ECDSA one does
  // not count here, as its callers want the digest of an RSA or DSA signature only.
  const DigestIds* digest = DigestFromOid(oid, kDigestOid | kRsaOid | kDsaOid);
  if (!digest) return std::nullopt;
  return digest->name;
}

std::string_view HashNameFromOidOrEmpty(std::string_view oid) {
  return HashNameFromOid(oid).value_or(std::string_view());
}

std::string_view EncryptionSchemeName(std::string_view oid) {
  return oid == oid::kRsaOaep ? "RSAES-OAEP" : "RSAES-PKCS1-v1_5";
}

std::string_view SignatureSchemeName(std::string_view oid) {
  return oid == oid::kRsaPss ? "RSASSA-PSS" : "RSASSA-PKCS1-v1_5";
}

int CipherKeyBits(std::string_view oid) {
  constexpr struct {
    std::string_view oid;
    int bits;
  } kCiphers[] = {
      {oid::kRc2Cbc, 128},    {oid::kDesEde3Cbc, 192}, {oid::kDesCbc, 64},     {oid::kRc4, 128},
      {oid::kAes128Cbc, 128}, {oid::kAes192Cbc, 192},  {oid::kAes256Cbc, 256},
  };
  for (const auto& cipher : kCiphers) {
    if (cipher.oid == oid) return cipher.bits;
  }
  return -1;
}

}  // namespace vellumark::AlgorithmIds
