#pragma once

#include <string_view>

#include "cms/engine_callbacks.h"

namespace vellumark::test {

/// An engine that takes every event and answers each with success, for a test that watches only
/// some of them: it overrides those.
class QuietCallbacks : public EngineCallbacks {
 public:
  Status OnError(Status, std::string_view) override { return Status::Ok(); }
  Status OnLog(int, std::string_view, std::string_view) override { return Status::Ok(); }
  Status OnSSLStatus(std::string_view) override { return Status::Ok(); }
  Status OnSSLServerAuthentication(std::string_view, std::string_view, std::string_view,
                                   std::string_view, bool&) override {
    return Status::Ok();
  }
  Status OnRecipientLookup(const CertificateId&, std::string_view) override { return Status::Ok(); }
  Status OnChainCertificate(const ChainCertificateInfo&, int&, int&) override {
    return Status::Ok();
  }

 protected:
  ~QuietCallbacks() = default;
};

}  // namespace vellumark::test
