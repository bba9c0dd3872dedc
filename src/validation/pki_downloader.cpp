#include "validation/pki_downloader.h"

#include "validation/errors.h"

namespace vellumark {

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
  return (downloader ? *downloader : offline).Request(request, response, error_text);
}

}  // namespace vellumark
