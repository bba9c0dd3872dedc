#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vellumark {

/// The keys of messages that a process has taken lately, each kept until a time of its own, for
/// the checks that refuse a copy of a message taken before: a TLS 1.3 server's early data (RFC
/// 8446 section 8) and a Kerberos acceptor's authenticators (RFC 4120 section 3.2.3). A record
/// holds at most a count of keys; beyond it a key is refused rather than another dropped, since a
/// dropped key would let its copy in. Separate handles on separate threads share one record.
class ReplayRecord {
 public:
  enum class Verdict { kFresh, kSeen, kFull };

  explicit ReplayRecord(size_t max_keys) : max_keys_(max_keys) {}

  /// Records `key` until `until_ms`, unless it is recorded at `now_ms`; keys whose time has come
  /// are forgotten first.
  Verdict Admit(std::string_view key, int64_t now_ms, int64_t until_ms);
  /// Forgets every key (for tests that start afresh).
  void Clear();

 private:
  struct Recorded {
    int64_t until_ms;
    std::string key;
  };

  const size_t max_keys_;
  std::mutex mutex_;
  /// In the order recorded, which is the order they expire in: every caller keeps its keys for
  /// one span of time.
  std::deque<Recorded> order_;
  std::unordered_set<std::string> keys_;
};

}  // namespace vellumark
