#include "validation/pki_downloader.h"

#include "validation/errors.h"

namespace vellumark {

bool DownloadBudget::Begin(int64_t span_ms) {
  if (running_) return false;
  running_ = true;
  requests_ = 0;
  deadline_ = span_ms > 0 ? Clock::now() + std::chrono::milliseconds(span_ms) : Clock::time_point{};
  return true;
}

Status DownloadBudget::Take(std::string_view url, ByteString& error_text) {
  if (!running_) return Status::Ok();
  if (deadline_ != Clock::time_point{} && Clock::now() >= deadline_) {
    // As a request that the deadline ended tells it.
    error_text =
        Concat("Failed to download from \"", url, "\". Error code: 301. Error message: Timeout.");
    return error::kHttpRequestFailed;
  }
  if (requests_ >= kMaxRequests) {
    error_text = Concat("Failed to download from \"", url, "\": the operation made ", kMaxRequests,
                        " requests already.");
    return error::kHttpRequestFailed;
  }
  ++requests_;
  return Status::Ok();
}

DownloadOperation::DownloadOperation(PkiDownloader* downloader) {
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
  if (callbacks_) VM_TRY(callbacks_->OnError(error::kChainValidationFailed, error_text));
  return error::kHttpRequestFailed;
}

Status Download(PkiDownloader* downloader, const PkiRequest& request, ByteString& response,
                ByteString& error_text) {
  response.Clear();
  error_text.Clear();
  OfflineDownloader offline;
  if (!downloader) return offline.Request(request, response, error_text);
  DownloadBudget& budget = downloader->budget();
  VM_TRY(budget.Take(request.url, error_text));
  PkiRequest bounded = request;
  if (budget.running() && budget.deadline() != DownloadBudget::Clock::time_point{} &&
      (bounded.deadline == DownloadBudget::Clock::time_point{} ||
       budget.deadline() < bounded.deadline)) {
    bounded.deadline = budget.deadline();
  }
  return downloader->Request(bounded, response, error_text);
}

}  // namespace vellumark
