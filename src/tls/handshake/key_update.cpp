#include "tls/handshake/key_update.h"

#include "net/errors.h"
#include "tls/errors.h"
#include "tls/handshake/handshake_codecs.h"
#include "tls/handshake/key_schedule.h"
#include "tls/tls_engine.h"

namespace vellumark::KeyUpdate {
namespace {

bool Established13(const TlsEngine& engine) {
  return engine.tls13() && engine.state() == kTlsEstablished && engine.phase() == kPhaseComplete;
}

}  // namespace

Status Receive(TlsEngine& engine, HandshakeSecrets& secrets, std::string_view body) {
  VM_TRY(engine.ReportStatus("KeyUpdate message received"));
  // A KeyUpdate before the Finished that ends the handshake (RFC 8446 section 4.6.3).
  if (!Established13(engine)) return engine.FailUnexpectedMessage("KeyUpdate");
  if (body.size() != 1) {
    engine.SendAlertBeforeFailing(kAlertDecodeError);
    return engine.Fail(error::kTlsProtocol, "The peer sent a KeyUpdate that is not valid.");
  }
  const int request = static_cast<uint8_t>(body[0]);
  if (request != kUpdateNotRequested && request != kUpdateRequested) {
    engine.SendAlertBeforeFailing(kAlertIllegalParameter);
    return engine.Fail(error::kTlsProtocol, "The peer sent a KeyUpdate that is not valid.");
  }
  // Each costs a key derivation, and one that asks an answer too: a KeyUpdate carries nothing for
  // the application, and is counted with the records that carry nothing.
  VM_TRY(engine.CountIdleRecord());
  VM_TRY(KeySchedule::UpdateApplicationKeys(engine, secrets, false));
  if (request != kUpdateRequested) return Status::Ok();
  // The answer asks for nothing, or two sides that both ask would go on updating each other, and
  // it must come before our next application data (RFC 8446 section 4.6.3). It goes at once,
  // unless the peer has not read what we sent: then one answer, before the next data, covers all
  // that it asks meanwhile, rather than one more record held for each request.
  if (engine.has_pending_output()) {
    engine.OweKeyUpdate();
    return Status::Ok();
  }
  return Send(engine, secrets, false);
}

Status Send(TlsEngine& engine, HandshakeSecrets& secrets, bool request_update) {
  if (!Established13(engine)) return error::kNotConnected;
  const char message[5] = {
      static_cast<char>(kKeyUpdate), 0, 0, 1,
      static_cast<char>(request_update ? kUpdateRequested : kUpdateNotRequested)};
  // In a record of its own under the keys it replaces: a message that precedes a key change ends
  // its record (RFC 8446 section 5.1). Bytes the socket did not take wait in order, already sealed.
  VM_TRY(engine.SendRecord(ContentType::kHandshake, engine.record_version(), {message, 5}));
  VM_TRY(KeySchedule::UpdateApplicationKeys(engine, secrets, true));
  return engine.ReportStatus("KeyUpdate message sent");
}

}  // namespace vellumark::KeyUpdate
