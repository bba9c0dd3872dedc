#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "core/inline_string.h"

struct addrinfo;

namespace vellumark {

/// One lookup of the system resolver (getaddrinfo), run on a thread so that whoever asked can stop
/// waiting when its deadline passes: a resolver that never answers would otherwise hold a request
/// for its own time-outs, 30 seconds and more, whatever the request's budget.
///
/// The names come from documents and certificates, so a stranger chooses them, and a zone that
/// never answers must cost the process little: askers of the same name at the same time share one
/// lookup; a lookup whose askers all left before it started is never asked of the resolver; one
/// whose askers left while it runs keeps its thread until getaddrinfo returns (nothing can end that
/// call), but no longer counts against the lookups that someone waits for. So kMaxRunning names
/// that someone waits for run at once, and kMaxThreads bounds the threads of the process, those of
/// abandoned lookups included. A fork's child starts with none of the parent's lookups.
class NameLookup {
 public:
  /// Lookups that someone waits for, each on a thread; past them a lookup waits its turn.
  static constexpr int kMaxRunning = 64;
  /// Threads at most, whether their lookups are still waited for or not.
  static constexpr int kMaxThreads = 128;

  NameLookup();
  /// Leaves the lookup: its answer, when it comes, goes to its other askers or nowhere.
  ~NameLookup();
  NameLookup(const NameLookup&) = delete;
  NameLookup& operator=(const NameLookup&) = delete;

  /// Asks for `host`; never waits. A host that is an address literal is answered at once, without
  /// a thread.
  void Start(std::string_view host, std::string_view service, const addrinfo& hints);
  /// Waits for the answer at most `slice`; true once it has come.
  bool WaitFor(std::chrono::milliseconds slice);
  /// getaddrinfo's result, once the answer has come.
  int result() const;
  /// Why the lookup failed when no thread could run it or the process forked under it; empty
  /// when getaddrinfo's result says it.
  ByteString error_text() const;
  /// The addresses, shared with the other askers of the same name; null after a failure.
  std::shared_ptr<const addrinfo> addresses() const;

  struct Pending;

 private:
  std::shared_ptr<Pending> pending_;
  bool joined_ = false;
};

}  // namespace vellumark
