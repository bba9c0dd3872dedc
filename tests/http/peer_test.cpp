#include <gtest/gtest.h>

#include <string>

#include "http/errors.h"
#include "http/http_client.h"
#include "http/socket_connection.h"
#include "support/expect.h"
#include "support/web_peers.h"

namespace vellumark {
namespace {

// The client against Python's http.server, over the library's own sockets.
class PythonPeer : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!test::StartWebPeer(server_, dir_.path(), {}, why)) {
      PEER_MISSING(why);
    }
    client_ = std::make_unique<HttpClient>(std::make_unique<SocketConnection>());
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
  }

  test::TempDir dir_;
  test::PeerProcess server_;
  std::unique_ptr<HttpClient> client_;
};

TEST_F(PythonPeer, ReadsEveryFramingAndCoding) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "compressed body ";
  const struct {
    const char* path;
    std::string body;
  } kCases[] = {
      {"/text/100000", std::string(100000, 'x')},
      {"/chunked", "abc\r\n" + text},
      {"/gzip", text},
      {"/deflate", text},
      {"/rawdeflate", text},
  };
  for (const bool keep_alive : {false, true}) {
    client_->request().keep_alive = keep_alive;
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.path) + (keep_alive ? " kept alive" : ""));
      ASSERT_OK(client_->Get(Url(c.path)));
      EXPECT_EQ(client_->status_code(), 200);
      EXPECT_EQ(client_->transferred_data().view(), c.body);
    }
  }
}

TEST_F(PythonPeer, FindsACutBodyAndFollowsRedirects) {
  EXPECT_EQ(client_->Get(Url("/cut")), error::kIncompleteBody);
  EXPECT_EQ(client_->transferred_data(), "0123456789");

  client_->set_follow_redirects(1);
  for (const int code : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(code);
    // Across hosts: the same server under another name.
    const std::string target = "http://localhost:" + std::to_string(server_.port()) + "/text/3";
    ASSERT_OK(client_->Get(Url("/redirect/" + std::to_string(code) + "?to=" + target)));
    EXPECT_EQ(client_->transferred_data(), "xxx");
  }
}

TEST_F(PythonPeer, SendsBasicCredentialsAndABody) {
  EXPECT_EQ(client_->Get(Url("/basic")), error::kHttpProtocol);
  ASSERT_OK(client_->Get("http://u:p@127.0.0.1:" + std::to_string(server_.port()) + "/basic"));
  EXPECT_EQ(client_->transferred_data(), "welcome");

  client_->SetPostData(std::string(40000, 'b'));
  client_->request().content_type = "application/octet-stream";
  ASSERT_OK(client_->Post(Url("/echo")));
  const std::string echoed(client_->transferred_data().view());
  EXPECT_TRUE(echoed.starts_with("POST /echo HTTP/1.1\r\n")) << echoed.substr(0, 100);
  EXPECT_NE(echoed.find("Content-Type: application/octet-stream"), std::string::npos);
  EXPECT_TRUE(echoed.ends_with(std::string(40000, 'b')));
}

TEST_F(PythonPeer, FailsOnAPortThatRefuses) {
  const int closed = test::FreePort();
  const Status status = client_->Get("http://127.0.0.1:" + std::to_string(closed) + "/");
  EXPECT_FALSE(status.ok());
  EXPECT_FALSE(client_->last_error_text().empty());
}

}  // namespace
}  // namespace vellumark
