/*
 * Checks that a request to a slow server that never falls silent still ends near its timeout, and
 * that without an absolute timeout such a server may take longer. The fixture starts the peers,
 * and Cases gives URLs that stall different phases of a request, reading the ports of peers that
 * must already run. The tests of the bound wrap their requests in closures; RunTogether runs them
 * side by side and adds the times, which Report records and ExpectWithinBounds judges.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "http/errors.h"
#include "http/http_client.h"
#include "http/pki_http_client.h"
#include "http/socket_connection.h"
#include "support/expect.h"
#include "support/peak_memory.h"
#include "support/pki.h"
#include "support/web_peers.h"

namespace vellumark {
namespace {

// Short enough to keep the test brief; every peer below keeps going for far longer, and none
// falls silent for as long.
constexpr int kTimeoutMs = 2000;
// Twice the timeout, so 4 s: far below the 30 s that 20 redirects of 1.5 s each would take if each
// one had the timeout to itself.
constexpr auto kBound = std::chrono::milliseconds(2 * kTimeoutMs);
// Seconds of CPU on the request's own thread. A client that polled without sleeping for the whole
// 2 s would come close to this.
constexpr double kCpuBound = 2.0;

// Counts the calling thread alone, so both readings of a difference must be taken on the same
// thread.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Outcome {
  Status status;
  std::string text;
  double elapsed = 0;
  double cpu = 0;
};

/// Runs each request on a thread of its own, all at once, and measures each on its thread.
std::vector<Outcome> RunTogether(const std::vector<std::function<Outcome()>>& requests) {
  // Sized before a thread starts, so the vector never reallocates and each thread writes just its
  // own element, without a lock.
  std::vector<Outcome> outcomes(requests.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < requests.size(); ++i) {
    threads.emplace_back([&, i] {
      const auto start = std::chrono::steady_clock::now();
      const double cpu = ThreadCpuSeconds();
      // This replaces the whole Outcome, the zeros of its times included, so cpu and elapsed can
      // only be stored after it.
      outcomes[i] = requests[i]();
      outcomes[i].cpu = ThreadCpuSeconds() - cpu;
      outcomes[i].elapsed =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
  }
  // The threads refer to locals of this function, so they must all end before it returns.
  for (std::thread& thread : threads) thread.join();
  return outcomes;
}

// Both times also go into the test's report in milliseconds: 2.01 s is recorded as 2010.000000.
void Report(const std::string& name, const Outcome& outcome) {
  std::printf("%-40s %5.2f s elapsed, %5.3f s CPU: %d %s\n", name.c_str(), outcome.elapsed,
              outcome.cpu, outcome.status.code(), outcome.text.c_str());
  testing::Test::RecordProperty("elapsed_ms_" + name, std::to_string(outcome.elapsed * 1000));
  testing::Test::RecordProperty("cpu_ms_" + name, std::to_string(outcome.cpu * 1000));
}

/// The dripping servers of tests/http/dripping_peer.py: plain HTTP dripping one byte a second, one
/// that answers each of 20 redirects after 1.5 s, one of HTTP/2 over TLS that sends a PING each
/// second, and openssl s_server behind a relay that hands on its handshake one byte a second.
class DrippingPeers : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("openssl")) {
      PEER_MISSING("openssl is needed");
    }
    pki_.IssueCa("root");
    pki_.Issue("server",
               {.key = test::KeyKind::kP256,
                .issuer = "root",
                .extensions = "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n"});
    // Chosen here because two peers need it: s_server listens on it, and the relay, started after
    // it, is told to forward to it.
    const int tls_port = test::FreePort();
    std::string why;
    if (!Start(http_, {"http", "1"}, why) || !Start(redirects_, {"http", "1.5"}, why) ||
        !Start(h2_, {"h2ping", pki_.Path("server.pem"), pki_.Path("server.key"), "1"}, why) ||
        !tls_.StartOnPort({"openssl", "s_server", "-quiet", "-accept", std::to_string(tls_port),
                           "-cert", pki_.Path("server.pem"), "-key", pki_.Path("server.key")},
                          pki_.path(), tls_port, why) ||
        !Start(relay_, {"relay", std::to_string(tls_port), "1"}, why)) {
      PEER_MISSING(why);
    }
  }
  // The first argument picks the script's mode. With -u Python doesn't buffer its output, so the
  // port it prints arrives at once and not when the peer ends.
  bool Start(test::PeerProcess& peer, const std::vector<std::string>& arguments, std::string& why) {
    std::vector<std::string> command{"python3", "-u",
                                     VELLUMARK_SOURCE_DIR "/tests/http/dripping_peer.py"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return peer.StartPrintingPort(command, pki_.path(), why);
  }

  struct Case {
    std::string name;
    std::string url;
    bool http2 = false;
  };
  /// The hostile cases, over HTTP/1.1 unless they say otherwise.
  std::vector<Case> Cases() const {
    const auto at = [](const test::PeerProcess& peer, const std::string& scheme,
                       const std::string& path) {
      return scheme + "://127.0.0.1:" + std::to_string(peer.port()) + path;
    };
    // The handshake case goes to the relay's port, since s_server's own would answer at full
    // speed.
    return {
        {"head", at(http_, "http", "/head")},
        {"body", at(http_, "http", "/body")},
        {"chunked", at(http_, "http", "/chunked")},
        {"interim", at(http_, "http", "/interim")},
        {"redirects", at(redirects_, "http", "/redirect/1")},
        {"tls_handshake", at(relay_, "https", "/")},
        {"http2_ping", at(h2_, "https", "/"), true},
    };
  }

  // Declared before the peers and so destroyed after them: they run in its directory and use its
  // key files.
  test::Pki pki_;
  test::PeerProcess http_;
  test::PeerProcess redirects_;
  test::PeerProcess h2_;
  test::PeerProcess tls_;
  test::PeerProcess relay_;
};

void ExpectWithinBounds(const Outcome& outcome) {
  EXPECT_LT(outcome.elapsed, std::chrono::duration<double>(kBound).count());
  EXPECT_LT(outcome.cpu, kCpuBound);
}

// No absolute flag is set here, yet timeout_ms must cover the whole download, redirects and
// retries included.
TEST_F(DrippingPeers, EndEachDownloadOfTheValidationServicesWithinItsTimeout) {
  std::vector<Case> cases;
  // The downloads of the validation services go over HTTP/1.1.
  for (const Case& c : Cases()) {
    if (!c.http2) cases.push_back(c);
  }
  // Attempts that each fail after 1.5 s share the budget too.
  cases.push_back(
      {"retries", "http://127.0.0.1:" + std::to_string(redirects_.port()) + "/failing"});
  std::vector<std::function<Outcome()>> requests;
  for (const Case& c : cases) {
    requests.emplace_back([this, c] {
      // Declared before the client, which is given a pointer to it, so that it outlives the
      // client.
      ConnectionSettings settings;
      settings.timeout_ms = kTimeoutMs;
      settings.tls.server_ca_certs = pki_.Path("root.pem");
      PkiHttpClient client(std::make_unique<SocketConnection>(), nullptr);
      // Three attempts of 1.5 s would already take 4.5 s, so the retries case stays within bounds
      // only if the timeout spans them.
      client.Configure({.connection = &settings, .retry_count = 3});
      ByteString response;
      ByteString error_text;
      const Status status = client.Request({.url = c.url}, response, error_text);
      return Outcome{.status = status, .text = std::string(error_text.view())};
    });
  }
  const test::PeakGrowth growth;
  const std::vector<Outcome> outcomes = RunTogether(requests);
  test::ExpectHostileGrowthBounded(growth, "downloads");
  std::printf("peak growth %lld bytes\n", static_cast<long long>(growth.bytes()));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Report("download_" + cases[i].name, outcomes[i]);
    // A time-out makes the source fail, as a refusal does; only the host's interrupt ends the
    // operation that asked.
    EXPECT_EQ(outcomes[i].status, error::kHttpRequestFailed);
    // The cause is wrapped here: its code and text end a longer message, where HttpClient in the
    // next test gives the bare text.
    EXPECT_TRUE(outcomes[i].text.ends_with(". Error code: 301. Error message: Timeout."))
        << outcomes[i].text;
    ExpectWithinBounds(outcomes[i]);
  }
}

TEST_F(DrippingPeers, EndEachRequestWithinItsTimeoutWhenTheTimeoutIsAbsolute) {
  const std::vector<Case> cases = Cases();
  std::vector<std::function<Outcome()>> requests;
  for (const Case& c : cases) {
    requests.emplace_back([this, c] {
      auto connection = std::make_unique<SocketConnection>();
      connection->tls_settings().server_ca_certs = pki_.Path("root.pem");
      HttpClient client(std::move(connection));
      // Timeout=2000 repeats kTimeoutMs as text and must change with it, since the bounds come
      // from the constant.
      for (const char* setting :
           {"TimeoutInMilliseconds=true", "Timeout=2000", "AbsoluteTimeout=true"}) {
        EXPECT_OK(client.DoConfig(setting));
      }
      // Without this the redirects case would end with the first answer, after 1.5 s, and never
      // reach the timeout.
      client.set_follow_redirects(1);
      if (c.http2) {
        EXPECT_OK(client.SetHttpVersion("2.0"));
      }
      const Status status = client.Get(c.url);
      return Outcome{.status = status, .text = std::string(client.last_error_text().view())};
    });
  }
  const test::PeakGrowth growth;
  const std::vector<Outcome> outcomes = RunTogether(requests);
  test::ExpectHostileGrowthBounded(growth, "requests");
  std::printf("peak growth %lld bytes\n", static_cast<long long>(growth.bytes()));
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Report("absolute_" + cases[i].name, outcomes[i]);
    EXPECT_EQ(outcomes[i].status, error::kTimedOut);
    EXPECT_EQ(outcomes[i].text, "Timeout.");
    ExpectWithinBounds(outcomes[i]);
  }
}

// The KDC of a Negotiate round belongs to the request's time as well.
TEST_F(DrippingPeers, EndARequestWhoseKdcDripsWithinItsTimeout) {
  test::PeerProcess kdc;
  std::string why;
  ASSERT_TRUE(Start(kdc, {"kdc", "1"}, why)) << why;
  HttpClient client(std::make_unique<SocketConnection>());
  for (const char* setting :
       {"TimeoutInMilliseconds=true", "Timeout=2000", "AbsoluteTimeout=true"}) {
    ASSERT_OK(client.DoConfig(setting));
  }
  // The internal Kerberos client is pointed at the dripping peer by address, port and TCP, so the
  // wait is for the KDC.
  client.SetAuthScheme(HttpAuthScheme::kNegotiate);
  client.set_use_internal_kerberos(true);
  client.set_kerberos_kdc("127.0.0.1");
  ASSERT_OK(client.kerberos().SetRemotePort(kdc.port()));
  ASSERT_OK(client.kerberos().DoConfig("UseTCP=true"));
  client.SetUser("bob@EXAMPLE.COM");
  client.SetPassword("secret");
  // A single request still goes through RunTogether to be measured. The result is copied, as the
  // returned vector is gone after this statement.
  const Outcome outcome = RunTogether({[&] {
    const Status status =
        client.Get("http://127.0.0.1:" + std::to_string(http_.port()) + "/steady/2");
    return Outcome{.status = status, .text = std::string(client.last_error_text().view())};
  }})[0];
  Report("absolute_kdc", outcome);
  EXPECT_EQ(outcome.status, error::kTimedOut);
  EXPECT_NE(outcome.text.find("Timeout."), std::string::npos);
  ExpectWithinBounds(outcome);
}

TEST_F(DrippingPeers, LetASlowButSteadyServerFinishWhileTheTimeoutCountsSilence) {
  // Eight bytes, one each half second: four seconds in all, never two of silence.
  HttpClient client(std::make_unique<SocketConnection>());
  // AbsoluteTimeout is left unset, so the 2 s apply to silence alone, and a byte each half second
  // starts them again.
  ASSERT_OK(client.DoConfig("TimeoutInMilliseconds=true"));
  ASSERT_OK(client.DoConfig("Timeout=2000"));
  test::PeerProcess steady;
  std::string why;
  ASSERT_TRUE(Start(steady, {"http", "0.5"}, why)) << why;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_OK(client.Get("http://127.0.0.1:" + std::to_string(steady.port()) + "/steady/8"))
      << client.last_error_text().view();
  // Shows that the request really outlived the timeout; a peer that answered faster would
  // otherwise let the test pass and prove nothing.
  EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kTimeoutMs));
  EXPECT_EQ(client.transferred_data(), "ssssssss");
}

}  // namespace
}  // namespace vellumark
