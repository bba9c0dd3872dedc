#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/inline_string.h"
#include "crypto/wiped.h"
#include "tls/cipher_suite.h"
#include "tls/handshake/handshake_codecs.h"
#include "tls/handshake/handshake_secrets.h"
#include "tls/handshake/session_cache.h"
#include "tls/tls_handshake.h"

namespace vellumark {

class TlsEngine;

/// The server role of a TlsEngine: it waits for a ClientHello, negotiates version, suite, group
/// and signature scheme in the client's order, resumes a TLS 1.3 ticket or a TLS 1.0 to 1.2
/// session id, sends its flight, checks a requested client certificate and the client's
/// Finished. Its session cache lives as long as the engine.
class ServerHandshake final : public TlsHandshake {
 public:
  explicit ServerHandshake(TlsEngine& engine);

  Status Start() override { return Status::Ok(); }
  Status HandleMessage(std::string_view message) override;
  Status OnChangeCipherSpec() override;
  Status SendKeyUpdate(bool request_update) override;
  std::string_view AwaitedMessages() const override;
  void Reset() override;
  std::unique_ptr<TlsHandshake> CopyFor(TlsEngine& engine) const override;

  TlsSessionCache& session_cache() { return session_cache_; }

 private:
  /// What a TLS 1.0 to 1.2 ClientHello asks of the server's answer beside version and suite.
  struct Offer12 {
    /// The client sent ec_point_formats (RFC 8422 section 5.1.2), which alone lets the
    /// ServerHello carry one, and whether it names the uncompressed form.
    bool point_formats_sent = false;
    bool uncompressed_point = true;
    /// The SignatureAndHashAlgorithm of a TLS 1.2 ServerKeyExchange, 0 before it is chosen.
    int key_exchange_scheme = 0;
  };

  /// What the running handshake has received of the client's TLS 1.0 to 1.2 flight.
  struct Flight12 {
    bool resumed = false;
    bool key_exchange_received = false;
    bool certificate_verify_expected = false;
    bool change_cipher_spec_received = false;
  };

  /// What the TLS 1.3 handler takes from a ClientHello on its way to the server flight.
  struct Hello13 {
    /// The client's groups that the server has, in the client's order.
    std::vector<int> common_groups;
    CipherSuite suite;
    bool suite_found = false;
    std::vector<int> client_schemes;
    std::vector<KeyShareEntry> shares;
    /// The pre_shared_key identity accepted, -1 for none.
    int selected_identity = -1;
    /// Of the first ticket that opened: its suite, early-data limit and time of issue (seconds),
    /// the age that the client claims for it and, once accepted, its binder.
    bool ticket_opened = false;
    int ticket_suite = 0;
    int64_t ticket_max_early_data = 0;
    int64_t ticket_created = 0;
    int64_t client_age_ms = 0;
    ByteString binder;
  };

  Status HandleClientHello(std::string_view message);
  // TLS 1.3 (RFC 8446 section 4.1.1), in the order the handler runs them.
  Status HandleClientHello13(const ClientHelloMessage& hello);
  /// Version and suite; `agreed` false sends the hello on to the TLS 1.0 to 1.2 handler.
  Status AgreeOnTls13(const ClientHelloMessage& hello, Hello13& offer, bool& agreed);
  bool SelectSuite13(const ClientHelloMessage& hello, Hello13& offer);
  /// The pending parameters, the compression methods, the lists and the pre-shared key.
  Status BeginTls13(const ClientHelloMessage& hello, Hello13& offer);
  Status ChooseSignatureScheme13(const Hello13& offer);
  /// Asks the owner which certificate to present to this client, and loads the one it names.
  Status SelectOwnCertificate(const ClientHelloMessage& hello, std::span<const int> client_schemes,
                              bool& changed);
  /// The key share, or a HelloRetryRequest when the client offered none that serves.
  Status AnswerKeyShare13(const ClientHelloMessage& hello, const Hello13& offer);
  Status HandleClientHello12(const ClientHelloMessage& hello);
  /// TLS 1.0 to 1.2, in the order the handler runs them: the version, with the fallback check and
  /// the downgrade sentinel; the extensions that this version reads, renegotiation_info among
  /// them; the curve of an ECDHE or ECDH suite.
  Status NegotiateVersion12(const ClientHelloMessage& hello, int& version);
  Status ReadHelloExtensions12(const ClientHelloMessage& hello, std::vector<int>& client_groups);
  /// The groups that both sides have, from the extensions above, and the client's
  /// signature_algorithms; decode_error for a list that is empty or does not parse.
  Status ReadHelloLists12(const ClientHelloMessage& hello, std::vector<int>& common,
                          std::vector<int>& client_schemes);
  /// The first host_name of a server_name extension (RFC 6066 section 3); empty when there is
  /// none.
  static std::string_view RequestedHostName(const ClientHelloMessage& hello);
  Status ChooseGroup12(KeyExchangeKind kind, const std::vector<int>& common);
  /// Whether the cached session may be resumed by this hello (RFC 7627 section 5.3, RFC 5246
  /// section 7.4.1.2): a refusal, or `cached` made null for a full handshake.
  Status CheckResumption12(const ClientHelloMessage& hello, const TlsSession*& cached);
  /// The signature of a TLS 1.2 ServerKeyExchange: of the client's signature_algorithms, one that
  /// the own key makes; handshake_failure when there is none.
  Status ChooseKeyExchangeScheme12(const ClientHelloMessage& hello, KeyExchangeKind kind);
  Status HandleCertificate(std::string_view message);
  Status HandleCertificateVerify(std::string_view message);
  Status HandleClientKeyExchange(std::string_view message);
  /// The premaster secret of a (EC)DH ClientKeyExchange whose value `in` holds: decode_error or
  /// handshake_failure for a missing value, illegal_parameter for one that agrees on nothing.
  Status AgreeClientShare12(TlsReader& in, KeyExchangeKind kind, WipedByteString& premaster);
  Status HandleFinished(std::string_view message);
  Status HandleFinished12(std::string_view message);
  /// Compares the client's Finished with the one that the transcript gives, without early exit,
  /// and fails with an alert where they differ; otherwise keeps its verify data and takes the
  /// message into the transcript.
  Status VerifyClientFinished(std::string_view message);

  // TLS 1.3.
  Status ProcessPreSharedKey(const ClientHelloMessage& hello, const TlsExtension& extension,
                             Hello13& offer);
  /// Whether the early data that the client announced is read (RFC 8446 sections 4.2.10 and 8),
  /// once suite and key share are settled; `retrying` when a HelloRetryRequest answers.
  Status DecideEarlyData(const ClientHelloMessage& hello, const Hello13& offer, bool retrying);
  Status HandleEndOfEarlyData(std::string_view message);
  Status SendHelloRetryRequest(const ClientHelloMessage& hello, int group);
  /// The ChangeCipherSpec of middlebox compatibility, after the first handshake message.
  Status SendCompatibilityChangeCipherSpec(const ClientHelloMessage& hello);
  Status SendServerFlight(const ClientHelloMessage& hello, int selected_identity);
  Status SendCertificate13();
  Status SendCertificateVerify13();
  Status SendFinished();
  Status SendNewSessionTicket();

  // TLS 1.0 to 1.2.
  Status SendServerFlight(const TlsSession* cached);
  Status SendFullFlight12();
  Status SendCertificate12();
  /// The builder of the negotiated key exchange; nothing for those that need no message.
  Status SendServerKeyExchange();
  /// The temporary key of an RSA export suite (RFC 2246 section 7.4.3).
  Status SendServerRsaKeyExchange();
  Status SendServerDHKeyExchange();
  Status SendServerECDHKeyExchange();
  /// The signature over the randoms and `params`, PKCS#1 v1.5 for RSA keys, DER for the others.
  Status SignServerKeyExchange(std::string_view params, std::string_view hash_name, bool pss,
                               ByteString& signature);
  /// Before TLS 1.2 `legacy_hash`; in TLS 1.2 the chosen scheme, written to `out` ahead of the
  /// signature (RFC 5246 section 7.4.3), then the signature over `params`.
  Status WriteKeyExchangeSignature(std::string_view params, std::string_view legacy_hash,
                                   ByteCursor& out);
  Status SendChangeCipherSpec();
  Status CheckRenegotiationInfo(const TlsExtension& extension);

  /// The DER of the own chain as sent: the root left out, the certificate alone when no chain
  /// can be built.
  ObjectArray<ByteString> OwnChain();
  /// A fatal alert, then kTlsProtocol with `why` and the alert's name as the failure's text.
  Status Refuse(int alert, std::string_view why);
  Status Refuse(int alert, Status code, std::string_view text);
  Status Send(ByteString message, std::string_view status);
  ByteString TranscriptHash() const;
  /// The negotiated parameters to the owner, and their summary as a status.
  Status ReportNegotiated();

  TlsEngine& engine_;
  HandshakeSecrets pending_;
  Offer12 offer12_;
  Flight12 flight12_;
  TlsSessionCache session_cache_;
  /// The server_name of the running TLS 1.0 to 1.2 handshake, which its session keeps.
  ByteString requested_host_;
  /// The verify_data of the last Finished messages, for renegotiation_info (RFC 5746).
  ByteString client_verify_data_;
  ByteString server_verify_data_;
  bool send_renegotiation_info_ = false;
  /// The renegotiations that this connection ran, held to SSLMaxRenegotiations.
  int renegotiations_ = 0;
  bool extended_master_secret_ = false;
  /// The client's early data is read; else, with a limit above 0, what it sent is dropped.
  bool early_data_accepted_ = false;
  size_t early_data_limit_ = 0;
  /// The secret agreed with the client's key share, from its check until the key schedule.
  WipedByteString shared_secret_;
  /// The running handshake ended with the client's Finished verified.
  bool completed_ = false;
  /// The schemes offered in a TLS 1.3 CertificateRequest, which the client's must be one of.
  std::vector<int> offered_schemes_;
  /// What signed this side's key exchange and the client's CertificateVerify, such as
  /// "RSA_SHA256", for the summary of TLS 1.0 to 1.2.
  ByteString own_signature_algorithm_;
  ByteString peer_signature_algorithm_;
};

std::unique_ptr<TlsHandshake> CreateServerHandshake(TlsEngine& engine);

}  // namespace vellumark
