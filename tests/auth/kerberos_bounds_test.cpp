#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "auth/errors.h"
#include "auth/kerberos/kerberos_client.h"
#include "net/errors.h"
#include "support/bound_settings.h"
#include "support/peak_memory.h"
#include "support/peer_process.h"
#include "support/tools.h"

namespace vellumark {
namespace {

TEST(KerberosBounds, HoldAgainstAHostileKdc) {
  const struct {
    const char* mode;
    Status result;
    const char* text;
    const char* requests;
  } kCases[] = {
      // One AS-REQ without and three with pre-authentication, then the attempt ends.
      {"loop", error::kKrbError,
       "Received KRB-ERROR response. Error Code: 0x19 (KDC_ERR_PREAUTH_REQUIRED). Additional "
       "preauthentication required.",
       "4"},
      {"junk", Status{1}, "Error response", "1"},
      {"truncated", error::kDerIncomplete,
       "The KDC's reply over UDP is not one whole message (60006 bytes): it was cut on the way",
       "1"},
      // An answer from another port is not the KDC's: the client keeps waiting for its KDC.
      {"elsewhere", error::kTimedOut, "Timeout.", "1"},
      // Over TCP a reserved length prefix is handed on as an empty reply, and so is one that
      // claims 2 GB and then streams: neither is buffered until the peer stops.
      {"tcp-reserved", Status{1}, "Error response", "1"},
      {"tcp-huge", Status{1}, "Error response", "1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    test::TempDir dir;
    test::PeerProcess kdc;
    std::string why;
    ASSERT_TRUE(kdc.StartPrintingPort(
        {"/usr/bin/python3", std::string(VELLUMARK_SOURCE_DIR) + "/tests/auth/hostile_kdc.py",
         c.mode, dir.Path("count")},
        dir.path(), why))
        << why;
    KerberosClient client;
    client.SetUserPrincipal("alice@EXAMPLE.COM");
    client.SetPassword("secret");
    client.SetServicePrincipal("HTTP/localhost");
    ASSERT_TRUE(client.SetRemoteHost("127.0.0.1").ok());
    ASSERT_TRUE(client.SetRemotePort(kdc.port()).ok());
    if (std::string_view(c.mode).starts_with("tcp-")) {
      ASSERT_TRUE(client.DoConfig("UseTCP=true").ok());
    }
    client.set_timeout_ms(700);
    const test::PeakGrowth growth;
    EXPECT_EQ(client.Authenticate(), c.result);
    test::ExpectHostileGrowthBounded(growth, c.mode);
    EXPECT_EQ(client.last_error_text(), c.text);
    EXPECT_EQ(dir.Read("count"), c.requests);
    EXPECT_FALSE(client.IsActive());
  }
}

TEST(KerberosBounds, RefusesRepliesThatAnswerNoRequest) {
  KerberosClient client;
  // Nothing waits: a KDC message is dropped without an error.
  EXPECT_TRUE(client.OnDatagram(std::string_view("\x6b\x00", 2), "127.0.0.1", 88).ok());
  // The KRB-ERROR texts, also for codes without a name.
  EXPECT_EQ(KerberosClient::KrbErrorReport(12),
            "Received KRB-ERROR response. Error Code: 0xc (KDC_ERR_POLICY). KDC policy rejects "
            "request.");
  EXPECT_EQ(KerberosClient::KrbErrorReport(99),
            "Received KRB-ERROR response. Error Code: 0x63 (UNKNOWN). UNKNOWN.");
  EXPECT_EQ(KerberosClient::GetKrbErrorName(0), "UNKNOWN");
  // Truncated and oversized messages are refused by their bounds, whatever state waits.
  for (const std::string& reply : {std::string("\x7e\x84\x7f\xff\xff\xff", 6),
                                   std::string("\x7e\x03\x30\x01", 4), std::string()}) {
    EXPECT_FALSE(client.ProcessKdcReply(reply).ok());
  }
}

TEST(KerberosClientSettings, SplitsPrincipalsAndEtypesAsTold) {
  const struct {
    const char* text;
    const char* user;
    const char* realm;
  } kCases[] = {
      {"user@REALM", "user", "REALM"},
      // An instance, not a realm: the realm comes after an '@' alone (RFC 1964 section 2.1.1).
      {"alice/admin", "alice/admin", ""},
      {"we\\@ird@R", "we\\@ird", "R"},
      {"a/b@R", "a/b", "R"},
      {"user@", "user", ""},
      {"user", "user", ""},
  };
  KerberosClient client;
  for (const auto& c : kCases) {
    client.SetUserPrincipal(c.text);
    EXPECT_EQ(client.user_name(), c.user);
    EXPECT_EQ(client.realm(), c.realm);
  }
  EXPECT_EQ(client.FormatRequestedEtypes(), "des-cbc-md5,rc4-hmac,aes128-cts-hmac-sha1-96");
  EXPECT_TRUE(client.SetEncryptionTypes("AES256-CTS-HMAC-SHA1-96,rc4-hmac").ok());
  EXPECT_EQ(client.FormatRequestedEtypes(), "aes256-cts-hmac-sha1-96,rc4-hmac");
  EXPECT_EQ(client.SetEncryptionTypes("rc4-hmac, aes128-cts-hmac-sha1-96"),
            error::kUnsupportedEncryptionType);
  EXPECT_EQ(client.last_error_text(), "Invalid encryption type:  aes128-cts-hmac-sha1-96");
  EXPECT_EQ(client.FormatRequestedEtypes(), "rc4-hmac");

  client.SetUserPrincipal("user@");
  EXPECT_TRUE(client.SetRemoteHost("127.0.0.1").ok());
  EXPECT_EQ(client.Authenticate(), error::kInvalidUserName);
  KerberosClient no_kdc;
  no_kdc.SetUserPrincipal("user@R");
  EXPECT_EQ(no_kdc.Authenticate(), error::kInvalidParameter);
  EXPECT_EQ(no_kdc.last_error_text(), "Invalid KDC host");
}

TEST(KerberosClientSettings, RefuseARetryCountThatWouldBeLifted) {
  KerberosClient client;
  test::ExpectRefusesValuesThatLiftTheBound(test::SettingsOf(client), "MaxAuthRetryCount");
}

TEST(KerberosClientSettings, AnswerTheirNamesAndRefuseWhatCannotBe) {
  KerberosClient client;
  // "*" names every type implemented, strongest first; the default stays the three old ones.
  ASSERT_TRUE(client.DoConfig("encryptiontypes").ok());
  EXPECT_EQ(client.config_answer(), "des-cbc-md5,rc4-hmac,aes128-cts-hmac-sha1-96");
  ASSERT_TRUE(client.DoConfig("EncryptionTypes=*").ok());
  ASSERT_TRUE(client.DoConfig("encryptiontypes").ok());
  EXPECT_EQ(client.config_answer(),
            "aes256-cts-hmac-sha384-192,aes128-cts-hmac-sha256-128,aes256-cts-hmac-sha1-96,"
            "aes128-cts-hmac-sha1-96,rc4-hmac,des-cbc-md5");
  ASSERT_TRUE(client.DoConfig("IncludePAC=yes").ok());
  ASSERT_TRUE(client.DoConfig("IncludePAC").ok());
  EXPECT_EQ(client.config_answer(), "True");
  ASSERT_TRUE(client.DoConfig("MaxAuthRetryCount=0x2").ok());
  ASSERT_TRUE(client.DoConfig("MaxAuthRetryCount").ok());
  EXPECT_EQ(client.config_answer(), "2");
  // A name of the port is not reachable through the client.
  EXPECT_FALSE(client.DoConfig("UseConnection=true").ok());

  ASSERT_TRUE(client.SetRemoteHost("127.0.0.1").ok());
  ASSERT_TRUE(client.SetActive(true).ok());
  EXPECT_EQ(client.DoConfig("UseTCP=false"), error::kInvalidParameter);
  EXPECT_EQ(client.last_error_text(), "TCP cannot be enabled. UDP is already in use.");
  ASSERT_TRUE(client.SetActive(false).ok());

  ASSERT_TRUE(client.DoConfig("UsePlatformKerberosAPI=1").ok());
  client.SetUserPrincipal("user@R");
  EXPECT_EQ(client.Authenticate(), error::kPlatformKerberos);
  EXPECT_EQ(client.last_error_text(), "This platform's Kerberos API is not supported.");
}

TEST(KerberosClientSettings, FramesTheApReqAsTheGssToken) {
  ByteString token("kept");
  ASSERT_TRUE(KerberosClient::BuildInitialContextToken("", token).ok());
  EXPECT_EQ(token, "kept");
  const std::string ap_req = "\x6e\x81\xc5" + std::string(197, 'x');
  ASSERT_TRUE(KerberosClient::BuildInitialContextToken(ap_req, token).ok());
  EXPECT_EQ(test::ToHex(token.view().substr(0, 17)), "6081d506092a864886f71201020201006e");
}

}  // namespace
}  // namespace vellumark
