#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "http/errors.h"
#include "http/http_client.h"
#include "http/pki_http_client.h"
#include "http/socket_connection.h"
#include "http/web_peer_client.h"
#include "support/expect.h"
#include "support/peak_memory.h"
#include "support/tools.h"

namespace vellumark {
namespace {

using test::CpuSeconds;

// What one request against a hostile server cost this process: the time, the CPU and the memory
// beyond what it was asked to hold. Printed, recorded in the test's report, and held to bounds.
class Cost {
 public:
  explicit Cost(std::string name, int64_t asked_to_hold = 0)
      : name_(std::move(name)), asked_to_hold_(asked_to_hold) {}
  ~Cost() {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double cpu = CpuSeconds() - cpu_start_;
    const int64_t growth = growth_.measurable() ? growth_.bytes() : 0;
    std::printf("%s: %.2f s elapsed, %.2f s CPU, resident memory grew %.1f MiB (%lld MiB asked)\n",
                name_.c_str(), elapsed, cpu, static_cast<double>(growth) / (1 << 20),
                static_cast<long long>(asked_to_hold_ >> 20));
    testing::Test::RecordProperty("cpu_seconds_" + name_, std::to_string(cpu));
    testing::Test::RecordProperty("elapsed_seconds_" + name_, std::to_string(elapsed));
    EXPECT_LT(cpu, 2.0) << name_;
    if (growth_.measurable()) {
      testing::Test::RecordProperty("peak_growth_bytes_" + name_, std::to_string(growth));
      EXPECT_LT(growth - asked_to_hold_, test::kHostileGrowthBound) << name_;
    }
  }

 private:
  std::string name_;
  int64_t asked_to_hold_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  double cpu_start_ = CpuSeconds();
  test::PeakGrowth growth_;
};

// Against the test's web peer, whose /raw/endless/ answers never end.
using HostileBody = WebPeerClient;

TEST_F(HostileBody, ReadsAFollowedRedirectsBodyOnlyToABound) {
  client_->set_follow_redirects(1);
  client_->request().keep_alive = true;
  for (const char* kind : {"302", "302-chunked"}) {
    SCOPED_TRACE(kind);
    {
      const Cost cost(std::string("redirect_") + kind);
      ASSERT_OK(client_->Get(Url(std::string("/raw/endless/") + kind)))
          << client_->last_error_text().view();
    }
    EXPECT_EQ(client_->transferred_data(), "xxx");
  }
}

TEST_F(HostileBody, EndsAnEndlessBodyPastTheLimitWithAnError) {
  constexpr int64_t kLimit = int64_t{32} << 20;
  client_->set_max_transferred_data(kLimit);
  for (const char* kind : {"500", "401"}) {
    SCOPED_TRACE(kind);
    {
      const Cost cost(std::string("limited_") + kind, kLimit);
      EXPECT_EQ(client_->Get(Url(std::string("/raw/endless/") + kind)), error::kHttpProtocol);
    }
    EXPECT_EQ(client_->last_error_text(), "The response body is larger than MaxTransferredData.");
    // The body is kept to the limit, as far as it goes; a length of 10^12 declared in the head
    // fails before any of it.
    EXPECT_EQ(static_cast<int64_t>(client_->transferred_data().size()),
              std::string_view(kind) == "500" ? 0 : kLimit);
  }
  // A body a little past the limit is still cut and the request succeeds.
  client_->set_max_transferred_data(5);
  ASSERT_OK(client_->Get(Url("/text/12")));
  EXPECT_EQ(client_->transferred_data(), "xxxxx");
  EXPECT_EQ(client_->status_code(), 200);
}

TEST_F(HostileBody, EndsAnEndlessRunOfChunkExtensions) {
  {
    const Cost cost("chunk_extensions");
    EXPECT_EQ(client_->Get(Url("/raw/endless/extensions")), error::kHttpProtocol);
  }
  EXPECT_EQ(client_->last_error_text(), "The response's chunk extensions are too large.");
}

TEST_F(HostileBody, ReadsChunkSizesAsRfc9112Gives) {
  const std::string kBadSize = "Illegal or missing hexadecimal sequence in chunked-encoding.";
  for (const char* kind : {"junk", "space"}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(client_->Get(Url(std::string("/raw/chunk/") + kind)), error::kMalformedBody);
    EXPECT_EQ(client_->last_error_text(), kBadSize);
  }
  // An extension after blanks, chunked framing over gzip, which is undone below it, and sizes
  // with leading zeros (1*HEXDIG).
  for (const char* kind : {"extension", "gzip", "zeros"}) {
    SCOPED_TRACE(kind);
    ASSERT_OK(client_->Get(Url(std::string("/raw/chunk/") + kind)))
        << client_->last_error_text().view();
    EXPECT_EQ(client_->transferred_data(), "ok");
  }
}

// Past MaxTransferredData, 65,536 bytes are read and dropped and no more, however the body is
// framed: one byte further fails, as soon as the head declares it when it does.
TEST_F(HostileBody, ReadsExactly65536BytesPastTheLimit) {
  constexpr int64_t kLimit = 100000;
  client_->set_max_transferred_data(kLimit);
  for (const char* framing : {"length", "chunked", "close"}) {
    for (const int64_t excess : {int64_t{65536}, int64_t{65537}}) {
      SCOPED_TRACE(std::string(framing) + " " + std::to_string(excess));
      const Status status = client_->Get(
          Url("/raw/sized/" + std::string(framing) + "/" + std::to_string(kLimit + excess)));
      if (excess == 65536) {
        ASSERT_OK(status) << client_->last_error_text().view();
      } else {
        EXPECT_EQ(status, error::kHttpProtocol);
        EXPECT_EQ(client_->last_error_text(),
                  "The response body is larger than MaxTransferredData.");
      }
      const bool declared_past = std::string_view(framing) == "length" && excess > 65536;
      EXPECT_EQ(static_cast<int64_t>(client_->transferred_data().size()),
                declared_past ? 0 : kLimit);
    }
  }
}

// The validator's downloads, which take only a 2xx answer, with their own limit on one.
TEST_F(HostileBody, HoldsTheDownloaderToItsLimits) {
  PkiHttpClient downloader(std::make_unique<SocketConnection>(), nullptr);
  ByteString response;
  ByteString error_text;
  const struct {
    const char* kind;
    int64_t held;
  } kCases[] = {{"302", 0}, {"302-chunked", 0}, {"500", 0}, {"401", 0}, {"extensions", 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    const Cost cost(std::string("downloader_") + c.kind, c.held);
    const Status status = downloader.Request({.url = Url(std::string("/raw/endless/") + c.kind)},
                                             response, error_text);
    if (c.held == 0 && std::string_view(c.kind).starts_with("302")) {
      ASSERT_OK(status) << error_text.view();
      EXPECT_EQ(response, "xxx");
    } else {
      EXPECT_EQ(status, error::kHttpRequestFailed);
      EXPECT_NE(error_text.view().find(". Error code: 151."), std::string_view::npos)
          << error_text.view();
    }
    // The body of an error or a challenge, which the downloader never takes, is read no further
    // than a redirect's: 65,536 bytes and the read that crossed them.
    ASSERT_OK(downloader.client().DoConfig("BytesTransferred"));
    EXPECT_LT(std::stoll(std::string(downloader.client().config_answer().view())), 131072);
  }
}

}  // namespace
}  // namespace vellumark
