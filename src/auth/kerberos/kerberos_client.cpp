#include "auth/kerberos/kerberos_client.h"

#include "asn1/der/der_node.h"
#include "auth/errors.h"
#include "auth/kerberos/credential_cache.h"
#include "auth/kerberos/encryption_types.h"
#include "core/file_handle.h"
#include "core/file_system.h"
#include "core/string_util.h"
#include "net/errors.h"

namespace vellumark {
namespace {

constexpr int kDefaultTimeoutMs = 60000;
constexpr int kKdcPort = 88;
constexpr std::string_view kDefaultEtypes{"\x03\x17\x11", 3};
// "*": every type implemented, strongest first: RFC 8009's, then RFC 3962's, then RC4 and DES for
// the KDCs that hold nothing newer.
constexpr std::string_view kAllEtypes{"\x14\x13\x12\x11\x17\x03", 6};

}  // namespace

KerberosClient::KerberosClient() {
  set_timeout_ms(kDefaultTimeoutMs);
  SetRemotePort(kKdcPort).Ignore();  // Refused only while connected and active.
  Reset();
}

void KerberosClient::Reset() {
  CUDPPort::Reset();
  exchange_state_ = kIdle;
  current_etype_ = -1;
  encode_auth_token_ = false;
  kdc_options_ = 0;
  include_pac_ = false;
  max_auth_retry_count_ = 0;
  use_tcp_ = false;
  use_platform_api_ = false;
  log_packets_ = false;
  credentials_cache_file_.Clear();
  kdc_tcp_.SetActive(false).Ignore();
  krb5_config_.Reset();
  for (ByteString* text :
       {&password_, &user_name_, &service_principal_, &token_out_, &gss_token_, &realm_, &ticket_,
        &session_key_, &reply_buffer_, &salt_, &s2k_params_, &exchange_error_text_}) {
    text->Clear();
  }
  requested_etypes_.Assign(kDefaultEtypes);
  sequence_number_ = 0;
  acceptor_subkey_etype_ = 0;
  acceptor_sequence_number_ = 0;
  acceptor_subkey_.Clear();
  is_initiator_ = true;
  check_clock_skew_ = true;
  exchange_error_ = Status::Ok();
}

void KerberosClient::SetUserPrincipal(std::string_view principal) {
  // "alice", "alice/admin@REALM", "we\\/ird@REALM": without a realm, krb5.conf's default.
  const PrincipalText parsed = ParsePrincipalText(principal);
  user_name_.Assign(principal.substr(0, parsed.name_length));
  realm_ = parsed.realm;
}

int KerberosClient::GetEncryptionTypeByName(std::string_view name) {
  for (const int type : {3, 23, 17, 18, 19, 20}) {
    if (EqualsNoCase(name, KerberosCrypto::GetEncryptionTypeName(type))) return type;
  }
  return -1;
}

Status KerberosClient::SetEncryptionTypes(std::string_view names) {
  requested_etypes_.Clear();
  if (names == "*") {
    requested_etypes_.Assign(kAllEtypes);
    return Status::Ok();
  }
  while (true) {
    const size_t comma = names.find(',');
    const std::string_view item = names.substr(0, comma);
    const int type = GetEncryptionTypeByName(item);
    if (type < 0) {
      return SetError(error::kUnsupportedEncryptionType, Concat("Invalid encryption type: ", item));
    }
    requested_etypes_.AppendChar(static_cast<char>(type));
    if (comma == std::string_view::npos) return Status::Ok();
    names.remove_prefix(comma + 1);
  }
}

ByteString KerberosClient::FormatRequestedEtypes() const {
  ByteString out;
  for (const char type : requested_etypes_) {
    if (!out.empty()) out.AppendChar(',');
    out.Append(KerberosCrypto::GetEncryptionTypeName(static_cast<signed char>(type)));
  }
  return out;
}

void KerberosClient::Log(int level, std::string_view text, std::string_view category) {
  if (log_level() >= level) FireLog(level, text, category);
}

Status KerberosClient::SelectKdc() {
  if (krb5_config_.path().empty()) return Status::Ok();
  if (realm_.empty()) realm_ = krb5_config_.default_realm();
  if (!GetRemoteHost().empty()) return Status::Ok();
  const std::vector<ByteString> kdcs = krb5_config_.FindRealmKdcs(realm_);
  if (kdcs.empty() || kdcs.front().empty()) return Status::Ok();
  // host, host:port, or an IPv6 literal in brackets with or without a port (RFC 3986 section
  // 3.2.2), which krb5.conf writes the same way.
  std::string_view rest = StringUtil::Trim(kdcs.front());
  std::string_view host;
  if (rest.starts_with('[')) {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      return SetError(error::kInvalidParameter, Concat("Invalid KDC address: ", rest));
    }
    host = rest.substr(1, close - 1);
    rest = StringUtil::Trim(rest.substr(close + 1));
  } else {
    const size_t colon = rest.find(':');
    host = StringUtil::Trim(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
  }
  if (host.empty()) return Status::Ok();
  VM_TRY(SetRemoteHost(host));
  if (rest.starts_with(':')) {
    int port = 0;
    for (const char c : StringUtil::Trim(rest.substr(1))) {
      if (!IsDigit(c) || port > 65535) break;
      port = port * 10 + (c - '0');
    }
    VM_TRY(SetRemotePort(port));
  }
  return Status::Ok();
}

Status KerberosClient::OpenCredentialsCache(std::string_view name) {
  if (!name.starts_with("DIR:")) return LoadCredentialsCacheFile(name);
  const std::string_view directory = name.substr(4);
  Log(2, Concat("load credential file from DIR cache: ", name), "Info");
  if (user_name_.empty()) {
    const ByteString primary = JoinPath(directory, "primary");
    ByteString content;
    if (!FileExists(primary) || !FileHandle::ReadFile(primary, content).ok()) {
      return SetError(error::kInvalidParameter,
                      "No primary file is founded in the specified credential cache directory");
    }
    content.TrimChars("\r\n");
    Log(2, Concat("The primary credential cache name is:: ", content.view()), "Info");
    return LoadCredentialsCacheFile(JoinPath(directory, content));
  }
  for (const auto& item : ListDirectory(directory)) {
    const std::string_view file(item);
    if (file == "." || file == ".." || EqualsNoCase(file, "primary")) continue;
    const ByteString path = JoinPath(directory, file);
    std::vector<CredentialCacheEntry> entries;
    if (!CredentialCache::ParseFile(path, entries, *this).ok()) continue;
    if (CredentialCache::FindCredential(entries, user_name_, realm_) >= 0) {
      return LoadCredentialsCacheFile(path);
    }
  }
  // Going on without a ticket would only send an empty AP-REQ to the KDC.
  return SetError(error::kInvalidParameter,
                  "No valid credential entries fount in the kerberos cache file");
}

Status KerberosClient::LoadCredentialsCacheFile(std::string_view path) {
  Log(2, Concat("load credential cache file: ", path), "Info");
  std::vector<CredentialCacheEntry> entries;
  VM_TRY(CredentialCache::ParseFile(path, entries, *this));
  if (entries.empty()) {
    return SetError(error::kInvalidParameter,
                    "No valid credential entries fount in the kerberos cache file");
  }
  int index = CredentialCache::FindCredential(entries, user_name_, realm_);
  if (index < 0) index = 0;
  const CredentialCacheEntry& chosen = entries[static_cast<size_t>(index)];
  SetUserPrincipal(chosen.client_principal);
  ticket_ = chosen.ticket;
  session_key_ = chosen.key;
  SetEncryptionType(chosen.key_type);
  return Status::Ok();
}

Status KerberosClient::Authenticate() {
  VM_TRY(SelectKdc());
  Status first = Status::Ok();
  for (int attempt = 0; attempt <= max_auth_retry_count_; ++attempt) {
    const Status status = RunExchange();
    if (status.ok()) return Status::Ok();
    if (first.ok()) first = status;
  }
  return first;
}

const ByteString& KerberosClient::GetToken() {
  token_out_.Clear();
  if (encode_auth_token_) {
    token_out_.AppendBase64(gss_token_);
  } else {
    token_out_ = gss_token_;
  }
  return token_out_;
}

Status KerberosClient::RunExchange() {
  if (use_platform_api_) {
    return SetError(error::kPlatformKerberos, "This platform's Kerberos API is not supported.");
  }
  if (exchange_state_ != kIdle) {
    return SetError(error::kKerberosBusy, "Busy performing other action.");
  }
  ClearInterrupted();
  exchange_error_ = Status::Ok();
  for (ByteString* text : {&exchange_error_text_, &reply_buffer_, &session_key_, &ticket_,
                           &gss_token_, &token_out_, &salt_, &s2k_params_, &context_key_}) {
    text->Clear();
  }
  preauth_requests_ = 0;
  if (GetRemoteHost().empty()) return SetError(error::kInvalidParameter, "Invalid KDC host");
  Log(1, "Starting authentication", "Info");
  Log(1,
      Concat("Authentication Info:\r\n\tKDC: ", GetRemoteHost().view(), ":", GetRemotePort(),
             "\r\n\tSPN: ", service_principal_.view(), "\r\n\tUser: ", user_name_.view()),
      "Info");
  if (!keytab_.entries().empty()) {
    Log(1,
        Concat("Using Keytab file (version: ", keytab_.minor_version(),
               ", entries count: ", keytab_.entries().size(), ")"),
        "Info");
  }
  if (!credentials_cache_file_.empty()) {
    VM_TRY(OpenCredentialsCache(credentials_cache_file_));
    Log(1, "Kerberos Credentials Cache file is set, AS-Req will not be sent.", "Info");
  } else if (user_name_.empty() || realm_.empty()) {
    return SetError(error::kInvalidUserName, "Invalid username.");
  }
  Log(1, use_tcp_ ? "Transport Protocol: TCP" : "Transport Protocol: UDP", "Info");
  const bool asked_tcp = use_tcp_;
  VM_TRY(SetTransportActive(true));
  outer_deadline_ = final_deadline();
  Status result = Status::Ok();
  if (!credentials_cache_file_.empty()) {
    exchange_state_ = kHaveTgt;
  } else {
    exchange_state_ = kAsRequestSent;
    result = SendRequest(10, "KRB_AS_REQ", true);
  }
  if (result.ok()) result = Drive();
  // However it ended, the object is idle and the socket closed afterwards.
  exchange_state_ = kIdle;
  set_final_deadline(outer_deadline_);
  kdc_tcp_.socket().set_final_deadline(outer_deadline_);
  reply_buffer_.Clear();
  exchange_error_ = Status::Ok();
  exchange_error_text_.Clear();
  const ByteString saved(last_error_text());
  const Status closed = SetTransportActive(false);
  // A reply too big for UDP moved this exchange to TCP; the next starts as the caller asked.
  use_tcp_ = asked_tcp;
  if (closed.ok() || !result.ok()) SetErrorText(result.ok() ? std::string_view() : saved.view());
  if (result.ok() && closed.ok()) Log(1, "Authentication complete", "Info");
  return result.ok() ? closed : result;
}

Status KerberosClient::SendRequest(int msg_type, std::string_view description, bool omit_preauth) {
  ByteString message;
  VM_TRY(BuildKdcRequest(msg_type, message, omit_preauth));
  LogKdcMessage(0, description, message);
  return SendToKdc(message);
}

void KerberosClient::UseSocketHost(SocketHost* host) {
  CUDPPort::UseSocketHost(host);
  kdc_tcp_.socket().UseSocketHost(host);
}

Status KerberosClient::SetUseTcp(bool on) {
  if (IsActive()) {
    return SetError(error::kInvalidParameter, "TCP cannot be enabled. UDP is already in use.");
  }
  use_tcp_ = on;
  return Status::Ok();
}

Status KerberosClient::SetKeytabFile(std::string_view path) {
  keytab_.Clear();
  keytab_.set_path(path);
  if (path.empty()) return Status::Ok();
  return keytab_.Load();
}

Status KerberosClient::SetTransportActive(bool on) {
  return use_tcp_ ? kdc_tcp_.SetActive(on) : SetActive(on);
}

Status KerberosClient::SendToKdc(std::string_view message) {
  // Connecting has its own minute, within the caller's bound alone.
  set_final_deadline(outer_deadline_);
  kdc_tcp_.socket().set_final_deadline(outer_deadline_);
  last_request_.Assign(message);
  if (!use_tcp_) {
    VM_TRY(Send(message));
  } else if (const Status status = kdc_tcp_.Send(message); !status.ok()) {
    return SetError(status, kdc_tcp_.last_error_text());
  }
  StartReplyDeadline();
  return Status::Ok();
}

void KerberosClient::StartReplyDeadline() {
  // Each receipt restarts the socket's time-out, so a reply dripped a byte at a time would hold
  // the exchange without end; its whole wait has the time-out instead, counted from the request.
  auto deadline = outer_deadline_;
  if (timeout_ms() > 0) {
    const auto own = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms());
    if (deadline == std::chrono::steady_clock::time_point{} || own < deadline) deadline = own;
  }
  set_final_deadline(deadline);
  kdc_tcp_.socket().set_final_deadline(deadline);
}

Status KerberosClient::ResendOverTcp() {
  Log(1, "The reply is too big for UDP; sending the request again over TCP", "Info");
  exchange_state_ = resend_state_;
  VM_TRY(SetActive(false));
  use_tcp_ = true;
  VM_TRY(kdc_tcp_.SetActive(true));
  const ByteString request = last_request_;
  return SendToKdc(request);
}

Status KerberosClient::WaitForKdc() {
  if (!use_tcp_) return Wait(select_wait_millis());
  KdcTcpSocket& socket = kdc_tcp_.socket();
  Status status = socket.Wait(socket.select_wait_millis());
  if (status.ok()) status = kdc_tcp_.ResendIfClosed();
  if (!status.ok()) return SetError(status, socket.last_error_text());
  return Status::Ok();
}

Status KerberosClient::Drive() {
  RestartTimeouts();
  kdc_tcp_.socket().RestartTimeouts();
  while (true) {
    switch (exchange_state_) {
      case kHaveTgt:
        exchange_state_ = kTgsRequestSent;
        VM_TRY(SendRequest(12, "KRB_TGS_REQ", false));
        break;
      case kHaveServiceTicket: {
        exchange_state_ = kDone;
        ByteString ap_req;
        VM_TRY(BuildApReq(ap_req, {}, false));
        VM_TRY(BuildInitialContextToken(ap_req, gss_token_));
        break;
      }
      case kPreauthRequired:
        if (++preauth_requests_ > kMaxPreauthRequests) {
          return SetError(error::kKrbError, KrbErrorReport(kPreauthRequiredCode));
        }
        // The state goes first: over TCP the reply may come while the send still waits.
        exchange_state_ = kAsRequestSent;
        VM_TRY(SendRequest(10, "KRB_AS_REQ", false));
        break;
      case kResendOverTcp:
        VM_TRY(ResendOverTcp());
        break;
      case kDone:
        return Status::Ok();
      default:
        break;
    }
    VM_TRY(WaitForKdc());
    if (!exchange_error_.ok()) {
      SetErrorText(exchange_error_text_);
      return exchange_error_;
    }
  }
}

void KerberosClient::SetEncryptionType(int encryption_type) {
  current_etype_ = encryption_type;
  if (!keytab_.path().empty() && !keytab_.found_realm().empty()) realm_ = keytab_.found_realm();
}

Status KerberosClient::OnDatagram(std::string_view data, std::string_view host, int port) {
  if (exchange_state_ != kAsRequestSent && exchange_state_ != kTgsRequestSent) return Status::Ok();
  // Only the KDC's address and port are listened to.
  if (host != GetRemoteHost().view() || port != GetRemotePort()) return Status::Ok();
  reply_buffer_.Append(data);
  // AS-REP, TGS-REP and KRB-ERROR: [APPLICATION 11], [APPLICATION 13] and [APPLICATION 30].
  const uint8_t kind = reply_buffer_.empty() ? 0 : static_cast<uint8_t>(reply_buffer_[0]);
  const bool reply = kind == 0x6B || kind == 0x6D || kind == 0x7E;
  Status status = Status::Ok();
  if (!use_tcp_ && reply && !DerNode::IsWholeElement(reply_buffer_)) {
    // A reply comes whole in one datagram (RFC 4120 section 7.2.1): a part of this one was cut
    // on the way.
    status = SetError(error::kDerIncomplete,
                      Concat("The KDC's reply over UDP is not one whole message (",
                             reply_buffer_.size(), " bytes): it was cut on the way"));
  } else {
    status = ProcessKdcReply(reply_buffer_);
  }
  if (!status.ok()) {
    exchange_error_ = status;
    exchange_error_text_ = last_error_text();
    return Status::Ok();  // The driver ends the attempt when its wait returns.
  }
  reply_buffer_.Clear();
  if (exchange_state_ == kAsRequestSent) exchange_state_ = kHaveTgt;
  if (exchange_state_ == kTgsRequestSent) exchange_state_ = kHaveServiceTicket;
  return Status::Ok();
}

void KerberosClient::LogKdcMessage(int direction, std::string_view description,
                                   std::string_view message) {
  ByteString text(description);
  if (log_packets_ || log_level() >= 3) {
    text.Append("\r\n");
    text.AppendHexDump(message);
  }
  LogPacket(direction, text);
  text.Insert(0, direction == 0 ? "Sent " : "Received ");
  Log(log_level(), text, log_level() < 3 ? "Info" : "Debug");
}

}  // namespace vellumark
