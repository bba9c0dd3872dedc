#pragma once

#include "cms/smime/ber_stream.h"
#include "core/zlib_codec.h"

/// CompressedData (RFC 3274), which knows only zlib.
namespace vellumark {

class CmsCompressStage : public StreamStage {
 public:
  /// `prefix` is compressed ahead of the upstream's bytes.
  explicit CmsCompressStage(std::string_view prefix = {}) : prefix_(prefix) {}

 private:
  static constexpr int kLevel = 6;

  Status Fill() override;
  Status Start();
  Status Compress(std::string_view data, bool last);

  ByteString prefix_;
  ZlibCodec zlib_{{.level = kLevel}};
  bool started_ = false;
};

/// Reads binary, base64 or armoured input, and does not look at what follows the message.
class CmsDecompressStage : public CmsInputStage {
  Status Fill() override;
  Status ReadHeader();
  Status Inflate();

  BerStreamStage ber_;
  ZlibCodec zlib_;
  ByteQueue compressed_;
  bool started_ = false;
};

}  // namespace vellumark
