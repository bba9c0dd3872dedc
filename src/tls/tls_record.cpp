// The record layer of TlsEngine: framing (RFC 5246 section 6, RFC 8446 section 5), alerts,
// ChangeCipherSpec and the reassembly of handshake messages.

#include <algorithm>

#include "tls/record_bytes.h"
#include "tls/tls_engine.h"
#include "tls/tls_names.h"

namespace vellumark {

using record_bytes::AppendUInt16;
using record_bytes::kHeaderSize;
using record_bytes::ReadUInt16;

namespace {

std::string_view ContentName(uint8_t type) {
  switch (type) {
    case 20:
      return "ChangeCipherSpec";
    case 21:
      return "Alert";
    case 22:
      return "Handshake";
    case 23:
      return "Application Data";
    default:
      return "Unknown";
  }
}

std::string_view HandshakeTypeName(uint8_t type) {
  switch (type) {
    case 0:
      return "Hello Request";
    case 1:
      return "Client Hello";
    case 2:
      return "Server Hello";
    case 4:
      return "New Session Ticket";
    case 5:
      return "End of Early Data";
    case 8:
      return "Encrypted Extensions";
    case 11:
      return "Certificate";
    case 12:
      return "Server Key Exchange";
    case 13:
      return "Certificate Request";
    case 14:
      return "Server Hello Done";
    case 15:
      return "Certificate Verify";
    case 16:
      return "Client Key Exchange";
    case 20:
      return "Finished";
    default:
      return {};
  }
}

// The longest body that each handshake message may have, so that a length announced in its header
// is not buffered for whatever it claims (up to 16 MB). Most messages are held to what their
// fields can hold (RFC 8446 section 4, RFC 5246 section 7.4); a Certificate, whose list may fill
// the whole 24-bit length, and a message that is not read, are held to a bound of ours, far above
// the chains that servers send.
constexpr size_t kMaxCertificateMessage = 262144;

constexpr size_t MaxHandshakeBody(uint8_t type) {
  constexpr size_t kVector16 = 2 + 0xFFFF;
  switch (type) {
    case 0:   // HelloRequest
    case 5:   // EndOfEarlyData
    case 14:  // ServerHelloDone
      return 0;
    case 24:  // KeyUpdate
      return 1;
    case 20:  // Finished: 12 bytes of verify_data, or a hash's length in TLS 1.3
      return 64;
    case 1:  // ClientHello: version, random, session id, suites, compressions, extensions
      return 2 + 32 + 1 + 32 + kVector16 + 1 + 0xFF + kVector16;
    case 2:  // ServerHello: version, random, session id, suite, compression, extensions
      return 2 + 32 + 1 + 32 + 2 + 1 + kVector16;
    case 4:  // NewSessionTicket of TLS 1.3: lifetime, age_add, nonce, ticket, extensions
      return 4 + 4 + 1 + 0xFF + kVector16 + kVector16;
    case 8:  // EncryptedExtensions
      return kVector16;
    case 12:  // ServerKeyExchange: p, g and Ys of DHE, then scheme and signature
      return 3 * kVector16 + 2 + kVector16;
    case 13:  // CertificateRequest of TLS 1.2: types, schemes, authorities
      return 1 + 0xFF + 2 * kVector16;
    case 15:  // CertificateVerify: scheme, signature
      return 2 + kVector16;
    case 16:  // ClientKeyExchange: one public value or encrypted secret
      return kVector16;
    default:
      return kMaxCertificateMessage;
  }
}

}  // namespace

Status TlsEngine::SendRecord(ContentType type, uint16_t version, std::string_view data) {
  if (data.size() > kMaxFragment) return error::kInvalidParameter;
  // The buffers of whole records keep their room from one record to the next.
  ByteString& record = frame_buffer_;
  record.Clear();
  record.Reserve(kHeaderSize + data.size() + 64);
  record.AppendChar(static_cast<char>(type));
  AppendUInt16(record, tls13_ ? 0x0303 : version);
  AppendUInt16(record, data.size());
  record.Append(data);
  if (write_.active) return ProtectRecord(record);
  VM_TRY(WriteRaw(record));
  if (tls_->log_packets) return LogRecord(record, std::nullopt, true);
  return Status::Ok();
}

void TlsEngine::BeginHandshakeMessage(int type, ByteString& message) {
  message.Clear();
  message.AppendChar(static_cast<char>(type));
  message.Append(std::string_view("\0\0\0", 3));
}

Status TlsEngine::SendHandshakeMessage(ByteString& message) {
  if (message.size() < 4) return error::kInvalidParameter;
  const size_t body = message.size() - 4;
  message[1] = static_cast<char>((body >> 16) & 0xFF);
  message[2] = static_cast<char>((body >> 8) & 0xFF);
  message[3] = static_cast<char>(body & 0xFF);
  transcript_.Append(message);
  // A long message, such as a certificate chain, goes in several records (RFC 8446 section 5.1).
  std::string_view rest = message;
  do {
    const std::string_view piece = rest.substr(0, kMaxFragment);
    VM_TRY(SendRecord(ContentType::kHandshake, pending_version_, piece));
    rest.remove_prefix(piece.size());
  } while (!rest.empty());
  return Status::Ok();
}

Status TlsEngine::SendAlert(int level, int description) {
  if (no_alerts_) return Status::Ok();
  const char alert[2] = {static_cast<char>(level), static_cast<char>(description)};
  return SendRecord(ContentType::kAlert,
                    state_ == kTlsHandshaking ? pending_version_ : record_version_, {alert, 2});
}

Status TlsEngine::SendCloseNotify() {
  if (phase_ == kPhaseClosed) return Status::Ok();
  phase_ = kPhaseClosed;
  return SendAlert(kAlertWarning, kAlertCloseNotify);
}

void TlsEngine::ActivatePendingWriteState() {
  write_.suite.Assign(pending_write_.suite).Ignore();
  write_.sequence = 0;
  write_.active = true;
}

void TlsEngine::InstallReadState(RecordState state) {
  read_ = std::move(state);
  read_.sequence = 0;
  read_.active = true;
}

void TlsEngine::InstallWriteState(RecordState state) {
  write_ = std::move(state);
  write_.sequence = 0;
  write_.active = true;
}

Status TlsEngine::ProcessRecords(std::string_view input, size_t& consumed) {
  consumed = 0;
  while (true) {
    if (phase_ == kPhaseClosed) {
      // Whatever follows a close_notify is discarded.
      consumed = input.size();
      return Status::Ok();
    }
    std::string_view record;
    VM_TRY(ExtractRecord(input, consumed, record));
    if (record.empty()) return Status::Ok();
    consumed += record.size();
    VM_TRY(HandleRecord(record));
  }
}

Status TlsEngine::ExtractRecord(std::string_view input, size_t offset, std::string_view& record) {
  record = {};
  const std::string_view rest = input.substr(offset);
  if (rest.size() <= 4) return Status::Ok();
  const auto first = static_cast<uint8_t>(rest[0]);
  size_t size = 0;
  if ((first & 0xFC) == 20) {
    size = ReadUInt16(rest, 3) + kHeaderSize;
    // Refused as soon as the header is there, rather than read until the peer stops. Refused
    // early data comes under keys this side does not hold, and is as long as protected records.
    size_t limit = kMaxFragment;
    if (read_.active || early_data_skip_ > 0) {
      limit = tls13_ ? kMaxTls13Ciphertext : kMaxCiphertext;
    }
    if (size - kHeaderSize > limit) {
      SendAlertBeforeFailing(kAlertRecordOverflow);
      return Fail(error::kTlsProtocol, "The peer sent a record that is too long.");
    }
  } else if (role_ == TlsRole::kClient || phase_ != kPhaseAwaitClientHello || read_.active) {
    // The SSL 2.0 form is only that of a first ClientHello, never of a record under keys.
    return Fail(error::kTlsProtocol, "Unrecognized SSL packet data received.");
  } else {
    // A record in the SSL 2.0 format: the low 15 bits of its header give the rest's length.
    size = (ReadUInt16(rest, 0) & 0x7FFF) + 2;
  }
  if (rest.size() >= size) record = rest.substr(0, size);
  return Status::Ok();
}

size_t TlsEngine::MissingRecordBytes(std::string_view held) {
  if (held.size() < kHeaderSize) return kHeaderSize - held.size();
  // The two headers that ExtractRecord reads; one it refuses was refused when it arrived.
  const auto first = static_cast<uint8_t>(held[0]);
  const size_t size =
      (first & 0xFC) == 20 ? ReadUInt16(held, 3) + kHeaderSize : (ReadUInt16(held, 0) & 0x7FFF) + 2;
  return size > held.size() ? size - held.size() : 0;
}

Status TlsEngine::HandleApplicationData(std::string_view fragment) {
  if (fragment.empty() || !owner_) return Status::Ok();
  return owner_->OnTlsData(fragment);
}

Status TlsEngine::HandleApplicationRecord(std::string_view fragment) {
  if (!read_.active) return FailUnexpectedMessage("Application Data");
  // A client sends application data only after its Finished (RFC 5246 section 7.4.9, RFC
  // 8446 section 4.4.4), or as early data that the server accepted: before the Finished is
  // checked nothing vouches for it, so even an empty record is out of place. A TLS 1.2
  // renegotiation runs beside the data of the session in force.
  if (role_ == TlsRole::kServer && state_ == kTlsHandshaking && !renegotiating_ &&
      phase_ != kPhaseAwaitEndOfEarlyData) {
    return FailUnexpectedMessage("Application Data");
  }
  if (phase_ == kPhaseAwaitEndOfEarlyData) {
    // RFC 8446 section 4.2.10: no more than the ticket allowed.
    if (fragment.size() > early_data_left_) {
      SendAlertBeforeFailing(kAlertUnexpectedMessage);
      return Fail(error::kTlsProtocol, "The peer sent more early data than its ticket allows.");
    }
    early_data_left_ -= fragment.size();
  }
  return HandleApplicationData(fragment);
}

Status TlsEngine::HandleRecord(std::string_view record) {
  auto type = static_cast<uint8_t>(record[0]);
  std::optional<std::string_view> protected_copy;
  ByteString& plain = read_buffer_;
  if (read_.active) {
    if (tls13_ && type != 23) {
      // Once keys are in force only a ChangeCipherSpec of middlebox compatibility (RFC 8446
      // appendix D.4) may come in the clear, and only until the peer's Finished.
      if (type == 20 && !peer_finished_) return DropCompatibilityChangeCipherSpec(record);
      // A peer that could not read our keyed flight has no keys to protect its fatal alert with
      // (RFC 8446 section 6.2): the alert is taken, and answered with nothing.
      const std::string_view fragment = record.substr(kHeaderSize);
      if (type == 21 && state_ == kTlsHandshaking && fragment.size() == 2 &&
          static_cast<uint8_t>(fragment[0]) == kAlertFatal) {
        return HandleAlert(fragment);
      }
      return FailUnexpectedMessage(ContentName(type),
                                   Concat("The ", PeerName(), " sent ", ContentName(type),
                                          " in the clear once the keys of TLS 1.3 were in "
                                          "force (RFC 8446 section 5)."));
    }
    protected_copy = record;
    VM_TRY(UnprotectRecord(record, plain));
    if (early_record_dropped_) {
      early_record_dropped_ = false;
      return Status::Ok();
    }
    record = plain;
    type = static_cast<uint8_t>(record[0]);
  } else if (type == 23 && early_data_skip_ >= std::max<size_t>(record.size() - kHeaderSize, 1)) {
    // Early data that follows a ClientHello answered by a HelloRetryRequest comes before any key
    // of this handshake, and is dropped (RFC 8446 section 4.2.10); an empty record costs a byte.
    early_data_skip_ -= std::max<size_t>(record.size() - kHeaderSize, 1);
    return Status::Ok();
  }
  if (role_ == TlsRole::kServer && phase_ == kPhaseAwaitClientHello) GetMaxLegacyVersion();

  if (tls_->log_packets) VM_TRY(LogRecord(record, protected_copy, false));
  const std::string_view fragment = record.substr(std::min(record.size(), kHeaderSize));
  // A TLS 1.3 handshake message is not interleaved with records of another type (RFC 8446
  // section 5.1): what comes between its fragments would change what the rest means.
  if (tls13_ && type != 22 && !handshake_buffer_.empty()) {
    handshake_buffer_.Clear();
    return FailUnexpectedMessage(ContentName(type),
                                 Concat("The ", PeerName(), " sent ", ContentName(type),
                                        " inside a handshake message "
                                        "(RFC 8446 section 5.1)."));
  }
  if (fragment.empty()) {
    VM_TRY(CountIdleRecord());
  } else if (type == 23 || (type == 22 && !(tls13_ && phase_ == kPhaseComplete))) {
    // After a TLS 1.3 handshake, a handshake record carries nothing for the application: a
    // KeyUpdate counts itself (KeyUpdate::Receive), and none starts the count again.
    idle_records_ = 0;
  }
  switch (type) {
    case 20:
      // TLS 1.3 knows no ChangeCipherSpec: the one of middlebox compatibility, in the clear, is
      // dropped; one under the keys aborts the handshake (RFC 8446 section 5).
      if (tls13_ && protected_copy) {
        return FailUnexpectedMessage(
            "ChangeCipherSpec", Concat("The ", PeerName(),
                                       " sent a protected ChangeCipherSpec, which TLS 1.3 sends "
                                       "only in the clear (RFC 8446 section 5)."));
      }
      if (tls13_) return DropCompatibilityChangeCipherSpec(record);
      return HandleChangeCipherSpec(fragment);
    case 21:
      return HandleAlert(fragment);
    case 22:
      return HandleHandshakeRecord(fragment);
    case 23:
      return HandleApplicationRecord(fragment);
    default:
      if (role_ == TlsRole::kServer && phase_ == kPhaseAwaitClientHello) {
        return HandleSsl2Record(record);
      }
      return Fail(error::kTlsUnsupported, "SSL data packet with unknown Content Type");
  }
}

Status TlsEngine::HandleHandshakeRecord(std::string_view fragment) {
  // A message that continues from earlier records grows its buffer by this fragment alone, so that
  // a message sent a byte a record costs its length once, not once for each record.
  const bool buffered = !handshake_buffer_.empty();
  if (buffered) handshake_buffer_.Append(fragment);
  const std::string_view data = buffered ? handshake_buffer_.view() : fragment;
  size_t position = 0;
  while (position < data.size()) {
    const std::string_view rest = data.substr(position);
    size_t size = 0;
    if (rest.size() >= 4) {
      size = ((static_cast<size_t>(static_cast<uint8_t>(rest[1])) << 16) |
              (static_cast<size_t>(static_cast<uint8_t>(rest[2])) << 8) |
              static_cast<uint8_t>(rest[3])) +
             4;
    }
    // A server's handshake begins with the ClientHello (RFC 5246 section 7.3, RFC 8446 section
    // 2): another message is out of place before its length matters.
    if (handshake_ && role_ == TlsRole::kServer && phase_ == kPhaseAwaitClientHello &&
        static_cast<uint8_t>(rest[0]) != 1) {
      handshake_buffer_.Clear();
      return FailUnexpectedMessage("Handshake");
    }
    if (rest.size() >= 4 && size - 4 > MaxHandshakeBody(static_cast<uint8_t>(rest[0]))) {
      // The length is out of the range that the message can have: decode_error, as RFC 8446
      // section 6.2 and RFC 5246 section 7.2.2 name it for a message whose length is incorrect.
      handshake_buffer_.Clear();
      SendAlertBeforeFailing(kAlertDecodeError);
      return Fail(error::kTlsProtocol, "The peer sent a handshake message that is too long.");
    }
    if (rest.size() < 4 || rest.size() < size) {
      // The message continues in the next record: keep its beginning, and wait for the bytes that
      // the length announces rather than reading them again at every record.
      if (!buffered) {
        handshake_buffer_.Assign(rest);
      } else if (position > 0) {
        handshake_buffer_.RemoveFirst(position);
      }
      return Status::Ok();
    }
    if (!handshake_) return FailUnexpectedMessage("Handshake");
    // A KeyUpdate changes the keys with the next record, so it must end its record (RFC 8446
    // section 5.1): bytes behind it were protected under keys that no longer read them.
    if (tls13_ && static_cast<uint8_t>(rest[0]) == 24 && rest.size() > size) {
      handshake_buffer_.Clear();
      return FailMessageBeforeRecordEnd("KeyUpdate");
    }
    message_ends_record_ = rest.size() == size;
    const Status handled = handshake_->HandleMessage(rest.substr(0, size));
    message_ends_record_ = true;
    if (!handled.ok()) {
      // The message may lie in the buffer that is cleared here: take its type first.
      const int type = static_cast<uint8_t>(rest[0]);
      handshake_buffer_.Clear();
      // A message that ends before the fields it announces (RFC 8446 section 6.2).
      if (handled == error::kNotEnoughData || handled == error::kEndOfData) {
        SendAlertBeforeFailing(kAlertDecodeError);
        return Fail(handled, RefusalText(Concat("The peer's handshake message of type ", type,
                                                " holds a field that runs past its end."),
                                         kAlertDecodeError));
      }
      return handled;
    }
    position += size;
  }
  handshake_buffer_.Clear();
  return Status::Ok();
}

Status TlsEngine::HandleChangeCipherSpec(std::string_view fragment) {
  // RFC 5246 section 7.1: the message is the single byte 1; any other is none that switches keys.
  if (!handshake_) return FailUnexpectedMessage("ChangeCipherSpec");
  if (fragment != "\x01") return FailMalformedChangeCipherSpec();
  // The ChangeCipherSpec comes between whole handshake messages (RFC 5246 sections 7.1 and 7.4):
  // the rest of one begun before it would be read under keys that its beginning never had.
  if (!handshake_buffer_.empty()) {
    handshake_buffer_.Clear();
    return FailChangeCipherSpecInsideMessage();
  }
  VM_TRY(handshake_->OnChangeCipherSpec());
  // Nothing to switch to: a ChangeCipherSpec before the keys exist is refused.
  if (pending_read_.suite.id() == 0) return FailUnexpectedMessage("ChangeCipherSpec");
  read_.suite.Assign(pending_read_.suite).Ignore();
  read_.sequence = 0;
  read_.active = true;
  return ReportStatus("ChangeCipherSpec message received. Switching read context");
}

Status TlsEngine::DropCompatibilityChangeCipherSpec(std::string_view record) {
  // RFC 8446 section 5: the single byte 1, and nothing else, between whole handshake messages.
  if (record.substr(kHeaderSize) != "\x01") {
    handshake_buffer_.Clear();
    return FailMalformedChangeCipherSpec();
  }
  if (!handshake_buffer_.empty()) {
    handshake_buffer_.Clear();
    return FailChangeCipherSpecInsideMessage();
  }
  return CountIdleRecord();
}

Status TlsEngine::FailMalformedChangeCipherSpec() {
  return FailUnexpectedMessage(
      "ChangeCipherSpec", Concat("The ", PeerName(),
                                 "'s ChangeCipherSpec is not the single byte 1 (RFC 5246 section "
                                 "7.1)."));
}

Status TlsEngine::FailChangeCipherSpecInsideMessage() {
  return FailUnexpectedMessage("ChangeCipherSpec",
                               Concat("The ", PeerName(),
                                      " sent ChangeCipherSpec inside a handshake message (RFC 5246 "
                                      "section 7.1)."));
}

Status TlsEngine::HandleAlert(std::string_view fragment) {
  // An alert record carries an alert: an empty one is no alert at all (RFC 8446 section 5.1 and
  // RFC 5246 section 6.2.1 forbid empty alert fragments), and is out of place.
  if (fragment.empty()) {
    return FailUnexpectedMessage(
        "Alert", Concat("The ", PeerName(),
                        " sent an Alert record that carries no alert (RFC 8446 section 5.1)."));
  }
  // An alert is never cut, and in TLS 1.3 is alone in its record (RFC 8446 section 5.1).
  if (fragment.size() < 2 || (tls13_ && fragment.size() != 2)) {
    SendAlertBeforeFailing(kAlertDecodeError);
    return Fail(error::kTlsProtocol, "Unrecognized SSL packet data received.");
  }
  const int level = static_cast<uint8_t>(fragment[0]);
  const int description = static_cast<uint8_t>(fragment[1]);
  if (description == kAlertCloseNotify) {
    close_notify_received_ = true;
    VM_TRY(ReportStatus("Received ALERT_CLOSE_NOTIFY, closing SSL connection"));
    if (phase_ != kPhaseClosed) {
      phase_ = kPhaseClosed;
      VM_TRY(SendAlert(kAlertWarning, kAlertCloseNotify));
    }
    return Status::Ok();
  }
  if (level == kAlertFatal) {
    return Fail(error::kTlsVerification, Concat("Received fatal alert: ", AlertName(description)));
  }
  VM_TRY(ReportStatus(Concat("Warning Alert: ", AlertName(description))));
  return CountIdleRecord();
}

Status TlsEngine::CountIdleRecord() {
  if (++idle_records_ <= kMaxIdleRecords) return Status::Ok();
  SendAlertBeforeFailing(kAlertUnexpectedMessage);
  return Fail(error::kTlsProtocol, "The peer sent too many records that carry nothing.");
}

Status TlsEngine::HandleSsl2Record(std::string_view record) {
  if (record.size() >= 3 && record[2] == 1) {
    if (record.size() >= 5) pending_version_ = static_cast<uint16_t>(ReadUInt16(record, 3));
    SendAlertBeforeFailing(kAlertHandshakeFailure);
    return Fail(error::kTlsUnsupported, "SSL 3.0 and SSL 2.0 are not supported");
  }
  return Fail(error::kTlsUnsupported, "SSL 2.0 not supported");
}

Status TlsEngine::LogRecord(std::string_view record,
                            std::optional<std::string_view> protected_record, bool outgoing) {
  const auto type = static_cast<uint8_t>(record[0]);
  ByteString description;
  switch (type) {
    case 20:
      description.Assign("ChangeCipherSpecProtocol: ChangeCipherSpec");
      break;
    case 21:
      description.Assign("Alert");
      break;
    case 23:
      description.Assign("Application Data Protocol: Application Data");
      break;
    case 22: {
      const auto message = record.size() > 5 ? static_cast<uint8_t>(record[5]) : 0;
      const std::string_view name = HandshakeTypeName(message);
      description.Assign(
          name.empty() ? Concat("Handshake Protocol: Unknown (", static_cast<int>(message), ')')
                       : Concat("Handshake Protocol: ", name));
      break;
    }
    default:
      description.Assign(Concat("Unknown SSL Content Type (", static_cast<int>(type), ')'));
      break;
  }
  ByteString text =
      Concat("[TLS] ", outgoing ? "Outgoing" : "Incoming", ' ', description, " (",
             protected_record ? protected_record->size() : record.size(), " bytes)\r\n");
  if (protected_record) {
    text.AppendHexDump(*protected_record);
    text.Append(Concat("\r\n-----Decrypted (", record.size(), " bytes)-----\r\n"));
  }
  text.AppendHexDump(record);
  return ReportStatus(text);
}

}  // namespace vellumark
