/*
 * Drives a TLS server engine with client messages built by hand and checks how it refuses, falls
 * back or answers. Hello turns its fields into a ClientHello, Feed() wraps a message in a record
 * for the engine, and what the engine writes and reports lands in owner, where SentAlert(), Said()
 * and ServerRandom() look for it. A test that needs another handshake sets one up on the same
 * engine, by SetUp() or the same steps, and replaces owner so that the results of one case do not
 * count in the next.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "../engine_harness.h"
#include "keys/errors.h"
#include "support/certificates.h"
#include "support/expect.h"
#include "tls/handshake/handshake_codecs.h"
#include "tls/handshake/key_exchange.h"
#include "tls/handshake/server_handshake.h"
#include "tls/handshake/session_cache.h"
#include "tls/handshake/session_ticket.h"

namespace vellumark {
namespace {

using test::HandshakeMessage;
using test::Record;

/// A ClientHello as a client of either family writes it, to be bent by each case.
struct Hello {
  // This is legacy_version. It decides alone when versions is empty, since the supported_versions
  // extension is then left out.
  int version = 0x0303;
  std::vector<int> versions = {0x0304, 0x0303};
  std::vector<int> suites = {0x1301, 0xC02F, 0x009C};
  std::vector<int> compression = {0};
  std::vector<int> groups = {29, 23};
  /// The groups that get a share.
  std::vector<int> shares = {29};
  /// The key bytes of those shares, in place of freshly made ones.
  std::vector<std::string> share_keys;
  // False leaves the extension out, while an empty schemes list still writes it. A TLS 1.2
  // handshake treats the two differently: the first is signed with SHA-1, the second is refused
  // with alert 50.
  bool signature_algorithms = true;
  std::vector<int> schemes = {0x0804, 0x0403};
  /// The bodies of extended_master_secret and ec_point_formats; absent when empty.
  std::optional<std::string> extended_master_secret;
  std::optional<std::string> point_formats;
  std::string renegotiation_info;
  bool with_renegotiation_info = false;
  /// A pre_shared_key body, written last as RFC 8446 section 4.2.11 demands.
  std::string pre_shared_key;

  // Gives the whole handshake message, header included. Random and session id are fixed bytes, so
  // that a test can put a session into the cache under the id that the hello will carry, 32 bytes
  // of 0x17.
  std::string Message() const {
    ClientHelloMessage hello;
    hello.version = version;
    hello.random.Assign(std::string(32, '\x42'));
    hello.session_id.Assign(std::string(32, '\x17'));
    hello.cipher_suites = suites;
    hello.compression_methods = compression;
    if (!versions.empty())
      hello.extensions.Append(kSupportedVersionsExtension).WriteVersionList(versions);
    hello.extensions.Append(kSupportedGroupsExtension).WriteGroups(groups);
    if (signature_algorithms) {
      hello.extensions.Append(kSignatureAlgorithmsExtension).WriteSignatureSchemes(schemes);
    }
    if (extended_master_secret) {
      hello.extensions.Append(kExtendedMasterSecretExtension)
          .Set(kExtendedMasterSecretExtension, *extended_master_secret);
    }
    if (point_formats) {
      hello.extensions.Append(kEcPointFormatsExtension)
          .Set(kEcPointFormatsExtension, *point_formats);
    }
    std::vector<ByteString> keys;
    for (const std::string& key : share_keys) keys.emplace_back(key);
    // Given share_keys replace generated ones, so the loop then runs over an empty list. Otherwise
    // each private key is lost with exchange at the end of its turn: the hello has a valid share,
    // but the test cannot derive the shared secret.
    for (const int group : share_keys.empty() ? shares : std::vector<int>()) {
      KeyExchange exchange;
      exchange.peer_key.curve_id = KeyExchange::CurveForGroup(group);
      EXPECT_OK(exchange.GenerateEcKeys());
      ByteString key;
      EXPECT_OK(exchange.GetKeyShareBytes(key));
      keys.push_back(key);
    }
    hello.extensions.Append(kKeyShareExtension).WriteKeyShares(shares, keys);
    if (with_renegotiation_info) {
      hello.extensions.Append(kRenegotiationInfoExtension)
          .Set(kRenegotiationInfoExtension, renegotiation_info);
    }
    if (!pre_shared_key.empty()) {
      // RFC 8446 section 4.2.9 wants this extension beside pre_shared_key. Its body is a list of
      // one byte, holding mode 1, PSK with (EC)DHE.
      hello.extensions.Append(kPskKeyExchangeModesExtension)
          .Set(kPskKeyExchangeModesExtension, std::string("\x01\x01", 2));
      hello.extensions.Append(kPreSharedKeyExtension).Set(kPreSharedKeyExtension, pre_shared_key);
    }
    ByteCursor out;
    hello.Write(out);
    return HandshakeMessage(1, out.data().view());
  }
};

class ServerRefusals : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = std::make_unique<test::Pki>();
    pki_->Issue("rsa", {.key = test::KeyKind::kRsa, .subject = "/CN=localhost"});
    pki_->Issue("rsa1024", {.key = test::KeyKind::kRsa1024, .subject = "/CN=localhost"});
  }
  static void TearDownTestSuite() { pki_.reset(); }

  // Tests also call this by hand for a fresh handshake. LoadSettings() puts back the settings that
  // a former case narrowed and the rsa certificate is installed again, so a case makes its own
  // changes to either after this call, not before.
  void SetUp() override {
    engine.LoadSettings(&owner, TlsRole::kServer);
    engine.own_certificate() = test::PrivateCertificate(*pki_, "rsa");
    engine.SetHandshake(CreateServerHandshake(engine));
    ASSERT_OK(engine.StartHandshake());
  }

  // The record says handshake (22) and version 0x0301 whatever the message claims, and each call
  // sends one message in one record.
  Status Feed(const std::string& message) {
    return engine.ProcessInput(Record(22, message, 0x0301));
  }
  /// The fatal alert that the server wrote, or -1.
  int SentAlert() const {
    // A plain alert is 5 header bytes, the level and the description, 7 in all, with the
    // description at index 6. An encrypted alert is longer and is not recognized. The cast keeps
    // high codes from turning negative and looking like the -1.
    for (const std::string& record : owner.Records()) {
      if (record[0] == 21 && record.size() == 7) return static_cast<uint8_t>(record[6]);
    }
    return -1;
  }
  bool Said(std::string_view text) const {
    for (const auto& status : owner.statuses) {
      if (status.find(text) != std::string::npos) return true;
    }
    return owner.last_error.find(text) != std::string::npos;
  }
  /// The ServerHello's random: the first handshake record is the ServerHello.
  std::string ServerRandom() const {
    // The random starts 11 bytes in: 5 of record header, 4 of handshake header and 2 of version.
    // Only the first message of a record is looked at. An empty result means that no ServerHello
    // was written, which tests use to show how early a refusal came.
    for (const std::string& record : owner.Records()) {
      if (record[0] == 22 && record[5] == 2) return record.substr(5 + 6, 32);
    }
    return "";
  }

  static inline std::unique_ptr<test::Pki> pki_;
  // Declared before engine, which is given its address, so that it is destroyed after it. Tests
  // assign a new value to it, which keeps that address.
  test::RecordingOwner owner;
  TlsEngine engine;
};

TEST_F(ServerRefusals, RefusesVersionsThatAreNotEnabled) {
  const struct {
    const char* name;
    int enabled;
    int legacy;
    // When empty, the versions are taken from legacy downwards: 0x0303 counts as an offer of TLS
    // 1.2, 1.1, 1.0 and SSL 3.0, as the first expected text lists them. A filled list is used
    // instead of legacy.
    std::vector<int> versions;
    Status code;
    const char* text;
  } kCases[] = {
      {"legacy hello to a TLS 1.3-only server",
       0x3000,
       0x0303,
       {},
       error::kTlsProtocol,
       "Negotiate SSL version failed: client wants TLS1.2,TLS1.1,TLS1.0,SSL3.0"},
      {"TLS 1.0 to a TLS 1.2-only server",
       0x0C00,
       0x0301,
       {},
       error::kTlsProtocol,
       "Negotiate SSL version failed: client wants TLS1.0"},
      {"TLS 1.2 offered to a TLS 1.3-only server",
       0x3000,
       0x0303,
       {0x0303},
       error::kTlsProtocol,
       "Negotiate SSL version failed: client wants TLS1.2"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    engine.own_settings().enabled_protocols = c.enabled;
    Hello hello;
    hello.version = c.legacy;
    hello.versions = c.versions;
    EXPECT_EQ(Feed(hello.Message()), c.code);
    EXPECT_EQ(SentAlert(), 40);
    EXPECT_TRUE(Said(c.text)) << owner.last_error;
    owner = test::RecordingOwner();
  }
}

TEST_F(ServerRefusals, FallsBackFromTls13WithoutATls13Suite) {
  Hello hello;
  hello.suites = {0xC02F};
  engine.own_settings().enabled_protocols = 0x3000;
  EXPECT_EQ(Feed(hello.Message()), error::kTlsUnsupported);
  EXPECT_TRUE(Said("No TLS1.3 cipher suite is selected, disable TLS1.3"));
  EXPECT_TRUE(Said("Could not agree on tls version. Only tls 1.3 is accepted."));
  EXPECT_EQ(SentAlert(), 40);

  // With TLS 1.2 enabled too the same hello is served as TLS 1.2.
  SetUp();
  // SetUp() has reloaded the settings, so the mask of 0x3000 no longer applies.
  owner = test::RecordingOwner();
  EXPECT_OK(Feed(hello.Message())) << owner.last_error;
  EXPECT_TRUE(Said("Selected TLS Version: TLS1.2"));
}

TEST_F(ServerRefusals, RefusesHellosOfSsl2) {
  // A CLIENT-HELLO in the record format of SSL 2.0, as old clients sent for compatibility:
  // length with the high bit set, type 1, version 3.1, one cipher spec, a 16-byte challenge.
  const std::string ssl2_hello =
      test::FromHex("801C 01 0301 0003 0000 0010 00002F") + std::string(16, 'c');
  // The 28 bytes promised by 0x801C are 1 of type, 2 of version, 6 in three length fields, 3 of
  // cipher spec and 16 of challenge. They go to ProcessInput() directly, because Feed() would put
  // a TLS record header before them.
  EXPECT_EQ(engine.ProcessInput(ssl2_hello), error::kTlsUnsupported);
  EXPECT_TRUE(Said("SSL 3.0 and SSL 2.0 are not supported"));
  EXPECT_EQ(SentAlert(), 40);

  // A TLS record whose hello claims a version below SSL 3.0.
  SetUp();
  owner = test::RecordingOwner();
  Hello old;
  old.version = 0x0002;
  old.versions = {};
  EXPECT_EQ(Feed(old.Message()), error::kTlsUnsupported);
  EXPECT_TRUE(Said("SSL 2.0 not supported"));
  EXPECT_EQ(SentAlert(), -1);
}

TEST_F(ServerRefusals, MarksADowngradeInTheServerRandom) {
  const struct {
    int enabled;
    std::vector<int> versions;
    // Empty where the random must carry no mark: 0x0FC0 lacks the TLS 1.3 bits 0x3000, so TLS 1.2
    // is the best this server has and choosing it is no downgrade.
    const char* tail;
  } kCases[] = {
      {0xFFFF, {0x0303}, "444f574e47524401"},
      {0xFFFF, {0x0302}, "444f574e47524400"},
      {0x0FC0, {0x0303}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.tail);
    SetUp();
    engine.own_settings().enabled_protocols = c.enabled;
    Hello hello;
    hello.versions = c.versions;
    // 0xC013 is there for the TLS 1.1 case, since 0xC02F is a GCM suite and needs TLS 1.2.
    hello.suites = {0xC02F, 0xC013};
    ASSERT_OK(Feed(hello.Message())) << owner.last_error;
    const std::string random = ServerRandom();
    ASSERT_EQ(random.size(), 32u);
    if (*c.tail) {
      EXPECT_EQ(test::ToHex(random.substr(24)), c.tail);
    } else {
      // Seven bytes are compared because both marks share them and differ in the eighth.
      EXPECT_NE(random.substr(24, 7), "DOWNGRD");
    }
    owner = test::RecordingOwner();
  }
}

TEST_F(ServerRefusals, RefusesCompressionOnlyWhereTheVersionDemands) {
  Hello tls13;
  tls13.compression = {0, 1};
  EXPECT_EQ(Feed(tls13.Message()), error::kTlsUnsupported);
  EXPECT_EQ(SentAlert(), 40);
  EXPECT_TRUE(Said("Could not agree on a compression method"));

  SetUp();
  owner = test::RecordingOwner();
  // The copy keeps the compression list {0, 1}. TLS 1.3 allows the null method alone, while TLS
  // 1.2 is content if null is among those offered.
  Hello tls12 = tls13;
  tls12.versions = {0x0303};
  tls12.suites = {0xC02F};
  EXPECT_OK(Feed(tls12.Message())) << owner.last_error;
  EXPECT_EQ(SentAlert(), -1);
}

TEST_F(ServerRefusals, AsksForAnotherShareOnceOnly) {
  Hello hello;
  hello.groups = {23, 24};
  hello.shares = {};
  ASSERT_OK(Feed(hello.Message()));
  ASSERT_TRUE(Said("HelloRetryRequest message sent"));
  // RFC 8446 section 4.1.4: the retry names the client's first common group, secp256r1.
  const std::string retry = owner.Records().front();
  // These bytes are the type of key_share, a length of 2 and group 23. The explicit 6 is needed
  // because the literal holds zero bytes.
  EXPECT_NE(retry.find(std::string("\x00\x33\x00\x02\x00\x17", 6)), std::string::npos);
  // Fed without another SetUp(), as the server must remember that it has already asked once. An
  // unchanged hello, again with no share, now ends the handshake instead of bringing another
  // retry.
  EXPECT_EQ(Feed(hello.Message()), error::kTlsProtocol) << "still no usable share";
  EXPECT_EQ(SentAlert(), 50);
  EXPECT_TRUE(
      Said("The client's second ClientHello has again no key share of a group that both "
           "sides support (RFC 8446 section 4.1.4). Sent fatal alert: DECODE_ERROR."))
      << owner.last_error;
}

TEST_F(ServerRefusals, RefusesAKeyShareThatIsNoValueOfItsGroupBeforeTheServerHello) {
  // RFC 8446 section 4.2.8: illegal_parameter, before anything commits to the share.
  KeyExchange good;
  good.peer_key.curve_id = KeyExchange::CurveForGroup(29);
  ASSERT_OK(good.GenerateEcKeys());
  ByteString good_key;
  ASSERT_OK(good.GetKeyShareBytes(good_key));
  // ffdhe2048 values take 256 bytes and ffdhe3072 values 384, so 255 bytes are too few for the one
  // and 256 for the other. The first case shows that a hello built this way is accepted with a
  // real share.
  const struct {
    const char* name;
    int group;
    std::string key;
    bool refused;
  } kCases[] = {
      {"a fresh X25519 share", 29, std::string(good_key.view()), false},
      {"an all-zero X25519 share, which agrees on zeros", 29, std::string(32, '\0'), true},
      {"secp256r1's point at infinity", 23, std::string(1, '\0'), true},
      {"an ffdhe2048 share cut by a byte", 256, std::string(255, '\x5a'), true},
      {"an ffdhe2048 share named ffdhe3072", 257, std::string(256, '\x5a'), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    owner = test::RecordingOwner();
    SetUp();
    Hello hello;
    hello.groups = {c.group};
    hello.shares = {c.group};
    hello.share_keys = {c.key};
    const Status status = Feed(hello.Message());
    if (!c.refused) {
      ASSERT_OK(status) << owner.last_error;
      // The client sent a legacy_session_id: the ChangeCipherSpec of middlebox compatibility
      // follows the ServerHello (RFC 8446 appendix D.4).
      const auto records = owner.Records();
      ASSERT_GE(records.size(), 2u);
      EXPECT_EQ(records[0][5], 2);
      EXPECT_EQ(records[1], Record(20, "\x01"));
      continue;
    }
    EXPECT_EQ(status, error::kTlsProtocol);
    EXPECT_EQ(SentAlert(), 47);
    EXPECT_NE(owner.last_error.find("The client's key share is not a valid public value of "),
              std::string::npos)
        << owner.last_error;
    EXPECT_NE(owner.last_error.find("Sent fatal alert: ILLEGAL_PARAMETER."), std::string::npos);
    EXPECT_EQ(ServerRandom(), "") << "no ServerHello";
  }
}

TEST_F(ServerRefusals, RefusesABadPreSharedKeyExtensionAndSkipsAStrangeTicket) {
  // Two identities and one binder.
  std::string two_identities = test::FromHex(
                                   "0014 0004 41414141 00000000 0004 42424242 00000000"
                                   "0021 20") +
                               std::string(32, '\x01');
  // The identities take 0x14 bytes, two of 2 + 4 + 4, and the binders 0x21, a length byte and 32
  // bytes. The second identity has no binder, and the lists must match one to one.
  Hello mismatched;
  mismatched.pre_shared_key = two_identities;
  EXPECT_EQ(Feed(mismatched.Message()), error::kTlsProtocol);
  EXPECT_TRUE(Said("Invalid Pre-Shared Key extension"));
  EXPECT_EQ(SentAlert(), -1) << "no alert for this one";

  // A ticket that this process sealed, with a binder that is wrong: a full handshake follows.
  SetUp();
  owner = test::RecordingOwner();
  ByteString sealed;
  ASSERT_OK(SessionTicket(0x0304, 0x1301, std::string(32, 's')).Write(sealed));
  ByteCursor identities;
  // The 6 bytes on top of the ticket are its 2-byte length and the 4-byte ticket age.
  identities.WriteUInt16(static_cast<uint32_t>(sealed.size() + 6));
  identities.WriteUInt16(static_cast<uint32_t>(sealed.size()));
  identities.WriteBytes(sealed);
  identities.WriteUInt32(0);
  identities.WriteUInt16(33);
  identities.WriteUInt8(32);
  identities.WriteBytes(std::string(32, '\x02'));
  Hello wrong_binder;
  wrong_binder.pre_shared_key = std::string(identities.data().view());
  EXPECT_OK(Feed(wrong_binder.Message())) << owner.last_error;
  // A resumed handshake sends no certificate, so this status shows that the ticket was passed over
  // rather than used or refused.
  EXPECT_TRUE(Said("Certificate sent to peer"));
}

TEST_F(ServerRefusals, HoldsTheFirstRenegotiationInfoEmpty) {
  Hello hello;
  hello.versions = {0x0303};
  hello.suites = {0xC02F};
  hello.with_renegotiation_info = true;
  // A length byte of 12 and 12 bytes of verify data, which only a renegotiation could have. On a
  // first handshake this gets illegal_parameter (47).
  hello.renegotiation_info = std::string("\x0C", 1) + std::string(12, 'v');
  EXPECT_EQ(Feed(hello.Message()), error::kTlsVerification);
  EXPECT_EQ(SentAlert(), 47);
  EXPECT_TRUE(Said("Invalid EXT_RENEGOTIATION_INFO"));

  SetUp();
  owner = test::RecordingOwner();
  hello.renegotiation_info = std::string(1, '\0');
  EXPECT_OK(Feed(hello.Message())) << owner.last_error;
  // RFC 5746 section 3.6: the server answers with an empty renegotiation_info of its own.
  const std::string server_hello = owner.Records().front();
  EXPECT_NE(server_hello.find(std::string("\xFF\x01\x00\x01\x00", 5)), std::string::npos);
}

TEST_F(ServerRefusals, RefusesAClientHelloLaidOutAgainstItsRfc) {
  // A TLS 1.2 hello of one suite, then the session id and the extension block of each case.
  const auto hello = [](size_t session_id, const std::string& extensions) {
    std::string body = test::FromHex("0303") + std::string(32, 'r');
    body += static_cast<char>(session_id);
    // One suite and one compression method, the null one. The extensions argument starts with the
    // 2-byte length of the block, so that a case can state a wrong one.
    body += std::string(session_id, 's') + test::FromHex("0002 C02F 0100") + extensions;
    return HandshakeMessage(1, body);
  };
  const std::string groups = test::FromHex("000A 0004 0002 0017");
  const struct {
    const char* name;
    // In the extension past its block, the block is 8 bytes but the extension claims 16 after its
    // header: 4 lie inside and the 12 zeros supply the rest, so a check against the message's end
    // alone would let it pass. The half header is a block of 10, 8 for groups and 2 left over. The
    // last case gives the suites 12 bytes, so that its final 00 is read as the count of
    // compression methods.
    std::string message;
    const char* text;
  } kCases[] = {
      {"a session id of 33 bytes", hello(33, test::FromHex("0008") + groups),
       "session id is longer than 32 bytes"},
      {"supported_groups twice", hello(32, test::FromHex("0010") + groups + groups),
       "repeats an extension"},
      // The extension's own length runs past the block, into bytes that the message still holds.
      {"an extension past its block",
       hello(32, test::FromHex("0008 000A 0010 0002 0017") + std::string(12, '\0')),
       "extension passes the end of its block"},
      {"a block that its extensions leave half a header of",
       hello(32, test::FromHex("000A") + groups + test::FromHex("0000")),
       "extension passes the end of its block"},
      {"a block past the message", hello(32, test::FromHex("0020") + groups),
       "extensions pass the end of the message"},
      // A suite list whose length takes in the compression methods and the extensions, which
      // leaves no compression method: RFC 5246 section 7.4.1.2 gives the list one at least.
      {"no compression method",
       HandshakeMessage(1, test::FromHex("0303") + std::string(32, 'r') +
                               test::FromHex("00 000C C02F 00FF 0100 0005 FF01 0001 00")),
       "no compression method"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    owner = test::RecordingOwner();
    engine.own_settings().enabled_protocols = 0x0C00;
    EXPECT_EQ(Feed(c.message), error::kTlsProtocol);
    EXPECT_EQ(SentAlert(), 50);
    EXPECT_TRUE(Said(c.text)) << owner.last_error;
  }
  // The same hello, well formed, is answered.
  SetUp();
  owner = test::RecordingOwner();
  engine.own_settings().enabled_protocols = 0x0C00;
  EXPECT_OK(Feed(hello(32, test::FromHex("0008") + groups)));
  EXPECT_EQ(SentAlert(), -1);
  EXPECT_FALSE(ServerRandom().empty());
}

TEST_F(ServerRefusals, RefusesMessagesOutOfOrder) {
  const struct {
    const char* name;
    std::string message;
  } kCases[] = {
      {"Finished first", HandshakeMessage(20, std::string(12, 'f'))},
      {"CertificateVerify first", HandshakeMessage(15, test::FromHex("0804 0000"))},
      {"ClientKeyExchange first", HandshakeMessage(16, test::FromHex("0100"))},
      {"a ServerHello", HandshakeMessage(2, std::string(38, '\0'))},
      {"EndOfEarlyData without early data", HandshakeMessage(5, "")},
      // Out of place whatever they hold, even more than their type can.
      {"a HelloRequest with a body", HandshakeMessage(0, "xx")},
      {"a ServerHelloDone with a body", HandshakeMessage(14, "xx")},
      {"a KeyUpdate of two bytes", HandshakeMessage(24, test::FromHex("0000"))},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    owner = test::RecordingOwner();
    // The server is still waiting for a ClientHello. Order is judged before content: a KeyUpdate
    // body of two bytes would otherwise be a decoding error, yet the alert is 10,
    // unexpected_message.
    EXPECT_EQ(Feed(c.message), error::kTlsProtocol);
    EXPECT_EQ(SentAlert(), 10);
  }
}

TEST_F(ServerRefusals, ForgetsASessionWhoseResumptionDidNotComplete) {
  auto handshake = std::make_unique<ServerHandshake>(engine);
  // Ownership moves to the engine but the object stays in place, so this reference is good until
  // the engine gets another handshake. The test needs it to reach the session cache.
  ServerHandshake& server = *handshake;
  engine.SetHandshake(std::move(handshake));
  ASSERT_OK(engine.StartHandshake());
  const std::string id(32, '\x17');
  TlsSession session;
  // The id equals the session id that Hello sends, and 48 bytes is the length of a TLS 1.2 master
  // secret.
  session.Set(id, std::string(48, 'm'));
  session.cipher_suite = 0xC02F;
  session.version = 0x0303;
  server.session_cache().Add(session);

  Hello hello;
  hello.versions = {0x0303};
  hello.suites = {0xC02F};
  ASSERT_OK(Feed(hello.Message())) << owner.last_error;
  // When resuming, a TLS 1.2 server sends ChangeCipherSpec and Finished in its first flight; in a
  // full handshake it waits for the client's. This text therefore tells the two apart.
  ASSERT_TRUE(Said("ChangeCipherSpec message sent")) << "the session is being resumed";
  EXPECT_NE(server.session_cache().Find(id), nullptr);
  // The client goes away before its Finished: RFC 5246 section 7.2.2.
  engine.Close(Status::Ok(), true).Ignore();
  EXPECT_EQ(server.session_cache().Find(id), nullptr);
}

TEST_F(ServerRefusals, RefusesAClientKeyExchangeCutShortWithDecodeError) {
  const struct {
    const char* name;
    int suite;
    // Each states a length that its bytes do not fill: 0x0100 promises 256 and 5 follow, 0x41
    // promises 65 and 5 follow, and a single byte cannot make up the 2-byte length of the RSA
    // form. The braces keep the zero byte, at which a C string would stop.
    std::string exchange;
  } kCases[] = {
      {"RSA premaster longer than the message", 0x009C, std::string{'\x01', '\x00'} + "short"},
      {"RSA premaster without its length", 0x009C, std::string(1, '\x01')},
      {"ECDH point longer than the message", 0xC02F, std::string(1, '\x41') + "short"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    owner = test::RecordingOwner();
    Hello hello;
    hello.versions = {};
    hello.suites = {c.suite};
    ASSERT_OK(Feed(hello.Message())) << owner.last_error;
    EXPECT_EQ(Feed(HandshakeMessage(16, c.exchange)), error::kNotEnoughData);
    EXPECT_EQ(SentAlert(), 50);
  }
}

TEST_F(ServerRefusals, AnswersAClientCertificateThatDoesNotDecodeWithBadCertificate) {
  engine.settings().request_client_certificate = true;
  Hello hello;
  hello.versions = {};
  hello.suites = {0xC02F};
  ASSERT_OK(Feed(hello.Message())) << owner.last_error;
  const std::string junk = "not a certificate";
  // The list length 0x14 is 20, a 3-byte length and the 17 bytes of junk (0x11). The framing is
  // right, so the certificate itself is what fails, with bad_certificate (42).
  EXPECT_EQ(Feed(HandshakeMessage(11, std::string{'\0', '\0', '\x14', '\0', '\0', '\x11'} + junk)),
            error::kCannotOpenStore);
  EXPECT_EQ(SentAlert(), 42);
}

TEST_F(ServerRefusals, SubstitutesAPremasterSecretThatIsNotTheOfferedVersions) {
  // RFC 5246 section 7.4.7.1: no alert and no error for a premaster secret that does not decrypt
  // or does not begin with the offered version; only the client's Finished can then fail.
  pki_->Run("openssl x509 -pubkey -noout -in rsa.pem > rsa.pub");
  const struct {
    const char* name;
    // A premaster secret is 48 bytes, 2 of version and 46 more. The version must be the hello's
    // 0x0303, so one with 0x0302 is replaced even though it decrypts. Empty stands for bytes that
    // were never encrypted.
    std::string premaster;
    bool substituted;
  } kCases[] = {
      {"the offered version", test::FromHex("0303") + std::string(46, 'p'), false},
      {"the negotiated version only", test::FromHex("0302") + std::string(46, 'p'), true},
      {"not encrypted to this key", "", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    owner = test::RecordingOwner();
    Hello hello;
    hello.versions = {};
    hello.suites = {0x009C};
    ASSERT_OK(Feed(hello.Message())) << owner.last_error;
    std::string encrypted(256, '\x5A');
    if (!c.premaster.empty()) {
      pki_->Write("premaster.bin", c.premaster);
      encrypted = pki_->Run("openssl pkeyutl -encrypt -pubin -inkey rsa.pub -in premaster.bin");
    }
    // The prefix is fixed at 0x0100, 256, so it is right only while the rsa key has 2048 bits and
    // its ciphertexts that length.
    const std::string exchange = std::string{'\x01', '\x00'} + encrypted;
    EXPECT_OK(Feed(HandshakeMessage(16, exchange))) << owner.last_error;
    EXPECT_EQ(Said("generating new random one"), c.substituted);
    EXPECT_EQ(SentAlert(), -1);
  }
}

TEST_F(ServerRefusals, ResumesOnlyWithTheSessionsVersionSuiteAndKindOfMasterSecret) {
  const struct {
    const char* name;
    bool session_ems;
    bool hello_ems;
    std::vector<int> suites;
    /// -1 for a resumption, 0 for a full handshake, else the alert.
    int outcome;
    /// The session's suite, made in TLS 1.2; the hello's legacy_version, offered alone.
    int session_suite = 0xC02F;
    int hello_version = 0x0303;
  } kCases[] = {
      {"neither with the extended master secret", false, false, {0xC02F}, -1},
      {"both with it", true, true, {0x009C, 0xC02F}, -1},
      // RFC 7627 section 5.3.
      {"a session without it, a hello with it", false, true, {0xC02F}, 0},
      {"a session with it, a hello without it", true, false, {0xC02F}, 40},
      // RFC 5246 section 7.4.1.2: the session's suite must be among those offered.
      {"the session's suite not offered", false, false, {0xC030, 0x009C}, 47},
      // RFC 5246 appendix E.1: a session goes on in its own version, else a full handshake.
      {"a TLS 1.2 session, a TLS 1.1 hello", false, false, {0xC013}, 0, 0xC013, 0x0302},
      {"a TLS 1.2 session, a TLS 1.2 hello", false, false, {0xC013}, -1, 0xC013, 0x0303},
  };
  const std::string id(32, '\x17');
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    owner = test::RecordingOwner();
    // Repeats the steps of SetUp() with a ServerHandshake of its own, to reach the session cache.
    // The certificate is not set again, so the one from the fixture's SetUp() has to remain for
    // the full handshakes.
    auto handshake = std::make_unique<ServerHandshake>(engine);
    ServerHandshake& server = *handshake;
    engine.LoadSettings(&owner, TlsRole::kServer);
    engine.SetHandshake(std::move(handshake));
    ASSERT_OK(engine.StartHandshake());
    TlsSession session;
    session.Set(id, std::string(48, 'm'));
    session.cipher_suite = c.session_suite;
    session.extended_master_secret = c.session_ems;
    session.version = 0x0303;
    server.session_cache().Add(session);

    Hello hello;
    hello.version = c.hello_version;
    hello.versions = {};
    hello.suites = c.suites;
    if (c.hello_ems) hello.extended_master_secret = "";
    const Status status = Feed(hello.Message());
    if (c.outcome > 0) {
      EXPECT_FALSE(status.ok());
      EXPECT_EQ(SentAlert(), c.outcome);
      EXPECT_TRUE(ServerRandom().empty()) << "no ServerHello";
      continue;
    }
    ASSERT_OK(status) << owner.last_error;
    EXPECT_EQ(Said("ChangeCipherSpec message sent"), c.outcome < 0);
    EXPECT_TRUE(Said(c.hello_version == 0x0302 ? "Selected TLS Version: TLS1.1"
                                               : "Selected TLS Version: TLS1.2"));
    // A resumption keeps the session's suite whatever the hello's order: with {0x009C, 0xC02F} the
    // second is selected, because the session was made with it.
    EXPECT_TRUE(Said(c.session_suite == 0xC013
                         ? "Selected Cipher Suite: TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA"
                         : "Selected Cipher Suite: TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"));
  }
}

TEST_F(ServerRefusals, SignsTheTls12KeyExchangeWithASchemeTheClientOffered) {
  const struct {
    const char* name;
    // The PKCS #1 scheme with the hash of the suite's PRF is preferred wherever it stands: 0x0401
    // wins from third place under 0xC02F, and 0x0501 over 0x0401 under 0xC030. Failing that, the
    // client's first scheme that the key can make is taken, as 0x0601 from {0x0403, 0x0601,
    // 0x0201}.
    std::optional<std::vector<int>> schemes;
    int suite;
    /// The scheme of the ServerKeyExchange, else the alert (as a negative number).
    int outcome;
    // PSS with SHA-512 needs 64 bytes of hash, 64 of salt and 2 more, which is 130, while a
    // 1024-bit modulus has 128. The smaller key therefore skips 0x0806 and signs with 0x0601.
    const char* certificate = "rsa";
  } kCases[] = {
      {"the PRF's hash first", std::vector<int>{0x0804, 0x0601, 0x0401}, 0xC02F, 0x0401},
      {"RSA-PSS alone", std::vector<int>{0x0804}, 0xC02F, 0x0804},
      {"the client's first that an RSA key makes", std::vector<int>{0x0403, 0x0601, 0x0201}, 0xC02F,
       0x0601},
      {"SHA-384 under a SHA-384 suite", std::vector<int>{0x0401, 0x0501}, 0xC030, 0x0501},
      {"DHE alike", std::vector<int>{0x0805}, 0x009E, 0x0805},
      // RFC 5246 section 7.4.1.4.1: no extension offers SHA-1 alone.
      {"no extension", std::nullopt, 0xC02F, 0x0201},
      {"nothing an RSA key makes", std::vector<int>{0x0403, 0x0807}, 0xC02F, -40},
      {"undefined schemes only", std::vector<int>{0x0418, 0x1818}, 0xC02F, -40},
      {"MD5 only, never", std::vector<int>{0x0101}, 0xC02F, -40},
      {"an empty list", std::vector<int>{}, 0xC02F, -50},
      // RFC 8017 section 9.1.1: a 1024-bit modulus holds no PSS encoding with SHA-512.
      {"RSA-PSS with SHA-512 beyond a 1024-bit key", std::vector<int>{0x0806, 0x0601}, 0xC02F,
       0x0601, "rsa1024"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    engine.own_certificate() = test::PrivateCertificate(*pki_, c.certificate);
    owner = test::RecordingOwner();
    Hello hello;
    hello.versions = {};
    hello.suites = {c.suite};
    hello.signature_algorithms = c.schemes.has_value();
    if (c.schemes) hello.schemes = *c.schemes;
    const Status status = Feed(hello.Message());
    if (c.outcome < 0) {
      EXPECT_FALSE(status.ok());
      EXPECT_EQ(SentAlert(), -c.outcome);
      EXPECT_TRUE(ServerRandom().empty()) << "no ServerHello";
      continue;
    }
    ASSERT_OK(status) << owner.last_error;
    std::string key_exchange;
    for (const std::string& record : owner.Records()) {
      // Type 12 is ServerKeyExchange, and 9 is the record header of 5 plus the handshake header of
      // 4. The message must start its record to be found.
      if (record[0] == 22 && record[5] == 12) key_exchange = record.substr(9);
    }
    ASSERT_FALSE(key_exchange.empty());
    // The parameters (ECDHE: type, group, point; DHE: p, g, Ys), then the scheme.
    size_t at = 0;
    // Bytes from 0x80 up can be negative as char, which would spoil the lengths and schemes put
    // together from them.
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(key_exchange[i]); };
    if (c.suite == 0x009E) {
      for (int field = 0; field < 3; ++field) at += 2 + (byte(at) << 8 | byte(at + 1));
    } else {
      // The point's length is the fourth byte, after type and group; a 32-byte point puts the
      // scheme at 36.
      at = 4 + byte(3);
    }
    EXPECT_EQ(byte(at) << 8 | byte(at + 1), c.outcome);
  }
}

TEST_F(ServerRefusals, AnswersEcPointFormatsOnlyWhenAskedAndRefusesMalformedTls12Extensions) {
  const struct {
    const char* name;
    // The first byte counts the formats that follow, and 0 is the uncompressed one. A list without
    // it is readable but unacceptable and gets 47, while a count of 0 gets 50.
    std::optional<std::string> point_formats;
    std::optional<std::string> extended_master_secret;
    /// Whether the ServerHello carries ec_point_formats, else the alert.
    int outcome;
  } kCases[] = {
      {"no ec_point_formats", std::nullopt, std::nullopt, 0},
      {"uncompressed offered", std::string("\x01\x00", 2), std::nullopt, 1},
      {"uncompressed among others", std::string("\x02\x01\x00", 3), std::nullopt, 1},
      // RFC 8422 section 5.1.2.
      {"compressed only", std::string("\x01\x01", 2), std::nullopt, 47},
      {"an empty list", std::string("\x00", 1), std::nullopt, 50},
      // RFC 7627 section 5.1: the extension_data is empty.
      {"extended_master_secret with a body", std::nullopt, std::string("\x00", 1), 50},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    owner = test::RecordingOwner();
    Hello hello;
    hello.versions = {};
    hello.suites = {0xC02F};
    hello.point_formats = c.point_formats;
    hello.extended_master_secret = c.extended_master_secret;
    const Status status = Feed(hello.Message());
    if (c.outcome > 1) {
      EXPECT_FALSE(status.ok());
      EXPECT_EQ(SentAlert(), c.outcome);
      continue;
    }
    ASSERT_OK(status) << owner.last_error;
    const std::string server_hello = owner.Records().at(0);
    ASSERT_EQ(server_hello[5], 2);
    EXPECT_EQ(server_hello.find(std::string("\x00\x0b\x00\x02\x01\x00", 6)) != std::string::npos,
              c.outcome == 1);
  }
}

TEST_F(ServerRefusals, RefusesAnInvalidClientKeyExchangeValueWithTheAlertItsRfcNames) {
  const struct {
    const char* name;
    int suite;
    // A point has a 1-byte length: 0x41 is 65, the 0x04 of the uncompressed form and two
    // coordinates of 32, and 0x40 is the same without the 0x04. Yc has a 2-byte length, so 00 01
    // 01 is the value 1. A readable but invalid value gets 47, and one of no length 50.
    std::string exchange;
    int alert;
  } kCases[] = {
      // RFC 8422 section 5.10 and RFC 5246 section 7.2.2.
      {"the point (0, 0)", 0xC02F, "\x41\x04" + std::string(64, '\0'), 47},
      {"a point off the curve", 0xC02F, "\x41\x04" + std::string(63, '\0') + "\x01", 47},
      {"a raw point", 0xC02F, "\x40" + std::string(64, '\x05'), 47},
      {"Yc of 1", 0x009E, std::string("\x00\x01\x01", 3), 47},
      {"an empty Yc", 0x009E, std::string("\x00\x00", 2), 50},
      {"an empty point", 0xC02F, std::string(1, '\0'), 50},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    owner = test::RecordingOwner();
    Hello hello;
    hello.versions = {};
    hello.suites = {c.suite};
    ASSERT_OK(Feed(hello.Message())) << owner.last_error;
    EXPECT_FALSE(Feed(HandshakeMessage(16, c.exchange)).ok());
    EXPECT_EQ(SentAlert(), c.alert);
    // The host hears why, and which alert went.
    if (c.alert == 47) {
      EXPECT_NE(owner.last_error.find("Sent fatal alert: ILLEGAL_PARAMETER."), std::string::npos)
          << owner.last_error;
    }
  }
}

}  // namespace
}  // namespace vellumark
