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

#include "fixtures.h"

namespace vellumark::test {
namespace {

using Clock = std::chrono::steady_clock;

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
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), size), 0);
    EXPECT_EQ(::listen(listener_, 64), 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~HostileServer() {
    stop_ = true;
    acceptor_.join();
    for (std::thread& connection : connections_) connection.join();
    ::close(listener_);
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int requests() const { return requests_; }
  void ResetCount() { requests_ = 0; }
  void Set(Source ocsp, Source crl) {
    const std::lock_guard lock(mutex_);
    ocsp_ = ocsp;
    crl_ = crl;
  }

 private:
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
    while (head_end == std::string::npos || received.size() < head_end + 4 + length) {
      if (!Readable(fd)) break;
      const ssize_t got = ::recv(fd, block, sizeof block, 0);
      if (got <= 0) break;
      received.append(block, static_cast<size_t>(got));
      if (head_end == std::string::npos &&
          (head_end = received.find("\r\n\r\n")) != std::string::npos) {
        const size_t field = received.find("Content-Length: ");
        if (field != std::string::npos && field < head_end)
          length = std::stoul(received.substr(field + 16));
      }
    }
    if (head_end != std::string::npos) {
      ++requests_;
      const size_t path_start = received.find(' ') + 1;
      const std::string path =
          received.substr(path_start, received.find(' ', path_start) - path_start);
      Source source;
      {
        const std::lock_guard lock(mutex_);
        source = path.starts_with("/ocsp") ? ocsp_ : crl_;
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
        const std::string body = answer_(path, received.substr(head_end + 4));
        reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body;
      }
      if (!reply.empty()) ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    ::close(fd);
  }

  Answer answer_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  Source ocsp_ = Source::kLate404;
  Source crl_ = Source::kLate404;
  std::thread acceptor_;
  std::vector<std::thread> connections_;
};

/// The sources that a certificate may ask for at most: its OCSP responder, the issuer's
/// certificate when the chain lacks it, and two CRL distribution points.
constexpr int kMostRequestsOfACertificate = 4;
constexpr int kTimeoutMs = 2000;

// A file signed by a certificate that names one OCSP responder and forty CRL locations, verified
// with PDFVerify over HTTP against sources that stall, answer 404 late, or serve good data.
class OperationBudget : public SigningTest {
 protected:
  void SetUp() override {
    constexpr KeyKind kKey = KeyKind::kP256;
    std::string points;
    for (int i = 0; i < 40; ++i)
      points += (i ? ",URI:" : "URI:") + server_.Url("/crl" + std::to_string(i));
    pki_.IssueCa("root");
    pki_.Issue("ca", {kKey, "root", kCaExtensions});
    pki_.Issue("mallory", {kKey, "ca",
                           kSignerExtensions + OcspPoint(server_.Url("/ocsp")) +
                               "crlDistributionPoints=" + points + "\n"});
    pki_.SetStatus("ca", "mallory");
    crl_ = pki_.Crl("ca");

    SigningSettings& signing = signer_.settings().signing;
    Load(signing.signing_cert, pki_.Read("mallory.key") + pki_.Read("mallory.pem"));
    signing.type = stAdvanced;
    Load(signer_.settings().validation.known_certs.emplace_back(), pki_.Read("ca.pem"));
    signer_.settings().validation.policy = vpNone;
    ASSERT_APPLIES(Sign);
  }

  /// The verdict on the signer's chain, the time the verification took and its requests.
  int Verify(PdfVerifyEngine& verifier, double& seconds) {
    server_.ResetCount();
    verifier.settings().network.connection.timeout_ms = kTimeoutMs;
    verifier.settings().document.input_data = std::make_shared<ByteString>(document_);
    const Clock::time_point start = Clock::now();
    EXPECT_OK(verifier.Verify()) << verifier.last_error_text().view();
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return verifier.records().signatures.at(0).chain_validation_result;
  }

  std::string crl_;
  HostileServer server_{[this](const std::string& path, const std::string& body) {
    return path.starts_with("/ocsp") ? pki_.OcspReply("ca", body) : crl_;
  }};
};

TEST_F(OperationBudget, AsksAFewSourcesAndNoneForAnUntrustedChain) {
  server_.Set(Source::kLate404, Source::kLate404);
  PdfVerifyEngine untrusting;
  untrusting.settings().validation.trust_sources = tsManual;
  untrusting.settings().validation.cache_revocation_info = false;
  double seconds = 0;
  EXPECT_EQ(Verify(untrusting, seconds), cvrValidButUntrusted);
  EXPECT_EQ(server_.requests(), 0);
  // Unless the host asks for revocation data of such a chain.
  ASSERT_OK(untrusting.DoConfig("CheckRevocationOfUntrustedChains=True"));
  Verify(untrusting, seconds);
  EXPECT_EQ(server_.requests(), 3);

  Trust(verifier_);
  EXPECT_EQ(Verify(verifier_, seconds), cvrCantBeEstablished);
  // The responder, then two of the forty locations.
  EXPECT_EQ(server_.requests(), 3);
  EXPECT_LE(server_.requests(), kMostRequestsOfACertificate);
}

// A source that stalls is a source that failed: the next is asked, and the chain has its verdict
// within the operation's deadline, twice the time-out.
TEST_F(OperationBudget, TakesAStalledSourceAsAFailedOne) {
  Trust(verifier_);
  const struct {
    const char* name;
    Source ocsp, crl;
    bool revoked;
    int result;
  } kCases[] = {
      {"every source stalls", Source::kStall, Source::kStall, false, cvrCantBeEstablished},
      {"the responder stalls, the CRL is good", Source::kStall, Source::kServe, false, cvrValid},
      {"the CRL would stall, the responder is good", Source::kServe, Source::kStall, false,
       cvrValid},
      {"the responder stalls, the CRL lists the signer", Source::kStall, Source::kServe, true,
       cvrInvalid},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.revoked) {
      pki_.SetStatus("ca", "mallory", "240105120000Z");
      crl_ = pki_.Crl("ca");
    }
    server_.Set(c.ocsp, c.crl);
    double seconds = 0;
    EXPECT_EQ(Verify(verifier_, seconds), c.result);
    EXPECT_LT(seconds, 2 * kTimeoutMs / 1000.0 + 1.0);
    EXPECT_LE(server_.requests(), kMostRequestsOfACertificate);
    std::printf("%s: %.2f s, %d requests\n", c.name, seconds, server_.requests());
  }
}

// A B-LT signing gathers the revocation data of its own chain, whatever the engine trusts, and
// within its deadline.
TEST_F(OperationBudget, GathersASignersRevocationDataWithinTheDeadline) {
  signer_.settings().network.connection.timeout_ms = kTimeoutMs;
  signer_.settings().signing.profile = pfBaselineLT;
  // The signer trusts no anchor, and asks none of its chain: a verifier may.
  signer_.settings().validation.policy = vpFullNoTrust;
  signer_.settings().validation.trust_sources = tsManual;
  signer_.settings().validation.cache_revocation_info = false;
  for (const Source ocsp : {Source::kServe, Source::kStall}) {
    SCOPED_TRACE(ocsp == Source::kServe ? "the responder answers" : "every source stalls");
    server_.Set(ocsp, Source::kStall);
    server_.ResetCount();
    document_ = ReadFile(VELLUMARK_SOURCE_DIR "/examples/agreement.pdf");
    const Clock::time_point start = Clock::now();
    const Status status = Apply(&PdfEngineBase::Sign);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(server_.requests(), 1);
    EXPECT_LT(seconds, 2 * kTimeoutMs / 1000.0 + 1.0);
    std::printf("B-LT signing: %.2f s, %d requests, status %d\n", seconds, server_.requests(),
                status.code());
    if (ocsp == Source::kServe) {
      EXPECT_OK(status) << signer_.last_error_text().view();
    }
  }
}

}  // namespace
}  // namespace vellumark::test
