/*
 * Runs one TLS connection between an owner, which does the socket writes, and a handshake object,
 * which supplies the message logic. LoadSettings and SetHandshake come first, then StartHandshake;
 * NotifyHandshakeDone moves the state to established, which Send requires. Received bytes go from
 * ProcessInput through ReadInput to ProcessRecords, and an incomplete record waits in
 * pending_input_. Outgoing bytes in WriteRaw join an open flight or go to SendToPeer, and what the
 * socket does not take waits in pending_output_ ahead of anything newer. The first input failure
 * stays in failure_ and blocks input and sends until the connection state is reset.
 */
#include "tls/tls_engine.h"

#include "net/errors.h"
#include "tls/tls_names.h"

namespace vellumark {

TlsEngine::TlsEngine() {
  // LoadSettings carries this list over, so it has to be emptied before the call for the engine to
  // start without a CA file.
  own_settings_.ca_cert_file_paths.Clear();
  LoadSettings(nullptr, TlsRole::kClient);
}

TlsEngine::~TlsEngine() {
  flight_.reset();
  owner_ = nullptr;
}

void TlsEngine::LoadSettings(TlsEngineOwner* owner, TlsRole role, const TlsSettings* tls) {
  settings_ = TlsEngineSettings{};
  // Both lists are moved out first because the reset of own_settings_ below would wipe them.
  ByteString cipher_list = std::move(own_settings_.enabled_cipher_suites);
  ByteString ca_cert_file_paths = std::move(own_settings_.ca_cert_file_paths);
  own_settings_ = TlsSettings{};
  // With all bits set, each mask that ProtocolEnabled tests is satisfied.
  own_settings_.enabled_protocols = 0xFFFF;
  own_settings_.enabled_cipher_suites = std::move(cipher_list);
  own_settings_.ca_cert_file_paths = std::move(ca_cert_file_paths);
  tls_ = tls ? tls : &own_settings_;
  owner_ = owner;
  role_ = role;
  state_ = kTlsIdle;
  phase_ = kPhaseClientHelloSent;
  ResetConnectionState();
  no_alerts_ = false;
  handshake_error_text_.Clear();
  pending_input_.Clear();
  pending_offset_ = 0;
  pending_output_.Clear();
  flight_.reset();
}

// Runs at a settings load and again at each handshake start. Clearing failure_ lets ProcessInput
// and Send work again after a failed session. Buffered socket input and output are left alone
// here; LoadSettings drops them itself.
void TlsEngine::ResetConnectionState() {
  tls13_ = false;
  renegotiating_ = false;
  peer_finished_ = false;
  close_notify_received_ = false;
  key_update_owed_ = false;
  idle_records_ = 0;
  early_data_accepted_ = false;
  early_data_left_ = 0;
  early_data_skip_ = 0;
  early_record_dropped_ = false;
  failure_ = Status::Ok();
  negotiated_alpn_.Clear();
  transcript_.Clear();
}

void TlsEngine::Assign(const TlsEngine& other) {
  if (this == &other) return;
  // The connection's settings are lent, and stay the connection's; the engine's own travel.
  const TlsSettings* lent = other.tls_ == &other.own_settings_ ? nullptr : other.tls_;
  // The load comes before the copies because it resets the settings they fill. When lent is null,
  // tls_ ends up at this engine's own settings rather than at those inside other, so the copy does
  // not depend on how long other lives.
  LoadSettings(owner_, other.role_, lent);
  settings_ = other.settings_;
  own_settings_ = other.own_settings_;
  host_name_ = other.host_name_;
  peer_port_ = other.peer_port_;
  alpn_protocols_ = other.alpn_protocols_;
  own_certificate_ = other.own_certificate_;
  handshake_ = other.handshake_ ? other.handshake_->CopyFor(*this) : nullptr;
}

void TlsEngine::SetCipherList(std::string_view list) {
  ByteString& cipher_list = own_settings_.enabled_cipher_suites;
  if (list.empty()) {
    cipher_list.Assign("*");
    return;
  }
  cipher_list.Assign(list);
  for (char& c : cipher_list) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

bool TlsEngine::ProtocolEnabled(int version) const {
  int bits = 0;
  switch (version) {
    case 0x0301:
      bits = 0x00C0;
      break;
    case 0x0302:
      bits = 0x0300;
      break;
    case 0x0303:
      bits = 0x0C00;
      break;
    case 0x0304:
      bits = 0x3000;
      break;
    default:
      return false;
  }
  // Both bits of the pair must be set. With enabled_protocols at 0x0800, version 0x0303 gives
  // 0x0800 & 0x0C00 = 0x0800, which is not 0x0C00, so the version counts as disabled.
  return (tls_->enabled_protocols & bits) == bits;
}

uint16_t TlsEngine::GetMaxLegacyVersion() {
  // TLS 1.3 keeps 0x0303 in the legacy field and negotiates 0x0304 in an extension, so both
  // versions share this answer.
  if (ProtocolEnabled(0x0304) || ProtocolEnabled(0x0303)) return 0x0303;
  if (ProtocolEnabled(0x0302)) return 0x0302;
  if (ProtocolEnabled(0x0301)) return 0x0301;
  Fail(error::kTlsUnsupported, "No supported protocol versions enabled").Ignore();
  return 0;
}

// Call it after StartHandshake, whose reset sets both fields back to false and 0.
void TlsEngine::AcceptEarlyData(size_t limit) {
  early_data_accepted_ = true;
  early_data_left_ = limit;
}

Status TlsEngine::StartHandshake() {
  // Set before the first step that can fail, since Fail keeps its text for Close only while
  // handshaking.
  state_ = kTlsHandshaking;
  read_.Reset();
  write_.Reset();
  pending_read_.Reset();
  pending_write_.Reset();
  read_.suite = CipherSuite();
  write_.suite = CipherSuite();
  record_version_ = 0x0301;
  pending_version_ = 0x0301;
  ResetConnectionState();
  // Half a message left by an earlier handshake must not be joined to the first message of this
  // one.
  handshake_buffer_.Clear();
  if (!handshake_) return Fail(error::kTlsProtocol, "No handshake is available.");
  handshake_->Reset();

  // The server sends nothing yet: its handshake advances when ProcessInput delivers the
  // ClientHello. The client goes on to write its first flight.
  if (role_ == TlsRole::kServer) {
    phase_ = kPhaseAwaitClientHello;
    return Status::Ok();
  }
  phase_ = kPhaseClientHelloSent;
  VM_TRY(ReportStatus("Socket connection established."));
  return handshake_->Start();
}

Status TlsEngine::ProcessInput(std::string_view data) {
  // Tested before the empty check, so even an empty input returns the stored failure.
  if (!failure_.ok()) return failure_;
  if (data.empty()) return Status::Ok();
  const Status status = ReadInput(data);
  // A record that failed its checks, or a message refused, leaves the stream out of step.
  if (!status.ok()) failure_ = status;
  return status;
}

Status TlsEngine::ReadInput(std::string_view data) {
  // After close_notify nothing more is read: what follows is discarded.
  if (phase_ == kPhaseClosed) return Status::Ok();

  // A record that an earlier input began is completed first: only the bytes that it lacks are
  // copied behind it, and the records after it are read where they lie.
  while (pending_offset_ < pending_input_.size() && !data.empty()) {
    // Suppose 3 bytes of a record with a 5-byte header and a 100-byte body are held. The first
    // pass takes 2 bytes to finish the header and consumes nothing; the second takes the 100 body
    // bytes, and all 105 are consumed. A result of 0 takes all the data, so each pass makes
    // progress.
    const size_t missing = MissingRecordBytes(pending_input_.view().substr(pending_offset_));
    const std::string_view taken = data.substr(0, missing > 0 ? missing : data.size());
    pending_input_.Append(taken);
    data.remove_prefix(taken.size());
    size_t consumed = 0;
    const Status status = ProcessRecords(pending_input_.view().substr(pending_offset_), consumed);
    if (!status.ok() || phase_ == kPhaseClosed) {
      pending_input_.Clear();
      pending_offset_ = 0;
      return status;
    }
    pending_offset_ += consumed;
    if (pending_offset_ == pending_input_.size()) {
      // Emptied, keeping its room.
      pending_input_.Resize(0);
      pending_offset_ = 0;
    }
  }
  // Past this point pending_input_ has been used up, because the loop ends with data left only
  // then. KeepPartialInput relies on it: it overwrites the buffer instead of appending.
  if (data.empty()) return Status::Ok();

  size_t consumed = 0;
  const Status status = ProcessRecords(data, consumed);
  if (status.ok() && phase_ != kPhaseClosed) KeepPartialInput(data.substr(consumed));
  return status;
}

void TlsEngine::KeepPartialInput(std::string_view rest) {
  pending_input_.Assign(rest);
  pending_offset_ = 0;
}

Status TlsEngine::Send(std::string_view data, size_t& accepted) {
  accepted = 0;
  if (state_ != kTlsEstablished || !failure_.ok()) return error::kNotConnected;
  // Older bytes must leave first to keep the records in order. If the socket still blocks, the
  // call returns with accepted at 0, so the caller offers the same data again.
  if (!pending_output_.empty()) VM_TRY(FlushPending());
  if (data.empty()) return Status::Ok();
  if (key_update_owed_ && handshake_) {
    // Cleared before the attempt, so several requests from the peer lead to one answer, and a
    // failed attempt is not repeated by the next Send.
    key_update_owed_ = false;
    VM_TRY(handshake_->SendKeyUpdate(false));
  }
  return WriteApplicationData(data, accepted);
}

Status TlsEngine::WriteApplicationData(std::string_view data, size_t& accepted) {
  accepted = 0;
  // SendToPeer reads this flag to decide whether a short write is reported or hidden. The guard
  // below clears it on each way out, so later handshake messages and alerts are not taken for
  // application data.
  writing_application_data_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{writing_application_data_};
  while (!data.empty()) {
    // 40000 bytes leave as records of 16384, 16384 and 7232. If the second one blocks, accepted is
    // 32768 and the caller continues from there.
    const std::string_view piece = data.substr(0, kMaxFragment);
    const Status sent = SendRecord(ContentType::kApplicationData, record_version_, piece);
    if (sent == error::kWouldBlock) {
      // The rest of the record waits in pending_output_: the piece is taken.
      accepted += piece.size();
      return sent;
    }
    VM_TRY(sent);
    accepted += piece.size();
    data.remove_prefix(piece.size());
  }
  return Status::Ok();
}

Status TlsHandshake::SendKeyUpdate(bool /*request_update*/) { return error::kNotConnected; }

Status TlsEngine::SendKeyUpdate(bool request_update) {
  if (state_ != kTlsEstablished || !failure_.ok() || !handshake_) return error::kNotConnected;
  return handshake_->SendKeyUpdate(request_update);
}

Status TlsEngine::FlushPending() {
  if (pending_output_.empty() || !owner_) return Status::Ok();
  size_t written = 0;
  const Status sent = owner_->SendForEngine(pending_output_, written);
  if (sent.ok()) {
    pending_output_.Clear();
    return sent;
  }
  // Of 100 waiting bytes with 30 written, 70 stay for the next flush. On other errors the buffer
  // is left as it was.
  if (sent == error::kWouldBlock)
    pending_output_.RemoveFirst(std::min(written, pending_output_.size()));
  return sent;
}

Status TlsEngine::SendToPeer(std::string_view data) {
  if (!owner_ || data.empty()) return Status::Ok();
  // Bytes already waiting go first, whatever the state.
  if (!pending_output_.empty()) {
    // The new bytes queue behind the old ones, even if the socket has room again: records
    // protected with sequence numbers must arrive in the order they were made.
    pending_output_.Append(data);
    const Status flushed = FlushPending();
    if (flushed == error::kWouldBlock && !writing_application_data_) return Status::Ok();
    return flushed;
  }
  size_t written = 0;
  const Status sent = owner_->SendForEngine(data, written);
  if (sent != error::kWouldBlock) return sent;
  pending_output_.Append(data.substr(std::min(written, data.size())));
  // Handshake messages and alerts are safe in pending_output_, which the owner flushes when the
  // socket is writable; only application data reports the short write.
  return writing_application_data_ ? sent : Status::Ok();
}

Status TlsEngine::WriteRaw(std::string_view bytes) {
  if (flight_) {
    flight_->Append(bytes);
    return Status::Ok();
  }
  return SendToPeer(bytes);
}

// Flights do not nest: this starts an empty buffer, so an open flight must be ended before another
// begins.
void TlsEngine::BeginFlight() { flight_.emplace(); }

Status TlsEngine::EndFlight() {
  if (!flight_) return Status::Ok();
  // The flight is closed before writing, as WriteRaw would otherwise append the bytes to the same
  // flight again.
  ByteString collected = std::move(*flight_);
  flight_.reset();
  if (collected.empty()) return Status::Ok();
  return WriteRaw(collected);
}

Status TlsEngine::Close(Status /*code*/, bool remote_closed) {
  if (state_ == kTlsIdle) return Status::Ok();
  if (role_ == TlsRole::kClient && remote_closed && state_ != kTlsEstablished) {
    // A text kept by Fail explains the broken handshake better than the disconnect does, so it is
    // given to the owner again; the general message serves when there is none.
    if (!handshake_error_text_.empty()) {
      if (owner_) owner_->OnTlsFailure(error::kTlsProtocol, handshake_error_text_).Ignore();
    } else {
      Fail(error::kTlsProtocol, "Remote host disconnected during SSL negotiation.").Ignore();
    }
  }
  // An orderly goodbye makes sense only while the peer still listens and the record stream is
  // intact.
  if (state_ == kTlsEstablished && !remote_closed && failure_.ok()) SendCloseNotify().Ignore();
  state_ = kTlsIdle;
  if (handshake_) handshake_->Reset();
  return Status::Ok();
}

Status TlsEngine::FireError(Status code, std::string_view text) {
  return owner_ ? owner_->OnTlsError(code, text) : Status::Ok();
}

Status TlsEngine::ReportStatus(std::string_view text) {
  return owner_ ? owner_->OnTlsStatus(text) : Status::Ok();
}

Status TlsEngine::ReportServerCertificate(const ByteString& encoded, const Certificate& certificate,
                                          int status, std::string_view status_text, bool& accept) {
  // This is the default verdict; the owner receives accept by reference and can overrule it.
  accept = status == 0;
  if (!owner_) return Status::Ok();
  if (status == 0)
    return owner_->OnTlsServerCertificate(encoded, certificate, 0, status_text, accept);
  ByteString text("[0x");
  constexpr std::string_view kDigits = "0123456789abcdef";
  ByteString digits;
  // Unsigned, so that the shift brings in zeros and the loop ends for a negative status too: -1
  // prints as ffffffff. Digits come out lowest first and are inserted in front: 26 gives a, then
  // 1a, so the text starts with [0x1a].
  auto value = static_cast<uint32_t>(status);
  do {
    digits.Insert(0, kDigits.substr(value & 0xF, 1));
    value >>= 4;
  } while (value != 0);
  text.Append(digits);
  text.Append("] ");
  text.Append(status_text);
  return owner_->OnTlsServerCertificate(encoded, certificate, status, text, accept);
}

// The results of both callbacks are ignored, so the caller gets back the code it passed in and can
// return it directly.
Status TlsEngine::Fail(Status code, std::string_view text) {
  FireError(code, text).Ignore();
  if (state_ == kTlsHandshaking) handshake_error_text_.Assign(text);
  if (owner_) owner_->OnTlsFailure(code, text).Ignore();
  return code;
}

Status TlsEngine::NotifyHandshakeDone() {
  // The state changes before the callback, so the owner can already call Send from inside it.
  state_ = kTlsEstablished;
  handshake_error_text_.Clear();
  return owner_ ? owner_->OnTlsHandshakeDone() : Status::Ok();
}

Status TlsEngine::FailUnexpectedMessage(std::string_view message_name) {
  // The host learns what came and what would have been taken, as of every other refusal.
  const std::string_view awaited = handshake_ ? handshake_->AwaitedMessages() : "no message";
  return FailUnexpectedMessage(message_name, Concat("The ", PeerName(), " sent ", message_name,
                                                    " where ", awaited, " was expected."));
}

Status TlsEngine::FailUnexpectedMessage(std::string_view message_name, std::string_view why) {
  // The alert goes out before the owner is told, while the connection is still up. A socket that
  // merely blocks does not stop the report, because SendToPeer queues the alert and returns Ok.
  VM_TRY(SendAlert(kAlertFatal, kAlertUnexpectedMessage));
  ReportStatus(Concat("Unexpected ", message_name, " message received from peer. Aborting."))
      .Ignore();
  return Fail(error::kTlsProtocol, RefusalText(why, kAlertUnexpectedMessage));
}

Status TlsEngine::RefuseHandshake(int alert, std::string_view why) {
  VM_TRY(SendAlert(kAlertFatal, alert));
  // The host learns why the connection ended, as it does of an alert received.
  return Fail(error::kTlsProtocol, RefusalText(why, alert));
}

Status TlsEngine::RequireRecordEnd(std::string_view message_name) {
  return message_ends_record_ ? Status::Ok() : FailMessageBeforeRecordEnd(message_name);
}

Status TlsEngine::FailMessageBeforeRecordEnd(std::string_view message_name) {
  return FailUnexpectedMessage(
      message_name, Concat("The ", PeerName(), "'s ", message_name,
                           " does not end its record, as the change of keys after it asks "
                           "(RFC 8446 section 5.1)."));
}

Status TlsEngine::LogPacket(std::string_view title, std::optional<std::string_view> data) {
  if (!tls_->log_packets) return Status::Ok();
  // No data logs the bare title, whereas empty data still logs a size of 0 bytes.
  if (!data) return ReportStatus(Concat("==", title));
  ByteString text = Concat("==", title, "==(", data->size(), " bytes)\r\n");
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  for (size_t line = 0; line < data->size(); line += 16) {
    const std::string_view bytes = data->substr(line, 16);
    for (const char c : bytes) {
      // Where char is signed, a byte such as 0xE2 would be negative and index outside kDigits.
      const auto byte = static_cast<uint8_t>(c);
      text.AppendChar(kDigits[byte >> 4]);
      text.AppendChar(kDigits[byte & 0xF]);
      text.AppendChar(' ');
    }
    // Each missing byte is replaced by three spaces to keep the text column aligned: a last line
    // of 4 bytes gets 36.
    text.AppendRepeated(3 * (16 - bytes.size()), ' ');
    text.Append("    ");
    for (const char c : bytes) {
      const auto byte = static_cast<uint8_t>(c);
      text.AppendChar(byte >= 32 && byte <= 126 ? c : '.');
    }
    // A short last line gets no line break, so 20 bytes give one break after the first 16.
    if (bytes.size() == 16) text.Append("\r\n");
  }
  return ReportStatus(text);
}

}  // namespace vellumark
