#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <variant>

#include "core/configurable_object.h"
#include "net/socket_host.h"

namespace vellumark {

/// The events of all components. Each component has some of them, and its own numbers for those.
enum class Event {
  kCertChain,
  kCertList,
  kChainCert,
  kDocumentInfo,
  kError,
  kKeyList,
  kLog,
  kPassword,
  kRecipientInfo,
  kReplaceText,
  kSignatureInfo,
  kSignatureProcessed,
  kSslServerAuthentication,
  kSslStatus,
  kStoreList,
};

/// An argument whose length the host is told.
struct EventBytes {
  std::string_view data;
};

/// Through a pointer, the host's answer comes back. A text so given reaches the host as an event
/// string record, which it answers through Vellumark_EvtStr.
using EventArgument = std::variant<int, std::string_view, EventBytes, int*, bool*, ByteString*>;

/// What an engine sees of its host. Waiting for a socket in the host's run loop is SocketHost's;
/// those calls return what the host returned.
class ComponentEventSink : public SocketHost {
 public:
  /// Drops an event that the component does not have. A failing handler does not stop the work: it
  /// leaves the engine's event error.
  virtual void Raise(Event event, std::initializer_list<EventArgument> arguments) = 0;
  /// Whether the host handles the event, so that raising it may change what the engine does.
  virtual bool Handles(Event) const { return true; }

  /// A length of -1 asks the host for that text, which stays valid until the next request.
  virtual void FirePlatformRequest(int request, std::span<const char*> values,
                                   std::span<int> lengths) = 0;

 protected:
  ~ComponentEventSink() = default;
};

/// Raises an event of `engine`, if it has a host.
inline void Fire(const ConfigurableObject& engine, Event event,
                 std::initializer_list<EventArgument> arguments) {
  if (engine.event_sink()) engine.event_sink()->Raise(event, arguments);
}

}  // namespace vellumark
