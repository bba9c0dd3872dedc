#pragma once

#include <cstdint>

#include "core/status.h"

namespace vellumark {

/// What a host offers to a socket that waits in the host's run loop instead of its own `select`.
/// The mask of HostWatchSocket takes 1 or 8 for readability, 2 for writability and 16 for the
/// completion of a connect; the host then reports a ready socket through method 2002.
class SocketHost {
 public:
  virtual Status HostRunOnce(int64_t& value) = 0;
  virtual Status HostWatchSocket(int64_t socket, int64_t mask, void*& watch) = 0;
  virtual Status HostStopWatching(void* watch) = 0;

 protected:
  ~SocketHost() = default;
};

}  // namespace vellumark
