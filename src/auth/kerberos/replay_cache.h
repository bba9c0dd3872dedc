#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/replay_record.h"

namespace vellumark {

/// The authenticators that an acceptor has taken lately (RFC 4120 section 3.2.3): a copy of an
/// AP-REQ seen on the wire passes every other check while its client time is within the clock
/// skew, so the acceptor records each authenticator it accepts, keyed as the RFC keys it (client,
/// server, client time and microseconds), for as long as a copy of it could still pass the clock.
/// One cache serves the process, since every acceptor of a keytab opens the same tickets, and
/// separate acceptors may run on separate threads.
class ReplayCache {
 public:
  /// How far an authenticator's client time may lie from the acceptor's clock, either way: the
  /// usual five minutes of RFC 4120 section 1.6.
  static constexpr int64_t kClockSkewMs = 300000;
  /// An authenticator's client time is within the skew of the acceptor's clock when taken, so a
  /// copy of it fails the clock once the clock has gone on twice the skew.
  static constexpr int64_t kRecordedMs = 2 * kClockSkewMs;
  /// The authenticators held at most, some four hundred a second for the time they are held;
  /// beyond them an authenticator is refused rather than a record dropped, as a dropped record
  /// would let its copy in.
  static constexpr size_t kMaxRecorded = 262144;

  using Verdict = ReplayRecord::Verdict;

  static ReplayCache& Shared();

  /// Records the authenticator `key` at the acceptor's time `now_ms`, unless it is recorded.
  Verdict Admit(std::string_view key, int64_t now_ms);
  /// Forgets every authenticator (for tests that start afresh).
  void Clear();

 private:
  ReplayRecord record_{kMaxRecorded};
};

}  // namespace vellumark
