/*
 * Takes each handshake message that reaches the client and routes it by type, and sets up or
 * clears the state that a handshake runs on. HandleMessage splits off the four-byte header, and
 * Dispatch then calls a handler directly or through a wrapper that logs, checks the phase or
 * checks the length. The main rule is where a message joins the transcript: before its handler
 * when later secrets or signatures must cover it, after it when the handler verifies something
 * computed over the messages before it. The engine's phase and a few flags, such as
 * `change_cipher_spec_received_`, decide what is in place, and AwaitedMessages puts the same state
 * into words.
 */
#include <memory>
#include <string_view>
#include <vector>

#include "tls/handshake/client_handshake.h"
#include "tls/handshake/key_update.h"
#include "tls/handshake/server_handshake.h"
#include "tls/tls_engine.h"
#include "tls/tls_names.h"

namespace vellumark {
namespace {

// The 24-bit big-endian length that follows the type byte: 00 01 2C gives 300. The caller must
// have made sure of four bytes.
uint32_t BodyLength(std::string_view message) {
  return (static_cast<uint32_t>(ByteAt(message, 1)) << 16) |
         (static_cast<uint32_t>(ByteAt(message, 2)) << 8) | ByteAt(message, 3);
}

}  // namespace

std::unique_ptr<TlsHandshake> CreateTlsHandshake(TlsEngine& engine) {
  if (!engine.is_client()) return CreateServerHandshake(engine);
  return std::make_unique<ClientHandshake>(engine);
}

// Begins the first handshake of a connection, so everything an earlier connection left behind is
// cleared, including the verify data and the renegotiation count. `last_session_` is kept on
// purpose, because the hello may offer to resume it. A renegotiation does not pass through here:
// OnHelloRequest keeps `established_` and the verify data.
Status ClientHandshake::Start() {
  pending_.Reset();
  pending_.is_client = true;
  current_.is_client = true;
  resumed_ = false;
  extended_master_secret_ = false;
  established_ = false;
  ticket_received_ = false;
  ticket_announced_ = false;
  secure_renegotiation_ = false;
  renegotiations_ = 0;
  client_verify_data_.Clear();
  server_verify_data_.Clear();
  engine_.SetNegotiatedAlpn("");
  return engine_.ProtocolEnabled(0x0304) ? SendClientHello13() : SendClientHello();
}

// Drops the pending secrets and the key shares but leaves `current_` and `last_session_` alone, so
// a session can still be resumed afterwards.
void ClientHandshake::Reset() {
  pending_.Reset();
  pending_.is_client = true;
  key_shares_.clear();
  resumed_ = false;
}

Status ClientHandshake::HandleMessage(std::string_view message) {
  if (message.size() < 4) return error::kNotEnoughData;
  const int type = ByteAt(message, 0);
  const std::string_view body = message.substr(4, BodyLength(message));
  // Read before Dispatch, because a Finished that succeeds moves the phase to kPhaseComplete on
  // the way. An error raised after that point still counts as a failed handshake, whereas a bad
  // message on an established connection leaves the stored session in place.
  const bool handshaking = engine_.phase() != kPhaseComplete;
  const Status status = Dispatch(type, message, body);
  // RFC 5246 section 7.2.2: a session whose handshake failed must not be resumed.
  if (!status.ok() && handshaking) last_session_.Reset();
  return status;
}

// The transcript must hold the exact bytes in the exact order that the server hashed, header
// included, which is why `add` appends `message` and not `body`. A step moved to the other side of
// its append makes the Finished or CertificateVerify check fail.
Status ClientHandshake::Dispatch(int type, std::string_view message, std::string_view body) {
  const auto add = [&] { engine_.transcript().Append(message); };
  switch (type) {
    case kHelloRequest:
      return OnHelloRequest();
    case kServerHello:
      return OnServerHelloMessage(message, body);
    case kNewSessionTicket:
      return OnNewSessionTicket(message, body);
    case kEncryptedExtensions:
      return OnEncryptedExtensions(message, body);
    case kCertificate:
      VM_TRY(engine_.LogPacket("CERTIFICATE", message));
      add();
      return OnCertificate(body);
    case kServerKeyExchange:
      add();
      return OnServerKeyExchange(body);
    case kCertificateRequest:
      add();
      return OnCertificateRequest(body);
    case kServerHelloDone:
      add();
      return OnServerHelloDone();
    case kCertificateVerify:
      return OnCertificateVerifyMessage(message, body);
    case kFinished:
      return OnFinishedMessage(message, body);
    case kKeyUpdate:
      // Not part of the transcript: it comes after the handshake, and never in TLS 1.0 to 1.2.
      if (!engine_.tls13()) return engine_.FailUnexpectedMessage("KeyUpdate");
      // Works on `current_`, not `pending_`: the traffic secrets in use moved there when the
      // handshake completed.
      return KeyUpdate::Receive(engine_, current_, body);
    case kClientHello:
      return engine_.FailUnexpectedMessage("ClientHello");
    case kEndOfEarlyData:
      add();
      return engine_.FailUnexpectedMessage("EndOfEarlyData");
    case kClientKeyExchange:
      add();
      return engine_.FailUnexpectedMessage("ClientKeyExchange");
    default:
      // RFC 8446 section 4 and RFC 5246 section 7.4: a message of a type that cannot come here
      // ends the connection rather than leave the two sides out of step.
      VM_TRY(engine_.ReportStatus(Concat("Unexpected Handshake message: ", type)));
      return engine_.FailUnexpectedMessage("Handshake");
  }
}

Status ClientHandshake::OnServerHelloMessage(std::string_view message, std::string_view body) {
  VM_TRY(engine_.LogPacket("ServerHello", message));
  // Appended before processing, since the TLS 1.3 handshake secrets are derived over the
  // ClientHello and the ServerHello together. The version test below is the one Start uses to pick
  // the hello, so the answer is read by the code that matches it.
  engine_.transcript().Append(message);
  return engine_.ProtocolEnabled(0x0304) ? ProcessServerHello13(body) : ProcessServerHello(body);
}

Status ClientHandshake::OnNewSessionTicket(std::string_view message, std::string_view body) {
  VM_TRY(engine_.LogPacket("NEW_SESSION_TICKET", message));
  const bool tls13 = engine_.tls13();
  // RFC 8446 section 4.6.1: a TLS 1.3 ticket comes once the handshake is complete. RFC 5077
  // section 3.3: a TLS 1.2 one once, after a ServerHello that announced it and before the
  // server's ChangeCipherSpec, when the master secret it resumes is known.
  const bool in_place = tls13 ? engine_.phase() == kPhaseComplete
                              : engine_.phase() == kPhaseAwaitFinished &&
                                    !change_cipher_spec_received_ && ticket_announced_ &&
                                    !ticket_received_;
  if (!in_place) return engine_.FailUnexpectedMessage("NewSessionTicket");
  // A TLS 1.2 ticket is covered by the server's Finished and has to be hashed. A TLS 1.3 ticket
  // arrives after the handshake, when CompleteHandshake has already cleared the transcript.
  if (!tls13) engine_.transcript().Append(message);
  size_t consumed = 0;
  VM_TRY(ProcessNewSessionTicket(body, consumed, tls13));
  return ExpectWholeBody(kNewSessionTicket, consumed, body);
}

Status ClientHandshake::OnEncryptedExtensions(std::string_view message, std::string_view body) {
  VM_TRY(engine_.LogPacket("EncryptedExtensions", message));
  engine_.transcript().Append(message);
  size_t consumed = 0;
  VM_TRY(ProcessEncryptedExtensions(body, consumed));
  return ExpectWholeBody(kEncryptedExtensions, consumed, body);
}

Status ClientHandshake::OnCertificateVerifyMessage(std::string_view message,
                                                   std::string_view body) {
  VM_TRY(engine_.LogPacket("CERTIFICATE_VERIFY", message));
  // The signature covers the transcript without the message itself.
  if (!engine_.tls13()) return engine_.FailUnexpectedMessage("CertificateVerify");
  VM_TRY(OnCertificateVerify13(body));
  // Added now because the server's Finished, which comes next, covers it.
  engine_.transcript().Append(message);
  return Status::Ok();
}

Status ClientHandshake::OnFinishedMessage(std::string_view message, std::string_view body) {
  VM_TRY(engine_.LogPacket("FINISHED", message));
  // The order of these three steps matters. The server's verify data covers the transcript without
  // this Finished, so the check comes first; the client's own answer covers it, so the append
  // follows; FinishHandshake then derives keys from the transcript and finally clears it.
  VM_TRY(OnFinished(body));
  engine_.transcript().Append(message);
  return FinishHandshake();
}

// `consumed` is what the parser of the message used. A body of 10 bytes of which 8 were read is
// refused with decode_error rather than having its last 2 bytes ignored.
Status ClientHandshake::ExpectWholeBody(int type, size_t consumed, std::string_view body) {
  if (consumed == body.size()) return Status::Ok();
  return Refuse(kAlertDecodeError, Concat("The server's handshake message of type ", type,
                                          " holds more or less than its fields."));
}

Status ClientHandshake::SendKeyUpdate(bool request_update) {
  return KeyUpdate::Send(engine_, current_, request_update);
}

Status ClientHandshake::OnChangeCipherSpec() {
  // The server's ChangeCipherSpec comes once, right before its Finished, once the keys exist.
  if (engine_.tls13() || engine_.phase() != kPhaseAwaitFinished || change_cipher_spec_received_) {
    return engine_.FailUnexpectedMessage("ChangeCipherSpec");
  }
  // OnFinished refuses a TLS 1.0 to 1.2 Finished until this is set, and OnNewSessionTicket refuses
  // a ticket once it is.
  change_cipher_spec_received_ = true;
  return Status::Ok();
}

// In the server's flight the returned view points into `awaited_in_flight_`, so the next call in
// that phase overwrites it; copy the text to keep it.
std::string_view ClientHandshake::AwaitedMessages() const {
  const bool tls13 = engine_.tls13();
  switch (engine_.phase()) {
    case kPhaseClientHelloSent:
      return "ServerHello";
    case 1: {
      // The messages that may come next: those after the last one taken, up to the first that
      // the suite requires.
      static constexpr std::string_view kNames[] = {"ServerHello", "Certificate",
                                                    "ServerKeyExchange", "CertificateRequest",
                                                    "ServerHelloDone"};
      std::vector<std::string_view> next;
      // Optional steps are collected until a required one ends the search. If the suite forbids
      // ServerKeyExchange, allows CertificateRequest and requires ServerHelloDone, the state after
      // Certificate reads "CertificateRequest or ServerHelloDone".
      for (auto step = static_cast<int>(flight_step_) + 1;
           step <= static_cast<int>(FlightStep::kServerHelloDone); ++step) {
        const StepRule rule = RuleOf(static_cast<FlightStep>(step));
        if (rule == StepRule::kForbidden) continue;
        next.push_back(kNames[step]);
        if (rule == StepRule::kRequired) break;
      }
      awaited_in_flight_.clear();
      for (size_t i = 0; i < next.size(); ++i) {
        // Three names come out as "A, B or C": the separator before the last is " or ", the
        // earlier ones are commas.
        if (i > 0) awaited_in_flight_ += i + 1 == next.size() ? " or " : ", ";
        awaited_in_flight_ += next[i];
      }
      return awaited_in_flight_;
    }
    case 3:
      return "Certificate";
    case 4:
      return "CertificateVerify";
    case 30:
      return "EncryptedExtensions";
    case 31:
      return "Certificate or CertificateRequest";
    case kPhaseAwaitFinished:
      if (tls13 || change_cipher_spec_received_) return "Finished";
      return ticket_announced_ && !ticket_received_ ? "NewSessionTicket or ChangeCipherSpec"
                                                    : "ChangeCipherSpec";
    case kPhaseComplete:
      return tls13 ? "application data, NewSessionTicket or KeyUpdate"
                   : "application data or HelloRequest";
    default:
      return "no message";
  }
}

Status ClientHandshake::Refuse(int alert, std::string_view why) {
  return engine_.RefuseHandshake(alert, why);
}

// The alert goes out before the failure is recorded. If sending it fails, that error is returned
// in place of `code`.
Status ClientHandshake::Refuse(int alert, Status code, std::string_view text) {
  VM_TRY(engine_.SendAlert(kAlertFatal, alert));
  return engine_.Fail(code, text);
}

bool ClientHandshake::IsSuiteOffered(int suite) const {
  for (const int offered : offered_suites_) {
    if (offered == suite) return true;
  }
  return false;
}

}  // namespace vellumark
