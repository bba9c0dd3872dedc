#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "http/errors.h"
#include "http/http_client.h"
#include "http/scripted_hosts.h"
#include "http/socket_connection.h"
#include "support/expect.h"
#include "support/pki.h"
#include "support/select_host.h"
#include "support/web_peers.h"

namespace vellumark {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The asynchronous mode of a negative Timeout: SetAction begins the connection and returns; the
// request goes once the connection is up, in the caller's DoEvents or the host's run loop, and
// its response arrives through the events there.

/// The events of one request as a host's handlers see them, a run of Transfer events as one line.
class Recorder : public HttpEventListener {
 public:
  Status FireStatus(std::string_view, int code, std::string_view) override {
    return Add("Status " + std::to_string(code));
  }
  Status FireStartTransfer(int direction) override {
    return Add("StartTransfer " + std::to_string(direction));
  }
  Status FireTransfer(int direction, int64_t, int, std::string_view) override {
    last_transfer = Clock::now();
    const std::string line = "Transfer " + std::to_string(direction);
    if (!events.empty() && events.back() == line) return Status::Ok();
    return Add(line);
  }
  Status FireEndTransfer(int direction) override {
    if (direction == 1) ended = true;
    return Add("EndTransfer " + std::to_string(direction));
  }
  Status FireError(Status code, std::string_view text) override {
    ended = true;
    error_at = Clock::now();
    return Add("Error " + std::to_string(code.code()) + " " + std::string(text));
  }

  std::vector<std::string> events;
  /// The response has ended, or the request has failed.
  bool ended = false;
  Clock::time_point last_transfer;
  Clock::time_point error_at;

 private:
  Status Add(std::string line) {
    events.push_back(std::move(line));
    return Status::Ok();
  }
};

/// The caller's loop, until the request has ended or `limit` has passed: the host's run loop when
/// there is one, else DoEvents between the caller's own work.
void RunLoop(HttpClient& client, const Recorder& recorder, test::SelectHost* host,
             milliseconds limit = milliseconds(20000)) {
  const auto end = Clock::now() + limit;
  while (!recorder.ended && Clock::now() < end) {
    if (host) {
      int64_t slice = 50;
      ASSERT_OK(host->HostRunOnce(slice));
    } else {
      ASSERT_OK(client.DoEvents());
      std::this_thread::sleep_for(milliseconds(5));
    }
  }
}

const std::vector<std::string> kResponseEvents = {"Status 200", "StartTransfer 1", "Transfer 1",
                                                  "EndTransfer 1"};

class AsynchronousMode : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    pki_.IssueCa("root");
    if (!test::StartWebPeer(web_, pki_.path(), {}, why) ||
        !test::StartTlsFront(pki_, "root", web_.port(), tls_front_, why, /*http2=*/true) ||
        !test::StartPlainFront(plain_dir_, web_.port(), plain_front_, why)) {
      PEER_MISSING(why);
    }
  }
  /// A client in the asynchronous mode that trusts the TLS front.
  std::unique_ptr<HttpClient> MakeClient(Recorder& recorder) {
    auto connection = std::make_unique<SocketConnection>();
    // The first for the library's engine, the second for the platform's trust evaluation.
    connection->tls_settings().server_ca_certs = pki_.Path("root.pem");
    connection->tls_settings().ca_cert_file_paths = pki_.Path("root.pem");
    connection_ = connection.get();
    auto client = std::make_unique<HttpClient>(std::move(connection), &recorder);
    EXPECT_OK(client->DoConfig("Timeout=-1"));
    return client;
  }
  std::string Url(bool tls, const std::string& path) const {
    return (tls ? "https://127.0.0.1:" + std::to_string(tls_front_.port())
                : "http://127.0.0.1:" + std::to_string(plain_front_.port())) +
           path;
  }

  test::Pki pki_;
  test::TempDir plain_dir_;
  test::PeerProcess web_;
  test::PeerProcess tls_front_;
  test::PeerProcess plain_front_;
  SocketConnection* connection_ = nullptr;
};

TEST_F(AsynchronousMode, SendsTheRequestOnceTheConnectionIsUp) {
  const struct {
    const char* name;
    bool tls;
    const char* version;
    bool post;
    bool host_loop;
    const char* setting = "";
  } kCases[] = {
      {"plain GET, DoEvents", false, "1.1", false, false},
      {"plain POST, host loop", false, "1.1", true, true},
      {"TLS GET, DoEvents", true, "1.1", false, false},
      {"TLS GET through the platform's TLS, host loop", true, "1.1", false, true,
       "UseInternalSecurityAPI=false"},
      {"TLS GET over HTTP/2, host loop", true, "2.0", false, true},
      {"TLS POST over HTTP/2, DoEvents", true, "2.0", true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    test::SelectHost host;
    std::unique_ptr<HttpClient> client = MakeClient(recorder);
    if (c.host_loop) client->UseSocketHost(&host);
    ASSERT_OK(client->DoConfig(std::string("HTTPVersion=") + c.version));
    if (*c.setting) {
      ASSERT_OK(client->DoConfig(c.setting));
    }
    client->SetPostData("the posted body");
    ASSERT_OK(c.post ? client->Post(Url(c.tls, "/echo")) : client->Get(Url(c.tls, "/text/70000")))
        << client->last_error_text().view();
    // Returned with the connection still being made, before anything of the request went.
    EXPECT_FALSE(connection_->IsOpen());
    EXPECT_TRUE(recorder.events.empty());
    EXPECT_EQ(client->status_code(), 0);

    RunLoop(*client, recorder, c.host_loop ? &host : nullptr);
    std::vector<std::string> expected;
    if (c.post) expected = {"StartTransfer 0", "Transfer 0", "EndTransfer 0"};
    expected.insert(expected.end(), kResponseEvents.begin(), kResponseEvents.end());
    EXPECT_EQ(recorder.events, expected);
    EXPECT_EQ(client->status_code(), 200);
    if (c.post) {
      EXPECT_NE(client->transferred_data().view().find("the posted body"), std::string::npos);
    } else {
      EXPECT_EQ(client->transferred_data().size(), 70000U);
      EXPECT_TRUE(client->transferred_data() == std::string(70000, 'x'));
    }
    EXPECT_EQ(client->negotiated_version(), std::string(c.version));
    // The mode closes the connection after the response, and the caller's Timeout is back.
    EXPECT_FALSE(connection_->IsOpen());
    ASSERT_OK(client->DoConfig("Timeout"));
    EXPECT_EQ(client->config_answer(), "-1");
  }
}

TEST_F(AsynchronousMode, GivesTheRequestTenSeconds) {
  // The server sends the head and ten bytes of the body, then nothing for half a minute; the
  // negative Timeout of the caller would wait for ever.
  Recorder recorder;
  std::unique_ptr<HttpClient> client = MakeClient(recorder);
  ASSERT_OK(client->Get("http://127.0.0.1:" + std::to_string(web_.port()) + "/stall"));
  EXPECT_TRUE(recorder.events.empty());
  RunLoop(*client, recorder, nullptr, milliseconds(25000));
  ASSERT_EQ(recorder.events.size(), 4U) << testing::PrintToString(recorder.events);
  EXPECT_EQ(recorder.events.back(), "Error 301 Timeout.");
  EXPECT_EQ(client->last_error_text(), "Timeout.");
  // Ten seconds after the last bytes arrived, which restarted the deadline.
  const auto silence = recorder.error_at - recorder.last_transfer;
  EXPECT_GE(silence, milliseconds(9900));
  EXPECT_LT(silence, milliseconds(12000));
  ASSERT_OK(client->DoConfig("Timeout"));
  EXPECT_EQ(client->config_answer(), "-1");
}

TEST_F(AsynchronousMode, IsBusyUntilTheRequestEndsAndAnInterruptEndsIt) {
  Recorder recorder;
  std::unique_ptr<HttpClient> client = MakeClient(recorder);
  ASSERT_OK(client->Get(Url(true, "/text/3")));
  EXPECT_EQ(client->Get(Url(true, "/text/4")), error::kHttpBusy);
  EXPECT_EQ(client->last_error_text(), "Busy performing current action.");

  // Nothing has gone: the connection is dropped, and the loop brings no event.
  ASSERT_OK(client->Interrupt());
  EXPECT_FALSE(connection_->IsOpen());
  RunLoop(*client, recorder, nullptr, milliseconds(500));
  EXPECT_TRUE(recorder.events.empty());

  ASSERT_OK(client->Get(Url(true, "/text/4")));
  RunLoop(*client, recorder, nullptr);
  EXPECT_EQ(recorder.events, kResponseEvents);
  EXPECT_EQ(client->transferred_data(), "xxxx");
}

TEST_F(AsynchronousMode, ReportsAFailedConnectionAsTheSynchronousModeReturnsIt) {
  // A TLS server whose certificate the client cannot trust, and the same request with a
  // Timeout: the Error event carries the code and text that the waiting call returns.
  Recorder recorder;
  auto connection = std::make_unique<SocketConnection>();
  connection_ = connection.get();
  HttpClient client(std::move(connection), &recorder);
  ASSERT_OK(client.DoConfig("Timeout=5"));
  const Status refused = client.Get(Url(true, "/text/3"));
  ASSERT_FALSE(refused.ok());
  const std::string expected =
      "Error " + std::to_string(refused.code()) + " " + std::string(client.last_error_text());

  ASSERT_OK(client.DoConfig("Timeout=-1"));
  ASSERT_OK(client.Get(Url(true, "/text/3")));
  EXPECT_TRUE(recorder.events.empty());
  RunLoop(client, recorder, nullptr);
  EXPECT_EQ(recorder.events, std::vector<std::string>{expected});
  EXPECT_FALSE(connection_->IsOpen());
}

TEST(AsynchronousModeAtOnce, SendsAsSetActionEndsWhenTheConnectionIsUpAtOnce) {
  // A connection that cannot begin without waiting is up when Start returns: the request goes as
  // SetAction ends, as it would from the connection's event, and follows its redirect there.
  auto owned = std::make_unique<ScriptedHosts>();
  ScriptedHosts* hosts = owned.get();
  hosts->hosts["a.example:80"] = [](const std::string&) {
    return "HTTP/1.1 302 Found\r\nLocation: http://b.example/next\r\nContent-Length: 0\r\n\r\n";
  };
  hosts->hosts["b.example:80"] = [](const std::string&) {
    return "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone";
  };
  Recorder recorder;
  HttpClient client(std::move(owned), &recorder);
  client.set_timeout_ms(-1000);
  client.set_follow_redirects(1);
  ASSERT_OK(client.Get("http://a.example/first"));
  ASSERT_EQ(hosts->sent.size(), 2U);
  EXPECT_EQ(hosts->sent[1].first, "b.example:80");
  EXPECT_EQ(client.transferred_data(), "done");
  EXPECT_EQ(recorder.events.back(), "EndTransfer 1");
  EXPECT_EQ(client.connection_settings().timeout_ms, -1000);
}

}  // namespace
}  // namespace vellumark
