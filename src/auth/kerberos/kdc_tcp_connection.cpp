#include "auth/kerberos/kdc_tcp_connection.h"

#include <algorithm>

#include "net/errors.h"

namespace vellumark {
namespace {

constexpr int kConnectTimeoutMs = 60000;
// RFC 4120 section 7.2.2 leaves the largest message to the implementation. A reply holds a ticket
// and an encrypted part, a few kilobytes even with a large PAC; a prefix that claims more than this
// is not waited for, so a KDC cannot make us buffer what it likes.
constexpr uint32_t kMaxReplyLength = 1 << 20;

}  // namespace

Status KdcTcpSocket::DataIn(std::string_view data, bool /*end_of_line*/) {
  RestartTimeouts();
  if (!connection_) return Status::Ok();
  return connection_->OnData(data, GetRemoteHost(), remote_port());
}

KdcTcpConnection::KdcTcpConnection(Owner& owner) : owner_(owner) {
  socket_.set_connection(this);
  socket_.set_timeout_ms(kConnectTimeoutMs);
}

Status KdcTcpConnection::SetActive(bool on) {
  if (on && active_) return error::kAlreadyConnected;
  active_ = on;
  receive_buffer_.Clear();
  pending_.Clear();
  return Status::Ok();
}

Status KdcTcpConnection::SetConnected(bool on) {
  // Connecting always has a minute; the exchange that follows has the client's own time-out.
  socket_.set_timeout_ms(kConnectTimeoutMs);
  // The KDC speaks plain TCP; a closed socket would start TLS again by default.
  if (on) {
    VM_TRY(socket_.SetUseSsl(false));
    VM_TRY(socket_.SetEol({}));  // Binary messages, delivered as they come.
  }
  const Status status = on ? socket_.Connect() : socket_.SetConnected(false);
  if (on && status.ok()) VM_TRY(socket_.SetAcceptData(true));
  socket_.set_timeout_ms(std::max(owner_.ExchangeTimeoutMs() / 1000 * 1000, 0));
  return status;
}

Status KdcTcpConnection::Send(std::string_view message) {
  if (message.empty()) return Status::Ok();
  ByteString framed;
  const auto length = static_cast<uint32_t>(message.size());
  for (int shift = 24; shift >= 0; shift -= 8) {
    framed.AppendChar(static_cast<char>((length >> shift) & 0xFF));
  }
  framed.Append(message);
  // A KDC may close the connection after each reply; a close that has already arrived is noticed
  // here, so that the message does not go into a connection that is gone.
  if (socket_.IsConnected()) socket_.WaitSocketEvents(0, kWaitReadable).Ignore();
  pending_ = framed;
  resent_ = false;
  const bool same_kdc = socket_.IsConnected() && socket_.GetRemoteHost() == owner_.KdcAddress() &&
                        socket_.remote_port() == owner_.KdcPort();
  if (!same_kdc) {
    if (socket_.IsConnected()) VM_TRY(SetConnected(false));
    VM_TRY(socket_.SetRemoteHost(owner_.KdcAddress()));
    VM_TRY(socket_.SetRemotePort(owner_.KdcPort()));
    VM_TRY(SetConnected(true));
  }
  return SendFramed();
}

Status KdcTcpConnection::SendFramed() {
  VM_TRY(socket_.SendData(pending_));
  return socket_.SetAcceptData(true);
}

Status KdcTcpConnection::ResendIfClosed() {
  // The close that came after the check in Send: the request went into a connection that the KDC
  // had ended, so it goes once more on a new one.
  if (pending_.empty() || socket_.IsConnected() || resent_) return Status::Ok();
  resent_ = true;
  VM_TRY(socket_.SetRemoteHost(owner_.KdcAddress()));
  VM_TRY(socket_.SetRemotePort(owner_.KdcPort()));
  VM_TRY(SetConnected(true));
  return SendFramed();
}

Status KdcTcpConnection::OnData(std::string_view data, std::string_view host, int port) {
  receive_buffer_.Append(data);
  if (receive_buffer_.size() < 4) return Status::Ok();
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length = length << 8 | static_cast<uint8_t>(receive_buffer_[i]);
  // RFC 4120 reserves the top bit; such a prefix, like one past our bound, is handed on as an empty
  // message, which the reply processing refuses, rather than waited for.
  const bool reserved = (length & 0x80000000u) != 0 || length > kMaxReplyLength;
  if (!reserved && receive_buffer_.size() - 4 < length) return Status::Ok();
  const size_t used = reserved ? 4 : 4 + static_cast<size_t>(length);
  const ByteString message(reserved ? std::string_view()
                                    : receive_buffer_.view().substr(4, length));
  pending_.Clear();
  VM_TRY(owner_.OnKdcMessage(message, host, port));
  receive_buffer_.RemoveFirst(used);
  return Status::Ok();
}

}  // namespace vellumark
