#pragma once

#include <string_view>

/// The SubFilter names of the signatures that PdfSignatureHandler serves.
namespace vellumark::sub_filter_name {

inline constexpr std::string_view kPkcs7Detached = "adbe.pkcs7.detached";
inline constexpr std::string_view kPkcs7Sha1 = "adbe.pkcs7.sha1";
inline constexpr std::string_view kCades = "ETSI.CAdES.detached";
inline constexpr std::string_view kBrazilianPades = "PBAD.PAdES";
inline constexpr std::string_view kDocumentTimestamp = "ETSI.RFC3161";

}  // namespace vellumark::sub_filter_name
