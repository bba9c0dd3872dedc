#pragma once

#include <string_view>

#include "certs/certificate.h"
#include "core/inline_string.h"
#include "crypto/hash/digest.h"
#include "crypto/pk/rsa_key.h"
#include "crypto/wiped.h"
#include "tls/handshake/key_exchange.h"

namespace vellumark {

/// The security parameters of one handshake: versions, randoms, session id, master secret, the two
/// certificates, the key exchange and the TLS 1.3 secrets. The handshake fills a pending block and
/// copies it into the current one at the switch points; the keys themselves go into the engine's
/// record states. Its operations are those that every handshake step shares: the transcript hash,
/// the Finished labels, the PRF of the negotiated version, premaster encryption and the peer's
/// signatures.
///
/// The transcript is not hashed as it grows: each consumer digests the whole of it with the hash
/// that the negotiated version and suite select at that moment.
struct HandshakeSecrets {
  HandshakeSecrets() = default;
  HandshakeSecrets(const HandshakeSecrets& other) { Assign(other); }
  HandshakeSecrets& operator=(const HandshakeSecrets& other) {
    if (this != &other) Assign(other);
    return *this;
  }

  /// Empties everything but the resumption master secret and the cookie.
  void Reset();
  /// Copies every field that Reset clears.
  void Assign(const HandshakeSecrets& other);
  /// Copies the session part: randoms, master secret, session id, versions, PRF hash, the
  /// temporary RSA key and the certificates.
  void Update(const HandshakeSecrets& other);

  /// TLS 1.2 and 1.3 take the PRF hash of the suite; earlier versions MD5 and SHA-1.
  void SelectPrfHash();
  /// MD5SHA1, SHA256 or SHA384 by `prf_hash`.
  DigestAlgorithm PrfDigest() const;
  /// The digest of the whole transcript; kTlsProtocol for a PRF hash outside 0 to 2.
  Status HashForPrf(std::string_view transcript, ByteString& out) const;
  /// RFC 8446 section 4.4.3: 64 spaces, the context of the signing side, a zero byte and the
  /// transcript hash. `own` says whether this side signs.
  Status BuildCertificateVerifyContent(std::string_view transcript, bool own,
                                       ByteString& out) const;
  /// "client finished" or "server finished" (RFC 5246 section 7.4.9); "CLNT" or "SRVR" in SSL 3.0.
  std::string_view GetFinishedLabel(bool own) const;
  /// The PRF of the negotiated version, over the label and the seed.
  void Prf(std::string_view secret, std::string_view label, std::string_view seed, size_t length,
           ByteString& out) const;

  /// RSAES-PKCS1-v1_5 of the premaster secret, to the temporary key or the peer certificate's key.
  /// A key other than RSA gives kTlsUnsupported and the text of the refusal.
  Status Encrypt(std::string_view data, ByteString& out, ByteString& error_text) const;
  Status Decrypt(std::string_view data, ByteString& out, ByteString& error_text) const;
  /// Whether the peer certificate's key verifies `signature` over `data`: 0 valid, 1 invalid, or
  /// the error of the key.
  Status VerifyPeerSignature(std::string_view data, std::string_view signature,
                             std::string_view hash_name, bool use_pss) const;
  /// Signs with the own certificate's key, a token key allowed, DSA and ECDSA in DER.
  Status Sign(std::string_view data, std::string_view hash_name, bool use_pss,
              ByteString& signature) const;
  /// rsa_pss_rsae_sha256 to sha512 under TLS 1.3.
  bool IsPssScheme(int scheme) const;
  static void StripLeadingZero(ByteString& value);
  void SetTemporaryRsaKey(const RsaKey& key);
  /// The process-wide 512-bit key of an RSA export server, made on first use under a lock.
  static Status GetTemporaryRsaKey(RsaKey& out);
  /// An export suite whose server has no RSA key of at most 512 bits, which it must sign a
  /// temporary one with.
  bool NeedsTemporaryRsaKey() const;
  /// DH or curve bits, 512 where an export suite needs a temporary key, else the RSA modulus bits
  /// of the server's key.
  int GetKeyExchangeStrength() const;

  bool is_client = true;
  bool certificate_requested = false;
  uint16_t version = 0;
  uint16_t client_hello_version = 0;
  /// kPrfMd5Sha1, kPrfSha256 or kPrfSha384.
  int prf_hash = 0;
  /// The negotiated suite.
  int cipher_suite = 0;
  ByteString session_id;
  WipedByteString master_secret;
  ByteString client_random;
  ByteString server_random;
  WipedByteString psk;
  Certificate peer_certificate;
  Certificate own_certificate;
  KeyExchange key_exchange;
  RsaKey temporary_rsa_key;
  bool use_temporary_rsa_key = false;

  // TLS 1.3.
  WipedByteString resumption_master_secret;
  WipedByteString exporter_master_secret;
  WipedByteString early_traffic_key;
  WipedByteString early_traffic_iv;
  WipedByteString client_handshake_key;
  WipedByteString client_handshake_iv;
  WipedByteString client_finished_key;
  WipedByteString server_finished_key;
  WipedByteString client_application_key;
  WipedByteString client_application_iv;
  WipedByteString server_application_key;
  WipedByteString server_application_iv;
  /// The application traffic secrets in force, from which a KeyUpdate derives the next ones
  /// (RFC 8446 section 7.2).
  WipedByteString client_application_secret;
  WipedByteString server_application_secret;
  ByteString certificate_request_context;
  ByteString cookie;
  int remote_signature_scheme = 0;
  int local_signature_scheme = 0;
  int hello_retry_group = 0;
  bool hello_retry_requested = false;
};

}  // namespace vellumark
