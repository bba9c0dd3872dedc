/*
 * Sends HttpClient requests down the path that UsePlatformHTTPClient=true selects, and checks that
 * redirects, refusals, time-outs, headers and bodies come out as the client promises. The
 * fixture's tests talk to a live web peer, whose echo page returns the request as it arrived. The
 * last two tests build their own client: one aims at a local port that is expected to refuse, the
 * other at a scripted host, where the raw request and the size of the delivered pieces can be
 * inspected.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/errors.h"
#include "http/http_client.h"
#include "http/scripted_hosts.h"
#include "http/socket_connection.h"
#include "http/web_peer_client.h"
#include "net/errors.h"
#include "support/expect.h"
#include "support/web_peers.h"

namespace vellumark {
namespace {

// Requests through the platform's HTTP stack, whose answers reach the client's own reader.
class PlatformPath : public WebPeerClient {
 protected:
  // A skip raised in the base SetUp ends only that function, so it has to be asked for here before
  // the client is configured.
  void SetUp() override {
    WebPeerClient::SetUp();
    if (IsSkipped()) return;
    ASSERT_OK(client_->DoConfig("UsePlatformHTTPClient=true"));
  }
};

TEST_F(PlatformPath, FollowsARedirectAndFailsARefusalAsTheWireDoes) {
  // The status goes through the same completion step: a redirect is followed, a refusal fails.
  client_->set_follow_redirects(1);
  // The target is an absolute URL on the same server; "xxx" is the three-byte body of the target
  // page, not that of the redirect.
  ASSERT_OK(client_->Get(Url("/redirect/302?to=" + Url("/text/3"))));
  EXPECT_EQ(client_->transferred_data(), "xxx");
  EXPECT_EQ(client_->Get(Url("/basic")), error::kHttpProtocol);
  EXPECT_EQ(client_->last_error_text(), "HTTP protocol error. 401 Unauthorized.");
}

TEST_F(PlatformPath, SendsTheHeadersAndTheBody) {
  std::string file;
  // Counting numbers make a lost or reordered block visible, which a repeated letter would hide.
  // The loop ends after "6221," at exactly 30000 bytes, so the announced length below is 30005
  // with the five bytes of "head:".
  for (int i = 0; file.size() < 30000; ++i) file += std::to_string(i) + ",";
  dir_.Write("upload", file);
  client_->SetPostData("head:");
  client_->SetAttachedFile(dir_.Path("upload"));
  client_->request().content_type = "text/plain";
  // The extra blanks around "two" are deliberate: the header is expected back trimmed, as "X-Two:
  // two".
  client_->request().other_headers = "X-One: 1\r\nX-Two:  two \r\n";
  ASSERT_OK(client_->Post(Url("/echo")));
  const std::string echoed(client_->transferred_data().view());
  EXPECT_TRUE(echoed.starts_with("POST /echo HTTP/1.1\r\n")) << echoed.substr(0, 200);
  for (const std::string& line :
       {"Host: 127.0.0.1:" + std::to_string(server_.port()), std::string("Connection: close"),
        std::string("X-One: 1"), std::string("X-Two: two"), std::string("Content-Type: text/plain"),
        "Content-Length: " + std::to_string(file.size() + 5)}) {
    // The line end is part of the search, so a value that merely begins with the expected text
    // does not match.
    EXPECT_NE(echoed.find(line + "\n"), std::string::npos) << line << " in " << echoed;
  }
  EXPECT_EQ(echoed.find("Accept-Encoding"), std::string::npos);
  EXPECT_TRUE(echoed.ends_with("\n\nhead:" + file));
}

TEST_F(PlatformPath, EndsAStalledAnswerAtTheTimeout) {
  client_->set_timeout_ms(1000);
  EXPECT_EQ(client_->Get(Url("/stall")), error::kTimedOut);
  EXPECT_EQ(client_->last_error_text(), "Timeout.");
  // A port with no listener is reported as a protocol error with the text of a dropped connection,
  // not as a socket error of its own.
  EXPECT_EQ(client_->Get("http://127.0.0.1:" + std::to_string(test::FreePort()) + "/"),
            error::kHttpProtocol);
  EXPECT_EQ(client_->last_error_text(), "Server disconnected before sending a complete response.");
}

TEST(PlatformPathTls, OffersOnlyTheProtocolSetsThatThePlatformNames) {
  HttpClient client(std::make_unique<SocketConnection>());
  ASSERT_OK(client.DoConfig("UsePlatformHTTPClient=true"));
  ASSERT_OK(client.DoConfig("SSLEnabledProtocols=16320"));  // 0x3FC0, with TLS 1.3
  // The protocol set is judged when an https request is made: DoConfig accepted the value above,
  // and the message repeats it in hexadecimal.
  EXPECT_EQ(client.Get("https://127.0.0.1:1/"), error::kHttpProtocol);
  EXPECT_EQ(client.last_error_text(),
            "SSLEnabledProtocols property value 0x3fc0 is not supported for Platform HTTP "
            "request.");
  // Plain http asks for no level at all.
  EXPECT_EQ(client.Get("http://127.0.0.1:1/"), error::kHttpProtocol);
  // The rejected set is still configured, yet the error is now that of the connection, which shows
  // that plain http got past the protocol check.
  EXPECT_EQ(client.last_error_text(), "Server disconnected before sending a complete response.");
}

TEST(PlatformPathReader, HandsTheBodyOnInPiecesOfThePlatform) {
  struct Pieces : HttpEventListener {
    Status FireTransfer(int direction, int64_t, int, std::string_view data) override {
      // Direction 1 marks received data; other transfers are left out of the sizes.
      if (direction == 1) sizes.push_back(data.size());
      return Status::Ok();
    }
    Status FireHeader(std::string_view name, std::string_view value) override {
      headers.push_back(std::string(name) + ": " + std::string(value));
      return Status::Ok();
    }
    std::vector<size_t> sizes;
    std::vector<std::string> headers;
  } pieces;
  auto hosts = std::make_unique<ScriptedHosts>();
  hosts->hosts["a.example:80"] = [](const std::string&) {
    return "HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 10000\r\n\r\n" + std::string(10000, 'b');
  };
  // Taken before the move below, because the recorded requests are read after the client owns the
  // hosts.
  ScriptedHosts& sent = *hosts;
  HttpClient client(std::move(hosts), &pieces);
  ASSERT_OK(client.DoConfig("UsePlatformHTTPClient=true"));
  client.request().other_headers = "Host: b.example\r\n";
  ASSERT_OK(client.Get("http://a.example/"));
  EXPECT_EQ(client.transferred_data(), std::string(10000, 'b'));
  EXPECT_EQ(pieces.headers, (std::vector<std::string>{"X-A: 1", "Content-Length: 10000"}));
  // Without this check the loop below would pass on an empty list. At no more than 4095 bytes
  // apiece, the 10000 bytes need at least three pieces.
  ASSERT_FALSE(pieces.sizes.empty());
  for (const size_t size : pieces.sizes) EXPECT_LE(size, 4095u);
  // The caller's Host stands alone.
  const std::string& request = sent.sent.at(0).second;
  EXPECT_TRUE(request.starts_with("GET / HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("\r\nHost: b.example\r\n"), std::string::npos) << request;
  // The connection still goes to a.example, whose script answered; only the Host header is
  // replaced, so the URL's name must not appear anywhere in the request.
  EXPECT_EQ(request.find("a.example"), std::string::npos) << request;
}

}  // namespace
}  // namespace vellumark
