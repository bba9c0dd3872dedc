#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/revocation_pki.h"
#include "validation/errors.h"
#include "validation/pki_downloader.h"

namespace vellumark::test {

/// A network made of the URLs that a test serves; any other is unreachable. The revocation caches
/// outlive a test, so tests either switch them off or use URLs of their own.
class FakeDownloader : public PkiDownloader {
 public:
  using Handler = std::function<std::string(std::string_view body)>;

  void Handle(const std::string& url, Handler handler) { handlers_[url] = std::move(handler); }
  void Serve(const std::string& url, const std::string& content) {
    Handle(url, [content](std::string_view) { return content; });
  }
  /// These two borrow `pki`, and have openssl answer each request.
  void ServeOcsp(const std::string& url, const RevocationPki& pki, const std::string& ca,
                 const std::string& signer = "", const std::string& options = "-ndays 30") {
    Handle(url, [&pki, ca, signer, options](std::string_view request) {
      return pki.OcspReply(ca, request, signer, options);
    });
  }
  void ServeTimestamps(const std::string& url, const Pki& pki, const std::string& tsa) {
    Handle(url, [&pki, tsa](std::string_view query) { return pki.TimestampReply(tsa, query); });
  }
  void TakeDown(const std::string& url) { handlers_.erase(url); }

  Status Request(const PkiRequest& request, ByteString& response, ByteString& error_text) override {
    requested_urls.emplace_back(request.url);
    last_content_type = request.content_type;
    last_body = request.body;
    const auto found = handlers_.find(requested_urls.back());
    if (found == handlers_.end()) {
      error_text = "Unreachable.";
      return failure;
    }
    response = found->second(request.body);
    return Status::Ok();
  }

  /// What an unreachable URL gives.
  Status failure = error::kHttpRequestFailed;
  std::vector<std::string> requested_urls;
  std::string last_content_type;
  std::string last_body;

 private:
  std::map<std::string, Handler> handlers_;
};

}  // namespace vellumark::test
