/*
 * Carries a host's numbered calls to an engine: each looks up its property or method in the member
 * table, checks the index or the arguments, and runs the member inside Guard, which turns an
 * exception into a status. Finish then sees to it that a failure has a text, and stores the code.
 * None of this takes a lock, so a thread must hold an admitted Entry first; depth_ tells an outer
 * call from one made inside an event.
 */
#include "capi/component_object.h"

#include <new>

#include "capi/version.h"
#include "net/socket_base.h"
#include "pdf/errors.h"

namespace vellumark {
namespace {

constexpr Status kIndexRefused{280};

// Bindings may add this to the number of a member, to that of a property also twice.
constexpr int kAliasOffset = 10000;

// 10005 gives 5, while 20005 gives 10005 and needs a second pass; 10000 itself stays. Get
// therefore folds twice and Do once.
int Fold(int number) { return number > kAliasOffset ? number - kAliasOffset : number; }

std::string_view TextOrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

ComponentObject::ComponentObject(const MemberTable& members, HostCallback host)
    : members_(members), host_(host), engine_(members.create_engine()) {
  engine_->set_event_sink(this);
  engine_->SetProductText(version::kProduct);
  engine_->SetBuildText(version::kBuild);
  engine_->ClearError();
}

ComponentObject::Entry::Entry(ComponentObject& component) : component_(component) {
  const std::thread::id me = std::this_thread::get_id();
  std::thread::id user;
  // A failed exchange writes the current owner into user, which tells a nested call of the same
  // thread from a foreign one. Acquire pairs with the release in the destructor, so a new thread
  // sees what the last one wrote.
  first_ = component.user_.compare_exchange_strong(user, me, std::memory_order_acquire);
  admitted_ = first_ || user == me;
}

ComponentObject::Entry::~Entry() {
  // A nested or refused Entry must leave the owner in place.
  if (first_) component_.user_.store(std::thread::id(), std::memory_order_release);
}

bool ComponentObject::ClaimForDestroy() {
  std::thread::id user;
  // Kept to the end: a call that starts meanwhile is refused until the handle is gone.
  return user_.compare_exchange_strong(user, std::this_thread::get_id(), std::memory_order_acquire);
}

void* ComponentObject::RefuseGet(int number, int* length) const {
  const Property* property = FindProperty(Fold(Fold(number)));
  if (length && property && property->is_bytes) *length = error::kPdfInternal.code();
  return nullptr;
}

// Both texts fit into a string without an allocation.
template <typename Work>
Status ComponentObject::Guard(Work work) {
  Status status;
  // Reaches 1 in an outer call and 2 in a call from its event handler.
  ++depth_;
  try {
    status = work();
  } catch (const std::bad_alloc&) {
    status = engine_->SetOutOfMemoryText(error::kOutOfMemory);
  } catch (...) {
    status = engine_->SetError(error::kPdfInternal, "Internal error.");
  }
  --depth_;
  return status;
}

Status ComponentObject::Finish(Status status) {
  if (!status.ok() && engine_->last_error_text().empty()) {
    // Set first as a fallback, which stands if fill_error_text is absent or words nothing.
    engine_->SetOutOfMemoryText(status).Ignore();
    if (members_.fill_error_text) {
      Guard([&] {
        members_.fill_error_text(*engine_, status);
        return status;
      }).Ignore();
    }
  }
  engine_->set_last_error_code(status.code());
  return status;
}

const Property* ComponentObject::FindProperty(int number) const {
  const auto found = members_.properties.find(number);
  return found == members_.properties.end() ? nullptr : &found->second;
}

bool ComponentObject::RefusesIndex(const Property& property, const PropertyCall& call) {
  const Collection* list = property.collection.get();
  // With a count of 3, indexes 0 to 2 pass while -1 and 3 are refused; an empty list refuses every
  // index.
  if (!list || (call.index() >= 0 && static_cast<size_t>(call.index()) < list->count(call)))
    return false;
  // Passes Ok because Get, Set and CheckIndex each choose their own code for the refusal.
  Guard([&] { return engine_->SetError(Status::Ok(), list->bad_index_text); }).Ignore();
  return true;
}

void* ComponentObject::Get(int number, int index, int* length, int64_t* value) {
  number = Fold(Fold(number));
  // Answered before the error code is reset, so reading either of these two leaves it as it was.
  if (number == VM_VERSION) return const_cast<char*>(version::kMarker);
  if (number == VM_CODE_PAGE) return VELLUMARK_INT(engine_->GetCodePage());

  engine_->set_last_error_code(0);
  const Property* property = FindProperty(number);
  if (!property) return nullptr;
  PropertyCall call(*this, number, index);
  if (RefusesIndex(*property, call)) {
    engine_->set_last_error_code(property->bad_index_code.code());
    if (length) *length = 0;
    return const_cast<char*>(property->bad_index_value);
  }
  if (!property->get) return nullptr;

  const Status status = Finish(Guard([&] { return property->get(call); }));
  // For a bytes property, length carries the size on success but the error code on failure, as in
  // RefuseGet.
  if (length && property->is_bytes) *length = status.ok() ? call.length_ : status.code();
  if (value && call.long_answer_) *value = *call.long_answer_;
  return status.ok() ? const_cast<void*>(call.value_) : nullptr;
}

Status ComponentObject::Set(int number, int index, const void* value, int length) {
  const Property* property = FindProperty(number);
  if (!property || !property->set) return error::kFailed;
  const PropertyCall call(*this, number, index, value, length);
  if (RefusesIndex(*property, call)) return error::kOutOfRange;
  // A set made from inside an event leaves the error text of the outer call alone.
  if (!is_busy()) engine_->ClearErrorText();
  return Finish(Guard([&] { return property->set(call); }));
}

Status ComponentObject::CheckIndex(int number, int index) {
  const Property* property = FindProperty(number);
  const bool refused = property && RefusesIndex(*property, PropertyCall(*this, number, index));
  return refused ? kIndexRefused : Status::Ok();
}

Status ComponentObject::Do(int number, int argc, void** argv, int* lengths) {
  number = Fold(number);
  const auto found = members_.methods.find(number);
  const bool known = found != members_.methods.end();
  const auto run = [&] { return RunMethod(found->second, number, argc, argv, lengths); };
  if (number >= VM_HOST_WITHDRAW_WATCHING && number <= VM_HOST_SOCKET_READY) {
    return Guard([&] { return ServeHostMethod(number); });
  }
  // An unknown method succeeds without doing anything, though Finish still stores its code; the
  // host methods above skip Finish.
  return Finish(known ? Guard(run) : Status::Ok());
}

Status ComponentObject::RunMethod(const Method& method, int number, int argc, void** argv,
                                  int* lengths) {
  if (argc < method.argument_count || (!argv && method.argument_count > 0)) {
    return engine_->SetError(error::kFailed, "Too few arguments.");
  }
  MethodCall call(*this, number, argc, argv, lengths);
  if (!method.reentrant) VM_TRY(call.CheckNotNested());
  // Guard has already raised depth_ to 1 here, so only an outermost call clears the old text and
  // runs before_method.
  if (!is_nested() && number < VM_HOST_WITHDRAW_WATCHING) {
    if (!method.keeps_error_text) engine_->ClearErrorText();
    if (members_.before_method) members_.before_method(*engine_);
  }
  return method.run(call);
}

void ComponentObject::SetLastError(int code, const char* text) {
  Guard([&] { return engine_->SetError(Status::Ok(), TextOrEmpty(text)); }).Ignore();
  engine_->set_last_error_code(code);
}

void ComponentObject::SetEventError(int code, const char* text) {
  // True only for a text that was stored and is not empty; otherwise CallHandler words the error
  // of a failing handler itself.
  event_error_worded_ = Guard([&] {
                          engine_->set_event_error_text(TextOrEmpty(text));
                          return Status::Ok();
                        }).ok() &&
                        !engine_->event_error_text().empty();
  engine_->set_event_error_code(code);
}

DataStream* ComponentObject::TakeStream(const void* value, int stream_id) {
  if (value != VELLUMARK_CALLBACK_STREAM) return static_cast<DataStream*>(const_cast<void*>(value));
  // An id seen before gets its existing stream back, and map entries do not move, so pointers
  // handed out earlier stay valid.
  return &streams_.try_emplace(stream_id, host_, stream_id).first->second;
}

const ByteString& ComponentObject::KeepAnswer(int member, std::string_view text) {
  ByteString& answer = answers_[member];
  answer.Assign(text);
  return answer;
}

const ByteString& ComponentObject::TakeAnswer(int member, ByteString&& text) {
  ByteString& answer = answers_[member];
  answer = std::move(text);
  return answer;
}

}  // namespace vellumark
