/*
 * Covers the TLS path that goes through the platform bridge instead of the internal engine. The
 * first tests call the bridge directly for cipher names, status texts, certificate fields and
 * trust; the last one works through a LineClient configured with UseInternalSecurityAPI=False,
 * where a refused context comes back both as a return code and as a fired event. The CA bundle set
 * for the trust test stays in force between calls, so that test sets it again at its end.
 */
#include <gtest/gtest.h>

#include "certs/platform_security_bridge.h"
#include "support/pki.h"
#include "tls/errors.h"
#include "tls/line_client.h"
#include "tls/platform/platform_bridge.h"
#include "tls/platform/platform_context.h"

namespace vellumark {
namespace {

namespace bridge = PlatformSecurityBridge;

TEST(PlatformProvider, LooksCipherNamesUpByTheirBeginning) {
  EXPECT_EQ(bridge::CipherIdByName("TLS_RSA_WITH_AES_128_CBC_SHA"), 0x002F);
  // Longer names such as TLS_RSA_WITH_AES_128_GCM_SHA256 begin this way too, so this fixes which
  // match wins.
  EXPECT_EQ(bridge::CipherIdByName("TLS_RSA_WITH_AES_128"), 0x002F);
  EXPECT_EQ(bridge::CipherIdByName("TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"), 0xC02F);
  EXPECT_EQ(bridge::CipherIdByName("TLS_NO_SUCH"), 0xFFFF);

  PlatformContext context;
  EXPECT_TRUE(bridge::SetEnabledCiphers(&context,
                                        "tls_rsa_with_aes_128_cbc_sha;TLS_ECDHE_RSA_WITH_AES_128_"
                                        "GCM_SHA256;TLS_RSA_WITH_AES_256_CBC_SHA")
                  .ok());
  // One bad entry refuses the whole list: a trailing space, an anonymous suite, an unknown name,
  // an empty entry between semicolons.
  for (const char* bad : {"TLS_RSA_WITH_AES_128_CBC_SHA ", "TLS_DH_anon_WITH_AES_128_GCM_SHA256",
                          "NOPE", "TLS_RSA_WITH_AES_128_CBC_SHA;;TLS_RSA_WITH_AES_256_CBC_SHA"}) {
    EXPECT_EQ(bridge::SetEnabledCiphers(&context, bad), error::kTlsPlatform) << bad;
  }
}

TEST(PlatformProvider, NamesProtocolsAndHandshakeFailures) {
  EXPECT_EQ(bridge::ProtocolName(999), "TLSProtocolMaxSupported");
  EXPECT_EQ(bridge::ProtocolName(8), "TLSProtocol12");
  EXPECT_EQ(bridge::ProtocolName(11), "");
  EXPECT_EQ(bridge::HandshakeStatusText(-50), bridge::HandshakeStatusText(-9810));
  EXPECT_EQ(bridge::HandshakeStatusText(-9843),
            "SSL Certificate Validation Failed [errSSLHostNameMismatch]: Host name does not match "
            "certificate");
  // An unknown status gives an empty text rather than a general one.
  EXPECT_EQ(bridge::HandshakeStatusText(-1), "");
}

TEST(PlatformProvider, ReadsCertificatesAndEvaluatesTrustWithTheSystemsBridge) {
  test::Pki pki;
  pki.IssueCa("root");
  pki.Issue("leaf", {.issuer = "root", .subject = "/CN=server.example/O=Example"});
  pki.Issue("nameless", {.subject = "/O=No Common Name"});
  const std::string leaf = pki.Der("leaf");
  const std::string root = pki.Der("root");

  ByteString subject;
  ByteString issuer;
  ASSERT_TRUE(
      bridge::GetPeerCertificateInfo(StringList{leaf, root}, subject, issuer, nullptr).ok());
  EXPECT_EQ(issuer, "root");
  EXPECT_TRUE(subject.Contains("server.example"));
  // No common name in the issuer: the second certificate's subject stands in.
  EXPECT_EQ(bridge::GetIssuerCommonName(pki.Der("nameless")), "");
  ASSERT_TRUE(bridge::GetPeerCertificateInfo(StringList{pki.Der("nameless"), root}, subject, issuer,
                                             nullptr)
                  .ok());
  // The fallback gives the whole name, CN=root, where the common name alone would be root.
  EXPECT_EQ(issuer, "CN=root");

  ByteString text;
  bridge::GetCertificateBase64(leaf, text);
  // Lines break after 64 characters, so the first CRLF sits at index 64.
  EXPECT_EQ(text.IndexOf("\r\n"), 64);

  PlatformSecurityBridge::SetCaBundleForTesting(pki.Path("root.pem"));
  StringList chain;
  EXPECT_TRUE(bridge::EvaluateTrust(StringList{leaf}, &chain));
  // Only the leaf was passed in; the second certificate is the root taken from the bundle.
  EXPECT_EQ(chain.size(), 2u);
  EXPECT_FALSE(bridge::EvaluateTrust(StringList{pki.Der("nameless")}, nullptr));
  PlatformSecurityBridge::SetCaBundleForTesting("");
}

/// A connection on the platform path whose events are kept.
class PlatformConnection : public LineClient {
 public:
  void FireError(Status code, std::string_view text) override {
    errors.push_back(Concat(code.code(), ' ', text).c_str());
  }
  std::vector<std::string> errors;
};

TEST(PlatformProvider, RefusesAContextForUnknownSuites) {
  PlatformConnection c;
  ASSERT_TRUE(c.DoConfig("UseInternalSecurityAPI=False").ok());
  ASSERT_TRUE(c.DoConfig("SSLEnabledCipherSuites=TLS_RSA_WITH_AES_128_CBC_SHA;NOPE").ok());
  // DoConfig took the list with NOPE unchecked; the suites are looked up when SSL is turned on and
  // the context is made.
  EXPECT_EQ(c.SetUseSsl(true), error::kTlsPlatform);
  EXPECT_EQ(c.errors, (std::vector<std::string>{"284 Cannot create SSL context"}));

  PlatformConnection idle;
  ASSERT_TRUE(idle.DoConfig("UseInternalSecurityAPI=False").ok());
  ASSERT_TRUE(idle.SetUseSsl(true).ok());
  // Starting at 1 shows that a refused Send sets the count to 0.
  size_t sent = 1;
  EXPECT_EQ(idle.Send("data", sent), error::kNotConnected);
  EXPECT_EQ(sent, 0u);
  EXPECT_FALSE(idle.IsConnected());
}

}  // namespace
}  // namespace vellumark
