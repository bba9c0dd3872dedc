#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/replay_record.h"

namespace vellumark {

/// What stands between a TLS 1.3 server and early data that an attacker replays (RFC 8446 section
/// 8). Early data travels before the handshake can prove that the ClientHello is new, so a server
/// accepts it only for a ClientHello that is fresh, its claimed ticket age within a window of the
/// age by the server's clock (section 8.3), and that it has not seen before: the guard records
/// the binder of every ClientHello whose early data it admits (section 8.2) for as long as a copy
/// of that ClientHello could still pass the freshness test. One guard serves the process, since
/// every server engine opens the same tickets.
class EarlyDataGuard {
 public:
  /// How far the client's ticket age may lie from the server's, either way.
  static constexpr int64_t kWindowMs = 10000;
  /// A copy of a ClientHello admitted at t fails the freshness test once it is twice the window
  /// old (its claimed age stays fixed while the server's grows), and the server's clock counts
  /// whole seconds of the ticket's age: so long the binder stays recorded.
  static constexpr int64_t kRecordedMs = 2 * kWindowMs + 2000;
  /// The binders held at most; beyond them early data is refused rather than a record dropped.
  static constexpr size_t kMaxRecorded = 16384;

  enum class Verdict { kAdmitted, kStale, kReplayed, kFull };

  static EarlyDataGuard& Shared();

  /// Decides on early data for a ClientHello whose PSK binder is `binder`: `client_age_ms` is
  /// the age the client claims (its obfuscated age less the ticket's age_add, modulo 2^32),
  /// `server_age_ms` the ticket's age by the server's clock, `now_ms` the server's time. An
  /// admitted binder is recorded.
  Verdict Admit(std::string_view binder, int64_t client_age_ms, int64_t server_age_ms,
                int64_t now_ms);
  /// Forgets every binder (for tests that start afresh).
  void Clear();

 private:
  ReplayRecord record_{kMaxRecorded};
};

}  // namespace vellumark
