#pragma once

#include <string>
#include <vector>

#include "net/errors.h"
#include "tls/tls_engine.h"

namespace vellumark::test {

/// The connection side of an engine under test: it keeps what the engine writes, delivers and
/// reports, and takes at most `accept_limit` bytes a write when one is set.
class RecordingOwner : public TlsEngineOwner {
 public:
  Status OnTlsError(Status code, std::string_view text) override {
    errors.push_back(Concat(code.code(), ' ', text).c_str());
    return Status::Ok();
  }
  Status OnTlsStatus(std::string_view text) override {
    statuses.emplace_back(text);
    return Status::Ok();
  }
  Status OnTlsServerCertificate(const ByteString&, const Certificate&, int, std::string_view,
                                bool&) override {
    return Status::Ok();
  }
  Status SendForEngine(std::string_view data, size_t& written) override {
    written = std::min(data.size(), accept_limit);
    wire.append(data.substr(0, written));
    ++writes;
    if (accept_limit != SIZE_MAX) accept_limit -= written;
    return written < data.size() ? error::kWouldBlock : Status::Ok();
  }
  Status OnTlsFailure(Status code, std::string_view text) override {
    last_error = text;
    return code;
  }
  Status OnTlsHandshakeDone() override { return Status::Ok(); }
  Status OnTlsData(std::string_view data) override {
    delivered.append(data);
    return Status::Ok();
  }
  void SetNegotiatedVersion(std::string_view) override {}
  void SetNegotiatedCipher(std::string_view) override {}
  void SetNegotiatedCipherSuite(std::string_view) override {}
  void SetNegotiatedKeyExchange(std::string_view) override {}

  /// The records written, each whole, header included.
  std::vector<std::string> Records() const {
    std::vector<std::string> records;
    for (size_t at = 0; at + 5 <= wire.size();) {
      const size_t size =
          5 + ((static_cast<uint8_t>(wire[at + 3]) << 8) | static_cast<uint8_t>(wire[at + 4]));
      records.push_back(wire.substr(at, size));
      at += size;
    }
    return records;
  }

  std::string wire;
  std::string delivered;
  std::vector<std::string> statuses;
  std::vector<std::string> errors;
  std::string last_error;
  size_t accept_limit = SIZE_MAX;
  int writes = 0;
};

/// A handshake that keeps the messages it is given and sends nothing.
class RecordingHandshake : public TlsHandshake {
 public:
  explicit RecordingHandshake(std::vector<std::string>& messages) : messages_(messages) {}
  Status Start() override { return Status::Ok(); }
  Status HandleMessage(std::string_view message) override {
    messages_.emplace_back(message);
    return Status::Ok();
  }
  Status OnChangeCipherSpec() override { return Status::Ok(); }
  std::string_view AwaitedMessages() const override { return "any handshake message"; }
  void Reset() override {}
  std::unique_ptr<TlsHandshake> CopyFor(TlsEngine& /*engine*/) const override {
    return std::make_unique<RecordingHandshake>(messages_);
  }

 private:
  std::vector<std::string>& messages_;
};

/// A record as the wire carries it.
inline std::string Record(uint8_t type, std::string_view fragment, uint16_t version = 0x0303) {
  std::string record;
  record += static_cast<char>(type);
  record += static_cast<char>(version >> 8);
  record += static_cast<char>(version & 0xFF);
  record += static_cast<char>(fragment.size() >> 8);
  record += static_cast<char>(fragment.size() & 0xFF);
  record.append(fragment);
  return record;
}

/// A handshake message: type, 24-bit length, body.
inline std::string HandshakeMessage(uint8_t type, std::string_view body) {
  std::string message;
  message += static_cast<char>(type);
  message += static_cast<char>(body.size() >> 16);
  message += static_cast<char>((body.size() >> 8) & 0xFF);
  message += static_cast<char>(body.size() & 0xFF);
  message.append(body);
  return message;
}

/// An engine in the client role, handshaking, with the owner and handshake above.
struct EngineFixture {
  EngineFixture() {
    engine.LoadSettings(&owner, TlsRole::kClient);
    engine.SetHandshake(std::make_unique<RecordingHandshake>(messages));
    EXPECT_TRUE(engine.StartHandshake().ok());
    owner.statuses.clear();
  }
  void Establish() { EXPECT_TRUE(engine.NotifyHandshakeDone().ok()); }

  RecordingOwner owner;
  std::vector<std::string> messages;
  TlsEngine engine;
};

}  // namespace vellumark::test
