#pragma once

#include <cstdint>
#include <string_view>

#include "asn1/der/der_fields.h"
#include "auth/kerberos/kdc_tcp_connection.h"
#include "auth/kerberos/keytab.h"
#include "auth/kerberos/krb5_config_file.h"
#include "core/inline_string.h"
#include "net/udp_port.h"

namespace vellumark {

/// The in-memory forms of the Kerberos EncryptedData and EncryptionKey (RFC 4120 section 5.2.9).
struct KerberosEncryptedData {
  int etype = 0;
  int kvno = -1;
  ByteString cipher;
};

struct KerberosEncryptionKey {
  int key_type = -1;
  ByteString key_value;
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
  /// "Received KRB-ERROR response. Error Code: 0x19 (KDC_ERR_PREAUTH_REQUIRED). ..."
  static ByteString KrbErrorReport(int code);
  static std::string_view GetKrbErrorName(int code);
  static std::string_view GetKrbErrorText(int code);

  /// A line for the log when the log level reaches `level`.
  void Log(int level, std::string_view text, std::string_view category) override;
  /// Where the lines go. Nowhere here.
  virtual void FireLog(int /*level*/, std::string_view /*text*/, std::string_view /*category*/) {}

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
  };

  const ByteString& KdcAddress() const override { return GetRemoteHost(); }
  int KdcPort() const override { return GetRemotePort(); }
  int ExchangeTimeoutMs() const override { return timeout_ms(); }
  Status OnKdcMessage(std::string_view message, std::string_view host, int port) override {
    return OnDatagram(message, host, port);
  }
  Status SetTransportActive(bool on);
  Status SendToKdc(std::string_view message);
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
  Status DecryptEncPart(const KerberosEncryptedData& enc_part, int key_usage,
                        ByteString& plaintext);
  Status ProcessEncKdcRepPart(std::string_view plaintext);
  void LogKdcMessage(int direction, std::string_view description, std::string_view message);

  ByteString password_;
  ByteString user_name_;
  ByteString service_principal_;
  ByteString token_out_;
  bool encode_auth_token_ = false;
  int kdc_options_ = 0;
  ByteString requested_etypes_;
  int exchange_state_ = kIdle;
  int current_etype_ = -1;
  ByteString gss_token_;
  ByteString realm_;
  ByteString ticket_;
  ByteString session_key_;
  ByteString reply_buffer_;
  ByteString salt_;
  ByteString s2k_params_;
  int sequence_number_ = 0;
  Status exchange_error_;
  ByteString exchange_error_text_;
  bool include_pac_ = false;
  int max_auth_retry_count_ = 0;
  int preauth_requests_ = 0;
  ByteString request_nonce_;
  bool use_tcp_ = false;
  bool use_platform_api_ = false;
  bool log_packets_ = false;
  Keytab keytab_;
  Krb5ConfigFile krb5_config_;
  ByteString credentials_cache_file_;
  KdcTcpConnection kdc_tcp_{*this};
};

}  // namespace vellumark
