#pragma once

#include <string_view>

#include "certs/store/certificate_store.h"
#include "core/owned_object.h"
#include "x509/pkcs12_writer.h"

namespace vellumark {

struct ExportOptions {
  /// "Auto", "PFX", "PKCS12", "P7B", "X509", "XML", "PKCS8", "PEM", "PKCS1", "JWK", "PPK",
  /// "OpenSSH", "SSH2PublicKey" or "SSH2PrivateKey", in any case. "|" and a line length may follow
  /// the last three.
  std::string_view format;
  std::string_view password = {};
  bool with_private_key = false;
  /// A "Comment" for the SSH formats, and members of a JSON Web Key.
  ObjectArray<AsymmetricKey::Attribute> attributes = {};
  Pkcs12Algorithms pfx_algorithms = {};
};

namespace CertExport {

/// Writes the current entry. kCannotExport and kUnsupportedExportFormat come with a text for
/// `owner`.
Status ExportStore(const CertificateStore& store, const ExportOptions& options,
                   ConfigurableObject* owner, ByteString& out);

/// A certificate "CN=pem_cert" that carries a bare key where a certificate is needed.
Status MakePlaceholderCertificate(const AsymmetricKey& key, X509Certificate& out);

/// The RSAKeyValue or DSAKeyValue of a key; nothing for other kinds.
Status WriteKeyXml(const AsymmetricKey& key, bool with_private, ByteString& out);

}  // namespace CertExport
}  // namespace vellumark
