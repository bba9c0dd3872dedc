// Fetches one URL and throws the body away: `fetch URL CA_FILE [2.0]`. A user runs a process, so
// this is what is timed beside `curl -o /dev/null` for the whole-process figures: start-up, the
// handshake and the transfer together.

#include <cstdio>
#include <memory>

#include "http/http_client.h"
#include "http/socket_connection.h"

namespace {

/// Counts what it is given and keeps none of it.
class Sink : public vellumark::DataStream {
 public:
  int64_t Read(std::span<char>) override { return 0; }
  int64_t Write(std::string_view data) override {
    size += static_cast<int64_t>(data.size());
    return static_cast<int64_t>(data.size());
  }
  int64_t Seek(int64_t, vellumark::SeekOrigin) override { return 0; }
  int64_t GetSize() override { return size; }
  int64_t size = 0;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace vellumark;
  if (argc < 3) {
    std::fprintf(stderr, "usage: fetch URL CA_FILE [2.0]\n");
    return 2;
  }
  auto connection = std::make_unique<SocketConnection>();
  connection->tls_settings().server_ca_certs = argv[2];
  connection->tls_settings().enabled_protocols |= 0x3000;
  HttpClient client(std::move(connection));
  if (argc > 3) client.request().http_version = argv[3];
  Sink sink;
  client.set_response_stream(&sink);
  if (!client.Get(argv[1]).ok()) {
    std::fprintf(stderr, "%s\n", std::string(client.last_error_text().view()).c_str());
    return 1;
  }
  std::printf("%lld\n", static_cast<long long>(sink.size));
  return 0;
}
