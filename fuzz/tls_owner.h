#pragma once

#include <cstddef>
#include <string_view>

#include "tls/tls_engine.h"

namespace vellumark {

/// The owner of a TLS fuzzer's engine: every write is taken whole and every peer certificate
/// accepted, so that the input goes on to the key exchange and what follows it.
class AcceptingTlsOwner : public TlsEngineOwner {
 public:
  Status OnTlsError(Status, std::string_view) override { return Status::Ok(); }
  Status OnTlsStatus(std::string_view) override { return Status::Ok(); }
  Status OnTlsServerCertificate(const ByteString&, const Certificate&, int, std::string_view,
                                bool& accept) override {
    accept = true;
    return Status::Ok();
  }
  Status SendForEngine(std::string_view data, size_t& written) override {
    written = data.size();
    return Status::Ok();
  }
  Status OnTlsFailure(Status code, std::string_view) override { return code; }
  Status OnTlsHandshakeDone() override { return Status::Ok(); }
  Status OnTlsData(std::string_view) override { return Status::Ok(); }
  void SetNegotiatedVersion(std::string_view) override {}
  void SetNegotiatedCipher(std::string_view) override {}
  void SetNegotiatedCipherSuite(std::string_view) override {}
  void SetNegotiatedKeyExchange(std::string_view) override {}
};

/// Gives `engine` the input in reads of `cut` bytes, as a socket would, until it refuses one,
/// then closes it; `after_read` runs after each read that it takes.
template <typename AfterRead>
void FeedInReads(TlsEngine& engine, std::string_view input, size_t cut, AfterRead after_read) {
  while (!input.empty()) {
    const std::string_view read = input.substr(0, cut);
    input.remove_prefix(read.size());
    if (!engine.ProcessInput(read).ok()) break;
    after_read();
  }
  engine.Close(Status::Ok(), true).Ignore();
}

inline void FeedInReads(TlsEngine& engine, std::string_view input, size_t cut) {
  FeedInReads(engine, input, cut, [] {});
}

}  // namespace vellumark
