#include <algorithm>
#include <vector>

#include "core/number_util.h"
#include "core/string_list.h"
#include "crypto/provider/provider_settings.h"
#include "tls/cipher_suite.h"
#include "tls/handshake/client_handshake.h"
#include "tls/handshake/key_schedule.h"
#include "tls/tls_engine.h"
#include "tls/tls_names.h"

namespace vellumark {
namespace {

constexpr int kTls13 = 0x0304;
constexpr std::string_view kFipsTls13Groups =
    "ecdhe_secp256r1,ecdhe_secp384r1,ecdhe_secp521r1,ffdhe_2048,ffdhe_3072,ffdhe_4096";

StringList SplitSetting(std::string_view text) {
  return StringList::Split(text, ",", {.skip_empty = true, .trim_blanks = true});
}

ByteString DescribeEnabledVersions(const TlsEngine& engine) {
  ByteString text("Enabling TLS versions: ");
  constexpr struct {
    int version;
    std::string_view name;
  } kVersions[] = {{0x0304, "TLS1.3 "},
                   {0x0303, "TLS1.2 "},
                   {0x0302, "TLS1.1 "},
                   {0x0301, "TLS1.0 "},
                   {0x0300, "SSL3.0"}};
  for (const auto& v : kVersions) {
    if (engine.ProtocolEnabled(v.version)) text.Append(v.name);
  }
  return text;
}

}  // namespace

void ClientHandshake::LoadResumableSession() {
  offered_session_id_.Clear();
  // A master secret of the session hash is resumed only by a hello that asks for the hash again
  // (RFC 7627 section 5.3); without it the handshake is a full one.
  if (last_session_.CanResume(engine_.settings().allow_resumption, engine_.host_name(),
                              engine_.peer_port()) &&
      !last_session_.session_id.empty() && !last_session_.HasTls13Ticket() &&
      (!last_session_.extended_master_secret || engine_.tls().use_extended_master_secret)) {
    offered_session_id_ = last_session_.session_id;
    pending_.master_secret.Assign(last_session_.secret);
  }
  pending_.session_id = offered_session_id_;
}

Status ClientHandshake::BuildOfferedSuites(int max_version) {
  StringList ids;
  CipherSuite::BuildEnabledList(engine_.cipher_list(), max_version,
                                engine_.settings().allow_export_suites,
                                engine_.tls().enabled_protocols, ids);
  offered_suites_.clear();
  for (const auto& id : ids) offered_suites_.push_back(static_cast<int>(TextToLong(id)));
  ByteString text;
  FormatCipherSuiteList(ids, text);
  return engine_.ReportStatus(text);
}

Status ClientHandshake::SendHello(int version, ExtensionList& extensions) {
  ClientHelloMessage hello;
  hello.version = version;
  hello.random = pending_.client_random;
  hello.session_id = pending_.session_id;
  hello.cipher_suites = offered_suites_;
  hello.compression_methods = {0};
  offered_extensions_.clear();
  for (const TlsExtension& extension : extensions) offered_extensions_.push_back(extension.type);
  hello.extensions = std::move(extensions);
  ByteCursor out;
  BeginHandshakeMessage(out, kClientHello);
  hello.Write(out);
  PatchHandshakeLength(out);
  ByteString message = out.data();
  if (psk_offered_ && version == 0x0303 && engine_.ProtocolEnabled(kTls13)) {
    // The binder covers the hello up to the binders, behind what the transcript holds already:
    // the message_hash and the HelloRetryRequest of a second hello (RFC 8446 section 4.2.11.2).
    const size_t binders = psk_.size() + 3;
    const CipherSuite* suite = CipherSuite::FindById(last_session_.cipher_suite);
    VM_TRY(engine_.LogPacket("CalcPSKBinder ClientHello", message));
    VM_TRY(engine_.LogPacket("CalcPSKBinder Cipher", suite ? suite->cipher_name() : ""));
    ByteString binder;
    VM_TRY(KeySchedule::ComputePskBinder(
        last_session_.cipher_suite, psk_,
        Concat(engine_.transcript(), message.view().substr(0, message.size() - binders)), binder));
    std::copy(binder.begin(), binder.end(), message.end() - binder.size());
  }
  VM_TRY(engine_.LogPacket("ClientHello", message));
  VM_TRY(engine_.SendHandshakeMessage(message));
  return engine_.ReportStatus("ClientHello message sent");
}

Status ClientHandshake::SendClientHello() {
  engine_.set_phase(kPhaseClientHelloSent);
  change_cipher_spec_received_ = false;
  VM_TRY(MakeHelloRandom(32, pending_.client_random));
  LoadResumableSession();
  const uint16_t version = engine_.GetMaxLegacyVersion();
  if (version == 0) return error::kTlsUnsupported;
  pending_.client_hello_version = version;
  // On a renegotiation the records keep the version that the connection negotiated, whatever
  // the hello offers (RFC 5246 7.4.1.2 and appendix E.1); a TLS 1.0 or 1.1 server takes no other.
  if (established_) {
    engine_.set_pending_version(current_.version);
  } else {
    engine_.set_pending_version(version);
    engine_.set_record_version(version);
  }
  VM_TRY(engine_.ReportStatus(DescribeEnabledVersions(engine_)));
  VM_TRY(BuildOfferedSuites(version));
  ExtensionList extensions;
  VM_TRY(WriteClientHelloExtensions(extensions));
  return SendHello(version, extensions);
}

Status ClientHandshake::WriteClientHelloExtensions(ExtensionList& extensions) {
  const TlsSettings& tls = engine_.tls();
  if (IsHostName(engine_.host_name())) {
    extensions.Append(kServerNameExtension).WriteServerName(engine_.host_name());
  }
  bool ecc = false;
  for (const int suite : offered_suites_) ecc = ecc || CipherSuite::IsEccSuiteId(suite);
  if (ecc) {
    std::vector<int> groups;
    for (const auto& name : SplitSetting(tls.tls12_supported_groups)) {
      int id = 0;
      if (ParseGroupName(name, id) != 0) return error::kFailed;
      groups.push_back(id);
    }
    extensions.Append(kSupportedGroupsExtension).WriteGroups(groups);
    extensions.Append(kEcPointFormatsExtension).SetBody(std::string_view("\0", 1), 1);
  }
  offered_pairs_.clear();
  if (engine_.ProtocolEnabled(0x0303) && !tls.tls12_signature_algorithms.empty()) {
    ByteString pairs;
    ParseTls12SignatureAlgorithms(tls.tls12_signature_algorithms, pairs);
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
      offered_pairs_.push_back(ByteAt(pairs, i) << 8 | ByteAt(pairs, i + 1));
    }
    if (!offered_pairs_.empty()) {
      extensions.Append(kSignatureAlgorithmsExtension).WriteSignatureSchemes(offered_pairs_);
    }
  }
  offered_alpn_ = engine_.alpn_protocols();
  if (!offered_alpn_.empty()) extensions.Append(kAlpnExtension).WriteAlpn(offered_alpn_);
  if (tls.use_extended_master_secret) extensions.Append(kExtendedMasterSecretExtension);
  // RFC 5746 section 3.4: every hello signals secure renegotiation, whether or not this client
  // will renegotiate: the signal tells the server that the client knows the rule, and a server
  // that requires it refuses a hello without it. Empty on the first handshake, the own
  // verify_data on a renegotiation (section 3.5), which runs only when it is allowed.
  extensions.Append(kRenegotiationInfoExtension).SetBody(client_verify_data_, 1);
  // The ticket goes with the session id that the server echoes when it takes it (RFC 5077
  // section 3.4), or not at all.
  TlsExtension& ticket = extensions.Append(kSessionTicketExtension);
  if (!offered_session_id_.empty() && last_session_.HasTls12Ticket()) {
    ticket.body = last_session_.ticket;
  }
  return Status::Ok();
}

Status ClientHandshake::SendClientHello13() {
  engine_.set_phase(kPhaseClientHelloSent);
  change_cipher_spec_received_ = false;
  const bool second = pending_.hello_retry_requested && !engine_.transcript().empty();
  if (!second) {
    VM_TRY(MakeHelloRandom(32, pending_.client_random));
    // No session id of middlebox compatibility is made (RFC 8446 appendix D.4 leaves it open);
    // only that of a TLS 1.2 session, which a TLS 1.2 server may resume.
    LoadResumableSession();
  }
  psk_offered_ = false;
  const CipherSuite* ticket_suite = CipherSuite::FindById(last_session_.cipher_suite);
  if (last_session_.CanResume(engine_.settings().allow_resumption, engine_.host_name(),
                              engine_.peer_port()) &&
      last_session_.HasTls13Ticket() && ticket_suite && ticket_suite->IsTls13()) {
    VM_TRY(KeySchedule::TicketPsk(last_session_.cipher_suite, last_session_.secret,
                                  last_session_.nonce, psk_));
    psk_offered_ = true;
  }
  pending_.client_hello_version = 0x0303;
  if (!second && !engine_.tls13()) {
    engine_.set_pending_version(0x0303);
    engine_.set_record_version(0x0303);
  }
  VM_TRY(engine_.ReportStatus(DescribeEnabledVersions(engine_)));
  VM_TRY(BuildOfferedSuites(kTls13));
  ExtensionList extensions;
  VM_TRY(BuildClientHello13(extensions));
  return SendHello(0x0303, extensions);
}

Status ClientHandshake::BuildClientHello13(ExtensionList& extensions) {
  const TlsSettings& tls = engine_.tls();
  std::vector<int> versions = {kTls13};
  for (const int version : {0x0303, 0x0302, 0x0301, 0x0300}) {
    if (engine_.ProtocolEnabled(version)) versions.push_back(version);
  }
  extensions.Append(kSupportedVersionsExtension).WriteVersionList(versions);
  VM_TRY(AddKeyShares(extensions));
  if (pending_.hello_retry_requested && !pending_.cookie.empty()) {
    extensions.Append(kCookieExtension).WriteCookie(pending_.cookie);
  }
  extensions.Append(kPskKeyExchangeModesExtension).SetBody(std::string_view("\1", 1), 1);
  if (IsHostName(engine_.host_name())) {
    extensions.Append(kServerNameExtension).WriteServerName(engine_.host_name());
  }
  offered_schemes_.clear();
  for (const auto& name : SplitSetting(tls.tls13_signature_algorithms)) {
    int id = 0;
    if (ParseSignatureSchemeName(name, id) != 0) return error::kFailed;
    offered_schemes_.push_back(id);
  }
  extensions.Append(kSignatureAlgorithmsExtension).WriteSignatureSchemes(offered_schemes_);
  offered_pairs_ = offered_schemes_;
  offered_alpn_ = engine_.alpn_protocols();
  if (!offered_alpn_.empty()) extensions.Append(kAlpnExtension).WriteAlpn(offered_alpn_);
  if (tls.use_extended_master_secret) extensions.Append(kExtendedMasterSecretExtension);
  // RFC 5746 section 3.4: a hello that may settle on TLS 1.2 or below signals secure
  // renegotiation, whatever the renegotiation setting, or a server that requires it refuses the
  // handshake; such a server refuses a hello of TLS 1.3 alone without it too, before it knows the
  // version. A TLS 1.3 server ignores it. This is always a first handshake, so it is empty.
  extensions.Append(kRenegotiationInfoExtension).SetBody(std::string_view(), 1);
  if (!psk_offered_) {
    // A server that settles on TLS 1.2 resumes a ticket only when the hello carries it; its
    // session id alone, made up for the ticket (RFC 5077 section 3.4), is in no server's cache.
    // A TLS 1.3 server ignores the extension.
    TlsExtension& ticket = extensions.Append(kSessionTicketExtension);
    if (!offered_session_id_.empty() && last_session_.HasTls12Ticket()) {
      ticket.body = last_session_.ticket;
    }
    return Status::Ok();
  }
  // RFC 8446 section 4.2.11: one identity, always the last extension; its binder is filled in
  // once the rest of the hello is known.
  const int64_t age = TlsSession::NowMilliseconds() - last_session_.created + last_session_.age_add;
  const size_t hash_length = psk_.size();
  ByteCursor body;
  body.WriteUInt16(static_cast<uint32_t>(last_session_.ticket.size() + 6));
  body.WriteUInt16(static_cast<uint32_t>(last_session_.ticket.size()));
  body.WriteBytes(last_session_.ticket);
  body.WriteUInt32(static_cast<uint32_t>(age & 0xFFFFFFFF));
  body.WriteUInt16(static_cast<uint32_t>(hash_length + 1));
  body.WriteUInt8(static_cast<uint32_t>(hash_length));
  body.WriteBytes(ByteString(hash_length, '\0'));
  extensions.Append(kPreSharedKeyExtension).body = body.data();
  return Status::Ok();
}

Status ClientHandshake::AddKeyShares(ExtensionList& extensions) {
  const TlsSettings& tls = engine_.tls();
  offered_groups_.clear();
  // RFC 8446 section 4.1.2: the second hello after a HelloRetryRequest repeats the first one's
  // key shares, unless the retry names a group: then it carries one share, of that group. A
  // server that retries only for its cookie has no other share to choose from.
  const bool retry_for_group = pending_.hello_retry_requested && pending_.hello_retry_group > 0;
  const bool repeat_shares = pending_.hello_retry_requested && !retry_for_group;
  ObjectArray<KeyExchange> first_shares = std::move(key_shares_);
  key_shares_.clear();
  std::vector<int> share_groups;
  std::vector<ByteString> share_keys;
  for (const auto& name : SplitSetting(tls.tls13_supported_groups)) {
    if (FipsMode && kFipsTls13Groups.find(name.view()) == std::string_view::npos) continue;
    int id = 0;
    if (ParseGroupName(name, id) != 0) return error::kFailed;
    offered_groups_.push_back(id);
    const auto first = std::find_if(first_shares.begin(), first_shares.end(),
                                    [&](const KeyExchange& k) { return k.group == id; });
    const bool share = retry_for_group ? id == pending_.hello_retry_group
                       : repeat_shares ? first != first_shares.end()
                                       : tls.tls13_key_share_groups.Contains(name.view());
    if (!share) continue;
    KeyExchange exchange;
    if (repeat_shares) {
      exchange = std::move(*first);
    } else if (KeyExchange::CurveForGroup(id) != CurveId::kUnknown) {
      exchange.is_ec = true;
      exchange.group = id;
      exchange.peer_key.curve_id = KeyExchange::CurveForGroup(id);
      VM_TRY(exchange.GenerateEcKeys());
    } else {
      VM_TRY(exchange.GenerateKeys(false, id, true));
    }
    ByteString key;
    VM_TRY(exchange.GetKeyShareBytes(key));
    VM_TRY(engine_.LogPacket("send keyshare pbk", key));
    share_groups.push_back(id);
    share_keys.push_back(std::move(key));
    key_shares_.push_back(std::move(exchange));
  }
  extensions.Append(kSupportedGroupsExtension).WriteGroups(offered_groups_);
  extensions.Append(kKeyShareExtension).WriteKeyShares(share_groups, share_keys);
  return Status::Ok();
}

}  // namespace vellumark
