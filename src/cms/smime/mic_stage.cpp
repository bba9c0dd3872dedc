/*
 * Passes a header block and the upstream's bytes on unchanged while it digests them, and keeps the
 * result as the MIC when the stream ends. A digest is to be selected before the first read,
 * because it runs along with the data. The end of the stream can also write the MIC to an XML
 * file. Codes, names and OIDs of digests are all matched through one table of names.
 */
#include "cms/smime/mic_stage.h"

#include "asn1/algorithm_ids.h"
#include "core/file_system.h"

namespace vellumark {
namespace {

/// In the order of DigestCode.
constexpr std::string_view kMicNames[] = {"",        "sha1",    "md5",    "sha-224",
                                          "sha-256", "sha-384", "sha-512"};

std::string_view MicName(DigestCode code) {
  const auto index = static_cast<size_t>(code);
  return index < std::size(kMicNames) ? kMicNames[index] : "";
}

}  // namespace

const AlgorithmIds::DigestIds* FindDigest(DigestCode code) {
  return AlgorithmIds::FindDigest(MicName(code));
}

DigestCode DigestCodeFromOid(std::string_view oid) {
  // Entry 0 is the empty name, for which FindDigest returns null, so the search starts at 1.
  for (size_t i = 1; i < std::size(kMicNames); ++i) {
    const auto code = static_cast<DigestCode>(i);
    if (FindDigest(code)->oid == oid) return code;
  }
  return DigestCode::kNone;
}

Status AsyncMdnData::SelectDigest(DigestCode code) {
  code_ = code;
  if (const AlgorithmIds::DigestIds* digest = FindDigest(code))
    return digest_.InitByName(digest->name);
  return SetError(error::kUnsupportedStageUse,
                  Concat("Invalid Hash algorithm '", static_cast<int>(code), "'."));
}

ByteString AsyncMdnData::GetMicBase64() const {
  ByteString text;
  text.AppendBase64(mic_);
  return text;
}

ByteString AsyncMdnData::FormatMic() const {
  if (mic_.empty() || MicName(code_).empty()) return GetMicBase64();
  return Concat(GetMicBase64(), ", ", MicName(code_), kCrLf);
}

Status AsyncMdnData::Fill() {
  // The headers make a step of their own and are digested as they stand, without the undoing of
  // dots.
  if (!headers_.empty()) {
    digest_.Update(headers_);
    Emit(headers_);
    headers_.Clear();
    return Status::Ok();
  }
  ByteString chunk;
  VM_TRY(Pull(chunk));
  DigestBody(chunk);
  Emit(chunk);
  if (!chunk.empty()) return Status::Ok();
  mic_ = digest_.Final();
  End();
  // The file contains the MIC, so it can only be written after mic_ is set.
  return WriteVerificationData();
}

// Only the digest sees the dots undone; Fill emits the data as it came. In "..a" the first dot at
// the line start leads to kAfterDot and the second is left out, so ".a" is digested. place_
// outlives the call, so two dots that fall into different chunks are still recognized.
void AsyncMdnData::DigestBody(std::string_view data) {
  size_t start = 0;
  for (size_t i = 0; undo_dot_stuffing && i < data.size(); ++i) {
    const bool is_dot = data[i] == '.';
    if (is_dot && place_ == Place::kAfterDot) {
      digest_.Update(data.substr(start, i - start));
      start = i + 1;
    }
    place_ = data[i] == '\n'                         ? Place::kLineStart
             : is_dot && place_ == Place::kLineStart ? Place::kAfterDot
                                                     : Place::kInLine;
  }
  digest_.Update(data.substr(start));
}

Status AsyncMdnData::WriteVerificationData() const {
  if (output_folder.empty()) return Status::Ok();
  ByteString xml =
      Concat("<AsyncMDNVerificationData>\n<OriginalContentMIC>", FormatMic(),
             "</OriginalContentMIC>\n<OriginalMDNOptions>", mdn_options, "</OriginalMDNOptions>\n");
  if (!custom_data.empty()) xml.Append(Concat("<CustomData>", custom_data, "</CustomData>\n"));
  xml.Append("</AsyncMDNVerificationData>\n");
  return FileHandle::WriteFile(JoinPath(output_folder, file_name), xml).ok()
             ? Status::Ok()
             : error::kAsyncMdnFileFailed;
}

}  // namespace vellumark
