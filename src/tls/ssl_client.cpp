/*
 * Runs a TCP connection with or without TLS, branching on use_ssl_ and then on internal_engine().
 * With the internal engine, a finished TCP connect starts the handshake, received bytes go into
 * the engine, and its callbacks bring decrypted data back to be split into lines and raised as
 * DataIn. The platform provider follows its own path, steered by platform_state_. Provider
 * selection has to come before any test of internal_engine(), because it can change the answer.
 * Decrypted bytes that cannot be delivered yet wait in data_buffer_ first and in overflow_ behind
 * it.
 */
#include "tls/ssl_client.h"

#include <cerrno>
#include <new>

#include "net/errors.h"
#include "tls/platform/platform_context.h"

namespace vellumark {

namespace {

// The capacity data_buffer_ starts with and gets back on Reset(); SetMaxLineLength() replaces it.
constexpr size_t kDefaultLineLength = 2048;
/// With a terminator, a partial line is handed on once fewer bytes than this are free.
constexpr size_t kPartialLineRoom = 256;
/// The code of a connection that ended without a system error of its own.
constexpr int kNoSystemText = 118;

}  // namespace

SslClient::SslClient() { data_buffer_.SetCapacity(kDefaultLineLength); }

SslClient::~SslClient() {
  // State 12 is idle, so the abort is for a platform session that has begun. A destructor has no
  // way to return the status, so it is dropped.
  if (platform_state_ != 12) AbortPlatform(true).Ignore();
  ResetPlatform();
}

// When the base class refuses the reset, the TLS settings and buffers stay as they were. The
// offset has to go back to zero together with overflow_, because DeliverDecryptedData() takes a
// substring from that position.
bool SslClient::Reset() {
  if (!TcpClient::Reset()) return false;
  tls_settings() = TlsSettings{};
  data_buffer_.SetCapacity(kDefaultLineLength);
  overflow_.Clear();
  overflow_offset_ = 0;
  return true;
}

Status SslClient::Config(const ConfigRequest& request) {
  // ConfigTlsSetting() sets this when the request was a TLS one, and its status is then final,
  // failure included; other requests go on to the base class.
  bool handled = false;
  const Status status =
      ConfigTlsSetting(*this, tls_settings(), negotiated_, remote_host(), request, handled);
  if (handled) return status;
  return TcpClient::Config(request);
}

// Turning TLS on or off also moves the line terminator between the raw receive buffer and
// data_buffer_, so the setting survives the switch. Asking for the state already in force moves
// nothing.
Status SslClient::SetUseSsl(bool on) {
  // The context is created before any flag or terminator changes, so a failure here leaves the
  // connection in its former mode.
  if (on && !internal_engine() && (!platform_ || !platform_->context)) {
    VM_TRY(CreatePlatformContext());
  }
  if (on && !use_ssl_) {
    use_ssl_ = true;
    platform_handshake_pending_ = true;
    // Raw bytes are not split while TLS is on: the terminator serves the decrypted data.
    data_buffer_.SetEol(TcpClient::GetEol());
    data_buffer_.set_any_line_break(receive_buffer().any_line_break());
    receive_buffer().SetEol({});
    receive_buffer().set_any_line_break(false);
  } else if (!on && use_ssl_) {
    use_ssl_ = false;
    receive_buffer().SetEol(data_buffer_.any_line_break() ? std::string_view("\r\n")
                                                          : data_buffer_.eol().view());
    receive_buffer().set_any_line_break(data_buffer_.any_line_break());
    // Back to idle, which SetConnected() requires before it starts another TLS connection.
    platform_state_ = 12;
  }
  return Status::Ok();
}

// Provider 0 clears bit 8 and leaves the other selector bits, 1 clears the whole selector and so
// picks the platform, and 2 sets bit 8 and so picks the internal engine. From a selector of 9 the
// results are 1, 0 and 9; with 0, the internal engine therefore stays chosen if another bit is
// set.
Status SslClient::SelectSslProvider() {
  constexpr int kSelectorProvider = 8;
  switch (tls_settings().provider) {
    case 0:
      tls_settings().provider_selector &= ~kSelectorProvider;
      return Status::Ok();
    case 1:
      // The two bits are dropped only when both are set and the ignore setting is on: 0x3C00
      // becomes 0x0C00, while 0x1C00 is left alone.
      if ((tls_settings().enabled_protocols & 0x3000) == 0x3000 &&
          tls_settings().ignore_unsupported_tls_versions) {
        tls_settings().enabled_protocols &= ~0x3000;
      }
      tls_settings().provider_selector = 0;
      return Status::Ok();
    case 2:
      tls_settings().provider_selector |= kSelectorProvider;
      return Status::Ok();
    default:
      return SetError(error::kInvalidParameter, "Invalid value for SSLProvider");
  }
}

Status SslClient::CheckSslProtocols() {
  if (!use_ssl_ || !internal_engine()) return Status::Ok();
  // One bit of a pair is enough to count: 0x0C10 is refused for SSL 3.0 because of 0x0010. The
  // case of both is tested first so that the message names both.
  const bool ssl2 = (tls_settings().enabled_protocols & 0x000C) != 0;
  const bool ssl3 = (tls_settings().enabled_protocols & 0x0030) != 0;
  if (ssl2 && ssl3) {
    return SetError(error::kTlsUnsupported, "Unsupported SSL protocols enabled: SSL 3.0, SSL 2.0");
  }
  if (ssl3) return SetError(error::kTlsUnsupported, "Unsupported SSL protocol enabled: SSL 3.0");
  if (ssl2) return SetError(error::kTlsUnsupported, "Unsupported SSL protocol enabled: SSL 2.0");
  return Status::Ok();
}

// Walks the list split at semicolons, trims spaces, and stops at the first unknown name. Empty
// entries and "*" are skipped, so "*; ;" passes. The message goes out through error_text because
// this const method does not set the last error itself.
Status SslClient::CheckCipherSuites(ByteString& error_text) const {
  const std::string_view list = tls_settings().enabled_cipher_suites;
  if (!internal_engine() || list == "*") return Status::Ok();
  std::string_view rest = list;
  while (true) {
    const size_t at = rest.find(';');
    std::string_view name = rest.substr(0, at);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!name.empty() && name != "*" && !CipherSuite::FindByName(name)) {
      error_text.Assign(Concat("Invalid SSLEnabledCipherSuites Value: ", name, '.'));
      return error::kInvalidParameter;
    }
    // No further semicolon means the name just checked was the last one.
    if (at == std::string_view::npos) return Status::Ok();
    rest.remove_prefix(at + 1);
  }
}

Status SslClient::StartEngine() {
  // Every start loads the engine anew: a link that was already up gets the same engine as a new
  // one. The engine reads the TLS settings where they stand; only what this connection knows of
  // its peer is handed over.
  const TlsSettings& tls = tls_settings();
  engine_.LoadSettings(this, TlsRole::kClient, &tls);
  // The handshake object is created on the first start and kept for later ones.
  if (!engine_.has_handshake()) engine_.SetHandshake(CreateTlsHandshake(engine_));
  engine_.SetHostName(remote_host());
  engine_.SetPeerPort(remote_port());
  engine_.own_certificate() = tls.certificate;
  engine_.SetAlpnProtocols(alpn_protocols_);
  engine_.settings().accepted_server_certificate = accepted_server_certificate_;
  return Status::Ok();
}

// With TLS on, a connect ends in one of three ways: the platform path, an immediate handshake on a
// link that is already up, or a TCP connect after which OnConnected() starts the handshake.
Status SslClient::SetConnected(bool connect, Status error) {
  if (!use_ssl_) return TcpClient::SetConnected(connect);
  if (!connect) {
    if (!internal_engine()) return SetConnectedPlatform(false, error);
    engine_.Close(error, false).Ignore();
    return TcpClient::SetConnected(false);
  }
  // This may change the selector, so it has to run before the internal_engine() tests below and
  // inside CheckSslProtocols().
  VM_TRY(SelectSslProvider());
  VM_TRY(CheckSslProtocols());
  if (platform_state_ != 12 || (internal_engine() && IsConnected())) {
    return SetError(error::kAlreadyConnected,
                    "Already connected. If you want to reconnect, close the current connection "
                    "first.");
  }
  FireSSLStatus("Attempting to connect to server.");
  platform_server_certificate_.Clear();
  if (!internal_engine()) return SetConnectedPlatform(true, Status::Ok());
  // The link may already carry plain traffic when TLS is requested; no connect event will come
  // then, so the handshake is started here. A pending tunnel does not count as a usable link.
  if (tcp_connected() && !tunnel_pending()) {
    VM_TRY(StartEngine());
    return engine_.StartHandshake();
  }
  return TcpClient::SetConnected(true);
}

bool SslClient::IsConnected() const {
  if (!use_ssl_) return !tunnel_pending() && tcp_connected();
  if (!internal_engine()) {
    // States 10, 11, 12 and 13 fall outside this range, and the pending flag keeps a session from
    // counting as connected before its handshake is done.
    return platform_state_ >= 1 && platform_state_ <= 5 && !platform_handshake_pending_;
  }
  return engine_.state() == kTlsEstablished;
}

Status SslClient::Send(std::string_view data, size_t& sent) {
  if (!use_ssl_) return TcpClient::Send(data, sent);
  sent_count_ = 0;
  if (!internal_engine()) {
    sent = 0;
    if (platform_state_ == 12) {
      errno = ENOTCONN;
      return error::kNotConnected;
    }
    return PlatformSend(data, sent);
  }
  const Status status = engine_.Send(data, sent);
  // Recorded before the status is looked at, so a partly taken send keeps its count.
  sent_count_ = sent;
  return status;
}

Status SslClient::ShutdownSsl() {
  if (!use_ssl_) return Status::Ok();
  if (!tls_settings().gracefully_shut_down) {
    ResetPlatform();
    return SetUseSsl(false);
  }
  return ClosePlatform();
}

// With TLS on, pausing holds back DataIn without telling the base class. Resuming calls
// DeliverDecryptedData() with no new bytes, which drains what gathered in the meantime.
Status SslClient::SetAcceptData(bool accept) {
  if (!use_ssl_) return TcpClient::SetAcceptData(accept);
  accept_data_ = accept;
  if (!accept) return Status::Ok();
  VM_TRY(TcpClient::SetAcceptData(true));
  return DeliverDecryptedData({});
}

bool SslClient::GetAcceptData() const {
  return use_ssl_ ? accept_data_ : TcpClient::GetAcceptData();
}

Status SslClient::SetEol(std::string_view eol) {
  if (!use_ssl_) return TcpClient::SetEol(eol);
  ClearErrorText();
  data_buffer_.SetEol(eol.substr(0, eol.size() % 65536));
  // Bytes already waiting are split again at once by the new terminator, so DataIn can be raised
  // from inside this call.
  return IsConnected() ? DeliverDecryptedData({}) : Status::Ok();
}

std::string_view SslClient::GetEol() const {
  return use_ssl_ ? data_buffer_.eol().view() : TcpClient::GetEol();
}

Status SslClient::SetMaxLineLength(size_t length) {
  if (!use_ssl_) return TcpClient::SetMaxLineLength(length);
  ClearErrorText();
  // The capacity stays fixed while a socket exists, since data_buffer_ may already hold part of a
  // line.
  if (socket_handle() >= 0) {
    return SetError(error::kConnectionInProgress,
                    "You cannot change MaxLineLength at this time. A connection is in progress.");
  }
  data_buffer_.SetCapacity(length);
  return Status::Ok();
}

size_t SslClient::GetMaxLineLength() const {
  return use_ssl_ ? data_buffer_.capacity() : TcpClient::GetMaxLineLength();
}

// Stores the new bytes behind those still waiting, then raises DataIn until no complete line is
// left or the receiver pauses. The order is data_buffer_, then overflow_ from its offset, then
// data, and every branch has to keep it. With 2048 bytes free and a 5000-byte record that needs
// splitting, all 5000 go to overflow_; the first refill moves 2048 and leaves 2952 waiting.
Status SslClient::DeliverDecryptedData(std::string_view data) {
  const std::string_view waiting = std::string_view(overflow_).substr(overflow_offset_);
  const bool split = !data_buffer_.eol().empty() || data_buffer_.any_line_break();
  // Bytes that are not split into lines, with none waiting before them, go to DataIn as the
  // record brought them, as the plain socket hands on its reads, rather than through the buffer
  // a piece of its capacity at a time.
  const bool direct = !split && !data.empty() && waiting.empty() && data_buffer_.empty() &&
                      accept_data_ && !delivering_;
  if (direct) {
    // Nothing to keep.
  } else if (data_buffer_.free() >= waiting.size() + data.size()) {
    data_buffer_.Append(waiting);
    data_buffer_.Append(data);
    overflow_.Clear();
    overflow_offset_ = 0;
  } else if (!data.empty()) {
    try {
      overflow_.Append(data);
    } catch (const std::bad_alloc&) {
      FireError(error::kOutOfMemory, "Out of memory [ssllb]. Aborting connection.");
      return error::kOutOfMemory;
    }
  }
  // A DataIn handler can cause another call of this method. That inner call only stores its bytes;
  // the loop of the outer one picks them up, which keeps the order and avoids nested delivery.
  if (!accept_data_ || delivering_) return Status::Ok();

  delivering_ = true;
  // Clears the flag on every way out, including the early returns hidden in VM_TRY; left set, it
  // would stop all later delivery.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{delivering_};
  if (direct) {
    VM_TRY(FireDataIn(data, true));
    // The handler may have paused delivery. Whatever is left stays stored until
    // SetAcceptData(true).
    if (!accept_data_) return Status::Ok();
  }
  std::string_view line;
  while (true) {
    if (data_buffer_.NextLine(line)) {
      VM_TRY(FireDataIn(line, true));
      if (!accept_data_) return Status::Ok();
      continue;
    }
    // Nothing is left to move, which includes the case where overflow_ was empty from the start.
    if (overflow_offset_ == overflow_.size()) break;
    const std::string_view rest = std::string_view(overflow_).substr(overflow_offset_);
    const size_t room = data_buffer_.free();
    // The buffer is full and holds no complete line, so a chunk goes out with line_end false to
    // make room for the rest.
    if (room == 0) {
      if (data_buffer_.TakeChunk(0, line)) VM_TRY(FireDataIn(line, false));
      if (!accept_data_) return Status::Ok();
      continue;
    }
    const size_t moved = std::min(room, rest.size());
    data_buffer_.Append(rest.substr(0, moved));
    // Advancing an offset avoids shifting the remaining bytes on each pass; the string is cleared
    // once all of it has been moved.
    overflow_offset_ += moved;
    if (overflow_offset_ == overflow_.size()) {
      overflow_.Clear();
      overflow_offset_ = 0;
    }
  }
  // With a terminator, an unfinished line waits for its rest while there is room for it.
  if (!split || data_buffer_.free() >= kPartialLineRoom) return Status::Ok();
  if (data_buffer_.TakeChunk(0, line)) return FireDataIn(line, false);
  return Status::Ok();
}

// Without TLS the Connected event is raised here. With the internal engine a successful connect
// raises it later, in OnTlsHandshakeDone(), so Connected then means that data can be protected.
Status SslClient::OnConnected(Status error) {
  if (!error.ok()) {
    ReportConnectionStatus("Remote host connection failed.", error);
    ReportConnected(error);
    return error;
  }
  ReportConnectionStatus("Remote host connection complete.", Status::Ok());
  if (!use_ssl_) {
    ReportConnected(Status::Ok());
    return Status::Ok();
  }
  VM_TRY(SelectSslProvider());
  ByteString why;
  if (const Status checked = CheckCipherSuites(why); !checked.ok()) {
    // The text has to be set before ReportConnected(), which passes the last error text to the
    // event.
    SetErrorText(why);
    ReportConnected(checked);
    return checked;
  }
  if (!internal_engine()) {
    FireSSLStatus("Using platform security API.");
    FireSSLStatus("Socket connection established.");
    VM_TRY(ConfigurePlatformContext());
    FireSSLStatus("Starting to establish secure channel.");
    return RunPlatformHandshake();
  }
  VM_TRY(StartEngine());
  FireSSLStatus("Using internal security API.");
  return engine_.StartHandshake();
}

Status SslClient::OnDisconnected(Status error) {
  ReportConnectionStatus("Remote host disconnected.", error);
  if (!use_ssl_) {
    ReportDisconnected(error);
    return Status::Ok();
  }
  if (!internal_engine()) {
    // An idle platform session has nothing to close, so only the event is raised.
    if (platform_state_ == 12) {
      ReportDisconnected(error);
      return Status::Ok();
    }
    return ClosePlatform();
  }
  FireSSLStatus("SSL connection closed.");
  ReportDisconnected(error);
  return engine_.Close(error, true);
}

// With TLS on, line_end has no meaning, because raw records are not split. The engine returns the
// plaintext through OnTlsData().
Status SslClient::OnDataReceived(std::string_view data, bool line_end) {
  if (!use_ssl_) return FireDataIn(data, line_end);
  return engine_.ProcessInput(data);
}

Status SslClient::OnReadyToSend() {
  if (use_ssl_ && !internal_engine() && platform_state_ == 11) return RunPlatformHandshake();
  // Protected bytes that waited are written before anyone is told to send more.
  if (use_ssl_ && internal_engine()) return FlushThenReadyToSend();
  set_ready_to_send(true);
  FireReadyToSend();
  return Status::Ok();
}

Status SslClient::FlushThenReadyToSend() {
  const Status flushed = engine_.FlushPending();
  // A blocked write is not a failure: the event is withheld and OnReadyToSend() comes back here.
  // Other errors are returned, also without the event.
  if (flushed == error::kWouldBlock) return Status::Ok();
  VM_TRY(flushed);
  set_ready_to_send(true);
  FireReadyToSend();
  return Status::Ok();
}

// The platform path acts by state: 13 leaves the event to the base class, 1 reads unless delivery
// is paused, and 10 resumes the handshake. The internal engine lets the base class read first and
// then checks whether that input closed the session.
Status SslClient::ProcessSocketInput(int event) {
  if (!use_ssl_) return TcpClient::ProcessSocketInput(event);
  if (closing_) return Status::Ok();
  if (!internal_engine()) {
    if (platform_state_ == 13 || !platform_) return TcpClient::ProcessSocketInput(event);
    if (platform_state_ == 1 && accept_data_) {
      const Status received = PlatformReceive();
      return received == error::kWouldBlock ? Status::Ok() : received;
    }
    if (platform_state_ == 10) return RunPlatformHandshake();
    return Status::Ok();
  }
  VM_TRY(TcpClient::ProcessSocketInput(event));
  // Until the link is up (a proxy tunnel still being opened) the engine has not started on this
  // connection, and its phase is still that of the last one, closed perhaps.
  if (!tcp_connected() || engine_.phase() != kPhaseClosed || socket_handle() < 0) {
    return Status::Ok();
  }
  // The peer's close_notify ends the TLS session and the connection with it.
  TcpClient::SetAcceptData(false).Ignore();
  engine_.Close(Status::Ok(), false).Ignore();
  return TcpClient::SetConnected(false);
}

void SslClient::CloseSocket() {
  SetUseSsl(true).Ignore();
  TcpClient::CloseSocket();
}

Status SslClient::ReportFailure(bool to_event, std::string_view text, Status code) {
  if (to_event) {
    FireError(code, text);
  } else {
    SetErrorText(Concat(text, code.code()));
  }
  return code;
}

void SslClient::ReportConnectionStatus(std::string_view description, Status code) {
  // A text set earlier is more specific than the system's, so it is kept.
  if (!code.ok() && last_error_text().empty()) SetErrnoError(code.code());
  FireConnectionStatus(description, code,
                       code.ok() ? std::string_view("OK") : last_error_text().view());
}

void SslClient::ReportConnected(Status code) {
  // Code 118 is not looked up here; the event then carries whatever text is already set, possibly
  // none.
  if (!code.ok() && code.code() != kNoSystemText && last_error_text().empty()) {
    SetErrnoError(code.code());
  }
  FireConnected(code, code.ok() ? std::string_view("OK") : last_error_text().view());
}

void SslClient::ReportDisconnected(Status code) {
  if (!code.ok() && code.code() != kNoSystemText && last_error_text().empty()) {
    SetErrnoError(code.code());
  }
  FireDisconnected(code, code.ok() ? std::string_view("OK") : last_error_text().view());
}

void SslClient::ReportServerCertificate(std::string_view encoded, std::string_view subject,
                                        std::string_view issuer, std::string_view status,
                                        bool& accept) {
  // Stored before the event so that a handler can read server_certificate(). A certificate that
  // fails to load is still reported, and accept keeps the caller's value unless a handler changes
  // it.
  server_certificate_.SetEncoded(encoded).Ignore();
  FireSSLServerAuthentication(encoded, subject, issuer, status, accept);
}

// Returns Ok so that reporting an error does not itself stop the engine.
Status SslClient::OnTlsError(Status code, std::string_view text) {
  FireError(code, text);
  return Status::Ok();
}

Status SslClient::OnTlsStatus(std::string_view text) {
  FireSSLStatus(text);
  return Status::Ok();
}

Status SslClient::OnTlsServerCertificate(const ByteString& encoded, const Certificate& certificate,
                                         int /*status*/, std::string_view status_text,
                                         bool& accept) {
  server_certificate_.SetEncoded(encoded).Ignore();
  FireSSLServerAuthentication(encoded, certificate.GetSubject(), certificate.GetIssuer(),
                              status_text, accept);
  return Status::Ok();
}

// Goes to the raw send, since Send() would pass these already protected bytes through the engine
// again.
Status SslClient::SendForEngine(std::string_view data, size_t& written) {
  return SendRaw(data, written, true);
}

// Raises no event; the code is handed back for the engine to return, with the text kept as the
// last error.
Status SslClient::OnTlsFailure(Status code, std::string_view text) {
  SetErrorText(text);
  return code;
}

Status SslClient::OnTlsHandshakeDone() {
  FireConnectionStatus("SSL handshake complete.", Status::Ok(), "OK");
  ReportConnected(Status::Ok());
  negotiated_alpn_ = engine_.negotiated_alpn();
  // Ready to send only once the handshake's last bytes have left.
  return FlushThenReadyToSend();
}

Status SslClient::OnTlsData(std::string_view data) { return DeliverDecryptedData(data); }

}  // namespace vellumark
