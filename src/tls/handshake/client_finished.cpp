/*
 * Carries the client from its own certificate to the end of the handshake, and answers a server
 * that asks to renegotiate. Once OnFinished has verified the server's Finished, FinishHandshake
 * sends what the client still owes, which depends on the version and on resumption, and
 * CompleteHandshake turns `pending_` into `current_`. Each message is computed from the transcript
 * as it stands at that moment, so the order of the sends is part of the protocol. The verify data
 * of both Finished messages outlives the handshake, because a renegotiation builds on it.
 */
#include "core/bytes.h"
#include "tls/cipher_suite.h"
#include "tls/handshake/certificate_check.h"
#include "tls/handshake/client_handshake.h"
#include "tls/handshake/key_schedule.h"
#include "tls/handshake/negotiated_parameters.h"
#include "tls/handshake/own_certificate.h"
#include "tls/tls_engine.h"
#include "tls/tls_names.h"

namespace vellumark {
namespace {

constexpr int kTls12 = 0x0303;
constexpr int kTls13 = 0x0304;
constexpr int kAlertNoRenegotiation = 100;

/// The own chain without its root: the certificates that a peer needs to reach its anchor.
ObjectArray<ByteString> OwnChain(TlsEngine& engine) {
  Certificate& own = engine.own_certificate();
  ObjectArray<ByteString> out;
  if (!own.X509()) return out;
  ObjectArray<Certificate> chain;
  int status = 0;
  const Status built = own.GetChain({.ca_store = engine.tls().ca_certs,
                                     .more_file_stores = engine.ca_cert_file_paths(),
                                     .flags = engine.tls().security_flags},
                                    chain, status);
  // A chain that is complete but ends in a self-issued root unknown to the local store is still
  // worth sending, since the peer judges trust by its own anchors. Any other nonzero status, or an
  // empty chain, falls back to the own certificate alone, and the error is reported without
  // stopping the handshake.
  const bool self_issued_root =
      status == chain_status::kUntrusted && !chain.empty() && chain.back().IsIssuedBy(chain.back());
  if (!built.ok() || (status != 0 && !self_issued_root) || chain.empty()) {
    engine.FireError(error::kTlsOwnChain, "Could not get certificate chain for our certificate")
        .Ignore();
    out.emplace_back(own.GetDer());
    return out;
  }
  // The last certificate is the root, which the peer must already have: a chain of 3 sends 2. A
  // chain of 1 is sent whole, as dropping its only member would leave nothing.
  const size_t count = chain.size() >= 2 ? chain.size() - 1 : chain.size();
  for (size_t i = 0; i < count; ++i) out.emplace_back(chain[i].GetDer());
  return out;
}

}  // namespace

Status ClientHandshake::SendCertificateMessage(const CertificateMessage& certificates) {
  ByteString message;
  TlsEngine::BeginHandshakeMessage(kCertificate, message);
  ByteCursor body;
  certificates.Write(body);
  message.Append(body.data());
  // An empty list is a valid answer to a CertificateRequest, so it is reported and sent rather
  // than treated as an error. `own_signature_algorithm_` is then left as it was.
  if (certificates.certificates.empty()) {
    VM_TRY(engine_.ReportStatus("Client certificate is not specified."));
  }
  VM_TRY(engine_.SendHandshakeMessage(message));
  if (certificates.certificates.empty()) return Status::Ok();
  own_signature_algorithm_.Assign(engine_.own_certificate().GetSignatureAlgorithm());
  return engine_.ReportStatus("Certificate sent to peer");
}

Status ClientHandshake::SendCertificate12() {
  CertificateMessage certificates;
  certificates.certificates = OwnChain(engine_);
  return SendCertificateMessage(certificates);
}

Status ClientHandshake::SendCertificateVerify12() {
  const Certificate& own = engine_.own_certificate();
  // Without a certificate there is nothing to prove, and the protocol has no CertificateVerify
  // after an empty Certificate message.
  if (!own.X509()) return Status::Ok();
  // Stays -1 before TLS 1.2, where the message carries a signature without naming its algorithm;
  // the two algorithm bytes below are then left out.
  int pair = -1;
  if (pending_.version == kTls12) {
    // The hash must be one that the server's CertificateRequest lists (RFC 5246 section 7.4.8).
    pair = CertificateVerify::ChooseTls12Pair(requested_pairs_, own, pending_.prf_hash);
    if (pair < 0) {
      return Refuse(kAlertHandshakeFailure,
                    "The server's CertificateRequest lists no signature that the own "
                    "certificate can make.");
    }
  }
  ByteString signature;
  VM_TRY(CertificateVerify::Sign12(own, pair, engine_.transcript(), signature));
  ByteString message;
  TlsEngine::BeginHandshakeMessage(kCertificateVerify, message);
  if (pair >= 0) {
    // High byte first: the pair 0x0401 goes out as 04 01. The signature's length below is written
    // the same way, so 256 bytes give 01 00.
    message.AppendChar(static_cast<char>(pair >> 8));
    message.AppendChar(static_cast<char>(pair & 0xFF));
    // Replaces the algorithm that SendCertificateMessage took from the certificate with the one
    // this signature really uses, so that the summary in CompleteHandshake names the right one.
    ByteString hash(CertificateVerify::SchemeHashName(pair));
    hash.ToLower();
    PeerCertificateCheck::FormatSignatureAlgorithm(
        &own, hash, CertificateVerify::IsRsaPssRsae(pair), own_signature_algorithm_);
  }
  message.AppendChar(static_cast<char>(signature.size() >> 8));
  message.AppendChar(static_cast<char>(signature.size() & 0xFF));
  message.Append(signature);
  return engine_.SendHandshakeMessage(message);
}

Status ClientHandshake::SendCertificate13() {
  CertificateMessage certificates{.is_tls13 = true};
  // The context is returned as the server sent it, which ties this answer to its request. With no
  // usable scheme the certificate list stays empty, but the message is still sent because the
  // server asked for it.
  certificates.request_context = pending_.certificate_request_context;
  if (pending_.local_signature_scheme > 0) certificates.certificates = OwnChain(engine_);
  return SendCertificateMessage(certificates);
}

Status ClientHandshake::SendCertificateVerify13() {
  // The same scheme test as in SendCertificate13: a signature must not follow an empty certificate
  // list.
  if (!engine_.own_certificate().X509() || pending_.local_signature_scheme <= 0) {
    return Status::Ok();
  }
  ByteString hash, signature;
  // In TLS 1.3 the signature covers the handshake up to and including the client's Certificate, so
  // SendCertificate13 has to run first.
  VM_TRY(pending_.HashForPrf(engine_.transcript(), hash));
  VM_TRY(CertificateVerify::Sign13(engine_.own_certificate(), pending_.local_signature_scheme,
                                   false, hash, signature));
  ByteString message;
  TlsEngine::BeginHandshakeMessage(kCertificateVerify, message);
  CertificateVerifyMessage verify{.signature_scheme = pending_.local_signature_scheme,
                                  .signature = signature};
  ByteCursor body;
  verify.Write(body);
  message.Append(body.data());
  return engine_.SendHandshakeMessage(message);
}

Status ClientHandshake::SendChangeCipherSpec() {
  // The record must leave under the old write state, and everything after it under the new one;
  // switching first would protect the ChangeCipherSpec with keys that the server does not expect
  // yet.
  VM_TRY(engine_.SendRecord(ContentType::kChangeCipherSpec, pending_.version, "\x01"));
  engine_.ActivatePendingWriteState();
  return engine_.ReportStatus("ChangeCipherSpec message sent. Switching write context");
}

Status ClientHandshake::SendFinished() {
  ByteString verify_data;
  VM_TRY(KeySchedule::ComputeFinishedVerifyData(engine_, pending_, true, verify_data));
  ByteString message;
  TlsEngine::BeginHandshakeMessage(kFinished, message);
  message.Append(verify_data);
  // Kept for a later renegotiation, whose hello must prove knowledge of this value (RFC 5746).
  client_verify_data_ = verify_data;
  VM_TRY(engine_.SendHandshakeMessage(message));
  return engine_.ReportStatus("Finished message sent");
}

Status ClientHandshake::OnFinished(std::string_view body) {
  // RFC 5246 section 7.4.9: a TLS 1.0 to 1.2 Finished comes right after the ChangeCipherSpec,
  // under the keys that it switched to.
  if (engine_.phase() != kPhaseAwaitFinished ||
      (!engine_.tls13() && !change_cipher_spec_received_)) {
    return engine_.FailUnexpectedMessage("Finished");
  }
  ByteString ours;
  VM_TRY(KeySchedule::ComputeFinishedVerifyData(engine_, pending_, false, ours));
  // The comparison takes the same time wherever the first difference lies, so its duration tells
  // nothing about the expected value.
  if (!ConstantTimeEquals(body, ours)) {
    return Refuse(kAlertHandshakeFailure, error::kTlsVerification,
                  "Could not verify the Finished message received");
  }
  server_verify_data_.Assign(body);
  engine_.NotePeerFinished();
  return engine_.ReportStatus("Finished message received and verified successfully");
}

// There are three ways through. TLS 1.3 sends the client's last flight here; a resumed TLS 1.0 to
// 1.2 handshake answers with ChangeCipherSpec and Finished, because there the server finishes
// first; a full one has already sent both and goes straight to CompleteHandshake.
Status ClientHandshake::FinishHandshake() {
  if (pending_.version == kTls13) {
    // The server's application keys read what follows its Finished (RFC 8446 section 5.1): refused
    // before this side answers it.
    VM_TRY(engine_.RequireRecordEnd("Finished"));
    // The application secrets cover the transcript up to the server's Finished, so they are
    // derived before the client adds its own messages. They are installed only after SendFinished,
    // as the client's Finished still goes out under the handshake keys.
    VM_TRY(KeySchedule::DeriveApplicationKeys(engine_, pending_));
    if (pending_.certificate_requested) {
      VM_TRY(SendCertificate13());
      VM_TRY(SendCertificateVerify13());
    }
    VM_TRY(SendFinished());
    VM_TRY(KeySchedule::InstallApplicationKeys(engine_, pending_));
  } else if (resumed_) {
    engine_.BeginFlight();
    // The status is held back instead of returned at once, so that EndFlight runs even when a send
    // fails and every BeginFlight is matched.
    Status status = SendChangeCipherSpec();
    if (status.ok()) status = SendFinished();
    engine_.EndFlight().Ignore();
    VM_TRY(status);
  }
  return CompleteHandshake();
}

Status ClientHandshake::CompleteHandshake() {
  ByteString summary;
  VM_TRY(DescribeNegotiated(engine_, pending_, own_signature_algorithm_, peer_signature_algorithm_,
                            summary));
  if (pending_.version == kTls13) {
    // Needs the transcript with the client's Finished in it, hence after SendFinished and before
    // the transcript is cleared below.
    VM_TRY(KeySchedule::DeriveResumptionMasterSecret(engine_, pending_));
  } else if (!resumed_ && !ticket_received_ && !pending_.session_id.empty()) {
    // Stored only now that the server's Finished has proven the keys (RFC 5246 section 7.2.2).
    last_session_.Set(pending_.session_id, pending_.master_secret);
    KeepSessionState();
  }
  current_ = pending_;
  VM_TRY(engine_.ReportStatus(summary));
  engine_.transcript().Clear();
  engine_.set_phase(kPhaseComplete);
  current_.hello_retry_requested = false;
  // Remembers whether a handshake had completed before: the first one notifies the engine, a
  // renegotiation only reports its status.
  const bool renegotiation = established_;
  established_ = true;
  if (renegotiation) return engine_.ReportStatus("Rehandshake done");
  return engine_.NotifyHandshakeDone();
}

void ClientHandshake::KeepSessionState() {
  last_session_.host = engine_.host_name();
  last_session_.port = engine_.peer_port();
  last_session_.version = pending_.version;
  last_session_.cipher_suite = pending_.cipher_suite;
  last_session_.extended_master_secret = extended_master_secret_;
  // Cleared first, so that a handshake without a server certificate does not keep the one of an
  // earlier session.
  last_session_.peer_certificate.Clear();
  if (pending_.peer_certificate.X509()) {
    last_session_.peer_certificate.Assign(pending_.peer_certificate.GetDer());
  }
}

Status ClientHandshake::OnHelloRequest() {
  VM_TRY(engine_.ReportStatus(
      "HelloRequest message received; server wants to renegotiate connection"));
  // TLS 1.3 has no HelloRequest (RFC 8446 section 4).
  if (engine_.tls13()) return engine_.FailUnexpectedMessage("HelloRequest");
  // RFC 5246 section 7.4.1.1: ignored while a handshake runs.
  if (engine_.phase() != kPhaseComplete) return Status::Ok();
  // RFC 5746 section 4.2: only a server that proved it knows secure renegotiation is followed.
  if (!engine_.tls().RenegotiationAllowed(false) || !secure_renegotiation_) {
    VM_TRY(engine_.ReportStatus("Renegotiate is disabled. Send NO_RENEGOTIATION alert message."));
    return engine_.SendAlert(kAlertWarning, kAlertNoRenegotiation);
  }
  // Each renegotiation costs a full handshake with the server's choice of key exchange, so a
  // connection follows a few; past them the refusal is the one RFC 5246 section 7.2.2 gives a
  // client that does not wish to renegotiate, and the connection stays as it is.
  if (renegotiations_ >= engine_.tls().max_renegotiations) {
    VM_TRY(engine_.ReportStatus(
        "The server asked to renegotiate too often. Send NO_RENEGOTIATION alert message."));
    return engine_.SendAlert(kAlertWarning, kAlertNoRenegotiation);
  }
  ++renegotiations_;
  const ByteString client_verify = client_verify_data_;
  const ByteString server_verify = server_verify_data_;
  pending_.Reset();
  pending_.is_client = true;
  client_verify_data_ = client_verify;
  server_verify_data_ = server_verify;
  // Lets the new handshake take a ticket of its own, since OnNewSessionTicket accepts one per
  // handshake.
  ticket_received_ = false;
  // The new handshake hashes its messages from its own ClientHello on, so nothing older may
  // remain.
  engine_.transcript().Clear();
  return SendClientHello();
}

}  // namespace vellumark
