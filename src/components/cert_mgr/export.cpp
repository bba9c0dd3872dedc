// CertMgrEngine: writing the current certificate.

#include "asn1/der/oids.h"
#include "components/cert_mgr/cert_mgr_engine.h"
#include "core/replacement_file.h"
#include "core/string_util.h"
#include "keys/pem.h"
#include "keys/ssh_keys.h"

namespace vellumark {
namespace {

// Writes the current certificate in two ways: ExportCertificate follows the export settings and
// may include the private key, while SaveCertificate follows the output format and leaves the key
// out. Both clear exported_data_, require a certificate, build options through MakeExportOptions,
// let the certificate fill exported_data_ and finish in WriteExportedData, which writes that
// buffer to a file if one is named. Formats that are nothing but a private key are refused before
// the certificate is asked to export. The table turns the encryption names accepted in the PFX
// settings into object identifiers.
constexpr struct {
  std::string_view name;
  std::string_view oid;
} kPbeAlgorithms[] = {
    {"PBES2-AES-256-CBC", oid::kAes256Cbc},
    {"PBES2-AES-128-CBC", oid::kAes128Cbc},
    {"PBES2-DES-EDE3-CBC", oid::kDesEde3Cbc},
    {"PBES1-RC4-128", oid::kPkcs12Rc4Bits128},
    {"PBES1-RC4-40", oid::kPkcs12Rc4Bits40},
    {"PBES1-3-KeyTripleDES-CBC", oid::kPkcs12TripleDes},
    {"PBES1-2-KeyTripleDES-CBC", oid::kPkcs12TwoKeyTripleDes},
    {"PBES1-RC2-128-CBC", oid::kPkcs12Rc2Bits128},
    {"PBES1-RC2-40-CBC", oid::kPkcs12Rc2Bits40},
};

// Two formats hold nothing but a private key.
bool IsPrivateKeyFormat(std::string_view format) {
  // PPK must match whole, while the other name is matched as a prefix, so text that follows it
  // doesn't get a format past the refusal.
  return EqualsNoCase(format, "PPK") || StartsWithNoCase(format, "ssh2privatekey");
}

}  // namespace

// Names match by exact case, unlike the format names. Text that matches no row comes back
// unchanged, so a setting may hold an object identifier itself: "PBES2-AES-256-CBC" gives
// oid::kAes256Cbc, "pbes2-aes-256-cbc" gives itself. That result is a view of the caller's text
// and lives no longer than it.
std::string_view CertMgrHelpers::PbeAlgorithmOid(std::string_view name) {
  for (const auto& row : kPbeAlgorithms) {
    if (row.name == name) return row.oid;
  }
  return name;
}

// Asked for no private key, a format that holds one is refused rather than written with it.
Status CertMgrEngine::RefusePrivateKeyFormat(std::string_view setting, std::string_view format) {
  return SetError(error::kInvalidParameter,
                  Concat(setting, " \"", format,
                         "\" holds the private key, which was not asked for: set ExportPrivateKey "
                         "and call exportCertificate to write it."));
}

// Password and with_private_key keep their defaults here. ExportCertificate sets both afterwards;
// SaveCertificate sets neither and so relies on the default leaving the key out.
ExportOptions CertMgrEngine::MakeExportOptions(std::string_view format) const {
  ExportOptions options{.format = format};
  if (!settings_.comment.empty())
    options.attributes.push_back({kCommentAttribute, settings_.comment});
  // The order matters: the key's algorithm comes first, the certificate's second.
  options.pfx_algorithms = {CertMgrHelpers::PbeAlgorithmOid(settings_.pfx_key_encryption),
                            CertMgrHelpers::PbeAlgorithmOid(settings_.pfx_certificate_encryption)};
  return options;
}

// Attributes without a JWK member name are passed over, and private members are logged as
// asterisks so that key material stays out of the log. Without a key, or without a named member,
// nothing is logged.
void CertMgrEngine::LogJwkMembers() {
  if (!certificate_.GetKey()) return;
  ByteString text;
  for (const auto& attribute : certificate_.GetKey()->attributes) {
    const std::string_view member = JwkMemberName(attribute.name);
    if (member.empty()) continue;
    text.Append(Concat("\n\t", member, ": ",
                       IsPrivateJwkMember(member) ? "******" : attribute.value.view()));
  }
  if (!text.empty()) LogInfo(text);
}

Status CertMgrEngine::ExportCertificate(std::string_view file_name, std::string_view password) {
  // Cleared before the first check, so that a call refused below doesn't leave the previous export
  // to be taken for its own.
  exported_data_.Clear();
  VM_TRY(RequireCertificate());
  LogInfo(Concat("Exporting certificate: \n\tExport Format: ", settings_.export_format,
                 "\n\tExport Private Key: ", settings_.export_private_key ? "True" : "False",
                 "\n\tPFXFile: ", file_name, "\n\tPassword: ******\n\tCurrent Certificate Type: ",
                 CertMgrHelpers::GetStoreTypeName(certificate_.GetStoreType())));
  if (settings_.export_format.EqualsNoCase("JWK")) LogJwkMembers();
  if (!settings_.comment.empty()) LogInfo(Concat("\n\tComment: ", settings_.comment));

  ExportOptions options = MakeExportOptions(settings_.export_format);
  options.password = password;
  options.with_private_key = settings_.export_private_key;
  if (!options.with_private_key && IsPrivateKeyFormat(options.format)) {
    return RefusePrivateKeyFormat("ExportFormat", settings_.export_format);
  }
  VM_TRY(FromCertificate(certificate_.Export(options, exported_data_)));
  // Both must hold for the file to be opened as secret: asking for a key that the certificate
  // lacks still writes an ordinary file.
  const bool is_private = certificate_.HasPrivateKey() && options.with_private_key;
  LogInfo("Successfully exported certificate.");

  if (settings_.encode_exported) EncodeExportedData();
  if (!file_name.empty())
    LogInfo(Concat("Writing exported certificate data to file: ", file_name, '.'));
  return WriteExportedData(file_name, is_private);
}

// Works in place on exported_data_, so it must run after the export and before the write. P7B
// becomes PEM labelled PKCS7, PKCS12 and PFX become bare Base64 lines, and other formats stay as
// exported.
void CertMgrEngine::EncodeExportedData() {
  const ByteString& format = settings_.export_format;
  const bool is_p7b = format.EqualsNoCase("P7B");
  if (!is_p7b && !format.EqualsNoCase("PKCS12") && !format.EqualsNoCase("PFX")) return;
  LogInfo("Encoding the exported certificate data in Base64 format.");
  // The binary form is moved out because the encoded text goes into the same member; the append
  // below counts on finding it empty.
  const ByteString binary = std::move(exported_data_);
  if (is_p7b) {
    exported_data_ = CertKeyUtil::EncodePem(binary, "PKCS7");
  } else {
    exported_data_.AppendBase64(binary, {.line_length = Base64Format::kPemLineLength});
  }
}

std::string_view CertMgrEngine::GetOutputFormat() const {
  const ByteString& format = settings_.output_format;
  return format.EqualsNoCase("OpenSSHPublicKey") ? "OpenSSH" : format.view();
}

Status CertMgrEngine::SaveCertificate(std::string_view file_name) {
  exported_data_.Clear();
  VM_TRY(RequireCertificate());
  const ByteString& format = settings_.output_format;
  const ExportOptions options = MakeExportOptions(GetOutputFormat());
  // Saving writes the certificate without its private key.
  if (IsPrivateKeyFormat(options.format))
    return RefusePrivateKeyFormat("CertificateOutputFormat", format);
  const Status status = certificate_.Export(options, exported_data_);
  // Singled out so that the error names the setting as the host wrote it, not the name that
  // GetOutputFormat may have put in its place.
  if (status == error::kUnsupportedExportFormat) {
    return SetError(error::kInvalidParameter,
                    Concat("CertificateOutputFormat \"", format, "\" not supported."));
  }
  VM_TRY(FromCertificate(status));
  return WriteExportedData(file_name, /*holds_private_key=*/false);
}

Status CertMgrEngine::WriteExportedData(std::string_view file_name, bool holds_private_key) {
  // Without a file name the call succeeds and the result is left in exported_data_.
  if (file_name.empty()) return Status::Ok();
  // Written beside its name and renamed over it once whole; a private key is its owner's alone,
  // whatever the file that it replaces allowed.
  ReplacementFile file;
  if (!file.Open(file_name, {.secret = holds_private_key}).ok()) {
    return SetError(error::kCannotOpenForWriting,
                    Concat("Can't open certificate file. ", file.ErrorText()));
  }
  // Commit runs only if the write succeeded, so a failed write does not replace the existing file.
  if (!file.Write(exported_data_).ok() || !file.Commit().ok()) {
    return SetError(error::kWriteFailed,
                    Concat("Can't write to certificate file. ", file.ErrorText()));
  }
  return Status::Ok();
}

}  // namespace vellumark
