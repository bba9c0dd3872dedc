#include <algorithm>

#include "certs/public_key_ops.h"
#include "crypto/random/random_source.h"
#include "tls/cipher_suite.h"
#include "tls/handshake/certificate_check.h"
#include "tls/handshake/certificate_request.h"
#include "tls/handshake/key_schedule.h"
#include "tls/handshake/own_certificate.h"
#include "tls/handshake/server_handshake.h"
#include "tls/handshake/server_hello.h"
#include "tls/handshake/server_negotiation.h"
#include "tls/tls_engine.h"
#include "tls/tls_names.h"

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

bool SignsKeyExchange(Kind kind) {
  return kind == Kind::kDheDss || kind == Kind::kDheDssExport || kind == Kind::kDheRsa ||
         kind == Kind::kDheRsaExport || kind == Kind::kEcdheEcdsa || kind == Kind::kEcdheRsa;
}

// RFC 5246 section 7.4.1.4.1: the low byte of a pair names the signature, the high byte the hash.
constexpr int kSha1 = 2, kSha256 = 4, kSha384 = 5, kSha512 = 6;
constexpr int kRsaPssRsaeSha256 = 0x0804, kRsaPssRsaeSha512 = 0x0806;
constexpr int kEd25519 = 0x0807, kEd448 = 0x0808;

/// Whether an RSA modulus holds a PSS encoding with a salt as long as a hash of `hash_bytes`: RFC
/// 8017 section 9.1.1 needs ceil((bits - 1) / 8) >= 2 * hash_bytes + 2, which a 1024-bit key with
/// SHA-512 has not.
bool ModulusHoldsPss(std::string_view modulus, size_t hash_bytes) {
  while (!modulus.empty() && modulus.front() == '\0') modulus.remove_prefix(1);
  if (modulus.empty()) return false;
  size_t bits = 8 * modulus.size();
  for (auto top = static_cast<uint8_t>(modulus.front()); (top & 0x80) == 0; top <<= 1) --bits;
  return (bits - 1 + 7) / 8 >= 2 * hash_bytes + 2;
}

/// The schemes that `own` makes in TLS 1.2, by its key: (hash, signature) pairs from SHA-1 to
/// SHA-512 (never MD5, RFC 9155), for RSA also the rsa_pss_rsae schemes of RFC 8446 section 4.2.3,
/// and for an Edwards key its one scheme (RFC 8422 section 5.1.3).
bool KeyMakes(const Certificate& own, int scheme) {
  const AsymmetricKey* key = own.GetKey();
  if (!key) return false;
  const int hash = scheme >> 8;
  const int signature = scheme & 0xFF;
  const bool pair = hash >= kSha1 && hash <= kSha512;
  switch (key->kind) {
    case AsymmetricKey::Kind::kRsa:
      if (scheme >= kRsaPssRsaeSha256 && scheme <= kRsaPssRsaeSha512) {
        return ModulusHoldsPss(key->rsa_key.n, 32 + 16 * static_cast<size_t>(scheme - 0x0804));
      }
      return pair && signature == 1;
    case AsymmetricKey::Kind::kDsa:
      return pair && signature == 2;
    case AsymmetricKey::Kind::kEc:
      return pair && signature == 3;
    case AsymmetricKey::Kind::kEdwards:
      return scheme == (key->ed_key.IsEd25519() ? kEd25519 : key->ed_key.IsEd448() ? kEd448 : 0);
    case AsymmetricKey::Kind::kNone:
      break;
  }
  return false;
}

/// How a TLS 1.2 scheme signs: the hash name (empty for EdDSA) and whether RSA uses PSS.
void HashOfScheme(int scheme, std::string_view& hash_name, bool& pss) {
  pss = scheme >= kRsaPssRsaeSha256 && scheme <= kRsaPssRsaeSha512;
  if (pss) {
    hash_name = scheme == kRsaPssRsaeSha256 ? "SHA256" : scheme == 0x0805 ? "SHA384" : "SHA512";
  } else if (scheme == kEd25519 || scheme == kEd448) {
    hash_name = "";
  } else {
    hash_name = CertificateVerify::HashNameOfAlgorithmPair(scheme);
  }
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
          return Refuse(kAlertDecodeError,
                        "The client's supported_groups extension does not decode.");
        }
        break;
      case kExtendedMasterSecretExtension:
        // RFC 7627 section 5.1: its extension_data is empty.
        if (!extension.body.empty()) {
          return Refuse(kAlertDecodeError, error::kTlsProtocol,
                        "Malformed extended_master_secret extension in the ClientHello");
        }
        extended_master_secret_ = engine_.tls().use_extended_master_secret;
        break;
      case kEcPointFormatsExtension: {
        // RFC 8422 section 5.1.2: a list of one or more formats behind its one-byte length.
        const std::string_view body = extension.body;
        if (body.size() < 2 || static_cast<uint8_t>(body[0]) != body.size() - 1) {
          return Refuse(kAlertDecodeError, error::kTlsProtocol,
                        "Malformed ec_point_formats extension in the ClientHello");
        }
        offer12_.point_formats_sent = true;
        offer12_.uncompressed_point = body.substr(1).find('\0') != std::string_view::npos;
        break;
      }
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
  // RFC 8422 section 5.1.2: every point of this server is uncompressed, so a client that cannot
  // take that form cannot take an elliptic-curve suite.
  if (!offer12_.uncompressed_point) {
    return Refuse(kAlertIllegalParameter, error::kTlsUnsupported,
                  "The client does not take uncompressed elliptic curve points");
  }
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

Status ServerHandshake::CheckResumption12(const ClientHelloMessage& hello,
                                          const TlsSession*& cached) {
  if (!cached) return Status::Ok();
  // A session goes on in the version it was made with (RFC 5246 appendix E.1), and under the
  // server_name it was made for (RFC 6066 section 3, names compared as DNS does, without case):
  // a hello that settles on another version, or names another host or a host where the session
  // had none or the other way round, gets a full handshake, which picks the certificate anew.
  if (cached->version != pending_.version || !cached->host.EqualsNoCase(requested_host_)) {
    cached = nullptr;
    return Status::Ok();
  }
  // RFC 7627 section 5.3: a session of the extended master secret is not resumed without it, and
  // one without it is not resumed when this handshake would use it.
  if (cached->extended_master_secret && !hello.extensions.Find(kExtendedMasterSecretExtension)) {
    return Refuse(kAlertHandshakeFailure, error::kTlsProtocol,
                  "The ClientHello resumes a session of the extended master secret without the "
                  "extension");
  }
  if (cached->extended_master_secret != extended_master_secret_) {
    cached = nullptr;
    return Status::Ok();
  }
  // RFC 5246 section 7.4.1.2: a client that resumes offers at least the session's suite.
  if (std::ranges::find(hello.cipher_suites, cached->cipher_suite) == hello.cipher_suites.end()) {
    return Refuse(kAlertIllegalParameter, error::kTlsProtocol,
                  "The ClientHello resumes a session without offering its cipher suite");
  }
  return Status::Ok();
}

Status ServerHandshake::ChooseKeyExchangeScheme12(const ClientHelloMessage& hello,
                                                  KeyExchangeKind kind) {
  offer12_.key_exchange_scheme = 0;
  if (pending_.version < kTls12 || !SignsKeyExchange(kind)) return Status::Ok();
  const Certificate& own = engine_.own_certificate();
  // RFC 5246 section 7.4.1.4.1: a client without the extension takes SHA-1 with any signature.
  std::vector<int> offered = {kSha1 << 8 | 1, kSha1 << 8 | 2, kSha1 << 8 | 3};
  if (const TlsExtension* schemes = hello.extensions.Find(kSignatureAlgorithmsExtension)) {
    offered.clear();
    VM_TRY(schemes->ReadUInt16List(offered));
  }
  // The pair with the PRF's hash (SHA-1 for DSA) when the client offers it, else the client's
  // first that the key makes.
  const AsymmetricKey* key = own.GetKey();
  const bool dsa = key && key->kind == AsymmetricKey::Kind::kDsa;
  const int hash = dsa ? kSha1 : pending_.prf_hash == kPrfSha384 ? kSha384 : kSha256;
  const int signature = dsa ? 2 : kind == Kind::kEcdheEcdsa ? 3 : 1;
  const int preferred = hash << 8 | signature;
  if (KeyMakes(own, preferred) && std::ranges::find(offered, preferred) != offered.end()) {
    offer12_.key_exchange_scheme = preferred;
    return Status::Ok();
  }
  for (const int scheme : offered) {
    if (KeyMakes(own, scheme)) {
      offer12_.key_exchange_scheme = scheme;
      return Status::Ok();
    }
  }
  return Refuse(kAlertHandshakeFailure, error::kTlsUnsupported,
                "Could not agree on a signature algorithm for the key exchange");
}

Status ServerHandshake::ReadHelloLists12(const ClientHelloMessage& hello, std::vector<int>& common,
                                         std::vector<int>& client_schemes) {
  std::vector<int> client_groups, own_groups;
  VM_TRY(ReadHelloExtensions12(hello, client_groups));
  for (const auto& name : StringList::Split(engine_.tls().tls12_supported_groups, ",",
                                            {.skip_empty = true, .trim_blanks = true})) {
    int id = 0;
    if (ParseGroupName(name, id) != 0) return error::kTlsAlertSent;
    own_groups.push_back(id);
  }
  common = ServerNegotiation::CommonGroups(client_groups, own_groups);
  if (const TlsExtension* schemes = hello.extensions.Find(kSignatureAlgorithmsExtension)) {
    if (!schemes->ReadUInt16List(client_schemes).ok()) {
      return Refuse(kAlertDecodeError,
                    "The client's signature_algorithms extension does not decode.");
    }
    // RFC 5246 section 7.4.1.4.1: a list of at least one pair.
    if (client_schemes.empty()) {
      return Refuse(kAlertDecodeError, error::kTlsProtocol,
                    "Empty signature_algorithms extension in the ClientHello");
    }
  }
  return Status::Ok();
}

Status ServerHandshake::HandleClientHello12(const ClientHelloMessage& hello) {
  const TlsEngineSettings& settings = engine_.settings();
  engine_.set_tls13(false);
  VM_TRY(MakeHelloRandom(32, pending_.server_random));
  pending_.client_hello_version = static_cast<uint16_t>(hello.version);
  int version = 0;
  VM_TRY(NegotiateVersion12(hello, version));
  pending_.client_random.Assign(hello.random);
  requested_host_.Assign(RequestedHostName(hello));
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

  std::vector<int> common, client_schemes;
  VM_TRY(ReadHelloLists12(hello, common, client_schemes));
  bool changed = false;
  VM_TRY(SelectOwnCertificate(hello, client_schemes, changed));
  VM_TRY(CheckResumption12(hello, cached));

  const StringList common_texts = AsTexts(common);
  const auto select = [&](const StringList& suites, CipherSuite& chosen) {
    return CipherSuite::SelectForServer({.offered = suites,
                                         .own_certificate = &engine_.own_certificate(),
                                         .client_groups = &common_texts,
                                         .enabled = engine_.cipher_list(),
                                         .refuse_anonymous = settings.request_client_certificate,
                                         .allow_export = settings.allow_export_suites,
                                         .max_version = version},
                                        chosen);
  };
  CipherSuite suite;
  // A resumption keeps the suite of its session (RFC 5246 section 7.4.1.3), while this server
  // would still choose it for this hello; else the handshake is a full one.
  if (cached && !select(AsTexts({cached->cipher_suite}), suite).ok()) cached = nullptr;
  if (!cached && !select(offered, suite).ok()) {
    return Refuse(kAlertHandshakeFailure, error::kTlsUnsupported,
                  "Could not agree on a cipher suite");
  }
  VM_TRY(engine_.ReportStatus(Concat("Selected TLS Version: ", VersionName(version))));
  VM_TRY(engine_.ReportStatus(Concat("Selected Cipher Suite: ", suite.name())));
  pending_.cipher_suite = suite.id();
  pending_.SelectPrfHash();
  if (!cached) {
    VM_TRY(ChooseGroup12(suite.key_exchange(), common));
    VM_TRY(ChooseKeyExchangeScheme12(hello, suite.key_exchange()));
  }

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
                                    .extended_master_secret = extended_master_secret_,
                                    .ec_point_formats = offer12_.point_formats_sent}),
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
  VM_TRY(SignServerKeyExchange(params.data(), "MD5SHA1", false, signature));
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
    VM_TRY(WriteKeyExchangeSignature(params.data(), rsa ? "MD5SHA1" : "SHA1", out));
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
    VM_TRY(WriteKeyExchangeSignature(params.data(), kind == Kind::kEcdheRsa ? "MD5SHA1" : "SHA1",
                                     out));
  }
  PatchHandshakeLength(out);
  return Send(ByteString(out.data().view()),
              "ServerKeyExchange message with Diffie-Hellman keys sent");
}

Status ServerHandshake::WriteKeyExchangeSignature(std::string_view params,
                                                  std::string_view legacy_hash, ByteCursor& out) {
  std::string_view hash_name = legacy_hash;
  bool pss = false;
  if (pending_.version >= kTls12) {
    const int scheme = offer12_.key_exchange_scheme;
    HashOfScheme(scheme, hash_name, pss);
    out.WriteUInt16(static_cast<uint32_t>(scheme));
  }
  ByteString signature;
  VM_TRY(SignServerKeyExchange(params, hash_name, pss, signature));
  WriteField16(out, signature);
  return Status::Ok();
}

Status ServerHandshake::SignServerKeyExchange(std::string_view params, std::string_view hash_name,
                                              bool pss, ByteString& signature) {
  // RFC 5246 section 7.4.3: the randoms, then the parameters as they stand on the wire.
  VM_TRY(PublicKeyOps::SignData(engine_.own_certificate(),
                                Concat(pending_.client_random, pending_.server_random, params),
                                {.hash_name = hash_name, .use_pss = pss}, signature));
  PeerCertificateCheck::FormatSignatureAlgorithm(&engine_.own_certificate(), hash_name, pss,
                                                 own_signature_algorithm_);
  return Status::Ok();
}

Status ServerHandshake::AgreeClientShare12(TlsReader& in, KeyExchangeKind kind,
                                           WipedByteString& premaster) {
  ByteString value;
  if (IsEcKind(kind)) {
    VM_TRY(engine_.ReportStatus(
        "ClientKeyExchange with client's Elliptic Curve Diffie-Hellman public key received"));
    // An empty message is the implicit form of a fixed key (RFC 8422 section 5.7).
    if (!in.empty()) VM_TRY(in.ReadVector(1, value));
  } else {
    VM_TRY(
        engine_.ReportStatus("ClientKeyExchange with client's diffie-hellman public key received"));
    // Likewise for Diffie-Hellman (RFC 5246 section 7.4.7.2).
    if (!in.empty()) VM_TRY(in.ReadVector(2, value));
  }
  VM_TRY(in.ExpectEnd());
  if (value.empty()) {
    // The implicit form of a fixed key is not taken (handshake_failure); without a certificate
    // the value is missing from a message whose syntax needs it (decode_error).
    if (pending_.peer_certificate.X509()) {
      return Refuse(kAlertHandshakeFailure, error::kTlsUnsupported,
                    "Certificates with Fixed Diffie-Hellman keys not supported at this time");
    }
    return Refuse(kAlertDecodeError, error::kTlsProtocol,
                  "Client has no certificate and didn't provide DH keys");
  }
  KeyExchange& exchange = pending_.key_exchange;
  if (kind == Kind::kEcdhEcdsa || kind == Kind::kEcdhRsa) {
    const AsymmetricKey* key = engine_.own_certificate().GetKey();
    if (!key) return error::kTlsUnsupported;
    VM_TRY(key->GetEcKey(exchange.own_key, false));
  }
  // A point off the curve, or a value outside 1 < Yc < p - 1, is illegal_parameter (RFC 8422
  // section 5.10, RFC 5246 section 7.2.2); so is one that yields no shared secret.
  if (const Status loaded = exchange.SetPeerPublicKey(value); !loaded.ok()) {
    return Refuse(kAlertIllegalParameter, loaded,
                  RefusalText("The client's ClientKeyExchange holds no valid public value of "
                              "the group.",
                              kAlertIllegalParameter));
  }
  if (const Status agreed = exchange.ComputeSharedSecret(premaster); !agreed.ok()) {
    return Refuse(kAlertIllegalParameter, agreed,
                  RefusalText("The client's ClientKeyExchange agrees on no shared secret.",
                              kAlertIllegalParameter));
  }
  if (!IsEcKind(kind)) HandshakeSecrets::StripLeadingZero(premaster);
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
    VM_TRY(AgreeClientShare12(in, kind, premaster));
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
  VM_TRY(VerifyClientFinished(message));
  engine_.NotePeerFinished();
  if (!flight12_.resumed) {
    VM_TRY(SendChangeCipherSpec());
    VM_TRY(SendFinished());
  }
  // Only a handshake that both Finished messages proved is kept for resumption (RFC 5246
  // section 7.2.2 forbids resuming a failed one).
  TlsSession session;
  session.Set(pending_.session_id, pending_.master_secret);
  session.cipher_suite = pending_.cipher_suite;
  session.extended_master_secret = extended_master_secret_;
  session.version = pending_.version;
  session.host = requested_host_;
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
