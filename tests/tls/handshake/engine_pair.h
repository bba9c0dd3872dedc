#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/certificates.h"
#include "support/expect.h"
#include "tls/engine_harness.h"
#include "tls/handshake/client_handshake.h"
#include "tls/handshake/server_handshake.h"
#include "tls/tls_engine.h"

namespace vellumark::test {

/// A client and a server engine of ours, handshaking in memory, after which one sends the other
/// whatever records the test makes.
struct EnginePair {
  EnginePair(const Pki& pki, int protocols) {
    client.LoadSettings(&client_owner, TlsRole::kClient);
    client.SetHostName("localhost");
    client.own_settings().enabled_protocols = protocols;
    client.settings().accepted_server_certificate = ByteString(pki.Der("server"));
    client.SetHandshake(std::make_unique<ClientHandshake>(client));
    server.LoadSettings(&server_owner, TlsRole::kServer);
    server.own_certificate() = PrivateCertificate(pki, "server");
    server.SetHandshake(CreateServerHandshake(server));
    EXPECT_OK(server.StartHandshake());
    EXPECT_OK(client.StartHandshake());
  }

  void Establish() {
    for (int round = 0; round < 8; ++round) Pump();
    ASSERT_EQ(client.state(), kTlsEstablished) << client_owner.last_error;
    ASSERT_EQ(server.state(), kTlsEstablished) << server_owner.last_error;
  }

  /// Moves what each side wrote to the other; a failure stays with the side that read.
  void Pump() {
    std::string to_server, to_client;
    std::swap(to_server, client_owner.wire);
    std::swap(to_client, server_owner.wire);
    if (!to_server.empty()) server_status = server.ProcessInput(to_server);
    if (!to_client.empty()) client_status = client.ProcessInput(to_client);
  }

  RecordingOwner client_owner, server_owner;
  TlsEngine client, server;
  Status client_status, server_status;
};

/// What a reader that holds `state`, one direction's keys of a connection (or none), finds in
/// `wire`: the handshake messages, and the text of a fatal alert.
struct Opened {
  std::vector<std::string> messages;
  std::string failure;
};

inline Opened OpenRecords(const RecordState& state, std::string_view wire, bool tls13 = true) {
  Opened opened;
  RecordingOwner owner;
  TlsEngine reader;
  reader.LoadSettings(&owner, TlsRole::kClient);
  reader.SetHandshake(std::make_unique<RecordingHandshake>(opened.messages));
  EXPECT_OK(reader.StartHandshake());
  reader.set_tls13(tls13);
  if (state.active) {
    reader.InstallReadState(state);
    reader.read_state().sequence = state.sequence;
  }
  reader.ProcessInput(wire).Ignore();
  opened.failure = owner.last_error;
  return opened;
}

/// `fragment` in one TLS 1.3 record of `type`, protected as the writer whose keys `state` holds
/// protects its next record; in the clear when `state` holds none.
inline std::string SealTls13Record(const RecordState& state, ContentType type,
                                   std::string_view fragment) {
  RecordingOwner owner;
  TlsEngine writer;
  writer.LoadSettings(&owner, TlsRole::kClient);
  writer.set_tls13(true);
  if (state.active) {
    writer.InstallWriteState(state);
    writer.write_state().sequence = state.sequence;
  }
  EXPECT_OK(writer.SendRecord(type, 0x0303, fragment));
  return owner.wire;
}

/// A suite whose engine pairs share one self-signed P-256 certificate "server" for localhost,
/// made once for the suite.
class EnginePairSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = std::make_unique<Pki>();
    pki_->Issue("server", {.key = KeyKind::kP256, .subject = "/CN=localhost"});
  }
  static void TearDownTestSuite() { pki_.reset(); }

  static inline std::unique_ptr<Pki> pki_;
};

}  // namespace vellumark::test
