#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "http/http_client.h"
#include "http/socket_connection.h"
#include "support/expect.h"
#include "support/peer_process.h"

namespace vellumark {
namespace {

// A server that writes a response in two pieces, cut at every offset of its head, its chunk lines
// and its trailer: each read whole, and the connection kept for the next request, as for the twin
// written in one piece. Only bytes after a response's end are past it (RFC 9112 9.3).
TEST(SplitReads, KeepsTheConnectionWhereverALineIsCut) {
  test::PeerProcess peer;
  std::string why;
  ASSERT_TRUE(peer.StartPrintingPort(
      {"/usr/bin/python3", "-u", VELLUMARK_SOURCE_DIR "/tests/http/split_head_peer.py"}, ".", why))
      << why;
  HttpClient client(std::make_unique<SocketConnection>());
  client.request().keep_alive = true;
  const std::string base = "http://127.0.0.1:" + std::to_string(peer.port());
  ASSERT_OK(client.Get(base + "/length/-1"));
  const std::string connection(client.response_headers().Get("X-Connection"));
  const struct {
    const char* form;
    int size;
  } kForms[] = {{"length", 86}, {"chunked", 109}};
  for (const auto& form : kForms) {
    for (int cut = -1; cut < form.size; ++cut) {
      if (cut == 0) continue;
      const std::string url = base + "/" + form.form + "/" + std::to_string(cut);
      SCOPED_TRACE(url);
      ASSERT_OK(client.Get(url)) << client.last_error_text().view();
      EXPECT_EQ(client.transferred_data(), "hello");
      EXPECT_EQ(client.response_headers().Get("X-Connection"), connection);
    }
  }
  // A head of 4 KB in the segments of an Ethernet frame, and in smaller ones.
  for (const int segment : {1448, 100, 7}) {
    SCOPED_TRACE(segment);
    ASSERT_OK(client.Get(base + "/large/" + std::to_string(segment)));
    EXPECT_EQ(client.transferred_data(), "hello");
    EXPECT_EQ(client.response_headers().Get("X-Connection"), connection);
  }
}

}  // namespace
}  // namespace vellumark
