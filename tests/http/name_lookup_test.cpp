#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "http/errors.h"
#include "http/http_client.h"
#include "http/socket_connection.h"
#include "net/name_lookup.h"
#include "net/udp_port.h"
#include "support/expect.h"
#include "support/tools.h"

// A name lookup runs inside the request's deadline. The system resolver is made to stall by
// running the test host in a mount and network namespace of its own, whose resolv.conf names a
// UDP port on its own 127.0.0.1 that swallows queries, or answers one name only after 8 seconds.

namespace vellumark {
namespace {

constexpr const char* kInside = "VELLUMARK_RESOLVER_NAMESPACE";

size_t ThreadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

/// The DNS server of the namespace, on 127.0.0.1:53: it never answers a query for a name that
/// starts with "never", and answers one for "late" with 127.0.0.1 after 8 seconds.
class StallingResolver {
 public:
  StallingResolver() {
    socket_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    thread_ = std::thread([this] { Serve(); });
  }
  ~StallingResolver() {
    stop_ = true;
    thread_.join();
    ::close(socket_);
  }
  bool bound() const { return bound_; }

 private:
  struct Pending {
    std::chrono::steady_clock::time_point due;
    std::string answer;
    sockaddr_in from;
  };
  void Serve() {
    std::vector<Pending> pending;
    while (!stop_) {
      pollfd watched{socket_, POLLIN, 0};
      if (::poll(&watched, 1, 50) > 0) {
        char query[512];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t got =
            ::recvfrom(socket_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &size);
        // The question's first label follows the 12 bytes of the header and its length byte.
        if (got > 17 && std::string(query + 13, 4) == "late") {
          std::string answer(query, static_cast<size_t>(got));
          answer[2] = '\x81';
          answer[3] = '\x80';
          answer[7] = 1;  // one answer: a pointer to the question's name, A, IN, 60 s, 127.0.0.1
          answer +=
              std::string("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04\x7f\x00\x00\x01", 16);
          pending.push_back(
              {std::chrono::steady_clock::now() + std::chrono::seconds(8), answer, from});
        }
      }
      for (auto it = pending.begin(); it != pending.end();) {
        if (std::chrono::steady_clock::now() < it->due) {
          ++it;
          continue;
        }
        ::sendto(socket_, it->answer.data(), it->answer.size(), 0,
                 reinterpret_cast<const sockaddr*>(&it->from), sizeof it->from);
        it = pending.erase(it);
      }
    }
  }

  int socket_ = -1;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Runs the test below in the namespace, as root or as a user mapped to root by unshare -r.
TEST(NameLookup, EndsWithTheRequestsDeadlineWhenTheResolverStalls) {
  test::TempDir dir;
  const std::string conf = dir.path() + "/resolv.conf";
  std::ofstream(conf) << "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string log = dir.path() + "/inside.log";
  const std::string command = "unshare -r -n -m sh -c 'ip link set lo up && mount --bind " + conf +
                              " /etc/resolv.conf' >" + log + " 2>&1";
  if (std::system(command.c_str()) != 0) {
    GTEST_SKIP() << "No mount and network namespace of our own can be made here (unshare -r -n "
                    "-m, as root or as a mapped user): "
                 << test::ReadFile(log);
  }
  const std::string run = std::string(kInside) +
                          "=1 unshare -r -n -m sh -c 'ip link set lo up && " + "mount --bind " +
                          conf + " /etc/resolv.conf && exec " + self +
                          " --gtest_filter=NameLookupInside.*' >" + log + " 2>&1";
  const int status = std::system(run.c_str());
  const std::string output = test::ReadFile(log);
  std::printf("%s", output.c_str());
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Run by the test above, inside the namespace; elsewhere the resolver is the system's own.
TEST(NameLookupInside, EndsWithTheRequestsDeadline) {
  if (!std::getenv(kInside)) {
    GTEST_SKIP() << "Runs inside the namespace that NameLookup.EndsWithTheRequestsDeadlineWhenThe"
                    "ResolverStalls makes, where it is run.";
  }
  StallingResolver resolver;
  ASSERT_TRUE(resolver.bound());
  const size_t threads = ThreadCount();
  HttpClient client(std::make_unique<SocketConnection>());
  const struct {
    const char* host;
    const char* absolute;
  } kCases[] = {{"never.stalled.test", "False"},
                {"never.stalled.test", "True"},
                {"late.stalled.test", "True"}};
  for (const auto& [host, absolute] : kCases) {
    SCOPED_TRACE(std::string(host) + ", AbsoluteTimeout " + absolute);
    ASSERT_OK(client.DoConfig("Timeout=2"));
    ASSERT_OK(client.DoConfig(std::string("AbsoluteTimeout=") + absolute));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Get(std::string("http://") + host + ":8080/"), error::kTimedOut);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(client.last_error_text(), "Timeout.");
    EXPECT_GE(seconds, 1.9);
    EXPECT_LT(seconds, 2.5);
    std::printf("%s: %.2f s\n", host, seconds);
  }
  // A KDC's name, which a Negotiate round looks up for the UDP port, within the same deadline.
  {
    CUDPPort kdc;
    ASSERT_OK(kdc.SetRemotePort(88));
    const auto start = std::chrono::steady_clock::now();
    kdc.set_final_deadline(start + std::chrono::seconds(2));
    EXPECT_EQ(kdc.SetRemoteHost("never-kdc.stalled.test"), error::kTimedOut);
    EXPECT_EQ(kdc.last_error_text(), "Timeout.");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  }
  // However many lookups are given up on, no more than kMaxOutstanding threads wait for the
  // resolver: a request past them waits for one of them within its own deadline.
  ASSERT_OK(client.DoConfig("Timeout=1"));
  for (int i = 0; i < 12; ++i) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.Get("http://never" + std::to_string(i) + ".stalled.test:8080/"),
              error::kTimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  }
  EXPECT_LE(ThreadCount(), threads + NameLookup::kMaxOutstanding);
}

}  // namespace
}  // namespace vellumark
