// The GSS-API context of the Kerberos mechanism on the acceptor's side (RFC 4121 section 4.1 over
// the AP exchange of RFC 4120 section 3.2), and the AP-REP reader of the initiator.

#include <ctime>

#include "auth/errors.h"
#include "auth/kerberos/encryption_types.h"
#include "auth/kerberos/kerberos_client.h"
#include "auth/kerberos/kerberos_der.h"
#include "auth/kerberos/replay_cache.h"
#include "crypto/random/random_source.h"

namespace vellumark {
namespace {

using namespace KerberosDer;

// The message numbers serve twice: as the application tag that the message starts with and as the
// msg-type field inside it. Both places are checked on reading, and BuildApRep writes kApRep in
// both.
constexpr int kApReq = 14;
constexpr int kApRep = 15;
// Key usages of RFC 4120 section 7.5.1.
constexpr int kUsageTicket = 2;
// The authenticator and the AP-REP part are both encrypted with the ticket's session key. The
// usage number is what separates them where the encryption type derives its keys by usage, so the
// two sides must agree on it.
constexpr int kUsageApAuthenticator = 11;
constexpr int kUsageApRepPart = 12;
// RFC 4120 section 7.5.4 and RFC 4537.
constexpr int kAdIfRelevant = 1;
constexpr int kAdEtypeNegotiation = 129;
// Taken from the replay cache, so that the window in which a client time is accepted cannot drift
// away from the one the cache works with.
constexpr int64_t kClockSkewMs = ReplayCache::kClockSkewMs;
constexpr int kApErrRepeat = 34;

/// The GSS framing of RFC 1964 section 1.1: [APPLICATION 0] around the mechanism, the two bytes of
/// the token id and the Kerberos message, which `message` becomes, tag and length included.
Status ReadFramedToken(std::string_view token, std::string_view& message,
                       ConfigurableObject& errors) {
  const auto invalid = [&errors] {
    return errors.SetError(error::kInvalidParameter, "Invalid AP-REQ");
  };
  DerNode outer;
  DerFields fields;
  // The count of three holds because the two bytes of the token id parse as an element of their
  // own, between the mechanism and the Kerberos message.
  if (!outer.ParseHeader(token).ok() || outer.tag != Application(0) ||
      !fields.OpenContent(outer.content).ok() || fields.size() != 3) {
    return invalid();
  }
  ByteString mechanism;
  if (fields.NextTag() != der_tag::kOid || !fields.ReadOid(mechanism).ok() ||
      mechanism != kKerberosMechanism) {
    return invalid();
  }
  // The token id reads as an element of length zero: 01 00 for an AP-REQ, 02 00 for an AP-REP.
  std::string_view token_id;
  if (!fields.ReadEncoded(token_id).ok() || token_id.size() != 2) return invalid();
  // The callers tell an AP-REQ from an AP-REP by the application tag at the start of `message`. It
  // is a view, so the bytes of the token must outlive it.
  return fields.ReadEncoded(message);
}

/// "yyyyMMddHHmmss", in milliseconds since 1970 in UTC; 0 for a text of another form.
int64_t KerberosTimeMs(std::string_view text) {
  // Fourteen characters leave no room for the "Z" that ends a Kerberos time; the caller cuts it
  // off first.
  if (text.size() != 14) return 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
  }
  // Reads `size` digits from position `at`: for "20240131120000", number(0, 4) goes 2, 20, 202,
  // 2024. The loop above has already refused everything but digits.
  const auto number = [text](size_t at, size_t size) {
    int value = 0;
    for (size_t i = at; i < at + size; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  std::tm fields{};
  // std::tm counts years from 1900 and months from 0, so January 2024 is stored as 124 and 0.
  fields.tm_year = number(0, 4) - 1900;
  fields.tm_mon = number(4, 2) - 1;
  fields.tm_mday = number(6, 2);
  fields.tm_hour = number(8, 2);
  fields.tm_min = number(10, 2);
  fields.tm_sec = number(12, 2);
  // A second of 60 is let through because UTC has leap seconds.
  if (fields.tm_mon > 11 || fields.tm_mday < 1 || fields.tm_mday > 31 || fields.tm_hour > 23 ||
      fields.tm_min > 59 || fields.tm_sec > 60) {
    return 0;
  }
  // timegm reads the fields as UTC, where mktime would apply the local time zone. "19700101000100"
  // is one minute after the epoch and gives 60000.
  return static_cast<int64_t>(timegm(&fields)) * 1000;
}

// Splits a SEQUENCE OF pairs, type under [0] and octets under [1], into the two parallel arrays of
// `list`. An error in a later element leaves the earlier ones in the list, so it is to be used
// only after Ok.
Status ParseAuthorizationData(std::string_view der, AuthorizationDataList& list) {
  list.Clear();
  DerFields elements;
  VM_TRY(elements.Open(der));
  while (!elements.empty()) {
    DerFields element;
    VM_TRY(elements.Enter(kSequence, element));
    int type = 0;
    VM_TRY(ReadExplicitInt(element, type));
    DerFields value;
    ByteString data;
    VM_TRY(element.Enter(Context(1), value));
    VM_TRY(value.ReadOctets(data));
    // Both arrays grow only once both halves of the element have been read. They therefore keep
    // the same length, which Find relies on when it uses one index for both.
    list.types.push_back(type);
    list.data.push_back(std::move(data));
  }
  return Status::Ok();
}

/// The content of the first element inside an explicit tag, as text.
Status ReadTaggedContent(DerFields& fields, ByteString& out) {
  std::string_view content;
  VM_TRY(ReadExplicitContent(fields, content));
  out.Assign(content);
  return Status::Ok();
}

// Unlike ReadTaggedContent, this keeps the tag and length of the inner element. Structured values
// need that to be opened again later, as NegotiateSubkeyEtype does with the authorization data.
Status ReadTaggedEncoded(DerFields& fields, ByteString& out) {
  std::string_view encoded;
  VM_TRY(ReadExplicitEncoded(fields, encoded));
  out.Assign(encoded);
  return Status::Ok();
}

// The value is read as an int and widened afterwards, so it has to fit an int. On a failed read
// `out` keeps what it had.
Status ReadTaggedInt64(DerFields& fields, int64_t& out) {
  int value = 0;
  VM_TRY(ReadExplicitInt(fields, value));
  out = value;
  return Status::Ok();
}

}  // namespace

// The first entry of the type wins when there are several. An absent type and an entry without
// data both give an empty string, and the callers treat the two alike.
ByteString AuthorizationDataList::Find(int ad_type) const {
  for (size_t i = 0; i < types.size(); ++i) {
    if (types[i] == ad_type) return data[i];
  }
  return {};
}

// The initiator's last step of mutual authentication. `current_etype_` and `session_key_` must
// already be those of the ticket used for the AP-REQ, since they open the encrypted part.
Status KerberosClient::ParseApRepToken(std::string_view token) {
  std::string_view message;
  VM_TRY(ReadFramedToken(token, message, *this));
  // An acceptor that refuses may answer with a KRB-ERROR, whose application tag is 30 and not 15.
  // Such a token ends here, before its fields are read as those of an AP-REP.
  if (message.empty() || static_cast<uint8_t>(message[0]) != Application(kApRep)) {
    return SetError(error::kInvalidParameter, "Error response");
  }
  DerFields fields;
  VM_TRY(OpenApplicationSequence(message, fields));
  int number = 0;
  VM_TRY(ReadExplicitInt(fields, number));
  if (number != 5) return SetError(error::kInvalidParameter, "Error response: invalid pvno");
  VM_TRY(ReadExplicitInt(fields, number));
  if (number != kApRep) {
    return SetError(error::kInvalidParameter, "Error response: invalid msg-type");
  }
  std::string_view enc_part_der;
  VM_TRY(ReadExplicitEncoded(fields, enc_part_der));
  KerberosEncryptedData enc_part;
  VM_TRY(ParseEncryptedData(enc_part_der, enc_part));
  WipedByteString plaintext;
  VM_TRY(KerberosCrypto::Decrypt(current_etype_, enc_part.cipher, session_key_, kUsageApRepPart,
                                 plaintext, *this));
  return ParseEncApRepPart(plaintext);
}

// The subkey [2] and the sequence number [3] are optional in this part. When one is absent, the
// loop does not touch its member, which keeps its earlier value.
Status KerberosClient::ParseEncApRepPart(std::string_view plaintext) {
  // What follows the element is padding of the encryption type.
  DerNode node;
  if (!node.ParseHeader(plaintext).ok()) return error::kIncompleteApRepPart;
  DerFields fields;
  VM_TRY(OpenApplicationSequence(node.encoded, fields));
  while (!fields.empty()) {
    const uint8_t tag = fields.NextTag();
    if (tag == Context(2)) {
      std::string_view key_der;
      VM_TRY(ReadExplicitEncoded(fields, key_der));
      KerberosEncryptionKey key;
      VM_TRY(ParseEncryptionKey(key_der, key));
      acceptor_subkey_etype_ = key.key_type;
      acceptor_subkey_ = key.key_value;
    } else if (tag == Context(3)) {
      VM_TRY(ReadExplicitInt(fields, acceptor_sequence_number_));
    } else {
      VM_TRY(fields.Skip());
    }
  }
  return Status::Ok();
}

// Works from the outside in: the keytab opens the ticket, the ticket's session key opens the
// authenticator, and the two are compared before the context's key and encryption type are set.
// `gss_framing` affects only the reply. Without a request for mutual authentication `reply` is
// left as it was.
Status KerberosClient::AcceptApReqToken(std::string_view token, bool gss_framing,
                                        ByteString& reply) {
  std::string_view message;
  VM_TRY(ReadFramedToken(token, message, *this));
  DerFields fields;
  // An AP-REQ has five mandatory fields: pvno, msg-type, ap-options, ticket and authenticator.
  // They are read below by position, so the order of the reads must stay.
  if (message.empty() || static_cast<uint8_t>(message[0]) != Application(kApReq) ||
      !OpenApplicationSequence(message, fields).ok() || fields.size() != 5) {
    return SetError(error::kInvalidParameter, "Invalid AP-REQ");
  }
  int number = 0;
  VM_TRY(ReadExplicitInt(fields, number));
  if (number != 5) return SetError(error::kInvalidParameter, "Invalid pvno");
  VM_TRY(ReadExplicitInt(fields, number));
  if (number != kApReq) return SetError(error::kInvalidParameter, "Invalid msg-type");
  ByteString options;
  DerFields options_field;
  VM_TRY(fields.Enter(options_field));
  VM_TRY(options_field.ReadBitString(options));
  // Bit 0 of a BIT STRING is the highest bit of its first byte, so use-session-key (bit 1) is 0x40
  // and mutual-required (bit 2) is 0x20. Options of 20 00 00 00 ask for mutual authentication
  // alone; an empty string counts as no options.
  const uint8_t first = options.empty() ? 0 : static_cast<uint8_t>(options[0]);
  if (first & 0x40) return SetError(error::kInvalidParameter, "Use-session-key is not supported");
  const bool mutual = (first & 0x20) != 0;

  std::string_view ticket_der;
  VM_TRY(ReadExplicitEncoded(fields, ticket_der));
  DerFields ticket_application;
  std::string_view ticket_sequence;
  // Opening the outer element removes the ticket's application tag. The SEQUENCE inside is passed
  // on whole because DecryptTicket opens it itself.
  VM_TRY(ticket_application.Open(ticket_der));
  VM_TRY(ticket_application.ReadEncoded(ticket_sequence));
  KerberosTicket ticket;
  VM_TRY(DecryptTicket(ticket_sequence, ticket));

  std::string_view authenticator_der;
  VM_TRY(ReadExplicitEncoded(fields, authenticator_der));
  KerberosAuthenticator authenticator;
  VM_TRY(DecryptAuthenticator(authenticator_der, ticket, authenticator));

  // RFC 4120 section 3.2.3: the authenticator must come from the client the ticket was issued to.
  if (authenticator.client_realm != ticket.client_realm ||
      !(authenticator.client_name == ticket.client_name)) {
    return SetError(error::kInvalidParameter,
                    "The authenticator names another client than the ticket.");
  }
  // Refused even when the clock is not checked, because BuildApRep has to send this time back to
  // the initiator.
  if (authenticator.client_time.empty()) return error::kOutOfRange;
  if (check_clock_skew_) {
    const std::string_view time = authenticator.client_time.view();
    // Drops the closing "Z": "20240131120000Z" becomes the 14 characters KerberosTimeMs expects. A
    // text it cannot read gives 0, the year 1970, which the comparison with a present-day clock
    // then refuses.
    const int64_t client_ms = KerberosTimeMs(time.substr(0, time.size() - 1));
    const int64_t now_ms = static_cast<int64_t>(std::time(nullptr)) * 1000;
    if (client_ms < now_ms - kClockSkewMs || client_ms > now_ms + kClockSkewMs) {
      return SetError(error::kInvalidParameter,
                      "Client time and Server time differs by more than the allowable clock skew");
    }
    // Comes after the skew test and the comparison of client names, so that an authenticator
    // refused by either never reaches the replay cache.
    VM_TRY(AdmitAuthenticator(ticket, authenticator, now_ms));
  }
  is_initiator_ = false;
  // A subkey chosen by the initiator takes precedence over the session key of the ticket. Key and
  // encryption type are set together, as one is of no use without the other.
  if (authenticator.subkey_type > 0) {
    current_etype_ = authenticator.subkey_type;
    context_key_ = authenticator.subkey_value;
  } else {
    current_etype_ = ticket.session_key_type;
    context_key_ = ticket.session_key_value;
  }
  if (!mutual) return Status::Ok();
  // The starting value for the negotiation, which leaves it alone when the initiator offers
  // nothing usable. It must be settled before BuildApRep, which sizes the new subkey by it.
  acceptor_subkey_etype_ = current_etype_;
  if (!authenticator.authorization_data.empty()) VM_TRY(NegotiateSubkeyEtype(authenticator));
  current_etype_ = acceptor_subkey_etype_;
  return BuildApRep(ticket, authenticator, gss_framing, reply);
}

Status KerberosClient::AdmitAuthenticator(const KerberosTicket& ticket,
                                          const KerberosAuthenticator& authenticator,
                                          int64_t now_ms) {
  // Keyed as RFC 4120 section 3.2.3 keys a replay: client, server, client time and microseconds,
  // each field after its length so that no two keys run together.
  std::string key;
  // The fields "ab" and "c" give "2:ab1:c", while "a" and "bc" give "1:a2:bc"; without the lengths
  // both would be "abc".
  const auto add = [&key](std::string_view field) {
    key += std::to_string(field.size());
    key += ':';
    key += field;
  };
  for (const KerberosPrincipalName* name : {&authenticator.client_name, &ticket.server_name}) {
    for (const ByteString& component : name->components) add(component.view());
    // Marks the end of a name, as names differ in their number of components. Client a with server
    // b/c gives "1:a;1:b1:c;", and client a/b with server c gives "1:a1:b;1:c;".
    key += ';';
  }
  add(authenticator.client_realm.view());
  add(ticket.server_realm.view());
  add(authenticator.client_time.view());
  add(std::to_string(authenticator.microseconds));
  switch (ReplayCache::Shared().Admit(key, now_ms)) {
    case ReplayCache::Verdict::kFresh:
      return Status::Ok();
    case ReplayCache::Verdict::kSeen:
      return SetError(error::kInvalidParameter,
                      Concat(GetKrbErrorName(kApErrRepeat), ": ", GetKrbErrorText(kApErrRepeat),
                             " (the authenticator was accepted before)"));
    // A full cache can no longer tell a repeat from a new authenticator, so the request is refused
    // and not let through unchecked.
    case ReplayCache::Verdict::kFull:
      break;
  }
  return SetError(error::kInvalidParameter,
                  "Too many authenticators were accepted within the clock skew to tell a replay");
}

// The server's name and realm stand unencrypted in the ticket and, with the encryption type and
// key version, select the service key from the keytab. That key opens the part holding the session
// key and the client's identity. `ticket` is filled along the way, so after a failure it may be
// partly set.
Status KerberosClient::DecryptTicket(std::string_view ticket_sequence, KerberosTicket& ticket) {
  DerFields fields;
  if (!fields.Open(ticket_sequence).ok() || fields.size() != 4) {
    return SetError(error::kInvalidParameter, "Invalid Ticket");
  }
  int vno = 0;
  VM_TRY(ReadExplicitInt(fields, vno));
  if (vno != 5) return SetError(error::kInvalidParameter, "Invalid Ticket: tkt-vno");
  VM_TRY(ReadTaggedContent(fields, ticket.server_realm));
  std::string_view der;
  VM_TRY(ReadExplicitEncoded(fields, der));
  VM_TRY(ParsePrincipalName(der, ticket.server_name, this));
  VM_TRY(ReadExplicitEncoded(fields, der));
  KerberosEncryptedData enc_part;
  VM_TRY(ParseEncryptedData(der, enc_part));

  if (keytab_.path().empty()) return SetError(error::kFailed, "No keytab file is set.");
  switch (keytab_.FindServiceKey(ticket.server_name.components, ticket.server_realm, enc_part.etype,
                                 enc_part.kvno)) {
    case Keytab::Lookup::kFound:
      break;
    case Keytab::Lookup::kNoPrincipal: {
      // Rebuilds the usual written form for the message: components "host" and "web1" in realm R
      // read as "host/web1@R".
      ByteString principal;
      for (const ByteString& component : ticket.server_name.components) {
        if (!principal.empty()) principal.AppendChar('/');
        principal.Append(component);
      }
      return SetError(error::kInvalidParameter,
                      Concat("no key for ", principal.view(), "@", ticket.server_realm.view()));
    }
    case Keytab::Lookup::kNoKey:
      return SetError(error::kInvalidParameter, "Invalid keytab file");
  }
  WipedByteString plaintext;
  // `found_key()` goes with the lookup just made, so no other lookup on `keytab_` may come between
  // the two.
  VM_TRY(KerberosCrypto::Decrypt(enc_part.etype, enc_part.cipher, keytab_.found_key(), kUsageTicket,
                                 plaintext, *this));

  // EncTicketPart, [APPLICATION 3]: six fields by position, then the optional ones by tag.
  DerFields part;
  VM_TRY(OpenApplicationSequence(plaintext, part));
  DerFields flags;
  VM_TRY(part.Enter(flags));
  VM_TRY(flags.ReadBitString(ticket.flags));
  VM_TRY(ReadExplicitEncoded(part, der));
  KerberosEncryptionKey key;
  VM_TRY(ParseEncryptionKey(der, key));
  ticket.session_key_type = key.key_type;
  ticket.session_key_value = key.key_value;
  VM_TRY(ReadTaggedContent(part, ticket.client_realm));
  VM_TRY(ReadExplicitEncoded(part, der));
  VM_TRY(ParsePrincipalName(der, ticket.client_name, this));
  VM_TRY(ReadTaggedEncoded(part, ticket.transited));
  VM_TRY(ReadTaggedContent(part, ticket.auth_time));
  while (!part.empty()) {
    switch (part.NextTag()) {
      case Context(6):
        VM_TRY(ReadTaggedContent(part, ticket.start_time));
        break;
      case Context(7):
        VM_TRY(ReadTaggedContent(part, ticket.end_time));
        break;
      case Context(8):
        VM_TRY(ReadTaggedContent(part, ticket.renew_till));
        break;
      case Context(9):
        VM_TRY(ReadTaggedEncoded(part, ticket.client_addresses));
        break;
      case Context(10):
        VM_TRY(ReadTaggedEncoded(part, ticket.authorization_data));
        break;
      default:
        // Skipping moves the loop on; without it an unknown tag would stay the next one forever.
        VM_TRY(part.Skip());
    }
  }
  return Status::Ok();
}

// Needs a ticket that DecryptTicket has filled, for its session key. Fields from [3] on are taken
// by tag, and an absent one leaves its member as passed in. The caller therefore tests for an
// empty time, a subkey type above 0 and empty authorization data.
Status KerberosClient::DecryptAuthenticator(std::string_view encrypted_data,
                                            const KerberosTicket& ticket,
                                            KerberosAuthenticator& authenticator) {
  KerberosEncryptedData encrypted;
  VM_TRY(ParseEncryptedData(encrypted_data, encrypted));
  WipedByteString plaintext;
  VM_TRY(KerberosCrypto::Decrypt(encrypted.etype, encrypted.cipher, ticket.session_key_value,
                                 kUsageApAuthenticator, plaintext, *this));
  DerFields fields;
  VM_TRY(OpenApplicationSequence(plaintext, fields));
  int vno = 0;
  VM_TRY(ReadExplicitInt(fields, vno));
  if (vno != 5) return SetError(error::kInvalidParameter, "Invalid authenticator-vno");
  VM_TRY(ReadTaggedContent(fields, authenticator.client_realm));
  std::string_view der;
  VM_TRY(ReadExplicitEncoded(fields, der));
  VM_TRY(ParsePrincipalName(der, authenticator.client_name, this));
  while (!fields.empty()) {
    switch (fields.NextTag()) {
      case Context(3):
        VM_TRY(ReadTaggedContent(fields, authenticator.checksum));
        break;
      case Context(4):
        VM_TRY(ReadTaggedInt64(fields, authenticator.microseconds));
        break;
      case Context(5):
        // Kept as the original text, since it goes into the replay key and back to the initiator
        // in the AP-REP.
        VM_TRY(ReadTaggedContent(fields, authenticator.client_time));
        break;
      case Context(6): {
        VM_TRY(ReadExplicitEncoded(fields, der));
        KerberosEncryptionKey key;
        VM_TRY(ParseEncryptionKey(der, key));
        authenticator.subkey_type = key.key_type;
        authenticator.subkey_value = key.key_value;
        break;
      }
      case Context(7):
        VM_TRY(ReadTaggedInt64(fields, authenticator.seq_number));
        break;
      case Context(8):
        VM_TRY(ReadTaggedEncoded(fields, authenticator.authorization_data));
        break;
      default:
        VM_TRY(fields.Skip());
    }
  }
  return Status::Ok();
}

// The result goes to `acceptor_subkey_etype_`, which the caller has preset. No list, an empty list
// or one without a supported type all return Ok and keep that preset; malformed DER is an error.
Status KerberosClient::NegotiateSubkeyEtype(const KerberosAuthenticator& authenticator) {
  // RFC 4537: AD-ETYPE-NEGOTIATION inside AD-IF-RELEVANT lists the initiator's etypes in its
  // order of preference.
  AuthorizationDataList list;
  VM_TRY(ParseAuthorizationData(authenticator.authorization_data, list));
  // Find returns a copy, which matters here: the next call clears `list` while it parses
  // `relevant`.
  const ByteString relevant = list.Find(kAdIfRelevant);
  if (relevant.empty()) return Status::Ok();
  VM_TRY(ParseAuthorizationData(relevant, list));
  const ByteString negotiation = list.Find(kAdEtypeNegotiation);
  if (negotiation.empty()) return Status::Ok();
  DerFields etypes;
  VM_TRY(etypes.Open(negotiation));
  while (!etypes.empty()) {
    int etype = 0;
    VM_TRY(etypes.ReadInt(etype));
    // The first supported entry ends the search, so the initiator's order decides: 99, 18, 17
    // selects 18.
    if (KerberosCrypto::IsSupported(etype)) {
      acceptor_subkey_etype_ = etype;
      break;
    }
  }
  return Status::Ok();
}

// Draws the acceptor's subkey and first sequence number, encrypts them for the initiator and wraps
// the result as an AP-REP. The members and `reply` are written only at the end, so a failure on
// the way leaves them unchanged.
Status KerberosClient::BuildApRep(const KerberosTicket& ticket,
                                  const KerberosAuthenticator& authenticator, bool gss_framing,
                                  ByteString& reply) {
  ByteString subkey;
  // The length follows the negotiated type, not that of the session key: 32 bytes for type 18, 16
  // for type 23.
  VM_TRY(RandomSource::Shared().Generate(KerberosCrypto::KeySize(acceptor_subkey_etype_), subkey));
  ByteString drawn;
  VM_TRY(RandomSource::Shared().Generate(4, drawn));
  uint32_t sequence = 0;
  // Joins the bytes most significant first: 01 02 03 04 becomes 0x01020304. The cast keeps a char
  // of 0x80 or above from being sign-extended and setting the higher bits.
  for (const char c : drawn) sequence = sequence << 8 | static_cast<uint8_t>(c);

  DerBuffer part;
  part.BeginConstructed(Application(27));
  part.BeginConstructed(kSequence);
  // Returning the client's own time and microseconds shows the initiator that the acceptor could
  // decrypt the authenticator, and so holds the service key.
  AppendExplicit(part, 0, authenticator.client_time, der_tag::kGeneralizedTime);
  AppendExplicitInt(part, 1, static_cast<int32_t>(authenticator.microseconds));
  part.BeginConstructed(Context(2));
  part.BeginConstructed(kSequence);
  AppendExplicitInt(part, 0, acceptor_subkey_etype_);
  AppendExplicit(part, 1, subkey, der_tag::kOctetString);
  part.EndConstructed();
  part.EndConstructed();
  // Clearing the top bit keeps the number non-negative as an int32_t: 0xFFFFFFFF is sent as
  // 0x7FFFFFFF. The member set below uses the same mask, so both sides start from the same number.
  AppendExplicitInt(part, 3, static_cast<int32_t>(sequence & 0x7FFFFFFF));
  part.EndConstructed();
  part.EndConstructed();

  KerberosEncryptedData encrypted;
  encrypted.etype = ticket.session_key_type;
  // Encrypted with the session key of the ticket even if the initiator sent a subkey, because
  // ParseApRepToken opens this part with the session key.
  VM_TRY(KerberosCrypto::Encrypt(ticket.session_key_type, part, ticket.session_key_value,
                                 kUsageApRepPart, encrypted.cipher, *this));
  DerBuffer der;
  der.BeginConstructed(Application(kApRep));
  der.BeginConstructed(kSequence);
  AppendExplicitInt(der, 0, 5);
  AppendExplicitInt(der, 1, kApRep);
  der.BeginConstructed(Context(2));
  AppendEncryptedData(der, encrypted);
  der.EndConstructed();
  der.EndConstructed();
  der.EndConstructed();
  if (gss_framing) {
    // A definite length of as many bytes as the AP-REP needs (X.690 section 8.1.3).
    DerBuffer framed;
    VM_TRY(framed.AppendOid(kKerberosMechanism));
    framed.Append(std::string_view("\x02\x00", 2));  // RFC 4121 section 4.1: KRB_AP_REP.
    framed.Append(der);
    // Wrapping comes last because the length in the outer header must cover the mechanism, the
    // token id and the AP-REP together.
    framed.Wrap(Application(0));
    der = std::move(framed);
  }
  acceptor_subkey_ = subkey;
  acceptor_sequence_number_ = static_cast<int>(sequence & 0x7FFFFFFF);
  reply.Assign(der.view());
  return Status::Ok();
}

}  // namespace vellumark
