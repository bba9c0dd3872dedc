#include "net/name_lookup.h"

#include <netdb.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace vellumark {
namespace {

std::atomic<int> outstanding_lookups{0};

bool TakeSlot() {
  int running = outstanding_lookups.load();
  while (running < NameLookup::kMaxOutstanding) {
    if (outstanding_lookups.compare_exchange_weak(running, running + 1)) return true;
  }
  return false;
}

}  // namespace

/// Shared by the asker and the thread, so that whichever ends last lets it go.
struct NameLookup::State {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  int result = 0;
  addrinfo* addresses = nullptr;

  ~State() {
    if (addresses) freeaddrinfo(addresses);
  }
};

NameLookup::NameLookup() = default;

NameLookup::~NameLookup() = default;

bool NameLookup::Start(std::string_view host, std::string_view service, const addrinfo& hints,
                       ByteString& error_text) {
  auto state = std::make_shared<State>();
  const std::string name(host), port(service);
  addrinfo numeric = hints;
  numeric.ai_flags |= AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), port.c_str(), &numeric, &found) == 0) {
    state->addresses = found;
    state->done = true;
    state_ = std::move(state);
    return true;
  }
  if (!TakeSlot()) return false;
  try {
    std::thread([state, name, port, hints] {
      addrinfo* list = nullptr;
      const int result = getaddrinfo(name.c_str(), port.c_str(), &hints, &list);
      {
        const std::lock_guard lock(state->mutex);
        state->result = result;
        state->addresses = list;
        state->done = true;
      }
      state->answered.notify_all();
      outstanding_lookups.fetch_sub(1);
    }).detach();
  } catch (const std::system_error& failure) {
    outstanding_lookups.fetch_sub(1);
    state->result = EAI_SYSTEM;
    state->done = true;
    error_text = failure.what();
  }
  state_ = std::move(state);
  return true;
}

bool NameLookup::WaitFor(std::chrono::milliseconds slice) {
  if (!state_) return false;
  std::unique_lock lock(state_->mutex);
  return state_->answered.wait_for(lock, slice, [this] { return state_->done; });
}

int NameLookup::result() const {
  if (!state_) return EAI_AGAIN;
  const std::lock_guard lock(state_->mutex);
  return state_->result;
}

addrinfo* NameLookup::TakeAddresses() {
  if (!state_) return nullptr;
  const std::lock_guard lock(state_->mutex);
  addrinfo* list = state_->addresses;
  state_->addresses = nullptr;
  return list;
}

}  // namespace vellumark
