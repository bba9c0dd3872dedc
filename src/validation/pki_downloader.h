#pragma once

#include <chrono>
#include <string_view>

#include "cms/engine_callbacks.h"
#include "core/inline_string.h"

namespace vellumark {

class Certificate;

/// A GET, or with a body a POST.
struct PkiRequest {
  std::string_view url;
  std::string_view content_type = {};
  std::string_view body = {};
  /// For TLS client authentication.
  const Certificate* client_certificate = nullptr;
  /// Bytes past which the answer is refused as it arrives; 0 leaves the downloader's own bound.
  size_t max_size = 0;
  /// The moment by which the request ends, with "Timeout.", whatever its own time-out leaves; the
  /// default time point for none. `Download` sets it from the operation's budget.
  std::chrono::steady_clock::time_point deadline = {};
};

/// One deadline and one count of requests for all the downloads of an operation: a verification
/// of every signature of a file, a signing with its time-stamp and validation data, a check of a
/// certificate. Without it a document that names many sources, each answering slowly, would hold
/// the operation for as long as their time-outs add up to.
class DownloadBudget {
 public:
  using Clock = std::chrono::steady_clock;
  /// The requests of one operation, past which a download fails without being made.
  static constexpr int kMaxRequests = 128;

  bool running() const { return running_; }
  /// The default time point when the operation has no deadline.
  Clock::time_point deadline() const { return deadline_; }
  int requests() const { return requests_; }
  /// Begins an operation of `span_ms` from now (none for 0 or less), unless one is running: true
  /// when this call began it.
  bool Begin(int64_t span_ms);
  void End() { running_ = false; }
  /// Counts a request about to go to `url`; a failure, with a text for the caller that names the
  /// budget, once the deadline has passed or the count is spent.
  Status Take(std::string_view url, ByteString& error_text);
  /// Whether an operation is running and its deadline has passed.
  bool TimeRanOut() const;
  /// "the operation's time budget of 120 s ran out.", with the operation's span.
  ByteString TimeRanOutText() const;

 private:
  bool running_ = false;
  int64_t span_ms_ = 0;
  Clock::time_point deadline_ = {};
  int requests_ = 0;
};

/// The one door through which CRLs, OCSP answers, issuer certificates, trusted lists and
/// time-stamps are fetched. Nothing that comes through it is trusted.
class PkiDownloader {
 public:
  virtual ~PkiDownloader() = default;

  /// Gives the whole body of the answer, or a code and `error_text`. kInterrupted, which only the
  /// host's interrupt gives, ends the operation that asked; any other failure, a time-out among
  /// them, only makes this source unavailable.
  virtual Status Request(const PkiRequest& request, ByteString& response,
                         ByteString& error_text) = 0;
  /// The span of an operation's deadline, from the time-out settings of the requests: twice the
  /// time-out, so that one source may stall for all of its own and another still answer; 0 for
  /// none.
  virtual int64_t OperationSpanMs() const { return 0; }
  /// Why the last request failed where its TLS server's certificate was refused, such as "the
  /// server's certificate is not trusted by the system's CA bundle"; empty otherwise.
  virtual ByteString DescribeRefusedServer() const { return {}; }
  /// The budget of the operation under way, which `Download` draws on.
  DownloadBudget& budget() { return budget_; }

 private:
  DownloadBudget budget_;
};

/// Holds the downloads of `downloader` to one budget from here to the end of the scope, unless an
/// operation that began earlier holds them already. A null downloader has nothing to hold.
class DownloadOperation {
 public:
  explicit DownloadOperation(PkiDownloader* downloader);
  ~DownloadOperation();
  DownloadOperation(const DownloadOperation&) = delete;
  DownloadOperation& operator=(const DownloadOperation&) = delete;

 private:
  DownloadBudget* began_ = nullptr;
};

/// Refuses every request with kHttpRequestFailed, after telling the engine, if one is given.
class OfflineDownloader : public PkiDownloader {
 public:
  explicit OfflineDownloader(EngineCallbacks* callbacks = nullptr) : callbacks_(callbacks) {}

  Status Request(const PkiRequest& request, ByteString& response, ByteString& error_text) override;

 private:
  EngineCallbacks* callbacks_;
};

/// PkiDownloader::Request within the budget of the downloader's operation, with a null downloader
/// being offline.
Status Download(PkiDownloader* downloader, const PkiRequest& request, ByteString& response,
                ByteString& error_text);
/// As above, telling whether the operation's budget kept the request from being made: past its
/// deadline or its count, a source is not unreachable but unasked.
Status Download(PkiDownloader* downloader, const PkiRequest& request, ByteString& response,
                ByteString& error_text, bool& budget_refused);

}  // namespace vellumark
