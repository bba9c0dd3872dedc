#include "fuzzer.h"
#include "http/http2/http2_connection.h"

namespace vellumark {
namespace {

// A server whose bytes are the input: it answers with them in pieces and then closes.
class Replay : public HttpConnection {
 public:
  explicit Replay(std::string_view input) : input_(input) {}
  Status Open(const HttpEndpoint&, ByteString&) override { return Status::Ok(); }
  bool IsOpen() const override { return !input_.empty(); }
  Status Send(std::string_view data, ByteString&) override {
    sent_ += data.size();
    return Status::Ok();
  }
  Status Receive(ByteString& out, bool& closed, ByteString&) override {
    const size_t piece = 1 + input_.size() % 4096;
    out.Append(input_.substr(0, piece));
    input_.remove_prefix(std::min(piece, input_.size()));
    closed = input_.empty();
    return Status::Ok();
  }
  void Close() override { input_ = {}; }
  void Interrupt() override {}

 private:
  std::string_view input_;
  size_t sent_ = 0;
};

}  // namespace

// The frames a server sends in answer to one GET, then to a POST on the same connection.
void Fuzz(std::string_view input) {
  Replay server(input);
  Http2Connection connection;
  HttpResponseReader reader;
  ByteString error_text;
  const std::vector<HeaderField> get{
      {":method", "GET"}, {":scheme", "https"}, {":authority", "h:443"}, {":path", "/"}};
  reader.Start({.max_data = 1 << 20}, nullptr);
  if (!connection.Request(server, get, {}, reader, error_text).ok()) return;
  Require(reader.data().size() <= (1u << 20), "the body in memory stays within the limit");
  reader.Start({}, nullptr);
  connection.Request(server, get, "body", reader, error_text).Ignore();
}

}  // namespace vellumark
