/*
 * Compares the bytes that the ServerHello writers produce with messages spelled out in hex, so a
 * change of field order, length or extension order shows at once. Each writer is a function from a
 * few values to a complete handshake message with its four-byte header, and no connection or key
 * is involved. The lengths in the expected strings have to be worked out again by hand whenever a
 * field is added.
 */
#include "tls/handshake/server_hello.h"

#include <gtest/gtest.h>

#include "support/expect.h"

namespace vellumark {
namespace {

using test::ToHex;

// kRandomHex is computed from kRandom, which works because globals of one source file are
// initialized in the order they are written.
const std::string kRandom(32, '\x11');
const std::string kRandomHex = ToHex(kRandom);

TEST(ServerHello, Tls12ExtensionsOnlyWhenThereAreAny) {
  // The body is 2 + 32 + 1 + 2 + 1 = 38 bytes (0x26): version, random, empty session id, suite and
  // compression. Without extensions even their two-byte length is left out.
  ServerHello::Hello12 plain{.random = kRandom, .cipher_suite = 0x009C};
  EXPECT_EQ(ToHex(ServerHello::Write12(plain)),
            "02000026"
            "0303" +
                kRandomHex +
                "00"
                "009c"
                "00");

  // The three extensions take 6 + 5 + 4 = 15 bytes (0x0f), and the body 38 + 2 for the session id
  // + 2 for the list length + 15 = 57 (0x39).
  ServerHello::Hello12 ecdhe{.random = kRandom,
                             .session_id = "ID",
                             .cipher_suite = 0xC02F,
                             .send_renegotiation_info = true,
                             .extended_master_secret = true,
                             .ec_point_formats = true};
  EXPECT_EQ(ToHex(ServerHello::Write12(ecdhe)),
            "02000039"
            "0303" +
                kRandomHex +
                "024944"
                "c02f"
                "00"
                "000f"
                "000b00020100"
                "ff01000100"
                "00170000");
  // ec_point_formats only answers the client's (RFC 8422 section 5.2).
  ecdhe.ec_point_formats = false;
  // Dropping the six bytes of ec_point_formats lowers both lengths by 6: 0x39 to 0x33, and 0x0f to
  // 0x09.
  EXPECT_EQ(ToHex(ServerHello::Write12(ecdhe)),
            "02000033"
            "0303" +
                kRandomHex +
                "024944"
                "c02f"
                "00"
                "0009"
                "ff01000100"
                "00170000");

  // RFC 5746 section 3.7: both verify_data in a renegotiation.
  ServerHello::Hello12 renegotiation{.random = kRandom,
                                     .cipher_suite = 0x009C,
                                     .send_renegotiation_info = true,
                                     .client_verify_data = "CCCCCCCCCCCC",
                                     .server_verify_data = "SSSSSSSSSSSS"};
  const ByteString bytes = ServerHello::Write12(renegotiation);
  // The 42 bytes skipped are the 4-byte header and the 38 fixed bytes. What follows counts from
  // the inside out: 24 bytes of verify_data (0x18), 25 with their length byte (0x19), 29 with the
  // extension header (0x1d).
  EXPECT_EQ(ToHex(bytes.view().substr(42)),
            "001d"
            "ff010019"
            "18" +
                ToHex("CCCCCCCCCCCC") + ToHex("SSSSSSSSSSSS"));
}

TEST(ServerHello, Tls13CarriesShareVersionAndIdentity) {
  ServerHello::Hello13 hello{
      .random = kRandom, .session_id = "", .cipher_suite = 0x1301, .group = 29, .key_share = "KEY"};
  // The message header is left out of the common part, since its length changes with the
  // extensions.
  const std::string common = "0303" + kRandomHex +
                             "00"
                             "1301"
                             "00";
  EXPECT_EQ(ToHex(ServerHello::Write13(hello)), "02000039" + common +
                                                    "0011"
                                                    "00330007001d0003" +
                                                    ToHex("KEY") + "002b00020304");
  // Identity 0 is a real choice, the first PSK offered, and must be told apart from no choice. It
  // adds six bytes, so 0x39 becomes 0x3f and 0x11 becomes 0x17.
  hello.selected_identity = 0;
  EXPECT_EQ(ToHex(ServerHello::Write13(hello)), "0200003f" + common +
                                                    "0017"
                                                    "00330007001d0003" +
                                                    ToHex("KEY") +
                                                    "002b00020304"
                                                    "002900020000");
}

TEST(ServerHello, HelloRetryRequestAndTheSyntheticHash) {
  // The fixed random is what tells a client that this ServerHello is a HelloRetryRequest, so the
  // writer takes no random. Its key_share holds only the group wanted, 23 (0x0017), without a key.
  const std::string expected =
      "02000036"
      "0303"
      "cf21ad74e59a6111be1d8c021e65b891c2a211167abb8c5e079e09e2c8a8339c"
      "024944"
      "1302"
      "00"
      "000c"
      "00330002"
      "0017"
      "002b0002"
      "0304";
  EXPECT_EQ(ToHex(ServerHello::WriteHelloRetryRequest("ID", 0x1302, 23)), expected);
  // After a retry, this message of type 254 (0xfe) stands in the transcript for the first
  // ClientHello, holding its hash.
  EXPECT_EQ(ToHex(ServerHello::MessageHash(std::string(32, '\xAB'))),
            "fe000020" + ToHex(std::string(32, '\xAB')));
}

TEST(ServerHello, FixedSmallMessages) {
  EXPECT_EQ(ToHex(ServerHello::WriteEncryptedExtensions(false)), "080000020000");
  // Accepted early data adds an empty extension of four bytes, so the body grows from 2 to 6.
  EXPECT_EQ(ToHex(ServerHello::WriteEncryptedExtensions(true)), "080000060004002a0000");
  EXPECT_EQ(ToHex(ServerHello::WriteServerHelloDone()), "0e000000");
}

}  // namespace
}  // namespace vellumark
