#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "certs/store/cert_store_types.h"
#include "core/configurable_object.h"
#include "net/auth_token_source.h"
#include "net/socket_host.h"

namespace vellumark {

/// What a socket waits for. The values are those of the socket's wait flags.
enum SocketWait : int {
  kWaitReadable = 1,
  kWaitWritable = 2,
  /// The connect under way; the socket then reports writable.
  kWaitConnected = 4,
};

/// The root of the classes that may own a connection: the certificate store that one presents, how
/// it waits, its deadline, and the wording of system errors.
class SocketBase : public ConfigurableObject, public SocketHostUser {
 public:
  /// A watch that the host still holds ends here.
  ~SocketBase() override;

  /// kNoStore for an empty one.
  Status SetStoreBlob(std::string_view store);
  const ByteString& store_blob() const { return store_blob_; }
  void SetStorePassword(std::string_view password) { store_password_ = password; }
  const ByteString& store_password() const { return store_password_; }
  CertStoreTypes store_kind() const { return store_kind_; }

  /// The socket waits in the host's run loop while one is set. A watch of the previous host ends.
  /// The host is borrowed: it outlives the socket, or is replaced before it goes.
  void UseSocketHost(SocketHost* host) override;
  SocketHost* socket_host() const { return socket_host_; }

  /// Words a failure that left no text, "[2] No such file or directory", and returns it.
  Status FillErrorText(Status status);
  /// "[<errnum>] " and the system's text of errnum, or "(no description available)".
  void SetErrnoError(int errnum);

  /// 0 means no deadline. A successful send or receipt restarts it, unless the owner keeps an
  /// absolute time-out.
  void set_timeout_ms(int milliseconds) { timeout_ms_ = milliseconds; }
  int timeout_ms() const { return timeout_ms_; }
  void RestartTimeouts();
  /// A deadline that no restart moves, the end of a whole request's budget, which the waits hold
  /// to beside the time-out's; the default time point for none.
  void set_final_deadline(std::chrono::steady_clock::time_point deadline) {
    final_deadline_ = deadline;
  }
  std::chrono::steady_clock::time_point final_deadline() const { return final_deadline_; }
  bool DeadlinePassed() const;
  int select_wait_millis() const { return select_wait_millis_; }
  void set_select_wait_millis(int milliseconds) { select_wait_millis_ = milliseconds; }

  /// Makes the next wait fail with "Interrupted.". Safe from an event handler.
  Status Interrupt() override;
  bool interrupted() const { return interrupted_; }
  void ClearInterrupted() { interrupted_ = false; }

  /// Waits once, at most `slice_ms`, for what the socket's wait flags name, and hands what is ready
  /// to OnSocketEvent. kTimedOut with "Interrupted." after Interrupt, or "Timeout." when the
  /// deadline has passed. A slice of 0 handles what is pending without blocking.
  virtual Status Wait(int slice_ms);
  /// One `select` on the socket for `events` (SocketWait flags), at most `timeout_ms`; what is
  /// ready goes to OnSocketEvent. Ok at once when there is no socket.
  Status WaitSocketEvents(int timeout_ms, int events);

  /// The native socket, or -1.
  virtual int64_t socket_handle() const { return -1; }
  int wait_flags() const { return wait_flags_; }
  /// Sets what the socket waits for, and with the host's run loop asks the host to watch it.
  void SetWaitFlags(int flags);
  /// Ends the host's watch of the socket, before the socket is closed.
  void StopWatching();

  /// The generator of this connection's NTLM and Negotiate tokens, installed by the owner.
  void set_auth_token_generator(std::unique_ptr<AuthTokenSource> generator) {
    auth_token_generator_ = std::move(generator);
    if (auth_token_generator_) auth_token_generator_->set_use_ntlmv2(use_ntlmv2_);
  }
  /// The UseNTLMV2 value of the generator, kept here while none is installed.
  int use_ntlmv2() const {
    return auth_token_generator_ ? auth_token_generator_->use_ntlmv2() : use_ntlmv2_;
  }
  void set_use_ntlmv2(int value) {
    use_ntlmv2_ = value;
    if (auth_token_generator_) auth_token_generator_->set_use_ntlmv2(value);
  }
  AuthTokenSource* auth_token_generator() const { return auth_token_generator_.get(); }
  /// The next token of an exchange, both ways in base64 without line breaks; an empty input opens
  /// the exchange. A failure copies the generator's text into the last error text.
  Status GetAuthToken(ByteString& out, std::string_view protocol, std::string_view server,
                      std::string_view input_base64);

  /// A line for the log: level 1 informs, 2 and 3 are verbose.
  virtual void Log(int /*level*/, std::string_view /*text*/, std::string_view /*category*/) {}

 protected:
  void set_store_kind(CertStoreTypes kind) { store_kind_ = kind; }

 private:
  ByteString store_blob_;
  ByteString store_password_;
  CertStoreTypes store_kind_ = cstUser;
  SocketHost* socket_host_ = nullptr;
  void* host_watch_ = nullptr;
  int64_t watched_socket_ = -1;

  /// The earlier of the two deadlines that are set; the default time point for none.
  std::chrono::steady_clock::time_point NextDeadline() const;

  int timeout_ms_ = 0;
  std::chrono::steady_clock::time_point deadline_{};
  std::chrono::steady_clock::time_point final_deadline_{};
  int select_wait_millis_ = 20;
  bool interrupt_requested_ = false;
  bool interrupted_ = false;
  int wait_flags_ = 0;
  std::unique_ptr<AuthTokenSource> auth_token_generator_;
  int use_ntlmv2_ = 1;
};

namespace error {
inline constexpr Status kNoStore{1};
/// An authentication token was asked of a socket whose owner installed no generator.
inline constexpr Status kNoAuthTokenGenerator{202};
}  // namespace error

}  // namespace vellumark
