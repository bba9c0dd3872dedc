/*
 * Plays a TLS server that departs from the protocol and checks how the client engine answers: the
 * returned status, the alert on the wire, and the text left for the host. Start puts a client
 * hello into a recording owner, Feed hands the engine hand-built records in the clear, and
 * LastAlert reads the alert out of what the client wrote back. For TLS 1.3 a second engine in the
 * server role takes over the client's transcript and key share, so that Send can protect messages
 * and AlertSeen can open the sealed alert. Start must run before a message is signed, because it
 * captures the client random that the signature covers. Tests that loop replace the recording
 * owners before each handshake, since records and error texts would otherwise carry over.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "certs/public_key_ops.h"
#include "keys/errors.h"
#include "support/certificates.h"
#include "support/expect.h"
#include "support/tools.h"
#include "tls/engine_harness.h"
#include "tls/handshake/client_handshake.h"
#include "tls/handshake/handshake_codecs.h"
#include "tls/handshake/key_exchange.h"
#include "tls/handshake/key_schedule.h"
#include "tls/handshake/own_certificate.h"

namespace vellumark {
namespace {

using test::FromHex;
using test::HandshakeMessage;
using test::Record;

// Bit masks for enabled_protocols. 0x3C00 is 0x0C00 plus 0x3000, so the second constant keeps TLS
// 1.2 enabled beside TLS 1.3.
constexpr int kTls12Only = 0x0C00;
constexpr int kTls12And13 = 0x3C00;

// Big-endian, as TLS writes its integers: U16(0x0401) gives the bytes 04 01. The casts keep one
// byte each, so a value above 0xFFFF loses its upper bits without an error.
std::string U16(size_t value) { return {static_cast<char>(value >> 8), static_cast<char>(value)}; }
// The mask hands U16 the low 16 bits, and the top byte goes in front: U24(200) gives 00 00 C8.
std::string U24(size_t value) { return static_cast<char>(value >> 16) + U16(value & 0xFFFF); }
// Two bytes of type, two of length, then the body: Extension(43, 03 04) gives 00 2B 00 02 03 04.
// The length is that of the body, so a body with a length prefix of its own must bring it along.
std::string Extension(int type, std::string_view body) {
  return U16(static_cast<size_t>(type)) + U16(body.size()) + std::string(body);
}

/// A ServerHello body: version, random, session id (empty by default), suite, no compression,
/// extensions.
std::string ServerHello(int version, int suite, const std::string& extensions = "",
                        std::string random = std::string(32, 'r'),
                        const std::string& session_id = "") {
  // The session id has a one-byte length and the extension block a two-byte one, which is written
  // as 00 00 even when there are no extensions. The default random of 32 'r' bytes is the one
  // SignedKeyExchange signs; a hello with another random does not match such a signature.
  return U16(static_cast<size_t>(version)) + random + static_cast<char>(session_id.size()) +
         session_id + U16(static_cast<size_t>(suite)) + '\0' + U16(extensions.size()) + extensions;
}

// A HelloRetryRequest travels as message type 2, like a ServerHello, and is recognised by this
// fixed random. Passing it to ServerHello is what turns a hello into a retry in the tests below.
const std::string kHelloRetryRandom =
    FromHex("CF21AD74E59A6111BE1D8C021E65B891C2A211167ABB8C5E079E09E2C8A8339C");

/// A peer of the test's own: it answers the client's hello with the records it is given, and
/// reads the alert that the client sends back.
class HostilePeer : public testing::Test {
 protected:
  // GoogleTest calls this once for each suite, so the derived TLS 1.3 fixture issues its
  // certificates anew. The RSA certificate "server" signs the key exchanges and CertificateVerify
  // messages; the P-256 one, "ecserver", serves the static ECDH test.
  static void SetUpTestSuite() {
    pki_ = std::make_unique<test::Pki>();
    pki_->Issue("server", {.key = test::KeyKind::kRsa, .subject = "/CN=localhost"});
    pki_->Issue("ecserver", {.key = test::KeyKind::kP256, .subject = "/CN=localhost"});
  }
  // The pointer is static and shared with the derived fixture, whose own set-up fills it again.
  static void TearDownTestSuite() { pki_.reset(); }

  // An ASSERT that fails in here returns from Start only, so the calling test goes on and reports
  // further failures after it. The engine is reused from round to round; its settings are loaded
  // again and its handshake object replaced.
  void Start(int protocols, const std::function<void(TlsEngine&)>& configure = {}) {
    engine_.LoadSettings(&owner_, TlsRole::kClient);
    engine_.SetHostName("localhost");
    engine_.own_settings().enabled_protocols = protocols;
    engine_.settings().accepted_server_certificate = ByteString(pki_->Der("server"));
    // Runs after the defaults and before the hello is written, so a test can override the settings
    // above and the hello already reflects the change.
    if (configure) configure(engine_);
    auto client = std::make_unique<ClientHandshake>(engine_);
    // The raw pointer is taken before the move, since the engine owns the handshake from then on.
    // It holds only until the next Start, which installs another one.
    client_ = client.get();
    engine_.SetHandshake(std::move(client));
    ASSERT_OK(engine_.StartHandshake());
    // The random is cut out of the first record at offset 11: 5 bytes of record header, 4 of
    // handshake header and 2 of version come before it.
    ASSERT_FALSE(owner_.Records().empty());
    // The client random, which a signed ServerKeyExchange covers.
    client_random_ = owner_.Records()[0].substr(5 + 4 + 2, 32);
    // From here on the owner holds only what the client writes in answer, which lets tests count
    // records or expect none at all. The first hello is still to be had from the engine's
    // transcript.
    owner_.wire.clear();
  }

  /// Feeds handshake messages, each in a record of its own.
  Status Feed(std::initializer_list<std::string> messages) {
    // Stops at the first message the engine refuses and returns that status, so the messages after
    // it are never processed. A test that expects the last message to be refused would therefore
    // see the status of an earlier one if that failed first.
    for (const std::string& message : messages) {
      // Content type 22 is handshake.
      const Status status = engine_.ProcessInput(Record(22, message));
      if (!status.ok()) return status;
    }
    return Status::Ok();
  }

  /// The description of the last alert that the client wrote, or -1.
  int LastAlert() const {
    // Descriptions are read as unsigned bytes, 0 to 255, so -1 cannot be mistaken for one.
    int alert = -1;
    for (const std::string& record : owner_.Records()) {
      // An alert in the clear has content type 21 and 7 bytes: 5 of header, the level, and the
      // description at index 6. A sealed alert is longer, and under TLS 1.3 its outer type is 23
      // too, so it is passed over and the result stays -1 if no other alert went out.
      if (record[0] == 21 && record.size() == 7) alert = static_cast<uint8_t>(record[6]);
    }
    return alert;
  }

  // Two nested lengths: the list holds one entry, which is 3 bytes of length and the certificate,
  // hence der.size() + 3 outside and der.size() inside.
  std::string Certificate() const {
    const std::string der = pki_->Der("server");
    return HandshakeMessage(11, U24(der.size() + 3) + U24(der.size()) + der);
  }

  /// A ServerKeyExchange signed with the server's key over the randoms and `params`.
  std::string SignedKeyExchange(const std::string& params, int pair, const char* hash) {
    // Inside the fixture the plain name Certificate finds the method above, so the type needs its
    // namespace.
    const vellumark::Certificate key = test::PrivateCertificate(*pki_, "server");
    ByteString signature;
    // The signed bytes are the client random, the server random and the parameters, in this order.
    // The server random is written out as ServerHello's default. EXPECT is used because an ASSERT
    // cannot return from a function that yields a string.
    EXPECT_OK(PublicKeyOps::SignData(key, client_random_ + std::string(32, 'r') + params,
                                     {.hash_name = hash}, signature));
    // `pair` only goes on the wire, while `hash` decides what is really signed. The two are
    // independent, so a test can name one algorithm over a signature made with another.
    return HandshakeMessage(12, params + U16(static_cast<size_t>(pair)) + U16(signature.size()) +
                                    std::string(signature.view()));
  }

  // Makes a new P-256 key on each call and returns only its public half; the private half is gone
  // when the function returns. Tests can thus check that the client sends its flight, but cannot
  // derive the shared secret from the server's side.
  static std::string EcdheParams() {
    KeyExchange server(KeyExchange::kServerRole);
    server.is_ec = true;
    server.peer_key.curve_id = CurveId::kSecp256r1;
    EXPECT_OK(server.GenerateEcKeys());
    ByteString point;
    EXPECT_OK(server.GetOwnPublicValue(point));
    // Curve type 3 means a named curve, and 00 17 is group 23, secp256r1. The count of 3 is needed
    // because the zero byte would end a plain C string after its first character.
    return std::string("\x03\x00\x17", 3) + static_cast<char>(point.size()) +
           std::string(point.view());
  }

  static inline std::unique_ptr<test::Pki> pki_;
  // The engine keeps the address of this object. Assigning a new RecordingOwner clears its
  // contents and leaves the address valid, and being declared before the engine, it is destroyed
  // after it.
  test::RecordingOwner owner_;
  TlsEngine engine_;
  std::string client_random_;
  // Not owned: the engine holds the handshake.
  ClientHandshake* client_ = nullptr;
};

TEST_F(HostilePeer, RefusesSuitesThatTheHelloDidNotOffer) {
  // Version, random and session id are acceptable in each case, so the suite is the only thing to
  // refuse. 0x1301 is a real suite, but it belongs to TLS 1.3, which this hello does not offer.
  // Alert 47 is illegal_parameter.
  const struct {
    const char* name;
    int suite;
  } kCases[] = {{"RSA export, a 512-bit key", 0x0003},
                {"anonymous DH, no certificate", 0x0018},
                {"anonymous ECDH", 0xC018},
                {"a TLS 1.3 suite", 0x1301}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Without a new owner, the alert of the previous round would still be the first record when
    // Start looks for the client random in it, and the old error text would still be there.
    owner_ = test::RecordingOwner();
    Start(kTls12Only);
    EXPECT_EQ(Feed({HandshakeMessage(2, ServerHello(0x0303, c.suite))}), error::kTlsProtocol);
    EXPECT_EQ(LastAlert(), 47);
  }
}

TEST_F(HostilePeer, RefusesBothDowngradeSentinels) {
  // RFC 8446 section 4.1.3: either sentinel under any version below TLS 1.3.
  for (const std::string& sentinel : {std::string("DOWNGRD\x01"), std::string("DOWNGRD\0", 8)}) {
    for (const int version : {0x0303, 0x0302}) {
      SCOPED_TRACE(version);
      owner_ = test::RecordingOwner();
      Start(kTls12And13 | 0x0300);
      // 24 filler bytes and 8 of sentinel make up the 32 of the random; the sentinel has to occupy
      // the last eight. The one that ends in a zero byte is built with an explicit length, or that
      // byte would be lost.
      const std::string random = std::string(24, 'r') + sentinel;
      EXPECT_EQ(Feed({HandshakeMessage(2, ServerHello(version, 0xC02F, "", random))}),
                error::kTlsProtocol);
      EXPECT_EQ(LastAlert(), 47);
      // The host hears which alert went and why.
      EXPECT_NE(owner_.last_error.find("downgrade sentinel"), std::string::npos);
      EXPECT_NE(owner_.last_error.find("Sent fatal alert: ILLEGAL_PARAMETER."), std::string::npos)
          << owner_.last_error;
    }
  }
}

TEST_F(HostilePeer, HoldsTheTls13AnswerToTheOffer) {
  // The version field of a TLS 1.3 ServerHello stays 0x0303; this extension is what selects TLS
  // 1.3. Each case carries it, so each is judged as a TLS 1.3 answer.
  const std::string versions = Extension(43, FromHex("0304"));
  // A ServerHello's key_share is a group, a length and a key: 001d 0020 announces 32 bytes for
  // x25519. A retry's key_share is the group alone. The retry with a session id asks for 0017,
  // which would be a proper request here, so the echo is its only fault. Alert 109 is
  // missing_extension, 110 unsupported_extension, 47 illegal_parameter and 50 decode_error.
  const struct {
    const char* name;
    std::string random;
    std::string extensions;
    int alert;
    std::string session_id = "";
  } kCases[] = {
      {"no key_share", std::string(32, 'r'), versions, 109},
      // RFC 8446 section 4.1.3: the hello sent no session id, so none may be echoed.
      {"an echo of a session id never sent", std::string(32, 'r'),
       versions + Extension(51, FromHex("001d 0020") + std::string(32, '\x09')), 47,
       std::string(32, 's')},
      {"a retry that echoes a session id never sent", kHelloRetryRandom,
       versions + Extension(51, FromHex("0017")), 47, std::string(32, 's')},
      {"a share for a group without one offered", std::string(32, 'r'),
       versions + Extension(51, FromHex("0018 0003 040102")), 47},
      {"a pre-shared key that was not offered", std::string(32, 'r'),
       versions + Extension(41, FromHex("0000")), 47},
      // RFC 8446 section 4.2: an answer to an extension not offered; the cookie only in a retry.
      {"an ALPN answer to a hello that offered none", std::string(32, 'r'),
       versions + Extension(16, FromHex("0003 02 6832")), 110},
      {"a cookie outside a retry", std::string(32, 'r'),
       versions + Extension(44, FromHex("0002 0101")), 110},
      {"a retry for a group not offered", kHelloRetryRandom,
       versions + Extension(51, FromHex("0019")), 47},
      {"a retry for a group that has a share", kHelloRetryRandom,
       versions + Extension(51, FromHex("001d")), 47},
      {"a retry for an unknown group", kHelloRetryRandom, versions + Extension(51, FromHex("0015")),
       50},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    owner_ = test::RecordingOwner();
    // The retry cases depend on this split: x25519 is offered with a share, secp256r1 without one.
    // A retry for 0017 would therefore be in order, one for 001d asks for a share already sent,
    // and 0019 was not offered.
    Start(kTls12And13, [](TlsEngine& engine) {
      engine.own_settings().tls13_supported_groups = ByteString("ecdhe_x25519,ecdhe_secp256r1");
      engine.own_settings().tls13_key_share_groups = ByteString("ecdhe_x25519");
    });
    EXPECT_EQ(Feed({HandshakeMessage(
                  2, ServerHello(0x0303, 0x1301, c.extensions, c.random, c.session_id))}),
              error::kTlsProtocol);
    EXPECT_EQ(LastAlert(), c.alert);
  }
}

TEST_F(HostilePeer, HoldsTheServerHelloToTheSuiteOfItsRetry) {
  Start(kTls12And13);
  const std::string versions = Extension(43, FromHex("0304"));
  // Group 001e is x448, which the default hello supports but sends no share for, so the retry is
  // taken and fixes the suite to 0x1301.
  ASSERT_OK(Feed(
      {HandshakeMessage(2, ServerHello(0x0303, 0x1301, versions + Extension(51, FromHex("001e")),
                                       kHelloRetryRandom))}));
  // 0038 is 56, the length of an x448 key, so the share answers the retry properly and the change
  // of suite from 0x1301 to 0x1302 is what remains to refuse.
  EXPECT_EQ(Feed({HandshakeMessage(
                2, ServerHello(
                       0x0303, 0x1302,
                       versions + Extension(51, FromHex("001e 0038") + std::string(56, '\x05'))))}),
            error::kTlsProtocol);
  EXPECT_EQ(LastAlert(), 47);
}

TEST_F(HostilePeer, RepeatsItsKeySharesAfterARetryThatNamesNoGroup) {
  // RFC 8446 section 4.1.2: the second hello keeps the first one's shares, unless the retry names
  // a group; then it carries the one share of that group. A server that retries for its cookie
  // alone has nothing else to choose from, and may not retry twice.
  const std::string versions = Extension(43, FromHex("0304"));
  // The body starts with its own length, 0004, followed by four bytes of cookie. It is kept apart
  // from the extension because the second hello has to return it byte for byte, and the last check
  // compares whole bodies.
  const std::string cookie_body = FromHex("0004 c00c1e5f");
  const std::string cookie = Extension(44, cookie_body);
  const std::string retry_for_p521 = Extension(51, FromHex("0019"));
  const struct {
    const char* name;
    std::string extensions;
    std::vector<int> groups;  // of the second hello's shares; empty: those of the first
  } kCases[] = {
      {"a cookie alone", versions + cookie, {}},
      {"secp521r1 and a cookie", versions + retry_for_p521 + cookie, {25}},
      {"secp521r1 alone", versions + retry_for_p521, {25}},
  };
  // Takes a ClientHello with its 4-byte handshake header, which the starting offset skips. It
  // fills `groups` with the groups of the shares and returns the raw bodies of key_share and
  // cookie; an extension that is absent gives an empty string.
  const auto shares_of = [](std::string_view message, std::vector<int>& groups) {
    ClientHelloMessage hello;
    size_t offset = 4;
    EXPECT_OK(hello.Parse(message, offset));
    const TlsExtension* share = hello.extensions.Find(kKeyShareExtension);
    std::vector<KeyShareEntry> entries;
    if (share) {
      EXPECT_OK(share->ReadKeyShares(entries));
    }
    groups.clear();
    for (const KeyShareEntry& entry : entries) groups.push_back(entry.group);
    const TlsExtension* cookie_sent = hello.extensions.Find(kCookieExtension);
    return std::make_pair(share ? std::string(share->body.view()) : std::string(),
                          cookie_sent ? std::string(cookie_sent->body.view()) : std::string());
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    owner_ = test::RecordingOwner();
    Start(kTls12And13);
    // A copy, taken before the retry is fed: the engine then replaces the first hello in its
    // transcript by a hash. The wire is no help here, as Start has already cleared it.
    const std::string first_hello(engine_.transcript().view());
    ASSERT_OK(
        Feed({HandshakeMessage(2, ServerHello(0x0303, 0x1301, c.extensions, kHelloRetryRandom))}))
        << owner_.last_error;
    // The second hello and nothing else; the lines below read it from record 0.
    ASSERT_EQ(owner_.Records().size(), 1u);
    std::vector<int> first_groups, second_groups;
    const auto first = shares_of(first_hello, first_groups);
    // Dropping the 5-byte record header leaves the message starting at its handshake header, the
    // same form the transcript copy has.
    const auto second = shares_of(owner_.Records()[0].substr(5), second_groups);
    // The defaults share x25519, secp256r1, secp384r1, ffdhe2048 and ffdhe3072.
    EXPECT_EQ(first_groups, (std::vector<int>{29, 23, 24, 256, 257}));
    // An empty list in the table means that the retry named no group. The raw bodies are compared
    // then, because equal groups alone would not show that the keys were kept.
    if (c.groups.empty()) {
      // The same keys, not new ones of the same groups.
      EXPECT_EQ(second.first, first.first);
    } else {
      // The key for the requested group is new, so only its group number can be predicted.
      EXPECT_EQ(second_groups, c.groups);
    }
    // Whether a cookie is due follows from the case's own extensions. For the retry with secp521r1
    // alone, the second hello must carry none.
    EXPECT_EQ(second.second, c.extensions.find(cookie) == std::string::npos ? "" : cookie_body);
  }
}

TEST_F(HostilePeer, RefusesAHelloWithAnExtensionTwiceOrOneThatItsFormMayNotCarry) {
  const std::string versions = Extension(43, FromHex("0304"));
  const std::string ems = Extension(23, "");
  // The body is one length byte of zero: no verify data, as suits a first handshake.
  const std::string empty_renegotiation_info = Extension(0xFF01, FromHex("00"));
  const std::string x25519_share = Extension(51, FromHex("001d 0020") + std::string(32, '\x09'));
  const std::string retry_for_p256 = Extension(51, FromHex("0017"));
  const std::string cookie = Extension(44, FromHex("0002 0101"));
  // The cases come in near pairs, so that one difference explains the verdict: with one
  // renegotiation_info and one extended_master_secret a TLS 1.2 answer is taken, and with a second
  // renegotiation_info it is refused with 50. The two copies stand on either side of another
  // extension, so comparing neighbours alone would not find them.
  const struct {
    const char* name;
    int protocols;
    std::string random;
    int version;
    int suite;
    std::string extensions;
    int alert;  // -1 for a hello that is taken
  } kCases[] = {
      // RFC 5246 section 7.4.1.4 and RFC 8446 section 4.2: one extension of a type in a block.
      {"TLS 1.2: extended_master_secret twice", kTls12Only, std::string(32, 'r'), 0x0303, 0xC02F,
       ems + ems, 50},
      {"TLS 1.2 to a TLS 1.3 hello: renegotiation_info twice", kTls12And13, std::string(32, 'r'),
       0x0303, 0xC02F, empty_renegotiation_info + ems + empty_renegotiation_info, 50},
      {"TLS 1.3: key_share twice", kTls12And13, std::string(32, 'r'), 0x0303, 0x1301,
       versions + x25519_share + x25519_share, 50},
      {"a retry with two cookies", kTls12And13, kHelloRetryRandom, 0x0303, 0x1301,
       versions + retry_for_p256 + cookie + cookie, 50},
      // RFC 8446 section 4.1.4 and the table of section 4.2: a HelloRetryRequest carries only
      // supported_versions, key_share and cookie, a ServerHello only supported_versions,
      // key_share and pre_shared_key; extensions that the hello offered, all the same.
      {"a retry with server_name", kTls12And13, kHelloRetryRandom, 0x0303, 0x1301,
       versions + retry_for_p256 + Extension(0, ""), 47},
      {"a retry with supported_groups", kTls12And13, kHelloRetryRandom, 0x0303, 0x1301,
       versions + retry_for_p256 + Extension(10, FromHex("0002 0017")), 47},
      {"a retry with extended_master_secret", kTls12And13, kHelloRetryRandom, 0x0303, 0x1301,
       versions + retry_for_p256 + ems, 47},
      {"TLS 1.3: renegotiation_info", kTls12And13, std::string(32, 'r'), 0x0303, 0x1301,
       versions + x25519_share + empty_renegotiation_info, 47},
      {"TLS 1.3: extended_master_secret", kTls12And13, std::string(32, 'r'), 0x0303, 0x1301,
       versions + x25519_share + ems, 47},
      // RFC 8446 section 4.2.1: supported_versions names TLS 1.3 or is absent.
      {"TLS 1.2 named in supported_versions", kTls12And13, std::string(32, 'r'), 0x0303, 0xC02F,
       Extension(43, FromHex("0303")), 47},
      // Their legitimate twins, taken.
      {"TLS 1.2 to a TLS 1.3 hello: renegotiation_info and extended_master_secret once",
       kTls12And13, std::string(32, 'r'), 0x0303, 0xC02F, empty_renegotiation_info + ems, -1},
      {"a retry with a cookie", kTls12And13, kHelloRetryRandom, 0x0303, 0x1301,
       versions + retry_for_p256 + cookie, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    owner_ = test::RecordingOwner();
    // secp256r1 is offered without a share, which makes the retry for 0017 a proper one. The
    // refusals of the retry cases then come from the extension added to it.
    Start(c.protocols, [](TlsEngine& engine) {
      engine.own_settings().tls13_supported_groups = ByteString("ecdhe_x25519,ecdhe_secp256r1");
      engine.own_settings().tls13_key_share_groups = ByteString("ecdhe_x25519");
    });
    const Status status =
        Feed({HandshakeMessage(2, ServerHello(c.version, c.suite, c.extensions, c.random))});
    // A negative alert marks a hello that must be taken. The record count further down does not
    // apply to it, since an accepted retry is answered with a second hello.
    if (c.alert < 0) {
      EXPECT_OK(status) << owner_.last_error;
      EXPECT_EQ(LastAlert(), -1);
      continue;
    }
    EXPECT_EQ(status, error::kTlsProtocol);
    EXPECT_EQ(LastAlert(), c.alert) << owner_.last_error;
    // No second ClientHello answers a retry that is refused.
    EXPECT_EQ(owner_.Records().size(), 1u);
  }
}

TEST_F(HostilePeer, TakesTheServerFlightOnlyInItsOrderAndSaysWhatWasExpected) {
  // RFC 5246 section 7.3: Certificate, ServerKeyExchange, CertificateRequest and ServerHelloDone,
  // each in its place, none twice, and none that the suite needs left out; RFC 5077 section 3.3:
  // a NewSessionTicket announced by the ServerHello, after the client's flight.
  constexpr int kEcdhe = 0xC02F;  // TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256
  constexpr int kRsa = 0x009C;    // TLS_RSA_WITH_AES_128_GCM_SHA256
  // An empty SessionTicket extension in the ServerHello announces that a NewSessionTicket will
  // follow.
  const std::string ticket_announced = Extension(35, "");
  const std::string done = HandshakeMessage(14, "");
  // A four-byte lifetime, 0x1c20 or 7200 seconds, then a ticket length of 4 and the ticket.
  const std::string ticket = HandshakeMessage(4, FromHex("00001c20 0004 7469636b"));
  // The table names the parts instead of holding the messages, because a ServerKeyExchange can be
  // signed only after Start has read the client random of its round. The two hellos differ just in
  // the extension that announces a ticket.
  enum Part { kHello, kHelloWithTicket, kCertificate, kKeyExchange, kRequest, kDone, kTicket };
  // In each refused case the offending message is the last part, and the text names it along with
  // what the client was waiting for. The sentence about the alert is the same in all of them and
  // is appended at the comparison.
  const struct {
    const char* name;
    int suite;
    std::vector<Part> parts;
    const char* text;  // empty for a flight that is taken
  } kCases[] = {
      {"ECDHE: ServerHelloDone without ServerKeyExchange",
       kEcdhe,
       {kHello, kCertificate, kDone},
       "The server sent ServerHelloDone where ServerKeyExchange was expected."},
      {"ECDHE: ServerKeyExchange without Certificate",
       kEcdhe,
       {kHello, kKeyExchange},
       "The server sent ServerKeyExchange where Certificate was expected."},
      {"ECDHE: ServerHelloDone right after ServerHello",
       kEcdhe,
       {kHello, kDone},
       "The server sent ServerHelloDone where Certificate was expected."},
      {"ECDHE: Certificate twice",
       kEcdhe,
       {kHello, kCertificate, kCertificate},
       "The server sent Certificate where ServerKeyExchange was expected."},
      {"ECDHE: CertificateRequest before ServerKeyExchange",
       kEcdhe,
       {kHello, kCertificate, kRequest},
       "The server sent CertificateRequest where ServerKeyExchange was expected."},
      {"ECDHE: Certificate after ServerKeyExchange",
       kEcdhe,
       {kHello, kCertificate, kKeyExchange, kCertificate},
       "The server sent Certificate where CertificateRequest or ServerHelloDone was expected."},
      {"RSA: a ServerKeyExchange, which the suite has none of",
       kRsa,
       {kHello, kCertificate, kKeyExchange},
       "The server sent ServerKeyExchange where CertificateRequest or ServerHelloDone was "
       "expected."},
      {"a second ServerHello",
       kEcdhe,
       {kHello, kHello},
       "The server sent ServerHello where Certificate was expected."},
      {"a NewSessionTicket inside the flight",
       kEcdhe,
       {kHelloWithTicket, kCertificate, kTicket},
       "The server sent NewSessionTicket where ServerKeyExchange was expected."},
      {"a NewSessionTicket the ServerHello did not announce",
       kRsa,
       {kHello, kCertificate, kDone, kTicket},
       "The server sent NewSessionTicket where ChangeCipherSpec was expected."},
      {"two NewSessionTickets",
       kRsa,
       {kHelloWithTicket, kCertificate, kDone, kTicket, kTicket},
       "The server sent NewSessionTicket where ChangeCipherSpec was expected."},
      // Their legitimate twins, taken: the client answers with its own flight.
      {"ECDHE: the whole flight", kEcdhe, {kHello, kCertificate, kKeyExchange, kDone}, ""},
      {"ECDHE: the whole flight with CertificateRequest",
       kEcdhe,
       {kHello, kCertificate, kKeyExchange, kRequest, kDone},
       ""},
      {"RSA: the whole flight", kRsa, {kHello, kCertificate, kDone}, ""},
      {"RSA: the whole flight and an announced NewSessionTicket",
       kRsa,
       {kHelloWithTicket, kCertificate, kDone, kTicket},
       ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    owner_ = test::RecordingOwner();
    Start(kTls12Only);
    Status status;
    for (const Part part : c.parts) {
      switch (part) {
        case kHello:
        case kHelloWithTicket:
          status = Feed({HandshakeMessage(
              2, ServerHello(0x0303, c.suite, part == kHello ? "" : ticket_announced))});
          break;
        case kCertificate:
          status = Feed({Certificate()});
          break;
        case kKeyExchange:
          // Signed anew for each use, over this round's client random. 0x0401 is SHA-256 with RSA,
          // which matches the hash given.
          status = Feed({SignedKeyExchange(EcdheParams(), 0x0401, "SHA256")});
          break;
        case kRequest:
          // One certificate type, 01 for RSA signing; a two-byte list with the algorithm 0401; and
          // an empty list of authorities.
          status = Feed({HandshakeMessage(13, FromHex("01 01 0002 0401 0000"))});
          break;
        case kDone:
          status = Feed({done});
          break;
        case kTicket:
          status = Feed({ticket});
          break;
      }
      // Keeps the status and the error text of the first refusal from being overwritten by a later
      // message. If a part before the intended one were refused, its text would not match and the
      // test would fail.
      if (!status.ok()) break;
    }
    // Whether the client's flight went out: a ChangeCipherSpec among what it wrote.
    bool keyed = false;
    // Content type 20 is ChangeCipherSpec. What the client writes after it is encrypted, so
    // LastAlert can no longer read an alert there.
    for (const std::string& record : owner_.Records()) keyed = keyed || record[0] == 20;
    // An OK status alone would also fit a client that is still waiting for more. The
    // ChangeCipherSpec proves that it considered the flight complete and answered.
    if (*c.text == '\0') {
      EXPECT_OK(status) << owner_.last_error;
      EXPECT_EQ(LastAlert(), -1);
      EXPECT_TRUE(keyed);
      continue;
    }
    EXPECT_EQ(status, error::kTlsProtocol);
    // After the client's flight its alert is sealed; the text names it.
    if (!keyed) {
      EXPECT_EQ(LastAlert(), 10);
    }
    // Compared whole, so this line also covers the alert of the cases where it went out sealed and
    // could not be read from the wire.
    EXPECT_EQ(owner_.last_error, std::string(c.text) + " Sent fatal alert: UNEXPECTED_MESSAGE.");
  }
  // Before the flight the text names what the phase awaits.
  for (const auto& [message, name] :
       {std::pair{HandshakeMessage(20, std::string(12, 'f')), "Finished"},
        std::pair{HandshakeMessage(1, ""), "ClientHello"}}) {
    // Both messages arrive when only a ServerHello will do. Their bodies hardly matter, as the
    // type alone puts them out of place; 10 is unexpected_message.
    SCOPED_TRACE(name);
    owner_ = test::RecordingOwner();
    Start(kTls12Only);
    EXPECT_EQ(Feed({message}), error::kTlsProtocol);
    EXPECT_EQ(LastAlert(), 10);
    EXPECT_EQ(owner_.last_error, std::string("The server sent ") + name +
                                     " where ServerHello was expected. Sent fatal alert: "
                                     "UNEXPECTED_MESSAGE.");
  }
}

TEST_F(HostilePeer, RefusesRenegotiationInfoThatIsNotEmptyAtFirst) {
  Start(kTls12Only);
  // The extension is well formed, with a length byte of 0x0c followed by 12 bytes. What is wrong
  // is that verify data appears at all before any handshake has finished, hence alert 40,
  // handshake_failure, and not a decode error.
  EXPECT_EQ(Feed({HandshakeMessage(
                2, ServerHello(0x0303, 0xC02F,
                               Extension(0xFF01, FromHex("0c") + std::string(12, 'v'))))}),
            error::kTlsProtocol);
  EXPECT_EQ(LastAlert(), 40);
}

TEST_F(HostilePeer, RefusesWeakAndUnofferedSignatureHashes) {
  const std::string params = EcdheParams();
  // The second and third cases are signed in the same way, with the server's key and SHA-256, and
  // differ only in the pair they name. That shows the pair is held against the offer, whatever the
  // signature is worth.
  const struct {
    const char* name;
    int pair;
    const char* hash;
  } kCases[] = {{"md5-rsa, never", 0x0101, "MD5"},
                {"rsa_pss_rsae_sha256, not offered", 0x0804, "SHA256"},
                {"sha256-rsa with a PKCS#1 signature that holds", 0x0401, "SHA256"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    owner_ = test::RecordingOwner();
    Start(kTls12Only);
    const Status status = Feed({HandshakeMessage(2, ServerHello(0x0303, 0xC02F)), Certificate(),
                                SignedKeyExchange(params, c.pair, c.hash)});
    // The control: with the offered pair the same parameters and the same kind of signature must
    // go through, so the two refusals cannot come from a broken test message.
    if (c.pair == 0x0401) {
      EXPECT_OK(status) << owner_.last_error;
      EXPECT_EQ(LastAlert(), -1);
    } else {
      // The host learns why, not only that an alert went out.
      EXPECT_EQ(status, error::kTlsProtocol);
      EXPECT_EQ(LastAlert(), 47);
      EXPECT_NE(owner_.last_error.find("did not offer"), std::string::npos) << owner_.last_error;
    }
  }
}

TEST_F(HostilePeer, RefusesAServerKeyExchangeCutShortWithDecodeError) {
  const std::string params = EcdheParams();
  // Each body ends inside a field: after one of the two bytes of the group, 5 bytes into a point
  // announced as 0x41 or 65, after one byte of the pair, and 5 bytes into a signature announced as
  // 200. None contains a whole signature, so it is the lengths that are refused, with
  // kNotEnoughData and not kTlsProtocol.
  const struct {
    const char* name;
    std::string body;
  } kCases[] = {
      {"named curve without its group", std::string("\x03\x00", 2)},
      {"point longer than the message", std::string("\x03\x00\x17\x41", 4) + "short"},
      {"half a signature pair", params + '\x04'},
      {"signature longer than the message", params + U16(0x0401) + U16(200) + "short"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    owner_ = test::RecordingOwner();
    Start(kTls12Only);
    EXPECT_EQ(Feed({HandshakeMessage(2, ServerHello(0x0303, 0xC02F)), Certificate(),
                    HandshakeMessage(12, c.body)}),
              error::kNotEnoughData);
    EXPECT_EQ(LastAlert(), 50);
  }
}

TEST_F(HostilePeer, RefusesDiffieHellmanPrimesTooSmallOrTooLarge) {
  // 127 bytes are 1016 bits, one byte short of 1024 bits; 1025 bytes are 8200 bits, one byte more
  // than 8192.
  for (const size_t bytes : {size_t{127}, size_t{1025}}) {
    SCOPED_TRACE(bytes);
    owner_ = test::RecordingOwner();
    // The hello has to offer the DHE suite 0x009E that the server picks below, or the ServerHello
    // would already be refused.
    Start(kTls12Only,
          [](TlsEngine& engine) { engine.SetCipherList("TLS_DHE_RSA_WITH_AES_128_GCM_SHA256"); });
    const std::string p(bytes, '\xff');
    // The prime, the generator 2 and a server value of 5, each behind a two-byte length. The
    // message is properly signed, so the group is the reason for the refusal.
    const std::string params = U16(p.size()) + p + U16(1) + "\x02" + U16(1) + "\x05";
    EXPECT_EQ(Feed({HandshakeMessage(2, ServerHello(0x0303, 0x009E)), Certificate(),
                    SignedKeyExchange(params, 0x0401, "SHA256")}),
              error::kTlsVerification);
    EXPECT_EQ(LastAlert(), 47);
    EXPECT_NE(owner_.last_error.find("Diffie-Hellman"), std::string::npos);
  }
}

TEST_F(HostilePeer, RefusesADiffieHellmanGroupThatIsNotASafePrime) {
  // ffdhe2048 (RFC 7919 appendix A.1), and a 2048-bit prime p whose (p - 1) / 2 is composite, as
  // `openssl prime` judges both.
  const std::string ffdhe2048 = FromHex(
      "FFFFFFFFFFFFFFFFADF85458A2BB4A9AAFDC5620273D3CF1D8B9C583CE2D3695A9E13641146433FBCC939DCE"
      "249B3EF97D2FE363630C75D8F681B202AEC4617AD3DF1ED5D5FD65612433F51F5F066ED0856365553DED1AF3"
      "B557135E7F57C935984F0C70E0E68B77E2A689DAF3EFE8721DF158A136ADE73530ACCA4F483A797ABC0AB182"
      "B324FB61D108A94BB2C8E3FBB96ADAB760D7F4681D4F42A3DE394DF4AE56EDE76372BB190B07A7C8EE0A6D70"
      "9E02FCE1CDF7E2ECC03404CD28342F619172FE9CE98583FF8E4F1232EEF28183C3FE3B1B4C6FAD733BB5FCBC"
      "2EC22005C58EF1837D1683B2C6F34A26C1B2EFFA886B423861285C97FFFFFFFFFFFFFFFF");
  const std::string not_safe = FromHex(
      "F6772F4DC732A020974FA892B95BDB904380C169EB5F60142BF208D83FDCA9D469770AA5A0B73146C36D350A"
      "8D3B5063AB147685119DC122A2A1D01EF53841616BFE0712F016C3841FB85FF7643CCDF0E371EF54EA79F6E3"
      "1C2BA4EDFE18C423522CCDC141B7B8844E0B4502198D99849AE450E7290AD16CB80C61099993F2F445268C57"
      "72664C82DEC4047A9A71C89CD9301147E15EE3BD32B66E8363DACEFB03BBCF1EA61E9BE03ACF8432A5E1AA55"
      "84C2A47B5FE2EB5F0DCEB53AC5152EF18A4C96B332139E84A82FDC85A4FA4152379181F939D9AE3F48F1D802"
      "2A22098A1831095298277A5796C2C8622EC939CBEE33C5710FCCE7F4A0BC6D19F4B0E69F");
  // Changing the last byte from FF to FE keeps the size at 2048 bits and makes the number even.
  std::string even = ffdhe2048;
  even.back() = '\xfe';
  // Three ways to fail at the same size of 2048 bits: divisible by 2; odd but composite, as 2^2048
  // - 1 is divisible by 3; and prime, but with (p - 1) / 2 composite. The last one shows that
  // testing p alone for primality is not enough.
  const struct {
    const char* name;
    std::string p;
    std::string g;
  } kCases[] = {
      {"an even p", even, "\x02"},
      {"p = 2^2048 - 1, odd and composite", std::string(256, '\xff'), "\x02"},
      {"a prime p that is not safe", not_safe, "\x02"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    owner_ = test::RecordingOwner();
    Start(kTls12Only,
          [](TlsEngine& engine) { engine.SetCipherList("TLS_DHE_RSA_WITH_AES_128_GCM_SHA256"); });
    const std::string params = U16(c.p.size()) + c.p + U16(c.g.size()) + c.g + U16(1) + "\x05";
    EXPECT_EQ(Feed({HandshakeMessage(2, ServerHello(0x0303, 0x009E)), Certificate(),
                    SignedKeyExchange(params, 0x0401, "SHA256")}),
              error::kTlsVerification);
    EXPECT_EQ(LastAlert(), 47);
    // The whole text is compared, which tells this refusal from the one for a prime of the wrong
    // size, where status and alert are the same.
    EXPECT_EQ(owner_.last_error,
              "Received an ephemeral Diffie-Hellman group whose prime is not a safe prime in "
              "Server Key Exchange handshake message.");
  }
}

TEST_F(HostilePeer, RefusesACertificateMessageWithoutCertificates) {
  Start(kTls12Only);
  // A list length of zero decodes without trouble. The refusal concerns the missing certificate,
  // so the status is not the one for a message cut short.
  EXPECT_EQ(Feed({HandshakeMessage(2, ServerHello(0x0303, 0xC02F)), HandshakeMessage(11, U24(0))}),
            error::kTlsCertificateRefused);
}

TEST_F(HostilePeer, AnswersACertificateMessageThatDoesNotDecodeWithTheAlertItsRfcNames) {
  const std::string der = pki_->Der("server");
  // Adds a true outer length to entries that bring their own. An entry that claims der.size() + 1
  // bytes therefore runs one byte past its list, while the cases with a wrong outer length have to
  // build the message themselves.
  const auto list = [](const std::string& entries) {
    return HandshakeMessage(11, U24(entries.size()) + entries);
  };
  // RFC 5246 section 7.2.2 and RFC 8446 section 6.2: bad_certificate for a certificate that does
  // not parse, decode_error for a message that does not.
  const struct {
    const char* name;
    std::string message;
    // Tells the two kinds of failure apart for the caller: kCannotOpenStore when the lengths fit
    // but the first entry is no certificate, kNotEnoughData when the lengths themselves do not add
    // up. The alerts follow the same split, 42 for bad_certificate and 50 for decode_error.
    Status code;
    int alert;
  } kCases[] = {
      {"bytes that are no certificate", list(U24(17) + "not a certificate"),
       error::kCannotOpenStore, 42},
      {"a certificate cut short", list(U24(200) + der.substr(0, 200)), error::kCannotOpenStore, 42},
      {"junk before the certificate", list(U24(4) + "junk" + U24(der.size()) + der),
       error::kCannotOpenStore, 42},
      {"an entry longer than its list", list(U24(der.size() + 1) + der), error::kNotEnoughData, 50},
      {"a list longer than the message",
       HandshakeMessage(11, U24(der.size() + 4) + U24(der.size()) + der), error::kNotEnoughData,
       50},
      {"bytes behind the list",
       HandshakeMessage(11, U24(der.size() + 3) + U24(der.size()) + der + '\0'),
       error::kNotEnoughData, 50},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    owner_ = test::RecordingOwner();
    Start(kTls12Only);
    EXPECT_EQ(Feed({HandshakeMessage(2, ServerHello(0x0303, 0xC02F)), c.message}), c.code);
    EXPECT_EQ(LastAlert(), c.alert);
  }
}

TEST_F(HostilePeer, EndsACertificateMessageThatAnnounces16Megabytes) {
  // The server streams what its header announces, record after record: the client stops at the
  // header instead of holding 16 MB, and says why.
  Start(kTls12Only);
  ASSERT_OK(Feed({HandshakeMessage(2, ServerHello(0x0303, 0xC02F))}));
  // Only the type byte of the built message is kept. The length is written by hand, 0xFFFFFF or
  // 16777215 bytes, far more than is sent.
  const std::string announced = HandshakeMessage(11, "").substr(0, 1) + U24(0xFFFFFF);
  // The 4 header bytes and 16000 of filler stay below the 16384 that a record may carry, so the
  // announced length is at fault and not the record.
  EXPECT_EQ(engine_.ProcessInput(Record(22, announced + std::string(16000, 'c'))),
            error::kTlsProtocol);
  EXPECT_EQ(owner_.last_error, "The peer sent a handshake message that is too long.");
  EXPECT_EQ(LastAlert(), 50);
  // What follows is not read.
  EXPECT_EQ(engine_.ProcessInput(Record(22, std::string(16384, 'c'))), error::kTlsProtocol);
}

TEST_F(HostilePeer, ForgetsTheSessionOfAFailedHandshake) {
  // RFC 5246 section 7.2.2: a session whose handshake failed is not resumed.
  Start(kTls12Only);
  // Planted after Start, because Start creates the handshake object that holds the session. The
  // hello has already gone out without it, so this test shows only that a failure clears it, not
  // what a later hello would offer.
  client_->last_session().Set("0123456789abcdef0123456789abcdef", std::string(48, 'm'));
  client_->last_session().host = "localhost";
  // Suite 0x0003 was not offered, which is enough to make the handshake fail.
  EXPECT_EQ(Feed({HandshakeMessage(2, ServerHello(0x0303, 0x0003))}), error::kTlsProtocol);
  EXPECT_TRUE(client_->last_session().session_id.empty());
}

TEST_F(HostilePeer, AnswersAStaticEcdhCertificateWithAPointOfItsCurve) {
  // No peer at hand serves the static ECDH suites: the client takes the server's key from its
  // certificate, answers with an ephemeral point of the same curve and goes on to its Finished.
  Start(kTls12Only, [](TlsEngine& engine) {
    // This suite has the number 0xC02D, which the ServerHello below picks.
    engine.SetCipherList("TLS_ECDH_ECDSA_WITH_AES_128_GCM_SHA256");
    // Replaces the RSA certificate that Start had set as the accepted one. The lambda needs no
    // capture, since pki_ is static.
    engine.settings().accepted_server_certificate = ByteString(pki_->Der("ecserver"));
  });
  const std::string der = pki_->Der("ecserver");
  // No ServerKeyExchange stands between Certificate and ServerHelloDone: in a static ECDH suite
  // the certificate itself holds the server's key.
  ASSERT_OK(Feed({HandshakeMessage(2, ServerHello(0x0303, 0xC02D)),
                  HandshakeMessage(11, U24(der.size() + 3) + U24(der.size()) + der),
                  HandshakeMessage(14, "")}));
  const std::vector<std::string> records = owner_.Records();
  // ClientKeyExchange, ChangeCipherSpec and Finished. An ASSERT, as the lines below index all
  // three.
  ASSERT_EQ(records.size(), 3u);
  const std::string& exchange = records[0];
  ASSERT_EQ(exchange[5], 16);  // ClientKeyExchange: a length byte and an uncompressed point
  // The point starts at index 10, after 5 bytes of record header, 4 of handshake header and the
  // length byte at index 9, which the next line holds against the point's real size.
  const std::string point = exchange.substr(5 + 4 + 1);
  EXPECT_EQ(static_cast<uint8_t>(exchange[9]), point.size());
  EcKey client;
  client.curve_id = CurveId::kSecp256r1;
  EXPECT_OK(client.SetPublicPoint(point));
  EXPECT_EQ(records[1], Record(20, "\x01"));
  EXPECT_EQ(records[2][0], 22);  // the Finished, under the new keys
}

TEST_F(HostilePeer, SendsItsDiffieHellmanValueWhole) {
  // A dh_p field of 257 bytes without a leading zero: Yc has the field's length, and only a zero
  // first byte of it may be dropped. With g = p - 1 every Yc is 1 or p - 1, so a Yc that lost a
  // byte of its value shows as neither. p is a 2056-bit safe prime of `openssl dhparam`.
  const std::string p = FromHex(
      "80B1E48BE0B6C693E7FBC72FA8784C95D9C98E2BA66E3F9384BA6A8CB94DD55A0A4580753C420CDBC23D3929"
      "2C946A0634206E3216EF482E6612B4CF400F719B30FAF18FC9C061DBC6BB4ED027E2ADA21B6D2245BD230031"
      "D07E876335C70887EC9281B56117C58ABF1F71E889713DD296AAD749F2864B547E4A9E137A10CE063D123CF4"
      "DE3A1C189DE05EBFC898246FEA90A675F98391BA860C64B6C1CB2BA5361888CB8B654DF182915DA1E6733FAE"
      "7C27F5E9E63AF9267282B9D3E002F8B9F8BEB570A45AB00F2AE6AFA2D33D4E789E4BBD0E4F8809F54A8D8E4B"
      "B043206C27E983C2762AA328990F8C57540DB881FAD9D48C1585B562F4687510FCE5D55DEF");
  // p - 1 is -1 modulo p, so raising it to an even exponent gives 1 and to an odd one p - 1. Those
  // are the two values the client can send, whatever secret it picks.
  std::string g = p;
  g.back() = static_cast<char>(g.back() & ~1);  // p is odd
  // Each round draws a new client secret, whose parity decides which value comes out. If both
  // parities are equally likely, eight rounds miss one of them only once in 128 runs.
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    owner_ = test::RecordingOwner();
    Start(kTls12Only,
          [](TlsEngine& engine) { engine.SetCipherList("TLS_DHE_RSA_WITH_AES_128_GCM_SHA256"); });
    const std::string params = U16(p.size()) + p + U16(g.size()) + g + U16(1) + "\x05";
    ASSERT_OK(Feed({HandshakeMessage(2, ServerHello(0x0303, 0x009E)), Certificate(),
                    SignedKeyExchange(params, 0x0401, "SHA256"), HandshakeMessage(14, "")}))
        << owner_.last_error;
    // The client's first record is its ClientKeyExchange; the header of 5 bytes is cut off so that
    // the message type stands at index 0.
    const std::string exchange = owner_.Records().at(0).substr(5);
    ASSERT_EQ(exchange[0], 16);
    // After the 4-byte handshake header come two bytes of length, which are compared with the rest
    // of the message below.
    const std::string yc = exchange.substr(4 + 2);
    EXPECT_EQ(static_cast<size_t>(static_cast<uint8_t>(exchange[4]) << 8 |
                                  static_cast<uint8_t>(exchange[5])),
              yc.size());
    // The value 1 fills the 257-byte field with 256 zeros and 01; without its first zero, 255
    // zeros and 01 are left. The first byte of p - 1 is 0x80, so that value must come with all its
    // 257 bytes.
    const bool one = yc == std::string(255, '\0') + "\x01";
    EXPECT_TRUE(one || yc == g) << test::ToHex(yc.substr(0, 8)) << " of " << yc.size();
  }
}

TEST_F(HostilePeer, FollowsNoHelloRequestDuringTheHandshake) {
  Start(kTls12Only);
  // Message type 0 is HelloRequest. In the middle of a handshake the client ignores it: the status
  // is OK, and the empty wire shows that neither a new hello nor an alert was sent.
  EXPECT_OK(Feed({HandshakeMessage(0, "")}));
  EXPECT_TRUE(owner_.wire.empty());
}

/// A TLS 1.3 server of the test's own: a server-role engine keyed by the key schedule, which
/// protects whatever messages the test makes it send.
class HostileTls13Peer : public HostilePeer {
 protected:
  /// Answers the client's hello with a ServerHello for x25519, after a HelloRetryRequest with
  /// the extensions `retry` when it is not empty, and keys the server to match.
  void Answer(const std::function<void(TlsEngine&)>& configure = {},
              const std::string& retry = "") {
    // A single x25519 share is what the server side below relies on. `configure` runs after this
    // setting, so a caller that changes the share groups would break the match with the key made
    // for group 29.
    Start(kTls12And13, [&](TlsEngine& engine) {
      engine.own_settings().tls13_key_share_groups = ByteString("ecdhe_x25519");
      if (configure) configure(engine);
    });
    if (!retry.empty()) {
      ASSERT_OK(Feed(
          {HandshakeMessage(2, ServerHello(0x0303, 0x1301, Extension(43, FromHex("0304")) + retry,
                                           kHelloRetryRandom))}));
    }
    // The transcript so far: the hello, or the first one's hash, the retry and the second hello.
    const std::string transcript(engine_.transcript().view());
    // Without a retry the transcript is just the hello, and the wire is empty because Start
    // cleared it. After a retry the transcript begins with a hash, so the second hello is taken
    // from the last record instead.
    const std::string client_hello = retry.empty() ? transcript : owner_.Records().back().substr(5);
    ClientHelloMessage hello;
    size_t offset = 4;
    ASSERT_OK(hello.Parse(client_hello, offset));
    std::vector<KeyShareEntry> shares;
    ASSERT_OK(hello.extensions.Find(kKeyShareExtension)->ReadKeyShares(shares));

    // The server engine negotiates nothing itself. These fields are filled in by hand with what a
    // real negotiation would have agreed on, and they must match the ServerHello built below.
    HandshakeSecrets secrets;
    secrets.is_client = false;
    secrets.version = 0x0304;
    secrets.cipher_suite = 0x1301;
    secrets.client_random = hello.random;
    KeyExchange& exchange = secrets.key_exchange;
    exchange.role = KeyExchange::kServerRole;
    exchange.is_ec = true;
    exchange.group = 29;
    exchange.peer_key.curve_id = CurveId::kX25519;
    ASSERT_OK(exchange.GenerateEcKeys());
    // The first share is taken to be the x25519 one. That also holds after a retry that names no
    // group, as the second hello then repeats the shares of the first; a retry for another group
    // would not fit here.
    ASSERT_OK(exchange.SetPeerPublicKey(shares.at(0).key_exchange));
    ByteString share;
    ASSERT_OK(exchange.GetOwnPublicValue(share));
    const std::string server_hello = HandshakeMessage(
        2, ServerHello(0x0303, 0x1301,
                       Extension(43, FromHex("0304")) +
                           Extension(51, U16(29) + U16(share.size()) + std::string(share.view()))));

    server_.LoadSettings(&server_owner_, TlsRole::kServer);
    // This handshake object records messages and drives no protocol, so the test alone decides
    // what the server sends and in which order.
    server_.SetHandshake(std::make_unique<test::RecordingHandshake>(server_messages_));
    ASSERT_OK(server_.StartHandshake());
    // Set by hand, since no negotiation does it. The versions stay at 0x0303, which TLS 1.3 keeps
    // writing on the wire.
    server_.set_tls13(true);
    server_.set_pending_version(0x0303);
    server_.set_record_version(0x0303);
    // The handshake keys depend on the transcript up to and including the ServerHello, so it must
    // be in place before they are derived. Assign also discards whatever starting the engine left
    // there.
    server_.transcript().Assign(transcript + server_hello);
    ASSERT_OK(KeySchedule::DeriveHandshakeKeys(server_, secrets, ""));
    // Fed last and in the clear. The client derives its own keys from it, and from then on the two
    // engines can read each other's protected records.
    ASSERT_OK(Feed({server_hello}));
  }

  /// Sends the message protected, as the server's flight goes.
  Status Send(const std::string& message) {
    // Leaves only this message on the server's wire, so that earlier records are not fed to the
    // client a second time.
    server_owner_.wire.clear();
    ByteString bytes(message);
    // Sending also adds the message to the server's transcript, which CertificateVerify hashes
    // later; messages must therefore go out through Send in the order the client receives them.
    const Status sent = server_.SendHandshakeMessage(bytes);
    if (!sent.ok()) return sent;
    return engine_.ProcessInput(server_owner_.wire);
  }

  /// What the client's alert said, once the server engine has read it.
  std::string AlertSeen() {
    // Reading a fatal alert makes the server engine fail, which is expected, so the status is
    // dropped and the text is used. All that the client wrote since its first hello is fed in;
    // after a retry that would include the second hello.
    server_.ProcessInput(owner_.wire).Ignore();
    return server_owner_.last_error;
  }

  /// Signed with rsa_pss_rsae_sha256 whatever scheme it names.
  std::string CertificateVerify(int scheme) {
    // The hash covers the server's transcript as it stands, so this must be called after the
    // Certificate has been sent. The suite 0x1301 decides which hash is used.
    ByteString hash;
    HandshakeSecrets view;
    view.cipher_suite = 0x1301;
    view.version = 0x0304;
    view.SelectPrfHash();
    EXPECT_OK(view.HashForPrf(server_.transcript(), hash));
    const vellumark::Certificate key = test::PrivateCertificate(*pki_, "server");
    ByteString signature;
    EXPECT_OK(CertificateVerify::Sign13(key, 0x0804, true, hash, signature));
    return HandshakeMessage(15, U16(static_cast<size_t>(scheme)) + U16(signature.size()) +
                                    std::string(signature.view()));
  }

  std::string Tls13Certificate() const {
    const std::string der = pki_->Der("server");
    // An empty request context comes first, as one zero byte. The list length is der.size() + 5: 3
    // bytes of entry length, the certificate, and 2 for the entry's empty extensions, which the
    // TLS 1.2 form lacks.
    return HandshakeMessage(
        11, std::string(1, '\0') + U24(der.size() + 5) + U24(der.size()) + der + U16(0));
  }

  // Collects what the server engine writes and its last error, which is where the text of the
  // client's sealed alert ends up.
  test::RecordingOwner server_owner_;
  std::vector<std::string> server_messages_;
  TlsEngine server_;
};

TEST_F(HostileTls13Peer, TakesOnlyAnOfferedProtocolInEncryptedExtensions) {
  // An ALPN body has a two-byte list length and then names, each behind a length byte: 0003, 02,
  // and the two bytes of h2. The case with two protocols has 0006, for two such entries of 3
  // bytes.
  const std::string h2 = Extension(16, FromHex("0003 026832"));
  const std::string server_name = Extension(0, "");
  const struct {
    const char* name;
    std::string extensions;
    const char* alert;  // empty for a block that is taken
  } kCases[] = {
      {"the protocol offered", h2, ""},
      {"the protocol offered, beside server_name and supported_groups",
       server_name + Extension(10, FromHex("0002 001d")) + h2, ""},
      {"a protocol not offered", Extension(16, FromHex("0007 06737064792f33")),
       "ILLEGAL_PARAMETER"},
      {"two protocols", Extension(16, FromHex("0006 026832 026832")), "ILLEGAL_PARAMETER"},
      {"an extension the hello did not ask for", Extension(5, ""), "ILLEGAL_PARAMETER"},
      // This client never sends early data, so a server cannot have accepted any.
      {"early_data", Extension(42, ""), "ILLEGAL_PARAMETER"},
      // RFC 8446 section 4.2: one extension of a type in a block.
      {"server_name twice", server_name + h2 + server_name, "DECODE_ERROR"},
      {"the protocol answered twice", h2 + h2, "DECODE_ERROR"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    owner_ = test::RecordingOwner();
    // AlertSeen reads this owner's error text, so an alert left over from the previous round could
    // otherwise pass for the one expected now.
    server_owner_ = test::RecordingOwner();
    Answer([](TlsEngine& engine) { engine.SetAlpnProtocols("h2, http/1.1"); });
    // Message type 8 is EncryptedExtensions, whose block starts with a two-byte length.
    const Status status = Send(HandshakeMessage(8, U16(c.extensions.size()) + c.extensions));
    if (*c.alert == '\0') {
      EXPECT_OK(status) << owner_.last_error;
      EXPECT_EQ(engine_.negotiated_alpn(), "h2");
    } else {
      EXPECT_EQ(status, error::kTlsProtocol);
      EXPECT_EQ(AlertSeen(), std::string("Received fatal alert: ") + c.alert);
    }
  }
}

TEST_F(HostileTls13Peer, AnswersACertificateThatDoesNotDecodeWithBadCertificate) {
  Answer();
  // An empty EncryptedExtensions, which has to come before the Certificate; without it the message
  // below would be out of order.
  ASSERT_OK(Send(HandshakeMessage(8, U16(0))));
  const std::string junk = "not a certificate";
  // The lengths are those of Tls13Certificate and add up, so the message decodes and only the
  // certificate inside it does not.
  EXPECT_EQ(Send(HandshakeMessage(11, std::string(1, '\0') + U24(junk.size() + 5) +
                                          U24(junk.size()) + junk + U16(0))),
            error::kCannotOpenStore);
  EXPECT_EQ(AlertSeen(), "Received fatal alert: BAD_CERTIFICATE");
}

TEST_F(HostileTls13Peer, RefusesPkcs1AndSha1SchemesInCertificateVerify) {
  const struct {
    const char* name;
    int scheme;
    bool accepted;
  } kCases[] = {{"rsa_pss_rsae_sha256", 0x0804, true},
                {"rsa_pkcs1_sha256, which the hello offers for certificates", 0x0401, false},
                {"rsa_pkcs1_sha1", 0x0201, false},
                {"ecdsa_sha1", 0x0203, false},
                {"rsa_pss_rsae_sha384, not offered here", 0x0805, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    owner_ = test::RecordingOwner();
    server_owner_ = test::RecordingOwner();
    // The list contains rsa_pkcs1_sha256, so that its refusal below cannot be put down to its not
    // being offered. It leaves out the sha384 form of PSS, which is refused for just that reason.
    Answer([](TlsEngine& engine) {
      engine.own_settings().tls13_signature_algorithms =
          ByteString("rsa_pss_sha256,rsa_pkcs1_sha256,ecdsa_secp256r1_sha256");
    });
    // The two messages bring the client to the point where it expects CertificateVerify, and bring
    // the server's transcript to the state that the signature covers.
    ASSERT_OK(Send(HandshakeMessage(8, U16(0))));
    ASSERT_OK(Send(Tls13Certificate())) << owner_.last_error;
    const Status status = Send(CertificateVerify(c.scheme));
    if (c.accepted) {
      EXPECT_OK(status) << owner_.last_error;
    } else {
      EXPECT_EQ(status, error::kTlsProtocol);
      EXPECT_EQ(AlertSeen(), "Received fatal alert: ILLEGAL_PARAMETER");
    }
  }
}

TEST_F(HostileTls13Peer, FinishesTheKeyScheduleAfterARetryForACookieAlone) {
  // The second hello repeats its x25519 share, with which the server keys its flight.
  Answer({}, Extension(44, FromHex("0003 636f6f")));
  // That the client can open this at all shows that both sides derived the same keys over a
  // transcript with a retry in it.
  ASSERT_OK(Send(HandshakeMessage(8, U16(0)))) << owner_.last_error;
  ASSERT_OK(Send(Tls13Certificate())) << owner_.last_error;
  // The signature covers the transcript hash, so its acceptance shows that both sides also agree
  // on the hash that stands in for the first hello.
  EXPECT_OK(Send(CertificateVerify(0x0804))) << owner_.last_error;
}

TEST_F(HostileTls13Peer, DropsAChangeCipherSpecInTheClearAndRefusesAProtectedOne) {
  // RFC 8446 section 5: the one of middlebox compatibility comes in the clear, and is dropped; a
  // protected one aborts the handshake with unexpected_message.
  Answer();
  ASSERT_OK(Send(HandshakeMessage(8, U16(0))));
  EXPECT_OK(engine_.ProcessInput(FromHex("1403030001 01"))) << owner_.last_error;
  // The next input must consist of the sealed ChangeCipherSpec alone.
  server_owner_.wire.clear();
  ASSERT_OK(server_.SendRecord(ContentType::kChangeCipherSpec, 0x0303, "\x01"));
  // The outer type 23 hides the real type 20. This makes sure that the server did protect the
  // record; in the clear it would be the kind that is dropped, as above.
  ASSERT_EQ(static_cast<uint8_t>(server_owner_.wire[0]), 23);  // sealed
  EXPECT_EQ(engine_.ProcessInput(server_owner_.wire), error::kTlsProtocol);
  EXPECT_EQ(owner_.last_error,
            "The server sent a protected ChangeCipherSpec, which TLS 1.3 sends only in the clear "
            "(RFC 8446 section 5). Sent fatal alert: UNEXPECTED_MESSAGE.");
  EXPECT_EQ(AlertSeen(), "Received fatal alert: UNEXPECTED_MESSAGE");
}

}  // namespace
}  // namespace vellumark
