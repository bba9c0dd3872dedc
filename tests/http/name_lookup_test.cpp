#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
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
#include "support/peer_process.h"
#include "support/tools.h"

// A name lookup runs inside the request's deadline, and one that the resolver never answers costs
// the other lookups nothing. The system resolver is made to stall by running the test program in a
// mount and network namespace of its own, whose resolv.conf names a UDP port on its own 127.0.0.1
// that swallows queries for some names, answers one only after 8 seconds, and answers others at
// once.

namespace vellumark {
namespace {

constexpr const char* kInside = "VELLUMARK_RESOLVER_NAMESPACE";

/// The words that set the environment of the run inside the namespace. ThreadSanitizer by default
/// ends a child of a process that had threads when it forked as soon as the child starts a thread,
/// since neither the C library nor the sanitizer can know what the vanished threads left half
/// done. Resetting the resolver in such a child is what the fork test checks, so there the child
/// is let run, and its threads are checked like any others.
std::string InsideEnvironment() {
  std::string words = std::string(kInside) + "=1 ";
  if (test::kUnderThreadSanitizer) {
    const char* const options = std::getenv("TSAN_OPTIONS");
    words +=
        "TSAN_OPTIONS=" + test::Quote(std::string(options ? options : "") + " die_after_fork=0") +
        " ";
  }
  return words;
}

size_t ThreadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

/// The DNS server of the namespace, on 127.0.0.1:53. It answers a name that starts with "fast" with
/// 127.0.0.1 at once, one that starts with "late" likewise after 8 seconds, one that starts with
/// "refused" at once with NXDOMAIN (RFC 1035 4.1.1), and no other.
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
      if (::poll(&watched, 1, 10) > 0) {
        char query[512];
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t got =
            ::recvfrom(socket_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &size);
        // The question's first label follows the 12 bytes of the header and its length byte.
        const std::string label =
            got > 13 ? std::string(query + 13, static_cast<size_t>(got - 13)) : std::string();
        std::string answer(query, static_cast<size_t>(std::max<ssize_t>(got, 0)));
        if (label.starts_with("refused")) {
          answer[2] = '\x81';
          answer[3] = '\x83';
          pending.push_back({std::chrono::steady_clock::now(), answer, from});
        } else if (label.starts_with("late") || label.starts_with("fast")) {
          answer[2] = '\x81';
          answer[3] = '\x80';
          answer[7] = 1;  // one answer: a pointer to the question's name, A, IN, 60 s, 127.0.0.1
          answer +=
              std::string("\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04\x7f\x00\x00\x01", 16);
          const auto wait =
              label.starts_with("late") ? std::chrono::seconds(8) : std::chrono::seconds(0);
          pending.push_back({std::chrono::steady_clock::now() + wait, answer, from});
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

// What a round of silent lookups cost and left for the name asked meanwhile.
struct Round {
  Status fast = Status::Ok();
  std::string fast_text;
  double fast_seconds = 0;
  int timed_out = 0;
  long new_threads = 0;
};

/// The time-out of each handle that asks a name never answered.
constexpr int kSilentTimeoutSeconds = 3;
/// What counts as at once for the name answered meanwhile: well within the silent handles'
/// time-out, so that a lookup that waited for them to give up shows, and yet wide enough for a
/// loaded machine to schedule its threads among hundreds of others.
constexpr double kAtOnceSeconds = kSilentTimeoutSeconds / 2.0;

/// `askers` handles, each on a thread of its own, ask `names` names that the resolver never
/// answers, each within kSilentTimeoutSeconds; once their lookups are in flight, another handle
/// asks a name that the resolver answers at once, on a port where nothing listens.
Round AskWhileSilentNamesWait(int askers, int names, const std::string& tag) {
  Round round;
  const auto before = static_cast<long>(ThreadCount());
  std::atomic<int> asking{0};
  std::atomic<int> timed_out{0};
  std::vector<std::thread> silent;
  silent.reserve(static_cast<size_t>(askers));
  for (int i = 0; i < askers; ++i) {
    silent.emplace_back([&, i] {
      HttpClient client(std::make_unique<SocketConnection>());
      if (!client.DoConfig("Timeout=" + std::to_string(kSilentTimeoutSeconds)).ok()) return;
      ++asking;
      const std::string host = "silent-" + tag + "-" + std::to_string(i % names) + ".stalled.test";
      if (client.Get("http://" + host + ":8080/") == error::kTimedOut) ++timed_out;
    });
  }
  while (asking < askers) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  {
    HttpClient client(std::make_unique<SocketConnection>());
    (void)client.DoConfig("Timeout=2");
    const auto start = std::chrono::steady_clock::now();
    round.fast = client.Get("http://fast-" + tag +
                            ".stalled.test:" + std::to_string(test::FreePort()) + "/");
    round.fast_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    round.fast_text = client.last_error_text().view();
  }
  for (std::thread& thread : silent) thread.join();
  round.timed_out = timed_out;
  // The lookup of the name answered at once has ended by now; its thread goes soon after, though
  // a loaded machine may take a while to run it to its end.
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((round.new_threads = static_cast<long>(ThreadCount()) - before) > names &&
         std::chrono::steady_clock::now() < patience) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return round;
}

// Run in the namespace by the test below; registered only there, so that elsewhere they neither
// run nor count as skipped.
class NameLookupInside : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(resolver_.bound()); }

  StallingResolver resolver_;
};

class EndsWithTheRequestsDeadline : public NameLookupInside {
  void TestBody() override {
    // The deadline of 2 s and the lateness that a loaded machine may add to its end, far short of
    // the 8 s after which the late name is answered, and of the resolver's 30 s.
    const double within = 2 + 0.5 * test::kSanitizerSlowdown;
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
      EXPECT_LT(seconds, within);
      std::printf("%s: %.2f s\n", host, seconds);
    }
    // A KDC's name, which a Negotiate round looks up for the UDP port, within the same deadline.
    CUDPPort kdc;
    ASSERT_OK(kdc.SetRemotePort(88));
    const auto start = std::chrono::steady_clock::now();
    kdc.set_final_deadline(start + std::chrono::seconds(2));
    EXPECT_EQ(kdc.SetRemoteHost("never-kdc.stalled.test"), error::kTimedOut);
    EXPECT_EQ(kdc.last_error_text(), "Timeout.");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              within);
  }
};

class SaysWhyARefusedNameHasNoAddress : public NameLookupInside {
  void TestBody() override {
    // The text of getaddrinfo's own answer to NXDOMAIN, whatever the C library words it as.
    const std::string reason = gai_strerror(EAI_NONAME);
    HttpClient client(std::make_unique<SocketConnection>());
    EXPECT_EQ(client.Get("http://refused.stalled.test:8080/"), error::kHostNotFound);
    EXPECT_EQ(client.last_error_text(),
              "Could not resolve host name refused.stalled.test: " + reason);
    CUDPPort kdc;
    ASSERT_OK(kdc.SetRemotePort(88));
    EXPECT_EQ(kdc.SetRemoteHost("refused-kdc.stalled.test"), error::kHostNotFound);
    EXPECT_EQ(kdc.last_error_text(),
              "Could not resolve host name refused-kdc.stalled.test: " + reason);
  }
};

// However many handles wait for names that are never answered, a name that the resolver answers
// at once is answered at once, and those names cost a thread each while they are in flight,
// whoever asks them. Then the same in the child of a fork made while they are still in flight.
class AnswersANameAtOnceWhileSilentOnesWait : public NameLookupInside {
  void TestBody() override {
    const auto initial = static_cast<long>(ThreadCount());
    const struct {
      int askers;
      int names;
    } kRounds[] = {{8, 8}, {50, 50}, {500, 50}};
    for (const auto& [askers, names] : kRounds) {
      SCOPED_TRACE(std::to_string(askers) + " askers of " + std::to_string(names) + " names");
      const Round round = AskWhileSilentNamesWait(askers, names, std::to_string(askers));
      std::printf("%d silent askers of %d names: answered in %.3f s, %ld more threads\n", askers,
                  names, round.fast_seconds, round.new_threads);
      // Nothing listens on the port, so the connection is refused once the name is answered.
      EXPECT_EQ(round.fast, Status(ECONNREFUSED)) << round.fast_text;
      EXPECT_LT(round.fast_seconds, kAtOnceSeconds);
      EXPECT_EQ(round.timed_out, askers);
      EXPECT_LE(round.new_threads, names);
    }
    const auto threads = static_cast<long>(ThreadCount()) - initial;
    EXPECT_LE(threads, NameLookup::kMaxThreads);

    // The lookups of the rounds above are still in flight: the resolver holds them 30 s. The
    // child asks enough names that, were the parent's threads still counted there, the name
    // answered at once would find none left to run it.
    constexpr int kChildNames = 50;
    ASSERT_GT(threads + kChildNames, NameLookup::kMaxThreads);
    std::fflush(stdout);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const Round round = AskWhileSilentNamesWait(kChildNames, kChildNames, "child");
      std::printf("in a forked child: answered in %.3f s (%s), %ld more threads\n",
                  round.fast_seconds, round.fast_text.c_str(), round.new_threads);
      std::fflush(stdout);
      const bool sound = round.fast == Status(ECONNREFUSED) &&
                         round.fast_seconds < kAtOnceSeconds && round.timed_out == kChildNames &&
                         round.new_threads <= kChildNames;
      ::_exit(sound ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the forked child, above";
  }
};

template <typename Test>
void RegisterInside(const char* name) {
  testing::RegisterTest("NameLookupInside", name, nullptr, nullptr, __FILE__, __LINE__,
                        []() -> NameLookupInside* { return new Test; });
}

[[maybe_unused]] const bool kRegistered = [] {
  if (!std::getenv(kInside)) return false;
  RegisterInside<AnswersANameAtOnceWhileSilentOnesWait>("AnswersANameAtOnceWhileSilentOnesWait");
  RegisterInside<EndsWithTheRequestsDeadline>("EndsWithTheRequestsDeadline");
  RegisterInside<SaysWhyARefusedNameHasNoAddress>("SaysWhyARefusedNameHasNoAddress");
  return true;
}();

// Runs the tests above in the namespace, as root or as a user mapped to root by unshare -r. Not
// every system lets even root make one: a plain chroot, whose root is no mount point, and many
// containers refuse it. There the test skips, saying why, and fails in CI, which can.
TEST(NameLookup, CostsOtherLookupsNothingWhenTheResolverStalls) {
  test::TempDir dir;
  const std::string conf = dir.path() + "/resolv.conf";
  std::ofstream(conf) << "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string log = dir.path() + "/inside.log";
  // Root needs no user namespace, which a chroot (as on a freshly made system) refuses to make.
  const std::string unshare = ::geteuid() == 0 ? "unshare -n -m" : "unshare -r -n -m";
  const std::string namespace_of_our_own =
      unshare + " sh -c 'ip link set lo up && mount --bind " + conf + " /etc/resolv.conf";
  const std::string probe = namespace_of_our_own + "' >" + log + " 2>&1";
  if (std::system(probe.c_str()) != 0) {
    const std::string why = "No mount and network namespace of our own can be made here (" +
                            unshare + "): " + test::ReadFile(log);
    PEER_MISSING(why);
  }
  const std::string run = InsideEnvironment() + namespace_of_our_own + " && exec " + self +
                          " --gtest_filter=NameLookupInside.*' >" + log + " 2>&1";
  const int status = std::system(run.c_str());
  const std::string output = test::ReadFile(log);
  std::printf("%s", output.c_str());
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 3 tests"), std::string::npos) << output;
}

// A host may fork on one thread while another looks names up, the resolver having been made and
// used on that other thread alone. The fork's handlers must find the resolver whole and leave it
// so: the parent's lookups go on, and the child comes through the handlers. Nothing else orders
// the two threads (the counts are relaxed), so under ThreadSanitizer only what the handlers order
// is ordered.
TEST(NameLookup, ForksWhileAnotherThreadLooksNamesUp) {
  const auto look_up = [] {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    NameLookup lookup;
    lookup.Start("localhost", "80", hints);
    return lookup.WaitFor(std::chrono::seconds(5)) && lookup.result() == 0;
  };
  std::atomic<int> answered{0};
  std::atomic<bool> stop{false};
  std::thread asker([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      if (look_up()) answered.fetch_add(1, std::memory_order_relaxed);
    }
  });
  const auto wait_for_more = [&answered](int than) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (answered.load(std::memory_order_relaxed) <= than &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return answered.load(std::memory_order_relaxed);
  };
  const int before = wait_for_more(0);

  std::fflush(stdout);
  const pid_t child = ::fork();
  // The child runs the fork handlers and leaves. It asks no name: the asker may have been inside
  // the C library's getaddrinfo at the fork, holding a lock of the library's own (the hosts
  // file's), which the child inherits held, as POSIX allows for a threaded process's child. That a
  // child resolves again is the namespace test's, whose parent's lookups wait on the network.
  if (child == 0) ::_exit(0);
  int status = -1;
  if (child > 0) ::waitpid(child, &status, 0);
  const int after = wait_for_more(std::max(before, answered.load(std::memory_order_relaxed)));
  stop = true;
  asker.join();

  EXPECT_GT(before, 0) << "localhost was not answered";
  ASSERT_GT(child, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the forked child";
  EXPECT_GT(after, before) << "the parent's lookups stopped at the fork";
}

// A host plans its resolver by what the security model says the ceilings are, so the text must
// give the numbers that the code holds, in its paragraph and in its table of bounds.
TEST(NameLookup, TheSecurityModelStatesTheProcesssCeilings) {
  std::string text = test::ReadFile(VELLUMARK_SOURCE_DIR "/docs/security.md");
  std::replace(text.begin(), text.end(), '\n', ' ');
  const std::string running = std::to_string(NameLookup::kMaxRunning);
  const std::string threads = std::to_string(NameLookup::kMaxThreads);
  for (const std::string& phrase :
       {"At most " + running + " lookups that a request still waits for",
        "at most " + threads + " lookup threads",
        // The ceiling is reached, not passed, when every slot holds a silent name.
        running + " or more such names", threads + " or more lookups that were",
        running + " lookups that a request waits for and " + threads + " lookup threads"}) {
    EXPECT_NE(text.find(phrase), std::string::npos) << phrase;
  }
  EXPECT_EQ(text.find("At most 8 lookups"), std::string::npos);
}

}  // namespace
}  // namespace vellumark
