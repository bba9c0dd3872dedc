#include "net/tcp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "net/errors.h"
#include "net/name_lookup.h"

namespace vellumark {

namespace {

constexpr size_t kDefaultLineLength = 2048;
/// Bytes read by one recv() while nothing is split into lines.
constexpr size_t kReadBlock = 32768;
/// Reads of one socket event, so that a fast peer cannot keep the loop from its other work, and
/// so that what one wait hands to a reader that gathers it (256 KB) stays in the processor's cache.
constexpr int kReadsPerEvent = 8;

/// How long a wait for a name lookup lasts before the deadline and the interrupt are looked at.
constexpr int kLookupSliceMs = 20;

bool WouldBlock(int errnum) { return errnum == EAGAIN || errnum == EWOULDBLOCK; }

struct AddressListDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

}  // namespace

TcpClient::TcpClient() { receive_buffer_.SetCapacity(kDefaultLineLength); }

TcpClient::~TcpClient() { CloseSocket(); }

bool TcpClient::Reset() {
  receive_buffer_.SetCapacity(kDefaultLineLength);
  receive_buffer_.SetEol({});
  receive_buffer_.set_any_line_break(false);
  return true;
}

Status TcpClient::Config(const ConfigRequest& request) {
  ConnectionSettings& settings = *settings_;
  if (request.NameIs("Timeout")) {
    const int unit = settings.timeout_in_milliseconds ? 1 : 1000;
    if (request.query) return ReturnConfigInt(settings.timeout_ms / unit);
    // A negative time-out is the HTTP client's asynchronous mode, so only what milliseconds in an
    // int cannot count is refused: read as 0, it would wait for ever.
    int value = 0;
    VM_TRY(SetCostBound(request, value, {.low = INT32_MIN / unit, .high = INT32_MAX / unit}));
    settings.timeout_ms = value * unit;
    set_timeout_ms(settings.timeout_ms > 0 ? settings.timeout_ms : 0);
    return Status::Ok();
  }
  // The stored time-out keeps its length when the unit changes.
  if (ApplySetting(request, {{"TimeoutInMilliseconds", &settings.timeout_in_milliseconds},
                             {"AbsoluteTimeout", &settings.absolute_timeout},
                             {"UseIPv6", &settings.use_ipv6},
                             {"LocalHost", &settings.local_host},
                             {"LocalPort", &settings.local_port},
                             {"KerberosSPN", &settings.kerberos_spn},
                             {"FirewallTunnelDigestAuthURI", &settings.firewall.digest_uri},
                             {"ProxyExceptionsList", &settings.proxy.exceptions}})) {
    return Status::Ok();
  }
  return SocketBase::Config(request);
}

Status TcpClient::SetRemoteHost(std::string_view host) {
  remote_host_.Assign(host);
  return Status::Ok();
}

Status TcpClient::SetRemotePort(int port) {
  if (port < 0 || port > 65535) return SetError(error::kInvalidParameter, "Invalid port number.");
  remote_port_ = port;
  return Status::Ok();
}

Status TcpClient::SetConnected(bool connect) {
  if (!connect) {
    CloseSocket();
    return Status::Ok();
  }
  if (socket_ >= 0) {
    return SetError(error::kAlreadyConnected,
                    "Already connected. If you want to reconnect, close the current connection "
                    "first.");
  }
  if (remote_port_ == 0) {
    return SetError(error::kNoRemotePort,
                    "RemotePort can't be zero. Please specify a valid service port number.");
  }
  return StartConnect();
}

Status TcpClient::StartConnect() {
  const bool tunnel = firewall_.active();
  const ByteString host = tunnel ? firewall_.host() : remote_host_;
  const int port = tunnel ? firewall_.port() : remote_port_;

  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  in6_addr v6{};
  const bool v6_literal = inet_pton(AF_INET6, host.c_str(), &v6) == 1;
  hints.ai_family =
      (settings_->use_ipv6 == 1 || settings_->use_ipv6 == 2 || v6_literal) ? AF_UNSPEC : AF_INET;
  // The lookup counts within the time-out, as the connect does, and ends with it.
  RestartTimeouts();
  VM_TRY(LookUpSocks4Target());
  VM_TRY(LookUp(host, Concat(port), hints, addresses_));
  next_address_ = addresses_.get();
  return ConnectNext();
}

Status TcpClient::ConnectNext() {
  // Each address of the name in turn, within the one time-out, until one takes the connection;
  // the error is the last one's.
  Status last = error::kNotConnected;
  while (next_address_) {
    const addrinfo& address = *next_address_;
    next_address_ = address.ai_next;
    last = OpenSocket(address);
    if (last.ok()) return Status::Ok();
  }
  addresses_.reset();
  return last;
}

Status TcpClient::LookUpSocks4Target() {
  socks4_target_.Clear();
  in_addr v4{};
  if (!firewall_.active() || firewall_.type() != FirewallType::kSocks4 ||
      inet_pton(AF_INET, remote_host_.c_str(), &v4) == 1) {
    return Status::Ok();
  }
  // SOCKS 4 carries an IPv4 address alone: the name is resolved here (SOCKS 4A would leave it to
  // the proxy).
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  std::shared_ptr<const addrinfo> found;
  if (const Status status = LookUp(remote_host_, Concat(remote_port_), hints, found);
      !status.ok()) {
    SetErrorText(Concat("SOCKS 4 needs an IPv4 address for ", remote_host_.view(), ": ",
                        last_error_text().view()));
    return status;
  }
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, text,
            sizeof text);
  socks4_target_.Assign(text);
  return Status::Ok();
}

Status TcpClient::LookUp(const ByteString& host, std::string_view service, const addrinfo& hints,
                         std::shared_ptr<const addrinfo>& found) {
  NameLookup lookup;
  lookup.Start(host, service, hints);
  // Waits as the other steps of a connection do: the deadline, the host's interrupt and its run
  // loop all reach a lookup that the resolver does not answer.
  while (!lookup.WaitFor(std::chrono::milliseconds(kLookupSliceMs))) VM_TRY(Wait(0));
  found = lookup.addresses();
  if (lookup.result() == 0 && found) return Status::Ok();
  const ByteString why = lookup.error_text();
  SetErrorText(Concat("Could not resolve host name ", host.view(), ": ",
                      why.empty() ? std::string_view(gai_strerror(lookup.result())) : why.view()));
  return error::kHostNotFound;
}

Status TcpClient::OpenSocket(const addrinfo& address) {
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                          address.ai_protocol);
  if (fd < 0) {
    const int errnum = errno;
    SetErrnoError(errnum);
    return Status(errnum);
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (const Status bound = BindLocal(fd, address.ai_family); !bound.ok()) {
    ::close(fd);
    return bound;
  }

  char text[INET6_ADDRSTRLEN] = {};
  const void* raw = address.ai_family == AF_INET6
                        ? static_cast<const void*>(
                              &reinterpret_cast<const sockaddr_in6*>(address.ai_addr)->sin6_addr)
                        : static_cast<const void*>(
                              &reinterpret_cast<const sockaddr_in*>(address.ai_addr)->sin_addr);
  inet_ntop(address.ai_family, raw, text, sizeof text);
  remote_address_.Assign(text);

  socket_ = fd;
  // A connect that succeeds at once is finished as a later one is, by the wait, which finds the
  // socket writable: the connection is reported once, whichever address takes it.
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) {
    const int errnum = errno;
    ::close(fd);
    socket_ = -1;
    SetErrnoError(errnum);
    return Status(errnum);
  }
  connecting_ = true;
  SetWaitFlags(kWaitConnected);
  return Status::Ok();
}

Status TcpClient::BindLocal(int fd, int family) {
  const ConnectionSettings& settings = *settings_;
  if (settings.local_host.empty() && settings.local_port == 0) return Status::Ok();
  if (settings.local_port < 0 || settings.local_port > 65535) {
    return SetError(error::kInvalidParameter, "Invalid port number.");
  }
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  const ByteString service = Concat(settings.local_port);
  addrinfo* found = nullptr;
  const int resolved =
      getaddrinfo(settings.local_host.empty() ? nullptr : settings.local_host.c_str(),
                  service.c_str(), &hints, &found);
  std::unique_ptr<addrinfo, AddressListDeleter> list(found);
  if (resolved != 0 || !found) {
    SetErrorText(Concat("Could not resolve local host name ", settings.local_host.view(), ": ",
                        gai_strerror(resolved)));
    return error::kHostNotFound;
  }
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0) {
    const int errnum = errno;
    SetErrnoError(errnum);
    return Status(errnum);
  }
  return Status::Ok();
}

Status TcpClient::FinishConnect() {
  connecting_ = false;
  int failure = 0;
  socklen_t size = sizeof failure;
  if (getsockopt(socket_, SOL_SOCKET, SO_ERROR, &failure, &size) != 0) failure = errno;
  if (failure != 0) {
    CloseSocket();
    SetErrnoError(failure);
    // A refusal that came late leaves the name's other addresses to try.
    if (next_address_) {
      const Status next = ConnectNext();
      return next.ok() ? next : OnConnected(next);
    }
    return OnConnected(Status(failure));
  }
  next_address_ = nullptr;
  addresses_.reset();
  RestartTimeoutsAfterTraffic();
  SetWaitFlags(accept_data_ ? kWaitReadable : 0);
  if (!firewall_.active()) return LinkUp();

  ByteString request;
  ByteString why;
  if (const Status begun = firewall_.Begin(socks4_target_.empty() ? remote_host_ : socks4_target_,
                                           remote_port_, request, why);
      !begun.ok()) {
    CloseSocket();
    SetErrorText(why);
    return OnConnected(begun);
  }
  if (const Status sent = SendFirewallRequest(request); !sent.ok()) {
    CloseSocket();
    return OnConnected(sent);
  }
  return Status::Ok();
}

Status TcpClient::LinkUp() {
  tcp_connected_ = true;
  ready_to_send_ = true;
  return OnConnected(Status::Ok());
}

Status TcpClient::SendFirewallRequest(std::string_view data) {
  // The request is a few hundred bytes: a socket that was just connected takes it whole.
  size_t written = 0;
  const Status sent = SendRaw(data, written, true);
  if (sent.ok()) return sent;
  if (sent == error::kWouldBlock)
    return SetError(error::kTunnelRefused, "Cannot send to the proxy.");
  return sent;
}

Status TcpClient::SendRaw(std::string_view data, size_t& written, bool /*from_tls*/) {
  written = 0;
  if (socket_ < 0) return SetError(error::kNotConnected, "Not connected.");
  if (data.empty()) return Status::Ok();
  const ssize_t sent = ::send(socket_, data.data(), data.size(), MSG_NOSIGNAL);
  if (sent < 0) {
    const int errnum = errno;
    if (WouldBlock(errnum) || errnum == EINTR) {
      ready_to_send_ = false;
      SetWaitFlags(wait_flags() | kWaitWritable);
      return error::kWouldBlock;
    }
    SetErrnoError(errnum);
    return Status(errnum);
  }
  written = static_cast<size_t>(sent);
  RestartTimeoutsAfterTraffic();
  if (written < data.size()) {
    ready_to_send_ = false;
    SetWaitFlags(wait_flags() | kWaitWritable);
    return error::kWouldBlock;
  }
  return Status::Ok();
}

void TcpClient::CloseSocket() {
  StopWatching();
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  connecting_ = false;
  tcp_connected_ = false;
  ready_to_send_ = false;
  accept_data_ = true;
  firewall_.Cancel();
  SetWaitFlags(0);
}

Status TcpClient::SetAcceptData(bool accept) {
  accept_data_ = accept;
  if (socket_ < 0) return Status::Ok();
  int flags = wait_flags() & ~kWaitReadable;
  if (accept) flags |= kWaitReadable;
  SetWaitFlags(flags);
  return accept ? DeliverReceived() : Status::Ok();
}

Status TcpClient::SetEol(std::string_view eol) {
  receive_buffer_.SetEol(eol);
  return Status::Ok();
}

Status TcpClient::SetMaxLineLength(size_t length) {
  if (socket_ >= 0) {
    return SetError(error::kConnectionInProgress,
                    "You cannot change MaxLineLength at this time. A connection is in progress.");
  }
  receive_buffer_.SetCapacity(length);
  return Status::Ok();
}

Status TcpClient::OnSocketEvent(int /*source*/, int64_t /*socket*/, int64_t events) {
  if (connecting_) {
    if (events & (kWaitConnected | kWaitWritable | kWaitReadable)) return FinishConnect();
    return Status::Ok();
  }
  if (events & kWaitReadable) VM_TRY(ProcessSocketInput(1));
  if ((events & kWaitWritable) && socket_ >= 0 && (wait_flags() & kWaitWritable)) {
    SetWaitFlags(wait_flags() & ~kWaitWritable);
    ready_to_send_ = true;
    if (tcp_connected_) return OnReadyToSend();
  }
  return Status::Ok();
}

Status TcpClient::HandleTunnelInput() {
  ByteString request;
  ByteString rest;
  ByteString why;
  std::string_view chunk;
  ByteString input;
  while (receive_buffer_.TakeChunk(0, chunk)) input.Append(chunk);
  OnFirewallResponse(input);
  if (const Status status = firewall_.Consume(input, request, rest, why); !status.ok()) {
    CloseSocket();
    SetErrorText(why);
    return OnConnected(status);
  }
  if (!request.empty()) VM_TRY(SendFirewallRequest(request));
  if (!firewall_.done()) return Status::Ok();
  // What came after the proxy's answer is the target's already.
  receive_buffer_.Append(rest);
  VM_TRY(LinkUp());
  return DeliverReceived();
}

Status TcpClient::ProcessSocketInput(int /*event*/) {
  for (int reads = 0; reads < kReadsPerEvent && socket_ >= 0 && accept_data_; ++reads) {
    const bool direct = receive_buffer_.eol().empty() && !receive_buffer_.any_line_break() &&
                        receive_buffer_.empty() && !firewall_.negotiating();
    char block[kReadBlock];
    std::span<char> room =
        direct ? std::span<char>(block, sizeof block) : receive_buffer_.GetWritable();
    if (room.empty()) {
      VM_TRY(DeliverReceived());
      room = receive_buffer_.GetWritable();
      if (room.empty()) return Status::Ok();
    }
    const ssize_t got = ::recv(socket_, room.data(), room.size(), 0);
    if (got == 0) return Disconnected(Status::Ok());
    if (got < 0) {
      const int errnum = errno;
      if (WouldBlock(errnum) || errnum == EINTR) return Status::Ok();
      SetErrnoError(errnum);
      return Disconnected(Status(errnum));
    }
    RestartTimeoutsAfterTraffic();
    const std::string_view bytes(room.data(), static_cast<size_t>(got));
    if (direct) {
      VM_TRY(OnDataReceived(bytes, true));
      continue;
    }
    receive_buffer_.Commit(bytes.size());
    if (firewall_.negotiating()) {
      VM_TRY(HandleTunnelInput());
      continue;
    }
    VM_TRY(DeliverReceived());
  }
  return Status::Ok();
}

Status TcpClient::DeliverReceived() {
  std::string_view line;
  while (accept_data_ && socket_ >= 0 && receive_buffer_.NextLine(line)) {
    VM_TRY(OnDataReceived(line, true));
  }
  // A line longer than the buffer is handed on in pieces.
  if (accept_data_ && receive_buffer_.free() == 0 && receive_buffer_.TakeChunk(0, line)) {
    VM_TRY(OnDataReceived(line, false));
  }
  return Status::Ok();
}

Status TcpClient::Disconnected(Status error) {
  // What is held may still be a last line without its terminator.
  std::string_view rest;
  if (!firewall_.negotiating() && receive_buffer_.TakeChunk(0, rest)) {
    OnDataReceived(rest, false).Ignore();
  }
  const bool was_tunnelling = firewall_.negotiating();
  CloseSocket();
  if (was_tunnelling) {
    SetErrorText("The proxy closed the connection.");
    return OnConnected(error::kTunnelRefused);
  }
  return OnDisconnected(error);
}

}  // namespace vellumark
