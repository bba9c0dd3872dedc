#pragma once

#include <cstdint>
#include <string_view>

#include "core/inline_string.h"
#include "crypto/wiped.h"

namespace vellumark {

/// What a TLS 1.3 server needs to resume a session without keeping it (RFC 8446 section 4.6.1),
/// sealed into the ticket that the client presents as its pre_shared_key identity. Only the
/// process that sealed a ticket can open it: the key is made once per process, never stored and
/// never rotated, so a ticket lives at most as long as the process.
///
/// Sealed form: the 16 bytes "TLS13 Ticket Key", a 16-byte IV, the uint16 length E of the state,
/// the state under AES-128-CTR, and HMAC-SHA256 over all that. The state is version, suite, the
/// uint16 length of the secret and the secret, the low 32 bits of `created`, and `max_early_data`.
struct SessionTicket {
  /// The age at which the server stops accepting a ticket, also announced as its lifetime.
  static constexpr int64_t kLifetimeSeconds = 604800;

  /// `created` is now.
  SessionTicket();
  SessionTicket(int version, int cipher_suite, std::string_view secret);

  /// Replaces `sealed` on success only.
  Status Write(ByteString& sealed) const;
  /// Opens a sealed ticket and fills every field; bytes after the MAC are ignored. A MAC that
  /// does not match gives kFailed and changes nothing; a ticket too short for its length field
  /// kNotEnoughData, one that ends before a part kEndOfData.
  Status Read(std::string_view sealed);
  void Reset();
  /// The ticket_age_add announced with a sealed ticket (RFC 8446 section 4.6.1): an HMAC under the
  /// ticket key over the ticket's random IV, so that it looks random to all but this process, and
  /// the server recovers it from the ticket alone to learn the age that the client claims.
  static Status AgeAdd(std::string_view sealed, uint32_t& age_add);

  /// Whether the server still accepts the ticket at `now` (seconds since 1970).
  bool IsFresh(int64_t now) const { return now - created <= kLifetimeSeconds; }

  int version = 0x0304;
  int cipher_suite = 0;
  /// The resumption master secret of the issuing connection (RFC 8446 section 7.1).
  WipedByteString secret;
  /// Seconds since 1970; a read ticket gives back the low 32 bits that it holds.
  int64_t created = 0;
  int64_t max_early_data = 0;
};

}  // namespace vellumark
