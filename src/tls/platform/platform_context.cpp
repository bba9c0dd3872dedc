/*
 * Puts the library's TlsEngine behind the platform's calls and status codes. Ciphertext comes in
 * through Pump, which reads with the caller's function and feeds the engine; the engine hands
 * plaintext back through OnTlsData and sends its own output through SendForEngine. Settings have
 * to be made before the first Handshake call, which copies them into the engine once. A status
 * stored in failure_ is final: later calls to Handshake and Write return it, and so does Read once
 * its buffered plaintext is used up.
 */
#include "tls/platform/platform_context.h"

#include "net/errors.h"
#include "tls/tls_names.h"

namespace vellumark {

namespace {

/// TLS 1.0 to 1.3: the platform's own choice of versions.
constexpr int kPlatformProtocols = 0x3FC0;
// The most one Pump asks of the socket, 18432 bytes, held on the stack.
constexpr size_t kReadBlock = 16384 + 2048;

}  // namespace

PlatformContext::PlatformContext() = default;

PlatformContext::~PlatformContext() = default;

int PlatformContext::SetIoFuncs(PlatformReadFunc read, PlatformWriteFunc write) {
  if (!read || !write) return platform_status::kParam;
  read_ = read;
  write_ = write;
  return platform_status::kSuccess;
}

int PlatformContext::SetConnection(void* connection) {
  connection_ = connection;
  return platform_status::kSuccess;
}

int PlatformContext::SetPeerDomainName(std::string_view name) {
  peer_name_.Assign(name);
  return platform_status::kSuccess;
}

int PlatformContext::SetCertificate(const Certificate& identity) {
  if (!identity.HasPrivateKey()) return platform_status::kParam;
  identity_ = identity;
  return platform_status::kSuccess;
}

// The ids are turned back into the engine's form, suite names joined by ';'. The list is rebuilt
// on each call, and an id that is skipped leaves no stray separator. Only the first Handshake call
// reads it.
int PlatformContext::SetEnabledCiphers(std::span<const uint16_t> ids) {
  cipher_list_.Clear();
  for (const uint16_t id : ids) {
    const CipherSuite* suite = CipherSuite::FindById(id);
    if (!suite) continue;
    if (!cipher_list_.empty()) cipher_list_.AppendChar(';');
    cipher_list_.Append(suite->name());
  }
  return platform_status::kSuccess;
}

// Can be called again after each kWouldBlock: the engine and started_ keep the progress, so a
// repeated call skips the setup and goes on in the loop.
int PlatformContext::Handshake() {
  if (failure_ != platform_status::kSuccess) return failure_;
  if (!read_ || !write_) return platform_status::kParam;
  if (!started_) {
    engine_.LoadSettings(this, TlsRole::kClient);
    engine_.own_settings().enabled_protocols = kPlatformProtocols;
    engine_.SetHostName(peer_name_);
    engine_.SetCipherList(cipher_list_);
    if (!ca_bundle_paths_.empty()) engine_.SetCaCertFilePaths(ca_bundle_paths_);
    engine_.own_certificate() = identity_;
    if (!engine_.has_handshake()) engine_.SetHandshake(CreateTlsHandshake(engine_));
    started_ = true;
    if (!engine_.StartHandshake().ok()) return failure_ = platform_status::kInternal;
  }
  while (true) {
    if (engine_.state() == kTlsEstablished) {
      const Status flushed = engine_.FlushPending();
      if (flushed == error::kWouldBlock) return platform_status::kWouldBlock;
      if (!flushed.ok()) return failure_ = platform_status::kIoError;
      // The stop for the caller's check comes once the engine is established and its last output
      // is flushed. The flag is cleared first, so the next call gets past this point and returns
      // kSuccess.
      if (auth_break_due_) {
        auth_break_due_ = false;
        return platform_status::kServerAuthCompleted;
      }
      return platform_status::kSuccess;
    }
    // Output goes out before anything is read: the peer may be waiting for exactly these bytes,
    // and reading first could leave both sides waiting.
    if (engine_.has_pending_output()) {
      const Status flushed = engine_.FlushPending();
      if (flushed == error::kWouldBlock) return platform_status::kWouldBlock;
      if (!flushed.ok()) return failure_ = platform_status::kIoError;
    }
    if (const int pumped = Pump(); pumped != platform_status::kSuccess) return pumped;
  }
}

int PlatformContext::Pump() {
  char block[kReadBlock];
  size_t length = sizeof block;
  const int read = read_(connection_, block, length);
  // Bytes count before the status, since a read can deliver both. If 300 bytes arrive and the
  // socket then blocks, `length` is 300 with kWouldBlock; the bytes are processed and kSuccess
  // returned, and the next call meets the block with a length of 0.
  if (length > 0) {
    const Status status = engine_.ProcessInput({block, length});
    if (!status.ok()) {
      // OnTlsServerCertificate may have set a more exact status during ProcessInput, such as
      // kHostNameMismatch; it wins over the general mapping below.
      if (failure_ != platform_status::kSuccess) return failure_;
      if (status == error::kTlsVerification) return failure_ = platform_status::kFatalAlert;
      if (status == error::kTlsUnsupported) return failure_ = platform_status::kNegotiation;
      if (status == error::kTlsCertificateRefused) {
        return failure_ = platform_status::kXCertChainInvalid;
      }
      return failure_ = platform_status::kClosedAbort;
    }
    return platform_status::kSuccess;
  }
  if (read == platform_status::kWouldBlock) return read;
  if (read == platform_status::kClosedGraceful || read == platform_status::kClosedAbort) {
    engine_.Close(Status::Ok(), true).Ignore();
    closed_ = true;
    // The socket's end is not the session's: without the peer's close_notify, what came last may
    // have been cut (RFC 8446 section 6.1), and the platform says so.
    closed_status_ = read == platform_status::kClosedGraceful && !engine_.close_notify_received()
                         ? platform_status::kClosedNoNotify
                         : read;
    return closed_status_;
  }
  // A successful read of no bytes is reported as kWouldBlock; as kSuccess it would make the loops
  // in Handshake and Read spin.
  return read == platform_status::kSuccess ? platform_status::kWouldBlock : read;
}

// Plaintext that is already decrypted is handed out before a failure or the end of the session is
// reported, so data that came ahead of either is not lost. The offset lets a small `size` take the
// buffer in parts: of 5000 bytes, reads of 4096 give 4096 and then 904, after which the buffer is
// cleared.
int PlatformContext::Read(char* data, size_t size, size_t& processed) {
  processed = 0;
  while (true) {
    if (plaintext_offset_ < plaintext_.size()) {
      processed = std::min(size, plaintext_.size() - plaintext_offset_);
      std::copy_n(plaintext_.data() + plaintext_offset_, processed, data);
      plaintext_offset_ += processed;
      if (plaintext_offset_ == plaintext_.size()) {
        plaintext_.Clear();
        plaintext_offset_ = 0;
      }
      return platform_status::kSuccess;
    }
    if (failure_ != platform_status::kSuccess) return failure_;
    // If the engine closed without Pump seeing the socket's end, closed_status_ still has its
    // initial kClosedGraceful.
    if (closed_ || engine_.phase() == kPhaseClosed) {
      closed_ = true;
      return closed_status_;
    }
    if (engine_.state() != kTlsEstablished) return platform_status::kClosedAbort;
    if (const int pumped = Pump(); pumped != platform_status::kSuccess) return pumped;
  }
}

// `processed` is what the engine accepted in this call and can be above 0 together with
// kWouldBlock. Older output is flushed first, so bytes leave in the order they were written.
int PlatformContext::Write(const char* data, size_t size, size_t& processed) {
  processed = 0;
  if (failure_ != platform_status::kSuccess) return failure_;
  if (engine_.state() != kTlsEstablished) return platform_status::kClosedAbort;
  // After a would-block the bytes are kept here: a call without data writes them.
  if (engine_.has_pending_output()) {
    const Status flushed = engine_.FlushPending();
    if (flushed == error::kWouldBlock) return platform_status::kWouldBlock;
    if (!flushed.ok()) return failure_ = platform_status::kIoError;
  }
  if (!data || size == 0) return platform_status::kSuccess;
  size_t accepted = 0;
  const Status sent = engine_.Send({data, size}, accepted);
  processed = accepted;
  if (sent == error::kWouldBlock) return platform_status::kWouldBlock;
  return sent.ok() ? platform_status::kSuccess : (failure_ = platform_status::kIoError);
}

// The flush is a single attempt and its result is dropped, so closing does not wait for a socket
// that would block.
int PlatformContext::Close() {
  if (started_) engine_.Close(Status::Ok(), false).Ignore();
  engine_.FlushPending().Ignore();
  closed_ = true;
  return platform_status::kSuccess;
}

int PlatformContext::NegotiatedProtocolVersion() const {
  if (engine_.state() != kTlsEstablished) return 0;
  // TLS 1.3 must be asked for first: its records carry the version 0x0303 of TLS 1.2, which the
  // switch would report as 8.
  if (engine_.tls13()) return 10;
  switch (engine_.record_version()) {
    case 0x0303:
      return 8;
    case 0x0302:
      return 7;
    case 0x0301:
      return 4;
    default:
      return 0;
  }
}

int PlatformContext::NegotiatedCipher() const {
  return engine_.state() == kTlsEstablished ? engine_.read_state().suite.id() : 0;
}

Status PlatformContext::OnTlsError(Status, std::string_view) { return Status::Ok(); }

Status PlatformContext::OnTlsServerCertificate(const ByteString& /*text*/,
                                               const Certificate& certificate, int status,
                                               std::string_view status_text, bool& accept) {
  peer_certificates_.Clear();
  if (const X509Certificate* leaf = certificate.X509()) peer_certificates_.Append(leaf->encoded);
  if (break_on_server_auth_) {
    // The caller checks the certificate itself when the handshake stops for it.
    accept = true;
    auth_break_due_ = true;
    return Status::Ok();
  }
  // The status is stored as well as the refusal, because Pump returns failure_ in preference to
  // the engine's error. A status text containing "name" gives kHostNameMismatch, any other refusal
  // kXCertChainInvalid.
  accept = status == 0;
  if (!accept) {
    failure_ = ByteString(status_text).Contains("name") ? platform_status::kHostNameMismatch
                                                        : platform_status::kXCertChainInvalid;
  }
  return Status::Ok();
}

// `written` holds what was moved even when the call fails. If 400 of 1000 bytes go out before the
// socket blocks, the engine gets 400 with kWouldBlock and knows that 600 remain.
Status PlatformContext::SendForEngine(std::string_view data, size_t& written) {
  written = data.size();
  const int status = write_(connection_, data.data(), written);
  if (status == platform_status::kSuccess && written == data.size()) return Status::Ok();
  if (status == platform_status::kWouldBlock) return error::kWouldBlock;
  return error::kNotConnected;
}

Status PlatformContext::OnTlsData(std::string_view data) {
  plaintext_.Append(data);
  return Status::Ok();
}

}  // namespace vellumark
