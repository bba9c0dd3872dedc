#pragma once

#include <cstdint>

#include "core/status.h"

namespace vellumark {

class SocketBase;

/// What a host offers to a socket that waits in the host's run loop instead of its own `select`.
/// The mask of HostWatchSocket takes 1 or 8 for readability, 2 for writability and 16 for the
/// completion of a connect; when the socket is ready the host says so through method 2002, and
/// the socket's `WaitSocketEvents` handles what is ready without waiting.
class SocketHost {
 public:
  /// Runs the host's loop once. `value` comes in as the longest the socket may wait, in
  /// milliseconds; the host answers earlier when a watched socket is ready.
  virtual Status HostRunOnce(int64_t& value) = 0;
  /// `watch` is null for a socket not yet watched, and comes back as the host's watch of it.
  virtual Status HostWatchSocket(SocketBase& socket, int64_t mask, void*& watch) = 0;
  /// `watch` may be null when the host made none.
  virtual Status HostStopWatching(SocketBase& socket, void* watch) = 0;

 protected:
  ~SocketHost() = default;
};

/// An object whose sockets can wait in a host's run loop.
class SocketHostUser {
 public:
  /// From now on every socket of the object waits through `host`; null makes each wait in its own
  /// `select` again.
  virtual void UseSocketHost(SocketHost* host) = 0;

 protected:
  ~SocketHostUser() = default;
};

}  // namespace vellumark
