#pragma once

#include <string_view>

#include "core/inline_string.h"

/// The messages of a server's flight that carry no signature or key of their own: ServerHello in
/// both forms, HelloRetryRequest, EncryptedExtensions and ServerHelloDone, each whole, header
/// included, for SendHandshakeMessage.
namespace vellumark::ServerHello {

struct Hello12 {
  int version = 0x0303;
  /// 32 bytes, with the downgrade sentinel already in place when it applies.
  std::string_view random;
  std::string_view session_id;
  int cipher_suite = 0;
  int compression_method = 0;
  /// renegotiation_info (RFC 5746 section 3.6): sent when the client signalled it, carrying both
  /// saved verify_data in a renegotiation and nothing in the first handshake.
  bool send_renegotiation_info = false;
  std::string_view client_verify_data;
  std::string_view server_verify_data;
  bool extended_master_secret = false;
  /// The client sent ec_point_formats: a server sends only what the client offered (RFC 5246
  /// section 7.4.1.4, RFC 8422 section 5.2).
  bool ec_point_formats = false;
};

/// TLS 1.0 to 1.2 (RFC 5246 section 7.4.1.3): ec_point_formats for the elliptic-curve suites when
/// the client sent it, renegotiation_info, extended_master_secret, in that order; no extension
/// block without them.
ByteString Write12(const Hello12& hello);

struct Hello13 {
  std::string_view random;
  /// The client's legacy_session_id, echoed.
  std::string_view session_id;
  int cipher_suite = 0;
  int group = 0;
  std::string_view key_share;
  /// The index of the accepted pre_shared_key identity, -1 for none.
  int selected_identity = -1;
};

/// TLS 1.3 (RFC 8446 section 4.1.3): key_share, supported_versions and, with an accepted
/// identity, pre_shared_key.
ByteString Write13(const Hello13& hello);

/// The HelloRetryRequest that asks for a share of `group` (RFC 8446 section 4.1.4), without a
/// cookie.
ByteString WriteHelloRetryRequest(std::string_view session_id, int cipher_suite, int group);

/// The message_hash message that stands for the first ClientHello in the transcript after a
/// HelloRetryRequest (RFC 8446 section 4.4.1).
ByteString MessageHash(std::string_view client_hello_hash);

/// early_data (42), empty, when the server accepts early data; otherwise no extension.
ByteString WriteEncryptedExtensions(bool early_data_accepted);
ByteString WriteServerHelloDone();

/// The random of every HelloRetryRequest, SHA-256 of "HelloRetryRequest".
inline constexpr std::string_view kHelloRetryRandom =
    "\xCF\x21\xAD\x74\xE5\x9A\x61\x11\xBE\x1D\x8C\x02\x1E\x65\xB8\x91"
    "\xC2\xA2\x11\x16\x7A\xBB\x8C\x5E\x07\x9E\x09\xE2\xC8\xA8\x33\x9C";

}  // namespace vellumark::ServerHello
