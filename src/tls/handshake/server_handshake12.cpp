#include <algorithm>

#include "certs/public_key_ops.h"
#include "crypto/random/random_source.h"
#include "tls/cipher_suite.h"
#include "tls/handshake/certificate_check.h"
#include "tls/handshake/certificate_request.h"
#include "tls/handshake/key_schedule.h"
#include "tls/handshake/server_handshake.h"
#include "tls/handshake/server_hello.h"
#include "tls/handshake/server_negotiation.h"
#include "tls/tls_engine.h"

// The TLS 1.0 to 1.2 server (RFC 5246 section 7.3): full handshakes with RSA, DHE and ECDHE key
// exchange, resumption by session id, client certificates.

namespace vellumark {
namespace {

constexpr int kTls12 = 0x0303;
constexpr int kPhaseAwaitCertificate = 3;

using Kind = KeyExchangeKind;

bool IsEcKind(Kind kind) { return kind >= Kind::kEcdheEcdsa && kind <= Kind::kEcdhAnon; }
bool IsRsaKind(Kind kind) { return kind == Kind::kRsa || kind == Kind::kRsaExport; }
bool IsAnonymousKind(Kind kind) {
  return kind == Kind::kDhAnon || kind == Kind::kDhAnonExport || kind == Kind::kEcdhAnon;
}
bool IsExportKind(Kind kind) {
  return kind == Kind::kRsaExport || kind == Kind::kDheDssExport || kind == Kind::kDheRsaExport ||
         kind == Kind::kDhAnonExport;
}

Kind KindOf(int suite) {
  const CipherSuite* found = CipherSuite::FindById(suite);
  return found ? found->key_exchange() : Kind::kNone;
}

StringList AsTexts(const std::vector<int>& ids) {
  StringList texts;
  for (const int id : ids) texts.Append(ByteString(Concat(id)));
  return texts;
}

void WriteField16(ByteCursor& out, std::string_view bytes) {
  out.WriteUInt16(static_cast<uint32_t>(bytes.size()));
  out.WriteBytes(bytes);
}

/// RFC 7507 section 3: a ClientHello that carries TLS_FALLBACK_SCSV is a retry below what the
/// client can do; when this server could have given it more, an attacker forced the retry.
/// Versions that are not SSL 3.0 to TLS 1.3 (GREASE among them) say nothing of the client's best.
bool IsInappropriateFallback(const ClientHelloMessage& hello, const std::vector<int>& versions,
                             int enabled_protocols) {
  constexpr int kFallbackScsv = 0x5600;
  if (std::ranges::find(hello.cipher_suites, kFallbackScsv) == hello.cipher_suites.end()) {
    return false;
  }
  int client_best = 0;
  for (const int version : versions) {
    if (version >= ServerNegotiation::kSsl30 && version <= ServerNegotiation::kTls13) {
      client_best = std::max(client_best, version);
    }
  }
  int own_best = 0;
  for (int version = ServerNegotiation::kSsl30; version <= ServerNegotiation::kTls13; ++version) {
    if (ServerNegotiation::IsVersionEnabled(enabled_protocols, version)) own_best = version;
  }
  return client_best < own_best;
}

}  // namespace

Status ServerHandshake::CheckRenegotiationInfo(const TlsExtension& extension) {
  // RFC 5746 sections 3.6 and 3.7: empty in the first handshake, the client's last verify_data
  // in a renegotiation.
  const std::string_view body = extension.body;
  const bool valid = !body.empty() && static_cast<uint8_t>(body[0]) == body.size() - 1 &&
                     body.substr(1) == client_verify_data_.view();
  if (!valid) {
    return Refuse(kAlertIllegalParameter, error::kTlsVerification,
                  "Invalid EXT_RENEGOTIATION_INFO");
  }
  send_renegotiation_info_ = true;
  return Status::Ok();
}

Status ServerHandshake::NegotiateVersion12(const ClientHelloMessage& hello, int& version) {
  const TlsSettings& tls = engine_.tls();
  std::vector<int> versions;
  VM_TRY(hello.GetSupportedVersions(versions));
  version = ServerNegotiation::NegotiateServerVersion(versions, tls.enabled_protocols, false);
  if (version == 0) {
    return Refuse(kAlertHandshakeFailure, error::kTlsProtocol,
                  Concat("Negotiate SSL version failed: client wants ",
                         ServerNegotiation::DescribeVersions(versions)));
  }
  if (!engine_.renegotiating() && IsInappropriateFallback(hello, versions, tls.enabled_protocols)) {
    return Refuse(kAlertInappropriateFallback, error::kTlsProtocol,
                  Concat("Inappropriate fallback: client wants ",
                         ServerNegotiation::DescribeVersions(versions)));
  }
  if (engine_.ProtocolEnabled(0x0304)) {
    ServerNegotiation::SetDowngradeSentinel(pending_.server_random, version);
  }
  pending_.version = static_cast<uint16_t>(version);
  engine_.set_pending_version(static_cast<uint16_t>(version));
  engine_.set_record_version(static_cast<uint16_t>(version));
  return Status::Ok();
}

Status ServerHandshake::ReadHelloExtensions12(const ClientHelloMessage& hello,
                                              std::vector<int>& client_groups) {
  bool renegotiation_info = false;
  for (const TlsExtension& extension : hello.extensions) {
    switch (extension.type) {
      case kSupportedGroupsExtension:
        if (!extension.ReadUInt16List(client_groups).ok()) {
          return Refuse(kAlertDecodeError, error::kTlsAlertSent, "");
        }
        break;
      case kExtendedMasterSecretExtension:
        extended_master_secret_ = engine_.tls().use_extended_master_secret;
        break;
      case kRenegotiationInfoExtension:
        VM_TRY(CheckRenegotiationInfo(extension));
        renegotiation_info = true;
        break;
      default:
        break;
    }
  }
  // The signalling suite of RFC 5746 section 3.3, which a renegotiating client must not send.
  const bool signalled =
      std::ranges::find(hello.cipher_suites, 0x00FF) != hello.cipher_suites.end();
  if (engine_.renegotiating() && (signalled || !renegotiation_info)) {
    return Refuse(kAlertIllegalParameter, error::kTlsVerification,
                  "Invalid EXT_RENEGOTIATION_INFO");
  }
  if (signalled) send_renegotiation_info_ = true;
  if (engine_.renegotiating()) VM_TRY(engine_.ReportStatus("Rehandshake start"));
  return Status::Ok();
}

Status ServerHandshake::ChooseGroup12(KeyExchangeKind kind, const std::vector<int>& common) {
  if (!IsEcKind(kind)) return Status::Ok();
  KeyExchange& exchange = pending_.key_exchange;
  exchange = KeyExchange(KeyExchange::kServerRole);
  exchange.is_ec = true;
  int group = 23;
  if (kind == Kind::kEcdhEcdsa || kind == Kind::kEcdhRsa || kind == Kind::kEcdhAnon) {
    const AsymmetricKey* key = engine_.own_certificate().GetKey();
    if (key && key->kind == AsymmetricKey::Kind::kEc) {
      group = KeyExchange::GroupForCurve(key->ec_key.curve_id);
    }
  } else if (common.empty()) {
    return Refuse(kAlertHandshakeFailure, error::kTlsUnsupported, "Could not agree on a group");
  } else {
    group = common.front();
  }
  exchange.group = group;
  exchange.peer_key.curve_id = KeyExchange::CurveForGroup(group);
  ByteString group_name;
  GroupName(group, group_name);
  return engine_.ReportStatus(Concat("Selected Group: ", group_name));
}

Status ServerHandshake::HandleClientHello12(const ClientHelloMessage& hello) {
  const TlsEngineSettings& settings = engine_.settings();
  const TlsSettings& tls = engine_.tls();
  engine_.set_tls13(false);
  VM_TRY(MakeHelloRandom(32, pending_.server_random));
  pending_.client_hello_version = static_cast<uint16_t>(hello.version);
  int version = 0;
  VM_TRY(NegotiateVersion12(hello, version));
  pending_.client_random.Assign(hello.random);
  const TlsSession* cached =
      hello.session_id.empty() ? nullptr : session_cache_.Find(hello.session_id);

  const StringList offered = AsTexts(hello.cipher_suites);
  ByteString suite_list;
  FormatCipherSuiteList(offered, suite_list);
  VM_TRY(engine_.ReportStatus(suite_list));
  if (std::ranges::find(hello.compression_methods, 0) == hello.compression_methods.end()) {
    return Refuse(kAlertHandshakeFailure, error::kTlsUnsupported,
                  "Could not agree on a compression method");
  }

  std::vector<int> client_groups, own_groups;
  VM_TRY(ReadHelloExtensions12(hello, client_groups));
  for (const auto& name : StringList::Split(tls.tls12_supported_groups, ",",
                                            {.skip_empty = true, .trim_blanks = true})) {
    int id = 0;
    if (ParseGroupName(name, id) != 0) return error::kTlsAlertSent;
    own_groups.push_back(id);
  }
  const std::vector<int> common = ServerNegotiation::CommonGroups(client_groups, own_groups);
  std::vector<int> client_schemes;
  if (const TlsExtension* schemes = hello.extensions.Find(kSignatureAlgorithmsExtension);
      schemes && !schemes->ReadUInt16List(client_schemes).ok()) {
    return Refuse(kAlertDecodeError, error::kTlsAlertSent, "");
  }
  bool changed = false;
  VM_TRY(SelectOwnCertificate(hello, client_schemes, changed));

  const StringList common_texts = AsTexts(common);
  CipherSuite suite;
  if (!CipherSuite::SelectForServer({.offered = offered,
                                     .own_certificate = &engine_.own_certificate(),
                                     .client_groups = &common_texts,
                                     .enabled = engine_.cipher_list(),
                                     .refuse_anonymous = settings.request_client_certificate,
                                     .allow_export = settings.allow_export_suites,
                                     .max_version = version},
                                    suite)
           .ok()) {
    return Refuse(kAlertHandshakeFailure, error::kTlsUnsupported,
                  "Could not agree on a cipher suite");
  }
  VM_TRY(engine_.ReportStatus(Concat("Selected TLS Version: ", VersionName(version))));
  VM_TRY(engine_.ReportStatus(Concat("Selected Cipher Suite: ", suite.name())));
  pending_.cipher_suite = suite.id();
  pending_.SelectPrfHash();
  VM_TRY(ChooseGroup12(suite.key_exchange(), common));

  // A new session gets a new id; a cached one keeps the client's (RFC 5246 section 7.4.1.3).
  if (cached) {
    pending_.session_id.Assign(hello.session_id);
  } else {
    VM_TRY(MakeHelloRandom(32, pending_.session_id));
  }
  return SendServerFlight(cached);
}

Status ServerHandshake::SendServerFlight(const TlsSession* cached) {
  VM_TRY(Send(ServerHello::Write12({.version = pending_.version,
                                    .random = pending_.server_random,
                                    .session_id = pending_.session_id,
                                    .cipher_suite = pending_.cipher_suite,
                                    .send_renegotiation_info = send_renegotiation_info_,
                                    .client_verify_data = client_verify_data_,
                                    .server_verify_data = server_verify_data_,
                                    .extended_master_secret = extended_master_secret_}),
              "ServerHello message sent"));
  engine_.set_phase(kPhaseAwaitFinished);
  pending_.own_certificate = engine_.own_certificate();
  if (!cached) return SendFullFlight12();

  // An abbreviated handshake: the session's master secret, then this side's Finished first.
  flight12_.resumed = true;
  pending_.master_secret.Assign(cached->secret);
  VM_TRY(KeySchedule::DeriveKeyBlock(engine_, pending_));
  VM_TRY(SendChangeCipherSpec());
  return SendFinished();
}

Status ServerHandshake::SendFullFlight12() {
  const Kind kind = KindOf(pending_.cipher_suite);
  engine_.BeginFlight();
  Status status = Status::Ok();
  if (!IsAnonymousKind(kind)) status = SendCertificate12();
  if (status.ok()) status = SendServerKeyExchange();
  if (status.ok() && engine_.settings().request_client_certificate && !IsAnonymousKind(kind)) {
    status = Send(CertificateRequest::Write12(pending_.version), "CertificateRequest message sent");
    if (status.ok()) {
      pending_.certificate_requested = true;
      engine_.set_phase(kPhaseAwaitCertificate);
    }
  }
  if (status.ok())
    status = Send(ServerHello::WriteServerHelloDone(), "ServerHelloDone message sent");
  const Status flushed = engine_.EndFlight();
  VM_TRY(status);
  return flushed;
}

Status ServerHandshake::SendCertificate12() {
  const ObjectArray<ByteString> chain = OwnChain();
  if (chain.empty()) return Status::Ok();
  own_signature_algorithm_.Assign(engine_.own_certificate().GetSignatureAlgorithm());
  ByteCursor out;
  BeginHandshakeMessage(out, kCertificate);
  size_t total = 0;
  for (const ByteString& der : chain) total += 3 + der.size();
  out.WriteUInt24(static_cast<uint32_t>(total));
  for (const ByteString& der : chain) {
    out.WriteUInt24(static_cast<uint32_t>(der.size()));
    out.WriteBytes(der);
  }
  PatchHandshakeLength(out);
  return Send(ByteString(out.data().view()), "Certificate sent to peer");
}

Status ServerHandshake::SendServerKeyExchange() {
  const Kind kind = KindOf(pending_.cipher_suite);
  if (kind >= Kind::kDheDss && kind <= Kind::kDhAnonExport) return SendServerDHKeyExchange();
  if (kind == Kind::kEcdheEcdsa || kind == Kind::kEcdheRsa || kind == Kind::kEcdhAnon) {
    return SendServerECDHKeyExchange();
  }
  // RFC 2246 section 7.4.3: an export server whose own key is longer than 512 bits, or that has
  // none for RSA, signs a temporary key of 512 bits; the others send no ServerKeyExchange.
  if (kind == Kind::kRsaExport && pending_.NeedsTemporaryRsaKey()) {
    return SendServerRsaKeyExchange();
  }
  return Status::Ok();
}

Status ServerHandshake::SendServerRsaKeyExchange() {
  RsaKey key;
  VM_TRY(HandshakeSecrets::GetTemporaryRsaKey(key));
  ByteString modulus = key.n;
  ByteString exponent = key.e;
  HandshakeSecrets::StripLeadingZero(modulus);
  HandshakeSecrets::StripLeadingZero(exponent);
  ByteCursor params;
  WriteField16(params, modulus);
  WriteField16(params, exponent);
  // Signed as the TLS 1.0 RSA signatures are, in whatever version: no SignatureAndHashAlgorithm.
  ByteString signature;
  VM_TRY(SignServerKeyExchange(params.data(), "MD5SHA1", signature));
  pending_.SetTemporaryRsaKey(key);
  ByteCursor out;
  BeginHandshakeMessage(out, kServerKeyExchange);
  out.WriteBytes(params.data());
  WriteField16(out, signature);
  PatchHandshakeLength(out);
  return Send(ByteString(out.data().view()),
              "ServerKeyExchange message with ephemeral RSA keys sent");
}

Status ServerHandshake::SendServerDHKeyExchange() {
  const Kind kind = KindOf(pending_.cipher_suite);
  KeyExchange exchange(KeyExchange::kServerRole);
  VM_TRY(exchange.GenerateKeys(IsExportKind(kind), engine_.settings().server_dh_bits, false));
  ByteString prime = exchange.prime.ToBytes();
  ByteString public_value;
  VM_TRY(exchange.GetOwnPublicValue(public_value));
  HandshakeSecrets::StripLeadingZero(prime);
  HandshakeSecrets::StripLeadingZero(public_value);
  ByteCursor params;
  WriteField16(params, prime);
  WriteField16(params, exchange.generator.ToBytes());
  WriteField16(params, public_value);

  ByteCursor out;
  BeginHandshakeMessage(out, kServerKeyExchange);
  out.WriteBytes(params.data());
  if (!IsAnonymousKind(kind)) {
    const bool rsa = kind == Kind::kDheRsa || kind == Kind::kDheRsaExport;
    std::string_view hash_name = rsa ? "MD5SHA1" : "SHA1";
    if (pending_.version >= kTls12) {
      const int hash = !rsa ? 2 : pending_.prf_hash == kPrfSha384 ? 5 : 4;
      hash_name = hash == 5 ? "SHA384" : hash == 4 ? "SHA256" : "SHA1";
      out.WriteUInt8(static_cast<uint32_t>(hash));
      out.WriteUInt8(rsa ? 1 : 2);
    }
    ByteString signature;
    VM_TRY(SignServerKeyExchange(params.data(), hash_name, signature));
    WriteField16(out, signature);
  }
  pending_.key_exchange = exchange;
  PatchHandshakeLength(out);
  return Send(ByteString(out.data().view()),
              "ServerKeyExchange message with Diffie-Hellman keys sent");
}

Status ServerHandshake::SendServerECDHKeyExchange() {
  const Kind kind = KindOf(pending_.cipher_suite);
  // The curve is the one that the ClientHello processing chose.
  KeyExchange& exchange = pending_.key_exchange;
  VM_TRY(exchange.GenerateEcKeys());
  ByteString point;
  VM_TRY(exchange.GetOwnPublicValue(point));
  // RFC 8422 section 5.4: named_curve, the group, the point.
  ByteCursor params;
  params.WriteUInt8(3);
  params.WriteUInt16(static_cast<uint32_t>(KeyExchange::GroupForCurve(exchange.peer_key.curve_id)));
  params.WriteUInt8(static_cast<uint32_t>(point.size()));
  params.WriteBytes(point);

  ByteCursor out;
  BeginHandshakeMessage(out, kServerKeyExchange);
  out.WriteBytes(params.data());
  if (kind != Kind::kEcdhAnon) {
    const bool rsa = kind == Kind::kEcdheRsa;
    std::string_view hash_name = rsa ? "MD5SHA1" : "SHA1";
    if (pending_.version >= kTls12) {
      const int hash = pending_.prf_hash == kPrfSha384 ? 5 : 4;
      hash_name = hash == 5 ? "SHA384" : "SHA256";
      out.WriteUInt8(static_cast<uint32_t>(hash));
      out.WriteUInt8(rsa ? 1 : 3);
    }
    ByteString signature;
    VM_TRY(SignServerKeyExchange(params.data(), hash_name, signature));
    WriteField16(out, signature);
  }
  PatchHandshakeLength(out);
  return Send(ByteString(out.data().view()),
              "ServerKeyExchange message with Diffie-Hellman keys sent");
}

Status ServerHandshake::SignServerKeyExchange(std::string_view params, std::string_view hash_name,
                                              ByteString& signature) {
  // RFC 5246 section 7.4.3: the randoms, then the parameters as they stand on the wire.
  VM_TRY(PublicKeyOps::SignData(engine_.own_certificate(),
                                Concat(pending_.client_random, pending_.server_random, params),
                                {.hash_name = hash_name}, signature));
  PeerCertificateCheck::FormatSignatureAlgorithm(&engine_.own_certificate(), hash_name, false,
                                                 own_signature_algorithm_);
  return Status::Ok();
}

Status ServerHandshake::HandleClientKeyExchange(std::string_view message) {
  const int phase = engine_.phase();
  if (engine_.tls13() || flight12_.resumed || flight12_.key_exchange_received ||
      (phase != kPhaseAwaitFinished && phase != 4)) {
    return engine_.FailUnexpectedMessage("ClientKeyExchange");
  }
  const Kind kind = KindOf(pending_.cipher_suite);
  TlsReader in(message.substr(4));
  WipedByteString premaster;
  if (IsRsaKind(kind)) {
    VM_TRY(engine_.ReportStatus(
        "ClientKeyExchange message with rsa encrypted pre-master-secret received"));
    ByteString encrypted;
    if (pending_.version >= 0x0301) {
      VM_TRY(in.ReadVector(2, encrypted));
    } else {
      VM_TRY(in.ReadBytes(in.rest().size(), encrypted));
    }
    VM_TRY(in.ExpectEnd());
    // RFC 5246 section 7.4.7.1: a premaster secret that does not decrypt, or that does not begin
    // with the offered version, is replaced by random bytes, without an alert, so that the
    // client's Finished fails exactly as with a wrong key.
    ByteString decrypted, ignored;
    pending_.Decrypt(encrypted, decrypted, ignored).Ignore();
    const uint16_t offered = pending_.client_hello_version;
    if (decrypted.size() >= 2 && static_cast<uint8_t>(decrypted[0]) == offered >> 8 &&
        static_cast<uint8_t>(decrypted[1]) == (offered & 0xFF)) {
      premaster.Assign(decrypted);
    } else {
      VM_TRY(engine_.ReportStatus(
          "Failed to decrypt Client RSA pre-master-secret, generating new random one"));
      VM_TRY(RandomSource::Shared().Generate(48, premaster));
    }
    KeySchedule::ClearSecret(decrypted);
  } else {
    ByteString value;
    if (IsEcKind(kind)) {
      VM_TRY(engine_.ReportStatus(
          "ClientKeyExchange with client's Elliptic Curve Diffie-Hellman public key received"));
      // An empty message is the implicit form of a fixed key (RFC 8422 section 5.7).
      if (!in.empty()) VM_TRY(in.ReadVector(1, value));
    } else {
      VM_TRY(engine_.ReportStatus(
          "ClientKeyExchange with client's diffie-hellman public key received"));
      // Likewise for Diffie-Hellman (RFC 5246 section 7.4.7.2).
      if (!in.empty()) VM_TRY(in.ReadVector(2, value));
    }
    VM_TRY(in.ExpectEnd());
    if (value.empty()) {
      if (pending_.peer_certificate.X509()) {
        return engine_.Fail(
            error::kTlsUnsupported,
            "Certificates with Fixed Diffie-Hellman keys not supported at this time");
      }
      return engine_.Fail(error::kTlsProtocol,
                          "Client has no certificate and didn't provide DH keys");
    }
    KeyExchange& exchange = pending_.key_exchange;
    if (kind == Kind::kEcdhEcdsa || kind == Kind::kEcdhRsa) {
      const AsymmetricKey* key = engine_.own_certificate().GetKey();
      if (!key) return error::kTlsUnsupported;
      VM_TRY(key->GetEcKey(exchange.own_key, false));
    }
    VM_TRY(exchange.SetPeerPublicKey(value));
    VM_TRY(exchange.ComputeSharedSecret(premaster));
    if (!IsEcKind(kind)) HandshakeSecrets::StripLeadingZero(premaster);
  }
  // RFC 7627 section 4: the session hash runs up to and with this message.
  engine_.transcript().Append(message);
  VM_TRY(KeySchedule::DeriveMasterSecret(engine_, pending_, premaster, extended_master_secret_));
  KeySchedule::ClearSecret(premaster);
  VM_TRY(KeySchedule::DeriveKeyBlock(engine_, pending_));
  flight12_.key_exchange_received = true;
  flight12_.certificate_verify_expected = pending_.peer_certificate.X509() != nullptr;
  return Status::Ok();
}

Status ServerHandshake::OnChangeCipherSpec() {
  // The client switches after its key exchange (and CertificateVerify), or at once when resuming.
  const bool ready = !engine_.tls13() && !flight12_.change_cipher_spec_received &&
                     (flight12_.resumed ||
                      (flight12_.key_exchange_received && !flight12_.certificate_verify_expected));
  if (!ready) return engine_.FailUnexpectedMessage("ChangeCipherSpec");
  flight12_.change_cipher_spec_received = true;
  return Status::Ok();
}

Status ServerHandshake::SendChangeCipherSpec() {
  VM_TRY(engine_.SendRecord(ContentType::kChangeCipherSpec, pending_.version, "\x01"));
  engine_.ActivatePendingWriteState();
  return engine_.ReportStatus("ChangeCipherSpec message sent. Switching write context");
}

Status ServerHandshake::HandleFinished12(std::string_view message) {
  if (!flight12_.change_cipher_spec_received || engine_.phase() != kPhaseAwaitFinished) {
    return engine_.FailUnexpectedMessage("Finished");
  }
  ByteString expected;
  VM_TRY(KeySchedule::ComputeFinishedVerifyData(engine_, pending_, false, expected));
  if (!ConstantTimeEquals(expected, message.substr(4))) {
    VM_TRY(engine_.SendAlert(kAlertFatal, kAlertHandshakeFailure));
    return engine_.Fail(error::kTlsVerification, "Could not verify the Finished message received");
  }
  client_verify_data_ = expected;
  VM_TRY(engine_.ReportStatus("Finished message received and verified successfully"));
  engine_.transcript().Append(message);
  engine_.NotePeerFinished();
  if (!flight12_.resumed) {
    VM_TRY(SendChangeCipherSpec());
    VM_TRY(SendFinished());
  }
  // Only a handshake that both Finished messages proved is kept for resumption (RFC 5246
  // section 7.2.2 forbids resuming a failed one).
  TlsSession session;
  session.Set(pending_.session_id, pending_.master_secret);
  session_cache_.Add(session);
  VM_TRY(ReportNegotiated());
  engine_.set_phase(kPhaseComplete);
  completed_ = true;
  if (engine_.renegotiating()) {
    engine_.set_renegotiating(false);
    return engine_.ReportStatus("Rehandshake done");
  }
  return engine_.NotifyHandshakeDone();
}

}  // namespace vellumark
