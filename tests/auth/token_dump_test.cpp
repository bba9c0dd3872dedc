/*
 * Feeds tokens to AuthTokenGenerator::DumpToken and checks the text it writes. NTLM messages are
 * given as hex, while Kerberos and SPNEGO tokens are put together in a DerBuffer, and Dump turns
 * either into a string to search. SpnegoInit wraps a mechanism token as the first message of a
 * SPNEGO exchange does, so the Kerberos tests build their inner token first and nest it there.
 */
#include <gtest/gtest.h>

#include <string>

#include "asn1/der/der_buffer.h"
#include "auth/auth_token_generator.h"
#include "support/tools.h"

namespace vellumark {
namespace {

using test::FromHex;

// Drops the status, so a malformed token is judged by its text alone.
std::string Dump(std::string_view token) {
  ByteString log;
  AuthTokenGenerator::DumpToken(token, log).Ignore();
  return std::string(log.view());
}

/// A SPNEGO NegTokenInit (RFC 4178 section 4.2.1) that lists `mech_types` and carries
/// `mech_token`.
DerBuffer SpnegoInit(std::initializer_list<std::string_view> mech_types,
                     std::string_view mech_token) {
  DerBuffer init;
  init.BeginConstructed(0xA0);
  init.BeginConstructed(0x30);
  init.BeginConstructed(0xA0);
  init.BeginConstructed(0x30);
  // EXPECT rather than ASSERT, since ASSERT returns without a value and this function must return
  // a buffer.
  for (const std::string_view oid : mech_types) EXPECT_TRUE(init.AppendOid(oid).ok());
  init.EndConstructed();
  init.EndConstructed();
  init.BeginConstructed(0xA2);
  init.AppendPrimitive(mech_token, 0x04);
  init.EndConstructed();
  init.EndConstructed();
  init.EndConstructed();
  DerBuffer spnego;
  // Wrap encloses what the buffer already holds, so the OID and the NegTokenInit have to be in
  // place before the outer 0x60 tag goes around both.
  EXPECT_TRUE(spnego.AppendOid("1.3.6.1.5.5.2").ok());
  spnego.Append(init);
  spnego.Wrap(0x60);
  return spnego;
}

TEST(TokenDump, DescribesNtlmMessagesFieldByField) {
  EXPECT_EQ(Dump(""), "Token is empty.\r\n");
  // Eight bytes of signature, four of type and four of flags make the length of 16. The flags are
  // little-endian: 07 82 08 a2 reads as 0xa2088207.
  EXPECT_EQ(Dump(FromHex("4e544c4d5353500001000000078208a2")),
            "Found NTLM token:\r\n\tLength: 16\r\n\tNTLMSSP Signature: NTLMSSP\r\n"
            "\tNTLM Message Type: Negotiate\r\n\tFlags: 0xa2088207\r\n"
            "\tRaw Data: TlRMTVNTUAABAAAAB4IIog==\r\n");

  // MS-NLMP section 4.2.4.3: target name "Domain", pairs Domain and Server, version 6.0.6000.
  const std::string challenge = FromHex(
      "4e544c4d53535000020000000c000c003800000033828ae20123456789abcdef00000000000000002400240044"
      "000000060070170000000f53006500720076006500720002000c0044006f006d00610069006e0001000c00530065"
      "007200760065007200000000");
  const std::string log = Dump(challenge);
  EXPECT_NE(log.find("\tNTLM Message Type: Challenge\r\n\tFlags: 0xe28a8233\r\n"
                     "\tTarget Name: Server\r\n\tChallenge: 0123456789abcdef\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("\tTarget Information: Type: 2 (Domain name), Data: "), std::string::npos);
  // The version bytes are 06 00 70 17 00 00 00 0f: major 6, minor 0, build 0x1770 = 6000, three
  // reserved bytes and revision 15.
  EXPECT_NE(log.find("\tOS Version: Version 6.0 (Build 6000); NTLM Current Revision 15\r\n"),
            std::string::npos);
  EXPECT_EQ(log.find("Reserved"), std::string::npos);

  // Every cut of the message is described as far as it goes, and nothing is read past it.
  for (size_t length = 8; length < challenge.size(); ++length) {
    ByteString partial;
    AuthTokenGenerator::DumpToken(std::string_view(challenge).substr(0, length), partial).Ignore();
    EXPECT_TRUE(partial.StartsWith("Found NTLM token:"));
  }
}

TEST(TokenDump, OutlinesSpnegoAndKerberosTokens) {
  // A bare Kerberos initial token is no SPNEGO token.
  DerBuffer kerberos;
  ASSERT_TRUE(kerberos.AppendOid("1.2.840.113554.1.2.2").ok());
  // The two-byte token ID in front of a Kerberos message is not DER, so it is appended raw; 0300
  // announces a KRB-ERROR. In the message after it, the field a0 holds pvno 5 and the field a1 a
  // msg-type of 2.
  kerberos.Append(FromHex("0300"));
  kerberos.Append(FromHex("7e0c300aa003020105a103020102"));
  kerberos.Wrap(0x60);
  EXPECT_TRUE(Dump(kerberos).starts_with(
      "Found GSS-API token:\r\n\tOID: 1.2.840.113554.1.2.2\r\nUnknown token OID.\tRaw Data: "));

  // SPNEGO NegTokenInit with NTLM and Kerberos listed and the KRB-ERROR above as its token.
  const std::string log =
      Dump(SpnegoInit({"1.3.6.1.4.1.311.2.2.10", "1.2.840.113554.1.2.2"},
                      FromHex("601b06092a864886f71201020203007e0c300aa003020105a103020102")));
  // The length of 29 is 11 bytes of OID, 2 of token ID and 14 of KRB-ERROR, plus 2 for the outer
  // tag and length. The msg-type says 2, so the heading KRB_ERROR must come from elsewhere in the
  // token.
  EXPECT_NE(log.find("\tFound SPNEGO token. Init token (NegTokenInit):\r\n"
                     "\t\tFound mech types: \r\n\t\t\t1.3.6.1.4.1.311.2.2.10\r\n"
                     "\t\t\t1.2.840.113554.1.2.2\r\n\t\tFound mech token, length is 29. "
                     "Kerberos KRB_ERROR token:\r\n"),
            std::string::npos)
      << log;
  // A msg-type of 2 is no AP-REQ: only the type is shown, and the raw data follows.
  EXPECT_NE(log.find("\t\t\tPvno : 5\r\n\t\tNSG Type : Unknown (2)\r\n\tRaw Data: "),
            std::string::npos)
      << log;
}

TEST(TokenDump, OutlinesAKerberosApRequest) {
  const auto explicit_int = [](DerBuffer& der, uint8_t tag, int32_t value) {
    der.BeginConstructed(tag);
    der.AppendInt32(value);
    der.EndConstructed();
  };
  const auto encrypted_data = [&](DerBuffer& der, uint8_t tag) {
    der.BeginConstructed(tag);
    der.BeginConstructed(0x30);
    explicit_int(der, 0xA0, 18);
    der.BeginConstructed(0xA2);
    der.AppendPrimitive("sealed", 0x04);
    der.EndConstructed();
    der.EndConstructed();
    der.EndConstructed();
  };
  // RFC 4120 section 5.5.1, with mutual-required set, for HTTP/h.x.org@X.ORG.
  DerBuffer ap;
  ap.BeginConstructed(0x6E);
  ap.BeginConstructed(0x30);
  explicit_int(ap, 0xA0, 5);
  explicit_int(ap, 0xA1, 14);
  ap.BeginConstructed(0xA2);
  // The leading 00 counts unused bits. In the 0x20 after it, bit 2 from the top, counting from 0,
  // is mutual-required, and bit 1, use-session-key, is clear. The dump prints the unused-bits byte
  // along with the flags.
  ap.AppendPrimitive(FromHex("0020000000"), 0x03);
  ap.EndConstructed();
  ap.BeginConstructed(0xA3);
  ap.BeginConstructed(0x61);
  ap.BeginConstructed(0x30);
  explicit_int(ap, 0xA0, 5);
  ap.BeginConstructed(0xA1);
  ap.AppendPrimitive("X.ORG", 0x1B);
  ap.EndConstructed();
  ap.BeginConstructed(0xA2);
  ap.BeginConstructed(0x30);
  explicit_int(ap, 0xA0, 2);
  ap.BeginConstructed(0xA1);
  ap.BeginConstructed(0x30);
  ap.AppendPrimitive("HTTP", 0x1B);
  ap.AppendPrimitive("h.x.org", 0x1B);
  ap.EndConstructed();
  ap.EndConstructed();
  ap.EndConstructed();
  ap.EndConstructed();
  encrypted_data(ap, 0xA3);
  ap.EndConstructed();
  ap.EndConstructed();
  ap.EndConstructed();
  // The ticket has to be closed before this. Its own encrypted part sits at 0xA3 inside the 0x61,
  // while this one, the authenticator, is a direct field of the AP-REQ.
  encrypted_data(ap, 0xA4);
  ap.EndConstructed();
  ap.EndConstructed();

  DerBuffer mech;
  ASSERT_TRUE(mech.AppendOid("1.2.840.113554.1.2.2").ok());
  mech.Append(FromHex("0100"));
  mech.Append(ap);
  mech.Wrap(0x60);
  const std::string log = Dump(SpnegoInit({"1.2.840.113554.1.2.2"}, mech.view()));
  EXPECT_NE(log.find("Kerberos KRB_AP_REQ token:\r\n"
                     "\t\t\tPvno : 5\r\n\t\t\tNSG Type : AP-REQ (14)\r\n"
                     "\t\t\tAPOptions: use-session-key(0) mutual-required(1) 0020000000\r\n"
                     "\t\t\tTicket: \r\n\t\t\t\tTkt-vno: 5\r\n\t\t\t\tRealm: X.ORG\r\n"
                     "\t\t\t\tPrincipal Name: type(2)\r\n"
                     "\t\t\t\t\tName: HTTP\r\n\t\t\t\t\tName: h.x.org\r\n"
                     "\t\t\tAuthenticator Encryption Type: 18\r\n"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace vellumark
