#pragma once

#include "asn1/der/oids.h"

/// The attributes of CAdES (ETSI EN 319 122-1) and of PDF signatures.
namespace vellumark::oid {

inline constexpr std::string_view kSigningCertificate = "1.2.840.113549.1.9.16.2.12";
inline constexpr std::string_view kSigningCertificateV2 = "1.2.840.113549.1.9.16.2.47";
inline constexpr std::string_view kSignatureTimestamp = "1.2.840.113549.1.9.16.2.14";
inline constexpr std::string_view kSignaturePolicy = "1.2.840.113549.1.9.16.2.15";
inline constexpr std::string_view kPolicyUri = "1.2.840.113549.1.9.16.5.1";
inline constexpr std::string_view kPolicyUserNotice = "1.2.840.113549.1.9.16.5.2";
inline constexpr std::string_view kRevocationValues = "1.2.840.113549.1.9.16.2.24";
inline constexpr std::string_view kRevocationInfoArchival = "1.2.840.113583.1.1.8";

// The other attributes that hold a time-stamp token (RFC 5126 section 6, ETSI EN 319 122-1).
inline constexpr std::string_view kContentTimestamp = "1.2.840.113549.1.9.16.2.20";
inline constexpr std::string_view kCadesCTimestamp = "1.2.840.113549.1.9.16.2.25";
inline constexpr std::string_view kCertificateAndCrlTimestamp = "1.2.840.113549.1.9.16.2.26";
inline constexpr std::string_view kArchiveTimestamp = "1.2.840.113549.1.9.16.2.27";
inline constexpr std::string_view kArchiveTimestampV2 = "1.2.840.113549.1.9.16.2.48";
inline constexpr std::string_view kArchiveTimestampV3 = "0.4.0.1733.2.4";

// Content types and algorithms of S/MIME (RFC 5083, RFC 3274, RFC 8551).
inline constexpr std::string_view kAuthEnvelopedData = "1.2.840.113549.1.9.16.1.23";
inline constexpr std::string_view kCompressedData = "1.2.840.113549.1.9.16.1.9";
inline constexpr std::string_view kZlibCompression = "1.2.840.113549.1.9.16.3.8";
inline constexpr std::string_view kSmimeCapabilities = "1.2.840.113549.1.9.15";

}  // namespace vellumark::oid
