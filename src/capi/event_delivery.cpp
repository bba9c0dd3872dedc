// The calls of ComponentObject into the host: events and services.

#include <algorithm>
#include <array>

#include "capi/component_object.h"
#include "capi/event_string.h"
#include "core/credential_mask.h"
#include "net/socket_base.h"

namespace vellumark {
namespace {

// The longest event has six arguments, and hosts may touch one more slot.
constexpr size_t kSlotCount = 8;

constexpr std::string_view kEventNames[] = {
    "CertChain",
    "CertList",
    "ChainCert",
    "DocumentInfo",
    "Error",
    "KeyList",
    "Log",
    "Password",
    "RecipientInfo",
    "ReplaceText",
    "SignatureInfo",
    "SignatureProcessed",
    "SSLServerAuthentication",
    "SSLStatus",
    "StoreList",
};
static_assert(std::size(kEventNames) == static_cast<size_t>(Event::kStoreList) + 1);

/// The arguments of an event as the callback takes them. Texts are copied, which terminates them
/// and keeps them alive when the handler changes what they came from.
class PackedArguments {
 public:
  /// `masked`: the texts are a log line or an error's, in which the password of a URL and an
  /// Authorization value are masked, as in the debug log, since hosts keep them.
  PackedArguments(std::span<const EventArgument> arguments, bool masked) : arguments_(arguments) {
    for (size_t i = 0; i < arguments.size(); ++i) {
      std::visit([this, i](auto value) { Pack(i, value); }, arguments[i]);
      if (masked && std::holds_alternative<std::string_view>(arguments[i])) {
        MaskCredentials(texts_[i]);
        slots[i] = texts_[i].data();
      }
    }
  }

  void ReadAnswers() const {
    for (size_t i = 0; i < arguments_.size(); ++i) {
      if (auto* number = std::get_if<int*>(&arguments_[i])) **number = VELLUMARK_AS_INT(slots[i]);
      if (auto* flag = std::get_if<bool*>(&arguments_[i])) **flag = VELLUMARK_AS_INT(slots[i]) != 0;
      if (auto* text = std::get_if<ByteString*>(&arguments_[i])) {
        const char* answer = records_[i].text;
        (*text)->Assign(answer ? std::string_view(answer) : std::string_view());
      }
    }
  }

  std::array<void*, kSlotCount> slots{};
  std::array<int, kSlotCount> lengths{};

 private:
  void Pack(size_t i, int number) { slots[i] = VELLUMARK_INT(number); }
  void Pack(size_t i, const int* number) { slots[i] = VELLUMARK_INT(*number); }
  void Pack(size_t i, const bool* flag) { slots[i] = VELLUMARK_INT(*flag); }
  void Pack(size_t i, std::string_view text) {
    texts_[i].Assign(text);
    slots[i] = texts_[i].data();
  }
  void Pack(size_t i, const ByteString* text) {
    texts_[i].Assign(text->view());
    records_[i].text = texts_[i].c_str();
    slots[i] = &records_[i];
  }
  void Pack(size_t i, EventBytes bytes) {
    Pack(i, bytes.data);
    lengths[i] = static_cast<int>(bytes.data.size());
  }

  std::span<const EventArgument> arguments_;
  std::array<ByteString, kSlotCount> texts_;
  std::array<EventString, kSlotCount> records_;
};

}  // namespace

void ComponentObject::Raise(Event event, std::initializer_list<EventArgument> arguments) {
  const auto found = std::find(members_.events.begin(), members_.events.end(), event);
  if (!host_.function || found == members_.events.end()) return;
  PackedArguments packed({arguments.begin(), arguments.size()},
                         event == Event::kLog || event == Event::kError);
  CallHandler(static_cast<int>(found - members_.events.begin()) + 1,
              kEventNames[static_cast<size_t>(event)], static_cast<int>(arguments.size()),
              packed.slots.data(), packed.lengths.data());
  packed.ReadAnswers();
}

bool ComponentObject::Handles(Event event) const {
  return host_.function &&
         std::find(members_.events.begin(), members_.events.end(), event) != members_.events.end();
}

void ComponentObject::CallHandler(int number, std::string_view name, int argc, void** argv,
                                  int* lengths) {
  // Calls that the handler makes must not replace the text of a failure that is being reported.
  const ByteString pending_text = engine_->last_error_text();
  event_error_worded_ = false;
  const int result = host_(number, argc, argv, lengths);
  engine_->SetErrorText(pending_text);
  if (result == 0 || event_error_worded_) return;

  const ByteString text = Concat("An unhandled error occurred in the ", name, " event handler");
  engine_->set_event_error_text(text);
  engine_->set_event_error_code(result);
  if (name != "Error") Raise(Event::kError, {result, text.view()});
}

Status ComponentObject::HostRunOnce(int64_t& value) {
  void* slots[2] = {VELLUMARK_INT(value)};
  int lengths[2] = {};
  const Status status(host_(VM_SERVICE_RUN_ONCE, 1, slots, lengths));
  value = reinterpret_cast<intptr_t>(slots[0]);
  return status;
}

Status ComponentObject::HostWatchSocket(SocketBase& socket, int64_t mask, void*& watch) {
  if (std::find(watched_.begin(), watched_.end(), &socket) == watched_.end())
    watched_.push_back(&socket);
  void* slots[4] = {VELLUMARK_INT(socket.socket_handle()), VELLUMARK_INT(mask), watch};
  int lengths[4] = {};
  const Status status(host_(VM_SERVICE_WATCH_SOCKET, 3, slots, lengths));
  watch = slots[2];
  return status;
}

Status ComponentObject::HostStopWatching(SocketBase& socket, void* watch) {
  std::erase(watched_, &socket);
  if (!watch) return Status::Ok();
  void* slots[2] = {watch};
  int lengths[2] = {};
  return Status(host_(VM_SERVICE_STOP_WATCHING, 1, slots, lengths));
}

Status ComponentObject::ServeHostMethod(int number) {
  if (number != VM_HOST_SOCKET_READY) {
    // Every socket that the engine opens, its connections' included, waits through the host. A
    // host without a callback could not wait for them.
    const bool offered = number == VM_HOST_OFFER_WATCHING && host_.function;
    if (auto* user = dynamic_cast<SocketHostUser*>(engine_.get()))
      user->UseSocketHost(offered ? this : nullptr);
    return Status::Ok();
  }
  // The host names the ready socket, but handling one socket can end or begin the watch of
  // another: each socket still watched is polled once, without waiting.
  const std::vector<SocketBase*> sockets = watched_;
  Status result;
  for (SocketBase* socket : sockets) {
    if (std::find(watched_.begin(), watched_.end(), socket) == watched_.end()) continue;
    const Status status = socket->WaitSocketEvents(0, socket->wait_flags());
    if (result.ok()) result = status;
  }
  return result;
}

void ComponentObject::FirePlatformRequest(int request, std::span<const char*> values,
                                          std::span<int> lengths) {
  constexpr int kAnswerWanted = -1;
  constexpr int kReleaseRequest = 2000;
  if (!host_.function) return;

  const std::vector<int> asked(lengths.begin(), lengths.end());
  const auto count = static_cast<int>(values.size());
  void* slots[4] = {VELLUMARK_INT(request), values.data(), lengths.data()};
  int slot_lengths[4] = {0, count, count};
  CallHandler(VM_SERVICE_PLATFORM_REQUEST, "PlatformRequest", 3, slots, slot_lengths);

  platform_answers_.assign(values.size(), {});
  for (size_t i = 0; i < values.size(); ++i) {
    if (asked[i] != kAnswerWanted || !values[i]) continue;
    platform_answers_[i] = lengths[i] > 0 ? std::string_view(values[i], lengths[i]) : values[i];
    void* release[3] = {VELLUMARK_INT(kReleaseRequest), const_cast<char*>(values[i])};
    values[i] = platform_answers_[i].c_str();
    host_(VM_SERVICE_PLATFORM_REQUEST, 2, release, nullptr);
  }
}

}  // namespace vellumark
