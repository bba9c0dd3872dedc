/*
 * Sends real requests through nginx with TLS to a web peer, then reads back the log file that the
 * client was told to write. The log settings go in through DoConfig before Get. Dumped rebuilds
 * the logged bytes from their hexadecimal rows, so that the tests can look for requests, answers
 * and masked secrets as they would in the traffic itself.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "http/http2/hpack.h"
#include "http/http_client.h"
#include "http/socket_connection.h"
#include "support/expect.h"
#include "support/web_peers.h"

namespace vellumark {
namespace {

// The debug log of LogDebugFile and LogDebugOption, read back after real exchanges with nginx,
// over HTTP/1.1 and HTTP/2.
class DebugLogFile : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // The CA comes first because the TLS front is started with its name, and the web peer before
    // nginx, which needs its port. The || stops at the first failure, so why tells of that one.
    pki_.IssueCa("root");
    if (!test::StartWebPeer(web_, pki_.path(), {}, why) ||
        !test::StartTlsFront(pki_, "root", web_.port(), nginx_, why, /*http2=*/true)) {
      PEER_MISSING(why);
    }
  }

  /// A client for nginx that signs in with Basic.
  std::unique_ptr<HttpClient> Client(std::string_view version) const {
    auto connection = std::make_unique<SocketConnection>();
    connection->tls_settings().server_ca_certs = pki_.Path("root.pem");
    auto client = std::make_unique<HttpClient>(std::move(connection));
    EXPECT_OK(client->SetHttpVersion(version));
    client->SetUser("alice");
    client->SetPassword("Open sesame");
    return client;
  }
  std::string Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(nginx_.port()) + path;
  }

  /// The bytes of every dump under `direction`, put together from the hexadecimal columns.
  static std::string Dumped(const std::string& log, const std::string& direction) {
    static const std::regex kHead(R"(^\S+ (SEND|RECEIVE) \d+ bytes$)");
    // An offset, two blanks, then pairs that each end in one blank. The match stops at the first
    // thing that is not such a pair.
    static const std::regex kRow(R"(^[0-9A-F]{8}  ((?:[0-9A-F]{2} )+))");
    std::string bytes;
    bool inside = false;
    size_t start = 0;
    while (start < log.size()) {
      size_t end = log.find("\r\n", start);
      if (end == std::string::npos) end = log.size();
      const std::string line = log.substr(start, end - start);
      // Steps over CR LF. For a last line without one, this goes past the end and finishes the
      // loop.
      start = end + 2;
      std::smatch match;
      if (std::regex_match(line, match, kHead)) {
        inside = match[1] == direction;
      } else if (!std::regex_search(line, match, kRow)) {
        // A line that is neither a head nor a row closes the dump, so rows count only under a head
        // of the wanted direction.
        inside = false;
      } else if (inside) {
        const std::string pairs = match[1];
        // Each pair takes three characters with its blank: "47 45 54 " is read at 0, 3 and 6 and
        // gives "GET".
        for (size_t i = 0; i + 2 <= pairs.size(); i += 3) {
          bytes += static_cast<char>(std::stoi(pairs.substr(i, 2), nullptr, 16));
        }
      }
    }
    return bytes;
  }

  // Members are destroyed in reverse order: nginx_ goes before the web peer behind it, and pki_
  // last, after both peers started with it.
  test::Pki pki_;
  test::PeerProcess web_;
  test::PeerProcess nginx_;
};

TEST_F(DebugLogFile, DumpsWhatIsSentAndReceivedWithTheCredentialsMasked) {
  // "alice:Open sesame" in base64, as Basic sends it (RFC 7617).
  const std::string credentials = "YWfdB1I4M0EjxdLhCEFwgBB=";
  for (const char* version : {"1.1", "2.0"}) {
    SCOPED_TRACE(version);
    // A file for each version, so that the lines of one exchange cannot satisfy the checks of the
    // other.
    const std::string path = pki_.Path(std::string("debug-") + version + ".log");
    auto client = Client(version);
    ASSERT_OK(client->DoConfig("LogDebugFile=" + path));
    ASSERT_OK(client->DoConfig("LogDebugOption=1"));
    ASSERT_OK(client->DoConfig("LogLevel=3"));
    // A session cookie, the caller's own over HTTP/1.1 and one of the jar over HTTP/2.
    const std::string cookie = "sid=c2Vzc2lvbi10b2tlbg";
    if (std::string_view(version) == "1.1") {
      ASSERT_OK(client->DoConfig("HttpCookies=" + cookie));
    } else {
      ASSERT_OK(client->DoConfig("DontClearCookiesOnUrlChange=true"));
      client->cookies().AddFromHeader(cookie);
    }
    ASSERT_OK(client->Get(Url("/text/5"))) << client->last_error_text().view();
    ASSERT_EQ(client->transferred_data(), "xxxxx");

    const std::string log = pki_.Read(std::string("debug-") + version + ".log");
    // Every line starts with its UTC time and ends with CR LF.
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )")));
    EXPECT_TRUE(log.ends_with("\r\n"));
    EXPECT_NE(log.find("Z [Info] URL: " + Url("/text/5") + "\r\n"), std::string::npos);

    const std::string sent = Dumped(log, "SEND");
    const std::string received = Dumped(log, "RECEIVE");
    if (std::string_view(version) == "1.1") {
      EXPECT_NE(sent.find("GET /text/5 HTTP/1.1\r\n"), std::string::npos) << sent;
      EXPECT_NE(sent.find("Authorization: Basic ******\r\n"), std::string::npos) << sent;
      EXPECT_NE(received.find("HTTP/1.1 200 "), std::string::npos) << received;
    } else {
      // The connection preface of RFC 9113 3.4 opens what was sent.
      EXPECT_TRUE(sent.starts_with("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n")) << sent;
      // HTTP/2 can send the value Huffman-coded, where a search for the plain text would find
      // nothing. A coded string starts on a byte boundary, so its bytes can be searched for as
      // they are.
      ByteString coded;
      HpackCodec::HuffmanEncode("Basic " + credentials, coded);
      EXPECT_EQ(sent.find(coded.view()), std::string::npos);
    }
    EXPECT_NE(received.find("xxxxx"), std::string::npos);
    EXPECT_EQ(log.find(credentials), std::string::npos);
    EXPECT_EQ(log.find("Open sesame"), std::string::npos);
    // "Cookie: ******" in the head of HTTP/1.1, "cookie: ******" in the fields of HTTP/2.
    EXPECT_NE(log.find("ookie: ******\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("c2Vzc2lvbi10b2tlbg"), std::string::npos);
    // A dump holds these bytes as hexadecimal pairs, which the text search above would miss.
    EXPECT_EQ(sent.find("c2Vzc2lvbi10b2tlbg"), std::string::npos) << sent;
    ByteString coded_cookie;
    HpackCodec::HuffmanEncode(cookie, coded_cookie);
    EXPECT_EQ(sent.find(coded_cookie.view()), std::string::npos);
  }
}

TEST_F(DebugLogFile, WritesLinesAloneWithoutTheDumpOptionAndNothingWithoutAFile) {
  auto client = Client("1.1");
  ASSERT_OK(client->DoConfig("LogDebugFile=" + pki_.Path("lines.log")));
  ASSERT_OK(client->DoConfig("LogLevel=3"));
  ASSERT_OK(client->Get(Url("/text/3"))) << client->last_error_text().view();
  const std::string log = pki_.Read("lines.log");
  EXPECT_NE(log.find("Z [RequestHeaders] GET /text/3 HTTP/1.1\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Z [ResponseHeaders] "), std::string::npos) << log;
  EXPECT_EQ(log.find(" SEND "), std::string::npos);
  EXPECT_EQ(log.find(" RECEIVE "), std::string::npos);

  // An empty name ends the log.
  ASSERT_OK(client->DoConfig("LogDebugFile="));
  // The same request would add its lines if the file were still written to, so an unchanged file
  // shows that logging has ended.
  ASSERT_OK(client->Get(Url("/text/3"))) << client->last_error_text().view();
  EXPECT_EQ(pki_.Read("lines.log"), log);
}

}  // namespace
}  // namespace vellumark
