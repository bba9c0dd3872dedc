#include "net/socket_base.h"

#include <sys/select.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "net/errors.h"

namespace vellumark {

namespace {

/// The mask of the host's watch for our wait flags.
int64_t HostMask(int flags) {
  int64_t mask = 0;
  if (flags & kWaitReadable) mask |= 1;
  if (flags & kWaitWritable) mask |= 2;
  if (flags & kWaitConnected) mask |= 16;
  return mask;
}

/// The codes of name resolution, which keep the numbers that hosts have always been given and that
/// this system's errno numbering does not have.
constexpr struct {
  int code;
  std::string_view text;
} kBuiltInTexts[] = {
    {error::kHostNotFound.code(), "Host not found."},
    {11002, "Temporary failure in name resolution."},
    {11003, "Non-recoverable failure in name resolution."},
    {11004, "The name is known but has no address of the requested kind."},
};

/// The system's text of `errnum`, the built-in one, or "(no description available)". The C
/// library answers "Unknown error <n>" for a number it does not know, which counts as no text.
ByteString ErrnoText(int errnum) {
  char buffer[256] = {};
  // The GNU strerror_r may answer a static text instead of filling the buffer.
  const char* text = strerror_r(errnum, buffer, sizeof buffer);
  const std::string_view system = text ? text : "";
  if (!system.empty() && !system.starts_with("Unknown error")) return ByteString(system);
  for (const auto& row : kBuiltInTexts) {
    if (row.code == errnum) return ByteString(row.text);
  }
  return ByteString("(no description available)");
}

}  // namespace

SocketBase::~SocketBase() { StopWatching(); }

void SocketBase::UseSocketHost(SocketHost* host) {
  if (host == socket_host_) return;
  StopWatching();
  socket_host_ = host;
}

Status SocketBase::SetStoreBlob(std::string_view store) {
  store_blob_ = store;
  if (!store.empty()) return Status::Ok();
  return SetError(error::kNoStore, "Either the store or its length not set correctly");
}

Status SocketBase::GetAuthToken(ByteString& out, std::string_view protocol, std::string_view server,
                                std::string_view input_base64) {
  out.Clear();
  if (!auth_token_generator_) {
    return SetError(error::kNoAuthTokenGenerator, "No authentication token generator.");
  }
  auth_token_generator_->set_server_side(false);
  ByteString input(input_base64);
  input.DecodeBase64().Ignore();  // Lenient decoding does not fail.
  ByteString token;
  if (const Status status = auth_token_generator_->GetToken(token, protocol, server, input);
      !status.ok()) {
    return SetError(status, auth_token_generator_->error_text());
  }
  out.AppendBase64(token);
  return Status::Ok();
}

Status SocketBase::FillErrorText(Status status) {
  if (status.ok() || !last_error_text().empty()) return status;
  if (status == error::kOutOfMemory) return SetOutOfMemoryText(status);
  if (status == error::kInterrupted) return SetError(status, "Interrupted.");
  SetErrnoError(status.code());
  return status;
}

void SocketBase::SetErrnoError(int errnum) {
  SetErrorText(Concat('[', errnum, "] ", ErrnoText(errnum).view()));
}

void SocketBase::RestartTimeouts() {
  if (timeout_ms_ <= 0) {
    deadline_ = {};
    return;
  }
  deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms_);
}

std::chrono::steady_clock::time_point SocketBase::NextDeadline() const {
  constexpr std::chrono::steady_clock::time_point kNone{};
  if (deadline_ == kNone) return final_deadline_;
  if (final_deadline_ == kNone) return deadline_;
  return std::min(deadline_, final_deadline_);
}

bool SocketBase::DeadlinePassed() const {
  const auto deadline = NextDeadline();
  return deadline != std::chrono::steady_clock::time_point{} &&
         std::chrono::steady_clock::now() >= deadline;
}

Status SocketBase::Interrupt() {
  interrupt_requested_ = true;
  return Status::Ok();
}

Status SocketBase::Wait(int slice_ms) {
  if (interrupt_requested_) {
    interrupt_requested_ = false;
    interrupted_ = true;
    return SetError(error::kTimedOut, "Interrupted.");
  }
  if (DeadlinePassed()) return SetError(error::kTimedOut, "Timeout.");

  int slice = slice_ms < 0 ? 0 : slice_ms;
  if (const auto deadline = NextDeadline(); deadline != std::chrono::steady_clock::time_point{}) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() < slice) slice = static_cast<int>(std::max<int64_t>(left.count(), 0));
  }
  if (socket_host_) {
    SetWaitFlags(wait_flags_);
    // The host waits at most the slice, and less when a watched socket becomes ready.
    int64_t value = slice;
    VM_TRY(socket_host_->HostRunOnce(value));
  } else if (socket_handle() < 0) {
    // Nothing to wait for: the slice passes all the same, so that a caller's loop cannot spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(slice));
  } else {
    VM_TRY(WaitSocketEvents(slice, wait_flags_));
  }
  if (interrupt_requested_) {
    interrupt_requested_ = false;
    interrupted_ = true;
    return SetError(error::kTimedOut, "Interrupted.");
  }
  return Status::Ok();
}

Status SocketBase::WaitSocketEvents(int timeout_ms, int events) {
  const int64_t socket = socket_handle();
  if (socket < 0 || socket >= FD_SETSIZE) return Status::Ok();
  const int fd = static_cast<int>(socket);

  fd_set readable;
  fd_set writable;
  fd_set failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  if (events & kWaitReadable) FD_SET(fd, &readable);
  if (events & (kWaitWritable | kWaitConnected)) FD_SET(fd, &writable);
  FD_SET(fd, &failed);
  timeval timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  const int count = select(fd + 1, &readable, &writable, &failed, &timeout);
  if (count < 0) {
    if (errno == EINTR) return Status::Ok();
    const int errnum = errno;
    SetErrnoError(errnum);
    return Status(errnum);
  }
  if (count == 0) return Status::Ok();

  int ready = 0;
  if (FD_ISSET(fd, &readable)) ready |= kWaitReadable;
  if (FD_ISSET(fd, &writable)) ready |= (events & kWaitConnected) ? kWaitConnected : kWaitWritable;
  if (FD_ISSET(fd, &failed)) ready |= kWaitReadable;
  return OnSocketEvent(0, socket, ready);
}

void SocketBase::SetWaitFlags(int flags) {
  wait_flags_ = flags;
  if (!socket_host_) return;
  const int64_t socket = socket_handle();
  if (socket < 0) return;
  if (socket != watched_socket_) StopWatching();
  watched_socket_ = socket;
  socket_host_->HostWatchSocket(*this, HostMask(flags), host_watch_).Ignore();
}

void SocketBase::StopWatching() {
  if (watched_socket_ >= 0 && socket_host_)
    socket_host_->HostStopWatching(*this, host_watch_).Ignore();
  host_watch_ = nullptr;
  watched_socket_ = -1;
}

}  // namespace vellumark
