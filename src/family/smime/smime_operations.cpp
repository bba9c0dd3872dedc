/*
 * Carries out the work of an S/MIME operation along two paths. Produce chains stages from the
 * input to a builder and pulls the finished message through them, while Read lets a reader pull
 * the input and then copies its results into the component. Both branch on operation_, which has
 * to be set before either is called. Input passed as text goes before input_file, and results go
 * to output_message or, when output_file is set, to that file.
 */
#include <algorithm>
#include <array>

#include "core/file_system.h"
#include "core/replacement_file.h"
#include "core/string_util.h"
#include "family/mime/mime_header.h"
#include "family/smime/smime_component.h"
#include "family/smime/smime_errors.h"

namespace vellumark {
namespace {

constexpr size_t kHeaderProbe = 4096;

constexpr std::string_view kNoSigner =
    "No signing certificate.  Please supply a certificate for signing.";
// Stands in for the inner headers of an encrypted message when no input headers are given. There
// is no empty line at the end, as with the blocks that BuildContentHeaders puts together for
// signing.
constexpr std::string_view kEncryptHeaders =
    "Content-Type: text/plain; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: 8bit\r\n";

/// Replaces the header `name` of a block, or adds it; each line of the result ends in CR LF.
ByteString WithField(std::string_view block, std::string_view name, std::string_view value) {
  ByteString out;
  bool replaced = false;
  HeaderLine header;
  while (ParseHeaderLine(block, /*with_parameters=*/false, header)) {
    // A block that holds the name twice gets the new value in both places, since the loop does not
    // stop at the first match. The name is compared without surrounding spaces and without regard
    // to case.
    const bool match = EqualsNoCase(StringUtil::Trim(header.field, " "), name);
    out.Append(Concat(header.field, ": ", match ? value : header.value, kCrLf));
    replaced = replaced || match;
  }
  if (!replaced) out.Append(Concat(name, ": ", value, kCrLf));
  return out;
}

/// The header block without its empty line, as a reader gives it.
std::string_view WithoutEmptyLine(std::string_view headers) {
  while (headers.ends_with("\r\n\r\n")) headers.remove_suffix(2);
  // "A: b\r\n\r\n" comes back as "A: b\r\n", so the last header keeps its line break. The view
  // still points into the caller's text.
  return headers;
}

}  // namespace

// Leaves its result in internal_headers, replacing what was there. Encryption takes the given
// headers as they stand or the default block; input_content_type and
// input_content_transfer_encoding count only when signing.
void SmimeComponent::BuildContentHeaders(int mode, std::string_view headers) {
  if (mode == kEncrypt) {
    internal_headers = headers.empty() ? kEncryptHeaders : headers;
    return;
  }
  ByteString text = headers;
  ByteString type;
  ByteString encoding;
  if (detached_signature) {
    if (!input_file.empty()) ContentTypeForFileName(input_file, type, encoding);
    // Has to be worked out before a default encoding is added to the text below. Otherwise the
    // added "8bit" line would itself look like an encoding that the caller had named.
    apply_transfer_encoding_ = !encoding.empty() || !input_content_transfer_encoding.empty() ||
                               Contains(text, "Content-Transfer-Encoding");
  }
  if (!text.empty()) {
    // Given headers without a transfer encoding get one. "Subject: x" first receives its missing
    // CR LF, so that the new field starts on a line of its own, and then
    // "Content-Transfer-Encoding: 8bit" unless the file name yielded another encoding.
    if (!Contains(text, "Content-Transfer-Encoding")) {
      if (!text.EndsWith(kCrLf)) text.Append(kCrLf);
      text.Append(Concat("Content-Transfer-Encoding: ", encoding.empty() ? "8bit" : encoding.view(),
                         kCrLf));
    }
    if (!encoding.empty() && !Contains(text, "Content-Type")) {
      text.Append(Concat("Content-Type: ", type, kCrLf));
    }
  } else {
    text =
        Concat("Content-Type: ",
               type.empty() ? std::string_view("text/plain; charset=\"iso-8859-1\"") : type.view(),
               kCrLf, "Content-Transfer-Encoding: ",
               encoding.empty() ? std::string_view("7bit") : encoding.view(), kCrLf);
  }
  // The explicit settings come last so that they win over both the given headers and those derived
  // from the file name. With "application/pdf" set and no headers given, the Content-Type line is
  // replaced and the encoding line stays.
  if (!input_content_type.empty()) text = WithField(text, "Content-Type", input_content_type);
  if (!input_content_transfer_encoding.empty()) {
    text = WithField(text, "Content-Transfer-Encoding", input_content_transfer_encoding);
  }
  internal_headers = std::move(text);
}

Status SmimeComponent::Produce(std::string_view input) {
  SmimeBuilder builder;
  std::unique_ptr<StreamStage> chain;
  const StreamStage* source = nullptr;
  // An empty input with no input_file is accepted here as an empty message. When both are given
  // the text is used, though BuildContentHeaders still derives the content type of a detached
  // signature from the file name.
  if (!input.empty() || input_file.empty()) {
    chain = std::make_unique<MemorySourceStage>(input);
  } else {
    auto file = std::make_unique<SmimeFileSource>();
    if (const Status opened = file->Open(input_file); !opened.ok()) {
      return SetError(opened, file->last_error_text());
    }
    chain = std::move(file);
  }
  // BuildMessage receives the chain itself and may put further stages in front. This plain pointer
  // keeps the source's error text within reach; it owns nothing and is used only while chain is
  // still set.
  source = chain.get();

  if (operation_ == kEncrypt && recipient_certs.empty()) {
    return SetError(error::kSmimeNoRecipients,
                    "No recipients. Please specifify at least one recipient for encryption.");
  }
  // Runs before ConfigureBuilder, which copies the apply_transfer_encoding_ that is decided here
  // into the builder.
  BuildContentHeaders(operation_, input_headers_);
  VM_TRY(ConfigureBuilder(builder));

  const SmimeLayers layers = {.encrypt = operation_ != kSign,
                              .sign = operation_ != kEncrypt,
                              .base64_output = apply_b64_encoding};
  // When signing and encrypting, the inner headers go in whatever include_internal_headers says;
  // the setting decides only for the two single operations.
  const std::string_view headers =
      operation_ == kSignAndEncrypt || include_internal_headers ? internal_headers.view() : "";
  Status status = builder.BuildMessage(headers, layers, chain);
  if (status.ok()) status = ReadThrough(builder, *chain);
  if (!status.ok()) {
    // The builder's text, else that of the stage at fault, else the source's.
    std::string_view text = builder.last_error_text();
    if (text.empty() && chain) text = chain->last_error_text();
    if (text.empty() && chain && source) text = source->last_error_text();
    // With no text from the builder or the stages, the component's own stays, such as the one
    // ReadThrough sets when the output file cannot be opened.
    if (!text.empty()) SetErrorText(ByteString(text));
  }
  if (operation_ != kEncrypt) signing_mime_.Process(MimeComponent::kReset).Ignore();
  return status;
}

// The signing and the encrypting half are independent, and kSignAndEncrypt passes through both.
Status SmimeComponent::ConfigureBuilder(SmimeBuilder& builder) {
  if (operation_ != kEncrypt) {
    // Signing needs the private key; without it there is nothing to sign with.
    if (!certificate.X509() || !certificate.HasPrivateKey()) {
      return SetError(error::kSmimeNoSigningCertificate, kNoSigner);
    }
    builder.signers = {certificate};
    builder.binary_signature_part = !apply_b64_encoding;
    builder.detached_signature = detached_signature;
    builder.SetSignatureHashAlgorithm(signature_hash_algorithm_);
    builder.signing.signed_attributes = generate_signature_timestamp;
    builder.signing.include_certificates = include_certificates;
    builder.signing.include_chain = include_chain;
    builder.signing.use_pss = use_pss;
    builder.signing.by_key_identifier = signer_info_type != 0;
    builder.apply_input_transfer_encoding = apply_transfer_encoding_;
  }
  if (operation_ != kSign) {
    builder.SetEncryptionAlgorithm(encryption_algorithm_name_);
    builder.recipients = recipient_certs;
    builder.envelope.transport = {.use_oaep = use_oaep,
                                  .oaep_hash = oaep_rsa_hash_algorithm,
                                  .oaep_mgf_hash = oaep_mgf1_hash_algorithm,
                                  .oaep_params = oaep_params};
    builder.envelope.by_key_identifier = recipient_info_type != 0;
  }
  return Status::Ok();
}

Status SmimeComponent::ReadThrough(SmimeBuilder& builder, StreamStage& chain) {
  // With an output file, result_ holds only the headers until they are written. The body then goes
  // to the file piece by piece and is not gathered in memory.
  ByteString& result = output_file.empty() ? output_message : result_;
  result.Clear();
  const std::string_view made = builder.output_headers;
  // With include_headers, encryption puts the headers into the result alone and does not touch
  // output_headers_, while sign-and-encrypt empties it. A plain signature sets output_headers_ in
  // either case.
  if (operation_ == kEncrypt) {
    if (include_headers) {
      result.Append(made);
    } else {
      SetOutputHeaders(WithoutEmptyLine(made));
    }
  } else {
    SetOutputHeaders(WithoutEmptyLine(made));
    if (include_headers) result.Append(made);
    if (include_headers && operation_ == kSignAndEncrypt) SetOutputHeaders("");
  }

  // The output file is written beside its name and takes it when whole.
  ReplacementFile file;
  if (!output_file.empty()) {
    if (!file.Open(output_file, {.overwrite = overwrite}).ok()) {
      return SetError(error::kSmimeFileAccess, Concat(kCannotOpenOutput, " ", file.ErrorText()));
    }
    if (!file.Write(result).ok()) return SetError(error::kWriteFailed, file.ErrorText());
    result.Clear();
  }
  std::array<char, kReadPiece> buffer;
  // A negative length marks the end. A length of 0 is merely an empty piece, and reading goes on.
  for (int64_t length = 0;;) {
    VM_TRY(chain.Read(buffer, length));
    if (length < 0) break;
    const std::string_view piece(buffer.data(), static_cast<size_t>(length));
    if (file.is_open()) {
      if (!file.Write(piece).ok()) return SetError(error::kWriteFailed, file.ErrorText());
    } else {
      result.Append(piece);
    }
  }
  // Reached only when the chain was read to its end; a failed read or write returns earlier,
  // without the commit.
  if (file.is_open() && !file.Commit().ok()) {
    return SetError(error::kWriteFailed, file.ErrorText());
  }
  return Status::Ok();
}

Status SmimeComponent::Read(std::string_view input) {
  SmimeReader reader;
  // Points to a local, so it must be cleared before this method returns. That is why failures
  // below are carried in status and not returned at once.
  reader_ = &reader;
  MemorySourceStage memory;
  SmimeFileSource file;
  CmsInputStage stage;
  ByteString body;
  ByteString reader_headers;
  Status status = TakeInput(input, stage, memory, file, body, reader_headers);
  if (status.ok() && operation_ == kDecompress && !output_file.empty()) {
    // The reader streams into the file; one that cannot be made fails as the component's own
    // output does. The probe is a file beside it, removed at once: the target stays as it is.
    ReplacementFile probe;
    if (!probe.Open(output_file, {.overwrite = overwrite}).ok())
      status = SetError(error::kSmimeFileAccess, Concat(kCannotOpenOutput, " ", probe.ErrorText()));
  }
  if (status.ok()) {
    ConfigureReader(reader);
    // A result held in memory may pass the message's size by a bound: a compression bomb fails
    // there, and a larger result goes to the output file, which the reader writes as it goes.
    const int64_t input_size = !input.empty() || input_file.empty()
                                   ? static_cast<int64_t>(input.size())
                                   : std::max<int64_t>(GetFileSize(input_file), 0);
    // A message of 1000 bytes may thus yield 1000 plus kMaxOutputBeyondInput bytes in memory. A
    // negative file size is raised to 0 first, as the cast to size_t would turn it into a huge
    // bound.
    reader.options.max_output_in_memory = static_cast<size_t>(input_size) + kMaxOutputBeyondInput;
    const bool decrypting = operation_ == kDecrypt || operation_ == kDecryptAndVerifySignature;
    const std::string_view headers =
        operation_ == kGetRecipientInfo ? reader_headers.view() : input_headers_.view();
    // Headers that name only another S/MIME type, such as smime-type=signed-data, are refused
    // before the input is parsed. Headers that name no type are let through, and the reader
    // decides.
    if (decrypting && !Contains(headers, "enveloped-data") &&
        (Contains(headers, "signed-data") || Contains(headers, "multipart/signed") ||
         Contains(headers, "compressed-data"))) {
      status = SetError(error::kSmimeNotEncrypted, "Unable to decrypt message.");
    } else {
      status = reader.ReadMessage(headers, stage);
      if (!status.ok()) {
        // The status is still returned for recipient information, but without an error text.
        if (operation_ == kGetRecipientInfo) {
          ClearErrorText();
        } else {
          SetErrorText(reader.last_error_text());
        }
      } else {
        CopyResults(reader);
      }
    }
  }
  reader_ = nullptr;
  return status;
}

Status SmimeComponent::TakeInput(std::string_view input, CmsInputStage& stage,
                                 MemorySourceStage& memory, SmimeFileSource& file, ByteString& body,
                                 ByteString& reader_headers) {
  // The two information operations use the text they are passed, even an empty one, and do not
  // open input_file here.
  if (!input.empty() || input_file.empty() || operation_ == kGetRecipientInfo ||
      operation_ == kGetSignerCertInfo) {
    body = input;
    const bool recognised = IsSmimeHeaderBlock(input);
    if (operation_ == kGetRecipientInfo) {
      if (recognised) SplitHeaders(input, body, reader_headers, false);
    } else if (recognised || (include_headers && operation_ != kGetSignerCertInfo)) {
      // Headers split from the message replace those the host had set. When no split is made, the
      // host's input_headers_ remain and describe the bare body.
      ByteString headers;
      SplitHeaders(input, body, headers, false);
      SetInputHeaders(headers);
    }
    // Has to follow the split: a header line in front contains a colon, which is no base64
    // character, and the body would be left undecoded.
    if (operation_ == kDecrypt || operation_ == kDecompress) DecodeBase64Body(body);
    if (operation_ == kDecryptAndVerifySignature) VM_TRY(body.DecodeBase64(kLenientBase64));
    memory.Open(body);
    stage.Attach(memory);
    return Status::Ok();
  }

  if (const Status opened = file.Open(input_file); !opened.ok()) {
    return SetError(opened, file.last_error_text());
  }
  stage.Attach(file);
  ByteString block;
  const Status found = stage.ReadHeaderBlock(block, kHeaderProbe);
  // With include_headers a missing block is an error. Without it the failure is passed over, and
  // the file is read as a bare body.
  if (include_headers && !found.ok()) return SetError(found, stage.last_error_text());
  if (found.ok() && !include_headers && !CmsInputStage::IsHeaderBlock(block, true)) {
    // Without IncludeHeaders a header block is taken only when the file starts with one.
    stage.Unread(block);
  } else if (found.ok()) {
    // Drops the empty line but keeps the last header's own line break: two characters when the
    // block ends in kHeaderEnd, one when it ends in bare line feeds, so that "A: b\n\n" becomes
    // "A: b\n".
    SetInputHeaders(
        block.view().substr(0, block.size() - (block.view().ends_with(kHeaderEnd) ? 2 : 1)));
  }
  return Status::Ok();
}

void SmimeComponent::ConfigureReader(SmimeReader& reader) {
  SmimeReadOptions& options = reader.options;
  const int op = operation_;
  if (op != kGetRecipientInfo && op != kGetSignerCertInfo) {
    options.decode_transfer_encoding = process_transfer_encoding_for_result;
    options.parse_inner_headers = parse_internal_headers;
  }
  if (op == kDecrypt || op == kDecryptAndVerifySignature || op == kVerifySignature) {
    reader.decryptor.require_oaep = require_oaep;
    reader.verifier.require_pss = require_pss;
  }
  if (op == kVerifySignature || op == kDecryptAndVerifySignature) {
    reader.verifier.normalize_line_endings = normalize_mic;
    // A certificate without an issuer counts as not set and is not handed over.
    if (!signer_cert.GetIssuer().empty())
      reader.verifier.signer_certificates.push_back(signer_cert);
  }
  // The information operations take the same paths as decryption and verification; recipients_only
  // and signers_only below mark them as such.
  options.decrypt = op == kDecrypt || op == kDecryptAndVerifySignature || op == kGetRecipientInfo;
  options.verify =
      op == kVerifySignature || op == kDecryptAndVerifySignature || op == kGetSignerCertInfo;
  options.decompress = op == kDecompress;
  reader.decryptor.recipients_only = op == kGetRecipientInfo;
  reader.verifier.signers_only = op == kGetSignerCertInfo;
  reader.decryptor.use_algorithm_oids = use_algorithm_oids;
  if (op == kDecrypt || op == kDecryptAndVerifySignature) {
    if (certificate.X509()) reader.decryptor.recipient_certificates.push_back(certificate);
  }
  // Decrypting, decompressing and the combined operation get no listener, so the reader has none
  // of this component's callbacks to call for them.
  if (op == kVerifySignature || op == kGetRecipientInfo || op == kGetSignerCertInfo) {
    reader.listener = this;
  }
  if (!output_file.empty() && (op == kDecrypt || op == kVerifySignature ||
                               op == kDecryptAndVerifySignature || op == kDecompress)) {
    options.output_file = output_file;
    options.overwrite_output = overwrite;
  }
}

void SmimeComponent::CopyResults(SmimeReader& reader) {
  // The information operations deliver through events, so the messages, headers and certificates
  // already held stay as they are.
  if (operation_ == kGetRecipientInfo || operation_ == kGetSignerCertInfo) return;
  (output_file.empty() ? output_message : result_) = std::move(reader.output);
  SetOutputHeaders(reader.headers);
  const int op = operation_;
  if (op == kDecrypt || op == kDecryptAndVerifySignature) {
    // Overwrites the setting with the cipher found in the message, so a later encryption with this
    // component uses it unless another is set. The key size is passed along because some names
    // depend on it.
    SetEncryptionAlgorithm(CmsEnvelopeDecryptor::EncryptionAlgorithmName(
        reader.decryptor.content_encryption_algorithm(), reader.decryptor.content_key_bits()));
    encryption_padding_scheme.Assign(reader.key_transport());
  }
  if (op == kVerifySignature || op == kDecryptAndVerifySignature) {
    signature_scheme.Assign(reader.signature_scheme());
  }
  if (op == kVerifySignature) {
    const auto& result = reader.verifier.result();
    // Replaces the certificate that was verified against. ConfigureReader hands it to the next
    // verification too, unless it is changed in between.
    signer_cert = result.signer_certificate;
    signer_certs = {result.signer_certificate};
    for (const std::string_view pem : result.chain_certificates) {
      Certificate entry;
      // An entry that cannot be loaded is left out without failing the operation. The signer stays
      // first, so three chain entries with one unreadable give three certificates in all.
      if (entry.SetEncoded(pem).ok()) signer_certs.push_back(std::move(entry));
    }
  }
  // Relies on SetOutputHeaders having run above, since it copies the headers of the message just
  // read.
  if (parse_internal_headers) internal_headers = output_headers_;
}

}  // namespace vellumark
