#include "net/name_lookup.h"

#include <netdb.h>
#include <pthread.h>
#include <resolv.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>

namespace vellumark {
namespace {

/// What makes two lookups the same: their answers would be.
struct Question {
  std::string host;
  std::string service;
  int flags = 0;
  int family = 0;
  int socktype = 0;
  int protocol = 0;

  friend bool operator<(const Question& a, const Question& b) {
    return std::tie(a.host, a.service, a.flags, a.family, a.socktype, a.protocol) <
           std::tie(b.host, b.service, b.flags, b.family, b.socktype, b.protocol);
  }
};

}  // namespace

/// One question to the resolver, shared by its askers and the thread that asks it. Guarded by the
/// resolver's mutex.
struct NameLookup::Pending {
  Question question;
  addrinfo hints{};
  int askers = 0;
  bool running = false;
  bool done = false;
  int result = EAI_AGAIN;
  ByteString error_text;
  std::shared_ptr<const addrinfo> addresses;
};

namespace {

using Pending = NameLookup::Pending;

void Finish(Pending& pending, int result, std::string_view why) {
  pending.result = result;
  pending.error_text.Assign(why);
  pending.done = true;
}

/// The process's lookups: those waiting for a thread and those running, by question.
class Resolver {
 public:
  /// The threads hold the resolver too, so that one still inside getaddrinfo when the process
  /// exits finds it whole when it returns.
  static const std::shared_ptr<Resolver>& Instance() {
    static const std::shared_ptr<Resolver> instance = std::make_shared<Resolver>();
    return instance;
  }

  Resolver() {
    current_ = this;
    pthread_atfork(&Resolver::BeforeFork, &Resolver::AfterForkInParent,
                   &Resolver::AfterForkInChild);
  }
  ~Resolver() { current_ = nullptr; }
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  std::shared_ptr<Pending> Join(const Question& question, const addrinfo& hints) {
    const std::lock_guard lock(mutex_);
    std::shared_ptr<Pending>& slot = in_flight_[question];
    if (!slot) {
      slot = std::make_shared<Pending>();
      slot->question = question;
      slot->hints = hints;
      waiting_.push_back(slot);
    }
    std::shared_ptr<Pending> pending = slot;
    if (pending->askers++ == 0 && pending->running) ++running_;
    Schedule();
    return pending;
  }

  void Leave(const std::shared_ptr<Pending>& pending) {
    const std::lock_guard lock(mutex_);
    if (--pending->askers > 0 || pending->done) return;
    if (pending->running) {
      // Its thread stays until getaddrinfo returns, counted against kMaxThreads only.
      --running_;
      Schedule();
      return;
    }
    // Never asked of the resolver, and now never will be.
    std::erase(waiting_, pending);
    in_flight_.erase(pending->question);
  }

  bool Wait(const Pending& pending, std::chrono::milliseconds slice) {
    std::unique_lock lock(mutex_);
    return answered_->wait_for(lock, slice, [&pending] { return pending.done; });
  }

  template <typename Field>
  auto Read(const Pending& pending, Field field) {
    const std::lock_guard lock(mutex_);
    return field(pending);
  }

 private:
  /// Starts what waits while the bounds allow. Called with the mutex held.
  void Schedule() {
    while (!waiting_.empty() && running_ < NameLookup::kMaxRunning &&
           threads_ < NameLookup::kMaxThreads) {
      std::shared_ptr<Pending> pending = TakeNext();
      ++threads_;
      try {
        std::thread([self = Instance(), pending]() mutable {
          self->Run(std::move(pending));
        }).detach();
      } catch (const std::system_error& failure) {
        --threads_;
        Complete(*pending, EAI_SYSTEM, nullptr, failure.what());
        // With no thread left to take them, those waiting would wait until their deadlines.
        if (threads_ == 0) {
          while (!waiting_.empty()) Complete(*TakeNext(), EAI_SYSTEM, nullptr, failure.what());
        }
        return;
      }
    }
  }

  std::shared_ptr<Pending> TakeNext() {
    std::shared_ptr<Pending> pending = std::move(waiting_.front());
    waiting_.pop_front();
    pending->running = true;
    ++running_;
    return pending;
  }

  /// Records the answer and lets the question be asked anew. Called with the mutex held.
  void Complete(Pending& pending, int result, addrinfo* list, std::string_view why) {
    if (list) pending.addresses.reset(list, freeaddrinfo);
    if (pending.running && pending.askers > 0) --running_;
    pending.running = false;
    Finish(pending, result, why);
    const auto found = in_flight_.find(pending.question);
    if (found != in_flight_.end() && found->second.get() == &pending) in_flight_.erase(found);
    answered_->notify_all();
  }

  /// One thread: the lookup it was started for, then those that wait, while the bounds allow.
  void Run(std::shared_ptr<Pending> pending) {
    // In a fork's child a new thread may be given the stack of one of the parent's threads, and
    // with it that thread's resolver state (res_state): its socket to the nameserver, which the
    // parent's thread still waits on and would take the answer from. A thread's own state is
    // never initialised when it starts, so one that is comes from such a stack: it is let go as
    // the C library lets go of a thread's state when the thread ends.
    if (_res.options & RES_INIT) {
      res_nclose(&_res);
      _res.options = 0;
    }
    while (pending) {
      addrinfo* list = nullptr;
      const int result = getaddrinfo(pending->question.host.c_str(),
                                     pending->question.service.c_str(), &pending->hints, &list);
      const std::lock_guard lock(mutex_);
      Complete(*pending, result, list, {});
      pending = !waiting_.empty() && running_ < NameLookup::kMaxRunning ? TakeNext() : nullptr;
      if (!pending) --threads_;
    }
  }

  // The child of a fork has only the thread that forked: the threads that would answer the
  // lookups in flight are gone, and so are the askers on other threads. The child starts with no
  // lookup; one that the forking thread itself waits for fails.
  static void BeforeFork() {
    if (Resolver* const self = current_) self->mutex_.lock();
  }
  static void AfterForkInParent() {
    if (Resolver* const self = current_) self->mutex_.unlock();
  }
  static void AfterForkInChild() {
    Resolver* const self = current_;
    if (!self) return;
    for (auto& [question, pending] : self->in_flight_) {
      pending->running = false;
      Finish(*pending, EAI_AGAIN, "The name lookup was in flight when the process forked.");
    }
    self->in_flight_.clear();
    self->waiting_.clear();
    self->threads_ = 0;
    self->running_ = 0;
    // A waiter that vanished with its thread may still be counted inside the condition variable,
    // and destroying it would wait for that waiter: it is left as it is, and a new one serves.
    static_cast<void>(self->answered_.release());
    self->answered_ = std::make_unique<std::condition_variable>();
    self->mutex_.unlock();
  }

  // Set on the thread that first asks a name, read on whichever thread forks. The C library orders
  // registering the handlers before running them by a lock of its own, which neither the language
  // nor ThreadSanitizer sees, and nothing orders the clearing at exit.
  static inline std::atomic<Resolver*> current_ = nullptr;

  std::mutex mutex_;
  std::unique_ptr<std::condition_variable> answered_ = std::make_unique<std::condition_variable>();
  std::map<Question, std::shared_ptr<Pending>> in_flight_;
  std::deque<std::shared_ptr<Pending>> waiting_;
  int threads_ = 0;
  // Running lookups that someone waits for.
  int running_ = 0;
};

}  // namespace

NameLookup::NameLookup() = default;

NameLookup::~NameLookup() {
  if (joined_) Resolver::Instance()->Leave(pending_);
}

void NameLookup::Start(std::string_view host, std::string_view service, const addrinfo& hints) {
  if (joined_) Resolver::Instance()->Leave(pending_);
  joined_ = false;
  const std::string name(host), port(service);
  addrinfo numeric = hints;
  numeric.ai_flags |= AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), port.c_str(), &numeric, &found) == 0) {
    pending_ = std::make_shared<Pending>();
    pending_->addresses.reset(found, freeaddrinfo);
    Finish(*pending_, 0, {});
    return;
  }
  const Question question{
      name, port, hints.ai_flags, hints.ai_family, hints.ai_socktype, hints.ai_protocol};
  addrinfo plain{};
  plain.ai_flags = hints.ai_flags;
  plain.ai_family = hints.ai_family;
  plain.ai_socktype = hints.ai_socktype;
  plain.ai_protocol = hints.ai_protocol;
  pending_ = Resolver::Instance()->Join(question, plain);
  joined_ = true;
}

bool NameLookup::WaitFor(std::chrono::milliseconds slice) {
  if (!pending_) return false;
  if (!joined_) return true;
  return Resolver::Instance()->Wait(*pending_, slice);
}

int NameLookup::result() const {
  if (!pending_) return EAI_AGAIN;
  if (!joined_) return pending_->result;
  return Resolver::Instance()->Read(*pending_, [](const Pending& p) { return p.result; });
}

ByteString NameLookup::error_text() const {
  if (!pending_) return {};
  if (!joined_) return pending_->error_text;
  return Resolver::Instance()->Read(*pending_, [](const Pending& p) { return p.error_text; });
}

std::shared_ptr<const addrinfo> NameLookup::addresses() const {
  if (!pending_) return nullptr;
  if (!joined_) return pending_->addresses;
  return Resolver::Instance()->Read(*pending_, [](const Pending& p) { return p.addresses; });
}

}  // namespace vellumark
