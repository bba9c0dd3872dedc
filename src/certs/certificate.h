#pragma once

#include <memory>
#include <string_view>

#include "certs/certificate_export.h"
#include "certs/store/certificate_store.h"
#include "core/configurable_object.h"

namespace vellumark {

/// The pattern of a certificate's date texts, which are UTC.
inline constexpr std::string_view kCertificateDatePattern = "dd-MMM-yyyy HH:mm:ss";

struct CertificatePurpose;
class PreparedKey;

/// Where Certificate::GetChain looks for issuers, beside the certificate's own store.
struct ChainOptions {
  /// The content of a store whose certificates are not trusted for being there.
  std::string_view ca_store = {};
  /// Lower-case SHA-256 thumbprints, joined by ",", that exclude the last certificate of ca_store.
  std::string_view excluded_thumbprints = {};
  /// Files of trusted certificates, joined by ";". Those of the second list may be missing.
  std::string_view trusted_file_stores = {};
  std::string_view more_file_stores = {};
  /// The chain_flag bits.
  int flags = 0;
  /// With a purpose, the path is judged as RFC 5280 section 6.1 asks for that use of the end
  /// entity's key, the system's CA bundle among the anchors, and the path that breaks the fewest
  /// rules is kept: its faults set chain_status::kPolicyViolated and a line each in `findings`.
  const CertificatePurpose* purpose = nullptr;
  StringArray* findings = nullptr;
};

namespace chain_flag {
inline constexpr int kIgnoreValidity = 0x01;
inline constexpr int kAcceptSelfIssuedRoot = 0x10;
}  // namespace chain_flag

namespace chain_status {
inline constexpr int kOutOfDate = 0x01;
inline constexpr int kPolicyViolated = 0x08;
inline constexpr int kUntrusted = 0x20;
}  // namespace chain_status

/// A certificate as hosts and engines see it: a store given by type, text and password, and the
/// entry of it that is selected, with its private key if the store has one. A getter that has
/// nothing to tell answers an empty text or 0.
class Certificate : public ConfigurableObject {
 public:
  Certificate();
  /// As SetEncoded with the certificate's DER, without reading it again.
  explicit Certificate(X509Certificate certificate);

  void Reset();
  Status Load(std::string_view store, std::string_view password, std::string_view subject,
              CertStoreTypes store_type, ByteString* log = nullptr);

  /// These three take effect at the next SetSubject or SetEncoded.
  void SetStore(std::string_view text) { store_text_ = text; }
  void SetStorePassword(std::string_view password) { store_password_ = password; }
  void SetStoreType(CertStoreTypes type) { store_type_ = type; }
  /// Loads the store and selects as CertificateStore::Select does.
  Status SetSubject(std::string_view subject, ByteString* log = nullptr);
  /// Selects this certificate in a PFX or P7B store, so that it keeps its key; otherwise the data,
  /// in any format, becomes the store.
  Status SetEncoded(std::string_view data);
  /// Selects the certificate in `data` if the store has it.
  bool FindEncoded(std::string_view data);

  const ByteString& GetStore() const { return store_text_; }
  const ByteString& GetStorePassword() const { return store_password_; }
  CertStoreTypes GetStoreType() const { return store_type_; }
  const ByteString& GetSubject() const { return subject_; }
  const ByteString& GetLoadedPassword() const { return store_.password(); }
  const CertificateStore& store() const { return store_; }

  /// The selected certificate and its key, private if at hand. Either may be null.
  const X509Certificate* X509() const { return store_.X509(); }
  const AsymmetricKey* GetKey() const { return store_.GetKey(); }
  /// Also true for a key that stays on its token.
  bool HasPrivateKey() const;
  AsymmetricKey::Kind GetKeyKind() const;
  bool IsRsaKey() const { return GetKeyKind() == AsymmetricKey::Kind::kRsa; }
  bool IsEcKey() const { return GetKeyKind() == AsymmetricKey::Kind::kEc; }
  bool IsEdwardsKey() const { return GetKeyKind() == AsymmetricKey::Kind::kEdwards; }
  /// What private operations have made ready of the selected key, shared by the copies of this
  /// certificate while they hold the same key; null after a move.
  PreparedKey* prepared_key() const { return prepared_key_.get(); }

  // Fields.

  ByteString GetEffectiveDate() const;
  ByteString GetExpirationDate() const;
  std::string_view GetIssuer() const;
  /// Lower-case hex with any sign octet; "00" without a certificate.
  ByteString GetSerialNumber() const;
  std::string_view GetVersion() const;
  std::string_view GetSignatureAlgorithm() const;
  std::string_view GetSignatureAlgorithmOid() const;
  std::string_view GetPublicKeyAlgorithm() const;
  std::string_view GetPublicKeyAlgorithmOid() const;
  int GetPublicKeyLength() const;
  ByteString GetSubjectAltNames(bool with_types = false) const;
  ByteString GetUsage() const;
  int GetUsageFlags() const;
  ByteString GetExtendedKeyUsage() const;
  ByteString GetCrlDistributionPoints() const;
  StringList GetCrlDistributionPointList() const;
  ByteString GetOcspUrl() const;
  ByteString GetCaIssuersUrl() const;
  /// Lower-case hex.
  ByteString GetSubjectKeyIdentifier() const;
  /// The SSH fingerprint of the key.
  ByteString GetFingerprint() const { return Fingerprint("MD5"); }
  ByteString GetFingerprintSha1() const { return Fingerprint("SHA1"); }
  ByteString GetFingerprintSha256() const { return Fingerprint("SHA256"); }
  /// The digest of the certificate; for a bare key, its fingerprint.
  ByteString GetThumbprintMd5() const { return Thumbprint("MD5"); }
  ByteString GetThumbprintSha1() const { return Thumbprint("SHA1"); }
  ByteString GetThumbprintSha256() const { return Thumbprint("SHA256"); }

  int GetExtensionCount() const;
  std::string_view GetExtensionOid(int index) const;
  bool GetExtensionCritical(int index) const;
  /// The DER inside the extension's OCTET STRING.
  ByteString GetExtensionValue(int index) const;
  ByteString GetExtensionValueByOid(std::string_view oid) const;
  bool HasExtension(std::string_view oid) const;

  // Encodings.

  /// The certificate as PEM; for a bare key, a placeholder certificate that carries it.
  Status GetEncoded(ByteString& out);
  ByteString GetPem() const;
  std::string_view GetDer() const;
  /// The certificate as X509Data, or else the key as GetKeyXml writes it.
  Status GetXml(bool with_private, ByteString& out);
  Status GetKeyXml(bool with_private, ByteString& out);
  /// Unencrypted PKCS#8 and SubjectPublicKeyInfo, as PEM.
  ByteString GetPrivateKey() const;
  ByteString GetPublicKey() const;
  Status Export(const ExportOptions& options, ByteString& out);

  // Chains.

  /// By name and by signature.
  bool IsIssuedBy(const Certificate& issuer) const;
  /// The issuers that can be found, after this certificate. A chain that ends short of a trusted
  /// certificate is no failure: `status` receives the chain_status bits.
  Status GetChain(const ChainOptions& options, ObjectArray<Certificate>& chain, int& status);

 private:
  Status GetJudgedChain(const ChainOptions& options, PointerList<const X509Certificate> own,
                        ObjectArray<Certificate>& chain, int& status);
  Status CheckStoreKind(CertStoreTypes requested);
  void TakeSubjectFromStore();
  ByteString Fingerprint(std::string_view algorithm) const;
  ByteString Thumbprint(std::string_view algorithm) const;
  const X509Extension* ExtensionAt(int index) const;
  /// Whenever the store changes, so that no copy with another key shares the prepared one.
  void RenewPreparedKey();

  CertificateStore store_;
  CertStoreTypes store_type_ = cstUser;
  ByteString store_text_;
  ByteString store_password_;
  ByteString subject_;
  /// Making one costs a key pair, so it is kept until the store changes.
  ByteString placeholder_pem_;
  std::shared_ptr<PreparedKey> prepared_key_;
};

}  // namespace vellumark
