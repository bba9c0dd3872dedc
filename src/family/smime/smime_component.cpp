#include "family/smime/smime_component.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "core/file_system.h"
#include "core/replacement_file.h"
#include "core/string_util.h"
#include "family/mime/mime_header.h"
#include "family/smime/smime_errors.h"
#include "x509/oid_names.h"

namespace vellumark {
namespace {

constexpr size_t kAlgorithmTextSize = 99;
constexpr size_t kBase64Probe = 5000;

void NormalizeLineBreaks(ByteString& text) {
  text.ReplaceAll("\r\n", "\n");
  text.ReplaceAll("\n", "\r\n");
}

}  // namespace

Status SmimeFileSource::Open(std::string_view path) {
  const ByteString name = path;
  if (!file_.OpenRead(path).ok()) {
    const bool missing = access(name.c_str(), F_OK) != 0;
    return SetError(error::kSmimeSourceFile,
                    Concat(missing ? "Could not find file '" : "Could not open file '", path,
                           missing ? "'." : "' for reading."));
  }
  size_ = file_.GetSize();
  read_ = 0;
  if (size_ < 0) {
    file_.Close().Ignore();
    return SetError(error::kSmimeSourceFile,
                    Concat("Could not open file '", path, "' for reading."));
  }
  return Status::Ok();
}

Status SmimeFileSource::Fill() {
  const auto want = static_cast<size_t>(std::min<int64_t>(size_ - read_, kStageChunkSize));
  if (want == 0) {
    End();
    return Status::Ok();
  }
  std::vector<char> buffer(want);
  size_t count = 0;
  if (!file_.Read(buffer, count).ok()) return SetError(error::kSmimeFileAccess, "Can't read file.");
  if (count == 0) {
    End();
    return Status::Ok();
  }
  Emit({buffer.data(), count});
  read_ += static_cast<int64_t>(count);
  return Status::Ok();
}

SmimeComponent::SmimeComponent() { Reset(); }

void SmimeComponent::Reset() {
  use_crypto_api = false;
  signer_info_type = 0;
  recipient_info_type = 0;
  include_certificates = true;
  detached_signature = true;
  apply_b64_encoding = true;
  include_internal_headers = true;
  include_headers = false;
  generate_signature_timestamp = true;
  use_pss = false;
  use_random_filling = true;
  require_pss = false;
  require_oaep = false;
  overwrite = true;
  use_algorithm_oids = false;
  parse_internal_headers = true;
  normalize_mic = false;
  normalize_crlf = false;
  process_transfer_encoding_for_result = true;
  apply_transfer_encoding_ = false;
  oaep_rsa_hash_algorithm = "SHA256";
  oaep_mgf1_hash_algorithm.Clear();
  oaep_params.Clear();
  SetInputHeaders("");
  SetOutputHeaders("");
  for (ByteString* text : {&input_message, &input_file, &output_file, &output_message,
                           &input_content_type, &input_content_transfer_encoding, &signature_scheme,
                           &encryption_padding_scheme, &file_contents_, &result_}) {
    text->Clear();
  }
  recipient_certs.clear();
  certificate = {};
  signer_cert = {};
  SetEncryptionAlgorithm("3DES");
  SetSignatureHashAlgorithm("SHA256");
}

Status SmimeComponent::Do(int operation) {
  ClearErrorText();
  set_last_error_code(0);
  operation_ = operation;
  if (operation == 0) return Status::Ok();
  // What an earlier operation made must not reach this one's output file.
  result_.Clear();
  // A file that cannot be read leaves its text; the operation then fails on its own input.
  if (operation != kReset) PrepareInput().Ignore();
  if (!output_file.empty() && !overwrite && access(output_file.c_str(), F_OK) == 0) {
    const Status refused =
        SetError(error::kSmimeOutputExists, "OutputFile already exists and Overwrite is False.");
    set_last_error_code(refused.code());
    return refused;
  }

  // Writing the input over itself would empty it while it is still read.
  const bool writes = operation != kReset && operation != kGetRecipientInfo &&
                      operation != kGetSignerCertInfo && operation <= kDecompress;
  if (writes && !output_file.empty() && !input_file.empty() &&
      IsSameFile(output_file, input_file)) {
    const Status refused = SetError(error::kSmimeFileAccess, "OutputFile is the input file.");
    set_last_error_code(refused.code());
    return refused;
  }

  Status status;
  if (operation >= kReset && operation <= kDecompress) {
    const std::string_view input =
        operation == kGetRecipientInfo || input_file.empty() ? input_message : file_contents_;
    status = use_crypto_api && RunsInEngine()
                 ? SetError(error::kFailed, "This functionality is not supported on this platform.")
                 : Run(operation, input);
  }
  output_mime_.message_headers = output_headers_;
  // An output that cannot be written is a failure, not a success that wrote nothing.
  if (const Status written = WriteOutput(); status.ok()) status = written;
  set_last_error_code(status.code());
  return status;
}

Status SmimeComponent::Run(int operation, std::string_view input) {
  switch (operation) {
    case kReset:
      Reset();
      return Status::Ok();
    case kEncrypt:
    case kSign:
    case kSignAndEncrypt:
      return Produce(input);
    default:
      return Read(input);
  }
}

Status SmimeComponent::PrepareInput() {
  file_contents_.Clear();
  if (!input_file.empty()) {
    FileHandle file;
    if (!file.OpenRead(input_file).ok()) {
      return SetError(error::kSmimeFileAccess, "Can't open input file.");
    }
    // The engine streams the file itself, unless its line breaks are to be changed first.
    if (!RunsInEngine() || normalize_crlf) {
      if (!FileHandle::ReadFile(input_file, file_contents_).ok()) {
        return SetError(error::kSmimeFileAccess, "Can't open input file.");
      }
    }
  }
  if (normalize_crlf) {
    ByteString& text = !file_contents_.empty() ? file_contents_ : input_message;
    if (!text.empty()) NormalizeLineBreaks(text);
  }
  return Status::Ok();
}

Status SmimeComponent::WriteOutput() {
  // The engine's operations, and decompression, stream into the file themselves.
  if (RunsInEngine() || operation_ == kDecompress || output_file.empty()) return Status::Ok();
  // Written beside its name, and renamed over it once whole and on the disk.
  ReplacementFile file;
  if (!file.Open(output_file, {.overwrite = overwrite}).ok()) {
    return SetError(error::kSmimeFileAccess, Concat(kCannotOpenOutput, " ", file.ErrorText()));
  }
  if (!file.Write(result_).ok() || !file.Commit().ok()) {
    return SetError(error::kWriteFailed, file.ErrorText());
  }
  return Status::Ok();
}

void SmimeComponent::SetInputHeaders(std::string_view text) {
  input_headers_.Assign(text);
  input_mime_.message_headers.Assign(text);
}

void SmimeComponent::SetOutputHeaders(std::string_view text) {
  output_headers_.Assign(text);
  output_mime_.message_headers.Assign(text);
}

bool SmimeComponent::IsInputMessageSigned() const {
  return Contains(input_headers_, "application/pkcs7-signature") ||
         Contains(input_headers_, "application/x-pkcs7-signature") ||
         Contains(input_headers_, "signed-data");
}

void SmimeComponent::SetEncryptionAlgorithm(std::string_view name) {
  encryption_algorithm_name_.Assign(name.substr(0, kAlgorithmTextSize));
  encryption_algorithm_.Assign(X509Codec::HashOidFromName(name).substr(0, kAlgorithmTextSize));
}

void SmimeComponent::SetSignatureHashAlgorithm(std::string_view name) {
  signature_hash_algorithm_.Assign(X509Codec::HashOidFromName(name).substr(0, kAlgorithmTextSize));
}

int SmimeComponent::GetSignerCertCount() const {
  return use_crypto_api ? 0 : static_cast<int>(signer_certs.size());
}

Status SmimeComponent::CheckSignerCertCount(int count) {
  if (count >= 0 && count <= GetSignerCertCount()) return Status::Ok();
  return SetError(error::kOutOfRange, "The count cannot be a negative number or larger than count");
}

Status SmimeComponent::GetSignerCertEncoded(int index, ByteString& out) {
  out.Clear();
  if (index < 0 || index >= GetSignerCertCount()) {
    return SetError(error::kOutOfRange,
                    "The count cannot be a negative number or larger than count");
  }
  Certificate& entry = signer_certs[static_cast<size_t>(index)];
  if (const Status status = entry.GetEncoded(out); !status.ok()) {
    return SetError(status, entry.last_error_text());
  }
  return Status::Ok();
}

Status SmimeComponent::Config(const ConfigRequest& request) {
  if (request.NameIs("InputMessageSigned") && request.query) {
    return ReturnConfigBool(IsInputMessageSigned());
  }
  if (request.NameIs("InputMessageEncrypted")) {
    return request.query ? ReturnConfigBool(Contains(input_headers_, "enveloped-data"))
                         : Status::Ok();
  }
  if (request.NameIs("SignatureScheme") || request.NameIs("EncryptionPaddingScheme")) {
    if (!request.query) return Status::Ok();
    return ReturnConfigText(request.NameIs("SignatureScheme") ? signature_scheme
                                                              : encryption_padding_scheme);
  }
  if (request.NameIs("Decompress")) return Do(kDecompress);
  if (ApplySetting(request, {{"UseAlgorithmOIDs", &use_algorithm_oids}}, {"1", "0"})) {
    return Status::Ok();
  }
  if (ApplySetting(request,
                   {{"CSP", &csp},
                    {"UseCryptoAPI", &use_crypto_api},
                    {"IncludeHeaders", &include_headers},
                    {"UseRandomFilling", &use_random_filling},
                    {"RequireOAEP", &require_oaep},
                    {"RequirePSS", &require_pss},
                    {"ProcessTransferEncodingForResult", &process_transfer_encoding_for_result},
                    {"ApplyB64Encoding", &apply_b64_encoding},
                    {"IncludeInternalHeaders", &include_internal_headers},
                    {"ParseInternalHeaders", &parse_internal_headers},
                    {"GenerateSignatureTimestamp", &generate_signature_timestamp},
                    {"NormalizeMIC", &normalize_mic},
                    {"NormalizeCRLF", &normalize_crlf},
                    {"UsePSS", &use_pss},
                    {"UseOAEP", &use_oaep},
                    {"OAEPRSAHashAlgorithm", &oaep_rsa_hash_algorithm},
                    {"OAEPMGF1HashAlgorithm", &oaep_mgf1_hash_algorithm},
                    {"OAEPParams", &oaep_params},
                    {"InputContentType", &input_content_type},
                    {"InputContentTransferEncoding", &input_content_transfer_encoding},
                    {"SignerInfoType", &signer_info_type},
                    {"RecipientInfoType", &recipient_info_type}})) {
    return Status::Ok();
  }
  return SocketBase::Config(request);
}

bool SmimeComponent::IsSmimeHeaderBlock(std::string_view message) {
  size_t line_break = 0;
  const size_t end = FindHeaderEnd(message, line_break);
  return end != std::string_view::npos && end > 0 &&
         CmsInputStage::IsHeaderBlock(message.substr(0, end + line_break),
                                      /*allow_folding=*/true);
}

void SmimeComponent::SplitHeaders(std::string_view message, ByteString& body, ByteString& headers,
                                  bool force) {
  headers.Clear();
  size_t line_break = 0;
  const size_t end = FindHeaderEnd(message, line_break);
  if (end == std::string_view::npos) {
    body = message;
    return;
  }
  headers = message.substr(0, end + line_break);
  body = message.substr(end + 2 * line_break);
  if (!force && !body.empty()) return;
  if (!CmsInputStage::IsHeaderBlock(headers, /*allow_folding=*/true)) {
    body = headers;
    headers.Clear();
  }
}

void SmimeComponent::DecodeBase64Body(ByteString& body) {
  const std::string_view probe = body.view().substr(0, kBase64Probe);
  for (const char c : probe) {
    const auto byte = static_cast<uint8_t>(c);
    if (c != '\t' && c != '\n' && c != '\r' && c != ' ' && (byte < 43 || byte > 122)) return;
  }
  body.DecodeBase64(kLenientBase64).Ignore();
}

void SmimeComponent::TrimTrailingLineBreaks(ByteString& text) { text.TrimChars("\r\n"); }

Status SmimeComponent::FireError(Status code, std::string_view text) {
  events_.Error(GetCodePage(), code.code(), text);
  return Status::Ok();
}

Status SmimeComponent::FireRecipientInfo(const CertificateId& recipient,
                                         std::string_view algorithm) {
  events_.Raise(GetCodePage(), [&](SmimeEventSink& sink) {
    sink.RecipientDetails(recipient.issuer, recipient.serial_number,
                          recipient.subject_key_identifier, algorithm);
  });
  return Status::Ok();
}

Status SmimeComponent::FireSignerInfo(const CertificateId& signer, std::string_view certificate) {
  events_.Raise(GetCodePage(), [&](SmimeEventSink& sink) {
    sink.SignerDetails(signer.issuer, signer.serial_number, signer.subject_key_identifier,
                       certificate);
  });
  // The host may have named the signer's certificate in the handler.
  if (reader_ && !signer_cert.GetIssuer().empty()) {
    auto& known = reader_->verifier.signer_certificates;
    const bool listed = std::any_of(known.begin(), known.end(), [this](const Certificate& entry) {
      return entry.GetDer() == signer_cert.GetDer();
    });
    if (!listed) known.push_back(signer_cert);
  }
  return Status::Ok();
}

}  // namespace vellumark
