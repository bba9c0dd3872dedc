/*
 * Peels the layers of an S/MIME message and collects the content in memory or in a file. Each
 * layer is a stage attached to the innermost one so far, and the headers at the start of its
 * content help to decide which layer comes next. Bytes move only when a later stage is read, so
 * the failure of an outer layer can surface while an inner one is being read. The reader takes
 * over the error texts of its stages, and it serves one message.
 */
#include "cms/smime/smime_reader.h"

#include <algorithm>

#include "core/string_util.h"
#include "x509/oid_names.h"

namespace vellumark {

Status SmimeReader::ReadMessage(std::string_view outer_headers, CmsInputStage& input) {
  if (!layers_.empty()) return error::kUnsupportedStageUse;
  // An unusable path fails here, before anything is read and while the list of layers is still
  // empty.
  if (!options.output_file.empty())
    VM_TRY(Adopt(file_.Open(options.output_file, options.overwrite_output), file_));
  input_headers = headers = outer_headers;
  layers_ = {&input};
  const Status status = ReadLayers();
  // The output file takes its name only when the whole message was read.
  const bool whole = status.ok() && !decryptor.key_decryption_failed();
  if (!whole) file_.Discard();
  const Status closing = whole ? file_.Close() : Status::Ok();
  // Whatever the inner layers made of the noise, the cause is the key.
  if (decryptor.key_decryption_failed()) {
    output.Clear();
    return SetError(error::kCannotDecryptMessage, "Unable to decrypt message.");
  }
  VM_TRY(status);
  VM_TRY(Adopt(closing, file_));
  if (options.verify && !options.required_signature_algorithms.empty())
    VM_TRY(CheckRequiredSignatureAlgorithms());
  if (options.dump_output && log_target && !output.empty())
    log_target->Write(".dat", output).Ignore();
  return Status::Ok();
}

Status SmimeReader::ReadLayers() {
  if (options.auto_detect && HeadersNameSmimeType("enveloped-data")) options.decrypt = true;
  if (options.decrypt) {
    VM_TRY(Decrypt());
  } else if (options.require_encrypted) {
    return SetError(error::kMissingSmimeLayer,
                    "Encryption was expected, and an unencrypted message was received.");
  }

  // The option counts only while no headers are known; otherwise the headers must name the layer.
  // Decrypt may just have cleared them, so the option also reaches compressed content that lies in
  // an envelope without headers of its own.
  if ((options.decompress && headers.empty()) || HeadersNameSmimeType("compressed-data")) {
    VM_TRY(Decompress());
    Log(1, "Finished decompressing");
  }

  if (options.auto_detect && (HeadersName("multipart/signed") || HeadersName("signed-data")))
    options.verify = true;
  if (options.verify) {
    VM_TRY(Verify());
    // The single decompressor serves one layer, so a compressed layer inside the signature is
    // opened only if none was opened outside it.
    decompressed_after_verification = !decompressed && HeadersNameSmimeType("compressed-data");
    if (decompressed_after_verification) VM_TRY(Decompress());
  } else if (options.require_signed) {
    return SetError(error::kMissingSmimeLayer, "A signature was expected and not provided.");
  }
  VM_TRY(WriteOutput());

  // An inner layer may end before the one around it has checked its signature or its padding.
  for (size_t i = layers_.size() - 1; i > 0; --i) VM_TRY(Adopt(layers_[i]->Drain(), *layers_[i]));
  return Status::Ok();
}

Status SmimeReader::Decrypt() {
  headers_before_decryption = headers;
  decryptor.set_log_target(log_target);
  decryptor.listener = listener;
  decryptor.Attach(*layers_.back());
  Log(1, "Beginning decryption");
  VM_TRY(ReadInnerHeaders(decryptor, ".decrypt"));
  Log(1, "Finished decrypting");
  return Status::Ok();
}

Status SmimeReader::Decompress() {
  headers_before_decompression = headers;
  decompressed = true;
  decompressor_.Attach(*layers_.back());
  Log(1, "Beginning decompression");
  return ReadInnerHeaders(decompressor_, {});
}

Status SmimeReader::Verify() {
  headers_before_verification = headers;
  verifier.set_log_target(log_target);
  verifier.listener = listener;
  Log(1, "Beginning verification");
  VM_TRY(Adopt(verifier.Attach(headers, *layers_.back(), options.ignore_micalg), verifier));
  // The content is delivered before it is judged. A failure comes back when that has been read.
  ReadInnerHeaders(verifier, ".verify").Ignore();
  Log(1, "Finished verifying");
  return Status::Ok();
}

Status SmimeReader::ReadInnerHeaders(CmsInputStage& layer, std::string_view dump_context) {
  layers_.push_back(&layer);
  headers_are_current_ = false;
  // The headers of the outer layer stay in place here but no longer count as current, so
  // WriteOutput does not apply their transfer encoding to the content.
  if (!options.parse_inner_headers) return Status::Ok();

  ByteString block;
  // If no empty line comes in time, ReadUntil takes nothing, so the content is still delivered
  // whole and counts as having no headers.
  if (const Status status = layer.ReadUntil(kHeaderEnd, block, kMaxInnerHeaderSize); !status.ok()) {
    headers.Clear();
    return status == error::kBadStageInput ? Status::Ok() : Adopt(status, layer);
  }
  const bool is_signed_content = &layer == &verifier;
  if (!CmsInputStage::IsHeaderBlock(block, /*allow_folding=*/!is_signed_content)) {
    // These bytes are content and have to go back in front, as ReadUntil has already taken them.
    // For signed content the outer headers stay, though not as current ones.
    layer.Unread(block);
    if (!is_signed_content) headers.Clear();
    return Status::Ok();
  }
  // ReadUntil takes bytes without the dump that ReadChunk can make, so the block has to be shown
  // here.
  if (!dump_context.empty() && log_target && log_target->IsCapturing())
    log_target->DumpData(dump_context, block);
  // Only the empty line goes: of the 8 bytes in "A: b" CR LF CR LF the first 6 stay, and the last
  // header keeps its line break.
  headers = block.view().substr(0, block.size() - kCrLf.size());
  headers_are_current_ = true;
  return Status::Ok();
}

Status SmimeReader::WriteOutput() {
  // The decoders live only during this call and are not among the layers, so the drain in
  // ReadLayers does not touch them.
  Base64DecodeStage base64;
  QpDecodeStage quoted_printable;
  StreamStage* last = layers_.back();
  const TransferEncoding encoding = options.decode_transfer_encoding && headers_are_current_
                                        ? FindTransferEncoding(headers)
                                        : TransferEncoding::kNone;
  if (encoding == TransferEncoding::kBase64) {
    Log(2, "The encapsulated message is Base64 encoded");
    base64.Attach(*last);
    last = &base64;
  } else if (encoding == TransferEncoding::kQuotedPrintable) {
    Log(2, "The encapsulated message is quoted-printable encoded");
    quoted_printable.Attach(*last);
    last = &quoted_printable;
  }

  for (ByteString chunk; last->Available() > 0;) {
    VM_TRY(Adopt(last->ReadChunk(chunk), *last));
    // The room left is the limit less what is held, cut off at zero so that the subtraction cannot
    // wrap. With a limit of 16777216 and 16750000 bytes held, 27216 more fit, and a chunk of 65536
    // fails the read.
    if (options.output_file.empty()) {
      // A compressed layer can make a thousand bytes of every one it reads: what is held in
      // memory is bounded, and a larger result goes to a file.
      if (chunk.size() >
          options.max_output_in_memory - std::min(output.size(), options.max_output_in_memory)) {
        output.Clear();
        return SetError(error::kOutOfMemory,
                        "The message is too large to be held in memory; write it to a file.");
      }
      output.Append(chunk);
    } else {
      VM_TRY(Adopt(file_.Write(chunk), file_));
    }
  }
  return Status::Ok();
}

Status SmimeReader::CheckRequiredSignatureAlgorithms() {
  const std::string_view required = options.required_signature_algorithms;
  const std::string_view used = verifier.result().digest_algorithm;
  for (const std::string_view name :
       StringList::Split(required, ",", {.skip_empty = true, .trim_blanks = true})) {
    // One match is enough. Names are turned into OIDs before they are compared, and if the
    // verifier reports no digest algorithm nothing matches, so the check fails.
    if (!used.empty() && X509Codec::HashOidFromName(name) == used) return Status::Ok();
  }
  return SetError(error::kUnsupportedCipher,
                  Concat("The required signature algorithms are: ", required,
                         " , but the signature algorithms is: ", used));
}

ByteString SmimeReader::GetMessageDigest() const {
  ByteString text;
  text.AppendBase64(verifier.result().content_digest);
  return text;
}

ByteString SmimeReader::GetContentEncryptionAlgorithm() const {
  return CmsEnvelopeDecryptor::EncryptionAlgorithmName(decryptor.content_encryption_algorithm(), 0);
}

// ReadLayers sets the option too when it detects an envelope, so after a read an empty answer
// means that decryption was neither asked for nor detected.
std::string_view SmimeReader::key_transport() const {
  return !options.decrypt ? "" : decryptor.oaep_used() ? "RSAES-OAEP" : "RSAES-PKCS1-v1_5";
}

std::string_view SmimeReader::signature_scheme() const {
  return !options.verify ? "" : verifier.result().used_pss ? "RSASSA-PSS" : "RSASSA-PKCS1-v1_5";
}

bool SmimeReader::HeadersName(std::string_view text) const {
  return FindNoCase(headers, text) != std::string_view::npos;
}

bool SmimeReader::HeadersNameSmimeType(std::string_view type) const {
  return HeadersName("application/pkcs7-mime") && HeadersName(type);
}

Status SmimeReader::Adopt(Status status, const ConfigurableObject& other) {
  return status.ok() ? status : SetError(status, other.last_error_text());
}

void SmimeReader::Log(int level, std::string_view text) const {
  if (log_target) log_target->Log(level, text, "INFO");
}

}  // namespace vellumark
