#include <utility>

#include "http/http_client.h"

namespace vellumark {
namespace {

// What a request of the asynchronous mode has, from its send to its response's end.
constexpr int kAsynchronousRequestTimeoutMs = 10000;

}  // namespace

void HttpClient::OnConnected(Status code, std::string_view text) {
  const int action = std::exchange(background_action_, 0);
  if (action == 0) return;
  if (!code.ok()) {
    // The call that began the request has returned: only the event can tell of the failure.
    SetError(code, text).Ignore();
    if (listener_) listener_->FireError(code, text).Ignore();
    return;
  }
  // The request has ten seconds from its send to its response's end, and to each step between,
  // whatever the negative Timeout; then the caller's Timeout returns.
  ConnectionSettings& settings = connection_settings();
  const int timeout_ms = std::exchange(settings.timeout_ms, kAsynchronousRequestTimeoutMs);
  const Status status = Run(action);
  connection_->Close();
  settings.timeout_ms = timeout_ms;
  if (!status.ok() && listener_) listener_->FireError(status, last_error_text()).Ignore();
}

Status HttpClient::DoEvents() {
  // A request running in a call of the caller handles its events in its own waits.
  if (current_action_ != 0) return Status::Ok();
  return connection_->DoEvents();
}

}  // namespace vellumark
