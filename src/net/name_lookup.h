#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "core/inline_string.h"

struct addrinfo;

namespace vellumark {

/// One lookup of the system resolver (getaddrinfo), run on a thread of its own so that whoever
/// asked can stop waiting when its deadline passes: a resolver that never answers would otherwise
/// hold a request for its own time-outs, 30 seconds and more, whatever the request's budget. A
/// lookup given up on runs to its end and its answer is dropped. At most kMaxOutstanding lookups
/// run at once in the process; past them a lookup waits for one to end.
class NameLookup {
 public:
  static constexpr int kMaxOutstanding = 8;

  NameLookup();
  ~NameLookup();
  NameLookup(const NameLookup&) = delete;
  NameLookup& operator=(const NameLookup&) = delete;

  /// A host that is an address literal is answered at once, without a thread. False when the
  /// outstanding lookups leave no room yet; `error_text` says why when the thread cannot start.
  bool Start(std::string_view host, std::string_view service, const addrinfo& hints,
             ByteString& error_text);
  /// Waits for the answer at most `slice`; true once it has come.
  bool WaitFor(std::chrono::milliseconds slice);
  /// getaddrinfo's result, once the answer has come.
  int result() const;
  /// The addresses, owned by the caller (freeaddrinfo); null after a failure.
  addrinfo* TakeAddresses();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vellumark
