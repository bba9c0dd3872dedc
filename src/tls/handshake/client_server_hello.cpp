/*
 * Takes the client from the server's ServerHello to its certificate messages, in TLS 1.3 and
 * below. A ServerHello is checked against what the hello offered and its choices go into pending_,
 * which later messages read and extend. The engine's phase decides which TLS 1.3 message may
 * follow: 30 after the ServerHello, 31 after EncryptedExtensions, 3 after a CertificateRequest, 4
 * after the Certificate, then kPhaseAwaitFinished, to which a resumed handshake jumps from 30. A
 * HelloRetryRequest rewrites the transcript and sends a second hello instead. A lower version goes
 * to the path of TLS 1.2, where flight steps order the certificate messages.
 */
#include <algorithm>

#include "tls/cipher_suite.h"
#include "tls/handshake/certificate_check.h"
#include "tls/handshake/certificate_request.h"
#include "tls/handshake/client_handshake.h"
#include "tls/handshake/key_schedule.h"
#include "tls/handshake/own_certificate.h"
#include "tls/tls_engine.h"
#include "tls/tls_names.h"

namespace vellumark {
namespace {

constexpr int kTls12 = 0x0303;
constexpr int kTls13 = 0x0304;

/// RFC 8446 section 4.1.3.
constexpr std::string_view kHelloRetryRandom =
    "\xCF\x21\xAD\x74\xE5\x9A\x61\x11\xBE\x1D\x8C\x02\x1E\x65\xB8\x91"
    "\xC2\xA2\x11\x16\x7A\xBB\x8C\x5E\x07\x9E\x09\xE2\xC8\xA8\x33\x9C";
constexpr std::string_view kDowngradeTls12 = "DOWNGRD\x01";
// The explicit length keeps the final zero byte, at which the one-argument constructor would stop:
// the view would then have 7 bytes and never equal the 8-byte tail of a random.
constexpr std::string_view kDowngradeTls11("DOWNGRD\x00", 8);

constexpr std::string_view kNoCommonAlgorithm =
    "Error during handshake: The client and server cannot communicate, because they do not "
    "possess a common algorithm.";

constexpr std::string_view kHelloRetryGroups =
    "ecdhe_x25519,ecdhe_x448,ecdhe_secp256r1,ecdhe_secp384r1,ecdhe_secp521r1,ffdhe_2048,"
    "ffdhe_3072,ffdhe_4096,ffdhe_6144,ffdhe_8192";

bool Contains(const std::vector<int>& list, int value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

bool ClientHandshake::IsServerVersionAcceptable(int version) const {
  switch (version) {
    case 0x0300:
    case 0x0301:
    case 0x0302:
      return engine_.ProtocolEnabled(version);
    case kTls12:
      return engine_.ProtocolEnabled(kTls12) || engine_.ProtocolEnabled(kTls13);
    case kTls13:
      return engine_.ProtocolEnabled(kTls13);
    default:
      return false;
  }
}

// Handles three answers to the hello: a lower version, passed on whole to ProcessServerHello; a
// HelloRetryRequest; and a TLS 1.3 ServerHello, which ends with the handshake keys derived. The
// helpers rely on the order of the checks: extensions first, then the suite, then the pre-shared
// key.
Status ClientHandshake::ProcessServerHello13(std::string_view body) {
  VM_TRY(engine_.ReportStatus("ServerHello message received"));
  if (engine_.phase() != kPhaseClientHelloSent) return engine_.FailUnexpectedMessage("ServerHello");
  ServerHelloMessage hello;
  size_t offset = 0;
  VM_TRY(hello.Parse(body, offset));
  const int version = hello.GetVersion();
  if (!IsServerVersionAcceptable(version))
    return engine_.Fail(error::kTlsProtocol, kNoCommonAlgorithm);
  if (version != kTls13) {
    // RFC 8446 section 4.1.3: a server able to speak TLS 1.3 marks a lower choice, so the
    // sentinel of either lower version betrays an attacker's downgrade.
    const std::string_view tail = hello.random.view().substr(hello.random.size() - 8);
    if (tail == kDowngradeTls12 || tail == kDowngradeTls11) {
      return Refuse(kAlertIllegalParameter,
                    Concat("The server chose ", VersionName(version),
                           ", but its random ends in the downgrade sentinel of a server that "
                           "speaks TLS 1.3 (RFC 8446 section 4.1.3): someone between may have "
                           "removed TLS 1.3 from the hello."));
    }
    // ProcessServerHello parses the same body again from its start and repeats the phase check, so
    // the phase must still be kPhaseClientHelloSent here.
    engine_.set_tls13(false);
    return ProcessServerHello(body);
  }
  pending_.server_random = hello.random;
  VM_TRY(engine_.LogPacket("ServerRandom", hello.random));
  engine_.set_tls13(true);
  pending_.version = kTls13;
  // TLS 1.3 records carry 0x0303 in their header, so both engine versions are set to TLS 1.2,
  // while pending_.version holds the negotiated 0x0304 that OnCertificate and OnCertificateRequest
  // test.
  engine_.set_pending_version(kTls12);
  engine_.set_record_version(kTls12);

  // A HelloRetryRequest has the message type and layout of a ServerHello and differs by this fixed
  // random, so the comparison must come before the extensions are judged: the two forms permit
  // different ones.
  const bool retry = hello.random == kHelloRetryRandom;
  // The flag is set below once a first retry has passed these checks, which limits the handshake
  // to one retry and keeps a server from asking for hellos without end.
  if (retry && pending_.hello_retry_requested) {
    return Refuse(kAlertUnexpectedMessage, "The server sent a second HelloRetryRequest.");
  }
  VM_TRY(CheckServerHelloExtensions(
      hello.extensions, retry ? ServerHelloForm::kHelloRetryRequest : ServerHelloForm::kTls13));
  VM_TRY(AcceptSuite13(hello, retry));
  VM_TRY(AcceptPreSharedKey13(hello, retry));
  if (retry) {
    // Set before the second hello goes out, because AcceptSuite13 reads it to hold the next
    // ServerHello to the suite stored now. The cookie must also be in pending_ before
    // ProcessHelloRetryRequest, which treats an empty one as absent.
    pending_.hello_retry_requested = true;
    VM_TRY(hello.GetCookie(pending_.cookie));
    return ProcessHelloRetryRequest(hello);
  }
  if (!hello.HasExtension(kKeyShareExtension)) {
    // RFC 8446 section 4.2.8: without a pre-shared key the key share is the only key exchange.
    return Refuse(kAlertMissingExtension, "The server's TLS 1.3 ServerHello has no key_share.");
  }
  KeyShareEntry entry;
  VM_TRY(hello.GetKeyShare(entry));
  ByteString group_name;
  GroupName(entry.group, group_name);
  VM_TRY(engine_.ReportStatus(Concat("Selected Group: ", group_name)));
  // Finds the client's own key exchange for the server's group. A group that was offered without a
  // share has no entry here and is refused too: the server would have had to ask for it with a
  // HelloRetryRequest.
  const auto share = std::find_if(key_shares_.begin(), key_shares_.end(),
                                  [&](const KeyExchange& k) { return k.group == entry.group; });
  if (share == key_shares_.end()) {
    return Refuse(kAlertIllegalParameter, Concat("The server's key share is for ", group_name,
                                                 ", for which the hello offered none."));
  }
  pending_.key_exchange = *share;
  VM_TRY(engine_.LogPacket("group_key", entry.key_exchange));
  if (!pending_.key_exchange.SetPeerPublicKey(entry.key_exchange).ok()) {
    return Refuse(
        kAlertIllegalParameter,
        Concat("The server's key share is not a valid public value of ", group_name, "."));
  }
  // The server's handshake keys read what follows (RFC 8446 section 5.1); a HelloRetryRequest,
  // which changes none, has been answered above.
  VM_TRY(engine_.RequireRecordEnd("ServerHello"));
  // psk_ goes in only when resumed_ is set, that is, when AcceptPreSharedKey13 found the offered
  // key selected. A key that the server passed over must stay out, or the two sides would derive
  // different secrets.
  VM_TRY(KeySchedule::DeriveHandshakeKeys(engine_, pending_, resumed_ ? psk_.view() : ""));
  engine_.set_phase(30);
  return Status::Ok();
}

// Runs for a HelloRetryRequest as well as for a ServerHello and stores the suite in pending_, so
// that the second run can compare with the first. Once it has returned Ok, FindById is known to
// give a suite for this id, which AcceptPreSharedKey13 dereferences without a test.
Status ClientHandshake::AcceptSuite13(const ServerHelloMessage& hello, bool retry) {
  // RFC 8446 section 4.1.3: legacy_session_id_echo is what the ClientHello sent, to the byte.
  if (hello.session_id != offered_session_id_) {
    return Refuse(kAlertIllegalParameter,
                  "The server's legacy_session_id_echo is not the session id of the hello.");
  }
  VM_TRY(engine_.ReportStatus("Selected TLS Version: TLS1.3"));
  pending_.session_id = hello.session_id;
  const CipherSuite* suite = CipherSuite::FindById(hello.cipher_suite);
  if (!IsSuiteOffered(hello.cipher_suite) || !suite || !suite->IsTls13()) {
    return Refuse(kAlertIllegalParameter,
                  Concat("The server chose the cipher suite ", HexId(hello.cipher_suite),
                         ", which the hello did not offer for TLS 1.3."));
  }
  // RFC 8446 section 4.1.4: the ServerHello keeps the suite of the HelloRetryRequest.
  if (!retry && pending_.hello_retry_requested && hello.cipher_suite != pending_.cipher_suite) {
    return Refuse(kAlertIllegalParameter,
                  "The server's ServerHello chose another cipher suite than its "
                  "HelloRetryRequest.");
  }
  VM_TRY(engine_.ReportStatus(Concat("Selected cipher suite: ", suite->FormatNameAndId())));
  pending_.cipher_suite = hello.cipher_suite;
  // The hash follows from the suite just stored, so this must come after it; the transcript hashes
  // of a retry and of the CertificateVerify depend on it.
  pending_.SelectPrfHash();
  return Status::Ok();
}

// Decides whether this handshake resumes. An answer without pre_shared_key is a normal outcome, a
// full handshake with resumed_ false. The flag later picks the secret for the handshake keys and
// lets ProcessEncryptedExtensions skip the certificate messages.
Status ClientHandshake::AcceptPreSharedKey13(const ServerHelloMessage& hello, bool retry) {
  resumed_ = false;
  if (!hello.HasExtension(kPreSharedKeyExtension)) return Status::Ok();
  // One identity was offered, and its suite's hash must be the one selected (RFC 8446 4.2.11).
  int identity = -1;
  VM_TRY(hello.GetSelectedIdentity(identity));
  // The ticket is tied to a hash, not to a whole suite: a session made with TLS_AES_128_GCM_SHA256
  // may go on with TLS_CHACHA20_POLY1305_SHA256, but not with TLS_AES_256_GCM_SHA384, whose hash
  // is SHA-384.
  const CipherSuite* ticket_suite = CipherSuite::FindById(last_session_.cipher_suite);
  if (!psk_offered_ || identity != 0 || retry || !ticket_suite ||
      ticket_suite->prf_hash() != CipherSuite::FindById(hello.cipher_suite)->prf_hash()) {
    return Refuse(kAlertIllegalParameter,
                  "The server selected a pre-shared key that the hello did not offer, or one "
                  "whose hash is not that of the chosen cipher suite.");
  }
  resumed_ = true;
  return Status::Ok();
}

// Works in two parts: first the request is checked and its group left in pending_, then the
// transcript is rewritten before SendClientHello13, so that the second hello follows the hash of
// the first.
Status ClientHandshake::ProcessHelloRetryRequest(const ServerHelloMessage& hello) {
  int group = -1;
  VM_TRY(hello.GetSelectedGroup(group));
  // A group of -1 means that the request has no key_share, which is accepted if it brought a
  // cookie.
  if (group >= 0) {
    bool known = false;
    for (const auto& name : StringList::Split(kHelloRetryGroups, ",")) {
      int id = 0;
      known = known || (ParseGroupName(name, id) == 0 && id == group);
    }
    if (!known) {
      return Refuse(
          kAlertDecodeError,
          Concat("The server's HelloRetryRequest asks for the unknown group ", group, "."));
    }
    // RFC 8446 section 4.1.4: the group must be one offered, and not one that got a share.
    const bool shared = std::any_of(key_shares_.begin(), key_shares_.end(),
                                    [&](const KeyExchange& k) { return k.group == group; });
    if (!Contains(offered_groups_, group) || shared) {
      return Refuse(kAlertIllegalParameter,
                    "The server's HelloRetryRequest asks for a group that the hello did not "
                    "offer, or for one that it gave a key share.");
    }
    pending_.hello_retry_group = group;
  } else if (pending_.cookie.empty()) {
    // A HelloRetryRequest that would change nothing in the second hello (RFC 8446 4.1.4).
    return Refuse(kAlertIllegalParameter,
                  "The server's HelloRetryRequest would change nothing in the second hello.");
  }
  // RFC 8446 section 4.4.1: the first ClientHello gives way to its hash in a message_hash.
  ByteString& transcript = engine_.transcript();
  // A view into the transcript's own bytes, so both parts are copied into strings of their own
  // before the Clear below; after it `all` must not be read.
  const std::string_view all = transcript;
  ByteString retry_message;
  ByteString first_hello;
  {
    // The HelloRetryRequest is the last message of the transcript; its header gives its length.
    size_t at = 0;
    size_t last = 0;
    // Walks from header to header, a header being 1 byte of type and 3 of length. With a first
    // hello of 204 bytes and a request of 88, `at` goes 0, 204, 292 and `last` stops at 204, so
    // the split falls between the two.
    while (at + 4 <= all.size()) {
      last = at;
      at += 4 + ((static_cast<size_t>(ByteAt(all, at + 1)) << 16) |
                 (static_cast<size_t>(ByteAt(all, at + 2)) << 8) | ByteAt(all, at + 3));
    }
    first_hello.Assign(all.substr(0, last));
    retry_message.Assign(all.substr(last));
  }
  ByteString hash;
  VM_TRY(pending_.HashForPrf(first_hello, hash));
  transcript.Clear();
  // Builds the synthetic message by hand: the type, a 3-byte length whose upper two bytes are
  // zero, then the hash. SHA-256 gives the length 00 00 20 and SHA-384 gives 00 00 30.
  transcript.AppendChar(static_cast<char>(kMessageHash));
  transcript.Append(std::string_view("\0\0", 2));
  transcript.AppendChar(static_cast<char>(hash.size()));
  transcript.Append(hash);
  transcript.Append(retry_message);
  return SendClientHello13();
}

// Handles the ServerHello of TLS 1.2 and below. It stores version, random and suite in pending_,
// then decides between a full handshake, left at phase 1, and a resumed one, which gets its keys
// here and goes straight to waiting for the Finished.
Status ClientHandshake::ProcessServerHello(std::string_view body) {
  VM_TRY(engine_.ReportStatus("ServerHello message received"));
  if (engine_.phase() != kPhaseClientHelloSent) return engine_.FailUnexpectedMessage("ServerHello");
  ServerHelloMessage hello;
  size_t offset = 0;
  VM_TRY(hello.Parse(body, offset));
  if (!IsServerVersionAcceptable(hello.version)) {
    return engine_.Fail(error::kTlsProtocol, kNoCommonAlgorithm);
  }
  pending_.server_random = hello.random;
  VM_TRY(engine_.LogPacket("ServerRandom", hello.random));
  pending_.version = static_cast<uint16_t>(hello.version);
  engine_.set_pending_version(pending_.version);
  // During a renegotiation the records still travel under the connection in force, so their
  // version is left alone.
  if (!established_) engine_.set_record_version(pending_.version);
  pending_.session_id = hello.session_id;
  // The server may choose only what the hello offered: otherwise an attacker could pick an export
  // suite (a 512-bit key) or an anonymous one (no certificate at all).
  const CipherSuite* suite = CipherSuite::FindById(hello.cipher_suite);
  // A hello that offers TLS 1.3 as well lists suites that have no meaning in a lower version,
  // hence the IsTls13 test. Compression method 0 is null, the one method accepted.
  if (!IsSuiteOffered(hello.cipher_suite) || !suite || suite->IsTls13() ||
      hello.compression_method != 0) {
    return Refuse(kAlertIllegalParameter,
                  Concat("The server chose the cipher suite ", HexId(hello.cipher_suite),
                         " or the compression method ", hello.compression_method,
                         ", which the hello did not offer."));
  }
  pending_.cipher_suite = hello.cipher_suite;
  engine_.pending_read_state().SetCipherSuite(hello.cipher_suite);
  engine_.pending_write_state().SetCipherSuite(hello.cipher_suite);
  pending_.SelectPrfHash();
  // Cleared before the extensions are read, so that the flag of an earlier handshake cannot
  // survive a ServerHello without the extension; CheckResumedSession compares it with the
  // session's.
  extended_master_secret_ = false;
  VM_TRY(CheckServerHelloExtensions(hello.extensions, ServerHelloForm::kTls12));
  VM_TRY(ProcessServerHelloExtensions(hello.extensions));
  VM_TRY(engine_.ReportStatus(Concat("Selected TLS Version: ", VersionName(hello.version))));
  VM_TRY(engine_.ReportStatus(Concat("Selected ", suite->FormatNameAndId(), " cipher suite")));
  engine_.set_phase(1);
  flight_step_ = FlightStep::kServerHello;
  resumed_ = false;
  // Echoing the session id is how a server of TLS 1.2 and below says that it resumes. Two empty
  // ids would match as well and prove nothing, so an empty offer is ruled out first.
  if (!offered_session_id_.empty() && hello.session_id == offered_session_id_ &&
      last_session_.IsValid()) {
    VM_TRY(CheckResumedSession(hello));
    engine_.set_phase(kPhaseAwaitFinished);
    VM_TRY(KeySchedule::DeriveKeyBlock(engine_, pending_));
    KeySchedule::WriteKeyLogLine(engine_.tls().key_log_file, "CLIENT_RANDOM",
                                 pending_.client_random, pending_.master_secret);
    resumed_ = true;
    VM_TRY(engine_.ReportStatus("Resuming previous SSL session."));
  }
  return Status::Ok();
}

// Relies on ProcessServerHello having read the extensions already, since extended_master_secret_
// must describe this handshake. On success it also puts the session's certificate back into
// pending_, because a server that resumes sends none.
Status ClientHandshake::CheckResumedSession(const ServerHelloMessage& hello) {
  // The session's keys, its certificate and its master secret's derivation go on unchanged
  // (RFC 5246 section 7.4.1.3): a server that answers the session id with other parameters
  // speaks for keys that the session never agreed.
  if (hello.version != last_session_.version) {
    return Refuse(kAlertIllegalParameter,
                  Concat("The server resumed the session in ", VersionName(hello.version),
                         ", which was made in ", VersionName(last_session_.version), "."));
  }
  if (hello.cipher_suite != last_session_.cipher_suite) {
    return Refuse(kAlertIllegalParameter,
                  Concat("The server resumed the session with the cipher suite ",
                         HexId(hello.cipher_suite), ", which was made with ",
                         HexId(last_session_.cipher_suite), " (RFC 5246 section 7.4.1.3)."));
  }
  // RFC 7627 section 5.3: the client MUST abort either way.
  if (extended_master_secret_ != last_session_.extended_master_secret) {
    return Refuse(kAlertHandshakeFailure,
                  last_session_.extended_master_secret
                      ? "The server resumed without extended_master_secret a session that "
                        "used it (RFC 7627 section 5.3)."
                      : "The server resumed with extended_master_secret a session that did not "
                        "use it (RFC 7627 section 5.3).");
  }
  // Reset first, so that a session stored without a certificate leaves none behind from an earlier
  // handshake.
  pending_.peer_certificate.Reset();
  if (!last_session_.peer_certificate.empty()) {
    VM_TRY(pending_.peer_certificate.SetEncoded(last_session_.peer_certificate));
  }
  return Status::Ok();
}

// Judges the block before a value in it is acted on, in the order repeated, unsolicited,
// misplaced, and that order decides which alert is sent. A cookie in a plain TLS 1.3 ServerHello,
// for example, is refused as unsolicited if the hello carried none, and as misplaced if it did.
Status ClientHandshake::CheckServerHelloExtensions(const ExtensionList& extensions,
                                                   ServerHelloForm form) {
  // RFC 8446 section 4.2, its table and section 4.1.4: a TLS 1.3 ServerHello carries only
  // supported_versions, key_share and pre_shared_key, a HelloRetryRequest only
  // supported_versions, key_share and cookie; these four belong to TLS 1.3 alone (a TLS 1.2
  // answer with supported_versions: section 4.2.1).
  static constexpr int kTls13Only[] = {kSupportedVersionsExtension, kKeyShareExtension,
                                       kPreSharedKeyExtension, kCookieExtension};
  const auto allowed = [form](int type) {
    switch (form) {
      case ServerHelloForm::kTls13:
        return type == kSupportedVersionsExtension || type == kKeyShareExtension ||
               type == kPreSharedKeyExtension;
      case ServerHelloForm::kHelloRetryRequest:
        return type == kSupportedVersionsExtension || type == kKeyShareExtension ||
               type == kCookieExtension;
      case ServerHelloForm::kTls12:
        return std::find(std::begin(kTls13Only), std::end(kTls13Only), type) ==
               std::end(kTls13Only);
    }
    return false;
  };
  const std::string_view message =
      form == ServerHelloForm::kHelloRetryRequest ? "HelloRetryRequest" : "ServerHello";
  const int repeated = extensions.FirstRepeatedType();
  if (repeated >= 0) {
    // RFC 5246 section 7.4.1.4 and RFC 8446 section 4.2: one extension of a type in a block.
    return Refuse(kAlertDecodeError,
                  Concat("The server's ", message, " carries the extension ", repeated, " twice."));
  }
  for (const TlsExtension& extension : extensions) {
    // RFC 5246 section 7.4.1.4 and RFC 8446 section 4.2: a server answers only what the hello
    // offered, save the cookie of a HelloRetryRequest (RFC 8446 section 4.2.2). An extended
    // master secret that the client did not ask for would derive the keys another way than ours.
    // A pre_shared_key has a check of its own, which answers illegal_parameter.
    const bool solicited =
        Contains(offered_extensions_, extension.type) || extension.type == kPreSharedKeyExtension ||
        (form == ServerHelloForm::kHelloRetryRequest && extension.type == kCookieExtension);
    if (!solicited) {
      return Refuse(kAlertUnsupportedExtension,
                    Concat("The server's hello carries the extension ", extension.type,
                           ", which the client's hello did not offer."));
    }
    if (!allowed(extension.type)) {
      return Refuse(
          kAlertIllegalParameter,
          Concat("The server's ", message, " carries the extension ", extension.type, ", which a ",
                 message, form == ServerHelloForm::kTls12 ? " of TLS 1.2 or below" : " of TLS 1.3",
                 " may not carry (RFC 8446 section 4.2)."));
    }
  }
  return Status::Ok();
}

// Takes over the answers of TLS 1.2 and below. It expects CheckServerHelloExtensions to have run,
// so that a type met here was offered and comes once. Types without a branch are passed over.
Status ClientHandshake::ProcessServerHelloExtensions(const ExtensionList& extensions) {
  renegotiation_info_seen_ = false;
  ticket_announced_ = false;
  for (const TlsExtension& extension : extensions) {
    if (extension.type == kSessionTicketExtension) {
      ticket_announced_ = true;
    } else if (extension.type == kExtendedMasterSecretExtension) {
      extended_master_secret_ = engine_.tls().use_extended_master_secret;
    } else if (extension.type == kAlpnExtension) {
      ByteString protocols;
      VM_TRY(extension.ReadAlpn(protocols));
      engine_.SetNegotiatedAlpn(protocols);
    } else if (extension.type == kRenegotiationInfoExtension) {
      // RFC 5746 sections 3.4 and 3.5: empty on the first handshake, both verify_data after.
      const ByteString expected = Concat(client_verify_data_, server_verify_data_);
      ByteString received;
      // In a first handshake both verify_data are empty, so the body has to be the single length
      // byte 0. In a renegotiation with two values of 12 bytes it has to be 25 bytes long: the
      // length 24, the client's value, then the server's.
      if (!TlsExtension::ReadPrefixed(extension.body, 1, received).ok() ||
          extension.body.size() != expected.size() + 1 || received != expected) {
        return Refuse(kAlertHandshakeFailure,
                      "The server's renegotiation_info does not hold the verify_data of the "
                      "connection (RFC 5746 section 3.4).");
      }
      renegotiation_info_seen_ = true;
    }
  }
  // The first handshake fixes whether the connection has secure renegotiation; a later one is held
  // to that and may not drop the extension.
  if (!established_) {
    secure_renegotiation_ = renegotiation_info_seen_;
  } else if (secure_renegotiation_ && !renegotiation_info_seen_) {
    return Refuse(kAlertHandshakeFailure,
                  "The server renegotiates without the renegotiation_info of its first "
                  "handshake (RFC 5746 section 3.5).");
  }
  return Status::Ok();
}

// Accepts server_name, supported_groups and ALPN; another type ends the handshake. `consumed` is
// set before the parse result is looked at, so it tells how far decoding came after a failure too.
Status ClientHandshake::ProcessEncryptedExtensions(std::string_view body, size_t& consumed) {
  if (engine_.phase() != 30) return engine_.FailUnexpectedMessage("EncryptedExtensions");
  TlsReader cursor(body);
  ExtensionList extensions;
  const Status parsed = extensions.Parse(cursor);
  consumed = cursor.position();
  if (!parsed.ok())
    return Refuse(kAlertDecodeError, "The server's EncryptedExtensions do not decode.");
  // RFC 8446 section 4.2: one extension of a type in a block.
  if (const int repeated = extensions.FirstRepeatedType(); repeated >= 0) {
    return Refuse(kAlertDecodeError, Concat("The server's EncryptedExtensions carry the extension ",
                                            repeated, " twice."));
  }
  for (const TlsExtension& extension : extensions) {
    switch (extension.type) {
      case kServerNameExtension:
        // RFC 6066 section 3: the server's answer has an empty body.
        if (!extension.body.empty()) {
          return Refuse(kAlertDecodeError, "The server's server_name extension is not empty.");
        }
        break;
      case kSupportedGroupsExtension: {
        // The groups are decoded to prove the list well formed and then dropped; they do not
        // affect this handshake.
        std::vector<int> groups;
        if (!extension.ReadUInt16List(groups).ok()) {
          return Refuse(kAlertDecodeError, "The server's supported_groups do not decode.");
        }
        break;
      }
      case kAlpnExtension: {
        // RFC 7301 section 3.1: exactly one protocol, and one that the hello offered.
        ByteString protocol;
        const Status read = extension.ReadAlpn(protocol);
        bool offered = false;
        for (const auto& name :
             StringList::Split(offered_alpn_, ",", {.skip_empty = true, .trim_blanks = true})) {
          offered = offered || name == protocol.view();
        }
        // ReadAlpn joins several names with commas, so a comma in the result means more than one
        // protocol, or a name that itself holds a comma; both are refused.
        if (!read.ok() || protocol.empty() || protocol.Contains(",") || !offered) {
          return Refuse(kAlertIllegalParameter,
                        "The server's ALPN answer is not one protocol that the hello offered.");
        }
        engine_.SetNegotiatedAlpn(protocol);
        break;
      }
      default:
        // Extensions that a hello did not ask for.
        return Refuse(kAlertIllegalParameter, Concat("Unsupported extension: ", extension.type,
                                                     " in the server's EncryptedExtensions."));
    }
  }
  // With a pre-shared key the server is already authenticated and sends no certificate, so its
  // Finished comes next; otherwise 31 lets a CertificateRequest or a Certificate in.
  engine_.set_phase(resumed_ ? kPhaseAwaitFinished : 31);
  return Status::Ok();
}

// Stores a ticket in last_session_ for a later resumption. Below TLS 1.3 it arrives inside the
// handshake, so the secret comes from pending_; in TLS 1.3 it arrives afterwards, so the secret
// comes from current_. `consumed` is merely written in the first case, but in the second it is
// also read, as the offset at which parsing starts.
Status ClientHandshake::ProcessNewSessionTicket(std::string_view body, size_t& consumed,
                                                bool tls13) {
  if (!tls13) {
    TlsReader cursor(body);
    uint32_t lifetime = 0;
    ByteString ticket;
    VM_TRY(cursor.ReadUInt32(lifetime));
    VM_TRY(cursor.ReadVector(2, ticket));
    consumed = cursor.position();
    // ProcessServerHello recognises a resumption by the echo of a non-empty session id. A server
    // that issues a ticket may leave the id empty, so one is made up here to be kept with the
    // ticket.
    if (pending_.session_id.empty()) VM_TRY(MakeHelloRandom(32, pending_.session_id));
    last_session_.Set(pending_.session_id, pending_.master_secret, ticket, lifetime,
                      engine_.host_name());
    KeepSessionState();
    ticket_received_ = true;
    return Status::Ok();
  }
  NewSessionTicketMessage message;
  VM_TRY(message.Parse(body, consumed));
  last_session_.Set(current_.session_id, current_.resumption_master_secret, message.ticket,
                    message.lifetime, message.age_add, message.nonce, engine_.host_name(),
                    current_.cipher_suite);
  last_session_.port = engine_.peer_port();
  return Status::Ok();
}

// Below TLS 1.3 the flight step guards the order of messages. In TLS 1.3 the phase does: 31 if no
// CertificateRequest came before, 3 if one did.
Status ClientHandshake::OnCertificate(std::string_view body) {
  VM_TRY(engine_.ReportStatus("Certificate message received"));
  const bool tls13 = pending_.version == kTls13;
  const int phase = engine_.phase();
  if (!tls13) {
    VM_TRY(AcceptFlightStep(FlightStep::kCertificate, "Certificate"));
  } else if (phase != 3 && phase != 31) {
    return engine_.FailUnexpectedMessage("Certificate");
  }
  VM_TRY(PeerCertificateCheck::OnCertificate(engine_, pending_, body, tls13,
                                             peer_signature_algorithm_));
  const CipherSuite* suite = CipherSuite::FindById(pending_.cipher_suite);
  // In static ECDH the server sends no ServerKeyExchange: the key in its certificate is its
  // key-agreement key, so the peer's half of the exchange is taken from there.
  if (suite && (suite->key_exchange() == KeyExchangeKind::kEcdhEcdsa ||
                suite->key_exchange() == KeyExchangeKind::kEcdhRsa)) {
    const AsymmetricKey* key = pending_.peer_certificate.GetKey();
    EcKey peer;
    if (!key || !key->GetEcKey(peer, true).ok()) {
      return Refuse(kAlertHandshakeFailure,
                    "The server's certificate holds no elliptic-curve key for the static ECDH "
                    "cipher suite.");
    }
    KeyExchange exchange;
    VM_TRY(exchange.SetPeerEcKey(peer));
    pending_.key_exchange = exchange;
  }
  if (tls13) engine_.set_phase(4);
  return Status::Ok();
}

Status ClientHandshake::OnCertificateRequest(std::string_view body) {
  VM_TRY(engine_.ReportStatus("CertificateRequest message received"));
  if (pending_.version == kTls13) {
    if (engine_.phase() != 31) return engine_.FailUnexpectedMessage("CertificateRequest");
    std::vector<int> usable;
    if (engine_.own_certificate().X509()) {
      VM_TRY(CertificateRequest::GetUsableSignatureSchemes(
          engine_.own_certificate(), engine_.tls().tls13_signature_algorithms, usable));
    }
    CertificateRequest::Request13 request;
    VM_TRY(CertificateRequest::Read13(body, usable, request));
    for (const int type : request.unknown_extensions) {
      VM_TRY(engine_.ReportStatus(
          Concat("Unknown extention \"", type, "\" in the CertificateRequest, ignore it.")));
    }
    // An alert ends the handshake only if the client has a certificate to sign with; without one
    // it can still answer with an empty Certificate message, so the request is recorded as usual.
    if (request.alert != 0 && engine_.own_certificate().X509()) {
      return Refuse(request.alert, "The server's CertificateRequest is not one that can be met.");
    }
    // TLS 1.3 requires the client's Certificate to echo this context, so it is kept until then. A
    // scheme of 0 stands for none chosen.
    pending_.certificate_request_context = request.context;
    pending_.local_signature_scheme = request.scheme > 0 ? request.scheme : 0;
    pending_.certificate_requested = true;
    engine_.set_phase(3);
    return Status::Ok();
  }
  VM_TRY(AcceptFlightStep(FlightStep::kCertificateRequest, "CertificateRequest"));
  requested_pairs_.clear();
  VM_TRY(CertificateRequest::Read12(body, pending_.version, requested_pairs_));
  pending_.certificate_requested = true;
  return Status::Ok();
}

// Proves that the server holds the private key of the certificate taken in OnCertificate, by its
// signature over the transcript hash. The phase moves on only after that proof.
Status ClientHandshake::OnCertificateVerify13(std::string_view body) {
  VM_TRY(engine_.ReportStatus("CertificateVerify message received"));
  if (engine_.phase() != 4) return engine_.FailUnexpectedMessage("CertificateVerify");
  CertificateVerifyMessage message;
  size_t offset = 0;
  VM_TRY(message.Parse(body, offset));
  pending_.remote_signature_scheme = message.signature_scheme;
  VM_TRY(engine_.LogPacket(Concat("CertificateVerify SignatureScheme:",
                                  SignatureSchemeName(message.signature_scheme), "\n"),
                           std::nullopt));
  // RFC 8446 section 4.4.3: a scheme that the hello offered, and never PKCS#1 v1.5 nor SHA-1.
  if (!CertificateVerify::IsAcceptablePeerScheme13(message.signature_scheme, offered_schemes_)) {
    return Refuse(kAlertIllegalParameter,
                  Concat("The server's CertificateVerify uses the signature scheme ",
                         HexId(message.signature_scheme), ", which the hello did not offer."));
  }
  ByteString hash;
  VM_TRY(pending_.HashForPrf(engine_.transcript(), hash));
  // Starts false, so that a check that ends in an error leaves no match behind. A failed check and
  // a signature that does not match are then refused in the same way.
  bool valid = false;
  const Status verified = CertificateVerify::Verify13(
      pending_.peer_certificate, message.signature_scheme, true, hash, message.signature, valid);
  if (!verified.ok() || !valid) {
    VM_TRY(engine_.ReportStatus("Could not validate client certificate verify message"));
    engine_.SendAlertBeforeFailing(51);  // decrypt_error, RFC 8446 section 4.4.3
    return engine_.Fail(error::kTlsProtocol, "Could not verify certificate verify signature");
  }
  const auto scheme = CertificateVerify::SchemeOf13(message.signature_scheme);
  PeerCertificateCheck::FormatSignatureAlgorithm(&pending_.peer_certificate,
                                                 scheme ? scheme->hash_name : "", false,
                                                 peer_signature_algorithm_);
  engine_.set_phase(kPhaseAwaitFinished);
  return Status::Ok();
}

}  // namespace vellumark
