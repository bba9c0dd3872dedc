#pragma once

#include <string_view>

#include "certs/certificate.h"
#include "components/errors.h"
#include "core/file_handle.h"
#include "http/pki_http_client.h"
#include "net/socket_base.h"
#include "x509/certificate_creation.h"

namespace vellumark {

/// The engine of the CertMgr component: one current certificate, and the operations that select,
/// create, export, list and check it. No log line shows a password or a private key.
class CertMgrEngine : public SocketBase {
 public:
  /// What Reset restores.
  struct Settings {
    int key_length = 2048;
    /// Both in days from now.
    int validity_time = 365;
    int validity_offset = 0;
    int usage_flags = 0;
    ByteString subject_alt_names;
    ByteString extended_key_usage;
    ByteString public_key_algorithm = "RSA";
    ByteString signature_algorithm = "SHA256";

    ByteString comment;
    ByteString export_format = "PFX";
    ByteString output_format = "PEM";
    bool export_private_key = true;
    bool encode_exported = false;
    ByteString pfx_key_encryption = Pkcs12Algorithms().key;
    ByteString pfx_certificate_encryption = Pkcs12Algorithms().certificate;
    /// Of the tokens behind a PKCS#11 module, the one whose PIN the store password is.
    ByteString token_label;
  };

  CertMgrEngine();

  void Reset();
  /// The engine's HTTP connection waits through the host as well.
  void UseSocketHost(SocketHost* host) override;
  Status Config(const ConfigRequest& request) override;
  /// Borrowed, in place of HTTP; null restores HTTP.
  void set_downloader(PkiDownloader* downloader) { downloader_ = downloader ? downloader : &http_; }

  Settings& settings() { return settings_; }
  Certificate& certificate() { return certificate_; }
  const ByteString& exported_data() const { return exported_data_; }

  Status SetCertStore(std::string_view store);
  void SetCertStoreType(CertStoreTypes type);
  /// Loads the store and selects; an empty subject selects nothing.
  Status SetCertSubject(std::string_view subject);
  /// Selects this certificate in the store, or else loads the data itself.
  Status SetCertEncoded(std::string_view data);
  Status ReadCertificate(std::string_view file_name);

  /// A bare key answers with the name of its placeholder certificate.
  std::string_view GetCertSubject() const;
  std::string_view GetCertIssuer() const;
  std::string_view GetCertPublicKeyAlgorithm() const;
  int GetCertUsageFlags() const;
  /// The format that SaveCertificate writes: CertificateOutputFormat, where "OpenSSHPublicKey"
  /// stands for "OpenSSH".
  std::string_view GetOutputFormat() const;

  /// Copies of the key of the current entry, completed, without the private values for
  /// `public_only`; kFailed when the key is of another kind. kNoCertificate without a key.
  Status CopyRsaKey(RsaKey& out, bool public_only);
  Status CopyDsaKey(DsaKey& out, bool public_only);
  /// Also an Edwards key.
  Status CopyEcKey(EcKey& out, bool public_only);
  /// The current key as an RSAKeyValue or DSAKeyValue (RFC 3275 section 4.4.2), empty for other
  /// kinds and without a key. The private one is empty unless the key has its private part.
  ByteString GetPublicKeyXml();
  ByteString GetPrivateKeyXml();

  /// Makes a key pair and a self-signed certificate, in the kind of store that is set.
  Status CreateCertificate(std::string_view subject, int serial_number);
  /// The CreatedKey setting then answers the key.
  Status CreateKey(std::string_view key_name);

  /// Both fill exported_data(), and the file if one is named.
  Status ExportCertificate(std::string_view file_name, std::string_view password);
  Status SaveCertificate(std::string_view file_name);

  /// Both raise an event, and write a line of subject, issuer, serial number and a digit, for each
  /// certificate.
  Status ListStoreCertificates(ByteString& listing);
  Status ShowCertificateChain(ByteString& listing);

  Status CheckCrl();
  Status CheckOcsp();

  /// RSASSA-PKCS1-v1_5 with SHA-1, by the key of a PFX.
  Status SignWithPlatformKey(std::string_view data, ByteString& signature);

 private:
  /// The customary name of a system store. There is none, so it stands for no store.
  static constexpr std::string_view kNoStoreName = "MY";

  bool ConfigCertificateField(const ConfigRequest& request);
  Status AnswerCreatedKey();
  Status FromCertificate(Status status);
  Status RequireCertificate();
  Status RequireKey(const AsymmetricKey*& key);
  void LogInfo(std::string_view message);
  void LogStoreContent(std::string_view title, std::string_view content, bool may_be_file);

  Status LoadWorkingStore(std::string_view subject, CertStoreTypes type);
  void TakeKeyComment();
  ExportOptions MakeExportOptions(std::string_view format) const;
  void LogJwkMembers();
  void EncodeExportedData();
  Status RefusePrivateKeyFormat(std::string_view setting, std::string_view format);
  Status WriteExportedData(std::string_view file_name, bool holds_private_key);

  Status BuildExtensions(ObjectArray<X509Extension>& extensions);
  Status CreatePfxStore(const CertificateTemplate& content);
  Status CreatePublicStore(const CertificateTemplate& content);
  Status AdoptCreatedStore(std::string_view store, std::string_view password, CertStoreTypes type);
  Status WriteCreatedStore(std::string_view store, FileAccess access);

  Status ListTokenCertificates(ByteString& listing);
  ObjectArray<Certificate> GetOwnChain();

  Settings settings_;
  // A reset leaves these alone.
  ByteString ca_certificates_;
  ByteString serial_number_;
  bool mask_sensitive_data_ = true;
  AsymmetricKey created_key_;
  PkiHttpClient http_;
  /// Of the checks' downloads, which trust the system's CA bundle for https: each exchange has 10
  /// seconds, and a check twice that for all of them.
  ConnectionSettings check_connection_;
  PkiDownloader* downloader_ = &http_;

  /// As the host set them, where store_kind() follows what was detected.
  CertStoreTypes requested_store_kind_ = cstUser;
  ByteString subject_;
  /// The store that is loaded: store_blob(), until a new PFX blob replaces it.
  ByteString working_store_;
  Certificate certificate_;
  ByteString exported_data_;
};

namespace CertMgrHelpers {

/// "PFX", "PEM" and so on, for log lines.
std::string_view GetStoreTypeName(CertStoreTypes type);
/// The OID of a name such as "PBES2-AES-256-CBC"; any other text as it is.
std::string_view PbeAlgorithmOid(std::string_view name);

}  // namespace CertMgrHelpers
}  // namespace vellumark
