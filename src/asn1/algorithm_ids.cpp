#include "asn1/algorithm_ids.h"

#include "asn1/der/oids.h"
#include "core/string_util.h"

namespace vellumark::AlgorithmIds {
namespace {

constexpr struct {
  std::string_view name;
  std::string_view hyphenated;
  std::string_view oid;
} kDigests[] = {
    {"md5", "md5", oid::kMd5},           {"sha1", "sha-1", oid::kSha1},
    {"sha224", "sha-224", oid::kSha224}, {"sha256", "sha-256", oid::kSha256},
    {"sha384", "sha-384", oid::kSha384}, {"sha512", "sha-512", oid::kSha512},
};

constexpr struct {
  std::string_view oid;
  std::string_view digest;
} kSignatures[] = {
    {oid::kSha1WithRsa, "sha1"},     {oid::kSha224WithRsa, "sha224"},
    {oid::kSha256WithRsa, "sha256"}, {oid::kSha384WithRsa, "sha384"},
    {oid::kSha512WithRsa, "sha512"}, {oid::kDsaWithSha256, "sha256"},
};

constexpr struct {
  std::string_view oid;
  int key_bits;
} kCiphers[] = {
    {oid::kRc2Cbc, 128},    {oid::kRc4, 128},       {oid::kDesCbc, 64},     {oid::kDesEde3Cbc, 192},
    {oid::kAes128Cbc, 128}, {oid::kAes192Cbc, 192}, {oid::kAes256Cbc, 256},
};

}  // namespace

std::string_view HashNameFromOid(std::string_view oid) {
  for (const auto& digest : kDigests) {
    if (digest.oid == oid) return digest.name;
  }
  for (const auto& signature : kSignatures) {
    if (signature.oid == oid) return signature.digest;
  }
  return {};
}

std::string_view HashOidFromName(std::string_view name) {
  for (const auto& digest : kDigests) {
    if (EqualsNoCase(name, digest.name) || EqualsNoCase(name, digest.hyphenated)) return digest.oid;
  }
  return {};
}

std::string_view EncryptionSchemeName(std::string_view oid) {
  return oid == oid::kRsaOaep ? "RSAES-OAEP" : "RSAES-PKCS1-v1_5";
}

std::string_view SignatureSchemeName(std::string_view oid) {
  return oid == oid::kRsaPss ? "RSASSA-PSS" : "RSASSA-PKCS1-v1_5";
}

int CipherKeyBits(std::string_view oid) {
  for (const auto& cipher : kCiphers) {
    if (cipher.oid == oid) return cipher.key_bits;
  }
  return -1;
}

}  // namespace vellumark::AlgorithmIds
