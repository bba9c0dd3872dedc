#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "asn1/der/der_fields.h"
#include "auth/kerberos/kdc_tcp_connection.h"
#include "auth/kerberos/kerberos_der.h"
#include "auth/kerberos/keytab.h"
#include "auth/kerberos/krb5_config_file.h"
#include "core/inline_string.h"
#include "crypto/cipher/cipher_interface.h"
#include "crypto/hash/hmac.h"
#include "crypto/wiped.h"
#include "net/udp_port.h"

namespace vellumark {

/// A ticket as the acceptor of a GSS context sees it once decrypted (RFC 4120 section 5.3). The
/// byte strings hold DER content as read, the times GeneralizedTime text.
struct KerberosTicket {
  ByteString server_realm;
  KerberosPrincipalName server_name;
  ByteString flags;
  int session_key_type = -1;
  ByteString session_key_value;
  ByteString client_realm;
  KerberosPrincipalName client_name;
  ByteString transited;
  ByteString auth_time;
  ByteString start_time;
  ByteString end_time;
  ByteString renew_till;
  ByteString client_addresses;
  ByteString authorization_data;
};

/// A received Authenticator (RFC 4120 section 5.5.1).
struct KerberosAuthenticator {
  ByteString client_realm;
  KerberosPrincipalName client_name;
  /// The content of the Checksum SEQUENCE.
  ByteString checksum;
  int64_t microseconds = 0;
  ByteString client_time;
  /// Above 0 when the authenticator carries a subkey.
  int subkey_type = 0;
  ByteString subkey_value;
  int64_t seq_number = 0;
  ByteString authorization_data;
};

/// The elements of an AuthorizationData (RFC 4120 section 5.2.6), in message order.
struct AuthorizationDataList {
  std::vector<int> types;
  std::vector<ByteString> data;

  /// The ad-data of the first element of the type; empty when there is none.
  ByteString Find(int ad_type) const;
  void Clear() {
    types.clear();
    data.clear();
  }
};

/// A MIC over a message that comes in blocks (RFC 4121 section 4.2.6.1). The HMAC in progress is
/// absent until the first block of a message.
struct GssMicState {
  void Init(int etype, int key_usage, std::string_view key);

  bool started = false;
  int etype = -1;
  int key_usage = -1;
  WipedByteString key;
  std::unique_ptr<Hmac> mac;
  /// The received MIC token, or the 16-byte header of a Wrap token.
  ByteString pending;
};

/// A Wrap token that is sealed or opened in blocks (RFC 4121 section 4.2.6.2).
struct GssWrapState : GssMicState {
  void Init(int etype, int key_usage, std::string_view key);

  std::unique_ptr<CipherInterface> cipher;
  /// Wrapping: plaintext carried to the next block. Unwrapping: ciphertext not yet decrypted.
  WipedByteString input;
  /// Unwrapping: plaintext not yet handed out.
  WipedByteString output;
  /// Unwrapping: 0 while the header is incomplete, 1 once it is checked, 2 after the first
  /// decryption.
  int phase = 0;
  /// Unwrapping: how many bytes of the confounder have still to come out of the cipher.
  size_t confounder_left = 0;
};

/// The library's own Kerberos 5 client (RFC 4120): it takes a ticket-granting ticket from the KDC
/// in an AS exchange, a service ticket in a TGS exchange, and wraps the AP-REQ for the service as
/// the GSS-API initial context token (RFC 4121) that the Negotiate scheme sends. It is the UDP port
/// through which it speaks to the KDC, and waits for the KDC through the socket base's wait.
class KerberosClient : public CUDPPort, private KdcTcpConnection::Owner {
 public:
  /// Both the datagram socket and the TCP one wait through the host.
  void UseSocketHost(SocketHost* host) override;
  /// How many pre-authenticated AS-REQs one attempt sends at most. A KDC, or a spoofed datagram,
  /// that keeps asking for pre-authentication would otherwise keep the attempt going.
  static constexpr int kMaxPreauthRequests = 3;

  KerberosClient();

  /// The defaults: etypes 3, 23, 17, no credentials, no ticket, idle.
  void Reset() override;

  void SetPassword(std::string_view password) { password_.Assign(password); }
  void SetServicePrincipal(std::string_view principal) { service_principal_.Assign(principal); }
  /// "user@REALM", or "REALM/user"; a bare user clears the realm.
  void SetUserPrincipal(std::string_view principal);
  /// "*" or a comma-separated list of etype names; kUnsupportedEncryptionType at the first name
  /// that is none, keeping the etypes before it.
  Status SetEncryptionTypes(std::string_view names);
  /// The names of the requested etypes joined by ",".
  ByteString FormatRequestedEtypes() const;
  /// -1 for a name that is no supported etype.
  static int GetEncryptionTypeByName(std::string_view name);

  void set_kdc_options(int options) { kdc_options_ = options; }
  void set_include_pac(bool on) { include_pac_ = on; }
  void set_max_auth_retry_count(int count) { max_auth_retry_count_ = count; }
  void set_encode_auth_token(bool on) { encode_auth_token_ = on; }
  /// KeytabFile: the keytab is emptied and, for a path, read. Its keys then stand in for the
  /// password. Reset leaves it alone.
  Status SetKeytabFile(std::string_view path);
  const Keytab& keytab() const { return keytab_; }
  /// CredentialsCacheFile: a cache file, or "DIR:" and a directory of them, read at the start of
  /// every authentication instead of the AS exchange.
  void SetCredentialsCacheFile(std::string_view name) { credentials_cache_file_.Assign(name); }
  /// Krb5Config: reads the file at once; its default realm and its realm's KDC stand in for what
  /// the caller left out. The code alone is passed on; the text stays with krb5_config().
  Status SetKrb5Config(std::string_view path) { return krb5_config_.Load(path); }
  const Krb5ConfigFile& krb5_config() const { return krb5_config_; }
  /// The UseTCP setting; refused while the UDP port is active.
  Status SetUseTcp(bool on);
  bool use_tcp() const { return use_tcp_; }
  KdcTcpConnection& kdc_tcp() { return kdc_tcp_; }

  /// The settings by name (LogKerberosPackets, EncryptionTypes, UsePlatformKerberosAPI, LocalHost,
  /// LocalPort, LogLevel, KDCOptions, EncodeAuthToken, KeytabFile, CredentialsCacheFile, UseTCP,
  /// MaxAuthRetryCount, IncludePAC, Krb5Config); other names go to the root, not to the port.
  Status Config(const ConfigRequest& request) override;

  /// One authentication, with up to MaxAuthRetryCount further attempts. The result is that of the
  /// first failed attempt; the last error text is that of the last.
  Status Authenticate();
  /// The GSS initial context token of the last success, as DER or, with EncodeAuthToken, base64.
  const ByteString& GetToken();

  const ByteString& user_name() const { return user_name_; }
  const ByteString& realm() const { return realm_; }
  const ByteString& ticket() const { return ticket_; }
  int current_etype() const { return current_etype_; }
  const ByteString& salt() const { return salt_; }
  int sequence_number() const { return sequence_number_; }
  const ByteString& session_key() const { return session_key_; }

  // The GSS context of RFC 4121, which the initiator builds from its own exchange and the AP-REP,
  // or the acceptor from an AP-REQ. Only the TestGSS settings reach the acceptor and the
  // per-message tokens; the fields' setters are theirs.

  /// RFC 4121 section 4.1: reads an AP-REP token into the context: the acceptor's subkey and
  /// sequence number. It decrypts with the current etype and the session key.
  Status ParseApRepToken(std::string_view token);
  /// Accepts an AP-REQ token with a key of the keytab. When the initiator asks for mutual
  /// authentication `reply` becomes the AP-REP, framed as a GSS token when `gss_framing` is set;
  /// otherwise it is left alone.
  Status AcceptApReqToken(std::string_view token, bool gss_framing, ByteString& reply);

  /// RFC 4121 section 4.2.6.1.
  Status GetMic(std::string_view message, ByteString& token);
  Status VerifyMic(std::string_view token, std::string_view message);
  /// RFC 4121 section 4.2.6.2, always sealed, without filler or rotation.
  Status Wrap(std::string_view message, ByteString& token);
  Status Unwrap(std::string_view token, ByteString& message);
  /// The same tokens for a message given in blocks, for the AES types: the last block has `final`
  /// set. A failure, like the final block, ends the message.
  Status GetMicBlock(std::string_view block, bool final, ByteString& token);
  /// The token counts in the first call of a message only.
  Status VerifyMicBlock(std::string_view token, std::string_view block, bool final);
  /// Appends to `token` what this block completes; the first call also the header.
  Status WrapBlock(std::string_view block, bool final, ByteString& token);
  /// Takes the next bytes of a Wrap token; `message` becomes the plaintext that they freed, and
  /// stays as it was when they freed none.
  Status UnwrapBlock(std::string_view bytes, bool final, ByteString& message);

  void set_current_etype(int etype) { current_etype_ = etype; }
  void set_session_key(std::string_view key) { session_key_.Assign(key); }
  void set_sequence_number(int number) { sequence_number_ = number; }
  void set_acceptor_subkey(std::string_view key) { acceptor_subkey_.Assign(key); }
  void set_is_initiator(bool on) { is_initiator_ = on; }
  void set_check_clock_skew(bool on) { check_clock_skew_ = on; }
  const ByteString& acceptor_subkey() const { return acceptor_subkey_; }
  int acceptor_subkey_etype() const { return acceptor_subkey_etype_; }
  int acceptor_sequence_number() const { return acceptor_sequence_number_; }
  const ByteString& context_key() const { return context_key_; }
  bool is_initiator() const { return is_initiator_; }

  // The messages, for the driver and for whoever checks them.

  /// KRB_AS_REQ (10) or KRB_TGS_REQ (12); the first AS-REQ omits pre-authentication.
  Status BuildKdcRequest(int msg_type, ByteString& out, bool omit_preauth);
  /// An AP-REQ on the current ticket: for the PA-TGS-REQ with the checksum of `request_body`,
  /// or for the service with a subkey, a sequence number and mutual authentication asked.
  Status BuildApReq(ByteString& out, std::string_view request_body, bool for_tgs);
  /// One complete KDC message while a request waits for it. 1 with "Error response" for a message
  /// that is no answer to the request.
  Status ProcessKdcReply(std::string_view reply);
  /// The RFC 1964 framing of an AP-REQ; an empty one leaves `token` alone.
  static Status BuildInitialContextToken(std::string_view ap_req, ByteString& token);

  static constexpr int kPreauthRequiredCode = 25;
  static constexpr int kResponseTooBigCode = 52;
  /// "Received KRB-ERROR response. Error Code: 0x19 (KDC_ERR_PREAUTH_REQUIRED). ..."
  static ByteString KrbErrorReport(int code);
  static std::string_view GetKrbErrorName(int code);
  static std::string_view GetKrbErrorText(int code);

  /// A line for the log when the log level reaches `level`.
  void Log(int level, std::string_view text, std::string_view category) override;
  /// Where the lines go. Nowhere here.
  virtual void FireLog(int /*level*/, std::string_view /*text*/, std::string_view /*category*/) {}
  /// A KDC message sent (direction 0) or received (1), named and with its dump when packets are
  /// logged, before the line that Log gets. Nowhere here.
  virtual void LogPacket(int /*direction*/, std::string_view /*text*/) {}

  /// A KDC message, from a datagram or a TCP frame, while a request waits for it; from anyone
  /// but the KDC, or at any other time, it is dropped.
  Status OnDatagram(std::string_view data, std::string_view host, int port);
  Status FireDataIn(std::string_view data, std::string_view host, int port) override {
    return OnDatagram(data, host, port);
  }
  /// The encryption type in use; with a keytab, the realm of the key found goes with it.
  void SetEncryptionType(int encryption_type);

 protected:
  /// As if the AS-REQ (false) or the TGS-REQ (true) had been sent, for fuzzers that feed replies.
  void AwaitReply(bool tgs) { exchange_state_ = tgs ? kTgsRequestSent : kAsRequestSent; }

 private:
  enum State : int {
    kIdle = 0,
    kAsRequestSent = 1,
    kHaveTgt = 2,
    kTgsRequestSent = 3,
    kHaveServiceTicket = 4,
    kPreauthRequired = 5,
    kDone = 6,
    /// The KDC answered KRB_ERR_RESPONSE_TOO_BIG over UDP; `resend_state_` is the request's.
    kResendOverTcp = 7,
  };

  const ByteString& KdcAddress() const override { return GetRemoteHost(); }
  int KdcPort() const override { return GetRemotePort(); }
  int ExchangeTimeoutMs() const override { return timeout_ms(); }
  Status OnKdcMessage(std::string_view message, std::string_view host, int port) override {
    return OnDatagram(message, host, port);
  }
  Status SetTransportActive(bool on);
  Status SendToKdc(std::string_view message);
  /// Sends the last request again over TCP (RFC 4120 section 7.2.1).
  Status ResendOverTcp();
  Status WaitForKdc();

  Status SelectKdc();
  Status OpenCredentialsCache(std::string_view name);
  Status LoadCredentialsCacheFile(std::string_view path);
  Status RunExchange();
  Status Drive();
  Status SendRequest(int msg_type, std::string_view description, bool omit_preauth);
  Status BuildKdcRequestBody(int msg_type, ByteString& out);
  Status BuildPaDataList(int msg_type, std::string_view request_body, ByteString& out);
  Status EncryptTimestamp(ByteString& cipher);
  Status BuildAuthenticator(std::string_view request_body, bool for_tgs, ByteString& out);
  Status ProcessKrbError(std::string_view message);
  Status ProcessPaData(std::string_view pa_data);
  Status ProcessEtypeInfo2(std::string_view value);
  bool RequestedEtype(int etype) const;
  /// The client's name as the AS-REQ carries it, its components joined by '/'.
  ByteString ClientPrincipal() const;
  /// The salt of the client's key when the KDC names none.
  ByteString DefaultSalt() const;
  Status CheckReplyClient(std::string_view crealm, std::string_view cname_der);
  void StartReplyDeadline();
  Status DecryptEncPart(const KerberosEncryptedData& enc_part, int key_usage,
                        ByteString& plaintext);
  Status ProcessEncKdcRepPart(std::string_view plaintext);
  void LogKdcMessage(int direction, std::string_view description, std::string_view message);

  Status ConfigTestGss(const ConfigRequest& request, bool& handled);
  Status ParseEncApRepPart(std::string_view plaintext);
  Status DecryptTicket(std::string_view ticket_sequence, KerberosTicket& ticket);
  /// Records the authenticator in the process's replay cache, refusing one seen before.
  Status AdmitAuthenticator(const KerberosTicket& ticket,
                            const KerberosAuthenticator& authenticator, int64_t now_ms);
  Status DecryptAuthenticator(std::string_view encrypted_data, const KerberosTicket& ticket,
                              KerberosAuthenticator& authenticator);
  Status NegotiateSubkeyEtype(const KerberosAuthenticator& authenticator);
  Status BuildApRep(const KerberosTicket& ticket, const KerberosAuthenticator& authenticator,
                    bool gss_framing, ByteString& reply);
  /// The role rules of RFC 4121: the acceptor's subkey when there is one, else the context key.
  std::string_view GssKey() const;
  int& OwnSequenceNumber() { return is_initiator_ ? sequence_number_ : acceptor_sequence_number_; }
  void BuildTokenHeader(bool wrap, ByteString& header);
  Status MicUpdate(GssMicState& state, std::string_view data, bool final, ByteString& mic);
  Status WrapUpdate(GssWrapState& state, std::string_view data, bool final, ByteString& out);
  Status UnwrapUpdate(GssWrapState& state, bool final);

  ByteString password_;
  ByteString user_name_;
  ByteString service_principal_;
  ByteString token_out_;
  bool encode_auth_token_ = false;
  int kdc_options_ = 0;
  ByteString requested_etypes_;
  int exchange_state_ = kIdle;
  int resend_state_ = kIdle;
  /// The last request sent, for its resending over TCP.
  ByteString last_request_;
  int current_etype_ = -1;
  ByteString gss_token_;
  ByteString realm_;
  ByteString ticket_;
  ByteString session_key_;
  ByteString reply_buffer_;
  ByteString salt_;
  ByteString s2k_params_;
  int sequence_number_ = 0;
  ByteString context_key_;
  int acceptor_subkey_etype_ = 0;
  int acceptor_sequence_number_ = 0;
  ByteString acceptor_subkey_;
  bool is_initiator_ = true;
  bool check_clock_skew_ = true;
  GssMicState mic_state_;
  GssMicState verify_mic_state_;
  GssWrapState wrap_state_;
  GssWrapState unwrap_state_;
  Status exchange_error_;
  ByteString exchange_error_text_;
  bool include_pac_ = false;
  int max_auth_retry_count_ = 0;
  int preauth_requests_ = 0;
  ByteString request_nonce_;
  /// The client realm that the last AS-REQ named, which its reply must name again.
  ByteString as_request_realm_;
  /// Its end after a request went out (RFC 4120 leaves the wait to the client): a KDC that drips
  /// its reply does not hold the exchange past the time-out. `outer_deadline_` is the caller's.
  std::chrono::steady_clock::time_point outer_deadline_{};
  bool use_tcp_ = false;
  bool use_platform_api_ = false;
  bool log_packets_ = false;
  Keytab keytab_;
  Krb5ConfigFile krb5_config_;
  ByteString credentials_cache_file_;
  KdcTcpConnection kdc_tcp_{*this};
};

}  // namespace vellumark
