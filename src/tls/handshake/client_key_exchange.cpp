#include <algorithm>
#include <cstdio>

#include "crypto/random/random_source.h"
#include "tls/cipher_suite.h"
#include "tls/handshake/certificate_check.h"
#include "tls/handshake/client_handshake.h"
#include "tls/handshake/key_schedule.h"
#include "tls/handshake/own_certificate.h"
#include "tls/tls_engine.h"
#include "tls/tls_names.h"

namespace vellumark {
namespace {

constexpr int kTls12 = 0x0303;
/// RFC 7919 section 5.1 leaves the upper bound to the client; beyond the largest standard group a
/// prime only buys the server an exponentiation of hours at the client's expense.
constexpr int kMaxDhPrimeBits = 8192;
/// A group that is none of the known ones is tested for a safe prime, some 33 exponentiations
/// whose cost grows with the cube of the prime's length: near a second at 4,096 bits, but six at
/// 8,192, which a server could make every handshake pay. The standard groups of up to 8,192 bits
/// (RFC 7919, RFC 3526) are known and need no test, and the largest group that servers generate
/// for themselves is commonly of 4,096 bits.
constexpr int kMaxUnknownDhPrimeBits = 4096;

bool IsOneOf(KeyExchangeKind kind, std::initializer_list<KeyExchangeKind> kinds) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

/// The hash of a TLS 1.2 pair or signature scheme: its high byte for the (hash, signature) pairs,
/// and the RSA-PSS schemes of RFC 8446 section 4.2.3 and the EdDSA ones of RFC 8422 section
/// 5.1.3, which TLS 1.2 also admits. EdDSA hashes inside the signature: its hash name is empty.
bool HashOfPair(int pair, ByteString& hash_name, bool& pss) {
  switch (pair) {
    case 0x0807:
    case 0x0808:
      hash_name = "";
      pss = false;
      return true;
    case 0x0804:
    case 0x0809:
      hash_name = "SHA256";
      pss = true;
      return true;
    case 0x0805:
    case 0x080A:
      hash_name = "SHA384";
      pss = true;
      return true;
    case 0x0806:
    case 0x080B:
      hash_name = "SHA512";
      pss = true;
      return true;
    default:
      break;
  }
  const std::string_view name = CertificateVerify::HashNameOfAlgorithmPair(pair);
  pss = false;
  hash_name = name;
  return !name.empty();
}

}  // namespace

ClientHandshake::StepRule ClientHandshake::RuleOf(FlightStep step) const {
  const CipherSuite* suite = CipherSuite::FindById(pending_.cipher_suite);
  const KeyExchangeKind kind = suite ? suite->key_exchange() : KeyExchangeKind::kNone;
  switch (step) {
    case FlightStep::kCertificate:
      // RFC 5246 section 7.4.2 and RFC 4492 section 2.5: every key exchange but the anonymous
      // ones is authenticated by the server's certificate.
      return IsOneOf(kind, {KeyExchangeKind::kDhAnon, KeyExchangeKind::kDhAnonExport,
                            KeyExchangeKind::kEcdhAnon})
                 ? StepRule::kForbidden
                 : StepRule::kRequired;
    case FlightStep::kServerKeyExchange:
      // RFC 5246 section 7.4.3: RSA and static ECDH take their key from the certificate; an
      // ephemeral or anonymous exchange has none without this message. An export RSA server
      // sends one only for a certificate key past 512 bits (RFC 2246 section 7.4.3), and static
      // Diffie-Hellman reads its group from one when it comes.
      if (IsOneOf(kind, {KeyExchangeKind::kRsa, KeyExchangeKind::kEcdhEcdsa,
                         KeyExchangeKind::kEcdhRsa})) {
        return StepRule::kForbidden;
      }
      if (IsOneOf(kind, {KeyExchangeKind::kRsaExport, KeyExchangeKind::kDhDss,
                         KeyExchangeKind::kDhRsa})) {
        return StepRule::kOptional;
      }
      return StepRule::kRequired;
    case FlightStep::kCertificateRequest:
      return StepRule::kOptional;
    case FlightStep::kServerHelloDone:
      return StepRule::kRequired;
    case FlightStep::kServerHello:
      break;
  }
  return StepRule::kForbidden;
}

Status ClientHandshake::AcceptFlightStep(FlightStep step, std::string_view name) {
  if (engine_.phase() != 1) return engine_.FailUnexpectedMessage(name);
  // RFC 5246 section 7.3: each message in its place, none twice, and none that the suite
  // requires left out; else a server could skip the key exchange that authenticates it.
  if (step <= flight_step_ || RuleOf(step) == StepRule::kForbidden) {
    return engine_.FailUnexpectedMessage(name);
  }
  for (auto between = static_cast<int>(flight_step_) + 1; between < static_cast<int>(step);
       ++between) {
    if (RuleOf(static_cast<FlightStep>(between)) == StepRule::kRequired) {
      return engine_.FailUnexpectedMessage(name);
    }
  }
  flight_step_ = step;
  return Status::Ok();
}

Status ClientHandshake::OnServerKeyExchange(std::string_view body) {
  VM_TRY(engine_.ReportStatus("ServerKeyExchange message received"));
  VM_TRY(AcceptFlightStep(FlightStep::kServerKeyExchange, "ServerKeyExchange"));
  const CipherSuite* suite = CipherSuite::FindById(pending_.cipher_suite);
  const KeyExchangeKind kind = suite ? suite->key_exchange() : KeyExchangeKind::kNone;
  TlsReader cursor(body);
  if (IsOneOf(kind, {KeyExchangeKind::kEcdheEcdsa, KeyExchangeKind::kEcdheRsa,
                     KeyExchangeKind::kEcdhAnon})) {
    VM_TRY(onServerECDHKeyExchange(cursor));
  } else if (kind == KeyExchangeKind::kRsaExport) {
    VM_TRY(OnServerRsaKeyExchange(cursor));
  } else {
    VM_TRY(OnServerDHKeyExchange(cursor));
  }
  // The message ends with its signature, or with the parameters of an anonymous exchange.
  return cursor.ExpectEnd();
}

Status ClientHandshake::ReadSignatureAndHash(TlsReader& body, std::string_view fallback,
                                             ByteString& hash_name, bool& pss) {
  pss = false;
  hash_name = fallback;
  if (pending_.version != kTls12) return Status::Ok();
  uint32_t pair = 0;
  VM_TRY(body.ReadUInt16(pair));
  // Only what the hello offered, and never MD5 (RFC 5246 section 7.4.1.4.1, RFC 9155): else a
  // server, or one who stands in its way, could choose a hash that no longer resists collisions.
  const bool offered = std::find(offered_pairs_.begin(), offered_pairs_.end(),
                                 static_cast<int>(pair)) != offered_pairs_.end();
  if (!offered || (pair >> 8) == 1 || !HashOfPair(static_cast<int>(pair), hash_name, pss)) {
    char scheme[8];
    std::snprintf(scheme, sizeof scheme, "0x%04X", static_cast<unsigned>(pair));
    return Refuse(kAlertIllegalParameter, error::kTlsProtocol,
                  Concat("The server signed its key exchange with a signature algorithm that the "
                         "ClientHello did not offer for this version (",
                         scheme, ")"));
  }
  return Status::Ok();
}

Status ClientHandshake::VerifyServerKeyExchangeSignature(std::string_view params, TlsReader& body,
                                                         std::string_view hash_name, bool pss) {
  ByteString signature;
  VM_TRY(body.ReadVector(2, signature));
  const ByteString signed_data = Concat(pending_.client_random, pending_.server_random, params);
  if (!pending_.VerifyPeerSignature(signed_data, signature, hash_name, pss).ok()) {
    return Refuse(kAlertHandshakeFailure, error::kTlsProtocol,
                  "Failed to verify key exchange signature");
  }
  PeerCertificateCheck::FormatSignatureAlgorithm(&pending_.peer_certificate, hash_name, pss,
                                                 peer_signature_algorithm_);
  return Status::Ok();
}

Status ClientHandshake::OnServerRsaKeyExchange(TlsReader& body) {
  RsaKey key;
  VM_TRY(body.ReadVector(2, key.n));
  VM_TRY(body.ReadVector(2, key.e));
  const std::string_view params = body.consumed();
  VM_TRY(VerifyServerKeyExchangeSignature(params, body, "MD5SHA1", false));
  pending_.SetTemporaryRsaKey(key);
  return Status::Ok();
}

Status ClientHandshake::onServerECDHKeyExchange(TlsReader& body) {
  const CipherSuite* suite = CipherSuite::FindById(pending_.cipher_suite);
  const KeyExchangeKind kind = suite->key_exchange();
  KeyExchange exchange;
  uint32_t curve_type = 0;
  VM_TRY(body.ReadUInt8(curve_type));
  if (curve_type != 3) return error::kTlsUnsupported;  // named_curve only (RFC 8422 5.4)
  uint32_t group = 0;
  VM_TRY(body.ReadUInt16(group));
  ByteString group_name;
  GroupName(static_cast<int>(group), group_name);
  VM_TRY(engine_.ReportStatus(Concat("Selected Group: ", group_name)));
  ByteString point;
  VM_TRY(body.ReadVector(1, point));
  exchange.is_ec = true;
  exchange.group = static_cast<int>(group);
  exchange.peer_key.curve_id = KeyExchange::CurveForGroup(exchange.group);
  if (exchange.peer_key.curve_id == CurveId::kUnknown) return error::kTlsBadPoint;
  VM_TRY(exchange.SetPeerPublicKey(point));
  const std::string_view params = body.consumed();
  if (kind != KeyExchangeKind::kEcdhAnon) {
    ByteString hash_name;
    bool pss = false;
    VM_TRY(ReadSignatureAndHash(body, kind == KeyExchangeKind::kEcdheRsa ? "MD5SHA1" : "SHA1",
                                hash_name, pss));
    VM_TRY(VerifyServerKeyExchangeSignature(params, body, hash_name, pss));
  }
  pending_.key_exchange = exchange;
  return Status::Ok();
}

Status ClientHandshake::OnServerDHKeyExchange(TlsReader& body) {
  const CipherSuite* suite = CipherSuite::FindById(pending_.cipher_suite);
  const KeyExchangeKind kind = suite->key_exchange();
  KeyExchange exchange;
  ByteString p, g, ys;
  VM_TRY(body.ReadVector(2, p));
  VM_TRY(body.ReadVector(2, g));
  VM_TRY(body.ReadVector(2, ys));
  exchange.SetPrime(p);
  exchange.SetGenerator(g);
  if (!engine_.settings().allow_export_suites && p.size() <= 127) {
    return Refuse(kAlertIllegalParameter, error::kTlsVerification,
                  "Received a weak ephemeral Diffie-Hellman key (less than 1024 bits) in Server "
                  "Key Exchange handshake message.");
  }
  if (exchange.prime.BitLength() > kMaxDhPrimeBits) {
    return Refuse(kAlertIllegalParameter, error::kTlsVerification,
                  "Received an ephemeral Diffie-Hellman key of more than 8192 bits in Server Key "
                  "Exchange handshake message.");
  }
  // The group is tested only once the server's signature shows that it chose it, as a test of an
  // unknown group costs far more than the signature.
  const std::string_view params = body.consumed();
  if (kind != KeyExchangeKind::kDhAnon && kind != KeyExchangeKind::kDhAnonExport) {
    const bool rsa_signed = IsOneOf(
        kind, {KeyExchangeKind::kDhRsa, KeyExchangeKind::kDheRsa, KeyExchangeKind::kDheRsaExport});
    ByteString hash_name;
    bool pss = false;
    VM_TRY(ReadSignatureAndHash(body, rsa_signed ? "MD5SHA1" : "SHA1", hash_name, pss));
    VM_TRY(VerifyServerKeyExchangeSignature(params, body, hash_name, pss));
  }
  if (!exchange.IsKnownGroup() && exchange.prime.BitLength() > kMaxUnknownDhPrimeBits) {
    return Refuse(kAlertIllegalParameter, error::kTlsVerification,
                  "Received an ephemeral Diffie-Hellman group of more than 4096 bits that is not a "
                  "known group in Server Key Exchange handshake message.");
  }
  bool sound_group = false;
  VM_TRY(exchange.CheckDhGroup(sound_group));
  if (!sound_group) {
    return Refuse(kAlertIllegalParameter, error::kTlsVerification,
                  "Received an ephemeral Diffie-Hellman group whose prime is not a safe prime in "
                  "Server Key Exchange handshake message.");
  }
  if (!exchange.SetPeerPublicKey(ys).ok()) {
    return Refuse(kAlertIllegalParameter,
                  "The server's Diffie-Hellman public value is not one of its group.");
  }
  pending_.key_exchange = exchange;
  return Status::Ok();
}

Status ClientHandshake::OnServerHelloDone() {
  VM_TRY(engine_.ReportStatus("ServerHelloDone message received"));
  VM_TRY(AcceptFlightStep(FlightStep::kServerHelloDone, "ServerHelloDone"));
  engine_.set_phase(kPhaseAwaitFinished);
  engine_.BeginFlight();
  Status status;
  if (pending_.certificate_requested) status = SendCertificate12();
  if (status.ok()) status = SendClientKeyExchange();
  if (status.ok() && pending_.certificate_requested) status = SendCertificateVerify12();
  if (status.ok()) status = SendChangeCipherSpec();
  if (status.ok()) status = SendFinished();
  engine_.EndFlight().Ignore();
  return status;
}

Status ClientHandshake::SendClientKeyExchange() {
  const CipherSuite* suite = CipherSuite::FindById(pending_.cipher_suite);
  const KeyExchangeKind kind = suite ? suite->key_exchange() : KeyExchangeKind::kNone;
  if (static_cast<int>(kind) >= 11 && static_cast<int>(kind) <= 15) {
    VM_TRY(SendClientECDHKeyExchange());
  } else if (kind == KeyExchangeKind::kRsa || kind == KeyExchangeKind::kRsaExport) {
    VM_TRY(SendClientRsaKeyExchange());
  } else {
    VM_TRY(SendClientDHKeyExchange());
  }
  return KeySchedule::DeriveKeyBlock(engine_, pending_);
}

Status ClientHandshake::SendClientRsaKeyExchange() {
  WipedByteString premaster(48, '\0');
  premaster[0] = static_cast<char>(pending_.client_hello_version >> 8);
  premaster[1] = static_cast<char>(pending_.client_hello_version & 0xFF);
  VM_TRY(RandomSource::Shared().Fill(premaster.mutable_bytes().subspan(2)));
  ByteString encrypted, error_text;
  const Status encrypt = pending_.Encrypt(premaster, encrypted, error_text);
  if (!encrypt.ok()) return engine_.Fail(encrypt, error_text);
  ByteString message;
  TlsEngine::BeginHandshakeMessage(kClientKeyExchange, message);
  if (pending_.version >= 0x0301) {
    message.AppendChar(static_cast<char>(encrypted.size() >> 8));
    message.AppendChar(static_cast<char>(encrypted.size() & 0xFF));
  }
  message.Append(encrypted);
  VM_TRY(engine_.SendHandshakeMessage(message));
  VM_TRY(engine_.ReportStatus("ClientKeyExchange message with encrypted pre-master-secret sent"));
  const Status derived =
      KeySchedule::DeriveMasterSecret(engine_, pending_, premaster, extended_master_secret_);
  KeySchedule::ClearSecret(premaster);
  return derived;
}

Status ClientHandshake::SendClientECDHKeyExchange() {
  KeyExchange& exchange = pending_.key_exchange;
  VM_TRY(exchange.GenerateKeyPair());
  ByteString point;
  VM_TRY(exchange.GetOwnPublicValue(point));
  ByteString message;
  TlsEngine::BeginHandshakeMessage(kClientKeyExchange, message);
  message.AppendChar(static_cast<char>(point.size()));
  message.Append(point);
  VM_TRY(engine_.SendHandshakeMessage(message));
  VM_TRY(engine_.ReportStatus(
      "ClientKeyExchange message with Elliptic Curve Diffie-Hellman public key sent"));
  WipedByteString premaster;
  if (!exchange.ComputeSharedSecret(premaster).ok()) {
    return Refuse(kAlertIllegalParameter,
                  "The server's elliptic-curve public value gives no shared secret.");
  }
  const Status derived =
      KeySchedule::DeriveMasterSecret(engine_, pending_, premaster, extended_master_secret_);
  KeySchedule::ClearSecret(premaster);
  return derived;
}

Status ClientHandshake::SendClientDHKeyExchange() {
  KeyExchange& exchange = pending_.key_exchange;
  if (exchange.prime.IsZero()) {
    return Refuse(kAlertHandshakeFailure,
                  "The server sent no Diffie-Hellman group for the chosen cipher suite.");
  }
  VM_TRY(exchange.GenerateKeyPair());
  ByteString yc;
  VM_TRY(exchange.GetKeyShareBytes(yc));
  // The value is padded to the length of the dh_p field, which may carry a leading zero byte of
  // its own; only such a zero is dropped, never a byte of the value.
  if (yc.size() % 2 == 1 && !yc.empty() && yc[0] == 0) yc.RemoveFirst(1);
  ByteString message;
  TlsEngine::BeginHandshakeMessage(kClientKeyExchange, message);
  message.AppendChar(static_cast<char>(yc.size() >> 8));
  message.AppendChar(static_cast<char>(yc.size() & 0xFF));
  message.Append(yc);
  VM_TRY(engine_.SendHandshakeMessage(message));
  VM_TRY(engine_.ReportStatus("ClientKeyExchange message with Diffie-Hellman public key sent"));
  WipedByteString premaster;
  VM_TRY(exchange.ComputeSharedSecret(premaster));
  HandshakeSecrets::StripLeadingZero(premaster);
  const Status derived =
      KeySchedule::DeriveMasterSecret(engine_, pending_, premaster, extended_master_secret_);
  KeySchedule::ClearSecret(premaster);
  return derived;
}

}  // namespace vellumark
