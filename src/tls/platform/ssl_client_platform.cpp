// The platform provider of SslClient: the platform's client context, its socket callbacks, the
// handshake loop with its status texts, reading, writing and closing.

#include <sys/socket.h>

#include <cerrno>

#include "certs/platform_security_bridge.h"
#include "tls/handshake/host_name_matcher.h"
#include "tls/platform/platform_bridge.h"
#include "tls/platform/platform_context.h"
#include "tls/ssl_client.h"
#include "x509/certificate.h"

namespace vellumark {

namespace {

// Values of platform_state_. PlatformReceive tests for the range 1 to 3, so the numbers matter:
// the connected state lies inside it, while idle, connecting and all the waiting states lie
// outside.
constexpr int kPlatformIdle = 12;
constexpr int kPlatformConnecting = 13;
constexpr int kPlatformConnected = 1;
constexpr int kPlatformWriteWaitsReadable = 4;
constexpr int kPlatformWriteWaitsWritable = 5;
constexpr int kPlatformHandshakeWaitsReadable = 10;
constexpr int kPlatformHandshakeWaitsWritable = 11;
constexpr size_t kReadBlockSize = 4096;

// Reads until the wanted length is full or the socket stops it, so a positive `length` often comes
// together with kWouldBlock. A caller has to use the bytes before it acts on the status. An
// orderly end of the stream gives kClosedGraceful here; PlatformContext::Pump decides whether a
// close_notify had come before it.
int ReadCallback(void* connection, char* data, size_t& length) {
  auto* holder = static_cast<PlatformHolder*>(connection);
  const size_t wanted = length;
  length = 0;
  while (length < wanted) {
    const ssize_t got = ::recv(holder->socket, data + length, wanted - length, 0);
    if (got == 0) return platform_status::kClosedGraceful;
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        holder->wait_direction = 1;
        return platform_status::kWouldBlock;
      }
      if (errno == ENOENT) return platform_status::kClosedGraceful;
      if (errno == ECONNRESET) return platform_status::kClosedAbort;
      return platform_status::kIoError;
    }
    length += static_cast<size_t>(got);
  }
  return platform_status::kSuccess;
}

int WriteCallback(void* connection, const char* data, size_t& length) {
  auto* holder = static_cast<PlatformHolder*>(connection);
  const size_t wanted = length;
  length = 0;
  while (length < wanted) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it the
    // process would get SIGPIPE.
    const ssize_t sent = ::send(holder->socket, data + length, wanted - length, MSG_NOSIGNAL);
    if (sent > 0) {
      length += static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Direction 2 makes the handshake and send code wait for the socket to become writable;
      // ReadCallback sets 1. Each would-block overwrites the value, so it has to be read right
      // after the call that blocked.
      holder->wait_direction = 2;
      return platform_status::kWouldBlock;
    }
    return platform_status::kIoError;
  }
  return platform_status::kSuccess;
}

}  // namespace

bool SslClient::HasNoPlatformContext() const {
  if (internal_engine()) return false;
  return !platform_ || !platform_->context;
}

// The holder is reused if there is one, but its context is always new. An empty suite setting or
// "*" leaves the context's cipher list alone; a name that cannot be resolved fails the creation
// and drops the holder with it.
Status SslClient::CreatePlatformContext() {
  if (!platform_) platform_ = std::make_unique<PlatformHolder>();
  platform_->context = std::make_unique<PlatformContext>();
  PlatformContext& context = *platform_->context;
  bool failed = context.SetIoFuncs(ReadCallback, WriteCallback) != platform_status::kSuccess;
  const std::string_view ciphers = tls_settings().enabled_cipher_suites;
  if (!failed && !ciphers.empty() && ciphers != "*") {
    failed = !PlatformSecurityBridge::SetEnabledCiphers(&context, ciphers).ok();
  }
  if (failed) {
    platform_.reset();
    return ReportFailure(true, "Cannot create SSL context", error::kTlsPlatform);
  }
  return Status::Ok();
}

// Prepares the context for its first Handshake call, which is when the host name, CA paths and
// client certificate are taken over; a later change would have no effect on that connection.
Status SslClient::ConfigurePlatformContext() {
  if (!internal_engine() && (!platform_ || !platform_->context)) VM_TRY(CreatePlatformContext());
  PlatformContext& context = *platform_->context;
  platform_close_notify_ = false;
  platform_->socket = static_cast<int>(socket_handle());
  // The context keeps the bare address of its holder and passes it to the callbacks. The holder
  // owns the context, so the address stays good as long as the context lives.
  if (context.SetConnection(platform_.get()) != platform_status::kSuccess ||
      context.SetPeerDomainName(remote_host()) != platform_status::kSuccess) {
    return ReportFailure(true, "SSL unable to connect", error::kTlsPlatform);
  }
  // Exactly one side judges the server certificate: with platform verification on, the context's
  // own result decides; with it off, the handshake stops and CheckPlatformServerCertificate
  // decides.
  context.SetBreakOnServerAuth(!tls_settings().use_platform_cert_verification);
  context.SetCaBundlePaths(tls_settings().ca_cert_file_paths);
  // A client certificate is offered only when its store gives an identity: the key and its chain.
  const PlatformIdentity identity =
      PlatformSecurityBridge::CreatePlatformIdentity(tls_settings().certificate);
  if (!identity.private_key || identity.certificates.empty()) return Status::Ok();
  context.SetBreakOnCertRequested(true);
  const int status = context.SetCertificate(tls_settings().certificate);
  return status == platform_status::kSuccess ? Status::Ok() : Status(status);
}

// Ok means either established or waiting for the socket, and platform_state_ tells which. While it
// waits, the function has to be called again once the socket is ready. Completion is announced by
// FireConnected, which is what LineClient::Connect waits for.
Status SslClient::RunPlatformHandshake() {
  PlatformContext& context = *platform_->context;
  while (true) {
    const int status = context.Handshake();
    if (status == platform_status::kSuccess) {
      platform_state_ = kPlatformConnected;
      FireSSLStatus("Secure channel established.");
      const std::string_view protocol =
          PlatformSecurityBridge::ProtocolName(context.NegotiatedProtocolVersion());
      ByteString cipher;
      FormatCipherSuiteName(context.NegotiatedCipher(), cipher);
      negotiated_.version = protocol;
      negotiated_.cipher = cipher;
      negotiated_.cipher_suite = cipher;
      FireSSLStatus(
          Concat("Negotiated SSL parameters: Protocol: ", protocol, " Cipher: ", cipher.view()));
      platform_handshake_pending_ = false;
      // With platform verification on, the handshake does not stop for
      // CheckPlatformServerCertificate, so the leaf is recorded here, as bare Base64 without the
      // BEGIN and END lines that the check adds.
      if (tls_settings().use_platform_cert_verification && platform_server_certificate_.empty() &&
          !context.peer_certificates().empty()) {
        PlatformSecurityBridge::GetCertificateBase64(context.peer_certificates().GetItem(0),
                                                     platform_server_certificate_);
      }
      FireSSLStatus("SSL connection established.");
      // The wait flags and the ready state are set before FireConnected, so a handler of that
      // event already finds a connection that is ready to send.
      SetWaitFlags(kWaitReadable);
      set_ready_to_send(true);
      FireConnected(Status::Ok(), "OK");
      return Status::Ok();
    }
    if (status == platform_status::kServerAuthCompleted) {
      // After an accepted certificate the next Handshake call returns kSuccess, as the context
      // stops only once.
      if (CheckPlatformServerCertificate()) continue;
      SetConnected(false, error::kTlsProtocol).Ignore();
      return error::kTlsProtocol;
    }
    if (status == platform_status::kWouldBlock) {
      if (platform_->wait_direction == 2) {
        platform_state_ = kPlatformHandshakeWaitsWritable;
        SetWaitFlags(kWaitReadable | kWaitWritable);
      } else if (platform_->wait_direction == 1) {
        platform_state_ = kPlatformHandshakeWaitsReadable;
        SetWaitFlags(kWaitReadable);
      } else {
        return error::kTlsProtocol;
      }
      return Status::Ok();
    }
    if (const std::string_view text = PlatformSecurityBridge::HandshakeStatusText(status);
        !text.empty()) {
      SetErrorText(text);
    }
    // The text is copied before the connection is closed and put back afterwards, so that the
    // reason for the failure outlasts any text set while closing.
    const ByteString kept = last_error_text();
    SetConnected(false, error::kTlsProtocol).Ignore();
    SetErrorText(kept);
    return ReportFailure(true, "Error in writing to SSL SSL_call_connect", error::kTlsProtocol);
  }
}

// Decides in order: the chain must be trusted; then negative security flags skip the name check;
// otherwise the host must match the common name or an alternative name. Without a certificate, or
// with one that cannot be parsed, it refuses at once and reports nothing. In all other cases the
// certificate is reported, accepted or not.
bool SslClient::CheckPlatformServerCertificate() {
  const StringList& certificates = platform_->context->peer_certificates();
  if (certificates.empty()) return false;
  ByteString subject;
  ByteString issuer;
  bool trusted = false;
  if (!PlatformSecurityBridge::GetPeerCertificateInfo(certificates, subject, issuer, &trusted)
           .ok()) {
    return false;
  }
  const std::string_view leaf = certificates.GetItem(0);
  // Holds the raw DER for now, which is what a handler of FireError below would find; the PEM text
  // replaces it further down.
  platform_server_certificate_.Assign(leaf);

  bool accept = false;
  if (!trusted) {
    certificate_status_.Assign("The certificate is not trusted.");
  } else if (tls_settings().security_flags < 0) {
    certificate_status_.Assign("OK");
    accept = true;
  } else {
    // The common name first, then the alternative names, as the handshake's own check does.
    X509Certificate certificate;
    const std::string_view host = remote_host();
    accept = X509Codec::ParseCertificate(leaf, certificate).ok() &&
             (HostNameMatcher::MatchCommonName(certificate.tbs.subject_text, host) ||
              HostNameMatcher::MatchNameLists(
                  certificate.GetSubjectAltNamesOfKind(GeneralNameKind::kDns),
                  certificate.GetSubjectAltNamesOfKind(GeneralNameKind::kIpAddress), host));
    certificate_status_.Assign(accept ? "OK" : "Server name does not match server certificate");
  }
  if (!accept) FireError(error::kTlsProtocol, certificate_status_);

  ByteString text;
  // The blocks are joined by one line break with none after the last, so a chain and a single leaf
  // end the same way.
  if (certificates.size() >= 2 && tls_settings().include_cert_chain) {
    for (std::string_view der : certificates) {
      if (!text.empty()) text.Append("\r\n");
      text.Append("-----BEGIN CERTIFICATE-----\r\n");
      text.AppendBase64(der, {.line_length = Base64Format::kPemLineLength});
      text.Append("\r\n-----END CERTIFICATE-----");
    }
  } else {
    text.Append("-----BEGIN CERTIFICATE-----\r\n");
    text.AppendBase64(leaf, {.line_length = Base64Format::kPemLineLength});
    text.Append("\r\n-----END CERTIFICATE-----");
  }
  platform_server_certificate_ = text;
  // Subject and issuer are cut to 4095 bytes each for the report; a subject of 5000 bytes loses
  // its last 905.
  ReportServerCertificate(text, std::string_view(subject).substr(0, 4095),
                          std::string_view(issuer).substr(0, 4095), certificate_status_, accept);
  if (!accept) {
    FireSSLStatus("Server certificate verification failed. Aborting connection...");
    SetErrorText("Server certificate verification failed. Connection aborted.");
  }
  return accept;
}

Status SslClient::PlatformReceive() {
  char block[kReadBlockSize];
  while (true) {
    size_t got = 0;
    const int status = platform_->context->Read(block, sizeof block, got);
    // What was read is delivered before the status is looked at, so the closing and error branches
    // below never drop data.
    if (got > 0) {
      FireSSLStatus(Concat("Read ", got, " bytes over the SSL connection."));
      VM_TRY(DeliverDecryptedData({block, got}));
    }
    if (status == platform_status::kSuccess) {
      // Success without bytes ends the loop; going on would repeat the same read.
      if (got == 0) {
        platform_state_ = kPlatformConnected;
        return Status::Ok();
      }
      // In the connected state reading goes on until the socket blocks. Delivering data can also
      // close the connection: ResetPlatform then sets the idle state, 12, and this test ends the
      // loop before platform_, by then null, is used again.
      if (platform_state_ >= 1 && platform_state_ <= 3) continue;
      return Status::Ok();
    }
    if (status == platform_status::kClosedGraceful || status == platform_status::kClosedAbort ||
        status == platform_status::kClosedNoNotify) {
      // Must be recorded before ClosePlatform destroys the context. A socket that ended without
      // close_notify arrives as kClosedNoNotify and gives false.
      platform_close_notify_ = status == platform_status::kClosedGraceful;
      return ClosePlatform();
    }
    if (status == platform_status::kWouldBlock) {
      if (platform_->wait_direction == 1 || platform_->wait_direction == 2) {
        SetWaitFlags(platform_->wait_direction == 1 ? kWaitReadable
                                                    : (kWaitReadable | kWaitWritable));
        platform_state_ = kPlatformConnected;
      }
      // Leaves errno as a blocked recv would, whatever the calls in between did to it.
      errno = EAGAIN;
      return error::kWouldBlock;
    }
    ReportFailure(true, "Error in reading from SSL Connection", Status(status)).Ignore();
    AbortPlatform(false).Ignore();
    return Status(1);
  }
}

// After kWouldBlock with `sent` at 0 the caller must offer the same data again, as
// LineClient::SendData does. For 1000 bytes, the first call blocks and sets pending_write to 1000;
// the second passes no data to the context, and once that succeeds it reports 1000 as sent.
Status SslClient::PlatformSend(std::string_view data, size_t& sent) {
  sent = 0;
  if (data.empty()) return Status::Ok();
  PlatformContext& context = *platform_->context;
  size_t written = 0;
  int status = 0;
  if (platform_->pending_write == 0) {
    status = context.Write(data.data(), data.size(), written);
    if (status == platform_status::kWouldBlock) {
      // The platform keeps what it took; a later call without data writes it.
      platform_->pending_write = data.size();
      written = 0;
    }
  } else {
    status = context.Write(nullptr, 0, written);
    if (status == platform_status::kSuccess) {
      written = platform_->pending_write;
      platform_->pending_write = 0;
    }
  }
  if (status == platform_status::kSuccess) {
    FireSSLStatus(Concat("Wrote ", written, " bytes over the SSL connection."));
    platform_state_ = kPlatformConnected;
    sent_count_ = written;
    sent = written;
    RestartTimeoutsAfterTraffic();
    // If fewer bytes went out than were offered, the code falls through to the would-block result
    // with `sent` already set. After a blocked call of 600 bytes, a call with 1000 reports 600
    // sent, and the caller comes back with the other 400.
    if (written == data.size()) return Status::Ok();
  } else if (status == platform_status::kWouldBlock) {
    if (platform_->wait_direction == 2) {
      // The writable flag is added to the present ones, so incoming data still wakes the client
      // while it waits to send.
      SetWaitFlags(wait_flags() | kWaitWritable);
      platform_state_ = kPlatformWriteWaitsWritable;
      RestartTimeoutsAfterTraffic();
    } else if (platform_->wait_direction == 1) {
      SetWaitFlags(wait_flags() | kWaitReadable);
      platform_state_ = kPlatformWriteWaitsReadable;
    }
  } else {
    ReportFailure(true, "Error in writing to SSL Connection", Status(status)).Ignore();
    AbortPlatform(false).Ignore();
    return Status(1);
  }
  errno = EAGAIN;
  set_ready_to_send(false);
  return error::kWouldBlock;
}

// Ends TLS but leaves the TCP connection to the caller. Without a context it succeeds and does
// nothing, so a second close is harmless.
Status SslClient::ClosePlatform() {
  if (!platform_ || !platform_->context) return Status::Ok();
  platform_->context->Close();
  // The context is gone before the calls below can run any handler, so a nested close returns at
  // the first check instead of closing twice.
  ResetPlatform();
  VM_TRY(SetUseSsl(false));
  FireSSLStatus("SSL connection closed.");
  return Status::Ok();
}

// The way out after an error: always returns Status(1), ignores failures on the way and, unless
// `quiet`, takes the TCP connection down too.
Status SslClient::AbortPlatform(bool quiet) {
  if (!platform_ || !platform_->context) return Status(1);
  platform_->context->Close();
  ResetPlatform();
  FireSSLStatus("SSL connection closed.");
  SetUseSsl(false).Ignore();
  if (!quiet) SetConnected(false, Status::Ok()).Ignore();
  return Status(1);
}

// Destroys the context together with its holder, so references taken from platform_ earlier must
// not be used after this call.
void SslClient::ResetPlatform() {
  platform_state_ = kPlatformIdle;
  sent_count_ = 0;
  platform_.reset();
}

// Connecting takes two calls. The first, without TCP, starts it and enters the connecting state; a
// later one, with TCP up and no tunnel pending, configures the context and runs the handshake.
// Disconnecting in the idle state does nothing.
Status SslClient::SetConnectedPlatform(bool connect, Status error) {
  if (connect) {
    if (tcp_connected() && !tunnel_pending()) {
      VM_TRY(ConfigurePlatformContext());
      return RunPlatformHandshake();
    }
    VM_TRY(TcpClient::SetConnected(true));
    platform_state_ = kPlatformConnecting;
    return Status::Ok();
  }
  if (platform_state_ == kPlatformIdle) return Status::Ok();
  if (platform_state_ == kPlatformConnecting) {
    // The state becomes idle before the TCP call, so a nested disconnect ends at the idle check
    // above.
    platform_state_ = kPlatformIdle;
    return TcpClient::SetConnected(false);
  }
  const Status closed = ClosePlatform();
  if (!error.ok()) {
    ReportConnectionStatus("SSL handshake failed.", error);
    // Only the low 16 bits of the code are reported: 0x12345 would become 0x2345.
    ReportConnected(Status(error.code() & 0xFFFF));
  }
  // closing_ is set just for the duration of the TCP disconnect, which marks that step as started
  // from here.
  closing_ = true;
  const Status disconnected = TcpClient::SetConnected(false);
  closing_ = false;
  // TCP is disconnected even if closing TLS failed, but the TLS failure is the one returned.
  return closed.ok() ? disconnected : closed;
}

}  // namespace vellumark
