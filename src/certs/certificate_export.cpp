/*
 * Writes the current entry of a certificate store in a format chosen by name. ExportStore creates
 * an Exporter for a single call; its Run looks the name up in a table and calls the matching
 * member, and some members hand on to others, as Auto and Pem do. The members share the key, the
 * certificate and the wish for a private key taken at construction, and several check these first
 * through RequireKey. A refusal reaches the owner as an error text, and a failed export leaves the
 * output empty.
 */
#include "certs/certificate_export.h"

#include "core/number_util.h"
#include "core/string_util.h"
#include "keys/der_keys.h"
#include "keys/pem.h"
#include "keys/ssh_keys.h"
#include "keys/xml_keys.h"
#include "x509/certificate_creation.h"

namespace vellumark::CertExport {
namespace {

using Kind = AsymmetricKey::Kind;

/// One export, with a member for each format.
class Exporter {
 public:
  // Keeps references to the store, the options and the output, and pointers obtained from the
  // store, so all of them must outlive the exporter.
  Exporter(const CertificateStore& store, const ExportOptions& options, ConfigurableObject* owner,
           ByteString& out)
      : store_(store),
        certificate_(store.X509()),
        key_(store.GetKey()),
        options_(options),
        private_wanted_(options.with_private_key),
        owner_(owner),
        out_(out) {}

  Status Run() {
    // The search stops at the first match. Formats with a line length are matched by their
    // beginning, so that "OpenSSH|100" is found; the others must match as a whole, apart from
    // case.
    static constexpr struct {
      std::string_view name;
      Status (Exporter::*write)();
      bool takes_line_length = false;
    } kFormats[] = {
        {"Auto", &Exporter::Auto},
        {"PFX", &Exporter::Pfx},
        {"PKCS12", &Exporter::Pfx},
        {"P7B", &Exporter::P7b},
        {"X509", &Exporter::X509},
        {"XML", &Exporter::Xml},
        {"PKCS8", &Exporter::Pkcs8},
        {"PEM", &Exporter::Pem},
        {"PKCS1", &Exporter::Pkcs1},
        {"JWK", &Exporter::Jwk},
        {"PPK", &Exporter::Ppk},
        {"openssh", &Exporter::OpenSsh, true},
        {"ssh2publickey", &Exporter::Ssh2Public, true},
        {"ssh2privatekey", &Exporter::Ssh2Private, true},
    };
    // Checked before the format is looked up, so this refusal comes first even if the format name
    // is unknown.
    if (private_wanted_ && store_.Current<SecurityKeyDescriptor>()) {
      return Refuse("Cannot export PKCS#11 certificate's private key");
    }
    for (const auto& format : kFormats) {
      if (format.takes_line_length ? StartsWithNoCase(options_.format, format.name)
                                   : EqualsNoCase(options_.format, format.name)) {
        return (this->*format.write)();
      }
    }
    return Unsupported();
  }

 private:
  Status Refuse(std::string_view text) { return ReportError(owner_, error::kCannotExport, text); }

  Status Unsupported() {
    return ReportError(owner_, error::kUnsupportedExportFormat,
                       Concat("Unsupported export format: ", options_.format, '.'));
  }

  /// Fails without a key, and with `refusal` when a private key is wanted and absent.
  Status RequireKey(std::string_view refusal) {
    // After an Ok status key_ is not null, and it has its private half if one is wanted. Callers
    // rely on this when they dereference key_ without another check.
    if (!key_) return Unsupported();
    return private_wanted_ && !key_->HasPrivateKey() ? Refuse(refusal) : Status::Ok();
  }

  // Tells whether the entry is to be exported as a certificate rather than as a key. A PKCS#12
  // entry is either, depending on whether its private key is wanted.
  bool IsCertificateEntry() const {
    return store_.Current<X509Certificate>() || store_.Current<Pkcs7CertBag>() ||
           (store_.Current<Pkcs12Reader>() && !private_wanted_);
  }

  // Dereferences key_, so the caller must have ruled out null first, as Xml does through
  // RequireKey and Pem with its own test.
  bool IsRsaOrDsa() const { return key_->kind == Kind::kRsa || key_->kind == Kind::kDsa; }

  // The first attribute of that exact name wins, and the text is empty if there is none. The view
  // points into the options.
  std::string_view Comment() const {
    for (const auto& attribute : options_.attributes) {
      if (attribute.name == kCommentAttribute) return attribute.value;
    }
    return "";
  }

  int LineLength() const {
    constexpr int kDefault = 72;
    // "OpenSSH|100" splits into two items and gives 100. "OpenSSH" and "OpenSSH|" both leave one
    // item, since empty ones are skipped, and give 72.
    const auto items =
        StringList::Split(options_.format, "|", {.skip_empty = true, .trim_blanks = true});
    return items.size() >= 2 ? TextToInt(items.GetItem(1)) : kDefault;
  }

  // A certificate entry becomes a PEM certificate, a PKCS#12 entry whose private key is wanted
  // becomes a PFX again, and everything else is treated as a bare key.
  Status Auto() {
    if (IsCertificateEntry()) return X509();
    return store_.Current<Pkcs12Reader>() ? Pfx() : Pkcs8();
  }

  Status Pfx() {
    if (!key_) return Unsupported();
    const AsymmetricKey no_key;
    // An empty key goes to the writer unless a private key is both wanted and present, so the
    // private half does not get into a PFX for which it was not requested.
    const AsymmetricKey& key = private_wanted_ && key_->HasPrivateKey() ? *key_ : no_key;
    X509Certificate placeholder;
    // A PFX is built around a certificate, so a bare key gets a placeholder. It is created only if
    // certificate_ is null, and a failure to create it ends in the same refusal as a failure to
    // write.
    if ((certificate_ || MakePlaceholderCertificate(*key_, placeholder).ok()) &&
        X509Codec::WritePkcs12(certificate_ ? *certificate_ : placeholder, options_.password, key,
                               options_.pfx_algorithms, out_)
            .ok()) {
      return Status::Ok();
    }
    return Refuse("Cannot export to PFX/PKCS#12.");
  }

  Status P7b() {
    if (!certificate_) return Refuse("Cannot export key to P7B format.");
    const auto* bag = store_.Current<Pkcs7CertBag>();
    // A single certificate is wrapped into a new P7B, whereas an entry that already is a PKCS#7
    // bag is written with its own encoding unchanged.
    if (!bag) return X509Codec::WriteP7B({*certificate_}, out_);
    out_ = bag->der;
    return Status::Ok();
  }

  Status X509() {
    if (!certificate_) return Refuse("Cannot export key to X509 format.");
    out_ = CertKeyUtil::EncodePem(certificate_->encoded, pem_label::kCertificate);
    return Status::Ok();
  }

  Status Xml() {
    // A certificate entry is written as certificate XML before any key check, so the demands on
    // kind and private half below apply only to other entries.
    if (certificate_ && IsCertificateEntry()) {
      CertKeyUtil::WriteCertificateXml(certificate_->encoded, out_);
      return Status::Ok();
    }
    VM_TRY(RequireKey("Cannot export public key to XML private key format."));
    if (!IsRsaOrDsa()) return Refuse("Cannot export ECDSA key or EdDSA key to xml format.");
    return WriteKeyXml(*key_, private_wanted_, out_);
  }

  // Without a wish for the private key this writes the public key as PEM, so the format serves
  // both halves.
  Status Pkcs8() {
    VM_TRY(RequireKey("Cannot export public key to PKCS8 private key format."));
    return private_wanted_
               ? CertKeyUtil::WritePkcs8Pem(*key_, options_.password, out_)
               : CertKeyUtil::ExportPublicKey(*key_, CertKeyUtil::KeyEncoding::kPem, out_);
  }

  Status Pem() {
    if (!key_) return Unsupported();
    if (certificate_ && !private_wanted_) return X509();
    // RSA and DSA keys go to the traditional encoding and the remaining kinds to PKCS#8.
    return IsRsaOrDsa() ? Pkcs1() : Pkcs8();
  }

  Status Pkcs1() {
    VM_TRY(RequireKey("Cannot export public key to PKCS1/PEM private key format."));
    const Status status = private_wanted_
                              ? CertKeyUtil::WriteTraditionalPem(*key_, options_.password, out_)
                              : CertKeyUtil::WriteTraditionalPublicPem(*key_, out_);
    // The writer's own error code is replaced here, so the caller sees kCannotExport with a text
    // for the owner.
    return status.ok() ? status : Refuse("Cannot export to PKCS#1.");
  }

  Status Jwk() {
    VM_TRY(RequireKey("Canot export public key to JWK private key format."));
    // The attributes are put on a copy, since key_ points to the store's own key, which an export
    // must not alter. Only names with the JWK prefix are taken over.
    AsymmetricKey key = *key_;
    for (const auto& attribute : options_.attributes) {
      if (attribute.name.StartsWith(kJwkAttributePrefix))
        key.SetAttribute(attribute.name, attribute.value);
    }
    const Status status = CertKeyUtil::WriteJwk(key, private_wanted_, out_);
    // Only the unsupported algorithm is turned into a refusal with a text; other failures pass
    // through as they are.
    return status == error::kUnsupportedKeyFormat ? Refuse("Unsupported key algorithm.") : status;
  }

  Status Ppk() {
    if (!store_.HasPrivateKey()) return Refuse("Cannot export public key to PPK format.");
    // A copy again, so that the comment does not stay behind on the store's key.
    AsymmetricKey key = *key_;
    key.AddAttribute(kCommentAttribute, Comment());
    return CertKeyUtil::WritePpkKey(key, options_.password, out_);
  }

  Status OpenSsh() {
    VM_TRY(RequireKey("Cannot export public key to OpenSSHPrivateKey format."));
    if (!private_wanted_) {
      return CertKeyUtil::WriteSshPublicKey(*key_, SshPublicForm::kOneLine, LineLength(), Comment(),
                                            out_);
    }
    return CertKeyUtil::WriteOpenSshPrivateKey(*key_, options_.password,
                                               key_->GetAttribute(kCommentAttribute), out_);
  }

  Status Ssh2Public() {
    if (!key_) return Unsupported();
    return CertKeyUtil::WriteSshPublicKey(*key_, SshPublicForm::kRfc4716, LineLength(), Comment(),
                                          out_);
  }

  Status Ssh2Private() {
    if (!key_) return Unsupported();
    return CertKeyUtil::WriteSsh2PrivateKey(*key_, LineLength(), Comment(), options_.password,
                                            out_);
  }

  const CertificateStore& store_;
  const X509Certificate* certificate_;
  const AsymmetricKey* key_;
  const ExportOptions& options_;
  bool private_wanted_;
  ConfigurableObject* owner_;
  ByteString& out_;
};

}  // namespace

Status ExportStore(const CertificateStore& store, const ExportOptions& options,
                   ConfigurableObject* owner, ByteString& out) {
  // Cleared before the store and the options are read, so `out` must not be the buffer behind any
  // view in them. The second clearing below removes what a format had written before it failed.
  out.Clear();
  const Status status = Exporter(store, options, owner, out).Run();
  if (!status.ok()) out.Clear();
  return status;
}

Status MakePlaceholderCertificate(const AsymmetricKey& key, X509Certificate& out) {
  constexpr std::string_view kName = "CN=pem_cert";
  CertificateTemplate content{.subject = kName, .serial_hex = "01", .hash_name = "SHA1"};
  // Declared outside the branch because content.issuer_key points to it until CreateCertificate
  // has returned.
  AsymmetricKey throwaway;
  // A public key cannot sign its own certificate, so a temporary RSA key signs in its place.
  // Issuer and subject are then both "CN=pem_cert", although the signature does not come from the
  // certified key.
  if (!key.HasPrivateKey()) {
    VM_TRY(X509Codec::GenerateKey("RSA", 1024, throwaway));
    content.issuer = kName;
    content.issuer_key = &throwaway;
  }
  return X509Codec::CreateCertificate(key, content, out);
}

Status WriteKeyXml(const AsymmetricKey& key, bool with_private, ByteString& out) {
  out.Clear();
  if (key.kind == Kind::kRsa) {
    RsaKey rsa;
    // The flag asks for the public part only, so private numbers are not even fetched when they
    // are not to be written.
    VM_TRY(key.GetRsaKey(rsa, !with_private));
    return CertKeyUtil::WriteRsaKeyXml(std::move(rsa), with_private, out);
  }
  if (key.kind == Kind::kDsa) {
    DsaKey dsa;
    VM_TRY(key.GetDsaKey(dsa, !with_private));
    return CertKeyUtil::WriteDsaKeyXml(std::move(dsa), with_private, out);
  }
  // Other kinds end with an Ok status and empty output, so a caller that needs to tell them apart
  // must test the kind first, as Exporter::Xml does.
  return Status::Ok();
}

}  // namespace vellumark::CertExport
