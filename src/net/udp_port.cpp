#include "net/udp_port.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "net/errors.h"
#include "net/name_lookup.h"

namespace vellumark {

namespace {

/// The largest UDP payload.
constexpr size_t kMaxDatagram = 65535;
/// Datagrams read by one wait, so that a flood cannot hold it.
constexpr int kDatagramsPerWait = 64;

void AddressText(const sockaddr_storage& address, ByteString& host, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  } else {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  }
  host.Assign(text);
}

}  // namespace

CUDPPort::CUDPPort() = default;

CUDPPort::~CUDPPort() { SetActive(false).Ignore(); }

void CUDPPort::Reset() {
  SetActive(false).Ignore();
  SetLogLevel(1);
}

bool CUDPPort::ipv6() const {
  in6_addr literal{};
  return use_ipv6_ == 1 || use_ipv6_ == 2 ||
         inet_pton(AF_INET6, remote_host_.c_str(), &literal) == 1;
}

Status CUDPPort::SetRemoteHost(std::string_view host) {
  if (use_connection_ && IsActive()) {
    return SetError(
        error::kCannotChangeRemoteHost,
        "Cannot change RemoteHost when UseConnection is set and the control is Active.");
  }
  remote_host_.Assign(host);
  remote_address_.Clear();
  remote_sockaddr_.Clear();
  if (host.empty()) return Status::Ok();
  return Resolve();
}

Status CUDPPort::SetRemotePort(int port) {
  if (use_connection_ && IsActive()) {
    return SetError(
        error::kCannotChangeRemotePort,
        "Cannot change RemotePort when UseConnection is set and the control is Active.");
  }
  if (port < 0 || port > 65535) return SetError(error::kInvalidParameter, "Invalid port number.");
  remote_port_ = port;
  return remote_host_.empty() ? Status::Ok() : Resolve();
}

Status CUDPPort::Resolve() {
  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_family = ipv6() ? AF_INET6 : AF_INET;
  // A KDC named in the middle of a request is looked up within that request's deadline.
  NameLookup lookup;
  lookup.Start(remote_host_, Concat(remote_port_), hints);
  const auto passed = [this] {
    return final_deadline() != std::chrono::steady_clock::time_point{} &&
           std::chrono::steady_clock::now() >= final_deadline();
  };
  while (!lookup.WaitFor(std::chrono::milliseconds(20))) {
    if (passed()) return SetError(error::kTimedOut, "Timeout.");
  }
  const std::shared_ptr<const addrinfo> found = lookup.addresses();
  if (lookup.result() != 0 || !found) {
    const ByteString why = lookup.error_text();
    SetErrorText(
        Concat("Could not resolve host name ", remote_host_.view(), ": ",
               why.empty() ? std::string_view(gai_strerror(lookup.result())) : why.view()));
    return error::kHostNotFound;
  }
  remote_sockaddr_.Assign({reinterpret_cast<const char*>(found->ai_addr), found->ai_addrlen});
  sockaddr_storage address{};
  std::memcpy(&address, found->ai_addr, found->ai_addrlen);
  int port = 0;
  AddressText(address, remote_address_, port);
  return Status::Ok();
}

Status CUDPPort::SetActive(bool on) {
  if (!on) {
    StopWatching();
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    SetWaitFlags(0);
    return Status::Ok();
  }
  if (IsActive()) return Status::Ok();
  const int family = ipv6() ? AF_INET6 : AF_INET;
  const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    const int errnum = errno;
    SetErrnoError(errnum);
    return Status(errnum);
  }
  const int on_value = 1;
  setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on_value, sizeof on_value);

  sockaddr_storage local{};
  socklen_t local_size = 0;
  if (family == AF_INET6) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(local);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<uint16_t>(local_port_));
    v6.sin6_addr = in6addr_any;
    if (!local_host_.empty()) inet_pton(AF_INET6, local_host_.c_str(), &v6.sin6_addr);
    local_size = sizeof v6;
  } else {
    auto& v4 = reinterpret_cast<sockaddr_in&>(local);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(local_port_));
    v4.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!local_host_.empty()) inet_pton(AF_INET, local_host_.c_str(), &v4.sin_addr);
    local_size = sizeof v4;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), local_size) != 0) {
    const int errnum = errno;
    ::close(fd);
    SetErrnoError(errnum);
    return Status(errnum);
  }
  sockaddr_storage bound{};
  socklen_t bound_size = sizeof bound;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_size) == 0) {
    ByteString host;
    AddressText(bound, host, local_port_);
  }
  socket_ = fd;
  if (use_connection_ && !remote_sockaddr_.empty() &&
      ::connect(fd, reinterpret_cast<const sockaddr*>(remote_sockaddr_.data()),
                static_cast<socklen_t>(remote_sockaddr_.size())) != 0) {
    const int errnum = errno;
    SetActive(false).Ignore();
    SetErrnoError(errnum);
    return Status(errnum);
  }
  SetWaitFlags(kWaitReadable);
  return Status::Ok();
}

Status CUDPPort::Send(std::string_view data) {
  if (data.empty()) return Status::Ok();
  if (!IsActive())
    return SetError(error::kNotActive, "The control must be Active for this operation.");
  if (remote_port_ == 0) {
    return SetError(error::kNoRemotePort,
                    "RemotePort can't be zero. Please specify a valid service port number.");
  }
  if (remote_sockaddr_.empty()) VM_TRY(Resolve());
  const ssize_t sent = use_connection_
                           ? ::send(socket_, data.data(), data.size(), MSG_NOSIGNAL)
                           : ::sendto(socket_, data.data(), data.size(), MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(remote_sockaddr_.data()),
                                      static_cast<socklen_t>(remote_sockaddr_.size()));
  if (sent < 0) {
    const int errnum = errno;
    SetErrnoError(errnum);
    return Status(errnum);
  }
  RestartTimeouts();
  return Status::Ok();
}

Status CUDPPort::ReadDatagrams() {
  ByteString buffer;
  buffer.Resize(kMaxDatagram);
  for (int count = 0; count < kDatagramsPerWait && IsActive(); ++count) {
    sockaddr_storage sender{};
    socklen_t sender_size = sizeof sender;
    const ssize_t got = ::recvfrom(socket_, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&sender), &sender_size);
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Status::Ok();
      // An ICMP refusal of an earlier datagram shows here: it is the sender's business.
      if (errno == ECONNREFUSED) continue;
      const int errnum = errno;
      SetErrnoError(errnum);
      return Status(errnum);
    }
    RestartTimeouts();
    ByteString host;
    int port = 0;
    AddressText(sender, host, port);
    VM_TRY(FireDataIn({buffer.data(), static_cast<size_t>(got)}, host, port));
  }
  return Status::Ok();
}

Status CUDPPort::Wait(int slice_ms) {
  VM_TRY(ReadDatagrams());
  return SocketBase::Wait(slice_ms);
}

Status CUDPPort::OnSocketEvent(int /*source*/, int64_t /*socket*/, int64_t events) {
  if (events & kWaitReadable) return ReadDatagrams();
  return Status::Ok();
}

}  // namespace vellumark
