/*
 * Checks the NTLM messages of AuthTokenGenerator against published values and against other
 * implementations run through Python. Challenge() builds the server's message, GetToken() answers
 * it, and Field() cuts the answer into its parts. A generator keeps state between calls:
 * GetToken() with empty input makes the Negotiate message, and a later call with a Challenge makes
 * the Authenticate message, whose form depends on whether the first call took place. The small
 * wrappers around the static functions let the response arithmetic be tested without messages.
 */
#include <gtest/gtest.h>

#include <string>

#include "auth/auth_token_generator.h"
#include "auth/errors.h"
#include "auth/ntlm_message.h"
#include "core/unicode.h"
#include "crypto/errors.h"
#include "crypto/provider/provider_settings.h"
#include "net/socket_base.h"
#include "support/expect.h"
#include "support/tools.h"

namespace vellumark {
namespace {

using test::FromHex;
using test::ToHex;

// Lowest byte first, so Le(56, 4) gives 38 00 00 00; bits beyond the size are dropped.
std::string Le(uint32_t value, int size) {
  std::string out;
  for (int i = 0; i < size; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  return out;
}

std::string Wide(std::string_view text) { return std::string(NtlmUnicode(text).view()); }

/// A Challenge message (MS-NLMP section 2.2.1.2) with its target information after the version.
std::string Challenge(uint32_t flags, std::string_view server_challenge,
                      std::string_view target_info = "") {
  // The length is given because the signature ends in a NUL, at which a plain C string would stop.
  std::string message("NTLMSSP\0", 8);
  message += Le(2, 4);
  message += std::string(8, '\0');  // No target name.
  message += Le(flags, 4);
  message += server_challenge;
  message += std::string(8, '\0');
  message += Le(static_cast<uint32_t>(target_info.size()), 2);
  message += Le(static_cast<uint32_t>(target_info.size()), 2);
  // 56 is the size of all that comes before: signature 8, type 4, target name 8, flags 4,
  // challenge 8, reserved 8, this buffer 8 and version 8. It holds as long as server_challenge has
  // eight bytes.
  message += Le(target_info.empty() ? 0 : 56, 4);
  message += FromHex("0601b11d0000000f");
  message += target_info;
  return message;
}

// Id, length of the value, value. AvPair(0, "") is thus four zero bytes, the pair that ends a
// list.
std::string AvPair(uint16_t id, std::string_view value) {
  return Le(id, 2) + Le(static_cast<uint32_t>(value.size()), 2) + std::string(value);
}

/// The payload of the security buffer at `field` of a built message.
std::string Field(std::string_view message, size_t field) {
  // Reads a little-endian number. The cast to uint8_t keeps a byte of 0x80 or more from being
  // sign-extended into the upper bits.
  const auto at = [&](size_t offset, int size) {
    uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
      value |= static_cast<uint32_t>(static_cast<uint8_t>(message[offset + i])) << (8 * i);
    }
    return value;
  };
  EXPECT_EQ(at(field, 2), at(field + 2, 2));
  // A security buffer holds the length, the same length again as the maximum, and at its fifth
  // byte the offset from the start of the message.
  return std::string(message.substr(at(field + 4, 4), at(field, 2)));
}

// The responses, each of which must succeed.
ByteString NtHash(std::string_view password) {
  ByteString out;
  EXPECT_OK(AuthTokenGenerator::ComputeNtHash(password, out));
  return out;
}
ByteString LmHash(std::string_view password) {
  ByteString out;
  EXPECT_OK(AuthTokenGenerator::ComputeLmHash(password, out));
  return out;
}
ByteString Desl(std::string_view hash, std::string_view data) {
  ByteString out;
  EXPECT_OK(AuthTokenGenerator::DesResponse(hash, data, out));
  return out;
}
ByteString V2Key(std::string_view nt_hash, std::string_view user, std::string_view domain) {
  ByteString out;
  EXPECT_OK(AuthTokenGenerator::ComputeV2Key(nt_hash, user, domain, out));
  return out;
}
// The result is the 16-byte HMAC followed by data itself, so a caller can take both the proof and
// the blob from it.
ByteString V2Response(std::string_view key, std::string_view data, std::string_view challenge) {
  ByteString out;
  EXPECT_OK(AuthTokenGenerator::ComputeV2Response(key, data, challenge, out));
  return out;
}

constexpr uint32_t kServerFlags = 0xE2898215;  // Unicode, request target, NTLM, ESS, target info.

TEST(NtlmResponses, MatchTheExamplesOfTheStandard) {
  // MS-NLMP section 4.2: user "User", domain "Domain", password "Password", server challenge
  // 0123456789abcdef, client challenge aaaaaaaaaaaaaaaa, time 0.
  const std::string server_challenge = FromHex("0123456789abcdef");
  const std::string client_challenge = FromHex("aaaaaaaaaaaaaaaa");
  const ByteString nt_hash = NtHash("Password");
  const ByteString lm_hash = LmHash("Password");
  EXPECT_EQ(ToHex(nt_hash), "a4f49c406510bdcab6824ee7c30fd852");
  EXPECT_EQ(ToHex(lm_hash), "e52cac67419a9a224a3b108f3fa6cb6d");
  EXPECT_EQ(ToHex(Desl(nt_hash, server_challenge)),
            "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
  EXPECT_EQ(ToHex(Desl(lm_hash, server_challenge)),
            "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13");

  const ByteString key = V2Key(nt_hash, "User", "Domain");
  EXPECT_EQ(ToHex(key), "0c868a403bfd7a93a3001ef22ef02e3f");
  EXPECT_EQ(ToHex(V2Response(key, client_challenge, server_challenge)),
            "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
  const ByteString blob = AuthTokenGenerator::BuildV2Blob(
      {{2, ByteString(Wide("Domain"))}, {1, ByteString(Wide("Server"))}}, client_challenge, 0);
  // The first 32 hex digits are the 16-byte proof; what follows is the blob that was passed in.
  EXPECT_EQ(ToHex(V2Response(key, blob, server_challenge)).substr(0, 32),
            "68cd0ab851e51c96aabc927bebef6a1c");
}

TEST(NtlmResponses, HashEmptyAndLongPasswordsAsTheStandardSays) {
  // The published hashes of the empty password, and the 14-byte, upper-cased LM input.
  EXPECT_EQ(ToHex(NtHash("")), "31d6cfe0d16ae931b73c59d7e0c089c0");
  EXPECT_EQ(ToHex(LmHash("")), "aad3b435b51404eeaad3b435b51404ee");
  // 17 letters against 14: the two agree only if the input is both cut after "n" and upper-cased.
  EXPECT_EQ(LmHash("abcdefghijklmnopq"), LmHash("ABCDEFGHIJKLMN"));
  // Seven key bytes are spread over eight, seven bits in each, with the lowest bit for odd parity.
  // 0xFF fills the first byte to 0xFE and leaves one bit over, which makes the second 0x80; both
  // have an odd number of ones already. The empty rest becomes 0x01.
  const uint8_t seven[7] = {0xFF, 0, 0, 0, 0, 0, 0};
  const auto key = AuthTokenGenerator::ExpandDesKey(seven);
  EXPECT_EQ(ToHex(std::string_view(reinterpret_cast<const char*>(key.data()), 8)),
            "fe80010101010101");
}

TEST(NtlmNegotiate, CarriesTheFlagsAndTheDomain) {
  AuthTokenGenerator generator;
  ByteString token;
  ASSERT_TRUE(generator.GetToken(token, "NTLM", "host", "").ok());
  // 40 bytes: signature, type 1, the flags 0xA2088207 with the lowest byte first, sixteen zero
  // bytes for the two empty name buffers, and eight bytes of version.
  EXPECT_EQ(ToHex(token),
            "4e544c4d5353500001000000078208a2" + std::string(32, '0') + "000000000000000f");
  EXPECT_EQ(generator.flags(), 0xA2088207u);

  // The first backslash divides domain and user, and later ones belong to the user.
  generator.SetCredentials("NTLM", "D\\user\\x", "secret");
  EXPECT_EQ(generator.domain(), "D");
  EXPECT_EQ(generator.user(), "user\\x");
  ASSERT_TRUE(generator.GetToken(token, "NTLM", "host", "").ok());
  ASSERT_EQ(token.size(), 41u);
  // The second flag byte goes from 0x82 to 0x92, the bit 0x1000 that announces a domain. Length
  // and maximum are 1 and the offset is 0x28, which is 40, right after the version; hence 41 bytes
  // in all.
  EXPECT_EQ(ToHex(token.view().substr(12, 12)),
            "079208a2010001002800"
            "0000");
  EXPECT_EQ(token[40], 'D');
  // The bit for the domain goes into the message but not into the generator's own flags.
  EXPECT_EQ(generator.flags(), 0xA2088207u);
}

TEST(NtlmAuthenticate, AnswersAsImpacketComputes) {
  const std::string server_challenge = FromHex("0123456789abcdef");
  const std::string target_info = AvPair(2, Wide("Domain")) + AvPair(1, Wide("Server")) +
                                  AvPair(7, std::string(8, '\x01')) + AvPair(0, "");
  test::TempDir dir;
  for (const int v2 : {1, 0}) {
    SCOPED_TRACE(v2 ? "NTLMv2" : "NTLMv1");
    AuthTokenGenerator generator;
    generator.set_use_ntlmv2(v2);
    generator.SetCredentials("NTLM", "Domain\\User", "Password");
    ByteString token;
    // Sends the Negotiate message first, so that the next call answers the Challenge as the second
    // step of the exchange.
    ASSERT_TRUE(generator.GetToken(token, "NTLM", "host", "").ok());
    ASSERT_TRUE(
        generator
            .GetToken(token, "NTLM", "host", Challenge(kServerFlags, server_challenge, target_info))
            .ok());
    const std::string message(token.view());
    ASSERT_EQ(message.substr(0, 12), std::string("NTLMSSP\0\3\0\0\0", 12));
    // Unicode clears OEM; request target adds target info.
    EXPECT_EQ(ToHex(message.substr(60, 4)), "058288a2");
    // The buffers stand at fixed places: LM response at 12, NT response at 20, domain at 28, user
    // at 36, workstation at 44, session key at 52. The flags follow at 60 and the version at 64,
    // so the payload starts at 72, or 0x48.
    EXPECT_EQ(Field(message, 28), Wide("Domain"));
    EXPECT_EQ(Field(message, 36), Wide("User"));
    EXPECT_EQ(Field(message, 44), "");
    EXPECT_EQ(ToHex(message.substr(52, 8)), "0000000000000000");
    EXPECT_EQ(ToHex(message.substr(32, 4)), "48000000");  // Payload right after the version.
    const std::string lm = Field(message, 12);
    const std::string nt = Field(message, 20);

    std::string expected;
    if (v2) {
      // The server's pairs come back in order, then MsvAvEOL and the reserved word.
      ASSERT_GT(nt.size(), 16u + 28u);
      const std::string blob = nt.substr(16);
      // Behind a 28-byte header come the pairs. Taking off the last four bytes removes the
      // server's end pair, which the eight zero bytes bring back together with the reserved word.
      EXPECT_EQ(blob.substr(28),
                target_info.substr(0, target_info.size() - 4) + std::string(8, '\0'));
      EXPECT_EQ(lm, "");
      // The blob differs from run to run, with its client challenge, so no fixed value can be
      // expected. Python gets the blob that was sent and computes the proof over it.
      expected = dir.Python(R"(
import sys, hmac
from impacket import ntlm
blob = bytes.fromhex(sys.stdin.read())
key = ntlm.NTOWFv2('User', 'Password', 'Domain')
print(hmac.new(key, bytes.fromhex('0123456789abcdef') + blob, 'md5').hexdigest(), end='')
)",
                            ToHex(blob));
      EXPECT_EQ(ToHex(nt.substr(0, 16)), expected);
    } else {
      ASSERT_EQ(lm.size(), 24u);
      // With extended session security the LM field carries the eight-byte client challenge and
      // zeros. Python needs that challenge to compute the NT response.
      EXPECT_EQ(lm.substr(8), std::string(16, '\0'));
      expected = dir.Python(R"(
import sys
from impacket import ntlm
client = bytes.fromhex(sys.stdin.read())
nt, lm, _ = ntlm.computeResponseNTLMv1(ntlm.NTLMSSP_NEGOTIATE_EXTENDED_SESSIONSECURITY,
    bytes.fromhex('0123456789abcdef'), client, '', 'Domain', 'User', 'Password')
print(nt.hex(), end='')
)",
                            ToHex(lm.substr(0, 8)));
      EXPECT_EQ(ToHex(nt), expected);
    }
  }
}

TEST(NtlmAuthenticate, SendsNonAsciiNamesAndPasswordsAsUtf16) {
  // MS-NLMP's NTOWFv2 and NTProofStr over the UTF-16LE of the characters, by Python's hmac and
  // an MD4 of RFC 1320 written here, since hashlib may lack one.
  const std::string user =
      "j\xC3\xBCrgen.\xC5\xA1\xC5\xA5"
      "astn\xC3\xBD";
  // The literal is split because a hex escape takes in each hex digit that follows; unsplit, the
  // "e" would become part of \x9F.
  const std::string domain =
      "Stra\xC3\x9F"
      "e";
  // Holds characters of two, three and four UTF-8 bytes. The last one lies outside the Basic
  // Multilingual Plane and needs two UTF-16 units.
  const std::string password = "p\xC3\xA4sswort\xE2\x82\xAC\xF0\x9F\x98\x80";
  const std::string server_challenge = FromHex("0123456789abcdef");
  const std::string target_info = AvPair(2, Wide("D")) + AvPair(0, "");
  AuthTokenGenerator generator;
  generator.set_use_ntlmv2(1);
  generator.SetCredentials("NTLM", domain + "\\" + user, password);
  ByteString token;
  ASSERT_TRUE(generator.GetToken(token, "NTLM", "host", "").ok());
  ASSERT_TRUE(
      generator
          .GetToken(token, "NTLM", "host", Challenge(kServerFlags, server_challenge, target_info))
          .ok());
  const std::string message(token.view());
  const std::string nt = Field(message, 20);
  ASSERT_GT(nt.size(), 16u);
  test::TempDir dir;
  // The script splits its input at white space, so none of the four values may contain any. It
  // tests its MD4 on "abc" before using it, then prints the proof and both names in UTF-16LE.
  const std::string expected =
      dir.Python(R"(
import hmac, struct, sys
def md4(data):
    f = lambda x, y, z: (x & y) | (~x & z)
    g = lambda x, y, z: (x & y) | (x & z) | (y & z)
    h = lambda x, y, z: x ^ y ^ z
    rotl = lambda v, s: ((v << s) | (v >> (32 - s))) & 0xffffffff
    message = data + b'\x80' + b'\0' * ((55 - len(data)) % 64) + struct.pack('<Q', len(data) * 8)
    state = [0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476]
    for block in range(0, len(message), 64):
        x = struct.unpack('<16I', message[block:block + 64])
        a, b, c, d = state
        for i in range(16):
            k, s = i, (3, 7, 11, 19)[i % 4]
            a, b, c, d = d, rotl((a + f(b, c, d) + x[k]) & 0xffffffff, s), b, c
        for i in range(16):
            k, s = (i % 4) * 4 + i // 4, (3, 5, 9, 13)[i % 4]
            a, b, c, d = d, rotl((a + g(b, c, d) + x[k] + 0x5a827999) & 0xffffffff, s), b, c
        for i in range(16):
            k = (0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15)[i]
            s = (3, 9, 11, 15)[i % 4]
            a, b, c, d = d, rotl((a + h(b, c, d) + x[k] + 0x6ed9eba1) & 0xffffffff, s), b, c
        state = [(v + w) & 0xffffffff for v, w in zip(state, (a, b, c, d))]
    return struct.pack('<4I', *state)
assert md4(b'abc').hex() == 'a448017aaf21d8525fc10ae87aa6729d'
user, domain, password, blob = sys.stdin.read().split()
u = lambda text: text.encode('utf-16-le')
key = hmac.new(md4(u(password)), u(user.upper() + domain), 'md5').digest()
proof = hmac.new(key, bytes.fromhex('0123456789abcdef') + bytes.fromhex(blob), 'md5').hexdigest()
print(proof, u(user).hex(), u(domain).hex(), end='')
)",
                 user + " " + domain + " " + password + " " + ToHex(nt.substr(16)));
  // The user is upper-cased for the key alone; the name in the message keeps the case it was given
  // in.
  EXPECT_EQ(
      ToHex(nt.substr(0, 16)) + " " + ToHex(Field(message, 36)) + " " + ToHex(Field(message, 28)),
      expected);
}

TEST(NtlmResponses, UpperCaseTheUserAsThePeersDoOverTheWholePlane) {
  // The peers' own upper-casing, toupper_m of the library that ntlm_auth and winbindd run on,
  // for every code point of the Basic Multilingual Plane.
  test::TempDir dir;
  const std::string peer = dir.Python(R"(
import ctypes
to_upper = ctypes.CDLL('libsamba-util.so.0').toupper_m
to_upper.restype = ctypes.c_uint32
to_upper.argtypes = [ctypes.c_uint32]
print(''.join('%04x' % to_upper(code) for code in range(0x10000)), end='')
)");
  // Four hex digits for each of 65536 codes. Later lines index by code * 4, so a wrong size would
  // shift the comparison.
  ASSERT_EQ(peer.size(), 0x10000u * 4) << peer.substr(0, 400);
  size_t changed = 0;
  for (char32_t code = 0; code < 0x10000; ++code) {
    // Surrogates are halves of a pair and not characters, so they have no UTF-8 form to pass in.
    if (code >= 0xD800 && code < 0xE000) continue;
    ByteString utf8;
    AppendUtf8(utf8, code);
    const std::string wide(NtlmUnicode(utf8, true).view());
    // One UTF-16 unit in, one out: upper-casing must not expand a character into two.
    ASSERT_EQ(wide.size(), 2u);
    const auto ours =
        static_cast<uint32_t>(static_cast<uint8_t>(wide[0]) | static_cast<uint8_t>(wide[1]) << 8);
    const auto theirs = static_cast<uint32_t>(std::stoul(peer.substr(code * 4, 4), nullptr, 16));
    EXPECT_EQ(ours, theirs) << std::hex << static_cast<uint32_t>(code);
    // Counts real changes, so that a peer that returned its input untouched could not make the
    // comparison pass unnoticed.
    if (theirs != code) ++changed;
  }
  // Latin, Greek, Cyrillic, Armenian, Coptic and the fullwidth, circled and Roman forms.
  EXPECT_GT(changed, 600u);
}

TEST(NtlmAuthenticate, SendsLmv2WithoutTargetRequestAndPlainV1WithoutNegotiate) {
  const std::string server_challenge = FromHex("0123456789abcdef");
  AuthTokenGenerator v2;
  v2.SetCredentials("NTLM", "User", "Password");
  ByteString token;
  ASSERT_TRUE(v2.GetToken(token, "NTLM", "h", "").ok());
  // The flags here are OEM and NTLM without the request for a target, which makes the generator
  // fill the LM field as well.
  ASSERT_TRUE(v2.GetToken(token, "NTLM", "h", Challenge(0x00000202, server_challenge)).ok());
  EXPECT_EQ(ToHex(token.view().substr(60, 4)), "078208a2");  // OEM kept.
  const std::string lm = Field(token, 12);
  const std::string nt = Field(token, 20);
  ASSERT_EQ(lm.size(), 24u);
  EXPECT_EQ(nt.size(), 16u + 28u + 8u);  // No pairs: header, then the eight zero bytes.
  const ByteString key = V2Key(NtHash("Password"), "User", "");
  // The last eight bytes of the LM response are the client challenge. Computing the response from
  // it again must give all 24 bytes, with an empty domain in the key because the credentials named
  // none.
  EXPECT_EQ(ToHex(V2Response(key, lm.substr(16), server_challenge)), ToHex(lm));

  // A generator that sent no Negotiate message answers with the plain NTLMv1 of MS-NLMP 4.2.2.
  AuthTokenGenerator v1;
  v1.set_use_ntlmv2(0);
  v1.SetCredentials("NTLM", "User", "Password");
  ASSERT_TRUE(v1.GetToken(token, "NTLM", "h", Challenge(0x00000201, server_challenge)).ok());
  // The same values as Desl() gives for the two hashes in the first case, so no client challenge
  // went into them.
  EXPECT_EQ(ToHex(Field(token, 20)), "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");
  EXPECT_EQ(ToHex(Field(token, 12)), "98def7b87f88aa5dafe2df779688a172def11c7d5ccdef13");
}

TEST(NtlmAuthenticate, BindsTheServerCertificateWhenItHasOne) {
  AuthTokenGenerator generator;
  generator.SetCredentials("NTLM", "User", "Password");
  using std::literals::operator""sv;
  // The suffix makes a view of the full length; as a C string the value would end at the zero byte
  // after \x01.
  generator.set_server_certificate("\x30\x82\x01\x00 not really a certificate"sv);
  ByteString token;
  ASSERT_TRUE(generator.GetToken(token, "NTLM", "h", "").ok());
  ASSERT_TRUE(generator
                  .GetToken(token, "NTLM", "h",
                            Challenge(kServerFlags, FromHex("0011223344556677"),
                                      AvPair(1, Wide("S")) + AvPair(0, "")))
                  .ok());
  const std::string blob = Field(token, 20).substr(16);
  test::TempDir dir;
  // RFC 5929 tls-server-end-point in the flattened bindings of RFC 2744, hashed with MD5.
  const std::string expected = dir.Python(R"(
import hashlib, struct
cert = b'\x30\x82\x01\x00 not really a certificate'
app = b'tls-server-end-point:' + hashlib.sha256(cert).digest()
print(hashlib.md5(b'\0' * 16 + struct.pack('<I', len(app)) + app).hexdigest(), end='')
)");
  // The binding goes in as pair 10, a 16-byte MD5 value, after the server's pairs and ahead of the
  // end pair, which is part of the eight zero bytes.
  EXPECT_EQ(ToHex(blob.substr(28)),
            ToHex(AvPair(1, Wide("S")) + AvPair(10, FromHex(expected)) + std::string(8, '\0')));
}

TEST(NtlmAuthenticate, RefusesChallengesItCannotRead) {
  const std::string challenge = FromHex("0123456789abcdef");
  const std::string good = Challenge(kServerFlags, challenge, AvPair(1, "ab") + AvPair(0, ""));
  std::string wrong_type = good;
  wrong_type[8] = 3;
  std::string long_target = good;
  // Bytes 40 and 42 are the low bytes of the length and its repeat. The data starts at 56, so it
  // would end at 156, while the message has 66 bytes.
  long_target[40] = 100;  // Target information length past the end.
  long_target[42] = 100;
  // Each row breaks one thing in a readable message. A cut at 22 falls inside the flags at 20 to
  // 23, and one at 44 inside the target information buffer at 40 to 47. The last row announces a
  // value of two bytes and supplies one.
  const struct {
    const char* name;
    std::string message;
    const char* why;
  } kCases[] = {
      {"signature", "NTLMSSX" + good.substr(7), "invalid signature."},
      {"no signature end", "NTLMSSP", "invalid signature."},
      {"type", wrong_type, "invalid message type."},
      {"charset", Challenge(0x00000200, challenge), "no charset negotiated."},
      {"NTLM version", Challenge(0x00000001, challenge), "no NTLM version negotiated."},
      {"cut in the flags", good.substr(0, 22), "invalid message length."},
      {"cut before the target information", good.substr(0, 44), "invalid message length."},
      {"target information past the end", long_target, "invalid message length."},
      {"pair past the end", Challenge(kServerFlags, challenge, AvPair(1, "ab").substr(0, 5)),
       "invalid message length."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    AuthTokenGenerator generator;
    // Filled beforehand to show that a refused challenge leaves the caller's token as it was.
    ByteString token("kept");
    EXPECT_EQ(generator.GetToken(token, "NTLM", "h", c.message), error::kFailed);
    EXPECT_EQ(token, "kept");
    EXPECT_EQ(generator.error_text(),
              std::string("Could not process server's NTLM authentication token: ") + c.why);
  }
}

TEST(NtlmAuthenticate, MakesNoResponseInFipsMode) {
  // MD4, MD5, HMAC-MD5 and DES are not approved: every variant fails with the provider's code.
  const std::string challenge = FromHex("0123456789abcdef");
  for (const bool v2 : {false, true}) {
    SCOPED_TRACE(v2);
    AuthTokenGenerator generator;
    generator.set_use_ntlmv2(v2);
    generator.SetCredentials("NTLM", "User", "Password");
    ByteString token;
    // The switch lies outside the generator, so it is put back right after the call, before a
    // check or another case can run under it.
    FipsMode = true;
    const Status status =
        generator.GetToken(token, "NTLM", "h", Challenge(kServerFlags, challenge));
    FipsMode = false;
    EXPECT_EQ(status, error::kFipsRefused);
  }
  ByteString out;
  FipsMode = true;
  const Status des = AuthTokenGenerator::DesResponse(std::string(16, 'k'), "8 bytes.", out);
  FipsMode = false;
  EXPECT_EQ(des, error::kFipsRefused);
}

TEST(NtlmLog, ShowsThePasswordByItsLengthOnly) {
  AuthTokenGenerator generator;
  generator.SetCredentials("Negotiate", "EXAMPLE\\alice", "hunter2!");
  ByteString token;
  ASSERT_TRUE(generator.GetToken(token, "Negotiate", "proxy", "").ok());
  ASSERT_TRUE(generator
                  .GetToken(token, "Negotiate", "proxy",
                            Challenge(kServerFlags, FromHex("0123456789abcdef")))
                  .ok());
  const std::string log(generator.log().view());
  EXPECT_EQ(log.find("hunter2"), std::string::npos);
  EXPECT_NE(log.find("\tprotocol=\"Negotiate\", user=\"alice\", domain=\"EXAMPLE\", "
                     "password(len)=\"8\", server=\"proxy\", server side=\"False\"\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("Generating negotiate data.\r\n"), std::string::npos);
  EXPECT_NE(log.find("Input token - Found NTLM token:"), std::string::npos);
  EXPECT_TRUE(generator.log().EndsWith("Finished getting authentication token.\r\n"));

  // On the server side an empty input has nothing to answer: the call succeeds, leaves the output
  // alone and logs no generating step.
  AuthTokenGenerator server;
  server.set_server_side(true);
  ByteString untouched("x");
  ASSERT_TRUE(server.GetToken(untouched, "NTLM", "s", "").ok());
  EXPECT_EQ(untouched, "x");
  EXPECT_EQ(server.log().view().find("Generat"), std::string_view::npos);
}

TEST(SocketAuthToken, PassesTokensInBase64AndReportsTheGeneratorsFailure) {
  SocketBase socket;
  // Unlike the generator, the socket clears the output when it fails, here because no generator is
  // set yet.
  ByteString out("stale");
  EXPECT_EQ(socket.GetAuthToken(out, "NTLM", "h", ""), error::kInvalidParameter);
  EXPECT_TRUE(out.empty());

  socket.set_auth_token_generator(std::make_unique<AuthTokenGenerator>());
  // A generator on the server side would leave the output untouched for empty input. A Negotiate
  // message is expected all the same, so GetAuthToken() has to switch the generator to the
  // client's side.
  socket.auth_token_generator()->set_server_side(true);
  ASSERT_TRUE(socket.GetAuthToken(out, "NTLM", "h", "").ok());
  // Base64 of the same 40 bytes that the Negotiate case above spells out in hex.
  EXPECT_EQ(out, "TlRMTVNTUAABAAAAB4IIogAAAAAAAAAAAAAAAAAAAAAAAAAAAAAADw==");
  ByteString bad;
  // Signature and type 2 are right but nothing follows, so the message gets as far as the length
  // check. The count of 12 is needed because the literal contains zero bytes.
  bad.AppendBase64(std::string_view("NTLMSSP\0\x02\0\0\0", 12));
  EXPECT_EQ(socket.GetAuthToken(out, "NTLM", "h", bad), error::kFailed);
  EXPECT_EQ(socket.last_error_text(),
            "Could not process server's NTLM authentication token: invalid message length.");
}

}  // namespace
}  // namespace vellumark
