#pragma once

#include <string_view>
#include <vector>

#include "core/byte_cursor.h"
#include "core/inline_string.h"
#include "tls/handshake/handshake_codecs.h"
#include "tls/handshake/handshake_secrets.h"
#include "tls/handshake/key_exchange.h"
#include "tls/handshake/session_cache.h"
#include "tls/tls_handshake.h"

namespace vellumark {

class TlsEngine;

/// The client's side of every handshake of TLS 1.0 to 1.3: its hellos, its reading of the
/// server's flight, its key exchange and Finished, and the answers to a HelloRetryRequest, a
/// HelloRequest and the server's tickets. The dispatcher puts each received message into the
/// transcript, before or after its handler as RFC 8446 section 4.4.1 and RFC 5246 section 7.4.9
/// ask, and hands it to the handler of its type.
///
/// What the server may choose is held to what the hello offered: version, suite, group, key share,
/// signature scheme and ALPN protocol. Secure renegotiation follows RFC 5746, and a handshake that
/// fails forgets the session it was to resume or store (RFC 5246 section 7.2.2).
class ClientHandshake final : public TlsHandshake {
 public:
  explicit ClientHandshake(TlsEngine& engine) : engine_(engine) {}

  std::unique_ptr<TlsHandshake> CopyFor(TlsEngine& engine) const override {
    auto copy = std::make_unique<ClientHandshake>(engine);
    copy->last_session_ = last_session_;
    return copy;
  }

  Status Start() override;
  Status HandleMessage(std::string_view message) override;
  Status OnChangeCipherSpec() override;
  Status SendKeyUpdate(bool request_update) override;
  std::string_view AwaitedMessages() const override;
  void Reset() override;

  /// The session that the next handshake offers to resume.
  TlsSession& last_session() { return last_session_; }
  /// The parameters of the handshake in force.
  const HandshakeSecrets& current() const { return current_; }
  bool resumed() const { return resumed_; }

 private:
  /// Hands a handshake message to the step of its type; each step adds it to the transcript
  /// where the protocol has it.
  Status Dispatch(int type, std::string_view message, std::string_view body);
  Status OnServerHelloMessage(std::string_view message, std::string_view body);
  Status OnNewSessionTicket(std::string_view message, std::string_view body);
  Status OnEncryptedExtensions(std::string_view message, std::string_view body);
  Status OnCertificateVerifyMessage(std::string_view message, std::string_view body);
  Status OnFinishedMessage(std::string_view message, std::string_view body);
  /// Refuses a message whose fields did not fill its body exactly.
  Status ExpectWholeBody(int type, size_t consumed, std::string_view body);

  // The hellos.
  Status SendClientHello();
  Status SendClientHello13();
  void LoadResumableSession();
  Status WriteClientHelloExtensions(ExtensionList& extensions);
  Status BuildClientHello13(ExtensionList& extensions);
  Status AddKeyShares(ExtensionList& extensions);
  Status SendHello(int version, ExtensionList& extensions);
  Status BuildOfferedSuites(int max_version);

  // The server's answer.
  bool IsServerVersionAcceptable(int version) const;
  Status ProcessServerHello13(std::string_view body);
  Status ProcessServerHello(std::string_view body);
  Status ProcessServerHelloExtensions(const ExtensionList& extensions);
  /// The three forms of the server's hello, each with the extensions that it may carry.
  enum class ServerHelloForm { kTls12, kTls13, kHelloRetryRequest };
  /// Refuses an extension of the server's hello that the hello did not offer, one that its form
  /// may not carry, and one type twice.
  Status CheckServerHelloExtensions(const ExtensionList& extensions, ServerHelloForm form);
  /// A TLS 1.0 to 1.2 ServerHello that resumes `last_session_` must keep its version, suite and
  /// extended_master_secret; the session's server certificate then stands for the connection's.
  Status CheckResumedSession(const ServerHelloMessage& hello);
  /// Of a TLS 1.3 ServerHello or HelloRetryRequest: the session id echo and the suite, then the
  /// pre-shared key that resumes.
  Status AcceptSuite13(const ServerHelloMessage& hello, bool retry);
  Status AcceptPreSharedKey13(const ServerHelloMessage& hello, bool retry);
  Status ProcessHelloRetryRequest(const ServerHelloMessage& hello);
  Status ProcessEncryptedExtensions(std::string_view body, size_t& consumed);
  Status ProcessNewSessionTicket(std::string_view body, size_t& consumed, bool tls13);
  Status OnCertificate(std::string_view body);
  Status OnCertificateRequest(std::string_view body);
  Status OnCertificateVerify13(std::string_view body);

  // TLS 1.0 to 1.2 key exchange.
  Status OnServerKeyExchange(std::string_view body);
  Status OnServerRsaKeyExchange(TlsReader& body);
  Status onServerECDHKeyExchange(TlsReader& body);
  Status OnServerDHKeyExchange(TlsReader& body);
  /// The hash of a TLS 1.2 SignatureAndHashAlgorithm, held to the pairs the hello offered.
  Status ReadSignatureAndHash(TlsReader& body, std::string_view fallback, ByteString& hash_name,
                              bool& pss);
  Status VerifyServerKeyExchangeSignature(std::string_view params, TlsReader& body,
                                          std::string_view hash_name, bool pss);
  Status OnServerHelloDone();
  /// The messages of a TLS 1.0 to 1.2 server's flight after its ServerHello, in the order of
  /// RFC 5246 section 7.3.
  enum class FlightStep {
    kServerHello,
    kCertificate,
    kServerKeyExchange,
    kCertificateRequest,
    kServerHelloDone
  };
  enum class StepRule { kRequired, kOptional, kForbidden };
  /// Whether the negotiated suite's key exchange needs, allows or forbids the message.
  StepRule RuleOf(FlightStep step) const;
  /// Takes the message `step` when it is the next one the flight may bring, with nothing that the
  /// suite requires left out before it; refuses it with unexpected_message otherwise.
  Status AcceptFlightStep(FlightStep step, std::string_view name);
  Status SendClientKeyExchange();
  Status SendClientRsaKeyExchange();
  Status SendClientECDHKeyExchange();
  Status SendClientDHKeyExchange();
  /// Sends the Certificate message of either version, and reports what it held.
  Status SendCertificateMessage(const CertificateMessage& certificates);
  Status SendCertificate12();
  Status SendCertificateVerify12();
  Status SendCertificate13();
  Status SendCertificateVerify13();

  // The end of the handshake.
  Status SendChangeCipherSpec();
  Status SendFinished();
  Status OnFinished(std::string_view body);
  Status FinishHandshake();
  Status CompleteHandshake();
  /// What a TLS 1.0 to 1.2 resumption of the session just stored must find again: host and port,
  /// version, suite, extended_master_secret and the server's certificate.
  void KeepSessionState();
  Status OnHelloRequest();

  /// A fatal alert, then kTlsProtocol with `why` and the alert's name as the failure's text, or
  /// the alert's own failure.
  Status Refuse(int alert, std::string_view why);
  Status Refuse(int alert, Status code, std::string_view text);
  bool IsSuiteOffered(int suite) const;

  TlsEngine& engine_;
  HandshakeSecrets pending_;
  HandshakeSecrets current_;
  TlsSession last_session_;

  std::vector<int> offered_suites_;
  std::vector<int> offered_groups_;
  /// The TLS 1.2 (hash, signature) pairs and the TLS 1.3 schemes that the hello offered.
  std::vector<int> offered_pairs_;
  std::vector<int> offered_schemes_;
  /// The extension types of the last hello sent, which alone the server may answer.
  std::vector<int> offered_extensions_;
  ObjectArray<KeyExchange> key_shares_;
  ByteString offered_session_id_;
  ByteString offered_alpn_;
  bool resumed_ = false;
  /// The TLS 1.3 hello offers the ticket of `last_session_`, whose PSK this is.
  bool psk_offered_ = false;
  WipedByteString psk_;
  bool extended_master_secret_ = false;
  /// The server sent renegotiation_info in the first handshake (RFC 5746 section 3.4).
  bool secure_renegotiation_ = false;
  bool renegotiation_info_seen_ = false;
  /// Renegotiations that the server asked for and this connection followed.
  int renegotiations_ = 0;
  bool established_ = false;
  /// The server's ChangeCipherSpec of this TLS 1.0 to 1.2 handshake came.
  bool change_cipher_spec_received_ = false;
  /// A TLS 1.2 NewSessionTicket came in this handshake (RFC 5077 section 3.3).
  bool ticket_received_ = false;
  /// The TLS 1.2 ServerHello carried session_ticket: a NewSessionTicket may follow (RFC 5077
  /// section 3.2).
  bool ticket_announced_ = false;
  /// The last message of the TLS 1.0 to 1.2 server flight taken so far.
  FlightStep flight_step_ = FlightStep::kServerHello;
  /// The text of `AwaitedMessages` while the TLS 1.0 to 1.2 server flight runs.
  mutable std::string awaited_in_flight_;
  ByteString client_verify_data_;
  ByteString server_verify_data_;
  ByteString peer_signature_algorithm_;
  ByteString own_signature_algorithm_;
  /// TLS 1.2 pairs of the server's CertificateRequest.
  std::vector<int> requested_pairs_;
};

}  // namespace vellumark
