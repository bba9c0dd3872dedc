// The KDC-REQ, AP-REQ and Authenticator of RFC 4120 sections 5.4.1 and 5.5.1, the replies and
// KRB-ERROR of sections 5.4.2 and 5.9.1, and the GSS framing of RFC 1964 section 1.1.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>

#include "asn1/der/der_buffer.h"
#include "auth/errors.h"
#include "auth/kerberos/encryption_types.h"
#include "auth/kerberos/kerberos_client.h"
#include "auth/kerberos/kerberos_der.h"
#include "auth/ntlm_message.h"
#include "core/string_util.h"
#include "crypto/random/random_source.h"

namespace vellumark {
namespace {

using namespace KerberosDer;

constexpr uint8_t kGeneralizedTime = 0x18;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kBitString = 0x03;

// The message types serve twice: as the msg-type field and as the APPLICATION tag around the
// message, so BuildKdcRequest derives both from one number and ProcessKdcReply can tell a reply by
// its first byte.
constexpr int kAsReq = 10;
constexpr int kAsRep = 11;
constexpr int kTgsReq = 12;
constexpr int kTgsRep = 13;

constexpr int kPaTgsReq = 1;
constexpr int kPaEncTimestamp = 2;
constexpr int kPaPwSalt = 3;
constexpr int kPaEtypeInfo = 11;
constexpr int kPaEtypeInfo2 = 19;
constexpr int kPaPacRequest = 128;

// Key usages of RFC 4120 section 7.5.1.
constexpr int kUsageEncTimestamp = 1;
// Both sides must use the same usage number for the same message: it enters the key derivation or
// the checksum of the encryption types, so a wrong one shows up as a failed integrity check and
// not as a bad number.
constexpr int kUsageAsRep = 3;
constexpr int kUsageTgsChecksum = 6;
constexpr int kUsageTgsAuthenticator = 7;
constexpr int kUsageTgsRep = 8;
constexpr int kUsageApAuthenticator = 11;

/// "yyyyMMddHHmmssZ" of `now` (by default the present second), in UTC.
ByteString KerberosTime(std::time_t now = std::time(nullptr)) {
  // A four-digit year gives 15 characters, so the text and its NUL fill the 16-byte buffer
  // exactly; the returned string leaves the NUL out.
  std::tm fields{};
  gmtime_r(&now, &fields);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &fields);
  return ByteString(std::string_view(text, 15));
}

/// The client's time of an authenticator (RFC 4120 section 5.5.1), its microseconds apart. An
/// acceptor tells a replay by the client, the server and this time alone (section 3.2.3), so no
/// two authenticators of the process share one: a second taken within the same microsecond is
/// moved on by one.
struct ClientTime {
  // Whole seconds only, since KerberosTime has no fraction.
  ByteString text;
  // The rest of the same instant, 0 to 999999. It must stay paired with the text, as the two
  // together make the time unique.
  int microseconds = 0;
};

ClientTime NextClientTime() {
  // One counter for the whole process, shared by all clients and threads.
  static std::atomic<int64_t> last{0};
  const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  int64_t taken = last.load();
  int64_t next = 0;
  do {
    // A failed exchange reloads `taken` with the value another thread stored, so the next round
    // counts on from there. The result also keeps rising when the system clock is set back: with
    // 5000000 stored and a clock at 4999990, 5000001 is taken.
    next = std::max(now, taken + 1);
  } while (!last.compare_exchange_weak(taken, next));
  // For example, 1700000000123456 splits into second 1700000000 and microsecond 123456.
  return {KerberosTime(static_cast<std::time_t>(next / 1000000)), static_cast<int>(next % 1000000)};
}

// Writes a PrincipalName: a SEQUENCE of [0] the name type and [1] a SEQUENCE of GeneralStrings,
// one for each component in order. The three closing calls end the inner sequence, the [1] tag and
// the outer sequence; callers add the context tag of their own field around it.
void AppendPrincipalName(DerBuffer& der, const std::vector<ByteString>& components, int name_type) {
  der.BeginConstructed(kSequence);
  AppendExplicitInt(der, 0, name_type);
  der.BeginConstructed(Context(1));
  der.BeginConstructed(kSequence);
  for (const ByteString& component : components) der.AppendPrimitive(component, kGeneralString);
  der.EndConstructed();
  der.EndConstructed();
  der.EndConstructed();
}

ByteString EtypeText(int etype) {
  return Concat(KerberosCrypto::GetEncryptionTypeName(etype), " (", etype, ")");
}

// Returns one complete PA-DATA element for the list of BuildPaDataList. Its fields are numbered
// from 1, not 0, and `value` goes into an OCTET STRING, so a structured value has to be
// DER-encoded before it gets here.
ByteString PaData(int type, std::string_view value) {
  DerBuffer der;
  der.BeginConstructed(kSequence);
  AppendExplicitInt(der, 1, type);
  AppendExplicit(der, 2, value, kOctetString);
  der.EndConstructed();
  return ByteString(der.view());
}

// Gives four bytes whatever the value, as the flags need: 0x00800010 becomes 00 80 00 10, where a
// DER INTEGER would drop the leading zero.
ByteString BigEndian32(uint32_t value) {
  ByteString out;
  for (int shift = 24; shift >= 0; shift -= 8) out.AppendChar(static_cast<char>(value >> shift));
  return out;
}

}  // namespace

// Assembles a whole AS-REQ or TGS-REQ. `out` is written only at the end, so a failure leaves it as
// it was, though the nonce and the remembered realm may have changed by then.
Status KerberosClient::BuildKdcRequest(int msg_type, ByteString& out, bool omit_preauth) {
  ByteString body;
  // The body comes first although it is the last field, because the checksum in a TGS-REQ's
  // authenticator covers its exact bytes. Those same bytes are embedded below; encoding the body a
  // second time would draw another nonce and break the checksum.
  VM_TRY(BuildKdcRequestBody(msg_type, body));
  DerBuffer der;
  der.BeginConstructed(Application(msg_type));
  der.BeginConstructed(kSequence);
  AppendExplicitInt(der, 1, 5);
  AppendExplicitInt(der, 2, msg_type);
  // A TGS-REQ cannot do without the list, as its ticket and authenticator travel in it. An AS-REQ
  // that wants neither pre-authentication nor a PAC request leaves the field out altogether.
  if (msg_type == kTgsReq || (msg_type == kAsReq && (!omit_preauth || include_pac_))) {
    ByteString list;
    VM_TRY(BuildPaDataList(msg_type, body, list));
    der.BeginConstructed(Context(3));
    der.Append(list);
    der.EndConstructed();
  }
  der.BeginConstructed(Context(4));
  der.Append(body);
  der.EndConstructed();
  der.EndConstructed();
  der.EndConstructed();
  out.Assign(der.view());
  return Status::Ok();
}

// Encodes the KDC-REQ-BODY and also records what the reply is checked against: request_nonce_ for
// both kinds of request and as_request_realm_ for an AS-REQ. Building another body replaces them,
// so a reply to the earlier request no longer matches.
Status KerberosClient::BuildKdcRequestBody(int msg_type, ByteString& out) {
  // An AS-REQ may not ask for forwarded, proxy, enc-tkt-in-skey, renew or validate.
  const uint32_t options =
      static_cast<uint32_t>(kdc_options_) & (msg_type == kAsReq ? 0xD7FFFFF4u : ~0u);
  // The mask clears 0x2800000B and leaves the other bits alone: options of 0x60000000 (forwardable
  // and forwarded) go out as 0x40000000 in an AS-REQ and unchanged in a TGS-REQ.
  Log(2, Concat("KDC Options: ", static_cast<int32_t>(options)), "Verbose");
  DerBuffer der;
  der.BeginConstructed(kSequence);
  // The first content byte of a BIT STRING counts its unused bits; all 32 flags are sent, so it is
  // zero.
  ByteString bits(std::string_view("\0", 1));
  bits.Append(BigEndian32(options));
  AppendExplicit(der, 0, bits, kBitString);
  if (msg_type == kAsReq) {
    der.BeginConstructed(Context(1));
    AppendPrincipalName(der, ParsePrincipalText(user_name_).components, 1);
    der.EndConstructed();
    // Kept apart from realm_ so that CheckReplyClient compares the reply with the realm that was
    // really sent, even if realm_ is changed in between.
    as_request_realm_ = realm_;
  }
  AppendExplicit(der, 2, realm_, kGeneralString);
  der.BeginConstructed(Context(3));
  if (msg_type == kAsReq) {
    // An AS-REQ asks for the ticket-granting ticket of the client's own realm, whose service name
    // is krbtgt/REALM.
    AppendPrincipalName(der, {ByteString("krbtgt"), realm_}, 2);
  } else {
    const PrincipalText service = ParsePrincipalText(service_principal_);
    // A ticket of another realm would need a referral through that realm's KDC.
    if (service.has_realm && service.realm != realm_) {
      return SetError(error::kInvalidParameter,
                      Concat("The service principal ", service_principal_.view(),
                             " is of another realm than the client's, ", realm_.view(),
                             ", and tickets across realms are not asked for"));
    }
    AppendPrincipalName(der, service.components, 0);
  }
  der.EndConstructed();
  // KDCs read the epoch as no limit on the ticket's life.
  AppendExplicit(der, 5, "19700101000000Z", kGeneralizedTime);
  VM_TRY(RandomSource::Shared().Generate(4, request_nonce_));
  // Clearing the top two bits keeps the number positive as a DER INTEGER and below 2^30: FF 12 34
  // 56 becomes 3F 12 34 56. The bytes are then sent as drawn, possibly with leading zeros, which
  // ProcessEncKdcRepPart has to allow for.
  request_nonce_[0] = static_cast<char>(request_nonce_[0] & 0x3F);
  AppendExplicit(der, 7, request_nonce_, 0x02);
  Log(2, Concat("etype: ", FormatRequestedEtypes().view()), "Verbose");
  der.BeginConstructed(Context(8));
  der.BeginConstructed(kSequence);
  // Each byte of requested_etypes_ is one encryption type, in order of preference. The cast to
  // signed char keeps negative types negative on platforms where plain char is unsigned;
  // RequestedEtype reads them the same way.
  for (const char type : requested_etypes_) der.AppendInt32(static_cast<signed char>(type));
  der.EndConstructed();
  der.EndConstructed();
  der.EndConstructed();
  out.Assign(der.view());
  return Status::Ok();
}

// Builds the SEQUENCE OF PA-DATA. `request_body` matters only to a TGS-REQ, where it is passed
// down through BuildApReq to the checksum in the authenticator.
Status KerberosClient::BuildPaDataList(int msg_type, std::string_view request_body,
                                       ByteString& out) {
  DerBuffer der;
  der.BeginConstructed(kSequence);
  if (msg_type == kTgsReq) {
    ByteString ap_req;
    VM_TRY(BuildApReq(ap_req, request_body, true));
    der.Append(PaData(kPaTgsReq, ap_req));
  } else {
    // A type of -1 means that none has been settled yet, so there is no key to encrypt a timestamp
    // under. The first AS-REQ can go without one; the KDC's pre-authentication error then leads to
    // a type and to a second request.
    if (current_etype_ > 0) {
      KerberosEncryptedData timestamp;
      timestamp.etype = current_etype_;
      VM_TRY(EncryptTimestamp(timestamp.cipher));
      DerBuffer value;
      AppendEncryptedData(value, timestamp);
      der.Append(PaData(kPaEncTimestamp, value));
    }
    // This needs no key, so it can be the only entry of the list.
    if (include_pac_)
      der.Append(PaData(kPaPacRequest, std::string_view("\x30\x05\xA0\x03\x01\x01\xFF", 7)));
  }
  der.EndConstructed();
  out.Assign(der.view());
  return Status::Ok();
}

// Encrypts the present time under the client's long-term key, which proves to the KDC that the
// client knows the password or holds the keytab entry.
Status KerberosClient::EncryptTimestamp(ByteString& cipher) {
  DerBuffer plaintext;
  plaintext.BeginConstructed(kSequence);
  AppendExplicit(plaintext, 0, KerberosTime(), kGeneralizedTime);
  plaintext.EndConstructed();
  // A salt that the KDC sent earlier, stored by ProcessPaData, goes before the default. With the
  // wrong salt a correct password still gives a wrong key.
  if (salt_.empty()) salt_ = DefaultSalt();
  ByteString key;
  // found_key() is what the latest successful search of the keytab left, normally the one in
  // ProcessEtypeInfo2. Without such a key the password is used.
  if (!keytab_.path().empty() && !keytab_.found_key().empty()) {
    key = keytab_.found_key();
  } else {
    // RC4 keys come from the password as UTF-16 text, cut at the first NUL; the other types take
    // its bytes as they are. DecryptEncPart must prepare the password in the same way, or the
    // reply cannot be decrypted.
    const ByteString material = current_etype_ == KerberosCrypto::kRc4Hmac
                                    ? NtlmUnicode(StringUtil::UpToNul(password_))
                                    : ByteString(password_);
    VM_TRY(KerberosCrypto::StringToKey(current_etype_, material, salt_, "", key, *this));
  }
  return KerberosCrypto::Encrypt(current_etype_, plaintext, key, kUsageEncTimestamp, cipher, *this);
}

// Builds an AP-REQ around ticket_, for the KDC inside a TGS-REQ or for the service itself. Ticket
// and session key must come from the same reply: the receiver finds the session key inside the
// ticket and opens the authenticator with it.
Status KerberosClient::BuildApReq(ByteString& out, std::string_view request_body, bool for_tgs) {
  ByteString authenticator;
  VM_TRY(BuildAuthenticator(request_body, for_tgs, authenticator));
  KerberosEncryptedData encrypted;
  encrypted.etype = current_etype_;
  // The two destinations have different key usages, so an authenticator made for one does not
  // decrypt as the other.
  VM_TRY(KerberosCrypto::Encrypt(current_etype_, authenticator, session_key_,
                                 for_tgs ? kUsageTgsAuthenticator : kUsageApAuthenticator,
                                 encrypted.cipher, *this));
  DerBuffer der;
  der.BeginConstructed(Application(14));
  der.BeginConstructed(kSequence);
  AppendExplicitInt(der, 0, 5);
  AppendExplicitInt(der, 1, 14);
  // mutual-required for the service (RFC 4120 section 5.5.1), which answers with an AP-REP.
  AppendExplicit(der, 2, std::string_view(for_tgs ? "\0\0\0\0\0" : "\0\x20\0\0\0", 5), kBitString);
  der.BeginConstructed(Context(3));
  // ticket_ holds the complete DER element as the KDC sent it, so it is copied in without another
  // tag or any re-encoding.
  der.Append(ticket_);
  der.EndConstructed();
  der.BeginConstructed(Context(4));
  AppendEncryptedData(der, encrypted);
  der.EndConstructed();
  der.EndConstructed();
  der.EndConstructed();
  out.Assign(der.view());
  return Status::Ok();
}

// Writes the plaintext authenticator. One for the KDC carries a checksum of the request body; one
// for a service carries a subkey and a starting sequence number instead, and drawing that number
// overwrites sequence_number_.
Status KerberosClient::BuildAuthenticator(std::string_view request_body, bool for_tgs,
                                          ByteString& out) {
  DerBuffer der;
  der.BeginConstructed(Application(2));
  der.BeginConstructed(kSequence);
  AppendExplicitInt(der, 0, 5);
  AppendExplicit(der, 1, realm_, kGeneralString);
  der.BeginConstructed(Context(2));
  AppendPrincipalName(der, ParsePrincipalText(user_name_).components, 1);
  der.EndConstructed();
  // The request body travels in the clear. This checksum, itself inside the encrypted
  // authenticator, ties the body to it, so that a body altered on the way no longer fits.
  if (for_tgs) {
    ByteString checksum;
    int checksum_type = 0;
    VM_TRY(KerberosCrypto::ComputeChecksum(current_etype_, kUsageTgsChecksum, session_key_,
                                           request_body, checksum, checksum_type));
    if (!checksum.empty()) {
      der.BeginConstructed(Context(3));
      der.BeginConstructed(kSequence);
      AppendExplicitInt(der, 0, checksum_type);
      AppendExplicit(der, 1, checksum, kOctetString);
      der.EndConstructed();
      der.EndConstructed();
    }
  }
  const ClientTime time = NextClientTime();
  AppendExplicitInt(der, 4, time.microseconds);
  AppendExplicit(der, 5, time.text, kGeneralizedTime);
  if (!for_tgs) {
    ByteString subkey;
    VM_TRY(RandomSource::Shared().Generate(KerberosCrypto::KeySize(current_etype_), subkey));
    der.BeginConstructed(Context(6));
    der.BeginConstructed(kSequence);
    AppendExplicitInt(der, 0, current_etype_);
    AppendExplicit(der, 1, subkey, kOctetString);
    der.EndConstructed();
    der.EndConstructed();
    ByteString drawn;
    VM_TRY(RandomSource::Shared().Generate(4, drawn));
    uint32_t value = 0;
    // The four bytes are read as a big-endian number and the top bit is cleared, which gives 0 to
    // 2^31-1 and so a value that is not negative as an int: 80 00 00 05 becomes 5.
    for (const char c : drawn) value = value << 8 | static_cast<uint8_t>(c);
    sequence_number_ = static_cast<int>(value & 0x7FFFFFFF);
    AppendExplicitInt(der, 7, sequence_number_);
  }
  der.EndConstructed();
  der.EndConstructed();
  out.Assign(der.view());
  return Status::Ok();
}

// Puts the GSS frame around an AP-REQ. An empty AP-REQ is no error: the call succeeds and leaves
// `token` untouched.
Status KerberosClient::BuildInitialContextToken(std::string_view ap_req, ByteString& token) {
  if (ap_req.empty()) return Status::Ok();
  DerBuffer der;
  VM_TRY(der.AppendOid(kKerberosMechanism));
  der.Append(std::string_view("\x01\x00", 2));  // RFC 4121 section 4.1: KRB_AP_REQ.
  der.Append(ap_req);
  // The outer tag is put around everything appended so far, so this has to come after the
  // mechanism, the token id and the AP-REQ. The token id is two raw bytes and no DER element of
  // its own.
  der.Wrap(0x60);
  token.Assign(der.view());
  return Status::Ok();
}

// Takes any answer of the KDC. A KRB-ERROR goes to ProcessKrbError; an AS-REP or TGS-REP is read
// field by field in its fixed order, its encrypted part decrypted and the session key taken from
// it. The order of the reads matters, since each one moves `fields` on.
Status KerberosClient::ProcessKdcReply(std::string_view reply) {
  s2k_params_.Clear();  // Only the reply's own pre-authentication data count.
  // An empty reply gets kind 0, which matches no message and ends in the error below.
  const uint8_t kind = reply.empty() ? 0 : static_cast<uint8_t>(reply[0]);
  const bool as_rep = kind == Application(kAsRep);
  const bool tgs_rep = kind == Application(kTgsRep);
  if (kind == Application(30)) {
    LogKdcMessage(1, "KRB_ERROR", reply);
    return ProcessKrbError(reply);
  }
  // A reply counts only while its own kind of request is outstanding: a TGS-REP that arrives in
  // the state kAsRequestSent is refused before anything in it is parsed.
  if ((!as_rep && !tgs_rep) || (as_rep && exchange_state_ != kAsRequestSent) ||
      (tgs_rep && exchange_state_ != kTgsRequestSent)) {
    LogKdcMessage(1, "Error response", reply);
    return SetError(Status{1}, "Error response");
  }
  LogKdcMessage(1, as_rep ? "KRB_AS_REP" : "KRB_TGS_REP", reply);
  DerFields fields;
  VM_TRY(OpenApplicationSequence(reply, fields));
  int number = 0;
  VM_TRY(ReadExplicitInt(fields, number));
  // These two reads step over pvno and msg-type; the kind of message is already known from its
  // application tag.
  VM_TRY(ReadExplicitInt(fields, number));
  if (fields.NextTag() == Context(2)) {
    std::string_view list;
    VM_TRY(ReadExplicitEncoded(fields, list));
    // Only the first PA-DATA of a reply counts.
    DerFields pa_list;
    VM_TRY(pa_list.Open(list));
    std::string_view first;
    if (!pa_list.empty()) {
      VM_TRY(pa_list.ReadEncoded(first));
      VM_TRY(ProcessPaData(first));
    }
  }
  std::string_view crealm;
  std::string_view cname;
  VM_TRY(ReadExplicitContent(fields, crealm));
  VM_TRY(ReadExplicitEncoded(fields, cname));
  // This must come before the decryption, which would not notice a reply meant for another client.
  if (as_rep) VM_TRY(CheckReplyClient(crealm, cname));
  std::string_view ticket;
  VM_TRY(ReadExplicitEncoded(fields, ticket));
  ticket_.Assign(ticket);
  std::string_view enc_part_der;
  VM_TRY(ReadExplicitEncoded(fields, enc_part_der));
  KerberosEncryptedData enc_part;
  VM_TRY(ParseEncryptedData(enc_part_der, enc_part));
  Log(1, as_rep ? "Decrypting Encrypted AS Reply Part" : "Decrypting Encrypted TGS Reply Part",
      "Info");
  ByteString plaintext;
  VM_TRY(DecryptEncPart(enc_part, as_rep ? kUsageAsRep : kUsageTgsRep, plaintext));
  Log(1, as_rep ? "Parsing Decrypted AS Reply Part" : "Parsing Decrypted TGS Reply Part", "Info");
  return ProcessEncKdcRepPart(plaintext);
}

// Picks the key and decrypts. A TGS reply is under the session key and type already held; an AS
// reply is under the client's long-term key, looked up in the keytab or derived from the password.
Status KerberosClient::DecryptEncPart(const KerberosEncryptedData& enc_part, int key_usage,
                                      ByteString& plaintext) {
  ByteString key = session_key_;
  int etype = current_etype_;
  if (key_usage == kUsageAsRep) {
    // The enc-part names its own etype; a KDC that asked for no pre-authentication has chosen it
    // without the client knowing it beforehand, but only among those asked (RFC 4120 section
    // 3.1.3): any other is the choice of someone in the middle who rewrote the request.
    if (!RequestedEtype(enc_part.etype)) {
      return SetError(error::kUnsupportedEncryptionType,
                      Concat("The AS reply uses an encryption type that was not asked for: ",
                             EtypeText(enc_part.etype).view()));
    }
    etype = enc_part.etype;
    if (!keytab_.path().empty()) {
      // The reply names the key version it is encrypted under (RFC 4120 section 5.2.9).
      if (!keytab_.FindKey(etype, realm_, enc_part.kvno, ClientPrincipal())) {
        return SetError(error::kIntegrityCheck, "Cannot find encryption type match with server.");
      }
      key = keytab_.found_key();
    } else {
      // ProcessKdcReply has already handled the reply's own pre-authentication data, so a salt or
      // parameters sent with the reply are in place here.
      if (salt_.empty()) salt_ = DefaultSalt();
      const ByteString material = etype == KerberosCrypto::kRc4Hmac
                                      ? NtlmUnicode(StringUtil::UpToNul(password_))
                                      : ByteString(password_);
      VM_TRY(KerberosCrypto::StringToKey(etype, material, salt_, s2k_params_, key, *this));
    }
    // Two asterisks stand for each key byte, so the log shows the length of the key but never its
    // value; the line below does the same.
    Log(3, Concat("Kerberos Key Hex String: ", ByteString(key.size() * 2, '*').view()), "Info");
  }
  ByteString line("cipher: ");
  line.AppendHex(enc_part.cipher);
  line.Append(", key: ");
  line.AppendRepeated(key.size() * 2, '*');
  Log(2, line, "Verbose");
  VM_TRY(KerberosCrypto::Decrypt(etype, enc_part.cipher, key, key_usage, plaintext, *this));
  // The type is adopted only once the decryption has succeeded. It may not last:
  // ProcessEncKdcRepPart then sets the type of the session key, so a reply encrypted under type 18
  // with a session key of type 17 ends with 17.
  if (key_usage == kUsageAsRep) SetEncryptionType(etype);
  return Status::Ok();
}

// Takes the session key from the decrypted part, but stores it only after the nonce and the key
// type have passed, so a refused reply leaves the earlier session key in place.
Status KerberosClient::ProcessEncKdcRepPart(std::string_view plaintext) {
  // EncASRepPart or EncTGSRepPart; padding after the element is ignored.
  DerFields fields;
  VM_TRY(OpenApplicationSequence(plaintext, fields));
  DerFields key_field;
  DerFields key;
  VM_TRY(fields.Enter(Context(0), key_field));
  VM_TRY(key_field.Enter(kSequence, key));
  if (key.size() != 2) return SetError(error::kInvalidParameter, "Invalid EncryptionData");
  KerberosEncryptionKey session;
  VM_TRY(ReadExplicitInt(key, session.key_type));
  DerFields value;
  VM_TRY(key.Enter(Context(1), value));
  VM_TRY(value.ReadOctets(session.key_value));
  std::string_view last_req;
  VM_TRY(ReadExplicitEncoded(fields, last_req));
  DerFields nonce_field;
  std::string_view nonce;
  VM_TRY(fields.Enter(Context(2), nonce_field));
  VM_TRY(nonce_field.ReadContent(nonce));
  // The nonce proves that the reply answers this request and was not replayed.
  ByteString expected = request_nonce_;
  // Shortens the nonce to its minimal DER form: a leading zero goes unless the next byte has its
  // top bit set, where the zero keeps the number positive. 00 00 80 01 becomes 00 80 01, and a
  // nonce of all zeros keeps one byte. The comparison accepts this form or the four bytes as sent.
  while (expected.size() > 1 && expected[0] == 0 &&
         (static_cast<uint8_t>(expected[1]) & 0x80) == 0) {
    expected.RemoveFirst(1);
  }
  if (nonce != expected.view() && nonce != request_nonce_.view()) {
    return SetError(error::kIntegrityCheck, "The KDC reply does not answer the request.");
  }
  if (!KerberosCrypto::IsSupported(session.key_type)) {
    return SetError(error::kUnsupportedEncryptionType, "Unsupported encryption type.");
  }
  SetEncryptionType(session.key_type);
  session_key_ = session.key_value;
  Log(2,
      Concat("Encryption type: ",
             StringUtil::ToUpper(KerberosCrypto::GetEncryptionTypeName(current_etype_)).view(),
             " (", current_etype_, ")"),
      "Verbose");
  return Status::Ok();
}

// Turns a KRB-ERROR into the next step of the exchange. Two codes let it go on, a response too big
// for UDP and a demand for pre-authentication; the others become an error for the caller. If the
// code is missing it stays 0 and is reported too.
Status KerberosClient::ProcessKrbError(std::string_view message) {
  DerFields fields;
  VM_TRY(OpenApplicationSequence(message, fields));
  int code = 0;
  std::string_view e_data;
  // The fields by their tags: error-code is [6] and e-data [12].
  while (!fields.empty()) {
    const uint8_t tag = fields.NextTag();
    if (tag == Context(6)) {
      VM_TRY(ReadExplicitInt(fields, code));
    } else if (tag == Context(12)) {
      DerFields inner;
      VM_TRY(fields.Enter(inner));
      VM_TRY(inner.ReadContent(e_data));
    } else {
      VM_TRY(fields.Skip());
    }
  }
  Log(1, Concat("Error: ", GetKrbErrorName(code), " : ", GetKrbErrorText(code)), "Info");
  // Over TCP there is nothing larger to switch to, so there the same code falls through and is
  // reported as an error.
  if (code == kResponseTooBigCode && !use_tcp_) {
    // The interrupted state is saved before it is overwritten, as it tells which request has to be
    // sent again.
    resend_state_ = exchange_state_;
    exchange_state_ = kResendOverTcp;
    return Status::Ok();
  }
  if (code != kPreauthRequiredCode) return SetError(error::kKrbError, KrbErrorReport(code));
  if (!e_data.empty()) {
    // METHOD-DATA: every PA-DATA is looked at, up to the first that cannot be read.
    DerFields method_data;
    // Data that cannot be opened are passed over: the KDC's demand still stands, and the type is
    // then chosen below.
    if (method_data.Open(e_data).ok()) {
      std::string_view pa_data;
      while (!method_data.empty() && method_data.ReadEncoded(pa_data).ok()) {
        const Status status = ProcessPaData(pa_data);
        // A PA-DATA that cannot be read ends the look; an etype choice that the request rules
        // out ends the exchange, before anything is encrypted under a key not asked for.
        if (status == error::kUnsupportedEncryptionType || status == error::kIntegrityCheck) {
          return status;
        }
        if (!status.ok()) break;
      }
    }
  }
  s2k_params_.Clear();
  // Reached with -1 only if neither the PA-DATA nor an earlier step settled a type. Once one is
  // set, BuildPaDataList adds the timestamp to the next request.
  if (current_etype_ == -1 && !requested_etypes_.empty()) {
    // A KDC that names no etype gets the timestamp under RC4 when that was asked, else under the
    // first type asked.
    SetEncryptionType(RequestedEtype(KerberosCrypto::kRc4Hmac)
                          ? KerberosCrypto::kRc4Hmac
                          : static_cast<signed char>(requested_etypes_[0]));
  }
  exchange_state_ = kPreauthRequired;
  return Status::Ok();
}

// Stores what one PA-DATA says about the salt, the string-to-key parameters or the encryption
// type. Types it does not know succeed without effect, so a caller going through a list carries on
// past them.
Status KerberosClient::ProcessPaData(std::string_view pa_data) {
  DerFields fields;
  VM_TRY(fields.Open(pa_data));
  int type = 0;
  VM_TRY(ReadExplicitInt(fields, type));
  DerFields value_field;
  ByteString value;
  VM_TRY(fields.Enter(Context(2), value_field));
  VM_TRY(value_field.ReadOctets(value));
  if (type == kPaPwSalt) {
    salt_ = value;
    return Status::Ok();
  }
  // Of the data read here, only ETYPE-INFO2 can change the encryption type; the branch below takes
  // no more than a salt or parameters from its first entry.
  if (type == kPaEtypeInfo2) return ProcessEtypeInfo2(value);
  if ((type == kPaEncTimestamp || type == kPaEtypeInfo || type == 12) && !value.empty()) {
    // ETYPE-INFO: the first entry's salt or string-to-key parameters.
    DerFields list;
    DerFields entry;
    VM_TRY(list.Open(value));
    VM_TRY(list.Enter(kSequence, entry));
    int etype = 0;
    VM_TRY(ReadExplicitInt(entry, etype));
    DerFields item;
    if (entry.NextTag() == Context(1)) {
      VM_TRY(entry.Enter(item));
      VM_TRY(item.ReadOctets(salt_));
    } else if (entry.NextTag() == Context(2)) {
      VM_TRY(entry.Enter(item));
      VM_TRY(item.ReadOctets(s2k_params_));
    }
  }
  return Status::Ok();
}

// Reads all entries, keeps those whose type was requested, and sets the encryption type and salt
// from one of them. With a keytab, the entry must also have a key there.
Status KerberosClient::ProcessEtypeInfo2(std::string_view value) {
  // ETYPE-INFO2 (RFC 4120 section 5.2.7.5), in the KDC's order of preference.
  struct Entry {
    int etype = 0;
    ByteString salt;
  };
  std::vector<Entry> entries;
  DerFields list;
  VM_TRY(list.Open(value));
  while (!list.empty()) {
    DerFields fields;
    VM_TRY(list.Enter(kSequence, fields));
    Entry entry;
    while (!fields.empty()) {
      // The tag is read before Enter, which moves past the field. Entering fields that are not
      // used is what skips them.
      const uint8_t tag = fields.NextTag();
      DerFields item;
      VM_TRY(fields.Enter(item));
      if (tag == Context(0)) VM_TRY(item.ReadInt(entry.etype));
      if (tag == Context(1)) VM_TRY(item.ReadContent(entry.salt));
      // The entry's string-to-key parameters are not taken: the AES defaults stay.
    }
    entries.push_back(std::move(entry));
  }
  // The entry of the type that the request prefers, and never one that it did not offer: a KDC
  // lists what it holds, and a KDC in the middle may list only what is cheapest to crack.
  std::vector<const Entry*> offered;
  // The outer loop runs over the client's types, so its order decides and not the KDC's: with 18,
  // 17, 23 requested and 23, 17 listed, `offered` holds 17, 23. The first entry of a repeated type
  // wins. The pointers stay valid because `entries` no longer grows.
  for (const char wanted : requested_etypes_) {
    for (const Entry& entry : entries) {
      if (entry.etype == static_cast<signed char>(wanted)) {
        offered.push_back(&entry);
        break;
      }
    }
  }
  if (offered.empty()) {
    // An empty list offers nothing to choose from and rules nothing out, so the state stays as it
    // was.
    if (entries.empty()) return Status::Ok();
    ByteString listed;
    for (const Entry& entry : entries) {
      if (!listed.empty()) listed.Append(", ");
      listed.Append(EtypeText(entry.etype));
    }
    Log(1, "Encryption type could not be matched", "Info");
    return SetError(
        error::kUnsupportedEncryptionType,
        Concat("The KDC offers no encryption type that was asked for: ", listed.view()));
  }
  const Entry* chosen = offered.front();
  if (!keytab_.path().empty()) {
    chosen = nullptr;
    for (const Entry* entry : offered) {
      // ETYPE-INFO2 names no key version, hence the -1; DecryptEncPart searches again with the
      // version that the reply gives. A hit also leaves the key in found_key() for
      // EncryptTimestamp.
      if (keytab_.FindKey(entry->etype, realm_, -1, ClientPrincipal())) {
        chosen = entry;
        break;
      }
    }
    if (!chosen) {
      // A type settled earlier stays in force when the keytab fits none of the offers; only
      // without one is this an error.
      if (current_etype_ != -1) return Status::Ok();
      Log(1, "Encryption type could not be matched", "Info");
      return SetError(error::kIntegrityCheck, "Cannot find encryption type match with server.");
    }
  }
  if (!chosen) return Status::Ok();
  SetEncryptionType(chosen->etype);
  // Only a choice made against the keytab is a match.
  Log(2,
      Concat(keytab_.path().empty() ? "" : "Encryption type match. ", "Current encryption type is ",
             StringUtil::ToUpper(KerberosCrypto::GetEncryptionTypeName(current_etype_)).view(),
             " (", current_etype_, ")."),
      "Verbose");
  // An entry without a salt does not erase one already known; if there is none at all, DefaultSalt
  // fills in when the key is derived.
  if (!chosen->salt.empty()) {
    salt_ = chosen->salt;
    Log(2, Concat("Current salt is \"", salt_.view(), "\"."), "Verbose");
  }
  return Status::Ok();
}

bool KerberosClient::RequestedEtype(int etype) const {
  for (const char type : requested_etypes_) {
    if (static_cast<signed char>(type) == etype) return true;
  }
  return false;
}

// The client's name without its realm, components joined by slashes, as the keytab searches and
// the error text use it.
ByteString KerberosClient::ClientPrincipal() const {
  ByteString joined;
  for (const ByteString& component : ParsePrincipalText(user_name_).components) {
    if (!joined.empty()) joined.AppendChar('/');
    joined.Append(component);
  }
  return joined;
}

// For example, HTTP/web1 in EXAMPLE.COM gives "EXAMPLE.COMHTTPweb1". Upper and lower case count,
// since the salt goes into the key byte for byte.
ByteString KerberosClient::DefaultSalt() const {
  // RFC 4120 section 4: the realm, then the name's components without separators.
  ByteString salt = realm_;
  for (const ByteString& component : ParsePrincipalText(user_name_).components) {
    salt.Append(component);
  }
  return salt;
}

Status KerberosClient::CheckReplyClient(std::string_view crealm, std::string_view cname_der) {
  // The reply must be for the client that asked (RFC 4120 section 3.1.5): another client's real
  // reply, under the same password and salt, would decrypt all the same. No name canonicalization
  // is asked, so realm and name come back as they were sent.
  KerberosPrincipalName cname;
  VM_TRY(ParsePrincipalName(cname_der, cname, this));
  // The comparison is exact, case included, and takes the components one by one, so a name with a
  // slash inside a component does not pass for one with two components. The name type is left out
  // of it.
  const bool same = crealm == as_request_realm_.view() &&
                    cname.components == ParsePrincipalText(user_name_).components;
  if (same) return Status::Ok();
  ByteString named;
  for (const ByteString& component : cname.components) {
    if (!named.empty()) named.AppendChar('/');
    named.Append(component);
  }
  return SetError(error::kIntegrityCheck,
                  Concat("The AS reply is for another client: ", named.view(), "@", crealm,
                         " instead of ", ClientPrincipal().view(), "@", as_request_realm_.view()));
}

}  // namespace vellumark
