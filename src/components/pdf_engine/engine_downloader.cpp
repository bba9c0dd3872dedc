/*
 * Sends each download of an engine to one of three places, tried in order: the offline answer, the
 * host's own transport, then HTTP. An interrupt is looked at before them all. The settings are
 * read at each request, so a change counts from the next one on.
 */
#include "components/pdf_engine/engine_downloader.h"

#include "http/socket_connection.h"

namespace vellumark {

EngineDownloader::EngineDownloader(NetworkSettings& settings, EngineCallbacks& callbacks,
                                   const DebugLog& debug_log)
    : settings_(settings),
      debug_log_(debug_log),
      offline_(&callbacks),
      http_(std::make_unique<SocketConnection>(), &callbacks) {}

// The flag turns away requests that have yet to start, whichever way they would go, and stays
// until a call with false.
void EngineDownloader::set_interrupted(bool interrupted) {
  interrupted_ = interrupted;
  if (interrupted) {
    http_.Interrupt();
  } else {
    http_.ClearInterrupt();
  }
}

Status EngineDownloader::Request(const PkiRequest& request, ByteString& response,
                                 ByteString& error_text) {
  if (interrupted_) {
    error_text = "Operation was interrupted by user.";
    return error::kInterrupted;
  }
  if (settings_.offline_mode) return offline_.Request(request, response, error_text);
  if (transport_) return transport_->Request(request, response, error_text);
  // The connections write the engine's LogDebugFile, whatever reset the settings since.
  settings_.connection.debug_log = &debug_log_;
  http_.Configure(ApplyDownloadSettings(settings_));
  return http_.Request(request, response, error_text);
}

int64_t EngineDownloader::OperationSpanMs() const {
  // Widened before doubling: 2,000,000,000 ms gives 4,000,000,000, past a 32-bit int. Zero or less
  // gives 0.
  const int timeout_ms = settings_.connection.timeout_ms;
  return timeout_ms > 0 ? int64_t{2} * timeout_ms : 0;
}

PkiDownloadSettings ApplyDownloadSettings(NetworkSettings& settings) {
  return {.connection = &settings.connection,
          .retry_count = settings.retry_count,
          .retry_interval = settings.retry_interval};
}

}  // namespace vellumark
