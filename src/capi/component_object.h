#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "capi/callback_stream.h"
#include "capi/member_table.h"
#include "core/containers.h"

namespace vellumark {

/// What stands behind a handle: an engine, the table of its members, and the host's callback.
/// Nothing that a host calls here throws.
class ComponentObject final : public ComponentEventSink {
 public:
  /// What a thread that calls while another's call runs is told, without touching the engine.
  static constexpr char kBusyText[] = "The component is in use on another thread.";

  /// Each call of the host holds one while it runs. The handle serves one thread at a time: that
  /// of the call under way, whose events may call again; a call from any other thread is refused
  /// until the first ends, and must then leave everything alone.
  class Entry {
   public:
    explicit Entry(ComponentObject& component);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    bool admitted() const { return admitted_; }

   private:
    ComponentObject& component_;
    bool admitted_ = false;
    bool first_ = false;
  };

  ComponentObject(const MemberTable& members, HostCallback host);
  /// The engine goes first: its sockets end their watches while the object is whole.
  ~ComponentObject() { engine_.reset(); }

  /// Whether Destroy may free the handle: no call is under way, and none can start. Each other
  /// call goes through an Entry.
  bool ClaimForDestroy();

  void* Get(int number, int index, int* length, int64_t* value);
  /// What Get answers to a thread that the handle refuses.
  void* RefuseGet(int number, int* length) const;
  Status Set(int number, int index, const void* value, int length);
  /// `lengths`, which may be null, holds the length of each bytes argument, and receives that of
  /// a bytes answer.
  Status Do(int number, int argc, void** argv, int* lengths = nullptr);
  Status CheckIndex(int number, int index);
  void SetLastError(int code, const char* text);
  void SetEventError(int code, const char* text);

  ConfigurableObject& engine() { return *engine_; }
  /// Whether a call of the host is under way.
  bool is_busy() const { return depth_ > 0; }
  /// Whether the current call was made from inside another.
  bool is_nested() const { return depth_ > 1; }

  /// The stream that a host's value stands for: none, its callback, or a stream of the library.
  DataStream* TakeStream(const void* value, int stream_id);
  /// Keeps the text until the member answers again.
  const ByteString& KeepAnswer(int member, std::string_view text);
  /// The same for a text that the member gave up, kept without a copy: a text of hundreds of
  /// megabytes is not held twice.
  const ByteString& TakeAnswer(int member, ByteString&& text);

  void Raise(Event event, std::initializer_list<EventArgument> arguments) override;
  bool Handles(Event event) const override;
  Status HostRunOnce(int64_t& value) override;
  Status HostWatchSocket(SocketBase& socket, int64_t mask, void*& watch) override;
  Status HostStopWatching(SocketBase& socket, void* watch) override;
  void FirePlatformRequest(int request, std::span<const char*> values,
                           std::span<int> lengths) override;

 private:
  template <typename Work>
  Status Guard(Work work);
  Status Finish(Status status);
  Status RunMethod(const Method& method, int number, int argc, void** argv, int* lengths);
  const Property* FindProperty(int number) const;
  bool RefusesIndex(const Property& property, const PropertyCall& call);
  void CallHandler(int number, std::string_view name, int argc, void** argv, int* lengths);
  /// Methods 2000 to 2002: the host withdraws or offers socket waiting, or reports a ready socket.
  Status ServeHostMethod(int number);

  const MemberTable& members_;
  HostCallback host_;
  /// The thread whose call is under way, or none; only that thread reads or writes the rest.
  std::atomic<std::thread::id> user_;
  int depth_ = 0;
  /// Whether the running handler has worded its own failure.
  bool event_error_worded_ = false;
  /// The sockets of the engine that the host watches, which method 2002 polls.
  std::vector<SocketBase*> watched_;
  std::map<int, CallbackStream> streams_;
  std::map<int, ByteString> answers_;
  ObjectArray<ByteString> platform_answers_;
  /// Last, so that it is destroyed while the streams that it borrows still exist.
  std::unique_ptr<ConfigurableObject> engine_;
};

}  // namespace vellumark
