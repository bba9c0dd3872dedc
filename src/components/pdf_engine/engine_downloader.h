#pragma once

#include "components/pdf_engine/settings.h"
#include "validation/pki_downloader.h"

namespace vellumark {

/// Stands between an engine's validator and the transport, and applies offline mode and interrupts.
class EngineDownloader final : public PkiDownloader {
 public:
  /// Both are borrowed.
  EngineDownloader(const NetworkSettings& settings, EngineCallbacks& callbacks)
      : settings_(settings), offline_(&callbacks) {}

  void set_transport(PkiDownloader* transport) { transport_ = transport; }
  void set_interrupted(bool interrupted) { interrupted_ = interrupted; }

  Status Request(const PkiRequest& request, ByteString& response, ByteString& error_text) override {
    if (interrupted_) {
      error_text = "Operation was interrupted by user.";
      return error::kInterrupted;
    }
    PkiDownloader& next = transport_ && !settings_.offline_mode ? *transport_ : offline_;
    return next.Request(request, response, error_text);
  }

 private:
  const NetworkSettings& settings_;
  OfflineDownloader offline_;
  PkiDownloader* transport_ = nullptr;
  bool interrupted_ = false;
};

}  // namespace vellumark
