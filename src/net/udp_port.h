#pragma once

#include <cstdint>
#include <string_view>

#include "net/socket_base.h"

namespace vellumark {

/// A UDP socket: datagrams to one remote host and port, and those that arrive while it waits
/// handed to FireDataIn with their sender. With UseConnection the socket is connected to the remote
/// host, which then cannot change while it is active.
class CUDPPort : public SocketBase {
 public:
  CUDPPort();
  CUDPPort(const CUDPPort&) = delete;
  CUDPPort& operator=(const CUDPPort&) = delete;
  ~CUDPPort() override;

  /// Log level 1, and no socket.
  virtual void Reset();

  /// On: creates the socket (IPv6 when UseIPv6 asks for it or the remote host is an IPv6 literal),
  /// applies the options and binds the local host and port. Off: closes it.
  Status SetActive(bool on);
  virtual bool IsActive() const { return socket_ >= 0; }

  /// "255.255.255.255" is the broadcast address; names go through the system's resolver.
  Status SetRemoteHost(std::string_view host);
  /// The resolved address as text, "" when none.
  const ByteString& GetRemoteHost() const { return remote_address_; }
  Status SetRemotePort(int port);
  int GetRemotePort() const { return remote_port_; }
  void SetLocalHost(std::string_view host) { local_host_.Assign(host); }
  const ByteString& GetLocalHost() const { return local_host_; }
  void SetLocalPort(int port) { local_port_ = port; }
  /// The bound port once active.
  int GetLocalPort() const { return local_port_; }
  void set_use_connection(bool on) { use_connection_ = on; }
  void set_use_ipv6(int mode) { use_ipv6_ = mode; }

  /// One datagram. kNotActive without a socket, kNoRemotePort with port 0; nothing for no bytes.
  virtual Status Send(std::string_view data);

  /// Reads the datagrams that wait before it waits.
  Status Wait(int slice_ms) override;
  int64_t socket_handle() const override { return socket_; }
  Status OnSocketEvent(int source, int64_t socket, int64_t events) override;

  /// Each datagram received, with the sender's address and port. Empty here.
  virtual Status FireDataIn(std::string_view /*data*/, std::string_view /*host*/, int /*port*/) {
    return Status::Ok();
  }
  virtual Status FireReadyToSend() { return Status::Ok(); }

 private:
  Status Resolve();
  Status ReadDatagrams();
  bool ipv6() const;

  int socket_ = -1;
  ByteString remote_host_;
  ByteString remote_address_;
  int remote_port_ = 0;
  ByteString local_host_;
  int local_port_ = 0;
  bool use_connection_ = false;
  int use_ipv6_ = 0;
  /// sockaddr_in or sockaddr_in6, as resolved.
  ByteString remote_sockaddr_;
};

}  // namespace vellumark
