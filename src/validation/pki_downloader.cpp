/*
 * Holds the downloads of one operation to a common deadline and count. DownloadOperation opens the
 * downloader's budget for a scope; Download takes one request from it, passes the deadline on and
 * asks the downloader. A nested operation finds the budget running and leaves it alone, so the
 * outermost scope sets the limits. The budget has no lock of its own.
 */
#include "validation/pki_downloader.h"

#include "validation/errors.h"

namespace vellumark {

namespace {

/// Seconds as a person writes them: "120", or "2.5" for a span that is not whole.
ByteString FormatSeconds(int64_t milliseconds) {
  ByteString text = Concat(milliseconds / 1000);
  if (const int64_t rest = milliseconds % 1000; rest != 0) {
    // Adding 1000 keeps the leading zeros. For 2050 ms the rest is 50, which gives "1050", trimmed
    // to "105"; without its first digit that is "05", so the text reads "2.05".
    ByteString fraction = Concat(1000 + rest);
    while (fraction.view().ends_with('0')) fraction.Resize(fraction.size() - 1);
    text.Append(Concat('.', fraction.view().substr(1)));
  }
  return text;
}

}  // namespace

bool DownloadBudget::Begin(int64_t span_ms) {
  if (running_) return false;
  running_ = true;
  requests_ = 0;
  span_ms_ = span_ms;
  deadline_ = span_ms > 0 ? Clock::now() + std::chrono::milliseconds(span_ms) : Clock::time_point{};
  return true;
}

bool DownloadBudget::TimeRanOut() const {
  // The default time point means no deadline. Compared with the clock like a real one, it would
  // make an unlimited operation look expired.
  return running_ && deadline_ != Clock::time_point{} && Clock::now() >= deadline_;
}

ByteString DownloadBudget::TimeRanOutText() const {
  return Concat("the operation's time budget of ", FormatSeconds(span_ms_), " s ran out.");
}

Status DownloadBudget::Take(std::string_view url, ByteString& error_text) {
  // Outside an operation requests are neither counted nor refused.
  if (!running_) return Status::Ok();
  // Said so, since a larger budget would have helped where a dead server would not.
  if (TimeRanOut()) {
    error_text = Concat("\"", url, "\" was not asked: ", TimeRanOutText());
    return error::kHttpRequestFailed;
  }
  // The 128th request still passes, as 127 were counted before it; the 129th is refused. Refusals
  // are not counted.
  if (requests_ >= kMaxRequests) {
    error_text = Concat("\"", url, "\" was not asked: the operation's budget of ", kMaxRequests,
                        " requests ran out.");
    return error::kHttpRequestFailed;
  }
  ++requests_;
  return Status::Ok();
}

DownloadOperation::DownloadOperation(PkiDownloader* downloader) {
  // If an operation is already running, `began_` stays null, so the destructor of the inner scope
  // does not end the outer one.
  if (downloader && downloader->budget().Begin(downloader->OperationSpanMs())) {
    began_ = &downloader->budget();
  }
}

DownloadOperation::~DownloadOperation() {
  if (began_) began_->End();
}

Status OfflineDownloader::Request(const PkiRequest& request, ByteString& /*response*/,
                                  ByteString& error_text) {
  error_text = Concat("Cannot send HTTP request to ", request.url, " in offline mode.");
  // A failure of the callback itself is returned in place of kHttpRequestFailed.
  if (callbacks_) VM_TRY(callbacks_->OnError(error::kChainValidationFailed, error_text));
  return error::kHttpRequestFailed;
}

Status Download(PkiDownloader* downloader, const PkiRequest& request, ByteString& response,
                ByteString& error_text) {
  bool budget_refused = false;
  return Download(downloader, request, response, error_text, budget_refused);
}

Status Download(PkiDownloader* downloader, const PkiRequest& request, ByteString& response,
                ByteString& error_text, bool& budget_refused) {
  response.Clear();
  error_text.Clear();
  budget_refused = false;
  OfflineDownloader offline;
  if (!downloader) return offline.Request(request, response, error_text);
  DownloadBudget& budget = downloader->budget();
  if (const Status taken = budget.Take(request.url, error_text); !taken.ok()) {
    budget_refused = true;
    return taken;
  }
  // Works on a copy, so the caller's request keeps its own deadline. The earlier one wins: with 10
  // s left to the request and 4 s to the budget, the request gets 4 s.
  PkiRequest bounded = request;
  if (budget.running() && budget.deadline() != DownloadBudget::Clock::time_point{} &&
      (bounded.deadline == DownloadBudget::Clock::time_point{} ||
       budget.deadline() < bounded.deadline)) {
    bounded.deadline = budget.deadline();
  }
  const Status status = downloader->Request(bounded, response, error_text);
  // A request that the operation's deadline ended is lost to the budget too.
  if (!status.ok() && status != error::kInterrupted && budget.TimeRanOut()) {
    if (!error_text.empty()) error_text.Append(" ");
    error_text.Append(Concat("The download ended as ", budget.TimeRanOutText()));
  }
  return status;
}

}  // namespace vellumark
