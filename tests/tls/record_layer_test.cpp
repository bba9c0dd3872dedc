/*
 * Tests the record layer of TlsEngine without a socket or a real handshake. Bytes enter through
 * ProcessInput or Send, and the recording owner keeps what the engine writes, delivers and
 * reports, while complete handshake messages land in a list. Keys are put in force by installing a
 * RecordState for one direction, and Establish opens the engine for application data. In several
 * tests a Python script does the other half of the sealing or opening, so a mistake shared by both
 * of our directions would show. Refusals appear in the returned status, the kept error text and
 * the alert on the wire.
 */
#include <gtest/gtest.h>

#include "support/peak_memory.h"
#include "support/tools.h"
#include "tls/engine_harness.h"
#include "tls/handshake/engine_pair.h"

namespace vellumark {
namespace {

using test::EngineFixture;
using test::FromHex;
using test::HandshakeMessage;
using test::Record;
using test::ToHex;

const std::string kKey16 = FromHex("000102030405060708090a0b0c0d0e0f");
const std::string kKey32 =
    FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const std::string kIv12 = FromHex("a0a1a2a3a4a5a6a7a8a9aaab");
const std::string kMacKey20 = FromHex("4142434445464748494a4b4c4d4e4f5051525354");

// Builds the key state of one direction. CBC suites pass a MAC key; AEAD suites leave it empty,
// and then none is set. A refused key marks the test as failed but still returns the state, so
// later failures in the same test may only follow from that one.
RecordState Keyed(int suite, std::string_view key, std::string_view iv,
                  std::string_view mac_key = {}) {
  RecordState state;
  state.SetCipherSuite(suite);
  EXPECT_TRUE(state.suite.SetKeys(key, iv).ok());
  if (!mac_key.empty()) {
    EXPECT_TRUE(state.suite.SetMacKey(mac_key).ok());
  }
  return state;
}

/// Python's cryptography package, the judge of the protected records.
std::string Python(const std::string& script, const std::string& input) {
  test::TempDir dir;
  // print ends its text with a line break, which would spoil the comparisons and the hex decoding.
  std::string out = dir.Python(script, input);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(RecordLayer, CutsApplicationDataIntoRecordsOfAtMost16384Bytes) {
  EngineFixture f;
  f.Establish();
  size_t accepted = 0;
  ASSERT_TRUE(f.engine.Send(std::string(40000, 'x'), accepted).ok());
  EXPECT_EQ(accepted, 40000u);
  const auto records = f.owner.Records();
  // 40000 = 16384 + 16384 + 7232, each behind a 5-byte header and, without keys, nothing else.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].size(), 5u + 16384);
  EXPECT_EQ(records[1].size(), 5u + 16384);
  EXPECT_EQ(records[2].size(), 5u + 7232);
  EXPECT_EQ(records[0][0], 23);
}

TEST(RecordLayer, RefusesApplicationDataBeforeTheHandshakeCompletes) {
  EngineFixture f;
  size_t accepted = 1;
  EXPECT_EQ(f.engine.Send("hello", accepted), error::kNotConnected);
  EXPECT_EQ(accepted, 0u);
  EXPECT_TRUE(f.owner.wire.empty());
}

TEST(RecordLayer, KeepsWhatTheSocketDidNotTakeAndWritesItFirst) {
  EngineFixture f;
  f.Establish();
  // 32778 - 100 = 32678 bytes: all of the first record, and the second but for its last 100.
  f.owner.accept_limit = 2 * (5 + 16384) - 100;
  size_t accepted = 0;
  EXPECT_EQ(f.engine.Send(std::string(40000, 'x'), accepted), error::kWouldBlock);
  // Both records count as accepted, 2 * 16384, because the engine holds the missing 100 bytes
  // itself. The 7232 bytes left over were never taken; a caller has to offer them again, and must
  // not offer the rest twice.
  EXPECT_EQ(accepted, 32768u);
  EXPECT_TRUE(f.engine.has_pending_output());

  // Still blocked: nothing new is taken.
  f.owner.accept_limit = 0;
  EXPECT_EQ(f.engine.Send("more", accepted), error::kWouldBlock);
  EXPECT_EQ(accepted, 0u);

  f.owner.accept_limit = SIZE_MAX;
  // The 100 held bytes go out before the new record; the other order would put a header in the
  // middle of the second record.
  ASSERT_TRUE(f.engine.Send("more", accepted).ok());
  EXPECT_EQ(accepted, 4u);
  const auto records = f.owner.Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1], Record(23, std::string(16384, 'x'), 0x0301));
  EXPECT_EQ(records[2], Record(23, "more", 0x0301));
}

TEST(RecordLayer, KeepsAShortHandshakeWriteUntilTheSocketTakesIt) {
  EngineFixture f;
  f.owner.accept_limit = 10;
  ByteString message;
  // The body is not known yet, so the length in the message header is filled in later; the wire
  // check at the end would show a wrong one.
  TlsEngine::BeginHandshakeMessage(1, message);
  message.Append(std::string(100, 'h'));
  // The step goes on: the bytes wait in the engine, not in the step.
  EXPECT_TRUE(f.engine.SendHandshakeMessage(message).ok());
  EXPECT_TRUE(f.engine.has_pending_output());
  f.owner.accept_limit = SIZE_MAX;
  EXPECT_TRUE(f.engine.FlushPending().ok());
  EXPECT_FALSE(f.engine.has_pending_output());
  // 5 + 4 + 100 = 109 bytes, of which 10 went out at first: the flush must go on at byte 10, with
  // nothing lost or repeated.
  EXPECT_EQ(f.owner.wire, Record(22, HandshakeMessage(1, std::string(100, 'h')), 0x0301));
}

TEST(RecordLayer, SplitsALongHandshakeMessageIntoRecordsAndJoinsItAgain) {
  EngineFixture sender;
  ByteString message;
  TlsEngine::BeginHandshakeMessage(11, message);
  std::string body(40000, '\0');
  // Neighbouring bytes differ, so one lost or repeated where two records meet shows in the joined
  // message.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  message.Append(body);
  ASSERT_TRUE(sender.engine.SendHandshakeMessage(message).ok());
  const auto records = sender.owner.Records();
  // With its 4-byte header the message has 40004 bytes: 16384 + 16384 + 7236.
  ASSERT_EQ(records.size(), 3u);
  for (const auto& record : records) EXPECT_LE(record.size() - 5, 16384u);

  EngineFixture receiver;
  ASSERT_TRUE(receiver.engine.ProcessInput(sender.owner.wire).ok());
  ASSERT_EQ(receiver.messages.size(), 1u);
  EXPECT_EQ(receiver.messages[0], HandshakeMessage(11, body));
}

TEST(RecordLayer, CompletesRecordsAndMessagesFromLaterReads) {
  const std::string first = HandshakeMessage(2, "server hello");
  const std::string second = HandshakeMessage(14, "");
  const std::string third = HandshakeMessage(11, std::string(300, 'c'));
  // One record holds two messages, 16 and 4 bytes. The third has 304 and is cut into 2, 100 and
  // 202, so its first record ends inside the 4-byte message header and the length can't be read
  // yet.
  std::string wire = Record(22, first + second);
  // One message over three records.
  wire += Record(22, third.substr(0, 2)) + Record(22, third.substr(2, 100)) +
          Record(22, third.substr(102));
  // Reads that end after four header bytes, and in the middle of a record; then two reads cut at
  // each place, the second holding the rest of a record and whole records behind it.
  std::vector<std::vector<size_t>> readings = {{4, 9, 30, 31, wire.size()}};
  for (size_t cut = 1; cut < wire.size(); ++cut) readings.push_back({cut, wire.size()});
  for (const std::vector<size_t>& cuts : readings) {
    SCOPED_TRACE(cuts.front());
    EngineFixture f;
    size_t at = 0;
    for (size_t cut : cuts) {
      ASSERT_TRUE(f.engine.ProcessInput(std::string_view(wire).substr(at, cut - at)).ok());
      at = cut;
    }
    ASSERT_EQ(f.messages.size(), 3u);
    EXPECT_EQ(f.messages[0], first);
    EXPECT_EQ(f.messages[1], second);
    EXPECT_EQ(f.messages[2], third);
  }
}

TEST(RecordLayer, AClientRefusesBytesThatAreNoRecord) {
  EngineFixture f;
  // The high bit of 0x80 marks an SSL 2.0 header, a form that only a server looks for; a client
  // sees an unknown record type.
  EXPECT_EQ(f.engine.ProcessInput(std::string("\x80\x2e\x01\x03\x01", 5)), error::kTlsProtocol);
  EXPECT_EQ(f.owner.last_error, "Unrecognized SSL packet data received.");
}

TEST(RecordLayer, ReadsNothingMoreAfterAFailure) {
  EngineFixture f;
  f.Establish();
  EXPECT_EQ(f.engine.ProcessInput(Record(23, "in the clear")), error::kTlsProtocol);
  // This record would be well formed on its own; it is refused because the first failure sticks.
  EXPECT_EQ(f.engine.ProcessInput(Record(22, HandshakeMessage(0, ""))), error::kTlsProtocol);
  EXPECT_TRUE(f.messages.empty());
  size_t accepted = 0;
  EXPECT_EQ(f.engine.Send("after the alert", accepted), error::kNotConnected);
  // Only the unexpected_message alert left, and no close_notify after it.
  ASSERT_TRUE(f.engine.Close(Status::Ok(), false).ok());
  // The alert is level 2, fatal, and 0x0a, unexpected_message. Its record says 0x0301 because no
  // version was set and the engine is not in TLS 1.3.
  EXPECT_EQ(f.owner.wire, Record(21, std::string("\x02\x0a", 2), 0x0301));
}

TEST(RecordLayer, ActsOnAlertsByLevel) {
  EngineFixture f;
  // Level 1 is a warning: it is reported and the connection goes on, so the same engine can take
  // the fatal alert below.
  ASSERT_TRUE(f.engine.ProcessInput(Record(21, std::string("\x01\x5a", 2))).ok());
  EXPECT_EQ(f.owner.statuses.back(), "Warning Alert: USER_CANCELED");

  EXPECT_EQ(f.engine.ProcessInput(Record(21, std::string("\x02\x28", 2))), error::kTlsVerification);
  EXPECT_EQ(f.owner.last_error, "Received fatal alert: HANDSHAKE_FAILURE");
}

TEST(RecordLayer, RefusesARecordPastItsLimitFromItsHeaderAlone) {
  // RFC 5246 6.2.1 and RFC 8446 5.1: 2^14 bytes in the clear; protected, 2^14 + 256 in TLS 1.3
  // (RFC 8446 5.2) and 2^14 + 2048 before it (RFC 5246 6.2.3). The header is enough to tell.
  const struct {
    const char* name;
    bool tls13;
    bool keyed;
    size_t longest;
  } kCases[] = {
      {"in the clear", false, false, 16384},
      {"a TLS 1.3 hello in the clear", true, false, 16384},
      {"protected, TLS 1.3", true, true, 16640},
      {"protected, TLS 1.2", false, true, 18432},
  };
  for (const auto& c : kCases) {
    // The longest length allowed, one more, and the most a 16-bit length field can say.
    for (const size_t length : {c.longest, c.longest + 1, size_t{65535}}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << length);
      EngineFixture f;
      f.engine.set_tls13(c.tls13);
      if (c.keyed) f.engine.InstallReadState(Keyed(0x1301, kKey16, kIv12));
      // Only the five header bytes are fed. A length within the limit leaves the engine waiting
      // for the body with an Ok status; one past it fails before any of the body has come.
      const std::string header = Record(22, std::string(length, '\0')).substr(0, 5);
      const Status status = f.engine.ProcessInput(header);
      if (length == c.longest) {
        EXPECT_TRUE(status.ok());
        EXPECT_EQ(f.owner.wire, "");
        continue;
      }
      EXPECT_EQ(status, error::kTlsProtocol);
      EXPECT_EQ(f.owner.last_error, "The peer sent a record that is too long.");
      // 0x16 is record_overflow. It goes out in the clear because only the read side has keys.
      EXPECT_EQ(f.owner.wire, Record(21, std::string("\x02\x16", 2), c.tls13 ? 0x0303 : 0x0301));
    }
  }
}

TEST(RecordLayer, HoldsWhatAProtectedRecordOpensToTheLimitsOfItsVersion) {
  // Sealed by Python's cryptography: TLS 1.3 records with ChaCha20-Poly1305 whose inner plaintext
  // (content, type, padding) is 2^14 + 1 bytes and one byte more (RFC 8446 5.4); a TLS 1.2 AES-GCM
  // record of 2^14 + 1 bytes (RFC 5246 6.2.1).
  const std::string script = R"(
import sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305
key32, key16, iv, salt, inner = sys.stdin.read().split()
if inner == 'tls12':
    plain = b'g' * 16385
    header = bytes([23, 3, 3]) + (len(plain) + 24).to_bytes(2, 'big')
    explicit = bytes(8)
    aad = bytes(8) + bytes([23, 3, 3]) + len(plain).to_bytes(2, 'big')
    sealed = explicit + AESGCM(bytes.fromhex(key16)).encrypt(bytes.fromhex(salt) + explicit, plain, aad)
else:
    plain = bytes.fromhex(inner.split('*')[0]) * int(inner.split('*')[1]) + bytes.fromhex(inner.split('*')[2])
    header = bytes([23, 3, 3]) + (len(plain) + 16).to_bytes(2, 'big')
    sealed = ChaCha20Poly1305(bytes.fromhex(key32)).encrypt(bytes.fromhex(iv), plain, header)
print((header + sealed).hex())
)";
  const std::string salt = FromHex("01020304");
  const struct {
    const char* name;
    // Word for the script: tls12, or a unit in hex, its count and a hex tail. 61*16384*17 is 16384
    // letters a and the inner type 0x17; a tail of 1700 adds one zero of padding.
    std::string inner;
    const char* alert;
    size_t delivered;
  } kCases[] = {
      {"2^14 bytes of data and the type", "61*16384*17", nullptr, 16384},
      {"and one byte of padding", "61*16384*1700", "\x02\x16", 0},
      {"TLS 1.2, 2^14 + 1 bytes", "tls12", "\x02\x16", 0},
  };
  // All three pass the length check on their header: 16386 + 16 = 16402 is under 16640, and 16385
  // + 24 = 16409 is under 18432. The limit that refuses the last two is the one on the opened
  // content.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const bool tls13 = c.inner != "tls12";
    EngineFixture f;
    f.engine.set_tls13(tls13);
    f.engine.set_record_version(0x0303);
    // TLS 1.3 keys take the whole 12-byte IV; the TLS 1.2 GCM suite takes a 4-byte salt and finds
    // the other 8 bytes in each record.
    f.engine.InstallReadState(tls13 ? Keyed(0x1303, kKey32, kIv12) : Keyed(0xC02F, kKey16, salt));
    f.Establish();
    const Status status = f.engine.ProcessInput(
        FromHex(Python(script, ToHex(kKey32) + " " + ToHex(kKey16) + " " + ToHex(kIv12) + " " +
                                   ToHex(salt) + " " + c.inner)));
    // Nothing of an oversized record may reach the application, not even its first 16384 bytes.
    EXPECT_EQ(f.owner.delivered.size(), c.delivered);
    if (!c.alert) {
      EXPECT_TRUE(status.ok()) << f.owner.last_error;
      continue;
    }
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(f.owner.wire, Record(21, std::string(c.alert, 2)));
  }
}

TEST(RecordLayer, Tls13RefusesRecordsOfAnotherTypeInsideAHandshakeMessage) {
  // RFC 8446 section 5.1: a KeyUpdate cut in two records, with nothing or another record between.
  const std::string key_update = HandshakeMessage(24, std::string(1, '\0'));
  RecordState keys = Keyed(0x1301, kKey16, kIv12);
  // These keys also go straight to SealTls13Record, without an engine to install them, so the flag
  // is set by hand.
  keys.active = true;
  const auto sealed = [&](uint64_t sequence, ContentType type, std::string_view fragment) {
    // A copy, so that each record gets the sequence number it needs and keys stays at its start.
    RecordState state = keys;
    state.sequence = sequence;
    return test::SealTls13Record(state, type, fragment);
  };
  const struct {
    const char* name;
    std::string between;
  } kCases[] = {
      {"nothing", ""},
      {"application data", sealed(1, ContentType::kApplicationData, "x")},
      {"a warning alert", sealed(1, ContentType::kAlert, std::string("\x01\x5a", 2))},
      {"a ChangeCipherSpec", Record(20, "\x01")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EngineFixture f;
    f.engine.set_tls13(true);
    f.engine.InstallReadState(keys);
    // A ChangeCipherSpec travels unprotected and uses up no sequence number, so the second half is
    // number 1 there as with nothing between; behind a protected record it is number 2. A wrong
    // number would fail the tag, and the case would be refused for that instead.
    const uint64_t last = c.between.empty() || c.between[0] == 20 ? 1 : 2;
    const Status status = f.engine.ProcessInput(
        sealed(0, ContentType::kHandshake, key_update.substr(0, 2)) + c.between +
        sealed(last, ContentType::kHandshake, key_update.substr(2)));
    if (c.between.empty()) {
      EXPECT_TRUE(status.ok()) << f.owner.last_error;
      EXPECT_EQ(f.messages, std::vector<std::string>{key_update});
      continue;
    }
    EXPECT_EQ(status, error::kTlsProtocol);
    EXPECT_TRUE(f.messages.empty());
    EXPECT_EQ(f.owner.delivered, "");
    EXPECT_EQ(f.owner.wire, Record(21, std::string("\x02\x0a", 2)));
  }
}

TEST(RecordLayer, Tls13ServerRefusesApplicationDataBeforeTheClientsFinished) {
  // RFC 8446 section 2: the client's application data follows its Finished; under its handshake
  // keys even an empty record is out of place.
  RecordState keys = Keyed(0x1301, kKey16, kIv12);
  keys.active = true;
  // The empty fragment still makes a real record, since the inner type and the tag are sealed with
  // it.
  for (const std::string_view data : {std::string_view("GET /"), std::string_view()}) {
    for (const bool established : {false, true}) {
      SCOPED_TRACE(testing::Message() << data.size() << " bytes, established " << established);
      test::RecordingOwner owner;
      std::vector<std::string> messages;
      TlsEngine engine;
      engine.LoadSettings(&owner, TlsRole::kServer);
      engine.SetHandshake(std::make_unique<test::RecordingHandshake>(messages));
      ASSERT_TRUE(engine.StartHandshake().ok());
      engine.set_tls13(true);
      engine.InstallReadState(keys);
      if (established) {
        // Stands in for the client's Finished. It is the only difference between the two runs: the
        // same record under the same keys is refused without it and taken with it.
        ASSERT_TRUE(engine.NotifyHandshakeDone().ok());
      }
      const Status status =
          engine.ProcessInput(test::SealTls13Record(keys, ContentType::kApplicationData, data));
      EXPECT_EQ(status.ok(), established) << owner.last_error;
      EXPECT_EQ(owner.delivered, established ? data : "");
      EXPECT_EQ(owner.wire, established ? "" : Record(21, std::string("\x02\x0a", 2)));
    }
  }
}

TEST(RecordLayer, AnswersAnAlertRecordThatHoldsNoAlert) {
  // An empty alert record is out of place (RFC 8446 section 5.1); a cut one does not decode.
  const struct {
    std::string fragment;
    const char* alert;
  } kCases[] = {{"", "\x02\x0a"}, {"\x01", "\x02\x32"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fragment.size());
    EngineFixture f;
    EXPECT_EQ(f.engine.ProcessInput(Record(21, c.fragment)), error::kTlsProtocol);
    EXPECT_EQ(f.owner.wire, Record(21, std::string(c.alert, 2), 0x0301));
  }
}

TEST(RecordLayer, RefusesAHandshakeMessageLongerThanItsKindCanBe) {
  // The 24-bit length of a message is judged as soon as its header is in, whatever follows.
  const auto header = [](uint8_t type, size_t length) {
    // Keeps the type and the 24-bit length and drops the body, so the engine has only the
    // announced length to go by.
    return HandshakeMessage(type, std::string(length, '\0')).substr(0, 4);
  };
  const struct {
    const char* name;
    std::string wire;
    bool refused;
  } kCases[] = {
      {"a Certificate of 16 MB", Record(22, header(11, 0xFFFFFF)), true},
      {"a Certificate of 256 KB", Record(22, header(11, 262144)), false},
      {"a Certificate just past it", Record(22, header(11, 262145)), true},
      {"its header over two records",
       Record(22, header(11, 0xFFFFFF).substr(0, 2)) + Record(22, header(11, 0xFFFFFF).substr(2)),
       true},
      {"a Finished of 65 bytes", Record(22, header(20, 65)), true},
      {"a Finished of 48 bytes", Record(22, header(20, 48)), false},
      {"a ServerHelloDone with a body", Record(22, HandshakeMessage(14, "x")), true},
      {"a ServerHello of 64 KB", Record(22, header(2, 65536)), false},
      {"a ServerHello past what its fields hold", Record(22, header(2, 70000)), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EngineFixture f;
    const Status status = f.engine.ProcessInput(c.wire);
    // An accepted header leaves the engine waiting for a body that never comes, which is no error.
    if (!c.refused) {
      EXPECT_TRUE(status.ok()) << f.owner.last_error;
      EXPECT_EQ(f.owner.wire, "");
      continue;
    }
    EXPECT_EQ(status, error::kTlsProtocol);
    EXPECT_EQ(f.owner.last_error, "The peer sent a handshake message that is too long.");
    // The alert is decode_error, where a record past its limit gets record_overflow.
    EXPECT_EQ(f.owner.wire, Record(21, std::string("\x02\x32", 2), 0x0301));
    EXPECT_TRUE(f.messages.empty());
  }
}

TEST(RecordLayer, StaysWithinItsMemoryBoundWhileAPeerFloodsIt) {
  // Each flood is offered without end (256 MiB at most); the engine must end it, holding little.
  const struct {
    const char* name;
    std::string start;
    std::string unit;
  } kCases[] = {
      {"empty_records", "", Record(22, "")},
      {"warning_alerts", "", Record(21, std::string("\x01\x5a", 2))},
      {"record_past_its_limit", Record(22, std::string(65535, 'r')).substr(0, 5),
       std::string(16384, 'r')},
      // Certificates of the largest length taken, one after another.
      {"long_handshake_messages", "",
       Record(22, HandshakeMessage(11, std::string(262144, 'c')).substr(0, 16384))},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string chunk;
    while (chunk.size() < 65536) chunk += c.unit;
    EngineFixture f;
    // Created after the chunk and the engine, so their memory is not taken for growth under the
    // flood.
    const test::PeakGrowth growth;
    Status status = f.engine.ProcessInput(c.start);
    // Ends at the first refusal or after 256 MiB, so an engine that takes everything fails the
    // check below instead of running forever.
    for (size_t fed = 0; status.ok() && fed < (size_t{256} << 20); fed += chunk.size()) {
      status = f.engine.ProcessInput(chunk);
    }
    EXPECT_FALSE(status.ok());
    test::ExpectHostileGrowthBounded(growth, c.name);
  }
}

TEST(RecordLayer, TakesTheSsl2FormOnlyForAServersFirstClientHello) {
  // A header of the SSL 2.0 form that announces nothing, then bytes.
  const std::string ssl2 = std::string("\x80\x00\x16\x03\x03", 5);
  for (const bool keyed : {false, true}) {
    SCOPED_TRACE(keyed ? "under keys" : "first record");
    test::RecordingOwner owner;
    std::vector<std::string> messages;
    TlsEngine engine;
    engine.LoadSettings(&owner, TlsRole::kServer);
    engine.SetHandshake(std::make_unique<test::RecordingHandshake>(messages));
    ASSERT_TRUE(engine.StartHandshake().ok());
    // Keys in force mean the first record is past, so the same five bytes lose their SSL 2.0
    // reading.
    if (keyed) {
      engine.set_record_version(0x0303);
      engine.InstallReadState(Keyed(0x0035, kKey32, std::string(16, '\0'), kMacKey20));
    }
    EXPECT_FALSE(engine.ProcessInput(ssl2).ok());
    // Both runs fail; only the text tells whether the SSL 2.0 form was recognized.
    EXPECT_EQ(owner.last_error,
              keyed ? "Unrecognized SSL packet data received." : "SSL 2.0 not supported");
  }
}

TEST(RecordLayer, EndsAFloodOfRecordsThatCarryNothing) {
  const std::string warning = Record(21, std::string("\x01\x5a", 2));
  const std::string empty_handshake = Record(22, "");
  for (const std::string& unit : {warning, empty_handshake}) {
    std::string flood;
    for (int i = 0; i < 32; ++i) flood += unit;
    {
      // 32 in a row are taken, and a record with content starts the count again.
      EngineFixture f;
      ASSERT_TRUE(f.engine.ProcessInput(flood).ok()) << f.owner.last_error;
      // 64 empty records in all, but never more than 32 in a row: the ServerHello between them
      // sets the count back.
      ASSERT_TRUE(f.engine.ProcessInput(Record(22, HandshakeMessage(2, "x")) + flood).ok());
    }
    EngineFixture f;
    // The 33rd in a row is one too many.
    EXPECT_EQ(f.engine.ProcessInput(flood + unit), error::kTlsProtocol);
    EXPECT_EQ(f.owner.last_error, "The peer sent too many records that carry nothing.");
    EXPECT_EQ(f.owner.wire, Record(21, std::string("\x02\x0a", 2), 0x0301));
  }
  // Empty application records, protected, once the session is up.
  EngineFixture sender;
  sender.engine.set_record_version(0x0303);
  // Write keys here and read keys below are the same, so what the sender seals the receiver opens,
  // record by record from the same starting sequence number.
  sender.engine.InstallWriteState(Keyed(0x0035, kKey32, std::string(16, '\0'), kMacKey20));
  for (int i = 0; i < 33; ++i) {
    // SendRecord sits below Send, so the sender needs no finished handshake and can write a record
    // with no content.
    ASSERT_TRUE(sender.engine.SendRecord(ContentType::kApplicationData, 0x0303, "").ok());
  }
  EngineFixture f;
  f.engine.set_record_version(0x0303);
  f.engine.InstallReadState(Keyed(0x0035, kKey32, std::string(16, '\0'), kMacKey20));
  f.Establish();
  EXPECT_EQ(f.engine.ProcessInput(sender.owner.wire), error::kTlsProtocol);
  EXPECT_EQ(f.owner.last_error, "The peer sent too many records that carry nothing.");
}

TEST(RecordLayer, AnswersCloseNotifyOnceAndDiscardsWhatFollows) {
  EngineFixture f;
  f.Establish();
  const std::string close_notify = Record(21, std::string("\x01\x00", 2));
  // Three records in one read: the first closes the reading side, and the data and the second
  // close_notify behind it are dropped without an error.
  ASSERT_TRUE(f.engine.ProcessInput(close_notify + Record(23, "after close") + close_notify).ok());
  ASSERT_TRUE(f.engine.ProcessInput(Record(23, "later")).ok());
  EXPECT_EQ(f.engine.phase(), kPhaseClosed);
  EXPECT_EQ(f.owner.delivered, "");
  // One close_notify answers two received ones.
  EXPECT_EQ(f.owner.wire, Record(21, std::string("\x01\x00", 2), 0x0301));
}

TEST(RecordLayer, ClosesBySayingWhyOrWithCloseNotify) {
  {
    EngineFixture f;
    // The handshake was never finished, so this close is an error, 276, even though the status
    // passed in is Ok.
    ASSERT_TRUE(f.engine.Close(Status::Ok(), true).ok());
    EXPECT_EQ(f.owner.last_error, "Remote host disconnected during SSL negotiation.");
    EXPECT_EQ(f.owner.errors,
              (std::vector<std::string>{"276 Remote host disconnected during SSL negotiation."}));
    EXPECT_EQ(f.engine.state(), kTlsIdle);
  }
  {
    // A handshake that failed already keeps its own text, and nothing more is raised.
    EngineFixture f;
    EXPECT_EQ(f.engine.Fail(error::kTlsCertificateRefused, "Bad certificate."),
              error::kTlsCertificateRefused);
    // Clears the traces of Fail, so what is found below comes from Close alone.
    f.owner.errors.clear();
    f.owner.last_error.clear();
    ASSERT_TRUE(f.engine.Close(Status::Ok(), true).ok());
    // Close reports the text kept from the failure rather than the general one about a lost
    // connection.
    EXPECT_EQ(f.owner.last_error, "Bad certificate.");
    EXPECT_TRUE(f.owner.errors.empty());
  }
  {
    EngineFixture f;
    f.Establish();
    ASSERT_TRUE(f.engine.Close(Status::Ok(), false).ok());
    EXPECT_EQ(f.owner.wire, Record(21, std::string("\x01\x00", 2), 0x0301));
    size_t accepted = 0;
    EXPECT_EQ(f.engine.Send("late", accepted), error::kNotConnected);
  }
}

TEST(RecordLayer, RefusesApplicationDataInTheClear) {
  EngineFixture f;
  EXPECT_EQ(f.engine.ProcessInput(Record(23, "hello")), error::kTlsProtocol);
  EXPECT_EQ(f.owner.wire, Record(21, std::string("\x02\x0a", 2), 0x0301));
}

TEST(RecordLayer, Tls13RecordsDecryptWithAnIndependentAesGcm) {
  EngineFixture f;
  f.engine.set_tls13(true);
  f.engine.InstallWriteState(Keyed(0x1301, kKey16, kIv12));
  f.Establish();
  size_t accepted = 0;
  ASSERT_TRUE(f.engine.Send(std::string(100, 'a'), accepted).ok());
  ASSERT_TRUE(f.engine.Send("second", accepted).ok());
  const auto records = f.owner.Records();
  ASSERT_EQ(records.size(), 2u);
  // 0x75 = 117: 100 bytes of data, one for the inner type and 16 of tag. The header says
  // application data and 0x0303 whatever is inside.
  EXPECT_EQ(ToHex(records[0].substr(0, 5)), "1703030075");

  // Each nonce is the IV with the record's number XORed into its end, and the header is the
  // additional data. decrypt raises on a bad tag, so a wrong counter or header leaves the output
  // short.
  const std::string script = R"(
import sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
key, iv, *records = [bytes.fromhex(x) for x in sys.stdin.read().split()]
for seq, record in enumerate(records):
    nonce = bytes(a ^ b for a, b in zip(iv, seq.to_bytes(12, 'big')))
    print(AESGCM(key).decrypt(nonce, record[5:], record[:5]).hex())
)";
  const std::string out = Python(script, ToHex(kKey16) + " " + ToHex(kIv12) + " " +
                                             ToHex(records[0]) + " " + ToHex(records[1]));
  // The 0x17 behind each text is the inner content type, sealed with the data.
  EXPECT_EQ(out, ToHex(std::string(100, 'a') + "\x17") + "\n" + ToHex(std::string("second\x17")));
}

TEST(RecordLayer, Tls13ReadsRecordsSealedByAnIndependentChaCha20Poly1305) {
  EngineFixture f;
  f.engine.set_tls13(true);
  f.engine.InstallReadState(Keyed(0x1303, kKey32, kIv12));
  f.Establish();
  // The second record carries zeros of padding after its type, which are stripped.
  const std::string script = R"(
import sys
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
key, iv = [bytes.fromhex(x) for x in sys.stdin.read().split()]
out = b''
for seq, inner in enumerate([b'hello \x17', b'data\x17\x00\x00']):
    header = bytes([23, 3, 3]) + (len(inner) + 16).to_bytes(2, 'big')
    nonce = bytes(a ^ b for a, b in zip(iv, seq.to_bytes(12, 'big')))
    out += header + ChaCha20Poly1305(key).encrypt(nonce, inner, header)
print(out.hex())
)";
  const std::string wire = FromHex(Python(script, ToHex(kKey32) + " " + ToHex(kIv12)));
  ASSERT_TRUE(f.engine.ProcessInput(wire).ok());
  EXPECT_EQ(f.owner.delivered, "hello data");

  // A flipped bit fails the tag: bad_record_mac.
  std::string tampered = wire;
  // Index 7 lies behind the 5 header bytes, so the flip hits the ciphertext.
  tampered[7] ^= 1;
  EngineFixture g;
  g.engine.set_tls13(true);
  g.engine.InstallReadState(Keyed(0x1303, kKey32, kIv12));
  EXPECT_FALSE(g.engine.ProcessInput(tampered).ok());
  EXPECT_EQ(g.owner.wire, Record(21, std::string("\x02\x14", 2)));
  EXPECT_EQ(g.owner.statuses.back(), "AEAD decrypt failed.");
}

TEST(RecordLayer, Tls13RefusesPlaintextOnceKeysAreInForce) {
  const std::string change_cipher_spec = Record(20, "\x01");
  {
    // The ChangeCipherSpec of middlebox compatibility is dropped until the peer's Finished.
    EngineFixture f;
    f.engine.set_tls13(true);
    f.engine.InstallReadState(Keyed(0x1301, kKey16, kIv12));
    EXPECT_TRUE(f.engine.ProcessInput(change_cipher_spec).ok());
    // From here on the same bytes that were dropped a moment ago are refused.
    f.engine.NotePeerFinished();
    EXPECT_EQ(f.engine.ProcessInput(change_cipher_spec), error::kTlsProtocol);
  }
  // RFC 8446 section 5: a ChangeCipherSpec other than the one byte 1 is refused.
  const std::string injected[] = {Record(21, std::string("\x01\x00", 2)),
                                  Record(22, HandshakeMessage(20, std::string(32, 'f'))),
                                  Record(20, "\x01\x01"), Record(20, "\x02")};
  {
    // A fatal alert in the clear comes from a peer that has no keys yet: taken, not answered.
    EngineFixture f;
    f.engine.set_tls13(true);
    f.engine.InstallReadState(Keyed(0x1301, kKey16, kIv12));
    EXPECT_EQ(f.engine.ProcessInput(Record(21, std::string("\x02\x30", 2))),
              error::kTlsVerification);
    EXPECT_EQ(f.owner.last_error, "Received fatal alert: UNKNOWN_CA");
    EXPECT_EQ(f.owner.wire, "");
  }
  for (const std::string& record : injected) {
    SCOPED_TRACE(ToHex(record.substr(0, 1)));
    EngineFixture f;
    f.engine.set_tls13(true);
    f.engine.InstallReadState(Keyed(0x1301, kKey16, kIv12));
    EXPECT_EQ(f.engine.ProcessInput(record), error::kTlsProtocol);
    EXPECT_TRUE(f.messages.empty());
    // An unprotected close_notify proves nothing about the peer, so it must not pass for an
    // orderly end of the stream.
    EXPECT_NE(f.engine.phase(), kPhaseClosed);
    EXPECT_EQ(f.owner.wire, Record(21, std::string("\x02\x0a", 2)));
  }
}

TEST(RecordLayer, Tls12GcmRecordsCarryTheSequenceAsExplicitNonce) {
  EngineFixture f;
  f.engine.set_record_version(0x0303);
  const std::string salt = FromHex("01020304");
  f.engine.InstallWriteState(Keyed(0xC02F, kKey16, salt));
  f.Establish();
  size_t accepted = 0;
  ASSERT_TRUE(f.engine.Send(std::string(100, 'g'), accepted).ok());
  const auto records = f.owner.Records();
  ASSERT_EQ(records.size(), 1u);
  // 124 = 8 bytes of explicit nonce + 100 of data + 16 of tag.
  EXPECT_EQ(records[0].size(), 5u + 124);
  // The script takes the 8 explicit bytes both as the end of the nonce and as the sequence number
  // in the additional data, so it opens the record only if the two are the same. The length in
  // that data is the plaintext's, hence the 24 bytes taken off.
  const std::string script = R"(
import sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
key, salt, record = [bytes.fromhex(x) for x in sys.stdin.read().split()]
explicit = record[5:13]
aad = explicit + record[0:3] + (len(record) - 5 - 24).to_bytes(2, 'big')
print(explicit.hex(), AESGCM(key).decrypt(salt + explicit, record[13:], aad).hex())
)";
  EXPECT_EQ(Python(script, ToHex(kKey16) + " " + ToHex(salt) + " " + ToHex(records[0])),
            "0000000000000000 " + ToHex(std::string(100, 'g')));
}

TEST(RecordLayer, Tls12CbcRecordsPadMinimallyBehindARandomIv) {
  EngineFixture f;
  f.engine.set_record_version(0x0303);
  f.engine.InstallWriteState(Keyed(0x002F, kKey16, std::string(16, '\0'), kMacKey20));
  f.Establish();
  size_t accepted = 0;
  ASSERT_TRUE(f.engine.Send("x", accepted).ok());
  ASSERT_TRUE(f.engine.Send(std::string(11, 'y'), accepted).ok());
  const auto records = f.owner.Records();
  ASSERT_EQ(records.size(), 2u);
  // 16 IV + 1 + 20 MAC = 37, padding 10 (eleven bytes of 10): 48. 16 + 11 + 20 = 47: padding 0.
  EXPECT_EQ(records[0].size(), 5u + 48);
  EXPECT_EQ(records[1].size(), 5u + 48);
  // The last plaintext byte says how many padding bytes precede it. The script cuts content and
  // MAC apart by it, computes the MAC again over sequence number, header and content, and prints
  // the content, the count, whether the padding bytes all hold that count, and whether the MAC
  // agrees.
  const std::string script = R"(
import sys, hmac, hashlib
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
key, mac_key, *records = [bytes.fromhex(x) for x in sys.stdin.read().split()]
for seq, record in enumerate(records):
    body = record[5:]
    # The record's first block is the IV of the rest (RFC 5246 6.2.3.2).
    d = Cipher(algorithms.AES(key), modes.CBC(body[:16])).decryptor()
    plain = d.update(body[16:]) + d.finalize()
    pad = plain[-1]
    content = plain[:len(plain) - pad - 1 - 20]
    mac = plain[len(content):len(content) + 20]
    header = seq.to_bytes(8, 'big') + record[0:3] + len(content).to_bytes(2, 'big')
    good = hmac.new(mac_key, header + content, hashlib.sha1).digest() == mac
    print(content.hex(), pad, plain[-pad - 1:] == bytes([pad]) * (pad + 1), good)
)";
  EXPECT_EQ(Python(script, ToHex(kKey16) + " " + ToHex(kMacKey20) + " " + ToHex(records[0]) + " " +
                               ToHex(records[1])),
            "78 10 True True\n" + ToHex(std::string(11, 'y')) + " 0 True True");
  // Explicit IVs are random, not a clock and a counter.
  EXPECT_NE(records[0].substr(5, 16), records[1].substr(5, 16));
}

TEST(RecordLayer, CbcRecordsRoundTripAndRefuseTampering) {
  EngineFixture sender;
  sender.engine.set_record_version(0x0303);
  sender.engine.InstallWriteState(Keyed(0x0035, kKey32, std::string(16, '\0'), kMacKey20));
  sender.Establish();
  size_t accepted = 0;
  ASSERT_TRUE(sender.engine.Send("attack at dawn", accepted).ok());
  const std::string good = sender.owner.wire;

  // Opens one wire with a fresh engine, because a failure would stop it from reading the next and
  // the good record was sealed as number 0. owner_out points into the fixture, so the fixture is
  // returned too and has to outlive it.
  auto receive = [&](const std::string& wire, test::RecordingOwner*& owner_out) {
    auto f = std::make_unique<EngineFixture>();
    f->engine.set_record_version(0x0303);
    f->engine.InstallReadState(Keyed(0x0035, kKey32, std::string(16, '\0'), kMacKey20));
    const Status status = f->engine.ProcessInput(wire);
    owner_out = &f->owner;
    return std::pair<Status, std::unique_ptr<EngineFixture>>(status, std::move(f));
  };
  test::RecordingOwner* owner = nullptr;
  auto [status, fixture] = receive(good, owner);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(owner->delivered, "attack at dawn");

  std::string flipped = good;
  flipped[5 + 20] ^= 1;  // a content byte, in the block after the IV
  // Too short for IV, MAC and padding: one block.
  const std::string short_record = Record(23, std::string(16, 'q'));
  const std::string ragged = Record(23, std::string(50, 'q'));
  for (const std::string& wire : {flipped, short_record, ragged}) {
    auto [refused, f] = receive(wire, owner);
    EXPECT_EQ(refused, error::kTlsVerification);
    // The text may name the MAC or the padding, but the status and the alert below are the same
    // for all three: the peer must not learn from the wire which check failed.
    EXPECT_TRUE(owner->last_error == "Invalid MAC found in encrypted packet" ||
                owner->last_error == "Invalid padding found in encrypted packet")
        << owner->last_error;
    EXPECT_EQ(owner->wire, Record(21, std::string("\x02\x14", 2), 0x0301));
    EXPECT_EQ(owner->delivered, "");
  }
}

TEST(RecordLayer, LogsRecordsWithTheirDescription) {
  EngineFixture f;
  f.engine.own_settings().log_packets = true;
  ASSERT_TRUE(f.engine.ProcessInput(Record(22, HandshakeMessage(2, "sh"))).ok());
  ASSERT_EQ(f.owner.statuses.size(), 1u);
  // 11 = 5 of record header + 4 of message header + 2 of body; the dump below shows them all.
  const std::string header = "[TLS] Incoming Handshake Protocol: Server Hello (11 bytes)\r\n";
  EXPECT_EQ(f.owner.statuses[0].substr(0, header.size()), header);
  EXPECT_NE(f.owner.statuses[0].find("00000000  16 03 03 00 06 02 00 00 02 73 68"),
            std::string::npos);

  // The message log shows what goes into a sealed record, and no key.
  EngineFixture m;
  m.engine.own_settings().log_packets = true;
  m.engine.set_tls13(true);
  m.engine.InstallWriteState(Keyed(0x1301, kKey16, kIv12));
  m.Establish();
  size_t accepted = 0;
  ASSERT_TRUE(m.engine.Send("hi", accepted).ok());
  // The sizes follow one record: 2 bytes of data, 3 with the inner type, 19 = 0x13 with the 16 of
  // tag, as the additional data says. Sequence number 0 leaves the nonce equal to the IV.
  const std::vector<std::string> titles = {
      "==AEAD plainText==(2 bytes)\r\n68 69 ", "==AEAD plainTextWithPadding==(3 bytes)",
      "==AEAD encrypt Nonce==(12 bytes)\r\nA0 A1 A2",
      "==AEAD encrypt additional_data==(5 bytes)\r\n17 03 03 00 13",
      "==AEAD encrypted data+tag==(19 bytes)"};
  // The same switch turns on the record log, whose lines stand apart.
  std::vector<std::string> messages;
  for (const std::string& line : m.owner.statuses) {
    EXPECT_EQ(line.find(test::ToHex(kKey16)), std::string::npos);
    if (!line.starts_with("[TLS] ")) messages.push_back(line);
  }
  // An exact count, so a message beyond these five fails the test as well.
  ASSERT_EQ(messages.size(), titles.size());
  for (size_t i = 0; i < titles.size(); ++i) {
    EXPECT_EQ(messages[i].substr(0, titles[i].size()), titles[i]);
  }
}

}  // namespace
}  // namespace vellumark
