#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/data_stream.h"
#include "http/errors.h"
#include "http/http_client.h"
#include "http/socket_connection.h"
#include "http/web_peer_client.h"
#include "net/errors.h"
#include "support/expect.h"
#include "support/peak_memory.h"
#include "support/unsized_stream.h"
#include "support/web_peers.h"

namespace vellumark {
namespace {

// The client against Python's http.server, over the library's own sockets.
using PythonPeer = WebPeerClient;

// Both ways a request can go, the library's own sockets and the platform's HTTP stack, read every
// framing and coding alike.
class Framing : public WebPeerClient, public testing::WithParamInterface<bool> {};

TEST_P(Framing, ReadsEveryFramingAndCoding) {
  if (GetParam()) {
    ASSERT_OK(client_->DoConfig("UsePlatformHTTPClient=true"));
  }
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
      ASSERT_OK(client_->Get(Url(c.path))) << client_->last_error_text().view();
      EXPECT_EQ(client_->status_code(), 200);
      EXPECT_EQ(client_->transferred_data().view(), c.body);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, Framing, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "PlatformStack" : "OwnSockets";
                         });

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

TEST_F(PythonPeer, HoldsAHostileServerToTheBoundsOfAResponse) {
  const std::string kInvalidLength = "The response holds a Content-Length that is not valid.";
  const struct {
    const char* path;
    std::string text;
  } kCases[] = {
      // A million header fields, 8 MB: read no further than the bound.
      {"/raw/headers/1000000/1", "The response holds too many header fields."},
      {"/raw/headers/300/1000", "The response head is too large."},
      {"/raw/interim/33", "The server sent too many interim responses."},
      // RFC 9112 6.3: the framing is unknown, neither value is taken.
      {"/raw/length/differ", kInvalidLength},
      {"/raw/length/list", kInvalidLength},
      {"/raw/length/signed", kInvalidLength},
      {"/raw/length/negative", kInvalidLength},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const test::PeakGrowth growth;
    EXPECT_EQ(client_->Get(Url(c.path)), error::kHttpProtocol);
    EXPECT_EQ(client_->last_error_text(), c.text);
    std::string name = c.path + 5;
    std::replace(name.begin(), name.end(), '/', '_');
    test::ExpectHostileGrowthBounded(growth, name);
  }
  for (const char* path :
       {"/raw/headers/999/1", "/raw/headers/200/1000", "/raw/interim/32", "/raw/length/repeated"}) {
    SCOPED_TRACE(path);
    ASSERT_OK(client_->Get(Url(path))) << client_->last_error_text().view();
    EXPECT_EQ(client_->transferred_data(), "ok");
  }
  // A bare CR in a Location would end the request line there and start a header of the
  // server's choosing.
  client_->set_follow_redirects(1);
  EXPECT_EQ(client_->Get(Url("/raw/redirect-cr")), error::kHttpProtocol);
  EXPECT_EQ(client_->last_error_text(), "Invalid URL: /echo\rX-Injected: yes");
}

TEST_F(PythonPeer, TakesNothingPastAHeadThatSaysThereIsNoBodyForTheNextResponse) {
  // RFC 9112 section 6.3: a content-length of 0, a 204, a 304 and the answer to HEAD end at their
  // head. Bytes after them answer no request: read as the next response on the kept connection,
  // a server (or whoever wrote them into its answer) would choose what the next request gets,
  // which RFC 9112 section 9.3 forbids a client to take. Each beside its twin without the bytes.
  client_->request().keep_alive = true;
  const struct {
    const char* kind;
    bool head;
    int status;
  } kCases[] = {
      {"length0", false, 200}, {"204", false, 204}, {"304", false, 304}, {"head", true, 200}};
  for (const auto& c : kCases) {
    for (const char* extra : {"", "?extra", "?late"}) {
      const std::string path = std::string("/bodiless/") + c.kind + extra;
      SCOPED_TRACE(path);
      if (c.head) {
        ASSERT_OK(client_->SetUrl(Url(path), false));
        EXPECT_OK(client_->SetAction(3)) << client_->last_error_text().view();
      } else {
        client_->Get(Url(path)).Ignore();
      }
      EXPECT_EQ(client_->status_code(), c.status);
      EXPECT_EQ(client_->transferred_data().view(), "");
      // The late bytes have come by the next request.
      if (*extra == '?') std::this_thread::sleep_for(std::chrono::milliseconds(500));
      ASSERT_OK(client_->Get(Url("/text/4"))) << client_->last_error_text().view();
      EXPECT_EQ(client_->transferred_data().view(), "xxxx");
    }
  }
}

TEST_F(PythonPeer, EndsAServerThatSendsWithoutReading) {
  // More than the loopback buffers take, so that sending waits while the answer pours in.
  client_->SetPostData(std::string(size_t{48} << 20, 'b'));
  const test::PeakGrowth growth;
  EXPECT_EQ(client_->Post(Url("/raw/flood")), error::kNoBufferSpace);
  EXPECT_EQ(client_->last_error_text(),
            "The server sent more than 16 MiB while not reading the request.");
  test::ExpectHostileGrowthBounded(growth);
  // A request that fits is sent and answered.
  client_->SetPostData(std::string(40000, 'b'));
  ASSERT_OK(client_->Post(Url("/echo")));
  EXPECT_TRUE(client_->transferred_data().view().ends_with(std::string(40000, 'b')));
}

TEST_F(PythonPeer, WritesASuccessfulBodyToTheLocalFile) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "compressed body ";
  const std::string file = dir_.Path("body");
  std::string read;
  MemoryStream stream;
  client_->set_response_stream(&stream);
  client_->SetLocalFile(file);
  client_->set_follow_redirects(1);
  ASSERT_OK(client_->Get(Url("/redirect/302?to=/gzip")));
  EXPECT_TRUE(client_->transferred_data().empty());
  EXPECT_EQ(dir_.Read("body"), text);
  ASSERT_OK(client_->Get(Url("/chunked")));
  EXPECT_EQ(dir_.Read("body"), "abc\r\n" + text);

  // Appended to; and an error page goes to memory and leaves the file alone.
  client_->set_append(true);
  ASSERT_OK(client_->Get(Url("/text/5")));
  EXPECT_FALSE(client_->Get(Url("/missing")).ok());
  EXPECT_EQ(client_->transferred_data(), "not here");
  EXPECT_EQ(dir_.Read("body"), "abc\r\n" + text + "xxxxx");
  EXPECT_TRUE(stream.data().empty());

  client_->SetLocalFile(dir_.Path("no such folder/body"));
  EXPECT_EQ(client_->Get(Url("/text/5")), error::kCannotOpenFile);
  EXPECT_EQ(client_->last_error_text(), "Can't open local file for writing.");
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

  // An attached file follows the post data, read as it goes out.
  std::string file;
  for (int i = 0; file.size() < 70000; ++i) file += std::to_string(i) + ",";
  dir_.Write("upload", file);
  client_->SetPostData("head:");
  client_->SetAttachedFile(dir_.Path("upload"));
  ASSERT_OK(client_->Post(Url("/echo")));
  const std::string with_file(client_->transferred_data().view());
  EXPECT_NE(with_file.find("Content-Length: " + std::to_string(file.size() + 5) + "\n"),
            std::string::npos);
  EXPECT_TRUE(with_file.ends_with("\n\nhead:" + file));

  client_->SetAttachedFile(dir_.Path("missing"));
  EXPECT_EQ(client_->Post(Url("/echo")), error::kCannotOpenFile);
  EXPECT_EQ(client_->last_error_text(), "Can't open AttachedFile.");

  // A stream takes the file's place, whether it can tell its size or not.
  MemoryStream sized{ByteString(file)};
  test::UnsizedStream unsized{ByteString(file)};
  for (DataStream* stream : std::initializer_list<DataStream*>{&sized, &unsized}) {
    client_->set_upload_stream(stream);
    ASSERT_OK(client_->Post(Url("/echo")));
    const std::string streamed(client_->transferred_data().view());
    EXPECT_NE(streamed.find("Content-Length: " + std::to_string(file.size() + 5) + "\n"),
              std::string::npos);
    EXPECT_TRUE(streamed.ends_with("\n\nhead:" + file));
  }
}

TEST_F(PythonPeer, GzipsTheRequestBodyWhenAsked) {
  // Python's gzip module judges the body; each source is compressed with the post data before it.
  std::string file;
  for (int i = 0; file.size() < 70000; ++i) file += std::to_string(i) + ",";
  dir_.Write("upload", file);
  ASSERT_OK(client_->DoConfig("CompressHTTPRequest=true"));
  MemoryStream sized{ByteString(file)};
  test::UnsizedStream unsized{ByteString(file)};
  const struct {
    const char* name;
    DataStream* stream;
    const char* attached;
    bool chunked;
  } kCases[] = {
      {"post data alone", nullptr, "", false},
      {"a sized stream", &sized, "", false},
      {"an unsized stream", &unsized, "", false},
      {"the attached file", nullptr, "upload", false},
      {"in chunks", &sized, "", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    client_->SetPostData("head:");
    client_->set_upload_stream(c.stream);
    client_->SetAttachedFile(*c.attached ? dir_.Path(c.attached) : "");
    client_->request().use_chunked_encoding = c.chunked;
    sized.Seek(0, SeekOrigin::kBegin);
    unsized.Seek(0, SeekOrigin::kBegin);
    ASSERT_OK(client_->Post(Url("/gunzip")));
    const std::string echoed(client_->transferred_data().view());
    EXPECT_NE(echoed.find("Content-encoding: gzip\n"), std::string::npos);
    const std::string expected = c.stream || *c.attached ? "head:" + file : "head:";
    EXPECT_TRUE(echoed.ends_with("\n\n" + expected)) << echoed.substr(0, 300);
    if (c.chunked || (!c.stream && !*c.attached)) continue;
    // The length announced is that of the compressed body, far below the plain one.
    const size_t at = echoed.find("Content-Length: ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_LT(std::stoul(echoed.substr(at + 16)), expected.size());
  }
}

TEST_F(PythonPeer, LogsTheRequestPathInDetail) {
  struct Log : HttpEventListener {
    Status FireLog(int level, std::string_view message, std::string_view type) override {
      lines.push_back(std::to_string(level) + " " + std::string(type) + " " +
                      std::string(message.substr(0, message.find('\r'))));
      return Status::Ok();
    }
    std::vector<std::string> lines;
  } log;
  HttpClient client(std::make_unique<SocketConnection>(), &log);
  client.SetLogLevel(3);
  client.SetPostData("body");
  ASSERT_OK(client.Post(Url("/echo")));
  const std::vector<std::string> expected = {
      "2 Info URL: " + Url("/echo"),
      "2 Info HTTP Method: POST",
      "3 Info Remote Host IP: 127.0.0.1",
      "3 Info Sending Headers",
      "3 RequestHeaders POST /echo HTTP/1.1",
      "2 Info Preparing PostData",
      "2 Info Sending Body",
      "2 Info Request Sent",
  };
  // In this order, among the others.
  auto at = log.lines.begin();
  for (const std::string& line : expected) {
    at = std::find(at, log.lines.end(), line);
    ASSERT_NE(at, log.lines.end()) << line << " in\n" << testing::PrintToString(log.lines);
  }
  // A GET has no body to prepare.
  log.lines.clear();
  ASSERT_OK(client.Get(Url("/text/1")));
  EXPECT_EQ(std::ranges::count(log.lines, "2 Info Preparing PostData"), 0);
  EXPECT_EQ(std::ranges::count(log.lines, "3 Info Sending Headers"), 1);
}

TEST_F(PythonPeer, FailsOnAPortThatRefuses) {
  const int closed = test::FreePort();
  const Status status = client_->Get("http://127.0.0.1:" + std::to_string(closed) + "/");
  EXPECT_FALSE(status.ok());
  EXPECT_FALSE(client_->last_error_text().empty());
}

}  // namespace
}  // namespace vellumark

namespace vellumark {
namespace {

// Stops the download from inside its own Transfer event, as a host's handler would.
class Interrupter : public HttpEventListener {
 public:
  Status FireTransfer(int direction, int64_t, int, std::string_view) override {
    if (direction == 1 && client) client->Interrupt().Ignore();
    return Status::Ok();
  }
  HttpClient* client = nullptr;
};

TEST(PeerInterrupt, EndsAStalledDownloadAtOnce) {
  test::TempDir dir;
  test::PeerProcess server;
  std::string why;
  if (!test::StartWebPeer(server, dir.path(), {}, why)) PEER_MISSING(why);
  Interrupter host;
  HttpClient client(std::make_unique<SocketConnection>(), &host);
  host.client = &client;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.Get("http://127.0.0.1:" + std::to_string(server.port()) + "/stall"),
            error::kInterrupted);
  EXPECT_EQ(client.last_error_text(), "Interrupted.");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  // The next request works again, and a time-out ends a stall the same way.
  host.client = nullptr;
  client.set_timeout_ms(500);
  EXPECT_EQ(client.Get("http://127.0.0.1:" + std::to_string(server.port()) + "/stall"),
            error::kTimedOut);
  EXPECT_EQ(client.last_error_text(), "Timeout.");
}

TEST_F(PythonPeer, TimesOutAsTheTimeoutSettingsSay) {
  // A server that sends part of the body and then goes silent: the wait ends after the time-out
  // of the settings, counted in seconds or, with TimeoutInMilliseconds, in milliseconds.
  const struct {
    std::vector<std::string> statements;
    int at_least_ms;
    int below_ms;
  } kCases[] = {
      {{"TimeoutInMilliseconds=True", "Timeout=300"}, 250, 1500},
      {{"TimeoutInMilliseconds=False", "Timeout=1"}, 900, 2500},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.statements.back());
    for (const std::string& statement : c.statements) ASSERT_OK(client_->DoConfig(statement));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client_->Get(Url("/stall")), error::kTimedOut);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
    EXPECT_EQ(client_->last_error_text(), "Timeout.");
    EXPECT_GE(took, c.at_least_ms);
    EXPECT_LT(took, c.below_ms);
  }
  // A server that answers within the time-out is waited for.
  ASSERT_OK(client_->DoConfig("Timeout=3"));
  EXPECT_EQ(client_->Get(Url("/text/4")), Status::Ok());
}

}  // namespace
}  // namespace vellumark
