#pragma once

#include <sys/select.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "net/socket_base.h"

namespace vellumark::test {

/// A host whose run loop is one `select` over the sockets that it watches. A ready socket is
/// handled as method 2002 has the library handle it: by its WaitSocketEvents with no wait.
class SelectHost : public SocketHost {
 public:
  Status HostRunOnce(int64_t& value) override {
    ++runs;
    fd_set read_set;
    fd_set write_set;
    FD_ZERO(&read_set);
    FD_ZERO(&write_set);
    int top = -1;
    for (const Watch& watch : watches) {
      const int fd = static_cast<int>(watch.socket->socket_handle());
      if (watch.mask & (1 | 8)) FD_SET(fd, &read_set);
      if (watch.mask & (2 | 16)) FD_SET(fd, &write_set);
      top = std::max(top, fd);
    }
    // The slice that the socket asks for, as the Objective-C binding waits it.
    const int64_t slice = std::clamp<int64_t>(value, 0, 1000);
    timeval timeout{0, static_cast<suseconds_t>(slice * 1000)};
    if (select(top + 1, &read_set, &write_set, nullptr, &timeout) <= 0) return Status::Ok();
    const std::vector<Watch> ready = watches;
    for (const Watch& watch : ready) {
      const int fd = static_cast<int>(watch.socket->socket_handle());
      if (!FD_ISSET(fd, &read_set) && !FD_ISSET(fd, &write_set)) continue;
      VM_TRY(watch.socket->WaitSocketEvents(0, watch.socket->wait_flags()));
    }
    return Status::Ok();
  }

  Status HostWatchSocket(SocketBase& socket, int64_t mask, void*& watch) override {
    masks.push_back(mask);
    const auto found = std::find_if(watches.begin(), watches.end(),
                                    [&](const Watch& w) { return w.socket == &socket; });
    if (found == watches.end()) {
      watches.push_back({&socket, mask});
    } else {
      found->mask = mask;
    }
    if (!watch) watch = this;
    return Status::Ok();
  }

  Status HostStopWatching(SocketBase& socket, void* /*watch*/) override {
    ++stops;
    std::erase_if(watches, [&](const Watch& w) { return w.socket == &socket; });
    return Status::Ok();
  }

  struct Watch {
    SocketBase* socket;
    int64_t mask;
  };
  std::vector<Watch> watches;
  /// Every mask asked for, in order.
  std::vector<int64_t> masks;
  int runs = 0;
  int stops = 0;
};

}  // namespace vellumark::test
