#pragma once

#include "http/http_connection.h"
#include "net/tcp_client.h"

namespace vellumark {

/// An HttpConnection over the library's own TCP client, through its proxy tunnel when the
/// endpoint names one.
class SocketConnection final : public HttpConnection {
 public:
  SocketConnection() = default;

  Status Open(const HttpEndpoint& endpoint, ByteString& error_text) override;
  bool IsOpen() const override;
  Status Send(std::string_view data, ByteString& error_text) override;
  Status Receive(ByteString& out, bool& closed, ByteString& error_text) override;
  void Close() override;
  void Interrupt() override { link_.Interrupt().Ignore(); }

 private:
  /// Keeps what the socket layer reports until the connection asks for it.
  class Link : public TcpClient {
   public:
    Status OnConnected(Status error) override {
      connect_result = error;
      connect_done = true;
      return Status::Ok();
    }
    Status OnDisconnected(Status /*error*/) override {
      closed = true;
      return Status::Ok();
    }
    Status OnDataReceived(std::string_view data, bool /*line_end*/) override {
      received.Append(data);
      return Status::Ok();
    }

    Status connect_result;
    bool connect_done = false;
    bool closed = false;
    ByteString received;
  };

  /// One wait of the socket layer; false with the error when it fails.
  Status WaitOnce(ByteString& error_text);

  Link link_;
};

}  // namespace vellumark
