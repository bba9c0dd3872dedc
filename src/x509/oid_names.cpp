/*
 * Translates between dotted OIDs and algorithm names, and derives the digest behind a signature
 * OID. Plain lookups scan constant tables from the top and hand the input back when no row fits,
 * so callers recognise a miss by comparing the result with what they passed. Signature OIDs go to
 * the shared digest table first and to a small local table after it. The provider's algorithm
 * number is then computed from the digest found.
 */
#include "x509/oid_names.h"

#include <span>

#include "asn1/algorithm_ids.h"
#include "core/string_util.h"

namespace vellumark::X509Codec {
namespace {

// Both members are views, so rows must be built from text with static lifetime, such as the
// literals used here.
struct NamedOid {
  std::string_view oid;
  std::string_view name;
};

// Rows for whole arcs stand beside rows for single algorithms, but a lookup compares the full text
// and does not fall back to a parent arc. "1.2.840.113549.1.1" gives "PKCS_1", while
// "1.2.840.113549.1.1.7" has no row and comes back unchanged.
constexpr NamedOid kDisplayNames[] = {
    {"1.2.840.113549.2.5", "md5"},
    {"1.3.14.3.2.26", "sha1"},
    {"2.16.840.1.101.3.4.2.1", "sha256"},
    {"2.16.840.1.101.3.4.2.2", "sha384"},
    {"2.16.840.1.101.3.4.2.3", "sha512"},
    {"2.16.840.1.101.3.4.2.4", "sha224"},
    {"1.2.840.113549.2.2", "md2"},
    {"1.2.840.113549", "RSA"},
    {"1.2.840.113549.1", "PKCS"},
    {"1.2.840.113549.2", "RSA_HASH"},
    {"1.2.840.113549.3", "RSA_ENCRYPT"},
    {"1.2.840.113549.1.1", "PKCS_1"},
    {"1.2.840.113549.1.2", "PKCS_2"},
    {"1.2.840.113549.1.3", "PKCS_3"},
    {"1.2.840.113549.1.4", "PKCS_4"},
    {"1.2.840.113549.1.5", "PKCS_5"},
    {"1.2.840.113549.1.6", "PKCS_6"},
    {"1.2.840.113549.1.7", "PKCS_7"},
    {"1.2.840.113549.1.8", "PKCS_8"},
    {"1.2.840.113549.1.9", "PKCS_9"},
    {"1.2.840.113549.1.10", "PKCS_10"},
    {"1.2.840.113549.1.12", "PKCS_12"},
    {"1.2.840.113549.1.1.1", "RSA_RSA"},
    {"1.2.840.113549.1.1.2", "RSA_MD2"},
    {"1.2.840.113549.1.1.3", "RSA_MD4"},
    {"1.2.840.113549.1.1.4", "RSA_MD5"},
    {"1.2.840.113549.1.1.5", "RSA_SHA1RSA"},
    {"1.2.840.113549.1.1.6", "RSA_SETOAEP_RSA"},
    {"1.2.840.113549.1.1.10", "RSASSA_PSS"},
    {"1.2.840.113549.1.1.11", "RSA_SHA256RSA"},
    {"1.2.840.113549.1.1.12", "RSA_SHA384RSA"},
    {"1.2.840.113549.1.1.13", "RSA_SHA512RSA"},
    {"1.2.840.113549.1.1.14", "RSA_SHA224RSA"},
    {"1.2.840.113549.1.3.1", "RSA_DH"},
    {"1.2.840.113549.1.7.1", "RSA_data"},
    {"1.2.840.113549.1.7.2", "RSA_signedData"},
    {"1.2.840.113549.1.7.3", "RSA_envelopedData"},
    {"1.2.840.113549.1.7.4", "RSA_signEnvData"},
    {"1.2.840.113549.1.7.5", "RSA_digestedData"},
    {"1.2.840.113549.1.7.6", "RSA_encryptedData"},
    {"1.2.840.113549.1.9.1", "RSA_emailAddr"},
    {"1.2.840.113549.1.9.2", "RSA_unstructName"},
    {"1.2.840.113549.1.9.3", "RSA_contentType"},
    {"1.2.840.113549.1.9.4", "RSA_messageDigest"},
    {"1.2.840.113549.1.9.5", "RSA_signingTime"},
    {"1.2.840.113549.1.9.6", "RSA_counterSign"},
    {"1.2.840.113549.1.9.7", "RSA_challengePwd"},
    {"1.2.840.113549.1.9.8", "RSA_unstructAddr"},
    {"1.2.840.113549.1.9.9", "RSA_extCertAttrs"},
    {"1.2.840.113549.1.9.15", "RSA_SMIMECapabilities"},
    {"1.2.840.113549.1.9.15.1", "RSA_preferSignedData"},
    {"1.2.840.113549.3.2", "RSA_RC2CBC"},
    {"1.2.840.113549.3.4", "RSA_RC4"},
    {"1.2.840.113549.3.7", "RSA_DES_EDE3_CBC"},
    {"1.2.840.113549.3.9", "RSA_RC5_CBCPad"},
    {"1.2.840.10046", "ANSI_x942"},
    {"1.2.840.10046.2.1", "ANSI_x942_DH"},
    {"1.2.840.10040", "X957"},
    {"1.2.840.10040.4.1", "X957_DSA"},
    {"1.2.840.10040.4.3", "DATA_STRUCTURE"},
    {"2.16.840.1.101.3.4.3.2", "dsa-with-sha256"},
    {"2.5", "DS"},
    {"2.5.8", "DSALG"},
    {"2.5.8.1", "DSALG_CRPT"},
    {"2.5.8.2", "DSALG_HASH"},
    {"2.5.8.3", "DSALG_SIGN"},
    {"2.5.8.1.1", "DSALG_RSA"},
    {"1.3.14", "OIW"},
    {"1.3.14.3.2", "OIWSEC"},
    {"1.3.14.3.2.2", "OIWSEC_md4RSA"},
    {"1.3.14.3.2.3", "OIWSEC_md5RSA"},
    {"1.3.14.3.2.4", "OIWSEC_md4RSA2"},
    {"1.3.14.3.2.6", "OIWSEC_desECB"},
    {"1.3.14.3.2.7", "OIWSEC_desCBC"},
    {"1.3.14.3.2.8", "OIWSEC_desOFB"},
    {"1.3.14.3.2.9", "OIWSEC_desCFB"},
    {"1.3.14.3.2.10", "OIWSEC_desMAC"},
    {"1.3.14.3.2.11", "OIWSEC_rsaSign"},
    {"1.3.14.3.2.12", "OIWSEC_dsa"},
    {"1.3.14.3.2.13", "OIWSEC_shaDSA"},
    {"1.3.14.3.2.14", "OIWSEC_mdc2RSA"},
    {"1.3.14.3.2.15", "OIWSEC_shaRSA"},
    {"1.3.14.3.2.16", "OIWSEC_dhCommMod"},
    {"1.3.14.3.2.17", "OIWSEC_desEDE"},
    {"1.3.14.3.2.18", "OIWSEC_sha"},
    {"1.3.14.3.2.19", "OIWSEC_mdc2"},
    {"1.3.14.3.2.20", "OIWSEC_dsaComm"},
    {"1.3.14.3.2.21", "OIWSEC_dsaCommSHA"},
    {"1.3.14.3.2.22", "OIWSEC_rsaXchg"},
    {"1.3.14.3.2.23", "OIWSEC_keyHashSeal"},
    {"1.3.14.3.2.24", "OIWSEC_md2RSASign"},
    {"1.3.14.3.2.25", "OIWSEC_md5RSASign"},
    {"1.3.14.3.2.27", "OIWSEC_dsaSHA1"},
    {"1.3.14.3.2.28", "OIWSEC_dsaCommSHA1"},
    {"1.3.14.3.2.29", "OIWSEC_sha1RSASign"},
    {"1.3.14.7.2", "OIWDIR"},
    {"1.3.14.7.2.1", "OIWDIR_CRPT"},
    {"1.3.14.7.2.2", "OIWDIR_HASH"},
    {"1.3.14.7.2.3", "OIWDIR_SIGN"},
    {"1.3.14.7.2.2.1", "OIWDIR_md2"},
    {"1.3.14.7.2.3.1", "OIWDIR_md2RSA"},
    {"2.16.840.1.101.2.1", "INFOSEC"},
    {"2.16.840.1.101.2.1.1.1", "INFOSEC_sdnsSignature"},
    {"2.16.840.1.101.2.1.1.2", "INFOSEC_mosaicSignature"},
    {"2.16.840.1.101.2.1.1.3", "INFOSEC_sdnsConfidentiality"},
    {"2.16.840.1.101.2.1.1.4", "INFOSEC_mosaicConfidentiality"},
    {"2.16.840.1.101.2.1.1.5", "INFOSEC_sdnsIntegrity"},
    {"2.16.840.1.101.2.1.1.6", "INFOSEC_mosaicIntegrity"},
    {"2.16.840.1.101.2.1.1.7", "INFOSEC_sdnsTokenProtection"},
    {"2.16.840.1.101.2.1.1.8", "INFOSEC_mosaicTokenProtection"},
    {"2.16.840.1.101.2.1.1.9", "INFOSEC_sdnsKeyManagement"},
    {"2.16.840.1.101.2.1.1.10", "INFOSEC_mosaicKeyManagement"},
    {"2.16.840.1.101.2.1.1.11", "INFOSEC_sdnsKMandSig"},
    {"2.16.840.1.101.2.1.1.12", "INFOSEC_mosaicKMandSig"},
    {"2.16.840.1.101.2.1.1.13", "INFOSEC_SuiteASignature"},
    {"2.16.840.1.101.2.1.1.14", "INFOSEC_SuiteAConfidentiality"},
    {"2.16.840.1.101.2.1.1.15", "INFOSEC_SuiteAIntegrity"},
    {"2.16.840.1.101.2.1.1.16", "INFOSEC_SuiteATokenProtection"},
    {"2.16.840.1.101.2.1.1.17", "INFOSEC_SuiteAKeyManagement"},
    {"2.16.840.1.101.2.1.1.18", "INFOSEC_SuiteAKMandSig"},
    {"2.16.840.1.101.2.1.1.19", "INFOSEC_mosaicUpdatedSig"},
    {"2.16.840.1.101.2.1.1.20", "INFOSEC_mosaicKMandUpdSig"},
    {"2.16.840.1.101.2.1.1.21", "INFOSEC_mosaicUpdatedInteg"},
    {"1.2.840.10045.2.1", "IdEcPublicKey"},
    {"1.2.840.10045.4.1", "ECDSA_SHA1"},
    {"1.2.840.10045.4.3.2", "ECDSA_SHA256"},
    {"1.2.840.10045.4.3.3", "ECDSA_SHA384"},
    {"1.2.840.10045.4.3.4", "ECDSA_SHA512"},
    {"2.16.840.1.101.3.4.1", "ALG_AES"},
    {"2.16.840.1.101.3.4.1.2", "AES_128"},
    {"2.16.840.1.101.3.4.1.22", "AES_192"},
    {"2.16.840.1.101.3.4.1.42", "AES_256"},
    {"2.16.840.1.101.3.4.1.6", "AES_GCM_128"},
    {"2.16.840.1.101.3.4.1.26", "AES_GCM_192"},
    {"2.16.840.1.101.3.4.1.46", "AES_GCM_256"},
};

// Searched by name, so several spellings may share an OID. Key lengths can get lost on the way:
// "rc2cbc40" and "rc2cbc128" both give 1.2.840.113549.3.2. Bare "aes" and "aesgcm" mean the
// 128-bit variants. The spellings differ from those in kDisplayNames, so the two tables are no
// round trip: 1.2.840.113549.1.1.5 is displayed as "RSA_SHA1RSA", but only "sha1rsa" leads back to
// it.
constexpr NamedOid kAlgorithmNames[] = {
    {"1.2.840.113549.2.5", "md5"},
    {"1.3.14.3.2.26", "sha1"},
    {"1.3.14.3.2.26", "sha-1"},
    {"2.16.840.1.101.3.4.2.1", "sha256"},
    {"2.16.840.1.101.3.4.2.1", "sha-256"},
    {"2.16.840.1.101.3.4.2.2", "sha384"},
    {"2.16.840.1.101.3.4.2.2", "sha-384"},
    {"2.16.840.1.101.3.4.2.3", "sha512"},
    {"2.16.840.1.101.3.4.2.3", "sha-512"},
    {"2.16.840.1.101.3.4.2.4", "sha224"},
    {"2.16.840.1.101.3.4.2.4", "sha-224"},
    {"1.2.840.113549.3.2", "rc2"},
    {"1.2.840.113549.3.2", "rc2cbc40"},
    {"1.2.840.113549.3.2", "rc2cbc64"},
    {"1.2.840.113549.3.2", "rc2cbc128"},
    {"1.2.840.113549.3.2", "rc2cbc"},
    {"1.2.840.113549.2.2", "md2"},
    {"1.2.840.113549.1.1.2", "md2rsa"},
    {"1.2.840.113549.1.1.3", "md4rsa"},
    {"1.2.840.113549.1.1.4", "md5rsa"},
    {"1.2.840.113549.1.1.5", "sha1rsa"},
    {"1.2.840.113549.3.4", "rc4"},
    {"1.3.14.3.2.7", "des"},
    {"1.3.14.3.2.7", "descbc"},
    {"1.2.840.113549.3.7", "3des"},
    {"1.2.840.113549.3.7", "3descbc"},
    {"1.2.840.113549.3.7", "des_ede3_cbc"},
    {"2.16.840.1.101.3.4.1.2", "aes"},
    {"2.16.840.1.101.3.4.1.2", "aescbc128"},
    {"2.16.840.1.101.3.4.1.22", "aescbc192"},
    {"2.16.840.1.101.3.4.1.42", "aescbc256"},
    {"2.16.840.1.101.3.4.1.6", "aesgcm"},
    {"2.16.840.1.101.3.4.1.6", "aesgcm128"},
    {"2.16.840.1.101.3.4.1.26", "aesgcm192"},
    {"2.16.840.1.101.3.4.1.46", "aesgcm256"},
};

/// Signature OIDs beyond the shared digest table: MD2 and MD4, which nothing signs with any more,
/// the OIW spelling of SHA-1 with RSA, and DSA with SHA-1. The verifier reads DSA with SHA-2
/// itself.
constexpr NamedOid kOtherSignatureDigests[] = {
    {"1.3.14.3.2.29", "SHA1"},
    {oid::kMd2WithRsa, "MD2"},
    {oid::kMd4WithRsa, "MD4"},
    {oid::kDsaWithSha1, "SHA1"},
};

// A hit returns a view of static text, but a miss returns the caller's own view, which is valid
// only as long as the text behind it. Whoever stores the result must allow for the second case.
std::string_view NameOf(std::span<const NamedOid> table, std::string_view oid) {
  for (const NamedOid& row : table) {
    // The first row wins, so if an OID were listed twice, the later name would not be reached.
    if (row.oid == oid) return row.name;
  }
  return oid;
}

}  // namespace

std::string_view OidToName(std::string_view oid) { return NameOf(kDisplayNames, oid); }

// A dotted OID passes through unchanged, since no row has one as its name, so callers may supply
// either form. An unknown name also comes back as it is, hence the result is not certain to be an
// OID: "sha256rsa" has no row and stays "sha256rsa".
std::string_view HashOidFromName(std::string_view name) {
  for (const NamedOid& row : kAlgorithmNames) {
    if (EqualsNoCase(row.name, name)) return row.oid;
  }
  return name;
}

std::string_view DigestNameFromSignatureOid(std::string_view oid) {
  using namespace AlgorithmIds;
  // The flags choose which kinds of OID are matched in the shared table. Bare digest OIDs are
  // included here without exception, unlike in DigestAlgorithmFromSignatureOid, which holds back
  // SHA-1 and MD5.
  if (const DigestIds* digest = DigestFromOid(oid, kDigestOid | kRsaOid | kEcdsaOid)) {
    return digest->name;
  }
  // This adds the names missing from the shared table, such as "SHA1" for 1.3.14.3.2.29. Any other
  // OID is returned as the name.
  return NameOf(kOtherSignatureDigests, oid);
}

std::optional<DigestAlgorithm> DigestAlgorithmFromSignatureOid(std::string_view oid) {
  using namespace AlgorithmIds;
  // Signature OIDs are tried alone first, so that the bare digest OIDs can be admitted selectively
  // in the next step.
  const DigestIds* digest = DigestFromOid(oid, kRsaOid | kEcdsaOid);
  // SHA-2 digest OIDs stand in for a signature OID in some signers' output; the older digest
  // OIDs and DSA with SHA-1 are known by name only.
  if (!digest && oid != oid::kSha1 && oid != oid::kMd5) digest = DigestFromOid(oid, kDigestOid);
  // The row found supplies only the name; the algorithm value comes from looking that name up.
  if (digest) return Digest::FindByName(digest->name);
  // This has to stand before the table lookup, because kOtherSignatureDigests has a row for DSA
  // with SHA-1 and would otherwise yield SHA-1 for it.
  if (oid == oid::kDsaWithSha1) return std::nullopt;
  const std::string_view name = NameOf(kOtherSignatureDigests, oid);
  // A name equal to the OID means that no row matched. The bare SHA-1 and MD5 OIDs end here,
  // having been kept out of the digest lookup above. For 1.3.14.3.2.29 the name is "SHA1", and
  // FindByName settles the result, which may itself be empty.
  return name == oid ? std::nullopt : Digest::FindByName(name);
}

// Whatever DigestAlgorithmFromSignatureOid turns down, DSA with SHA-1 included, becomes kUnknown
// here.
CryptoAlgorithmId CryptoAlgorithmFromSignatureOid(std::string_view oid) {
  const std::optional<DigestAlgorithm> digest = DigestAlgorithmFromSignatureOid(oid);
  if (!digest) return CryptoAlgorithmId::kUnknown;
  // The digest's enum value serves as an offset from kSha1: value 0 gives kSha1 itself and value 2
  // the number two above it. Both enums must therefore list the digests in the same order without
  // gaps, and a digest added to or moved in one needs the same change in the other.
  return static_cast<CryptoAlgorithmId>(static_cast<int>(CryptoAlgorithmId::kSha1) +
                                        static_cast<int>(*digest));
}

}  // namespace vellumark::X509Codec
