/*
 * Runs the time-stamp client against a fake network whose authority answers with a locally issued
 * key, and lets openssl judge the tokens. Stamp builds a request, sends it and accepts the reply
 * only if it fits that request; the tests replay or edit recorded replies to break that fit.
 * Errors are read back from the engine object that the client was given.
 */
#include "validation/timestamp_client.h"

#include "support/expect.h"
#include "support/fake_downloader.h"

namespace vellumark::test {
namespace {

const std::string kUrl = "http://tsa.test/";

class Timestamps : public testing::Test {
 protected:
  Timestamps() {
    pki_.Issue("tsa", {KeyKind::kP256, "", kTsaExtensions, "", ""});
    pki_.Write("data", "contract");
    network_.ServeTimestamps(kUrl, pki_, "tsa");
    client_.settings().url = kUrl;
  }

  Pki pki_;
  FakeDownloader network_;
  ConfigurableObject engine_;
  // The client keeps pointers to the engine and the network, so both are declared before it and
  // outlive it.
  HttpTimestampClient client_{&engine_, &network_};
  ByteString token_;
};

TEST_F(Timestamps, OpensslAnswersAndAcceptsTheToken) {
  const struct {
    const char* hash;
    int64_t nonce;
  } kCases[] = {{"sha256", 0}, {"SHA-512", 0x80}, {"2.16.840.1.101.3.4.2.2", -5}};
  // The hash is named in three styles, the last being the object identifier of SHA-384. The nonces
  // probe the signed DER integer: 0x80 needs a leading zero byte to stay positive, and -5 is
  // negative.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.hash);
    client_.settings().hash_algorithm = c.hash;
    client_.settings().nonce = c.nonce;
    client_.settings().request_policy = "1.2.3.4.1";
    ASSERT_OK(client_.Stamp("contract", token_));
    EXPECT_EQ(network_.last_content_type, "application/timestamp-query");
    pki_.Write("token", token_);
    pki_.Run("openssl ts -verify -data data -in token -token_in -CAfile tsa.pem");
  }
}

TEST_F(Timestamps, RefusesATokenForAnotherRequest) {
  client_.settings().nonce = 7;
  ASSERT_OK(client_.Stamp("contract", token_));
  std::string reply = pki_.TimestampReply("tsa", network_.last_body);
  // From here the same recorded reply is served whatever is asked, so it fits only the text
  // "contract" with nonce 7.
  network_.Serve(kUrl, reply);
  EXPECT_OK(client_.Stamp("contract", token_));

  EXPECT_EQ(client_.Stamp("another contract", token_), error::kFailed);
  EXPECT_TRUE(token_.empty());
  EXPECT_EQ(engine_.last_error_text(), "Time-Stamp token is not available. Status code: 0.");
  client_.settings().nonce = 8;
  EXPECT_EQ(client_.Stamp("contract", token_), error::kFailed);

  client_.settings().nonce = 7;
  // The pattern is a sequence of three bytes holding the integer 0, the granted status; offset 4
  // is its value byte. It lies outside the signed token, so changing it leaves the signature
  // intact. Code 1, granted with modifications, still yields a token.
  const size_t status = reply.find(FromHex("30 03 02 01 00")) + 4;
  for (const char code : {1, 2, 3, 5}) {
    reply[status] = code;
    network_.Serve(kUrl, reply);
    EXPECT_EQ(client_.Stamp("contract", token_).ok(), code == 1);
  }
}

TEST_F(Timestamps, ReadsAResponseWrittenInHex) {
  ASSERT_OK(client_.Stamp("contract", token_));
  const std::string reply = pki_.TimestampReply("tsa", network_.last_body);
  const std::string hash = pki_.Run("openssl dgst -sha256 -binary data");
  ByteString from_der, from_hex, hex;
  ASSERT_OK(client_.ParseResponse(reply, hash, from_der));
  hex.AppendHex(reply);
  ASSERT_OK(client_.ParseResponseHex(hex, hash, from_hex));
  EXPECT_EQ(from_hex, from_der);
  ByteString upper(reply);
  upper.HexEncodeInPlace(/*lower_case=*/false);
  ASSERT_OK(client_.ParseResponseHex(upper, hash, from_hex));
  EXPECT_EQ(from_hex, from_der);

  // A character that is no hex digit fails the parse and also clears the token left from the call
  // before.
  hex[10] = 'x';
  EXPECT_FALSE(client_.ParseResponseHex(hex, hash, from_hex).ok());
  EXPECT_TRUE(from_hex.empty());
}

TEST_F(Timestamps, SaysWhyThereIsNoToken) {
  // Status 2 with two UTF-8 strings, "A" and "B", and no token; the message joins the strings with
  // a comma.
  network_.Serve(kUrl, FromHex("30 0d 30 0b 02 01 02 30 06 0c 01 41 0c 01 42"));
  EXPECT_EQ(client_.Stamp("contract", token_), error::kFailed);
  EXPECT_EQ(engine_.last_error_text(),
            "Time-Stamp token is not available. Status code: 2. Status message: A, B");

  client_.settings().hash_algorithm = "sha3-256";
  EXPECT_EQ(client_.Stamp("contract", token_), error::kFailed);
  // The unsupported hash is refused before sending, so the count stays at the one request made
  // above.
  EXPECT_EQ(network_.requested_urls.size(), 1u);

  HttpTimestampClient offline(&engine_);
  offline.settings().url = kUrl;
  EXPECT_EQ(offline.Stamp("contract", token_), Status(802));
  EXPECT_EQ(engine_.last_error_text(), "Cannot send HTTP request to " + kUrl + " in offline mode.");
}

}  // namespace
}  // namespace vellumark::test
