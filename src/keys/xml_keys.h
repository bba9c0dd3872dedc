#pragma once

#include <string_view>

#include "keys/errors.h"
#include "x509/certificate.h"

/// The RSAKeyValue, DSAKeyValue and X509Data elements of XML Signature.
namespace vellumark::CertKeyUtil {

/// Appends what the document holds, level by level; kBadKeyFile when that is nothing.
Status ReadXmlKeys(std::string_view text, ObjectArray<X509Certificate>& certificates,
                   ObjectArray<AsymmetricKey>& keys);

/// These append one element to `out`.
Status WriteRsaKeyXml(RsaKey key, bool include_private, ByteString& out);
Status WriteDsaKeyXml(DsaKey key, bool include_private, ByteString& out);
void WriteCertificateXml(std::string_view der, ByteString& out);

}  // namespace vellumark::CertKeyUtil
