#pragma once

#include "asn1/algorithm_ids.h"
#include "cms/smime/stream_stage.h"
#include "crypto/hash/digest.h"

namespace vellumark {

/// The number by which the S/MIME stages know a digest.
enum class DigestCode { kNone, kSha1, kMd5, kSha224, kSha256, kSha384, kSha512 };

DigestCode DigestCodeFromOid(std::string_view oid);
/// Null for a code that names no digest.
const AlgorithmIds::DigestIds* FindDigest(DigestCode code);

/// Delivers a header block and then its upstream's bytes, and digests both: the message integrity
/// check of the entity that is to be signed. It can also write the file against which an
/// asynchronous AS2 receipt is later checked (RFC 4130).
class AsyncMdnData : public StreamStage {
 public:
  explicit AsyncMdnData(std::string_view headers = {}) : headers_(CompleteHeaderBlock(headers)) {}

  /// SHA-1 stays selected when this fails.
  Status SelectDigest(DigestCode code);

  /// Empty until the stream has ended.
  const ByteString& mic() const { return mic_; }
  ByteString GetMicBase64() const;
  /// As in a Received-Content-MIC header, with its CR LF.
  ByteString FormatMic() const;

  /// Digests a line that starts with two dots as if it started with one.
  bool undo_dot_stuffing = false;
  /// No file is written while the folder is empty.
  ByteString output_folder;
  ByteString file_name;
  ByteString mdn_options;
  ByteString custom_data;

 private:
  Status Fill() override;
  void DigestBody(std::string_view data);
  Status WriteVerificationData() const;

  ByteString headers_;
  DigestCode code_ = DigestCode::kNone;
  Digest digest_;
  ByteString mic_;
  enum class Place { kInLine, kLineStart, kAfterDot } place_ = Place::kLineStart;
};

}  // namespace vellumark
