#include "tls/handshake/server_handshake.h"

#include <algorithm>
#include <ctime>

#include "core/string_list.h"
#include "tls/cipher_suite.h"
#include "tls/handshake/certificate_request.h"
#include "tls/handshake/own_certificate.h"
#include "tls/handshake/server_hello.h"
#include "tls/handshake/server_negotiation.h"
#include "tls/handshake/session_ticket.h"
#include "tls/handshake/tls_prf.h"
#include "tls/tls_engine.h"

namespace vellumark {
namespace {

constexpr int kTls13 = 0x0304;

constexpr int kPhaseAwaitCertificate = 3;
constexpr int kPhaseAwaitCertificateVerify = 4;

constexpr int kAlertCertificateUnknown = 46;
constexpr int kAlertDecryptError = 51;

int ReadType(std::string_view message) { return static_cast<uint8_t>(message[0]); }

DigestAlgorithm HashOfSuite(const CipherSuite& suite) {
  return suite.prf_hash() == kPrfSha384 ? DigestAlgorithm::kSha384 : DigestAlgorithm::kSha256;
}

/// The ids of a comma-separated list of names; kFailed for a name that `parse` does not know.
Status ParseNames(std::string_view names, int (*parse)(std::string_view, int&),
                  std::vector<int>& ids) {
  ids.clear();
  for (const auto& name :
       StringList::Split(names, ",", {.skip_empty = true, .trim_blanks = true})) {
    int id = 0;
    if (parse(name, id) != 0) return error::kFailed;
    ids.push_back(id);
  }
  return Status::Ok();
}

Status ReadList(const ClientHelloMessage& hello, int type, std::vector<int>& values) {
  values.clear();
  const TlsExtension* extension = hello.extensions.Find(type);
  return extension ? extension->ReadUInt16List(values) : Status::Ok();
}

/// Whether the suite is one that the cipher list enables: "*" means the default list.
bool IsEnabledSuite(const CipherSuite& suite, std::string_view cipher_list) {
  if (cipher_list.empty() || cipher_list.find('*') != std::string_view::npos) {
    return CipherSuite::IsInDefaultList(suite.name());
  }
  return suite.IsInList(
      StringList::Split(cipher_list, ";", {.skip_empty = true, .trim_blanks = true}));
}

}  // namespace

std::unique_ptr<TlsHandshake> CreateServerHandshake(TlsEngine& engine) {
  return std::make_unique<ServerHandshake>(engine);
}

void ServerHandshake::Reset() {
  pending_ = Pending();
  offered_schemes_.clear();
}

Status ServerHandshake::OnChangeCipherSpec() {
  // Only TLS 1.0 to 1.2 know the message, and this server speaks TLS 1.3.
  return engine_.FailUnexpectedMessage("ChangeCipherSpec");
}

Status ServerHandshake::HandleMessage(std::string_view message) {
  switch (ReadType(message)) {
    case kClientHello:
      return HandleClientHello(message);
    case kCertificate:
      return HandleCertificate(message);
    case kCertificateVerify:
      return HandleCertificateVerify(message);
    case kFinished:
      return HandleFinished(message);
    default:
      return engine_.FailUnexpectedMessage("Handshake");
  }
}

Status ServerHandshake::Refuse(int alert, Status code, std::string_view text) {
  VM_TRY(engine_.SendAlert(kAlertFatal, alert));
  if (text.empty()) return code;
  return engine_.Fail(code, text);
}

Status ServerHandshake::Send(ByteString message, std::string_view status) {
  VM_TRY(engine_.SendHandshakeMessage(message));
  return engine_.ReportStatus(status);
}

ByteString ServerHandshake::TranscriptHash() const {
  return Digest::Hash(pending_.hash, engine_.transcript());
}

Status ServerHandshake::HandleClientHello(std::string_view message) {
  VM_TRY(engine_.ReportStatus("ClientHello message received"));
  if (engine_.phase() != kPhaseAwaitClientHello) {
    // A renegotiation needs TLS 1.0 to 1.2, which this server does not speak.
    return engine_.FailUnexpectedMessage("ClientHello");
  }
  // The transcript starts again at each ClientHello but the one that answers a
  // HelloRetryRequest, which the message_hash stands before (RFC 8446 section 4.4.1).
  if (!pending_.hello_retry_requested) engine_.transcript().Clear();
  engine_.transcript().Append(message);

  ClientHelloMessage hello;
  size_t offset = 4;
  VM_TRY(hello.Parse(message, offset));
  hello.raw_message.Assign(message);
  return HandleClientHello13(hello);
}

Status ServerHandshake::HandleClientHello13(const ClientHelloMessage& hello) {
  const TlsEngineSettings& settings = engine_.settings();
  if (hello.version <= 0x02FF) return engine_.Fail(error::kTlsUnsupported, "SSL 2.0 not supported");
  std::vector<int> versions;
  VM_TRY(hello.GetSupportedVersions(versions));
  const int version = ServerNegotiation::ChooseVersion(versions, settings.enabled_protocols, true);
  if (version == 0) {
    return Refuse(kAlertHandshakeFailure, error::kTlsProtocol,
                  Concat("Negotiate SSL version failed: client wants ",
                         ServerNegotiation::DescribeVersions(versions)));
  }
  if (version != kTls13) {
    return Refuse(kAlertHandshakeFailure, error::kTlsUnsupported,
                  "Could not agree on tls version. Only tls 1.3 is accepted.");
  }

  std::vector<int> client_groups, own_groups;
  VM_TRY(ReadList(hello, kSupportedGroupsExtension, client_groups));
  if (!ParseNames(settings.tls13_supported_groups, ParseGroupName, own_groups).ok()) {
    return error::kTlsAlertSent;
  }
  const std::vector<int> common = ServerNegotiation::CommonGroups(client_groups, own_groups);

  // The first TLS 1.3 suite of the client that the cipher list enables.
  const CipherSuite* suite = nullptr;
  for (const int id : hello.cipher_suites) {
    const CipherSuite* known = CipherSuite::FindById(id);
    if (known && known->IsTls13() && IsEnabledSuite(*known, engine_.cipher_list())) {
      suite = known;
      break;
    }
  }
  engine_.set_tls13(true);
  if (!pending_.hello_retry_requested) {
    VM_TRY(MakeHelloRandom(32, pending_.server_random));
  }
  pending_.version = kTls13;
  pending_.client_hello_version = hello.version;
  pending_.client_random.Assign(hello.random);
  StringList offered;
  for (const int id : hello.cipher_suites) offered.Append(ByteString(Concat(id)));
  ByteString suite_list;
  FormatCipherSuiteList(offered, suite_list);
  VM_TRY(engine_.ReportStatus(suite_list));

  if (hello.compression_methods.size() != 1 || hello.compression_methods[0] != 0) {
    return Refuse(kAlertHandshakeFailure, error::kTlsUnsupported,
                  "Could not agree on a compression method");
  }
  std::vector<int> client_schemes;
  VM_TRY(ReadList(hello, kSignatureAlgorithmsExtension, client_schemes));
  std::vector<KeyShareEntry> shares;
  if (const TlsExtension* key_share = hello.extensions.Find(kKeyShareExtension)) {
    VM_TRY(key_share->ReadKeyShares(shares));
  }
  if (!suite) {
    return Refuse(kAlertHandshakeFailure, error::kTlsUnsupported,
                  "Could not agree on a cipher suite");
  }
  pending_.suite = suite->id();
  pending_.hash = HashOfSuite(*suite);

  int selected = -1;
  pending_.psk.Clear();
  if (const TlsExtension* psk = hello.extensions.Find(kPreSharedKeyExtension)) {
    VM_TRY(ProcessPreSharedKey(hello, *psk, selected));
  }
  pending_.resumed = selected >= 0;

  if (engine_.owner()) VM_TRY(engine_.owner()->OnTlsCertificateRequest());
  if (client_schemes.empty()) return Refuse(kAlertHandshakeFailure, error::kTlsAlertSent, "");
  std::vector<int> configured;
  if (!ParseNames(settings.tls13_signature_algorithms, ParseSignatureSchemeName, configured).ok()) {
    return error::kTlsAlertSent;
  }
  const std::vector<int> usable =
      ServerNegotiation::UsableSignatureSchemes(engine_.own_certificate(), configured);
  pending_.local_scheme = ServerNegotiation::ChooseSignatureScheme(client_schemes, usable);
  if (pending_.local_scheme < 0) {
    return Refuse(kAlertHandshakeFailure, error::kTlsUnsupported,
                  "Could not agree on a cipher suite");
  }
  VM_TRY(engine_.LogPacket(
      Concat("Selected Tls13_PeerSignatureScheme:", SignatureSchemeName(pending_.local_scheme)),
      std::nullopt));
  VM_TRY(engine_.LogPacket(
      Concat("Selected Tls13_OurSignatureScheme:", SignatureSchemeName(pending_.local_scheme)),
      std::nullopt));
  VM_TRY(engine_.ReportStatus("Selected TLS Version: TLS1.3"));
  VM_TRY(engine_.ReportStatus(Concat("Selected Cipher Suite: ", suite->name())));

  if (common.empty()) {
    return Refuse(kAlertHandshakeFailure, error::kTlsUnsupported, "Could not agree on a group");
  }
  std::vector<ServerNegotiation::KeyShare> offered_shares;
  for (const KeyShareEntry& entry : shares)
    offered_shares.push_back({entry.group, entry.key_exchange});
  const int chosen = ServerNegotiation::ChooseKeyShare(offered_shares, common);
  if (chosen < 0) {
    if (pending_.hello_retry_requested) return Refuse(kAlertDecodeError, error::kTlsAlertSent, "");
    return SendHelloRetryRequest(hello, common.front());
  }
  const KeyShareEntry& share = shares[static_cast<size_t>(chosen)];
  ByteString group_name;
  GroupName(share.group, group_name);
  VM_TRY(engine_.ReportStatus(Concat("Selected Group: ", group_name)));

  auto exchange = std::make_unique<KeyExchange>(KeyExchange::kServerRole);
  const CurveId curve = KeyExchange::CurveForGroup(share.group);
  exchange->group = share.group;
  if (curve != CurveId::kUnknown) {
    exchange->is_ec = true;
    exchange->peer_key.curve_id = curve;
    VM_TRY(exchange->GenerateEcKeys());
  } else {
    VM_TRY(exchange->GenerateKeys(false, share.group, true));
  }
  if (!exchange->SetPeerPublicKey(share.key_exchange).ok()) {
    return Refuse(kAlertIllegalParameter, error::kTlsAlertSent, "");
  }
  pending_.key_exchange = std::move(exchange);
  pending_.session_id.Assign(hello.session_id);
  return SendServerFlight13(hello, selected);
}

Status ServerHandshake::SendHelloRetryRequest(const ClientHelloMessage& hello, int group) {
  pending_.session_id.Assign(hello.session_id);
  // RFC 8446 section 4.4.1: the first ClientHello is replaced by its hash.
  const ByteString first_hello_hash = TranscriptHash();
  engine_.transcript().Assign(ServerHello::MessageHash(first_hello_hash));
  VM_TRY(Send(ServerHello::WriteHelloRetryRequest(hello.session_id, pending_.suite, group),
              "HelloRetryRequest message sent"));
  pending_.hello_retry_requested = true;
  return Status::Ok();
}

Status ServerHandshake::ProcessPreSharedKey(const ClientHelloMessage& hello,
                                            const TlsExtension& extension, int& selected) {
  selected = -1;
  ByteCursor in(extension.body);
  struct Identity {
    ByteString ticket;
  };
  std::vector<Identity> identities;
  std::vector<ByteString> binders;
  uint32_t length = 0;
  VM_TRY(in.ReadUInt16(length));
  VM_TRY(in.CheckAvailable(length));
  const size_t identities_end = in.position() + length;
  while (in.position() < identities_end) {
    uint32_t size = 0, age = 0;
    Identity identity;
    VM_TRY(in.ReadUInt16(size));
    VM_TRY(in.CheckAvailable(size));
    VM_TRY(in.ReadBytes(size, identity.ticket));
    VM_TRY(in.ReadUInt32(age));
    identities.push_back(std::move(identity));
  }
  // The binders are the end of the ClientHello (RFC 8446 section 4.2.11): what precedes them is
  // what they authenticate.
  const size_t binders_size = in.rest().size();
  VM_TRY(in.ReadUInt16(length));
  VM_TRY(in.CheckAvailable(length));
  const size_t binders_end = in.position() + length;
  while (in.position() < binders_end) {
    const int size = in.ReadByte();
    if (size < 0) return error::kNotEnoughData;
    ByteString binder;
    VM_TRY(in.CheckAvailable(static_cast<size_t>(size)));
    VM_TRY(in.ReadBytes(static_cast<size_t>(size), binder));
    binders.push_back(std::move(binder));
  }
  if (binders.size() != identities.size()) {
    return engine_.Fail(error::kTlsProtocol, "Invalid Pre-Shared Key extension");
  }
  const std::string_view raw = hello.raw_message;
  if (raw.size() < binders_size) return error::kNotEnoughData;
  const std::string_view partial_hello = raw.substr(0, raw.size() - binders_size);
  // After a HelloRetryRequest the binder covers the message_hash and the retry request too.
  const std::string_view transcript = engine_.transcript();
  const std::string_view before = transcript.substr(0, transcript.size() - raw.size());

  const int64_t now = std::time(nullptr);
  for (size_t index = 0; index < identities.size(); ++index) {
    SessionTicket ticket;
    if (!ticket.Read(identities[index].ticket).ok() || !ticket.IsFresh(now)) continue;
    const CipherSuite* suite = CipherSuite::FindById(ticket.cipher_suite);
    if (!suite || !suite->IsTls13()) continue;
    const DigestAlgorithm hash = HashOfSuite(*suite);
    const size_t hash_size = Digest::GetDigestSize(hash);
    WipedByteString psk, binder_key;
    VM_TRY(Tls13Kdf::ExpandLabel(hash, ticket.secret, "resumption", "", hash_size, psk));
    const WipedByteString early(Tls13Kdf::Extract(hash, ByteString(hash_size, '\0'), psk).view());
    VM_TRY(Tls13Kdf::DeriveSecret(hash, early, "res binder", Digest::Hash(hash, ""), binder_key));
    const ByteString expected =
        FinishedMac(binder_key, Digest::Hash(hash, {before, partial_hello}));
    if (!ConstantTimeEquals(expected, binders[index])) continue;
    selected = static_cast<int>(index);
    pending_.psk.Assign(psk);
    return Status::Ok();
  }
  return Status::Ok();
}

ByteString ServerHandshake::FinishedMac(std::string_view base_secret,
                                        std::string_view transcript_hash) const {
  // RFC 8446 section 4.4.4.
  const DigestAlgorithm hash =
      transcript_hash.size() == 48 ? DigestAlgorithm::kSha384 : DigestAlgorithm::kSha256;
  WipedByteString finished_key;
  if (!Tls13Kdf::ExpandLabel(hash, base_secret, "finished", "", Digest::GetDigestSize(hash),
                             finished_key)
           .ok()) {
    return ByteString();
  }
  return Hmac(hash, finished_key).Compute(transcript_hash);
}

Status ServerHandshake::InstallTrafficKeys(std::string_view secret, bool for_write) {
  RecordState state;
  state.SetCipherSuite(pending_.suite);
  WipedByteString key, iv;
  VM_TRY(Tls13Kdf::ExpandLabel(pending_.hash, secret, "key", "",
                               static_cast<size_t>(state.suite.key_length()), key));
  VM_TRY(Tls13Kdf::ExpandLabel(pending_.hash, secret, "iv", "", 12, iv));
  VM_TRY(state.suite.SetKeys(key, iv));
  if (for_write) {
    engine_.InstallWriteState(std::move(state));
  } else {
    engine_.InstallReadState(std::move(state));
  }
  return Status::Ok();
}

Status ServerHandshake::SendServerFlight13(const ClientHelloMessage& hello, int selected_identity) {
  ByteString share;
  VM_TRY(pending_.key_exchange->GetKeyShareBytes(share));
  VM_TRY(Send(ServerHello::Write13({.random = pending_.server_random,
                                    .session_id = hello.session_id,
                                    .cipher_suite = pending_.suite,
                                    .group = pending_.key_exchange->group,
                                    .key_share = share,
                                    .selected_identity = selected_identity}),
              "ServerHello message sent"));

  // RFC 8446 section 7.1.
  const DigestAlgorithm hash = pending_.hash;
  const size_t hash_size = Digest::GetDigestSize(hash);
  const ByteString zeros(hash_size, '\0');
  const ByteString empty_hash = Digest::Hash(hash, "");
  WipedByteString shared, derived;
  VM_TRY(pending_.key_exchange->GetPaddedSharedSecret(shared));
  const WipedByteString early(
      Tls13Kdf::Extract(hash, zeros, pending_.psk.empty() ? zeros.view() : pending_.psk.view())
          .view());
  VM_TRY(Tls13Kdf::DeriveSecret(hash, early, "derived", empty_hash, derived));
  pending_.handshake_secret.Assign(Tls13Kdf::Extract(hash, derived, shared));
  const ByteString hello_hash = TranscriptHash();
  VM_TRY(Tls13Kdf::DeriveSecret(hash, pending_.handshake_secret, "c hs traffic", hello_hash,
                                pending_.client_handshake_traffic));
  VM_TRY(Tls13Kdf::DeriveSecret(hash, pending_.handshake_secret, "s hs traffic", hello_hash,
                                pending_.server_handshake_traffic));
  VM_TRY(InstallTrafficKeys(pending_.server_handshake_traffic, true));
  VM_TRY(InstallTrafficKeys(pending_.client_handshake_traffic, false));

  VM_TRY(Send(ServerHello::WriteEncryptedExtensions(false), "Encrypted Extensions message sent"));
  if (!pending_.resumed) {
    if (engine_.settings().request_client_certificate) {
      if (!ParseNames(engine_.settings().tls13_signature_algorithms, ParseSignatureSchemeName,
                      offered_schemes_)
               .ok()) {
        return error::kTlsAlertSent;
      }
      VM_TRY(Send(CertificateRequest::Write13("", offered_schemes_),
                  "CertificateRequest message sent"));
      pending_.certificate_requested = true;
    }
    VM_TRY(SendCertificate13());
    VM_TRY(SendCertificateVerify13());
  }

  ByteString finished;
  TlsEngine::BeginHandshakeMessage(kFinished, finished);
  server_verify_data_ = FinishedMac(pending_.server_handshake_traffic, TranscriptHash());
  finished.Append(server_verify_data_);
  VM_TRY(Send(std::move(finished), "Finished message sent"));

  WipedByteString derived_again;
  VM_TRY(Tls13Kdf::DeriveSecret(hash, pending_.handshake_secret, "derived", empty_hash,
                                derived_again));
  pending_.master.Assign(Tls13Kdf::Extract(hash, derived_again, zeros));
  const ByteString flight_hash = TranscriptHash();
  VM_TRY(Tls13Kdf::DeriveSecret(hash, pending_.master, "c ap traffic", flight_hash,
                                pending_.client_application_traffic));
  VM_TRY(Tls13Kdf::DeriveSecret(hash, pending_.master, "s ap traffic", flight_hash,
                                pending_.server_application_traffic));
  VM_TRY(InstallTrafficKeys(pending_.server_application_traffic, true));
  engine_.set_phase(pending_.certificate_requested ? kPhaseAwaitCertificate : kPhaseAwaitFinished);
  return Status::Ok();
}

Status ServerHandshake::SendCertificate13() {
  Certificate& own = engine_.own_certificate();
  CertificateMessage message;
  message.is_tls13 = true;
  if (own.X509()) {
    ObjectArray<Certificate> chain;
    int status = 0;
    const ChainOptions options{.ca_store = engine_.settings().ca_certs,
                               .trusted_file_stores = engine_.ca_cert_file_paths(),
                               .flags = engine_.settings().security_flags};
    const Status built = own.GetChain(options, chain, status);
    const bool self_issued_root = status == chain_status::kUntrusted && !chain.empty() &&
                                  chain.back().IsIssuedBy(chain.back());
    if (!built.ok() || (status != 0 && !self_issued_root) || chain.empty()) {
      engine_.FireError(error::kTlsOwnChain, "Could not get certificate chain for our certificate")
          .Ignore();
      chain.clear();
      chain.push_back(own);
    }
    // A chain that ends in its root leaves the root out: the peer must have it already.
    const size_t count = chain.size() >= 2 ? chain.size() - 1 : chain.size();
    for (size_t index = 0; index < count; ++index) {
      message.certificates.emplace_back(chain[index].GetDer());
    }
  }
  ByteCursor out;
  BeginHandshakeMessage(out, kCertificate);
  message.Write(out);
  ByteString bytes(out.data().view());
  VM_TRY(engine_.SendHandshakeMessage(bytes));
  return own.X509() ? engine_.ReportStatus("Certificate sent to peer") : Status::Ok();
}

Status ServerHandshake::SendCertificateVerify13() {
  const Certificate& own = engine_.own_certificate();
  if (!own.X509()) return Status::Ok();
  ByteString signature;
  VM_TRY(CertificateVerify::Sign13(own, pending_.local_scheme, true, TranscriptHash(), signature));
  CertificateVerifyMessage message{.signature_scheme = pending_.local_scheme,
                                   .signature = std::move(signature)};
  ByteCursor out;
  BeginHandshakeMessage(out, kCertificateVerify);
  message.Write(out);
  ByteString bytes(out.data().view());
  return engine_.SendHandshakeMessage(bytes);
}

Status ServerHandshake::HandleCertificate(std::string_view message) {
  VM_TRY(engine_.ReportStatus("Certificate message received"));
  if (engine_.phase() != kPhaseAwaitCertificate)
    return engine_.FailUnexpectedMessage("Certificate");
  engine_.transcript().Append(message);
  CertificateMessage certificates;
  certificates.is_tls13 = true;
  size_t offset = 4;
  VM_TRY(certificates.Parse(message, offset));
  if (certificates.certificates.empty()) {
    return engine_.Fail(error::kTlsProtocol,
                        "Client did not send any certificates and SSLAuthenticateClients is true");
  }
  VM_TRY(pending_.peer_certificate.SetEncoded(certificates.certificates.front()));
  pending_.has_peer_certificate = true;

  // The client's chain is judged as a client judges a server's, against the CA settings; the
  // application has the last word through the certificate event.
  ByteString chain_text;
  for (const ByteString& der : certificates.certificates) {
    Certificate link;
    if (!link.SetEncoded(der).ok()) continue;
    if (!chain_text.empty()) chain_text.Append("\r\n");
    chain_text.Append(link.GetPem());
  }
  ObjectArray<Certificate> chain;
  int status = 0;
  const ChainOptions options{.ca_store = engine_.settings().server_ca_certs,
                             .excluded_thumbprints = engine_.settings().excluded_ca_certs,
                             .trusted_file_stores = engine_.ca_cert_file_paths(),
                             .flags = engine_.settings().security_flags};
  const Status judged = pending_.peer_certificate.GetChain(options, chain, status);
  const int code = judged.ok() && status == 0 ? 0 : static_cast<int>(0x800B0109);
  bool accept = false;
  VM_TRY(engine_.ReportServerCertificate(chain_text, pending_.peer_certificate, code,
                                         code == 0 ? "OK" : "Certificate chain is not trusted",
                                         accept));
  if (!accept) {
    // RFC 8446 section 6.2: the alert of a certificate that the peer cannot vouch for.
    VM_TRY(engine_.SendAlert(kAlertFatal, kAlertCertificateUnknown));
    VM_TRY(engine_.ReportStatus("Client certificate verification failed. Aborting connection..."));
    return engine_.Fail(error::kTlsAborted,
                        "Client certificate verification failed. Connection aborted.");
  }
  engine_.set_phase(kPhaseAwaitCertificateVerify);
  return Status::Ok();
}

Status ServerHandshake::HandleCertificateVerify(std::string_view message) {
  VM_TRY(engine_.ReportStatus("CertificateVerify message received"));
  if (engine_.phase() != kPhaseAwaitCertificateVerify || !pending_.has_peer_certificate) {
    return engine_.FailUnexpectedMessage("CertificateVerify");
  }
  CertificateVerifyMessage verify;
  size_t offset = 4;
  VM_TRY(verify.Parse(message, offset));
  if (!CertificateVerify::IsAcceptablePeerScheme13(verify.signature_scheme, offered_schemes_)) {
    return Refuse(kAlertIllegalParameter, error::kTlsAlertSent, "");
  }
  bool valid = false;
  VM_TRY(CertificateVerify::Verify13(pending_.peer_certificate, verify.signature_scheme, false,
                                     TranscriptHash(), verify.signature, valid));
  if (!valid) {
    VM_TRY(engine_.ReportStatus("Could not validate client certificate verify message"));
    VM_TRY(engine_.SendAlert(kAlertFatal, kAlertDecryptError));
    return engine_.Fail(error::kTlsProtocol, "Could not verify certificate verify signature");
  }
  engine_.transcript().Append(message);
  engine_.set_phase(kPhaseAwaitFinished);
  return Status::Ok();
}

Status ServerHandshake::HandleFinished(std::string_view message) {
  if (engine_.phase() != kPhaseAwaitFinished) return engine_.FailUnexpectedMessage("Finished");
  const ByteString expected = FinishedMac(pending_.client_handshake_traffic, TranscriptHash());
  if (!ConstantTimeEquals(expected, message.substr(4))) {
    VM_TRY(engine_.SendAlert(kAlertFatal, kAlertHandshakeFailure));
    return engine_.Fail(error::kTlsVerification, "Could not verify the Finished message received");
  }
  client_verify_data_ = expected;
  VM_TRY(engine_.ReportStatus("Finished message received and verified successfully"));
  engine_.transcript().Append(message);
  VM_TRY(InstallTrafficKeys(pending_.client_application_traffic, false));
  engine_.NotePeerFinished();
  VM_TRY(SendNewSessionTicket());

  if (TlsEngineOwner* owner = engine_.owner()) {
    owner->SetNegotiatedVersion("TLS1.3");
    const CipherSuite suite(pending_.suite);
    owner->SetNegotiatedCipherSuite(suite.name());
    owner->SetNegotiatedCipher(suite.cipher_name());
  }
  established_tls13_ = true;
  engine_.set_phase(kPhaseComplete);
  return engine_.NotifyHandshakeDone();
}

Status ServerHandshake::SendNewSessionTicket() {
  WipedByteString resumption;
  VM_TRY(Tls13Kdf::DeriveSecret(pending_.hash, pending_.master, "res master", TranscriptHash(),
                                resumption));
  SessionTicket ticket(kTls13, pending_.suite, resumption);
  ticket.max_early_data = engine_.settings().max_early_data_size;
  NewSessionTicketMessage message(true);
  VM_TRY(ticket.Write(message.ticket));
  ByteCursor out;
  BeginHandshakeMessage(out, kNewSessionTicket);
  message.Write(out);
  ByteString bytes(out.data().view());
  // Sent after the handshake: it is no part of the transcript.
  VM_TRY(engine_.SendHandshakeMessage(bytes));
  return engine_.ReportStatus("NewSessionTicket message sent");
}

}  // namespace vellumark
