#pragma once

#include <cstdint>
#include <string_view>

#include "core/containers.h"
#include "core/inline_string.h"
#include "crypto/wiped.h"

namespace vellumark {

/// One session that a handshake may resume: by session id in TLS 1.0 to 1.2 (RFC 5246 section
/// 7.4.1.2), by a TLS 1.2 ticket (RFC 5077) or by a TLS 1.3 ticket (RFC 8446 section 4.6.1). A
/// client keeps its last one; a server keeps those of its TLS 1.0 to 1.2 handshakes in a cache.
struct TlsSession {
  /// Clears every field, keeps the two values and makes `created` now.
  void Set(std::string_view session_id, std::string_view master_secret);
  /// A TLS 1.2 ticket with its lifetime hint.
  void Set(std::string_view session_id, std::string_view master_secret, std::string_view ticket,
           int64_t lifetime, std::string_view host);
  /// A TLS 1.3 ticket; `master_secret` is the resumption master secret.
  void Set(std::string_view session_id, std::string_view master_secret, std::string_view ticket,
           int64_t lifetime, int64_t age_add, std::string_view nonce, std::string_view host,
           int cipher_suite);

  /// A session without a ticket needs an id and a secret and never expires; one with a ticket is
  /// valid for `lifetime` seconds after it was stored, or as long as its session, with a secret,
  /// for a TLS 1.2 ticket whose hint was 0. `now` is in milliseconds since 1970.
  bool IsValid(int64_t now) const;
  bool IsValid() const;
  bool MatchesId(std::string_view id) const { return session_id.view() == id; }
  /// Whether a client may offer this session to `host_name` on `port`: resumption allowed,
  /// something to offer, still valid, and stored for exactly that host, byte for byte, and port.
  /// Another port of the same host may be another server altogether (RFC 8446 appendix C.4).
  bool CanResume(bool allow_resumption, std::string_view host_name, int port) const;
  void Reset();

  bool HasTicket() const { return !ticket.empty(); }
  /// A ticket with an age_add or a nonce came from TLS 1.3; any other from a TLS 1.2 server.
  bool HasTls13Ticket() const { return HasTicket() && (age_add > 0 || !nonce.empty()); }
  bool HasTls12Ticket() const { return HasTicket() && !HasTls13Ticket(); }

  /// The milliseconds since 1970 of the system clock.
  static int64_t NowMilliseconds();

  ByteString session_id;
  /// The master secret, or in TLS 1.3 the resumption master secret.
  WipedByteString secret;
  /// The host name and port of the client's connection; in a server's cache, the server_name that
  /// the session was made under, and 0.
  ByteString host;
  int port = 0;
  /// Seconds, as announced with the ticket.
  int64_t lifetime = 0;
  /// The ticket_age_add of a TLS 1.3 ticket, an unsigned 32-bit value.
  int64_t age_add = 0;
  ByteString nonce;
  ByteString ticket;
  /// The suite that the session's keys were made for: a resumption must use it again (RFC 5246
  /// sections 7.4.1.2 and 7.4.1.3), and a TLS 1.3 ticket's PSK is held to its hash.
  int cipher_suite = 0;
  /// The master secret came from the session hash (RFC 7627), which decides whether a hello with
  /// or without extended_master_secret may resume it (its section 5.3).
  bool extended_master_secret = false;
  /// The protocol version that a TLS 1.0 to 1.2 session was made with: a resumption goes on in
  /// it (RFC 5246 section 7.4.1.3 and appendix E.1).
  int version = 0;
  /// The DER of the server's certificate, which a client's TLS 1.0 to 1.2 resumption does not
  /// send again: the connection still answers for the server it proved itself to.
  ByteString peer_certificate;
  /// Milliseconds since 1970.
  int64_t created = 0;
};

/// The sessions that a TLS 1.0 to 1.2 server can resume, in the order added. It holds at most
/// `max_sessions`: a full cache first drops the sessions that are no longer valid, and when there
/// are none of those, its oldest one.
class TlsSessionCache {
 public:
  static constexpr int kDefaultMaxSessions = 200;

  /// Adds a copy, then prunes when the cache holds more than it may.
  void Add(const TlsSession& session);
  /// The first session with this id. When that one is no longer valid it is removed and the
  /// result is null, even when a later one with the same id is valid. The pointer lasts until
  /// the next change of the cache.
  TlsSession* Find(std::string_view session_id);
  void Prune();
  /// Takes the other's limit and appends copies of its sessions after the own ones.
  void Assign(const TlsSessionCache& other);
  /// Removes every session with this id, as after a handshake that failed (RFC 5246 section
  /// 7.2.2).
  void Forget(std::string_view session_id);
  /// An index out of range is ignored.
  void RemoveAt(int64_t index);
  void Clear() { sessions_.clear(); }

  size_t size() const { return sessions_.size(); }
  const TlsSession& operator[](size_t index) const { return sessions_[index]; }
  int max_sessions() const { return max_sessions_; }

 private:
  ObjectArray<TlsSession> sessions_;
  int max_sessions_ = kDefaultMaxSessions;
};

}  // namespace vellumark
