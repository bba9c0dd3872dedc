/*
 * Looks up a digest and its related signature OIDs in one constant table, by name or by OID. Both
 * lookups return a pointer into that table, so callers never free it.
 */
#include "cms/digest_names.h"

#include "asn1/der/oids.h"
#include "core/inline_string.h"

namespace vellumark {
namespace {

constexpr CmsDigest kDigests[] = {
    {"MD5", oid::kMd5, oid::kMd5WithRsa, "", 16},
    {"SHA1", oid::kSha1, oid::kSha1WithRsa, oid::kDsaWithSha1, 20},
    {"SHA224", oid::kSha224, oid::kSha224WithRsa, oid::kDsaWithSha224, 28},
    {"SHA256", oid::kSha256, oid::kSha256WithRsa, oid::kDsaWithSha256, 32},
    {"SHA384", oid::kSha384, oid::kSha384WithRsa, oid::kDsaWithSha384, 48},
    {"SHA512", oid::kSha512, oid::kSha512WithRsa, oid::kDsaWithSha512, 64},
};

}  // namespace

const CmsDigest* CmsDigest::FromName(std::string_view name) {
  // Only the copy loses its hyphens: "sha-256" becomes "sha256" and matches "SHA256", while an OID
  // is compared as it came.
  ByteString plain = name;
  plain.ReplaceAll("-", "");
  for (const CmsDigest& digest : kDigests) {
    if (plain.EqualsNoCase(digest.name) || name == digest.oid) return &digest;
  }
  return nullptr;
}

// Some signers name the signature algorithm where the digest belongs.
const CmsDigest* CmsDigest::FromOid(std::string_view oid) {
  for (const CmsDigest& digest : kDigests) {
    // The OID of SHA-256 with RSA therefore also gives the SHA256 row.
    if (oid == digest.oid || oid == digest.rsa_oid) return &digest;
  }
  return nullptr;
}

}  // namespace vellumark
