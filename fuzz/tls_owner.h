#pragma once

#include "tls/tls_engine.h"

namespace vellumark {

/// The owner of a handshake fuzzer's engine: every write is taken whole and every peer
/// certificate accepted, so that the input goes on to the key exchange and what follows it.
class AcceptingTlsOwner final : public TlsEngineOwner {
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
/// then closes it.
inline void FeedInReads(TlsEngine& engine, std::string_view input, size_t cut) {
  while (!input.empty()) {
    const std::string_view read = input.substr(0, cut);
    input.remove_prefix(read.size());
    if (!engine.ProcessInput(read).ok()) break;
  }
  engine.Close(Status::Ok(), true).Ignore();
}

}  // namespace vellumark
