// A hostile peer's bytes against the record layer of a client engine: framing, reassembly,
// alerts, and the unprotection of each kind of suite. The first byte chooses the read state in
// force, the second how the rest is cut into socket reads.

#include "fuzzer.h"
#include "net/errors.h"
#include "tls/tls_engine.h"
#include "tls_owner.h"

namespace vellumark {
namespace {

/// A socket that sometimes takes only part, so that output waits in the engine too.
class Owner final : public AcceptingTlsOwner {
 public:
  Status SendForEngine(std::string_view data, size_t& written) override {
    written = data.size() / (1 + (++writes % 3 == 0));
    return written == data.size() ? Status::Ok() : error::kWouldBlock;
  }
  Status OnTlsData(std::string_view data) override {
    Require(data.size() <= kMaxFragment + 256, "a record delivers at most its own bytes");
    return Status::Ok();
  }

  int writes = 0;
};

/// Takes every message; a Finished marks the peer's as checked.
class Handshake final : public TlsHandshake {
 public:
  explicit Handshake(TlsEngine& engine) : engine_(engine) {}
  Status Start() override { return Status::Ok(); }
  Status HandleMessage(std::string_view message) override {
    Require(message.size() >= 4, "a handshake message has its header");
    const size_t length = (static_cast<size_t>(static_cast<uint8_t>(message[1])) << 16) |
                          (static_cast<size_t>(static_cast<uint8_t>(message[2])) << 8) |
                          static_cast<uint8_t>(message[3]);
    Require(length + 4 == message.size(), "a message is exactly as long as its header says");
    if (message[0] == 20) engine_.NotePeerFinished();
    return Status::Ok();
  }
  Status OnChangeCipherSpec() override { return Status::Ok(); }
  std::string_view AwaitedMessages() const override { return "any message"; }
  void Reset() override {}
  std::unique_ptr<TlsHandshake> CopyFor(TlsEngine& engine) const override {
    return std::make_unique<Handshake>(engine);
  }

 private:
  TlsEngine& engine_;
};

RecordState Keyed(int suite, size_t key_size, size_t iv_size, size_t mac_size) {
  RecordState state;
  state.SetCipherSuite(suite);
  state.suite.SetKeys(std::string(key_size, '\x0b'), std::string(iv_size, '\x0c')).Ignore();
  if (mac_size > 0) state.suite.SetMacKey(std::string(mac_size, '\x0d')).Ignore();
  return state;
}

}  // namespace

void Fuzz(std::string_view input) {
  if (input.size() < 2) return;
  const auto scenario = static_cast<uint8_t>(input[0]);
  const size_t cut = 1 + static_cast<uint8_t>(input[1]) * 7;
  input.remove_prefix(2);

  Owner owner;
  TlsEngine engine;
  engine.LoadSettings(&owner, TlsRole::kClient);
  engine.own_settings().log_packets = (scenario & 0x80) != 0;
  engine.SetHandshake(std::make_unique<Handshake>(engine));
  if (!engine.StartHandshake().ok()) return;
  switch (scenario & 7) {
    case 1:
      engine.set_tls13(true);
      engine.InstallReadState(Keyed(0x1301, 16, 12, 0));
      break;
    case 2:
      engine.set_tls13(true);
      engine.InstallReadState(Keyed(0x1303, 32, 12, 0));
      break;
    case 3:
      engine.set_record_version(0x0303);
      engine.InstallReadState(Keyed(0xC02F, 16, 4, 0));
      break;
    case 4:
      engine.set_record_version(0x0303);
      engine.InstallReadState(Keyed(0x002F, 16, 16, 20));
      break;
    case 5:
      engine.set_record_version(0x0301);
      engine.InstallReadState(Keyed(0x000A, 24, 8, 20));
      break;
    case 6:
      engine.InstallReadState(Keyed(0x0005, 16, 0, 20));
      break;
    default:
      break;
  }
  if (scenario & 0x40) engine.NotifyHandshakeDone().Ignore();
  FeedInReads(engine, input, cut, [&engine] {
    size_t accepted = 0;
    engine.Send("reply", accepted).Ignore();
  });
}

}  // namespace vellumark
