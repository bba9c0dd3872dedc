#pragma once

#include "cms/smime/stream_stage.h"

/// The transfer encodings of RFC 2045, and the armour of RFC 7468.
namespace vellumark {

inline constexpr std::string_view kCmsPemHeader = "-----BEGIN CMS-----";

enum class TransferEncoding { kNone, kBase64, kQuotedPrintable };

/// What a header block declares, in any case, with one blank after the colon.
TransferEncoding FindTransferEncoding(std::string_view headers);

/// A stage that converts what it can of its input and keeps the rest for the next step.
class CodecStage : public StreamStage {
 protected:
  /// Removes from the front of `input` what it has dealt with. Nothing follows the `last` input.
  virtual Status Convert(std::string_view& input, bool last, ByteString& out) = 0;

 private:
  Status Fill() final;

  ByteString carry_;
};

/// Writes lines of 76 characters. A shorter last line gets no CR LF.
class Base64EncodeStage : public CodecStage {
  Status Convert(std::string_view& input, bool last, ByteString& out) override;
};

/// Skips bytes outside the alphabet, and all that follows the padding.
class Base64DecodeStage : public CodecStage {
  Status Convert(std::string_view& input, bool last, ByteString& out) override;

  ByteString digits_;
  bool padded_ = false;
};

class QpEncodeStage : public CodecStage {
  Status Convert(std::string_view& input, bool last, ByteString& out) override;
  void AppendToLine(char c, bool escape, ByteString& out);

  ByteString line_;
};

class QpDecodeStage : public CodecStage {
  Status Convert(std::string_view& input, bool last, ByteString& out) override;
};

/// Delivers the base64 text between the two lines of the armour, which must be the whole input.
class CmsPemDecodeStage : public CodecStage {
  Status Convert(std::string_view& input, bool last, ByteString& out) override;

  enum class Part { kHeader, kBody, kAfterTrailer } part_ = Part::kHeader;
};

}  // namespace vellumark
