/*
 * Holds resumable TLS sessions and decides how long they stay usable. A TlsSession is filled by
 * one of the Set overloads, which build on each other, and IsValid then judges it by its ticket,
 * secret and age. TlsSessionCache keeps copies in the order added, looks them up by id, and drops
 * stale ones when a lookup meets them or when Add exceeds the limit. Ages rest on the system clock
 * in milliseconds.
 */
#include "tls/handshake/session_cache.h"

#include <algorithm>
#include <chrono>

namespace vellumark {

int64_t TlsSession::NowMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void TlsSession::Set(std::string_view id, std::string_view master_secret) {
  // Clearing first means that the arguments must not view this session's own fields. Port,
  // version, extended_master_secret and peer_certificate are also reset and no overload sets them,
  // so they must be filled in after Set.
  Reset();
  session_id.Assign(id);
  secret.Assign(master_secret);
  created = NowMilliseconds();
}

void TlsSession::Set(std::string_view id, std::string_view master_secret,
                     std::string_view ticket_bytes, int64_t ticket_lifetime,
                     std::string_view host_name) {
  // The zero age_add and empty nonce are what make HasTls12Ticket true for this session, and so
  // select the TLS 1.2 reading of a zero lifetime in IsValid.
  Set(id, master_secret, ticket_bytes, ticket_lifetime, 0, {}, host_name, 0);
}

void TlsSession::Set(std::string_view id, std::string_view master_secret,
                     std::string_view ticket_bytes, int64_t ticket_lifetime, int64_t ticket_age_add,
                     std::string_view ticket_nonce, std::string_view host_name, int suite) {
  Set(id, master_secret);
  ticket.Assign(ticket_bytes);
  lifetime = ticket_lifetime;
  age_add = ticket_age_add;
  nonce.Assign(ticket_nonce);
  host.Assign(host_name);
  cipher_suite = suite;
}

bool TlsSession::IsValid(int64_t now) const {
  if (!HasTicket()) return !session_id.empty() && !secret.empty();
  // A TLS 1.2 lifetime hint of 0 is "unspecified" (RFC 5077 3.3), as nginx renews a ticket under
  // a rotated key: the ticket lasts as its session does, and the server declines it when it
  // no longer takes it. In TLS 1.3, 0 ends the ticket at once (RFC 8446 4.6.1).
  if (HasTls12Ticket() && lifetime == 0) return !secret.empty();
  // Lifetime is in seconds, the times in milliseconds: stored at 1000000 with lifetime 300, the
  // ticket is valid up to 1299999 and expired at 1300000.
  return now < created + lifetime * 1000;
}

bool TlsSession::IsValid() const { return IsValid(NowMilliseconds()); }

bool TlsSession::CanResume(bool allow_resumption, std::string_view host_name, int port) const {
  return allow_resumption && (!session_id.empty() || HasTicket()) && IsValid() &&
         host.view() == host_name && this->port == port;
}

void TlsSession::Reset() {
  // The secret is zeroed in place before the assignment below replaces it, so its erasure does not
  // depend on how the assignment treats the old bytes.
  SecureZero(secret.data(), secret.size());
  *this = TlsSession();
}

void TlsSessionCache::Add(const TlsSession& session) {
  sessions_.push_back(session);
  // The new session is already in the list, so it is judged with the others and goes at once if it
  // is not valid. With the default limit, the 201st entry triggers the pruning.
  if (sessions_.size() > static_cast<size_t>(max_sessions_)) Prune();
}

TlsSession* TlsSessionCache::Find(std::string_view session_id) {
  const auto found = std::ranges::find_if(
      sessions_, [&](const TlsSession& session) { return session.MatchesId(session_id); });
  if (found == sessions_.end()) return nullptr;
  if (found->IsValid()) return &*found;
  sessions_.erase(found);
  return nullptr;
}

void TlsSessionCache::Prune() {
  // One reading of the clock serves the whole pass, so all sessions are judged at the same
  // instant.
  const int64_t now = TlsSession::NowMilliseconds();
  bool removed = false;
  // Going backwards keeps the indices still to be visited unchanged by an erase. The test comes
  // before the decrement, so the unsigned index stops cleanly at 0.
  for (size_t index = sessions_.size(); index-- > 0;) {
    if (sessions_[index].IsValid(now)) continue;
    sessions_.erase(sessions_.begin() + static_cast<std::ptrdiff_t>(index));
    removed = true;
  }
  // If a stale session went, no valid one is given up. The check for an empty list also keeps
  // `end() - 1` below within bounds.
  if (removed || sessions_.empty()) return;
  // Of equal times the later one goes, hence the walk from the end.
  auto oldest = sessions_.end() - 1;
  // The strict comparison keeps the later of two equals: for created times 5, 3, 3 the walk stays
  // on the last entry, and that one is erased.
  for (auto it = sessions_.end() - 1; it != sessions_.begin();) {
    --it;
    if (it->created < oldest->created) oldest = it;
  }
  sessions_.erase(oldest);
}

void TlsSessionCache::Assign(const TlsSessionCache& other) {
  // A copy first, since `other` may be this cache.
  const ObjectArray<TlsSession> added = other.sessions_;
  max_sessions_ = other.max_sessions_;
  sessions_.insert(sessions_.end(), added.begin(), added.end());
}

void TlsSessionCache::Forget(std::string_view session_id) {
  std::erase_if(sessions_,
                [&](const TlsSession& session) { return session.MatchesId(session_id); });
}

void TlsSessionCache::RemoveAt(int64_t index) {
  if (IsValidIndex(sessions_, index)) sessions_.erase(sessions_.begin() + index);
}

}  // namespace vellumark
