#pragma once

#include <string_view>

namespace vellumark {

/// What the host of a family component offers and hears, whatever the component: the code page of
/// the texts of the event that follows, the services of the host's run loop, and platform
/// requests. Each component's own sink adds its events to these. The defaults do nothing and
/// answer 0.
///
/// An argument that the component reads back after the call is a reference; every other argument
/// is handed by value, since what the handler would write there is never read.
class FamilyEventSink {
 public:
  /// Comes before every event, with the code page of the component's texts (0 is UTF-8).
  virtual void SetCodePage(int /*code_page*/) {}

  // The host services: the component passes on what it was given and returns the host's answer.
  /// `wait` comes in as the longest the caller may wait, in milliseconds.
  virtual int HostRunOnce(long& /*wait*/) { return 0; }
  /// `watch` is null for a socket not yet watched, and comes back as the host's watch of it.
  virtual int HostWatchSocket(long /*socket*/, long /*events*/, void*& /*watch*/) { return 0; }
  virtual int HostStopWatching(void* /*watch*/) { return 0; }

  /// The numbers and arrays mean whatever the host gives them; the component only passes them on.
  virtual void PlatformRequest(int /*request*/, int /*count*/, void** /*arguments*/,
                               int* /*lengths*/) {}

 protected:
  ~FamilyEventSink() = default;
};

/// The sink of a message component (encoder, MIME, S/MIME), whose errors are a code and a text.
class MessageEventSink : public FamilyEventSink {
 public:
  virtual void Error(int /*code*/, std::string_view /*description*/) {}

 protected:
  ~MessageEventSink() = default;
};

/// A family component's event sink, which the host lends it, and the deliveries that every family
/// component makes alike.
template <class Sink>
class FamilyEvents {
 public:
  Sink* sink() const { return sink_; }
  void set_sink(Sink* sink) { sink_ = sink; }

  /// Without a sink nothing happens. Otherwise the sink is told `code_page`, and then `deliver`
  /// calls the event on it.
  template <class Deliver>
  void Raise(int code_page, Deliver&& deliver) const {
    if (sink_ == nullptr) return;
    sink_->SetCodePage(code_page);
    deliver(*sink_);
  }

  void PlatformRequest(int code_page, int request, int count, void** arguments,
                       int* lengths) const {
    Raise(code_page, [&](Sink& sink) { sink.PlatformRequest(request, count, arguments, lengths); });
  }
  /// For the sinks of message components.
  void Error(int code_page, int code, std::string_view description) const {
    Raise(code_page, [&](Sink& sink) { sink.Error(code, description); });
  }

  int HostRunOnce(long& wait) const { return sink_ ? sink_->HostRunOnce(wait) : 0; }
  int HostWatchSocket(long socket, long events, void*& watch) const {
    return sink_ ? sink_->HostWatchSocket(socket, events, watch) : 0;
  }
  int HostStopWatching(void* watch) const { return sink_ ? sink_->HostStopWatching(watch) : 0; }

 private:
  Sink* sink_ = nullptr;
};

/// What every family component offers its host alike: its sink, platform requests and the host
/// services, each handed the code page of `Owner` (a `ConfigurableObject`) where texts may follow.
template <class Owner, class Sink>
class FamilyEventSource {
 public:
  void set_events(Sink* events) { events_.set_sink(events); }
  void FirePlatformRequest(int request, int count, void** arguments, int* lengths) {
    events_.PlatformRequest(code_page(), request, count, arguments, lengths);
  }
  int HostRunOnce(long& wait) { return events_.HostRunOnce(wait); }
  int HostWatchSocket(long socket, long events, void*& watch) {
    return events_.HostWatchSocket(socket, events, watch);
  }
  int HostStopWatching(void* watch) { return events_.HostStopWatching(watch); }

 protected:
  ~FamilyEventSource() = default;
  int code_page() const { return static_cast<const Owner&>(*this).GetCodePage(); }

  FamilyEvents<Sink> events_;
};

/// A message component's side (encoder, MIME), which also raises errors for its host.
template <class Owner, class Sink>
class MessageEventSource : public FamilyEventSource<Owner, Sink> {
 public:
  void FireError(int code, std::string_view description) {
    this->events_.Error(this->code_page(), code, description);
  }

 protected:
  ~MessageEventSource() = default;
};

}  // namespace vellumark
