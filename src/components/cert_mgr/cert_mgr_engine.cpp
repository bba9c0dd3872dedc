// CertMgrEngine: its settings, its log, and the selection of the current certificate.

#include "components/cert_mgr/cert_mgr_engine.h"

#include <algorithm>

#include "components/event_sink.h"
#include "core/string_util.h"
#include "http/socket_connection.h"
#include "keys/der_keys.h"
#include "keys/pem.h"
#include "keys/ssh_keys.h"
#include "x509/extensions.h"

namespace vellumark {
namespace {

// Stands in for both subject and issuer when the current entry has a key but no X.509 certificate.
constexpr std::string_view kPlaceholderName = "CN=pem_cert";
constexpr BoolWords kDigits{"1", "0"};

/// Only what is seen to hold nothing but certificates and public keys may be shown.
bool IsPublicContent(std::string_view content) {
  // One PEM block is enough to settle it here: the word is then sought in the whole text, in any
  // case, and not just in the labels.
  const ObjectArray<PemEntry> blocks = CertKeyUtil::ReadPemBlocks(content);
  if (!blocks.empty()) return FindNoCase(content, "PRIVATE") == std::string_view::npos;
  // Other content must load without a password, and each entry must have a key with no private
  // part. What fails to load counts as not public.
  CertificateStore store;
  if (!store.Load(content, /*may_be_file=*/false, "").ok()) return false;
  return std::all_of(store.items().begin(), store.items().end(), [](const CertStoreItem& item) {
    return !item.As<Pkcs12Reader>() && item.GetKey() && !item.GetKey()->HasPrivateKey();
  });
}

}  // namespace

void CertMgrEngine::UseSocketHost(SocketHost* host) {
  SocketBase::UseSocketHost(host);
  http_.UseSocketHost(host);
}

CertMgrEngine::CertMgrEngine() : http_(std::make_unique<SocketConnection>(), nullptr) {
  constexpr int kExchangeTimeoutMs = 10000;
  check_connection_.timeout_ms = kExchangeTimeoutMs;
  http_.Configure({.connection = &check_connection_});
  Reset();
  // Reset has just chosen cstPFXFile, so this must come after it: a new engine starts with
  // cstUser, a reset one with cstPFXFile.
  SetCertStoreType(cstUser);
}

void CertMgrEngine::Reset() {
  settings_ = {};
  subject_.Clear();
  exported_data_.Clear();
  certificate_.Reset();
  SetStorePassword("");
  SetCertStoreType(cstPFXFile);
  // LoadWorkingStore's callers and WriteCreatedStore take this name to mean that no store is set.
  SetCertStore(kNoStoreName).Ignore();
}

// Tries the fields of the certificate first, then the plain settings, then the answers that are
// computed, and hands what is left to SocketBase.
Status CertMgrEngine::Config(const ConfigRequest& request) {
  // Choosing a format turns the export of the private key back on. A host that wants it off must
  // set ExportPrivateKey after ExportFormat.
  if (request.NameIs("ExportFormat") && !request.query) settings_.export_private_key = true;
  ByteString ignored;
  if (ConfigCertificateField(request) ||
      ApplySetting(request,
                   {{"CertComment", &settings_.comment},
                    {"CertValidityTime", &settings_.validity_time},
                    {"CertValidityOffset", &settings_.validity_offset},
                    {"CertSignatureAlgorithm", &settings_.signature_algorithm},
                    {"CertPublicKeyAlgorithm", &settings_.public_key_algorithm},
                    {"CertKeyLength", &settings_.key_length},
                    {"CertUsageFlags", &settings_.usage_flags},
                    {"ExportPrivateKey", &settings_.export_private_key},
                    {"ExportFormat", &settings_.export_format},
                    {"CertificateOutputFormat", &settings_.output_format},
                    {"EncodeExportedCert", &settings_.encode_exported},
                    {"PFXKeyEncryptionAlgorithm", &settings_.pfx_key_encryption},
                    {"PFXCertEncryptionAlgorithm", &settings_.pfx_certificate_encryption},
                    {"TokenLabel", &settings_.token_label},
                    {"CACerts", &ca_certificates_},
                    {"SSLCACerts", &ca_certificates_},
                    {"SerialNumber", &serial_number_},
                    {"MaskSensitiveData", &mask_sensitive_data_},
                    {"MaskSensitive", &mask_sensitive_data_},
                    {"CSRKey", &ignored}},
                   kDigits)) {
    return Status::Ok();
  }
  if (request.query && (request.NameIs("ExportedCert") || request.NameIs("SavedCert"))) {
    // The stored data itself becomes hex, so exported_data() returns the hex text from then on.
    // Bytes 30 82 become "3082", which has no 8-bit characters, so a second query does not encode
    // it again.
    if (Has8Bit(exported_data_)) exported_data_.HexEncodeInPlace(/*lower_case=*/true);
    return ReturnConfigText(exported_data_);
  }
  if (request.query && request.NameIs("ImportCertFormat")) return ReturnConfigText("");
  if (request.query && request.NameIs("CreatedKey")) return AnswerCreatedKey();
  return SocketBase::Config(request);
}

// An assignment is for the next certificate to be created; a query asks the current one.
bool CertMgrEngine::ConfigCertificateField(const ConfigRequest& request) {
  // Returns whether the name was one of these, not whether the value was good. For an assignment
  // the answer is worked out too, but dropped.
  ByteString answer;
  if (request.NameIs("SubjectAltNames") || request.NameIs("CertSubjectAltNames")) {
    if (!request.query) settings_.subject_alt_names = request.value;
    answer = certificate_.GetSubjectAltNames(/*with_types=*/true);
  } else if (request.NameIs("CertUsage")) {
    if (!request.query) settings_.usage_flags = X509Codec::KeyUsageFromNames(request.value);
    answer = certificate_.GetUsage();
  } else if (request.NameIs("CertExtendedKeyUsage")) {
    if (!request.query) settings_.extended_key_usage = request.value;
    answer = certificate_.GetExtendedKeyUsage();
  } else {
    return false;
  }
  if (request.query) ReturnConfigText(answer).Ignore();
  return true;
}

// Answers the key from the last successful CreateKey as two PEM texts, the private one first.
// Until there is one, the answer is an empty text and no error.
Status CertMgrEngine::AnswerCreatedKey() {
  using CertKeyUtil::KeyEncoding;
  if (!created_key_.HasPrivateKey()) return ReturnConfigText("");
  ByteString private_pem;
  ByteString public_pem;
  VM_TRY(ExportPrivateKeyPkcs8(created_key_, KeyEncoding::kPem, private_pem));
  VM_TRY(ExportPublicKey(created_key_, KeyEncoding::kPem, public_pem));
  return ReturnConfigText(Concat(private_pem, "\r\n", public_pem));
}

// Copies the certificate's own error text to the engine, where the host looks for it; success
// passes through.
Status CertMgrEngine::FromCertificate(Status status) {
  return status.ok() ? status : SetError(status, certificate_.last_error_text());
}

// Asks for a loaded entry, whereas RequireKey asks for a key. An entry without a key passes here
// and fails there, with the same message.
Status CertMgrEngine::RequireCertificate() {
  if (!certificate_.store().items().empty()) return Status::Ok();
  return SetError(error::kNoCertificate,
                  "No certificate selected.  Please select a certificate first.");
}

Status CertMgrEngine::RequireKey(const AsymmetricKey*& key) {
  key = certificate_.store().GetKey();
  if (key) return Status::Ok();
  return SetError(error::kNoCertificate,
                  "No certificate selected.  Please select a certificate first.");
}

// As in the two methods below, `out` is left alone when there is no key, because RequireKey
// returns first.
Status CertMgrEngine::CopyRsaKey(RsaKey& out, bool public_only) {
  const AsymmetricKey* key = nullptr;
  VM_TRY(RequireKey(key));
  return key->GetRsaKey(out, public_only);
}

Status CertMgrEngine::CopyDsaKey(DsaKey& out, bool public_only) {
  const AsymmetricKey* key = nullptr;
  VM_TRY(RequireKey(key));
  return key->GetDsaKey(out, public_only);
}

Status CertMgrEngine::CopyEcKey(EcKey& out, bool public_only) {
  const AsymmetricKey* key = nullptr;
  VM_TRY(RequireKey(key));
  return key->GetEcKey(out, public_only);
}

ByteString CertMgrEngine::GetPublicKeyXml() {
  ByteString xml;
  certificate_.GetKeyXml(/*with_private=*/false, xml).Ignore();
  return xml;
}

ByteString CertMgrEngine::GetPrivateKeyXml() {
  ByteString xml;
  if (certificate_.HasPrivateKey()) certificate_.GetKeyXml(/*with_private=*/true, xml).Ignore();
  return xml;
}

// The event runs the host's handler, which may change settings in the middle of an operation.
// Callers copy what has to stay the same across a log line.
void CertMgrEngine::LogInfo(std::string_view message) {
  if (log_level() >= 1) Fire(*this, Event::kLog, {1, message, "Info"});
}

void CertMgrEngine::LogStoreContent(std::string_view title, std::string_view content,
                                    bool may_be_file) {
  constexpr int kLevel = 3;
  // Leaves before the file is read and parsed, so that work is done from level 3 on.
  if (log_level() < kLevel) return;
  ByteString file_content;
  // `content` may now point into `file_content`, which must therefore outlive this block. If the
  // file cannot be read, the name itself is judged as content below.
  if (may_be_file && FileHandle::ReadFile(content, file_content).ok()) content = file_content;

  ByteString line = Concat(title, ": \n");
  // The check comes before any content is appended, so a store with a private key, or one that
  // cannot be read without its password, shows as asterisks.
  if (!IsPublicContent(content)) {
    line.Append("******");
  } else if (Has8Bit(content)) {
    line.AppendBase64(content, {.line_length = Base64Format::kPemLineLength});
  } else {
    line.Append(content);
  }
  Fire(*this, Event::kLog, {kLevel, line.view(), "Certificate Store"});
}

Status CertMgrEngine::SetCertStore(std::string_view store) {
  // Loads read this copy. CreatePfxStore may later replace it without changing the store blob of
  // the base class.
  working_store_ = store;
  return SetStoreBlob(working_store_);
}

void CertMgrEngine::SetCertStoreType(CertStoreTypes type) {
  // Both kinds start out equal. SetCertSubject may then replace store_kind() with a detected kind,
  // while creation and SetCertEncoded keep to the requested one.
  requested_store_kind_ = type;
  set_store_kind(type);
}

// A store of another kind than was asked for is accepted once it has loaded.
Status CertMgrEngine::LoadWorkingStore(std::string_view subject, CertStoreTypes type) {
  ByteString log;
  const Status status = certificate_.Load(working_store_, store_password(), subject, type, &log);
  // kCannotOpenStore with entries present is the sign of a store of another kind; without entries
  // it is a real failure.
  const bool other_kind =
      status == error::kCannotOpenStore && !certificate_.store().items().empty();
  // Taken before the reset and the log event, since either could change the text that the failure
  // is reported with.
  const ByteString error_text = certificate_.last_error_text();
  if (!status.ok() && !other_kind) certificate_.Reset();
  LogInfo(log);
  return status.ok() || other_kind ? Status::Ok() : SetError(status, error_text);
}

// The comment of the loaded key becomes the CertComment setting. Without a key the earlier comment
// stays.
void CertMgrEngine::TakeKeyComment() {
  if (const AsymmetricKey* key = certificate_.GetKey())
    settings_.comment = key->GetAttribute(kCommentAttribute);
}

Status CertMgrEngine::SetCertSubject(std::string_view subject) {
  // Copied before the reset, since `subject` may be the view that GetCertSubject returned, which
  // points into the certificate being cleared.
  const ByteString selector = subject;
  certificate_.Reset();
  if (selector.empty()) return Status::Ok();

  LogInfo(Concat("Parsing certificate: \n\tSubject: ", selector, "\n\tStore Type: ",
                 CertMgrHelpers::GetStoreTypeName(store_kind()), "\n\tPassword: ******"));
  LogStoreContent("Store content", working_store_, IsFileStoreType(store_kind()));
  // Set before the load, so the selector is remembered even when the load fails.
  subject_ = selector;
  VM_TRY(LoadWorkingStore(selector, store_kind()));
  // From here on cstAuto gives way to the kind that was found; requested_store_kind_ still says
  // cstAuto.
  if (store_kind() == cstAuto) set_store_kind(certificate_.GetStoreType());
  TakeKeyComment();
  return Status::Ok();
}

// Looks for the certificate in the working store first, where its entry may come with a private
// key, and loads the data by itself when that finds nothing.
Status CertMgrEngine::SetCertEncoded(std::string_view data) {
  const ByteString encoded = data;
  certificate_.Reset();
  // Data that begins with a zero byte counts as empty and just clears the selection.
  if (encoded.empty() || encoded[0] == '\0') return Status::Ok();

  if (!working_store_.empty() && working_store_ != kNoStoreName) {
    LogStoreContent("Store content", working_store_, IsFileStoreType(requested_store_kind_));
    LogInfo(Concat("Parsing certificate: \n\tStore Type: ",
                   CertMgrHelpers::GetStoreTypeName(requested_store_kind_),
                   "\n\tPassword: ******"));
    // "*" loads the store with no particular subject, and FindEncoded then moves to the wanted
    // entry. A failure here is not returned: the data itself is tried next.
    if (LoadWorkingStore("*", requested_store_kind_).ok() && certificate_.FindEncoded(encoded)) {
      return Status::Ok();
    }
  }

  LogStoreContent("Encoded certificate content", encoded, /*may_be_file=*/false);
  const Status status = certificate_.Load(encoded, "", "", cstPEMKeyBlob);
  // What counts is whether an entry was loaded, not the status: a failed status with an entry is
  // still a success.
  if (certificate_.store().items().empty()) return FromCertificate(status);
  // Data without an X.509 certificate is a bare key, and its comment is taken over.
  if (!certificate_.X509()) TakeKeyComment();
  return Status::Ok();
}

Status CertMgrEngine::ReadCertificate(std::string_view file_name) {
  constexpr int kFileErrorNumber = 287;
  ByteString content;
  const Status status = FileHandle::ReadFile(file_name, content);
  if (status.ok()) return SetCertEncoded(content);
  // A file that cannot be opened is reported as kNoStore, while a failure in reading keeps its own
  // status. Both set the same error number with a different text.
  const bool opened = status != error::kCannotOpenForReading;
  SetErrorCodeText(
      opened ? "Could not read from certificate file." : "Could not open certificate file.",
      kFileErrorNumber, "");
  return opened ? status : error::kNoStore;
}

std::string_view CertMgrEngine::GetCertSubject() const {
  return certificate_.X509() ? certificate_.X509()->tbs.subject_text.view() : kPlaceholderName;
}

std::string_view CertMgrEngine::GetCertIssuer() const {
  return certificate_.X509() ? certificate_.GetIssuer() : kPlaceholderName;
}

std::string_view CertMgrEngine::GetCertPublicKeyAlgorithm() const {
  // Indexed by the value of the key kind, so the order must follow that enumeration, and a new
  // kind needs a name here. The first entry is for no key.
  constexpr std::string_view kNamesByKind[] = {"", "RSA", "DSA", "IdEcPublicKey", "EdDSA"};
  return kNamesByKind[static_cast<int>(certificate_.GetKeyKind())];
}

int CertMgrEngine::GetCertUsageFlags() const {
  const int flags = certificate_.GetUsageFlags();
  // A certificate that gives no flags, or none being loaded, answers with the flags set for the
  // next one to be created.
  return flags != 0 ? flags : settings_.usage_flags;
}

std::string_view CertMgrHelpers::GetStoreTypeName(CertStoreTypes type) {
  // Indexed by the value of the type, so the order is fixed: 0 gives "User", and 2 and 3 both give
  // "PFX". Values outside the table are handled below it.
  constexpr std::string_view kNames[] = {"User",
                                         "Machine",
                                         "PFX",
                                         "PFX",
                                         "JKS",
                                         "JKS",
                                         "PEM",
                                         "PEM",
                                         "Public Key",
                                         "Public Key",
                                         "SSH Public Key",
                                         "P7B",
                                         "P7B",
                                         "SSH Public Key",
                                         "PPK",
                                         "PPK",
                                         "XML",
                                         "XML",
                                         "JWK",
                                         "JWK"};
  if (type >= 0 && type < std::ssize(kNames)) return kNames[type];
  return type == cstAuto ? "Auto" : "Unknown";
}

}  // namespace vellumark
