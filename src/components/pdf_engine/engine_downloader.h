#pragma once

#include "components/pdf_engine/settings.h"
#include "http/pki_http_client.h"
#include "validation/pki_downloader.h"

namespace vellumark {

/// Stands between an engine's validator and the network: applies offline mode and interrupts, and
/// hands every other request to HTTP with the engine's proxy, firewall and retry settings.
class EngineDownloader final : public PkiDownloader {
 public:
  /// All three are borrowed; the debug log is the engine's.
  EngineDownloader(NetworkSettings& settings, EngineCallbacks& callbacks,
                   const DebugLog& debug_log);

  /// Borrowed; in place of HTTP, for hosts and tests that bring their own. Null restores HTTP.
  void set_transport(PkiDownloader* transport) { transport_ = transport; }
  void set_interrupted(bool interrupted);
  /// Borrowed; while one is set the downloads wait in the host's run loop.
  void UseSocketHost(SocketHost* host) { http_.UseSocketHost(host); }

  Status Request(const PkiRequest& request, ByteString& response, ByteString& error_text) override;
  /// Twice the engine's Timeout: the deadline of all the downloads of one of its operations.
  int64_t OperationSpanMs() const override;

 private:
  NetworkSettings& settings_;
  const DebugLog& debug_log_;
  OfflineDownloader offline_;
  PkiHttpClient http_;
  PkiDownloader* transport_ = nullptr;
  bool interrupted_ = false;
};

/// The download settings that an engine's network settings stand for: its connection settings,
/// borrowed as they stand, and its retry settings.
PkiDownloadSettings ApplyDownloadSettings(NetworkSettings& settings);

}  // namespace vellumark
