#include "tls/handshake/server_handshake.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "core/string_list.h"
#include "tls/cipher_suite.h"
#include "tls/handshake/certificate_check.h"
#include "tls/handshake/certificate_request.h"
#include "tls/handshake/early_data_guard.h"
#include "tls/handshake/key_schedule.h"
#include "tls/handshake/key_update.h"
#include "tls/handshake/negotiated_parameters.h"
#include "tls/handshake/own_certificate.h"
#include "tls/handshake/server_hello.h"
#include "tls/handshake/server_negotiation.h"
#include "tls/handshake/session_ticket.h"
#include "tls/tls_engine.h"
#include "tls/tls_names.h"

namespace vellumark {
namespace {

constexpr int kTls13 = 0x0304;
constexpr int kPhaseAwaitCertificate = 3;
constexpr int kPhaseAwaitCertificateVerify = 4;
constexpr int kAlertDecryptError = 51;
constexpr int kAlertNoRenegotiation = 100;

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

StringList AsTexts(const std::vector<int>& ids) {
  StringList texts;
  for (const int id : ids) texts.Append(ByteString(Concat(id)));
  return texts;
}

/// Puts `key` and `iv` of `suite` to work on the side of the record layer that reads, or on the one
/// that writes.
Status InstallKeys(TlsEngine& engine, bool read, int suite, std::string_view key,
                   std::string_view iv) {
  RecordState state;
  state.SetCipherSuite(suite);
  VM_TRY(state.suite.SetKeys(key, iv));
  if (read) {
    engine.InstallReadState(std::move(state));
  } else {
    engine.InstallWriteState(std::move(state));
  }
  return Status::Ok();
}

/// Reads whole the body of every extension whose contents this server uses, before it uses any:
/// a length that does not end where it says is decode_error (RFC 8446 sections 4.2 and 6.2, RFC
/// 5246 section 7.4.1.4), in whichever version the hello ends up.
Status CheckClientHelloExtensions(const ClientHelloMessage& hello) {
  for (const TlsExtension& extension : hello.extensions) {
    std::vector<int> numbers;
    std::vector<KeyShareEntry> shares;
    std::string_view host;
    switch (extension.type) {
      case kServerNameExtension:
        VM_TRY(extension.ReadServerName(host));
        break;
      case kSupportedGroupsExtension:
      case kSignatureAlgorithmsExtension:
        VM_TRY(extension.ReadUInt16List(numbers));
        break;
      case kSupportedVersionsExtension:
        VM_TRY(extension.ReadVersionList(numbers));
        break;
      case kKeyShareExtension:
        VM_TRY(extension.ReadKeyShares(shares));
        break;
      default:
        break;
    }
  }
  return Status::Ok();
}

void AppendListItem(ByteString& list, std::string_view item) {
  if (!list.empty()) list.AppendChar(',');
  list.Append(item);
}

/// What is wrong with the layout of a ClientHello body, empty when nothing is: a session id over
/// 32 bytes (RFC 5246 section 7.4.1.2), an extension that passes the end of its block or a block
/// that its extensions do not fill, one extension type twice (RFC 8446 section 4.2). A body cut
/// before its extensions is left to the parser, which refuses it.
std::string_view ClientHelloLayoutFault(std::string_view body) {
  const auto byte = [&](size_t at) { return static_cast<uint8_t>(body[at]); };
  const auto uint16 = [&](size_t at) { return static_cast<size_t>(byte(at) << 8 | byte(at + 1)); };
  size_t at = 2 + 32;
  if (body.size() <= at) return {};
  const size_t session_id = byte(at);
  if (session_id > 32) return "ClientHello session id is longer than 32 bytes";
  at += 1 + session_id;
  if (body.size() < at + 2) return {};
  at += 2 + uint16(at);
  if (body.size() < at + 1) return {};
  // RFC 5246 section 7.4.1.2: compression_methods<1..2^8-1>, so an empty list is no ClientHello.
  if (byte(at) == 0) return "ClientHello has no compression method";
  at += 1 + byte(at);
  if (body.size() < at + 2) return {};
  const size_t block = uint16(at);
  at += 2;
  if (block > body.size() - at) return "ClientHello extensions pass the end of the message";
  const size_t end = at + block;
  std::vector<size_t> seen;
  while (at < end) {
    if (end - at < 4) return "ClientHello extension passes the end of its block";
    const size_t type = uint16(at);
    const size_t length = uint16(at + 2);
    at += 4;
    if (length > end - at) return "ClientHello extension passes the end of its block";
    if (std::ranges::find(seen, type) != seen.end()) return "ClientHello repeats an extension";
    seen.push_back(type);
    at += length;
  }
  return {};
}

}  // namespace

// The extension was read whole by CheckClientHelloExtensions.
std::string_view ServerHandshake::RequestedHostName(const ClientHelloMessage& hello) {
  const TlsExtension* extension = hello.extensions.Find(kServerNameExtension);
  std::string_view host;
  if (extension) extension->ReadServerName(host).Ignore();
  return host;
}

std::unique_ptr<TlsHandshake> CreateServerHandshake(TlsEngine& engine) {
  return std::make_unique<ServerHandshake>(engine);
}

ServerHandshake::ServerHandshake(TlsEngine& engine) : engine_(engine) {
  pending_.is_client = false;
}

std::unique_ptr<TlsHandshake> ServerHandshake::CopyFor(TlsEngine& engine) const {
  auto copy = std::make_unique<ServerHandshake>(engine);
  copy->session_cache_.Assign(session_cache_);
  return copy;
}

void ServerHandshake::Reset() {
  // RFC 5246 section 7.2.2: a session whose handshake did not complete, for whatever reason, may
  // not be resumed. The engine resets its handshake when it closes and when it starts anew.
  if (!completed_ && !pending_.session_id.empty()) session_cache_.Forget(pending_.session_id);
  completed_ = false;
  pending_.Reset();
  pending_.is_client = false;
  flight12_ = Flight12();
  offer12_ = Offer12();
  offered_schemes_.clear();
  own_signature_algorithm_.Clear();
  peer_signature_algorithm_.Clear();
  extended_master_secret_ = false;
  early_data_accepted_ = false;
  early_data_limit_ = 0;
  // A new connection: what RFC 5746 ties to the previous one's Finished is gone with it.
  send_renegotiation_info_ = false;
  renegotiations_ = 0;
  client_verify_data_.Clear();
  server_verify_data_.Clear();
}

Status ServerHandshake::HandleMessage(std::string_view message) {
  switch (static_cast<uint8_t>(message[0])) {
    case kClientHello:
      return HandleClientHello(message);
    case kEndOfEarlyData:
      return HandleEndOfEarlyData(message);
    case kCertificate:
      return HandleCertificate(message);
    case kCertificateVerify:
      return HandleCertificateVerify(message);
    case kClientKeyExchange:
      return HandleClientKeyExchange(message);
    case kFinished:
      return engine_.tls13() ? HandleFinished(message) : HandleFinished12(message);
    case kKeyUpdate:
      if (!engine_.tls13()) return engine_.FailUnexpectedMessage("KeyUpdate");
      return KeyUpdate::Receive(engine_, pending_, message.substr(4));
    default:
      return engine_.FailUnexpectedMessage("Handshake");
  }
}

Status ServerHandshake::SendKeyUpdate(bool request_update) {
  return KeyUpdate::Send(engine_, pending_, request_update);
}

std::string_view ServerHandshake::AwaitedMessages() const {
  const bool tls13 = engine_.tls13();
  switch (engine_.phase()) {
    case kPhaseAwaitClientHello:
      return "ClientHello";
    case kPhaseAwaitEndOfEarlyData:
      return "early data or EndOfEarlyData";
    case kPhaseAwaitCertificate:
      return "Certificate";
    case kPhaseAwaitCertificateVerify:
      // In TLS 1.0 to 1.2 the key exchange comes between the certificate and its proof.
      return tls13 ? "CertificateVerify" : "ClientKeyExchange";
    case kPhaseAwaitFinished:
      if (tls13) return "Finished";
      if (!flight12_.resumed && !flight12_.key_exchange_received) return "ClientKeyExchange";
      if (flight12_.certificate_verify_expected) return "CertificateVerify";
      return flight12_.change_cipher_spec_received ? "Finished" : "ChangeCipherSpec";
    case kPhaseComplete:
      return tls13 ? "application data or KeyUpdate" : "application data or ClientHello";
    default:
      return "no message";
  }
}

Status ServerHandshake::Refuse(int alert, std::string_view why) {
  return engine_.RefuseHandshake(alert, why);
}

Status ServerHandshake::Refuse(int alert, Status code, std::string_view text) {
  VM_TRY(engine_.SendAlert(kAlertFatal, alert));
  return engine_.Fail(code, text);
}

Status ServerHandshake::Send(ByteString message, std::string_view status) {
  VM_TRY(engine_.SendHandshakeMessage(message));
  return status.empty() ? Status::Ok() : engine_.ReportStatus(status);
}

ByteString ServerHandshake::TranscriptHash() const {
  ByteString hash;
  pending_.HashForPrf(engine_.transcript(), hash).Ignore();
  return hash;
}

Status ServerHandshake::ReportNegotiated() {
  ByteString summary;
  VM_TRY(DescribeNegotiated(engine_, pending_, own_signature_algorithm_, peer_signature_algorithm_,
                            summary));
  return engine_.ReportStatus(summary);
}

Status ServerHandshake::HandleClientHello(std::string_view message) {
  VM_TRY(engine_.ReportStatus("ClientHello message received"));
  const bool renegotiation = engine_.phase() == kPhaseComplete && !engine_.tls13();
  if (renegotiation) {
    // Each renegotiation costs the server a full handshake, so unless the application asked for
    // them a client's are refused, as are those of a client that never signalled secure
    // renegotiation (RFC 5746 section 4.4); the connection stays as it is.
    if (!engine_.tls().RenegotiationAllowed(true) || !send_renegotiation_info_) {
      VM_TRY(engine_.ReportStatus("Renegotiate is disabled. Send NO_RENEGOTIATION alert message."));
      return engine_.SendAlert(kAlertWarning, kAlertNoRenegotiation);
    }
    // Allowed, they are still a full handshake each: a connection runs a few (RFC 5246 section
    // 7.2.2 gives the refusal), and past them stays as it is.
    if (renegotiations_ >= engine_.tls().max_renegotiations) {
      VM_TRY(engine_.ReportStatus(
          "The client asked to renegotiate too often. Send NO_RENEGOTIATION alert message."));
      return engine_.SendAlert(kAlertWarning, kAlertNoRenegotiation);
    }
    ++renegotiations_;
    // A new handshake under the keys in force; the verify_data of the last one stay for
    // renegotiation_info.
    pending_.Reset();
    pending_.is_client = false;
    flight12_ = Flight12();
    offer12_ = Offer12();
    own_signature_algorithm_.Clear();
    peer_signature_algorithm_.Clear();
    extended_master_secret_ = false;
    completed_ = false;
    engine_.set_renegotiating(true);
  } else if (engine_.phase() != kPhaseAwaitClientHello) {
    return engine_.FailUnexpectedMessage("ClientHello");
  }
  // The transcript starts again at each ClientHello but the one that answers a
  // HelloRetryRequest, which the message_hash stands before (RFC 8446 section 4.4.1).
  if (!pending_.hello_retry_requested) engine_.transcript().Clear();
  engine_.transcript().Append(message);

  if (const std::string_view fault = ClientHelloLayoutFault(message.substr(4)); !fault.empty()) {
    return Refuse(kAlertDecodeError, error::kTlsProtocol, fault);
  }
  ClientHelloMessage hello;
  size_t offset = 4;
  VM_TRY(hello.Parse(message, offset));
  VM_TRY(CheckClientHelloExtensions(hello));
  hello.raw_message.Assign(message);
  if (hello.version <= 0x02FF) return engine_.Fail(error::kTlsUnsupported, "SSL 2.0 not supported");
  // A renegotiation never selects TLS 1.3.
  if (engine_.ProtocolEnabled(kTls13) && !renegotiation) return HandleClientHello13(hello);
  return HandleClientHello12(hello);
}

Status ServerHandshake::HandleClientHello13(const ClientHelloMessage& hello) {
  Hello13 offer;
  bool agreed = false;
  VM_TRY(AgreeOnTls13(hello, offer, agreed));
  if (!agreed) return HandleClientHello12(hello);
  VM_TRY(BeginTls13(hello, offer));
  bool changed = false;
  VM_TRY(SelectOwnCertificate(hello, offer.client_schemes, changed));
  // Another certificate may serve other suites.
  if (changed) {
    if (!SelectSuite13(hello, offer) || !offer.suite.IsTls13()) {
      return Refuse(kAlertHandshakeFailure, error::kTlsUnsupported,
                    "Could not agree on a cipher suite");
    }
    pending_.cipher_suite = offer.suite.id();
    pending_.SelectPrfHash();
  }
  VM_TRY(ChooseSignatureScheme13(offer));
  return AnswerKeyShare13(hello, offer);
}

Status ServerHandshake::SelectOwnCertificate(const ClientHelloMessage& hello,
                                             std::span<const int> client_schemes, bool& changed) {
  changed = false;
  TlsEngineOwner* owner = engine_.owner();
  if (!owner) return Status::Ok();
  ByteString suites, schemes;
  for (const int id : hello.cipher_suites) {
    if (const CipherSuite* suite = CipherSuite::FindById(id)) AppendListItem(suites, suite->name());
  }
  for (const int id : client_schemes) {
    if (const std::string_view name = SignatureSchemeName(id); !name.empty()) {
      AppendListItem(schemes, name);
    }
  }
  Certificate& own = engine_.own_certificate();
  TlsCertificateRequest request{.server_name = RequestedHostName(hello),
                                .cipher_suites = suites,
                                .signature_schemes = schemes,
                                .store_type = own.GetStoreType(),
                                .store = own.GetStore(),
                                .password = own.GetStorePassword(),
                                .subject = own.GetSubject()};
  VM_TRY(owner->OnTlsCertificateRequest(request));
  if (request.store_type == own.GetStoreType() && request.store == own.GetStore() &&
      request.password == own.GetStorePassword() && request.subject == own.GetSubject()) {
    return Status::Ok();
  }
  // Loaded aside, so that a store that does not load leaves the certificate in force as it was.
  Certificate chosen;
  if (const Status loaded =
          chosen.Load(request.store, request.password, request.subject, request.store_type);
      !loaded.ok()) {
    return engine_.Fail(loaded, chosen.last_error_text());
  }
  own = std::move(chosen);
  changed = true;
  return engine_.ReportStatus("The certificate is changed in the event SSLConnectionRequest.");
}

Status ServerHandshake::AgreeOnTls13(const ClientHelloMessage& hello, Hello13& offer,
                                     bool& agreed) {
  const TlsSettings& tls = engine_.tls();
  agreed = false;
  std::vector<int> versions;
  VM_TRY(hello.GetSupportedVersions(versions));
  const int version =
      ServerNegotiation::NegotiateServerVersion(versions, tls.enabled_protocols, true);
  if (version == 0) {
    return Refuse(kAlertHandshakeFailure, error::kTlsProtocol,
                  Concat("Negotiate SSL version failed: client wants ",
                         ServerNegotiation::DescribeVersions(versions)));
  }
  const bool only_tls13 = tls.enabled_protocols == 0x3000;
  if (version != kTls13) {
    if (only_tls13) {
      return Refuse(kAlertHandshakeFailure, error::kTlsUnsupported,
                    "Could not agree on tls version. Only tls 1.3 is accepted.");
    }
    return Status::Ok();
  }

  std::vector<int> client_groups, own_groups;
  VM_TRY(ReadList(hello, kSupportedGroupsExtension, client_groups));
  if (!ParseNames(tls.tls13_supported_groups, ParseGroupName, own_groups).ok()) {
    return error::kTlsAlertSent;
  }
  offer.common_groups = ServerNegotiation::CommonGroups(client_groups, own_groups);
  // A failure here is not yet the client's fault: the refusal waits until the ClientHello has
  // been read as far as the compression methods.
  offer.suite_found = SelectSuite13(hello, offer);
  if (offer.suite_found && !offer.suite.IsTls13()) {
    VM_TRY(engine_.ReportStatus("No TLS1.3 cipher suite is selected, disable TLS1.3"));
    if (only_tls13) {
      return Refuse(kAlertHandshakeFailure, error::kTlsUnsupported,
                    "Could not agree on tls version. Only tls 1.3 is accepted.");
    }
    return Status::Ok();
  }
  agreed = true;
  return Status::Ok();
}

bool ServerHandshake::SelectSuite13(const ClientHelloMessage& hello, Hello13& offer) {
  const StringList offered = AsTexts(hello.cipher_suites);
  const StringList common = AsTexts(offer.common_groups);
  return CipherSuite::SelectForServer(
             {.offered = offered,
              .own_certificate = &engine_.own_certificate(),
              .client_groups = &common,
              .enabled = engine_.cipher_list(),
              .refuse_anonymous = engine_.settings().request_client_certificate,
              .allow_export = engine_.settings().allow_export_suites,
              .tls13 = true,
              .max_version = kTls13},
             offer.suite)
      .ok();
}

Status ServerHandshake::BeginTls13(const ClientHelloMessage& hello, Hello13& offer) {
  engine_.set_tls13(true);
  engine_.set_pending_version(0x0303);
  if (!pending_.hello_retry_requested) VM_TRY(MakeHelloRandom(32, pending_.server_random));
  pending_.version = kTls13;
  pending_.client_hello_version = static_cast<uint16_t>(hello.version);
  pending_.client_random.Assign(hello.random);
  ByteString suite_list;
  FormatCipherSuiteList(AsTexts(hello.cipher_suites), suite_list);
  VM_TRY(engine_.ReportStatus(suite_list));

  if (hello.compression_methods.size() != 1 || hello.compression_methods[0] != 0) {
    return Refuse(kAlertHandshakeFailure, error::kTlsUnsupported,
                  "Could not agree on a compression method");
  }
  VM_TRY(ReadList(hello, kSignatureAlgorithmsExtension, offer.client_schemes));
  if (const TlsExtension* key_share = hello.extensions.Find(kKeyShareExtension)) {
    VM_TRY(key_share->ReadKeyShares(offer.shares));
  }
  if (!offer.suite_found) {
    return Refuse(kAlertHandshakeFailure, error::kTlsUnsupported,
                  "Could not agree on a cipher suite");
  }
  pending_.cipher_suite = offer.suite.id();
  pending_.SelectPrfHash();

  if (const TlsExtension* psk = hello.extensions.Find(kPreSharedKeyExtension)) {
    VM_TRY(ProcessPreSharedKey(hello, *psk, offer));
  }
  flight12_.resumed = offer.selected_identity >= 0;
  return Status::Ok();
}

Status ServerHandshake::ChooseSignatureScheme13(const Hello13& offer) {
  if (offer.client_schemes.empty()) {
    return Refuse(kAlertHandshakeFailure,
                  "The client's TLS 1.3 ClientHello has no signature_algorithms (RFC 8446 "
                  "section 4.2.3).");
  }
  std::vector<int> configured;
  if (!ParseNames(engine_.tls().tls13_signature_algorithms, ParseSignatureSchemeName, configured)
           .ok()) {
    return error::kTlsAlertSent;
  }
  const std::vector<int> usable =
      ServerNegotiation::UsableSignatureSchemes(engine_.own_certificate(), configured);
  const int scheme = ServerNegotiation::ChooseSignatureScheme(offer.client_schemes, usable);
  if (scheme < 0) {
    return Refuse(kAlertHandshakeFailure, error::kTlsUnsupported,
                  "Could not agree on a cipher suite");
  }
  pending_.local_signature_scheme = pending_.remote_signature_scheme = scheme;
  VM_TRY(engine_.LogPacket(
      Concat("Selected Tls13_PeerSignatureScheme:", SignatureSchemeName(scheme)), std::nullopt));
  VM_TRY(engine_.LogPacket(
      Concat("Selected Tls13_OurSignatureScheme:", SignatureSchemeName(scheme)), std::nullopt));
  VM_TRY(engine_.ReportStatus("Selected TLS Version: TLS1.3"));
  return engine_.ReportStatus(Concat("Selected Cipher Suite: ", offer.suite.name()));
}

Status ServerHandshake::AnswerKeyShare13(const ClientHelloMessage& hello, const Hello13& offer) {
  if (offer.common_groups.empty()) {
    return Refuse(kAlertHandshakeFailure, error::kTlsUnsupported, "Could not agree on a group");
  }
  std::vector<ServerNegotiation::KeyShare> offered_shares;
  for (const KeyShareEntry& entry : offer.shares)
    offered_shares.push_back({entry.group, entry.key_exchange});
  const int chosen = ServerNegotiation::ChooseKeyShare(offered_shares, offer.common_groups);
  if (chosen < 0) {
    if (pending_.hello_retry_requested) {
      return Refuse(kAlertDecodeError,
                    "The client's second ClientHello has again no key share of a group that "
                    "both sides support (RFC 8446 section 4.1.4).");
    }
    VM_TRY(DecideEarlyData(hello, offer, true));
    return SendHelloRetryRequest(hello, offer.common_groups.front());
  }
  VM_TRY(DecideEarlyData(hello, offer, false));
  const KeyShareEntry& share = offer.shares[static_cast<size_t>(chosen)];
  ByteString group_name;
  GroupName(share.group, group_name);
  VM_TRY(engine_.ReportStatus(Concat("Selected Group: ", group_name)));

  KeyExchange& exchange = pending_.key_exchange;
  exchange = KeyExchange(KeyExchange::kServerRole);
  exchange.group = share.group;
  const CurveId curve = KeyExchange::CurveForGroup(share.group);
  if (curve != CurveId::kUnknown) {
    exchange.peer_key.curve_id = curve;
    VM_TRY(exchange.GenerateEcKeys());
  } else {
    VM_TRY(exchange.GenerateKeys(false, share.group, true));
  }
  // RFC 8446 section 4.2.8: a share that is no valid value of its group (a point off the curve
  // or at infinity, an FFDHE value not left-padded to the prime's length, as one of a smaller
  // group is) or that agrees on nothing (an all-zero X25519 or X448 secret, section 7.4.2) is
  // refused before the ServerHello commits to it.
  const bool padded = curve != CurveId::kUnknown ||
                      share.key_exchange.size() == static_cast<size_t>(exchange.key_size / 8);
  if (!padded || !exchange.SetPeerPublicKey(share.key_exchange).ok() ||
      !exchange.GetPaddedSharedSecret(shared_secret_).ok()) {
    shared_secret_.Clear();
    return Refuse(kAlertIllegalParameter,
                  Concat("The client's key share is not a valid public value of ", group_name,
                         " (RFC 8446 section 4.2.8)."));
  }
  pending_.session_id.Assign(hello.session_id);
  return SendServerFlight(hello, offer.selected_identity);
}

Status ServerHandshake::SendHelloRetryRequest(const ClientHelloMessage& hello, int group) {
  // RFC 8446 section 4.4.1: the first ClientHello is replaced by its hash.
  const ByteString first_hello_hash = TranscriptHash();
  engine_.transcript().Assign(ServerHello::MessageHash(first_hello_hash));
  VM_TRY(Send(ServerHello::WriteHelloRetryRequest(hello.session_id, pending_.cipher_suite, group),
              "HelloRetryRequest message sent"));
  VM_TRY(SendCompatibilityChangeCipherSpec(hello));
  pending_.hello_retry_requested = true;
  pending_.hello_retry_group = group;
  if (early_data_limit_ > 0) engine_.SkipEarlyData(early_data_limit_);
  return Status::Ok();
}

Status ServerHandshake::SendCompatibilityChangeCipherSpec(const ClientHelloMessage& hello) {
  // A client that sent a legacy_session_id asks for middlebox compatibility mode, in which the
  // server's first handshake message is followed by a ChangeCipherSpec in the clear (RFC 8446
  // appendix D.4); middleboxes that have seen no ChangeCipherSpec drop the encrypted records.
  if (hello.session_id.empty()) return Status::Ok();
  return engine_.SendRecord(ContentType::kChangeCipherSpec, 0x0303, std::string_view("\x01", 1));
}

Status ServerHandshake::DecideEarlyData(const ClientHelloMessage& hello, const Hello13& offer,
                                        bool retrying) {
  early_data_accepted_ = false;
  early_data_limit_ = 0;
  if (!hello.extensions.Find(kEarlyDataExtension)) return Status::Ok();
  // Refused, what the client sends under its early key is dropped up to the limit it was told;
  // for a ticket that did not open, up to the limit this server gives. A server that takes no
  // early data still skips a record's worth (RFC 8446 section 4.2.10 asks it to skip what fails
  // deprotection): a client whose ticket came from elsewhere sends some all the same.
  early_data_limit_ =
      std::max(kMaxFragment, static_cast<size_t>(std::max<int64_t>(
                                 0, offer.ticket_opened ? offer.ticket_max_early_data
                                                        : engine_.tls().max_early_data_size)));
  std::string_view refusal;
  if (retrying || pending_.hello_retry_requested) {
    refusal = "a HelloRetryRequest answers the ClientHello";
  } else if (offer.selected_identity != 0) {
    // RFC 8446 section 4.2.10: early data is keyed by the first identity alone.
    refusal = "the first pre-shared key is not accepted";
  } else if (offer.ticket_max_early_data <= 0) {
    refusal = "the ticket allows none";
  } else if (offer.ticket_suite != pending_.cipher_suite) {
    refusal = "the ticket's cipher suite is not the one chosen";
  } else {
    const int64_t now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    switch (EarlyDataGuard::Shared().Admit(offer.binder, offer.client_age_ms,
                                           now_ms - offer.ticket_created * 1000, now_ms)) {
      case EarlyDataGuard::Verdict::kAdmitted:
        break;
      case EarlyDataGuard::Verdict::kStale:
        refusal = "the ticket age is outside the freshness window";
        break;
      case EarlyDataGuard::Verdict::kReplayed:
        refusal = "the ClientHello was seen before";
        break;
      case EarlyDataGuard::Verdict::kFull:
        refusal = "too many ClientHellos are recorded";
        break;
    }
  }
  if (!refusal.empty()) return engine_.ReportStatus(Concat("Early data refused: ", refusal));
  early_data_accepted_ = true;
  return engine_.ReportStatus("Early data accepted");
}

Status ServerHandshake::ProcessPreSharedKey(const ClientHelloMessage& hello,
                                            const TlsExtension& extension, Hello13& offer) {
  int& selected = offer.selected_identity;
  selected = -1;
  TlsReader in(extension.body);
  std::vector<ByteString> identities, binders;
  std::vector<uint32_t> ages;
  TlsReader list;
  VM_TRY(in.ReadVector(2, list));
  while (!list.empty()) {
    uint32_t age = 0;
    ByteString identity;
    VM_TRY(list.ReadVector(2, identity));
    // The ticket's own time decides whether it resumes; the age that the client claims judges
    // only whether its early data is fresh.
    VM_TRY(list.ReadUInt32(age));
    identities.push_back(std::move(identity));
    ages.push_back(age);
  }
  // The binders end the extension and the ClientHello (RFC 8446 section 4.2.11); what precedes
  // them is what they authenticate.
  const size_t binders_size = in.rest().size();
  VM_TRY(in.ReadVector(2, list));
  VM_TRY(in.ExpectEnd());
  while (!list.empty()) {
    ByteString binder;
    VM_TRY(list.ReadVector(1, binder));
    binders.push_back(std::move(binder));
  }
  if (binders.size() != identities.size()) {
    return engine_.Fail(error::kTlsProtocol, "Invalid Pre-Shared Key extension");
  }
  const std::string_view raw = hello.raw_message;
  const std::string_view transcript = engine_.transcript();
  if (raw.size() < binders_size || transcript.size() < raw.size()) return error::kNotEnoughData;
  // After a HelloRetryRequest the binder covers the message_hash and the retry request too.
  const std::string_view binder_transcript = transcript.substr(0, transcript.size() - binders_size);

  const int64_t now = std::time(nullptr);
  for (size_t index = 0; index < identities.size(); ++index) {
    SessionTicket ticket;
    if (!ticket.Read(identities[index]).ok() || !ticket.IsFresh(now)) continue;
    if (!offer.ticket_opened) {
      offer.ticket_opened = true;
      offer.ticket_max_early_data = ticket.max_early_data;
    }
    const CipherSuite* suite = CipherSuite::FindById(ticket.cipher_suite);
    if (!suite || !suite->IsTls13()) continue;
    ByteString psk, binder;
    VM_TRY(KeySchedule::TicketPsk(ticket.cipher_suite, ticket.secret, "", psk));
    if (!KeySchedule::ComputePskBinder(ticket.cipher_suite, psk, binder_transcript, binder).ok() ||
        !ConstantTimeEquals(binder, binders[index])) {
      continue;
    }
    selected = static_cast<int>(index);
    uint32_t age_add = 0;
    VM_TRY(SessionTicket::AgeAdd(identities[index], age_add));
    // RFC 8446 section 4.2.11.1: the age in milliseconds plus age_add, modulo 2^32.
    offer.client_age_ms = static_cast<uint32_t>(ages[index] - age_add);
    offer.ticket_suite = ticket.cipher_suite;
    offer.ticket_max_early_data = ticket.max_early_data;
    offer.ticket_created = ticket.created;
    offer.binder = binders[index];
    pending_.psk.Assign(psk);
    KeySchedule::ClearSecret(psk);
    return Status::Ok();
  }
  return Status::Ok();
}

Status ServerHandshake::SendServerFlight(const ClientHelloMessage& hello, int selected_identity) {
  // Handshake keys, or early ones, read what comes after this ClientHello: it must end its record
  // (RFC 8446 section 5.1). One answered by a HelloRetryRequest changes no keys.
  VM_TRY(engine_.RequireRecordEnd("ClientHello"));
  ByteString share;
  VM_TRY(pending_.key_exchange.GetKeyShareBytes(share));
  VM_TRY(Send(ServerHello::Write13({.random = pending_.server_random,
                                    .session_id = hello.session_id,
                                    .cipher_suite = pending_.cipher_suite,
                                    .group = pending_.key_exchange.group,
                                    .key_share = share,
                                    .selected_identity = selected_identity}),
              "ServerHello message sent"));
  if (!pending_.hello_retry_requested) VM_TRY(SendCompatibilityChangeCipherSpec(hello));
  const WipedByteString psk(pending_.psk.view());
  const WipedByteString shared(shared_secret_.view());
  shared_secret_.Clear();
  VM_TRY(KeySchedule::DeriveHandshakeKeys(engine_, pending_, psk, shared));
  if (early_data_accepted_) {
    VM_TRY(KeySchedule::DeriveEarlyTrafficKeys(engine_, pending_, hello.raw_message));
  }

  VM_TRY(Send(ServerHello::WriteEncryptedExtensions(early_data_accepted_),
              "Encrypted Extensions message sent"));
  if (!flight12_.resumed) {
    if (engine_.settings().request_client_certificate) {
      if (!ParseNames(engine_.tls().tls13_signature_algorithms, ParseSignatureSchemeName,
                      offered_schemes_)
               .ok()) {
        return error::kTlsAlertSent;
      }
      VM_TRY(
          Send(CertificateRequest::Write13(pending_.certificate_request_context, offered_schemes_),
               "CertificateRequest message sent"));
      pending_.certificate_requested = true;
    }
    VM_TRY(SendCertificate13());
    VM_TRY(SendCertificateVerify13());
  }
  VM_TRY(SendFinished());

  VM_TRY(KeySchedule::DeriveApplicationKeys(engine_, pending_));
  VM_TRY(InstallKeys(engine_, false, pending_.cipher_suite, pending_.server_application_key,
                     pending_.server_application_iv));
  if (early_data_accepted_) {
    // The client's early data comes next, then its EndOfEarlyData under the same key (RFC 8446
    // section 4.5); the handshake key is kept for what follows.
    VM_TRY(InstallKeys(engine_, true, pending_.cipher_suite, pending_.early_traffic_key,
                       pending_.early_traffic_iv));
    engine_.AcceptEarlyData(early_data_limit_);
    engine_.set_phase(kPhaseAwaitEndOfEarlyData);
    return Status::Ok();
  }
  // Also ends what a HelloRetryRequest left to drop of the first ClientHello's early data.
  engine_.SkipEarlyData(early_data_limit_);
  engine_.set_phase(pending_.certificate_requested ? kPhaseAwaitCertificate : kPhaseAwaitFinished);
  return Status::Ok();
}

Status ServerHandshake::HandleEndOfEarlyData(std::string_view message) {
  VM_TRY(engine_.LogPacket("EndOfEarlyData", message));
  if (engine_.phase() != kPhaseAwaitEndOfEarlyData) {
    return engine_.FailUnexpectedMessage("EndOfEarlyData");
  }
  engine_.transcript().Append(message);
  // The client's handshake keys take over from its early ones (RFC 8446 section 5.1).
  VM_TRY(engine_.RequireRecordEnd("EndOfEarlyData"));
  VM_TRY(InstallKeys(engine_, true, pending_.cipher_suite, pending_.client_handshake_key,
                     pending_.client_handshake_iv));
  engine_.set_phase(kPhaseAwaitFinished);
  return engine_.ReportStatus("EndOfEarlyData message received");
}

Status ServerHandshake::SendFinished() {
  ByteString verify_data;
  VM_TRY(KeySchedule::ComputeFinishedVerifyData(engine_, pending_, true, verify_data));
  server_verify_data_ = verify_data;
  ByteString finished;
  TlsEngine::BeginHandshakeMessage(kFinished, finished);
  finished.Append(verify_data);
  return Send(std::move(finished), "Finished message sent");
}

ObjectArray<ByteString> ServerHandshake::OwnChain() {
  Certificate& own = engine_.own_certificate();
  ObjectArray<ByteString> ders;
  if (!own.X509()) return ders;
  ObjectArray<Certificate> chain;
  int status = 0;
  const ChainOptions options{.ca_store = engine_.tls().ca_certs,
                             .trusted_file_stores = engine_.ca_cert_file_paths(),
                             .flags = engine_.tls().security_flags};
  const Status built = own.GetChain(options, chain, status);
  // An untrusted root is no fault of a chain that ends in a certificate issued by itself.
  const bool self_issued_root =
      status == chain_status::kUntrusted && !chain.empty() && chain.back().IsIssuedBy(chain.back());
  if (!built.ok() || (status != 0 && !self_issued_root) || chain.empty()) {
    engine_.FireError(error::kTlsOwnChain, "Could not get certificate chain for our certificate")
        .Ignore();
    chain.clear();
    chain.push_back(own);
  }
  // The root is left out: a peer that trusts it has it already.
  const size_t count = chain.size() >= 2 ? chain.size() - 1 : chain.size();
  for (size_t index = 0; index < count; ++index) ders.emplace_back(chain[index].GetDer());
  return ders;
}

Status ServerHandshake::SendCertificate13() {
  CertificateMessage message;
  message.is_tls13 = true;
  message.request_context.Assign(pending_.certificate_request_context);
  message.certificates = OwnChain();
  ByteCursor out;
  BeginHandshakeMessage(out, kCertificate);
  message.Write(out);
  VM_TRY(Send(ByteString(out.data().view()), ""));
  return message.certificates.empty() ? Status::Ok()
                                      : engine_.ReportStatus("Certificate sent to peer");
}

Status ServerHandshake::SendCertificateVerify13() {
  const Certificate& own = engine_.own_certificate();
  if (!own.X509()) return Status::Ok();
  VM_TRY(engine_.LogPacket("Calc certificate verify, hsMessages:", engine_.transcript().view()));
  ByteString signature;
  VM_TRY(CertificateVerify::Sign13(own, pending_.local_signature_scheme, true, TranscriptHash(),
                                   signature));
  VM_TRY(engine_.LogPacket("Calc certificate verify, signature:", signature.view()));
  CertificateVerifyMessage message{.signature_scheme = pending_.local_signature_scheme,
                                   .signature = std::move(signature)};
  ByteCursor out;
  BeginHandshakeMessage(out, kCertificateVerify);
  message.Write(out);
  return Send(ByteString(out.data().view()), "");
}

Status ServerHandshake::HandleCertificate(std::string_view message) {
  VM_TRY(engine_.ReportStatus("Certificate message received"));
  if (engine_.phase() != kPhaseAwaitCertificate)
    return engine_.FailUnexpectedMessage("Certificate");
  engine_.transcript().Append(message);
  // The client's chain is judged as a client judges a server's; the application has the last
  // word through the certificate event.
  VM_TRY(PeerCertificateCheck::OnCertificate(engine_, pending_, message.substr(4), engine_.tls13(),
                                             peer_signature_algorithm_));
  engine_.set_phase(kPhaseAwaitCertificateVerify);
  return Status::Ok();
}

Status ServerHandshake::HandleCertificateVerify(std::string_view message) {
  VM_TRY(engine_.ReportStatus("CertificateVerify message received"));
  const bool expected = engine_.tls13() ? engine_.phase() == kPhaseAwaitCertificateVerify
                                        : flight12_.certificate_verify_expected;
  if (!expected || !pending_.peer_certificate.X509()) {
    return engine_.FailUnexpectedMessage("CertificateVerify");
  }
  bool valid = false;
  if (engine_.tls13()) {
    CertificateVerifyMessage verify;
    size_t offset = 4;
    VM_TRY(verify.Parse(message, offset));
    pending_.remote_signature_scheme = verify.signature_scheme;
    if (!CertificateVerify::IsAcceptablePeerScheme13(verify.signature_scheme, offered_schemes_)) {
      return Refuse(kAlertIllegalParameter,
                    Concat("The client's CertificateVerify is signed with the scheme ",
                           HexId(verify.signature_scheme),
                           ", which the CertificateRequest did not offer (RFC 8446 section "
                           "4.4.3)."));
    }
    VM_TRY(CertificateVerify::Verify13(pending_.peer_certificate, verify.signature_scheme, false,
                                       TranscriptHash(), verify.signature, valid));
  } else {
    TlsReader in(message.substr(4));
    int pair = -1;
    if (pending_.version >= 0x0303) {
      uint32_t value = 0;
      VM_TRY(in.ReadUInt16(value));
      pair = static_cast<int>(value);
      // Only the pairs that the CertificateRequest listed (RFC 5246 section 7.4.8).
      if (pair != 0x0401 && pair != 0x0202) {
        return Refuse(kAlertIllegalParameter,
                      Concat("The client's CertificateVerify is signed with the pair ", HexId(pair),
                             ", which the CertificateRequest did not list (RFC 5246 section "
                             "7.4.8)."));
      }
    }
    ByteString signature;
    VM_TRY(in.ReadVector(2, signature));
    VM_TRY(in.ExpectEnd());
    VM_TRY(CertificateVerify::Verify12(pending_.peer_certificate, pair, engine_.transcript(),
                                       signature, valid));
    if (valid) {
      const AsymmetricKey* key = pending_.peer_certificate.GetKey();
      const bool rsa = key && key->kind == AsymmetricKey::Kind::kRsa;
      const std::string_view hash = pair >= 0 ? CertificateVerify::HashNameOfAlgorithmPair(pair)
                                    : rsa     ? "MD5SHA1"
                                              : "SHA1";
      PeerCertificateCheck::FormatSignatureAlgorithm(&pending_.peer_certificate, hash, false,
                                                     peer_signature_algorithm_);
    }
  }
  if (!valid) {
    VM_TRY(engine_.ReportStatus("Could not validate client certificate verify message"));
    VM_TRY(engine_.SendAlert(kAlertFatal, kAlertDecryptError));
    return engine_.Fail(error::kTlsProtocol, "Could not verify certificate verify signature");
  }
  engine_.transcript().Append(message);
  flight12_.certificate_verify_expected = false;
  engine_.set_phase(kPhaseAwaitFinished);
  return Status::Ok();
}

Status ServerHandshake::VerifyClientFinished(std::string_view message) {
  ByteString expected;
  VM_TRY(KeySchedule::ComputeFinishedVerifyData(engine_, pending_, false, expected));
  if (!ConstantTimeEquals(expected, message.substr(4))) {
    VM_TRY(engine_.SendAlert(kAlertFatal, kAlertHandshakeFailure));
    return engine_.Fail(error::kTlsVerification, "Could not verify the Finished message received");
  }
  client_verify_data_ = expected;
  VM_TRY(engine_.ReportStatus("Finished message received and verified successfully"));
  engine_.transcript().Append(message);
  return Status::Ok();
}

Status ServerHandshake::HandleFinished(std::string_view message) {
  if (engine_.phase() != kPhaseAwaitFinished) return engine_.FailUnexpectedMessage("Finished");
  VM_TRY(VerifyClientFinished(message));
  // The client's application keys read what follows (RFC 8446 section 5.1).
  VM_TRY(engine_.RequireRecordEnd("Finished"));
  VM_TRY(InstallKeys(engine_, true, pending_.cipher_suite, pending_.client_application_key,
                     pending_.client_application_iv));
  engine_.NotePeerFinished();
  VM_TRY(KeySchedule::DeriveResumptionMasterSecret(engine_, pending_));
  VM_TRY(ReportNegotiated());
  VM_TRY(SendNewSessionTicket());
  engine_.set_phase(kPhaseComplete);
  completed_ = true;
  return engine_.NotifyHandshakeDone();
}

Status ServerHandshake::SendNewSessionTicket() {
  SessionTicket ticket(kTls13, pending_.cipher_suite, pending_.resumption_master_secret);
  ticket.max_early_data = std::max(0, engine_.tls().max_early_data_size);
  NewSessionTicketMessage message(true);
  VM_TRY(ticket.Write(message.ticket));
  VM_TRY(SessionTicket::AgeAdd(message.ticket, message.age_add));
  if (ticket.max_early_data > 0) {
    message.SetMaxEarlyData(static_cast<uint32_t>(ticket.max_early_data));
  }
  ByteCursor out;
  BeginHandshakeMessage(out, kNewSessionTicket);
  message.Write(out);
  return Send(ByteString(out.data().view()), "NewSessionTicket message sent");
}

}  // namespace vellumark
