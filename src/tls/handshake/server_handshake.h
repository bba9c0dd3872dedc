#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "certs/certificate.h"
#include "core/inline_string.h"
#include "crypto/hash/digest.h"
#include "crypto/wiped.h"
#include "tls/handshake/handshake_codecs.h"
#include "tls/handshake/key_exchange.h"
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
  explicit ServerHandshake(TlsEngine& engine) : engine_(engine) {}

  Status Start() override { return Status::Ok(); }
  Status HandleMessage(std::string_view message) override;
  Status OnChangeCipherSpec() override;
  void Reset() override;

  TlsSessionCache& session_cache() { return session_cache_; }

 private:
  /// What one handshake decides and derives; emptied at each start.
  struct Pending {
    int version = 0;
    int client_hello_version = 0;
    ByteString client_random;
    ByteString server_random;
    ByteString session_id;
    int suite = 0;
    DigestAlgorithm hash = DigestAlgorithm::kSha256;
    std::unique_ptr<KeyExchange> key_exchange;
    bool hello_retry_requested = false;
    bool resumed = false;
    bool certificate_requested = false;
    int local_scheme = -1;
    /// The client's certificate, once its Certificate message is read.
    Certificate peer_certificate;
    bool has_peer_certificate = false;
    /// The secrets of RFC 8446 section 7.1.
    WipedByteString psk;
    WipedByteString handshake_secret;
    WipedByteString master;
    WipedByteString client_handshake_traffic;
    WipedByteString server_handshake_traffic;
    WipedByteString client_application_traffic;
    WipedByteString server_application_traffic;
  };

  Status HandleClientHello(std::string_view message);
  Status HandleClientHello13(const ClientHelloMessage& hello);
  Status HandleCertificate(std::string_view message);
  Status HandleCertificateVerify(std::string_view message);
  Status HandleFinished(std::string_view message);

  Status ProcessPreSharedKey(const ClientHelloMessage& hello, const TlsExtension& extension,
                             int& selected);
  Status SendHelloRetryRequest(const ClientHelloMessage& hello, int group);
  Status SendServerFlight13(const ClientHelloMessage& hello, int selected_identity);
  Status SendCertificate13();
  Status SendCertificateVerify13();
  Status SendNewSessionTicket();
  Status InstallTrafficKeys(std::string_view secret, bool for_write);
  ByteString TranscriptHash() const;
  ByteString FinishedMac(std::string_view base_secret, std::string_view transcript_hash) const;

  Status Refuse(int alert, Status code, std::string_view text);
  Status Send(ByteString message, std::string_view status);

  TlsEngine& engine_;
  Pending pending_;
  TlsSessionCache session_cache_;
  /// The verify_data of the last Finished messages, for renegotiation_info (RFC 5746).
  ByteString client_verify_data_;
  ByteString server_verify_data_;
  bool established_tls13_ = false;
  /// The schemes offered in the TLS 1.3 CertificateRequest, which the client's must be one of.
  std::vector<int> offered_schemes_;
};

std::unique_ptr<TlsHandshake> CreateServerHandshake(TlsEngine& engine);

}  // namespace vellumark
