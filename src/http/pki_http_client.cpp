#include "http/pki_http_client.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "http/errors.h"
#include "tls/handshake/certificate_check.h"

namespace vellumark {

PkiHttpClient::PkiHttpClient(std::unique_ptr<HttpConnection> connection, EngineCallbacks* callbacks)
    : client_(std::move(connection), this), callbacks_(callbacks) {}

void PkiHttpClient::Interrupt() {
  interrupted_ = true;
  client_.Interrupt().Ignore();
}

Status PkiHttpClient::Log(int level, std::string_view text) {
  if (callbacks_) return callbacks_->OnLog(level, text, "HTTP");
  return Status::Ok();
}

Status PkiHttpClient::FireError(Status code, std::string_view description) {
  if (callbacks_) return callbacks_->OnError(code, Concat("HTTP error: ", description));
  return Status::Ok();
}

Status PkiHttpClient::FireRedirect(std::string_view location, bool& /*accept*/) {
  return Log(2, Concat("Redirecting to ", location));
}

Status PkiHttpClient::FireSSLStatus(std::string_view text) {
  if (callbacks_) return callbacks_->OnSSLStatus(text);
  return Status::Ok();
}

Status PkiHttpClient::FireSSLServerAuthentication(std::string_view encoded,
                                                  std::string_view subject, std::string_view issuer,
                                                  std::string_view status, bool& accept) {
  if (callbacks_) {
    VM_TRY(callbacks_->OnSSLServerAuthentication(encoded, subject, issuer, status, accept));
  }
  if (accept) return Status::Ok();
  // The trust of these downloads is the connection's, which a host may never have set: say which.
  const TlsSettings& tls =
      settings_.connection ? settings_.connection->tls : client_.connection_settings().tls;
  // The TLS engine puts the verification code in front: "[0x800b0109] A certification ...".
  if (!status.ends_with(PeerCertificateCheck::kUntrustedRootText)) {
    refused_server_ = Concat("the server's certificate was refused: ", status);
  } else if (tls.server_ca_certs.empty() && tls.ca_cert_file_paths == kDefaultCaCertFilePaths) {
    refused_server_ = "the server's certificate is not trusted by the system's CA bundle";
  } else {
    refused_server_ =
        "the server's certificate is not trusted by the SSLServerCACerts and CACertFilePaths "
        "settings";
  }
  return Status::Ok();
}

void PkiHttpClient::Pause(int seconds, std::chrono::steady_clock::time_point deadline) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  if (deadline != std::chrono::steady_clock::time_point{}) end = std::min(end, deadline);
  while (!interrupted_ && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int64_t PkiHttpClient::OperationSpanMs() const {
  // The settings that the next request will borrow, before it borrows them.
  const int timeout_ms = settings_.connection ? settings_.connection->timeout_ms
                                              : client_.connection_settings().timeout_ms;
  return timeout_ms > 0 ? int64_t{2} * timeout_ms : 0;
}

Status PkiHttpClient::RunAttempts(const PkiRequest& request, bool post) {
  using Clock = std::chrono::steady_clock;
  const int timeout_ms = client_.connection_settings().timeout_ms;
  const bool budgeted = timeout_ms > 0;
  const Clock::time_point operation_end = request.deadline;
  const auto sooner = [&](Clock::time_point own) {
    if (operation_end == Clock::time_point{}) return own;
    return own == Clock::time_point{} ? operation_end : std::min(own, operation_end);
  };
  Clock::duration left = std::chrono::milliseconds(timeout_ms);
  Status status;
  for (int attempt = 0; attempt <= settings_.retry_count; ++attempt) {
    if (attempt > 0) {
      if (budgeted && left <= Clock::duration::zero()) break;
      if (operation_end != Clock::time_point{} && Clock::now() >= operation_end) break;
      VM_TRY(Log(2, "Retrying"));
      if (settings_.retry_interval > 0) Pause(settings_.retry_interval, operation_end);
    }
    if (interrupted_) {
      return client_.SetError(error::kInterrupted, "Interrupted.");
    }
    const Clock::time_point start = Clock::now();
    client_.set_final_deadline(sooner(budgeted ? start + left : Clock::time_point{}));
    status = post ? client_.Post(request.url) : client_.Get(request.url);
    left -= Clock::now() - start;
    if (status.ok()) return status;
    // The same code ends a request that the deadline ran out on: only the host's interrupt ends
    // the operation, a server that stalls makes only its source fail.
    if (status == error::kInterrupted && interrupted_) return status;
  }
  return status;
}

Status PkiHttpClient::Request(const PkiRequest& request, ByteString& response,
                              ByteString& error_text) {
  response.Clear();
  error_text.Clear();
  refused_server_.Clear();
  client_.Reset();
  HttpRequestSettings& http = client_.request();
  // Every request sets the extra headers anew, so that a POST's Content-Type never rides along
  // with the GET after it.
  http.other_headers.Clear();
  ByteString headers;
  if (!request.content_type.empty()) {
    headers = Concat("Content-Type: ", request.content_type, "\r\n");
    http.other_headers = headers;
  }
  const bool post = !request.body.empty();
  ByteString line = Concat(post ? "Posting to " : "Downloading from ", request.url);
  if (!headers.empty()) line.Append(Concat(" with HTTP headers: \n", headers));
  VM_TRY(Log(2, line));

  client_.UseConnectionSettings(settings_.connection);
  client_.set_follow_redirects(1);
  const int64_t most = static_cast<int64_t>(request.max_size);
  client_.set_max_transferred_data(
      most > 0 && most < settings_.max_response ? most : settings_.max_response);
  client_.set_client_certificate(request.client_certificate);
  // Only a 2xx answer is taken: an error's or a challenge's body is read no further than a
  // redirect's.
  client_.set_drop_error_bodies(true);
  client_.SetPostData(request.body);

  // A download has Timeout once, for its redirects, authentication rounds and further attempts
  // together: a server that answers slowly, but never falls silent for Timeout, would otherwise
  // hold the validation or the signing for as long as it likes. The pauses between attempts come
  // on top, within the operation's deadline.
  const Status status = RunAttempts(request, post);
  if (status == error::kInterrupted && interrupted_) {
    error_text = client_.last_error_text();
    return status;
  }
  if (!status.ok()) {
    error_text =
        Concat("Failed to download from \"", request.url, "\". Error code: ", status.code(),
               ". Error message: ", client_.last_error_text());
    if (callbacks_) VM_TRY(callbacks_->OnError(status, error_text));
    return error::kHttpRequestFailed;
  }
  response = std::move(client_.transferred_data());
  client_.transferred_data().Clear();
  return Status::Ok();
}

}  // namespace vellumark
