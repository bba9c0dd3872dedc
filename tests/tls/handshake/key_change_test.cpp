// The messages after which the keys that read records change: each must end its record (RFC 8446
// section 5.1), and a ChangeCipherSpec of TLS 1.2 must not cut a handshake message (RFC 5246
// sections 7.1 and 7.4). Two engines of ours handshake in memory; the test remakes the record that
// carries the message on its way.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/certificates.h"
#include "support/expect.h"
#include "tls/engine_harness.h"
#include "tls/handshake/engine_pair.h"
#include "tls/tls_engine.h"

namespace vellumark {
namespace {

using test::HandshakeMessage;

constexpr int kChangeCipherSpec = -1;

std::vector<std::string> SplitRecords(std::string_view wire) {
  std::vector<std::string> records;
  while (wire.size() >= 5) {
    const size_t size = 5 + ((static_cast<uint8_t>(wire[3]) << 8) | static_cast<uint8_t>(wire[4]));
    records.emplace_back(wire.substr(0, size));
    wire.remove_prefix(std::min(size, wire.size()));
  }
  return records;
}

class KeyChanges : public test::EnginePairSuite {};

TEST_F(KeyChanges, RefuseAMessageThatDoesNotEndItsRecord) {
  const struct {
    const char* name;
    int protocols;
    bool server_reads;
    /// The handshake type of the message whose record is remade, or kChangeCipherSpec.
    int message;
    /// What the reader names as unexpected.
    const char* refused;
    /// The beginning of the message that follows, which the remade record carries too; before
    /// a ChangeCipherSpec it comes in a record of its own.
    std::string next;
  } kCases[] = {
      {"the ClientHello that a server reads", 0x3000, true, 1, "ClientHello",
       HandshakeMessage(20, std::string(32, 'f')).substr(0, 8)},
      {"the ServerHello that a client reads", 0x3000, false, 2, "ServerHello",
       HandshakeMessage(8, std::string(2, '\0'))},
      {"the server's Finished", 0x3000, false, 20, "Finished",
       HandshakeMessage(4, "").substr(0, 3)},
      {"the client's Finished", 0x3000, true, 20, "Finished", HandshakeMessage(24, "\x01")},
      {"TLS 1.2: a ChangeCipherSpec inside the client's next message", 0x0C00, true,
       kChangeCipherSpec, "ChangeCipherSpec", HandshakeMessage(20, "").substr(0, 3)},
      {"TLS 1.2: a ChangeCipherSpec inside the server's next message", 0x0C00, false,
       kChangeCipherSpec, "ChangeCipherSpec", HandshakeMessage(20, "").substr(0, 3)},
  };
  for (const auto& c : kCases) {
    // Remade without the next message's bytes, the record must still be read: the handshake
    // completes, so what refuses the other is the bytes behind the message.
    for (const bool cut : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (cut ? "" : ", remade whole"));
      test::EnginePair pair(*pki_, c.protocols);
      TlsEngine& reader = c.server_reads ? pair.server : pair.client;
      test::RecordingOwner& reader_owner = c.server_reads ? pair.server_owner : pair.client_owner;
      test::RecordingOwner& writer_owner = c.server_reads ? pair.client_owner : pair.server_owner;
      bool remade = false;
      Status read;
      std::string answer;
      for (int round = 0; round < 8 && read.ok(); ++round) {
        // To the server first, then to the client, as EnginePair::Pump moves them.
        for (const bool to_server : {true, false}) {
          TlsEngine& to = to_server ? pair.server : pair.client;
          test::RecordingOwner& from = to_server ? pair.client_owner : pair.server_owner;
          std::string wire;
          std::swap(wire, from.wire);
          for (const std::string& record : SplitRecords(wire)) {
            if (!read.ok()) break;
            std::string input = record;
            if (&to == &reader && &from == &writer_owner && !remade) {
              const RecordState keys = reader.read_state();
              const bool tls13 = c.protocols == 0x3000;
              const test::Opened opened = tls13 ? test::OpenRecords(keys, record) : test::Opened{};
              const bool hit = c.message == kChangeCipherSpec
                                   ? record[0] == 20
                                   : opened.messages.size() == 1 &&
                                         static_cast<uint8_t>(opened.messages[0][0]) == c.message;
              if (hit) {
                remade = true;
                if (c.message == kChangeCipherSpec) {
                  if (cut) input = test::Record(22, c.next) + record;
                } else {
                  input = test::SealTls13Record(keys, ContentType::kHandshake,
                                                opened.messages[0] + (cut ? c.next : ""));
                }
                const RecordState answer_keys = reader.write_state();
                const size_t written = reader_owner.wire.size();
                read = to.ProcessInput(input);
                if (!read.ok()) {
                  answer = test::OpenRecords(answer_keys, reader_owner.wire.substr(written), tls13)
                               .failure;
                }
                continue;
              }
            }
            read = to.ProcessInput(input);
          }
        }
      }
      ASSERT_TRUE(remade);
      if (!cut) {
        EXPECT_OK(read) << reader_owner.last_error;
        EXPECT_EQ(pair.client.state(), kTlsEstablished) << pair.client_owner.last_error;
        EXPECT_EQ(pair.server.state(), kTlsEstablished) << pair.server_owner.last_error;
        continue;
      }
      EXPECT_EQ(read, error::kTlsProtocol);
      // The host reads which message was out of place, and how.
      const std::string peer = c.server_reads ? "client" : "server";
      const std::string why = c.message == kChangeCipherSpec
                                  ? "The " + peer +
                                        " sent ChangeCipherSpec inside a handshake "
                                        "message (RFC 5246 section 7.1)."
                                  : "The " + peer + "'s " + c.refused +
                                        " does not end its record, as the change of keys after it "
                                        "asks (RFC 8446 section 5.1).";
      EXPECT_EQ(reader_owner.last_error, why + " Sent fatal alert: UNEXPECTED_MESSAGE.");
      EXPECT_NE(std::find(reader_owner.statuses.begin(), reader_owner.statuses.end(),
                          std::string("Unexpected ") + c.refused +
                              " message received from peer. Aborting."),
                reader_owner.statuses.end());
      EXPECT_EQ(answer, "Received fatal alert: UNEXPECTED_MESSAGE");
    }
  }
}

TEST_F(KeyChanges, RefuseATls12ChangeCipherSpecOfAnotherForm) {
  // RFC 5246 section 7.1: the message is the single byte 1. Any other switches no keys, and
  // waiting for one that does would stall the handshake.
  const struct {
    const char* name;
    std::string fragment;
  } kForms[] = {{"two bytes", "\x01\x01"}, {"the value 2", "\x02"}, {"empty", ""}};
  for (const auto& form : kForms) {
    for (const bool server_reads : {true, false}) {
      SCOPED_TRACE(std::string(form.name) + (server_reads ? ", to the server" : ", to the client"));
      test::EnginePair pair(*pki_, 0x0C00);
      TlsEngine& reader = server_reads ? pair.server : pair.client;
      test::RecordingOwner& reader_owner = server_reads ? pair.server_owner : pair.client_owner;
      test::RecordingOwner& writer_owner = server_reads ? pair.client_owner : pair.server_owner;
      bool remade = false;
      Status read;
      std::string answer;
      for (int round = 0; round < 8 && read.ok() && !remade; ++round) {
        for (const bool to_server : {true, false}) {
          TlsEngine& to = to_server ? pair.server : pair.client;
          test::RecordingOwner& from = to_server ? pair.client_owner : pair.server_owner;
          std::string wire;
          std::swap(wire, from.wire);
          for (const std::string& record : SplitRecords(wire)) {
            if (!read.ok() || remade) break;
            if (&to == &reader && &from == &writer_owner && record[0] == 20) {
              remade = true;
              const RecordState answer_keys = reader.write_state();
              const size_t written = reader_owner.wire.size();
              read = to.ProcessInput(test::Record(20, form.fragment));
              answer =
                  test::OpenRecords(answer_keys, reader_owner.wire.substr(written), false).failure;
              break;
            }
            read = to.ProcessInput(record);
          }
        }
      }
      ASSERT_TRUE(remade);
      EXPECT_EQ(read, error::kTlsProtocol);
      EXPECT_EQ(reader_owner.last_error,
                std::string("The ") + (server_reads ? "client" : "server") +
                    "'s ChangeCipherSpec is not the single byte 1 (RFC 5246 section 7.1). Sent "
                    "fatal alert: UNEXPECTED_MESSAGE.");
      EXPECT_EQ(answer, "Received fatal alert: UNEXPECTED_MESSAGE");
    }
  }
}

}  // namespace
}  // namespace vellumark
