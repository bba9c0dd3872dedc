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
    {"1.2.840.113549.1.1.5", "sha1"},      // sha1WithRSAEncryption
    {"1.2.840.113549.1.1.14", "sha224"},   // sha224WithRSAEncryption
    {"1.2.840.113549.1.1.11", "sha256"},   // sha256WithRSAEncryption
    {"1.2.840.113549.1.1.12", "sha384"},   // sha384WithRSAEncryption
    {"1.2.840.113549.1.1.13", "sha512"},   // sha512WithRSAEncryption
    {"2.16.840.1.101.3.4.3.2", "sha256"},  // dsa-with-sha256
};

constexpr struct {
  std::string_view oid;
  int key_bits;
} kCiphers[] = {
    {"1.2.840.113549.3.2", 128},       // RC2-CBC
    {"1.2.840.113549.3.4", 128},       // RC4
    {"1.3.14.3.2.7", 64},              // DES-CBC
    {oid::kDesEde3Cbc, 192},           // DES-EDE3-CBC
    {"2.16.840.1.101.3.4.1.2", 128},   // AES-128-CBC
    {"2.16.840.1.101.3.4.1.22", 192},  // AES-192-CBC
    {"2.16.840.1.101.3.4.1.42", 256},  // AES-256-CBC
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
