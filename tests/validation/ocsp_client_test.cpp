#include "validation/ocsp/ocsp_client.h"

#include <string>

#include "support/expect.h"
#include "support/revocation_pki.h"
#include "validation/errors.h"
#include "x509/certificate.h"

namespace vellumark::test {
namespace {

class OcspNonce : public testing::Test {
 protected:
  OcspNonce() {
    pki_.IssueCa("ca");
    pki_.Issue("leaf", {KeyKind::kP256, "ca"});
    pki_.SetStatus("ca", "leaf");
    EXPECT_OK(X509Codec::ParseCertificate(pki_.Der("ca"), ca_));
    EXPECT_OK(X509Codec::ParseCertificate(pki_.Der("leaf"), leaf_));
  }

  /// What openssl answers to our request with that nonce.
  std::string Reply(std::string_view nonce) {
    OcspClient client(leaf_, ca_);
    client.SetNonce(nonce);
    ByteString request;
    EXPECT_OK(client.BuildRequest(request));
    return pki_.OcspReply("ca", request);
  }

  RevocationPki pki_;
  X509Certificate ca_;
  X509Certificate leaf_;
};

TEST_F(OcspNonce, IsSentAsTheResponderReadsIt) {
  OcspClient client(leaf_, ca_);
  client.SetNonce("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10");
  ByteString request;
  ASSERT_OK(client.BuildRequest(request));
  pki_.Write("ours.der", request);
  const std::string text = pki_.Run("openssl ocsp -reqin ours.der -req_text -noverify");
  EXPECT_NE(text.find("OCSP Nonce"), std::string::npos) << text;
  EXPECT_NE(text.find("04100102030405060708090A0B0C0D0E0F10"), std::string::npos) << text;
  client.SetNonce("");
  ByteString without;
  ASSERT_OK(client.BuildRequest(without));
  pki_.Write("ours.der", without);
  EXPECT_EQ(pki_.Run("openssl ocsp -reqin ours.der -req_text -noverify").find("OCSP Nonce"),
            std::string::npos);
}

TEST_F(OcspNonce, AnAnswerMustRepeatIt) {
  const std::string nonce = "sixteen bytes!!!";
  const struct {
    std::string reply_to;  // the nonce of the request that openssl answered; empty for none
    bool accepted;
  } kCases[] = {{nonce, true}, {"", false}, {"sixteen bytes!!?", false}, {"sixteen", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.reply_to);
    const std::string reply = c.reply_to.empty()
                                  ? pki_.OcspReply("ca", pki_.OcspRequest("ca", "leaf"))
                                  : Reply(c.reply_to);
    OcspClient client(leaf_, ca_);
    client.SetNonce(nonce);
    const Status status = client.ParseResponse(reply, DateTime::Now());
    if (c.accepted) {
      ASSERT_OK(status) << client.error_text().view();
      EXPECT_EQ(client.answer().status, OcspCertStatus::kGood);
    } else {
      EXPECT_EQ(status, error::kOcspFailed);
      EXPECT_EQ(client.error_text(), "Invalid Nonce response");
    }
  }
  // A client that sent none does not look for one.
  OcspClient client(leaf_, ca_);
  EXPECT_OK(client.ParseResponse(Reply(nonce), DateTime::Now()));
}

}  // namespace
}  // namespace vellumark::test
