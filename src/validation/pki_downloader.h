#pragma once

#include <string_view>

#include "cms/engine_callbacks.h"
#include "core/inline_string.h"

namespace vellumark {

class Certificate;

/// A GET, or with a body a POST.
struct PkiRequest {
  std::string_view url;
  std::string_view content_type = {};
  std::string_view body = {};
  /// For TLS client authentication.
  const Certificate* client_certificate = nullptr;
  /// Bytes past which the answer is refused as it arrives; 0 leaves the downloader's own bound.
  size_t max_size = 0;
};

/// The one door through which CRLs, OCSP answers, issuer certificates, trusted lists and
/// time-stamps are fetched. Nothing that comes through it is trusted.
class PkiDownloader {
 public:
  virtual ~PkiDownloader() = default;

  /// Gives the whole body of the answer, or a code and `error_text`. kInterrupted ends the
  /// operation that asked; any other failure only makes this source unavailable.
  virtual Status Request(const PkiRequest& request, ByteString& response,
                         ByteString& error_text) = 0;
};

/// Refuses every request with kHttpRequestFailed, after telling the engine, if one is given.
class OfflineDownloader : public PkiDownloader {
 public:
  explicit OfflineDownloader(EngineCallbacks* callbacks = nullptr) : callbacks_(callbacks) {}

  Status Request(const PkiRequest& request, ByteString& response, ByteString& error_text) override;

 private:
  EngineCallbacks* callbacks_;
};

/// PkiDownloader::Request, with a null downloader being offline.
Status Download(PkiDownloader* downloader, const PkiRequest& request, ByteString& response,
                ByteString& error_text);

}  // namespace vellumark
