#pragma once

#include "cms/smime/stream_stage.h"

namespace vellumark {

/// Delivers the first part of a multipart/signed body (RFC 1847) and keeps the second.
class MultipartSplitter : public StreamStage {
 public:
  /// With `normalize`, a bare LF in the first part's body becomes CR LF.
  void Open(CmsInputStage& input, std::string_view boundary, bool normalize);

  /// The body of the second part, once the stream has ended.
  const ByteString& signature() const { return signature_; }

 private:
  Status Fill() override;
  Status ReadPartHeaders();
  Status ReadBody();
  Status ReadSignaturePart();
  void EmitBody(std::string_view text);

  CmsInputStage* input_ = nullptr;
  ByteString boundary_line_;
  ByteString signature_;
  bool normalize_ = false;
  bool started_ = false;
  bool after_cr_ = false;
};

}  // namespace vellumark
