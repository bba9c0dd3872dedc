/*
 * Gives names to object identifiers in dotted text, the form that DecodeOid() produces and
 * EncodeOid() takes, so a decoded identifier can be compared with them directly. Such a comparison
 * is by exact text, arc by arc, and not by prefix. The constants are inline and view string
 * literals, so sources that include them need no definition elsewhere and nobody has to release
 * anything.
 */
#pragma once

#include <string_view>

/// Object identifiers that several layers use, in dotted text.
namespace vellumark::oid {

// Digests and MACs
inline constexpr std::string_view kMd5 = "1.2.840.113549.2.5";
inline constexpr std::string_view kSha1 = "1.3.14.3.2.26";
// The last arcs do not follow the digest length: SHA-224 has 4, while SHA-256, SHA-384 and SHA-512
// have 1, 2 and 3.
inline constexpr std::string_view kSha224 = "2.16.840.1.101.3.4.2.4";
inline constexpr std::string_view kSha256 = "2.16.840.1.101.3.4.2.1";
inline constexpr std::string_view kSha384 = "2.16.840.1.101.3.4.2.2";
inline constexpr std::string_view kSha512 = "2.16.840.1.101.3.4.2.3";
// PBKDF2 parameters default to this function, and DER leaves defaults out, so parameters that name
// no function mean this one.
inline constexpr std::string_view kHmacSha1 = "1.2.840.113549.2.7";
inline constexpr std::string_view kHmacSha256 = "1.2.840.113549.2.9";

// Keys, and their signature and encryption schemes
inline constexpr std::string_view kRsaEncryption = "1.2.840.113549.1.1.1";
inline constexpr std::string_view kRsaOaep = "1.2.840.113549.1.1.7";
// A mask generation function, not a scheme of its own: it occurs inside the parameters of OAEP and
// PSS, with a digest as its own parameter.
inline constexpr std::string_view kMgf1 = "1.2.840.113549.1.1.8";
// Fixes no digest by itself. Digest, mask function and salt length come from the parameters,
// unlike the group with a fixed digest below.
inline constexpr std::string_view kRsaPss = "1.2.840.113549.1.1.10";
inline constexpr std::string_view kDsa = "1.2.840.10040.4.1";
// The curve is in the parameters, so this identifier alone does not tell the key size.
inline constexpr std::string_view kEcPublicKey = "1.2.840.10045.2.1";
// Encodes to 2B 65 6E: the first two arcs share one octet, 1 * 40 + 3 = 0x2B, and 101 and 110 take
// one each.
inline constexpr std::string_view kX25519 = "1.3.101.110";
inline constexpr std::string_view kX448 = "1.3.101.111";
// Names both the key and the signature made with it; no digest is chosen separately.
inline constexpr std::string_view kEd25519 = "1.3.101.112";
inline constexpr std::string_view kEd448 = "1.3.101.113";

// Signatures with a fixed digest
inline constexpr std::string_view kMd2WithRsa = "1.2.840.113549.1.1.2";
inline constexpr std::string_view kMd4WithRsa = "1.2.840.113549.1.1.3";
inline constexpr std::string_view kMd5WithRsa = "1.2.840.113549.1.1.4";
inline constexpr std::string_view kSha1WithRsa = "1.2.840.113549.1.1.5";
// The last arc is 14, after the 11 to 13 of the longer digests, so it cannot be worked out from
// the digest length.
inline constexpr std::string_view kSha224WithRsa = "1.2.840.113549.1.1.14";
inline constexpr std::string_view kSha256WithRsa = "1.2.840.113549.1.1.11";
inline constexpr std::string_view kSha384WithRsa = "1.2.840.113549.1.1.12";
inline constexpr std::string_view kSha512WithRsa = "1.2.840.113549.1.1.13";
inline constexpr std::string_view kDsaWithSha1 = "1.2.840.10040.4.3";
// Only one arc separates these from the digests: 4.3.2 at the end is DSA with SHA-256, 4.2.2 is
// SHA-384.
inline constexpr std::string_view kDsaWithSha224 = "2.16.840.1.101.3.4.3.1";
inline constexpr std::string_view kDsaWithSha256 = "2.16.840.1.101.3.4.3.2";
inline constexpr std::string_view kDsaWithSha384 = "2.16.840.1.101.3.4.3.3";
inline constexpr std::string_view kDsaWithSha512 = "2.16.840.1.101.3.4.3.4";
inline constexpr std::string_view kEcdsaWithSha1 = "1.2.840.10045.4.1";
inline constexpr std::string_view kEcdsaWithSha224 = "1.2.840.10045.4.3.1";
inline constexpr std::string_view kEcdsaWithSha256 = "1.2.840.10045.4.3.2";
inline constexpr std::string_view kEcdsaWithSha384 = "1.2.840.10045.4.3.3";
inline constexpr std::string_view kEcdsaWithSha512 = "1.2.840.10045.4.3.4";

// Ciphers
inline constexpr std::string_view kRc2Cbc = "1.2.840.113549.3.2";
inline constexpr std::string_view kRc4 = "1.2.840.113549.3.4";
inline constexpr std::string_view kDesCbc = "1.3.14.3.2.7";
inline constexpr std::string_view kDesEde3Cbc = "1.2.840.113549.3.7";
// The key size is part of the identifier: the last arc is 2, 22 or 42 for 128, 192 or 256 bits.
inline constexpr std::string_view kAes128Cbc = "2.16.840.1.101.3.4.1.2";
inline constexpr std::string_view kAes192Cbc = "2.16.840.1.101.3.4.1.22";
inline constexpr std::string_view kAes256Cbc = "2.16.840.1.101.3.4.1.42";

// Password-based encryption (RFC 8018)
inline constexpr std::string_view kPbkdf2 = "1.2.840.113549.1.5.12";
// A frame whose parameters name a key derivation, such as kPbkdf2, and a cipher. The PKCS#12
// schemes below fix both in the identifier itself.
inline constexpr std::string_view kPbes2 = "1.2.840.113549.1.5.13";

// Certificate extensions and access methods (RFC 5280)
inline constexpr std::string_view kSubjectKeyIdentifier = "2.5.29.14";
inline constexpr std::string_view kKeyUsage = "2.5.29.15";
inline constexpr std::string_view kSubjectAltName = "2.5.29.17";
inline constexpr std::string_view kBasicConstraints = "2.5.29.19";
inline constexpr std::string_view kDeltaCrlIndicator = "2.5.29.27";
inline constexpr std::string_view kIssuingDistributionPoint = "2.5.29.28";
inline constexpr std::string_view kCrlDistributionPoints = "2.5.29.31";
inline constexpr std::string_view kExtendedKeyUsage = "2.5.29.37";
inline constexpr std::string_view kAuthorityInfoAccess = "1.3.6.1.5.5.7.1.1";
// A purpose listed inside kExtendedKeyUsage, not an extension.
inline constexpr std::string_view kTimeStamping = "1.3.6.1.5.5.7.3.8";
inline constexpr std::string_view kOcspSigning = "1.3.6.1.5.5.7.3.9";
// An access method inside kAuthorityInfoAccess. It is also a textual prefix of the next two, so a
// prefix test would confuse them.
inline constexpr std::string_view kOcsp = "1.3.6.1.5.5.7.48.1";
inline constexpr std::string_view kOcspBasic = "1.3.6.1.5.5.7.48.1.1";
inline constexpr std::string_view kOcspNoCheck = "1.3.6.1.5.5.7.48.1.5";
inline constexpr std::string_view kCaIssuers = "1.3.6.1.5.5.7.48.2";

// Content types and attributes (RFC 5652, RFC 3161)
inline constexpr std::string_view kData = "1.2.840.113549.1.7.1";
inline constexpr std::string_view kSignedData = "1.2.840.113549.1.7.2";
inline constexpr std::string_view kEnvelopedData = "1.2.840.113549.1.7.3";
inline constexpr std::string_view kEncryptedData = "1.2.840.113549.1.7.6";
inline constexpr std::string_view kTstInfo = "1.2.840.113549.1.9.16.1.4";
inline constexpr std::string_view kContentType = "1.2.840.113549.1.9.3";
inline constexpr std::string_view kMessageDigest = "1.2.840.113549.1.9.4";
inline constexpr std::string_view kSigningTime = "1.2.840.113549.1.9.5";

// PKCS#12 (RFC 7292)
inline constexpr std::string_view kPkcs12Rc4Bits128 = "1.2.840.113549.1.12.1.1";
inline constexpr std::string_view kPkcs12Rc4Bits40 = "1.2.840.113549.1.12.1.2";
inline constexpr std::string_view kPkcs12TripleDes = "1.2.840.113549.1.12.1.3";
inline constexpr std::string_view kPkcs12TwoKeyTripleDes = "1.2.840.113549.1.12.1.4";
inline constexpr std::string_view kPkcs12Rc2Bits128 = "1.2.840.113549.1.12.1.5";
inline constexpr std::string_view kPkcs12Rc2Bits40 = "1.2.840.113549.1.12.1.6";
inline constexpr std::string_view kFriendlyName = "1.2.840.113549.1.9.20";
inline constexpr std::string_view kLocalKeyId = "1.2.840.113549.1.9.21";
// The type of certificate held within a kCertBag, not a bag type like the three that follow.
inline constexpr std::string_view kX509CertificateBag = "1.2.840.113549.1.9.22.1";
inline constexpr std::string_view kKeyBag = "1.2.840.113549.1.12.10.1.1";
inline constexpr std::string_view kShroudedKeyBag = "1.2.840.113549.1.12.10.1.2";
inline constexpr std::string_view kCertBag = "1.2.840.113549.1.12.10.1.3";

}  // namespace vellumark::oid
