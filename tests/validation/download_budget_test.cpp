#include <chrono>
#include <thread>

#include "support/expect.h"
#include "support/fake_downloader.h"

namespace vellumark::test {
namespace {

const std::string kUrl = "http://ca.test/ca.crl";

/// A network whose operations last as long as the test says.
struct SpannedNetwork final : FakeDownloader {
  int64_t OperationSpanMs() const override { return span_ms; }
  int64_t span_ms = 0;
};

// A download that an operation's budget stops is not made, and its text names the budget, which a
// refused connection's does not.
TEST(DownloadBudget, NamesTheBudgetThatStopsADownload) {
  SpannedNetwork network;
  network.Serve(kUrl, "answer");
  ByteString response, error_text;
  {
    const DownloadOperation operation(&network);
    for (int i = 0; i < DownloadBudget::kMaxRequests; ++i)
      ASSERT_OK(Download(&network, {kUrl}, response, error_text));
    EXPECT_EQ(Download(&network, {kUrl}, response, error_text), error::kHttpRequestFailed);
    EXPECT_EQ(error_text,
              "\"" + kUrl + "\" was not asked: the operation's budget of 128 requests ran out.");
  }
  EXPECT_EQ(network.requested_urls.size(), size_t{DownloadBudget::kMaxRequests});

  network.span_ms = 250;
  const DownloadOperation operation(&network);
  ASSERT_OK(Download(&network, {kUrl}, response, error_text));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Download(&network, {kUrl}, response, error_text), error::kHttpRequestFailed);
  EXPECT_EQ(error_text,
            "\"" + kUrl + "\" was not asked: the operation's time budget of 0.25 s ran out.");
  EXPECT_EQ(network.requested_urls.size(), size_t{DownloadBudget::kMaxRequests} + 1);
}

}  // namespace
}  // namespace vellumark::test
