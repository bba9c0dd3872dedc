#pragma once

#include <memory>

#include "http/http_client.h"
#include "validation/pki_downloader.h"

namespace vellumark {

/// How the downloads of one run are made.
struct PkiDownloadSettings {
  /// The proxy, tunnel, time-out and TLS settings of the connections, borrowed from their owner;
  /// null for the client's own.
  ConnectionSettings* connection = nullptr;
  /// Further attempts after the first; negative for none at all.
  int retry_count = 1;
  /// Seconds between attempts.
  int retry_interval = 0;
  /// The most bytes of one answer that are kept; a longer answer is cut, and then fails to parse.
  int64_t max_response = int64_t{256} << 20;
};

/// The transport of the validation services' downloads over HTTP and HTTPS: each request is a GET,
/// or with a body a POST, with redirects followed and failed attempts retried. What happens goes
/// to the engine's callbacks: errors, log lines under "HTTP", and TLS status.
class PkiHttpClient final : public PkiDownloader, private HttpEventListener {
 public:
  /// The connection is owned, the callbacks borrowed and may be null.
  PkiHttpClient(std::unique_ptr<HttpConnection> connection, EngineCallbacks* callbacks);

  void Configure(const PkiDownloadSettings& settings) { settings_ = settings; }
  const PkiDownloadSettings& settings() const { return settings_; }
  /// Ends the request under way with kInterrupted, and any further attempt.
  void Interrupt();
  void ClearInterrupt() { interrupted_ = false; }
  /// Borrowed; while one is set the requests wait in the host's run loop.
  void UseSocketHost(SocketHost* host) { client_.UseSocketHost(host); }
  HttpClient& client() { return client_; }

  Status Request(const PkiRequest& request, ByteString& response, ByteString& error_text) override;
  /// Twice the connections' Timeout.
  int64_t OperationSpanMs() const override;
  ByteString DescribeRefusedServer() const override { return refused_server_; }

 private:
  Status Log(int level, std::string_view text);
  /// The attempts of one request, within its Timeout and the request's deadline. kInterrupted only
  /// for the host's interrupt.
  Status RunAttempts(const PkiRequest& request, bool post);
  /// Waits out the pause between attempts, ending at `deadline` if it comes first.
  void Pause(int seconds, std::chrono::steady_clock::time_point deadline) const;

  Status FireError(Status code, std::string_view description) override;
  Status FireRedirect(std::string_view location, bool& accept) override;
  Status FireSSLStatus(std::string_view text) override;
  Status FireSSLServerAuthentication(std::string_view encoded, std::string_view subject,
                                     std::string_view issuer, std::string_view status,
                                     bool& accept) override;

  HttpClient client_;
  EngineCallbacks* callbacks_;
  PkiDownloadSettings settings_;
  bool interrupted_ = false;
  /// Of the request under way or the last one.
  ByteString refused_server_;
};

}  // namespace vellumark
