/*
 * Gives each test its own temporary folder, a web server started on that folder and a client over
 * a socket connection.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "http/http_client.h"
#include "http/socket_connection.h"
#include "support/web_peers.h"

namespace vellumark {

/// A client and Python's http.server on loopback, the test's web peer.
class WebPeerClient : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!test::StartWebPeer(server_, dir_.path(), {}, why)) {
      PEER_MISSING(why);
    }
    client_ = std::make_unique<HttpClient>(std::make_unique<SocketConnection>());
  }
  // `path` needs its leading slash, as it directly follows the port: port 8000 and "/a" end in
  // ":8000/a".
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
  }

  // Declared before server_, so destroyed after it.
  test::TempDir dir_;
  test::PeerProcess server_;
  std::unique_ptr<HttpClient> client_;
};

}  // namespace vellumark
