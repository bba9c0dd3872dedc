#pragma once

#include <string_view>

#include "core/inline_string.h"
#include "tls/line_client.h"

namespace vellumark {

class KdcTcpConnection;

/// The TCP socket to the KDC. It reports to no component: what arrives goes to its connection.
class KdcTcpSocket final : public LineClient {
 public:
  void set_connection(KdcTcpConnection* connection) { connection_ = connection; }

 protected:
  Status DataIn(std::string_view data, bool end_of_line) override;

 private:
  KdcTcpConnection* connection_ = nullptr;
};

/// The KDC over TCP (RFC 4120 section 7.2.2): each message preceded by its length as four bytes,
/// big-endian, and each complete reply handed to the owner's handler. The connection outlives the
/// attempts and is reused while the KDC stays the same.
class KdcTcpConnection {
 public:
  /// What the connection needs of its owner: the KDC's address and port, the time-out of the
  /// exchange, and the handler of each complete reply.
  class Owner {
   public:
    virtual ~Owner() = default;
    virtual const ByteString& KdcAddress() const = 0;
    virtual int KdcPort() const = 0;
    virtual int ExchangeTimeoutMs() const = 0;
    virtual Status OnKdcMessage(std::string_view message, std::string_view host, int port) = 0;
  };

  explicit KdcTcpConnection(Owner& owner);

  /// kAlreadyConnected when switched on twice. Neither opens nor closes the connection.
  Status SetActive(bool on);
  bool active() const { return active_; }
  /// Frames and sends one message, connecting first, or again to a KDC that changed.
  Status Send(std::string_view message);
  /// Gathers bytes until a whole message is there; delivers at most one message a call.
  Status OnData(std::string_view data, std::string_view host, int port);

  /// Sends the last message again, once, when the connection closed before its answer came.
  Status ResendIfClosed();

  KdcTcpSocket& socket() { return socket_; }
  const ByteString& last_error_text() const { return socket_.last_error_text(); }

 private:
  Status SetConnected(bool on);
  Status SendFramed();

  Owner& owner_;
  KdcTcpSocket socket_;
  ByteString receive_buffer_;
  /// The framed request that waits for its answer.
  ByteString pending_;
  bool resent_ = false;
  bool active_ = false;
};

}  // namespace vellumark
