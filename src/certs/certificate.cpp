#include "certs/certificate.h"

#include "certs/prepared_key.h"

#include "crypto/errors.h"
#include "keys/der_keys.h"
#include "keys/pem.h"
#include "keys/xml_keys.h"

namespace vellumark {

Certificate::Certificate() { RenewPreparedKey(); }

Certificate::Certificate(X509Certificate certificate)
    : store_type_(cstPEMKeyBlob), store_text_(certificate.encoded) {
  store_.Add(std::move(certificate));
  TakeSubjectFromStore();
  RenewPreparedKey();
}

void Certificate::RenewPreparedKey() { prepared_key_ = std::make_shared<PreparedKey>(); }

void Certificate::Reset() {
  RenewPreparedKey();
  store_.Reset();
  store_type_ = cstUser;
  store_text_.Clear();
  store_password_.Clear();
  subject_.Clear();
  placeholder_pem_.Clear();
}

Status Certificate::Load(std::string_view store, std::string_view password,
                         std::string_view subject, CertStoreTypes store_type, ByteString* log) {
  // The arguments may be this object's own texts.
  store_type_ = store_type;
  store_text_ = store;
  store_password_ = password;
  subject_ = subject;
  RenewPreparedKey();
  store_.Reset();
  return SetSubject(subject_, log);
}

Status Certificate::SetSubject(std::string_view subject, ByteString* log) {
  subject_ = subject;
  if (store_type_ == cstUser && subject_.empty()) return Status::Ok();

  placeholder_pem_.Clear();
  RenewPreparedKey();
  StoreLoadReport report;
  const Status loaded =
      store_.Load(store_text_, IsFileStoreType(store_type_), store_password_, &report);
  if (log) log->Append(report.log);
  if (!loaded.ok()) return SetError(loaded, report.error_text);

  if (const Status selected = store_.Select(subject_); !selected.ok()) {
    // Otherwise the first entry would stand in for the one that was asked for.
    store_.Reset();
    subject_.Clear();
    return SetError(selected, "Cannot find specified certificate.");
  }
  VM_TRY(CheckStoreKind(store_type_));
  store_type_ = store_.kind();
  TakeSubjectFromStore();
  return Status::Ok();
}

Status Certificate::SetEncoded(std::string_view data) {
  if (data.empty() || data.front() == '\0') return Status::Ok();
  ByteString encoded = data;

  if (store_type_ == cstPFXFile || store_type_ == cstPFXBlob || store_type_ == cstP7BFile ||
      store_type_ == cstP7BBlob) {
    // "MY" is the customary name of a system store, of which there is none here.
    if (store_.items().empty() && !store_text_.empty() && !store_text_.EqualsNoCase("MY")) {
      VM_TRY(SetSubject("*"));
    }
    if (FindEncoded(encoded)) return Status::Ok();
  }

  store_text_ = std::move(encoded);
  store_password_.Clear();
  subject_.Clear();
  placeholder_pem_.Clear();
  RenewPreparedKey();
  StoreLoadReport report;
  if (const Status loaded = store_.Load(store_text_, /*may_be_file=*/false, "", &report);
      !loaded.ok()) {
    return SetError(loaded, report.error_text);
  }
  store_type_ = store_.kind();
  TakeSubjectFromStore();
  return Status::Ok();
}

Status Certificate::CheckStoreKind(CertStoreTypes requested) {
  if (AcceptsStoreKind(requested, store_.kind())) return Status::Ok();
  return SetError(error::kCannotOpenStore,
                  "The certificate store could not be opened (0x80092002).");
}

bool Certificate::FindEncoded(std::string_view data) {
  CertificateStore wanted;
  const bool found = X509() && wanted.Load(data, /*may_be_file=*/false, "").ok() && wanted.X509() &&
                     store_.SelectByDer(wanted.X509()->encoded);
  if (found) {
    TakeSubjectFromStore();
    RenewPreparedKey();
  }
  return found;
}

void Certificate::TakeSubjectFromStore() {
  if (X509()) subject_ = X509()->tbs.subject_text;
}

bool Certificate::HasPrivateKey() const {
  const auto* token = store_.Current<SecurityKeyDescriptor>();
  if (!token) return store_.HasPrivateKey();
  const std::string_view handle = token->key.GetAttribute(pkcs11_item::kPrivateKeyHandle);
  return !handle.empty() && handle != "0";
}

AsymmetricKey::Kind Certificate::GetKeyKind() const {
  const AsymmetricKey* key = GetKey();
  return key ? key->kind : AsymmetricKey::Kind::kNone;
}

Status Certificate::GetEncoded(ByteString& out) {
  out = GetPem();
  if (X509() || !GetKey()) return Status::Ok();
  if (placeholder_pem_.empty()) {
    X509Certificate placeholder;
    const Status status = CertExport::MakePlaceholderCertificate(*GetKey(), placeholder);
    if (status == error::kFipsRefused)
      return SetError(status, "Unsupported certificate in FIPS mode.");
    if (!status.ok()) return error::kCannotEncodeCertificate;
    placeholder_pem_ = CertKeyUtil::EncodePem(placeholder.encoded, pem_label::kCertificate);
  }
  out = placeholder_pem_;
  return Status::Ok();
}

ByteString Certificate::GetPem() const {
  return X509() ? CertKeyUtil::EncodePem(GetDer(), pem_label::kCertificate) : ByteString();
}

std::string_view Certificate::GetDer() const { return X509() ? X509()->encoded.view() : ""; }

Status Certificate::GetXml(bool with_private, ByteString& out) {
  if (!X509()) return GetKeyXml(with_private && HasPrivateKey(), out);
  out.Clear();
  CertKeyUtil::WriteCertificateXml(GetDer(), out);
  return Status::Ok();
}

Status Certificate::GetKeyXml(bool with_private, ByteString& out) {
  if (GetKey()) return CertExport::WriteKeyXml(*GetKey(), with_private, out);
  out.Clear();
  return SetError(error::kNoCertificate,
                  "No certificate selected. Please select a certificate first.");
}

ByteString Certificate::GetPrivateKey() const {
  using CertKeyUtil::KeyEncoding;
  ByteString pem;
  return GetKey() && ExportPrivateKeyPkcs8(*GetKey(), KeyEncoding::kPem, pem).ok() ? pem : "";
}

ByteString Certificate::GetPublicKey() const {
  using CertKeyUtil::KeyEncoding;
  ByteString pem;
  return GetKey() && ExportPublicKey(*GetKey(), KeyEncoding::kPem, pem).ok() ? pem : "";
}

Status Certificate::Export(const ExportOptions& options, ByteString& out) {
  SetErrorText("");
  return CertExport::ExportStore(store_, options, this, out);
}

}  // namespace vellumark
