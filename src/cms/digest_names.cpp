#include "cms/digest_names.h"

#include "asn1/der/oids.h"
#include "core/inline_string.h"

namespace vellumark {
namespace {

constexpr CmsDigest kDigests[] = {
    {"MD5", oid::kMd5, "1.2.840.113549.1.1.4", "", 16},
    {"SHA1", oid::kSha1, "1.2.840.113549.1.1.5", "1.2.840.10040.4.3", 20},
    {"SHA224", oid::kSha224, "1.2.840.113549.1.1.14", "2.16.840.1.101.3.4.3.1", 28},
    {"SHA256", oid::kSha256, "1.2.840.113549.1.1.11", "2.16.840.1.101.3.4.3.2", 32},
    {"SHA384", oid::kSha384, "1.2.840.113549.1.1.12", "2.16.840.1.101.3.4.3.3", 48},
    {"SHA512", oid::kSha512, "1.2.840.113549.1.1.13", "2.16.840.1.101.3.4.3.4", 64},
};

}  // namespace

const CmsDigest* CmsDigest::FromName(std::string_view name) {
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
    if (oid == digest.oid || oid == digest.rsa_oid) return &digest;
  }
  return nullptr;
}

}  // namespace vellumark
