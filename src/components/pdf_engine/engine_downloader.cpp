#include "components/pdf_engine/engine_downloader.h"

#include "http/socket_connection.h"

namespace vellumark {

EngineDownloader::EngineDownloader(const NetworkSettings& settings, EngineCallbacks& callbacks)
    : settings_(settings),
      offline_(&callbacks),
      http_(std::make_unique<SocketConnection>(), &callbacks) {}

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
  http_.Configure(DownloadSettingsOf(settings_));
  return http_.Request(request, response, error_text);
}

PkiDownloadSettings DownloadSettingsOf(const NetworkSettings& settings) {
  PkiDownloadSettings download;
  download.retry_count = settings.retry_count;
  download.retry_interval = settings.retry_interval;
  const ProxySettings& proxy = settings.proxy;
  download.proxy.server = proxy.server;
  download.proxy.port = proxy.port;
  download.proxy.auth_scheme = static_cast<HttpAuthScheme>(proxy.auth_scheme);
  download.proxy.user = proxy.user;
  download.proxy.password = proxy.password;
  download.proxy.ssl_mode = proxy.ssl;
  const FirewallSettings& firewall = settings.firewall;
  if (!firewall.host.empty()) {
    download.firewall = {.type = firewall.type,
                         .host = firewall.host,
                         .port = firewall.port,
                         .user = firewall.user,
                         .password = firewall.password};
  }
  return download;
}

}  // namespace vellumark
