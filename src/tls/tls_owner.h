#pragma once

#include <cstddef>
#include <string_view>

#include "certs/store/cert_store_types.h"
#include "core/inline_string.h"

namespace vellumark {

class Certificate;

/// What the server role asks its owner for each ClientHello: which certificate to present to this
/// client. The four certificate values come in as those of the engine's own certificate; when the
/// owner changes any of them, the engine loads that certificate and presents it from then on.
struct TlsCertificateRequest {
  /// The host name of the client's server_name extension (RFC 6066 section 3); empty when none.
  std::string_view server_name;
  /// The names of the offered suites that the engine knows, joined by ",".
  std::string_view cipher_suites;
  /// The names of the client's signature schemes, joined by ","; empty when it sent none.
  std::string_view signature_schemes;
  CertStoreTypes store_type = cstUser;
  ByteString store;
  ByteString password;
  ByteString subject;
};

/// The connection of a TlsEngine, as the engine sees it: the eight owner callbacks and the
/// negotiated parameters that the end of a handshake reports. SslClient implements it.
class TlsEngineOwner {
 public:
  virtual Status OnTlsError(Status code, std::string_view text) = 0;
  virtual Status OnTlsStatus(std::string_view text) = 0;
  /// `accept` comes in as the check's verdict; the application may change it.
  virtual Status OnTlsServerCertificate(const ByteString& encoded, const Certificate& certificate,
                                        int status, std::string_view status_text, bool& accept) = 0;
  /// Writes protected bytes to the socket; `written` says how many it took, also on kWouldBlock.
  virtual Status SendForEngine(std::string_view data, size_t& written) = 0;
  /// Keeps `text` as the connection's last error text and returns `code`.
  virtual Status OnTlsFailure(Status code, std::string_view text) = 0;
  virtual Status OnTlsHandshakeDone() = 0;
  virtual Status OnTlsData(std::string_view data) = 0;
  /// The server role asks which certificate to present. The connections of this library leave
  /// the request as it comes.
  virtual Status OnTlsCertificateRequest(TlsCertificateRequest& /*request*/) {
    return Status::Ok();
  }

  /// The read-only texts SSLNegotiatedVersion, SSLNegotiatedCipher, SSLNegotiatedCipherSuite and
  /// SSLNegotiatedKeyExchange, and the two sizes.
  virtual void SetNegotiatedVersion(std::string_view text) = 0;
  virtual void SetNegotiatedCipher(std::string_view text) = 0;
  virtual void SetNegotiatedCipherSuite(std::string_view text) = 0;
  virtual void SetNegotiatedKeyExchange(std::string_view text) = 0;
  virtual void SetNegotiatedKeySizes(int /*key_bits*/, int /*key_exchange_bits*/) {}

 protected:
  ~TlsEngineOwner() = default;
};

}  // namespace vellumark
