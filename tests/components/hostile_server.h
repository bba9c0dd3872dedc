#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace vellumark::test {

/// How a hostile source answers: never, with a 404 after a pause, or with what it serves.
enum class Source { kStall, kLate404, kServe };

/// A loopback HTTP/1.1 server whose every source behaves as the test says, and counts the
/// requests. A stalled request holds its connection until the client goes or the server stops.
class HostileServer {
 public:
  using Answer = std::function<std::string(const std::string& path, const std::string& body)>;

  explicit HostileServer(Answer answer) : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port is still zero here, so the kernel picks a free one, and getsockname reads it back
    // for Url().
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::listen(listener_, 64), 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~HostileServer() {
    stop_ = true;
    // Only the acceptor appends to connections_, so it must end before the loop may walk the
    // vector.
    acceptor_.join();
    for (std::thread& connection : connections_) connection.join();
    ::close(listener_);
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int requests() const { return requests_; }
  /// The paths asked for since the count was reset, in the order the requests arrived.
  std::vector<std::string> paths() {
    const std::lock_guard lock(mutex_);
    return paths_;
  }
  // The behaviours and the delay stay as they were set.
  void ResetCount() {
    const std::lock_guard lock(mutex_);
    requests_ = 0;
    paths_.clear();
  }
  void Set(Source ocsp, Source crl) {
    const std::lock_guard lock(mutex_);
    ocsp_ = ocsp;
    crl_ = crl;
  }
  /// What a source that serves waits before it answers.
  void SetServeDelay(std::chrono::milliseconds delay) { serve_delay_ms_ = delay.count(); }

 private:
  // Waits in slices of 50 ms so that stop_ is seen soon. A hang-up or an error also makes poll
  // return above zero, and the caller's next recv then reports it.
  bool Readable(int fd) const {
    while (!stop_) {
      pollfd watched{fd, POLLIN, 0};
      if (::poll(&watched, 1, 50) > 0) return true;
    }
    return false;
  }
  void Accept() {
    while (Readable(listener_)) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd >= 0) connections_.emplace_back([this, fd] { Serve(fd); });
    }
  }
  void Serve(int fd) {
    std::string received;
    char block[4096];
    size_t head_end = std::string::npos;
    size_t length = 0;
    // With the head ending at offset 100 and a Content-Length of 20, reading goes on until 124
    // bytes are in, the 4 being the blank line.
    while (head_end == std::string::npos || received.size() < head_end + 4 + length) {
      if (!Readable(fd)) break;
      const ssize_t got = ::recv(fd, block, sizeof block, 0);
      if (got <= 0) break;
      received.append(block, static_cast<size_t>(got));
      if (head_end == std::string::npos &&
          (head_end = received.find("\r\n\r\n")) != std::string::npos) {
        const size_t field = received.find("Content-Length: ");
        // A match beyond head_end belongs to the body and sets no length.
        if (field != std::string::npos && field < head_end)
          length = std::stoul(received.substr(field + 16));
      }
    }
    if (head_end != std::string::npos) {
      ++requests_;
      // For "GET /crl/a HTTP/1.1" the path starts at 4 and the next space is at 10, which gives
      // "/crl/a".
      const size_t path_start = received.find(' ') + 1;
      const std::string path =
          received.substr(path_start, received.find(' ', path_start) - path_start);
      Source source;
      {
        // The lock ends before the pauses and the answer, so one slow connection does not hold up
        // the others.
        const std::lock_guard lock(mutex_);
        source = path.starts_with("/ocsp") ? ocsp_ : crl_;
        paths_.push_back(path);
      }
      std::string reply;
      if (source == Source::kStall) {
        // Holds the connection, reading whatever comes, until the client gives up.
        while (Readable(fd) && ::recv(fd, block, sizeof block, 0) > 0) {
        }
      } else if (source == Source::kLate404) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(serve_delay_ms_.load()));
        // Runs on the connection's thread without the lock, so an Answer may be called by several
        // threads at once.
        const std::string body = answer_(path, received.substr(head_end + 4));
        reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body;
      }
      // A stalled request leaves the reply empty. MSG_NOSIGNAL turns a send to a departed client
      // into an error instead of a SIGPIPE that would end the test process.
      if (!reply.empty()) ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    ::close(fd);
  }

  Answer answer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::atomic<int64_t> serve_delay_ms_{0};
  std::mutex mutex_;
  std::vector<std::string> paths_;
  Source ocsp_ = Source::kLate404;
  Source crl_ = Source::kLate404;
  std::thread acceptor_;
  // Finished threads stay here until the destructor joins them.
  std::vector<std::thread> connections_;
};

}  // namespace vellumark::test
