#include "net/firewall_tunnel.h"

#include <arpa/inet.h>

#include <cstring>

#include "core/credential_mask.h"
#include "core/string_util.h"
#include "net/errors.h"

namespace vellumark {

namespace {

constexpr uint8_t kSocks4Version = 4;
constexpr uint8_t kSocks4Granted = 90;
constexpr uint8_t kSocks5Version = 5;
constexpr uint8_t kSocks5NoAuthentication = 0;
constexpr uint8_t kSocks5UserPassword = 2;
constexpr uint8_t kSocks5NoAcceptableMethod = 0xFF;
constexpr uint8_t kSocks5Connect = 1;
constexpr uint8_t kSocks5Ipv4 = 1;
constexpr uint8_t kSocks5DomainName = 3;
constexpr uint8_t kSocks5Ipv6 = 4;

/// RFC 1928 section 6.
std::string_view Socks5ReplyText(uint8_t code) {
  switch (code) {
    case 1:
      return "general SOCKS server failure";
    case 2:
      return "connection not allowed by ruleset";
    case 3:
      return "Network unreachable";
    case 4:
      return "Host unreachable";
    case 5:
      return "Connection refused";
    case 6:
      return "TTL expired";
    case 7:
      return "Command not supported";
    case 8:
      return "Address type not supported";
    default:
      return "unknown reply";
  }
}

void AppendPort(ByteString& out, int port) {
  out.AppendChar(static_cast<char>((port >> 8) & 0xFF));
  out.AppendChar(static_cast<char>(port & 0xFF));
}

// Two spellings of one IPv6 address, "::1" and "0:0::1", are one host.
bool SameIpv6Address(const ByteString& a, const ByteString& b) {
  in6_addr first{};
  in6_addr second{};
  return inet_pton(AF_INET6, a.c_str(), &first) == 1 &&
         inet_pton(AF_INET6, b.c_str(), &second) == 1 &&
         std::memcmp(&first, &second, sizeof first) == 0;
}

}  // namespace

void FirewallTunnel::SetType(FirewallType type) {
  type_ = type;
  if (port_ != 0) return;
  switch (type) {
    case FirewallType::kSocks4:
    case FirewallType::kSocks4a:
    case FirewallType::kSocks5:
      port_ = 1080;
      break;
    case FirewallType::kNone:
      break;
    default:
      port_ = 80;
      break;
  }
}

bool FirewallTunnel::ProxyBypass(std::string_view exceptions, std::string_view host, int port,
                                 std::string_view scheme) {
  auto lower = [](std::string_view text) {
    ByteString out(text);
    out.ToLower();
    return out;
  };
  const ByteString target = lower(host);
  std::string_view rest = exceptions;
  while (!rest.empty()) {
    const size_t end = rest.find_first_of(";,");
    std::string_view item = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.empty()) continue;
    if (item == "<local>") {
      if (target.view().find('.') == std::string_view::npos) return true;
      continue;
    }
    // "https://host": only for that scheme.
    if (const size_t marker = item.find("://"); marker != std::string_view::npos) {
      if (lower(item.substr(0, marker)) != lower(scheme)) continue;
      item.remove_prefix(marker + 3);
    }
    // "host:port" and "[v6]:port": only for that port. An IPv6 literal out of brackets has more
    // than one colon and no port (RFC 3986 3.2.2).
    size_t colon = item.rfind(':');
    if (item.starts_with('[')) {
      const size_t close = item.find(']');
      if (close == std::string_view::npos) continue;
      colon =
          close + 1 < item.size() && item[close + 1] == ':' ? close + 1 : std::string_view::npos;
      if (colon == std::string_view::npos && close + 1 != item.size()) continue;
    } else if (colon != std::string_view::npos && item.find(':') != colon) {
      colon = std::string_view::npos;
    }
    if (colon != std::string_view::npos) {
      if (item.substr(colon + 1) != Concat(port).view()) continue;
      item = item.substr(0, colon);
    }
    if (item.starts_with('[') && item.ends_with(']')) item = item.substr(1, item.size() - 2);
    const ByteString pattern = lower(item);
    if (SameIpv6Address(pattern, target)) return true;
    if (pattern.StartsWith("*.")) {
      const std::string_view domain = pattern.view().substr(1);
      if (target.EndsWith(domain) && target.size() > domain.size()) return true;
    } else if (pattern == target) {
      return true;
    }
  }
  return false;
}

Status FirewallTunnel::Begin(std::string_view host, int port, ByteString& request,
                             ByteString& error_text) {
  target_host_.Assign(host);
  target_port_ = port;
  answer_.Clear();
  request.Clear();
  challenges_ = 0;
  switch (type_) {
    case FirewallType::kTunnel:
    case FirewallType::kTunnelNtlm:
    case FirewallType::kTunnelNegotiate:
    case FirewallType::kTunnelDigest:
      VM_TRY(AppendConnect({}, request, error_text));
      stage_ = Stage::kHttpReply;
      return Status::Ok();
    case FirewallType::kSocks4:
    case FirewallType::kSocks4a: {
      in_addr address{};
      const bool literal = inet_pton(AF_INET, target_host_.c_str(), &address) == 1;
      // SOCKS 4 carries only an IPv4 address; 4A lets the proxy resolve the name (0.0.0.1).
      if (!literal && type_ == FirewallType::kSocks4) {
        request.Clear();
        error_text.Assign(Concat("SOCKS 4 carries an IPv4 address only, not the name ",
                                 target_host_.view(), "; SOCKS 4A lets the proxy resolve it."));
        return error::kTunnelRefused;
      }
      request.AppendChar(static_cast<char>(kSocks4Version));
      request.AppendChar(1);
      AppendPort(request, port);
      if (literal) {
        request.Append({reinterpret_cast<const char*>(&address), 4});
      } else {
        request.Append(std::string_view("\0\0\0\1", 4));
      }
      request.Append(user_.view());
      request.AppendChar('\0');
      if (!literal) {
        request.Append(target_host_.view());
        request.AppendChar('\0');
      }
      stage_ = Stage::kSocks4Reply;
      return Status::Ok();
    }
    case FirewallType::kSocks5: {
      request.AppendChar(static_cast<char>(kSocks5Version));
      if (user_.empty()) {
        request.AppendChar(1);
        request.AppendChar(static_cast<char>(kSocks5NoAuthentication));
      } else {
        request.AppendChar(2);
        request.AppendChar(static_cast<char>(kSocks5NoAuthentication));
        request.AppendChar(static_cast<char>(kSocks5UserPassword));
      }
      stage_ = Stage::kSocks5Method;
      return Status::Ok();
    }
    default:
      error_text.Assign("The proxy tunnel cannot be used for this target.");
      return error::kTunnelRefused;
  }
}

ByteString FirewallTunnel::Masked(std::string_view data) const {
  ByteString masked(data);
  if (stage_ == Stage::kSocks5Auth && data.size() >= 2 && data[0] == 1) {
    // The login of RFC 1929: version, user length, user, password length, password.
    const size_t user_end = 2 + static_cast<uint8_t>(data[1]);
    if (user_end < data.size() &&
        data.size() == user_end + 1 + static_cast<uint8_t>(data[user_end])) {
      masked.Assign(data.substr(0, user_end + 1));
      masked.Append("******");
    }
    return masked;
  }
  MaskAuthorization(authorization_, masked);
  return masked;
}

ByteString FirewallTunnel::LogText(std::string_view data) const {
  const ByteString masked = Masked(data);
  ByteString out;
  for (const char c : masked) {
    const auto byte = static_cast<uint8_t>(c);
    if ((byte < 0x20 && c != '\r' && c != '\n') || byte >= 0x80) {
      out.AppendFormat("0x%02x", byte);
    } else {
      out.AppendChar(c);
    }
  }
  return out;
}

Status FirewallTunnel::AppendConnect(std::string_view challenge, ByteString& request,
                                     ByteString& error_text) {
  // An IPv6 literal goes in brackets, without a zone, which names an interface of ours alone
  // (RFC 9110 9.3.6, RFC 3986 3.2.2).
  std::string_view host = target_host_.view();
  const bool ipv6 = host.find(':') != std::string_view::npos;
  if (ipv6) host = host.substr(0, host.find('%'));
  const ByteString authority =
      ipv6 ? Concat('[', host, "]:", target_port_) : Concat(host, ':', target_port_);
  request.Append(
      Concat("CONNECT ", authority.view(), " HTTP/1.1\r\nHost: ", authority.view(), "\r\n"));
  authorization_.Clear();
  if (type_ == FirewallType::kTunnel) {
    if (!user_.empty()) {
      authorization_.Assign("Basic ");
      authorization_.AppendBase64(Concat(user_.view(), ':', password_.view()));
    }
  } else {
    if (!authenticator_) {
      error_text.Assign("No authenticator answers the proxy's challenges.");
      return error::kTunnelRefused;
    }
    ByteString value;
    // The Digest URI of a CONNECT is its authority, unless the owner named another.
    const std::string_view uri = digest_uri_.empty() ? authority.view() : digest_uri_.view();
    if (const Status status =
            authenticator_->Answer(type_, user_, password_, uri, challenge, value, error_text);
        !status.ok()) {
      return status.code() == error::kTunnelRefused.code() ? status : error::kTunnelRefused;
    }
    authorization_ = value;
  }
  if (!authorization_.empty()) {
    request.Append(Concat("Proxy-Authorization: ", authorization_.view(), "\r\n"));
  }
  if (!user_agent_.empty()) request.Append(Concat("User-Agent: ", user_agent_.view(), "\r\n"));
  request.Append("\r\n");
  return Status::Ok();
}

Status FirewallTunnel::Consume(std::string_view input, ByteString& request, ByteString& rest,
                               ByteString& error_text) {
  answer_.Append(input);
  switch (stage_) {
    case Stage::kHttpReply:
      return ConsumeHttp(request, rest, error_text);
    case Stage::kSocks4Reply:
      return ConsumeSocks4(rest, error_text);
    case Stage::kSocks5Method:
    case Stage::kSocks5Auth:
    case Stage::kSocks5Reply:
      return ConsumeSocks5(request, rest, error_text);
    default:
      return Status::Ok();
  }
}

Status FirewallTunnel::ConsumeHttp(ByteString& request, ByteString& rest, ByteString& error_text) {
  // A proxy that never ends its head must not make us hold its bytes without bound.
  constexpr size_t kMaxHead = 16384;
  const int end = answer_.IndexOf("\r\n\r\n");
  if (end < 0) {
    if (answer_.size() <= kMaxHead) return Status::Ok();
    error_text.Assign("The proxy's answer to CONNECT has no end.");
    return error::kTunnelRefused;
  }
  const std::string_view head = answer_.view().substr(0, static_cast<size_t>(end));
  const std::string_view status_line = head.substr(0, head.find("\r\n"));
  // "HTTP/1.1 200 Connection established": any 2xx opens the tunnel.
  const size_t blank = status_line.find(' ');
  const std::string_view code =
      blank == std::string_view::npos ? std::string_view() : status_line.substr(blank + 1, 3);
  // One challenge for Digest, one after the opening message for NTLM and Negotiate.
  const int challenges = type_ == FirewallType::kTunnelDigest ? 1 : 2;
  if (code == "407" && type_ != FirewallType::kTunnel && challenges_ < challenges &&
      status_line.starts_with("HTTP/")) {
    return AnswerChallenge(head, static_cast<size_t>(end) + 4, request, rest, error_text);
  }
  if (!status_line.starts_with("HTTP/") || code.size() != 3 || code[0] != '2') {
    error_text.Assign(Concat("Firewall Error: ", status_line));
    stage_ = Stage::kIdle;
    return error::kTunnelRefused;
  }
  rest.Assign(answer_.view().substr(static_cast<size_t>(end) + 4));
  answer_.Clear();
  stage_ = Stage::kDone;
  return Status::Ok();
}

Status FirewallTunnel::AnswerChallenge(std::string_view head, size_t head_size, ByteString& request,
                                       ByteString& rest, ByteString& error_text) {
  const std::string_view scheme = type_ == FirewallType::kTunnelDigest      ? "Digest"
                                  : type_ == FirewallType::kTunnelNegotiate ? "Negotiate"
                                                                            : "NTLM";
  std::string_view challenge;
  bool found = false;
  size_t body_size = 0;
  bool closes = false;
  for (std::string_view lines = head.substr(head.find("\r\n") + 2); !lines.empty();) {
    const size_t eol = lines.find("\r\n");
    std::string_view line = lines.substr(0, eol);
    lines = eol == std::string_view::npos ? std::string_view() : lines.substr(eol + 2);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (EqualsNoCase(name, "Proxy-Authenticate") && !found) {
      const std::string_view word = value.substr(0, value.find(' '));
      if (EqualsNoCase(word, scheme)) {
        found = true;
        challenge = word.size() < value.size() ? value.substr(word.size() + 1) : std::string_view();
      }
    } else if (EqualsNoCase(name, "Content-Length")) {
      body_size = 0;
      for (const char c : value) {
        if (c < '0' || c > '9' || body_size > (1u << 20)) break;
        body_size = body_size * 10 + static_cast<size_t>(c - '0');
      }
    } else if ((EqualsNoCase(name, "Connection") || EqualsNoCase(name, "Proxy-Connection")) &&
               EqualsNoCase(value, "close")) {
      closes = true;
    }
  }
  const std::string_view status_line = head.substr(0, head.find("\r\n"));
  if (!found) {
    error_text.Assign(Concat("Firewall Error: ", status_line));
    stage_ = Stage::kIdle;
    return error::kTunnelRefused;
  }
  if (closes) {
    // The answer must come on this connection: NTLM authenticates the connection itself.
    error_text.Assign("The proxy closes the connection after its challenge.");
    stage_ = Stage::kIdle;
    return error::kTunnelRefused;
  }
  // The body of the 407 is skipped; it is small, and bounded by the head limit's like.
  constexpr size_t kMaxBody = 1u << 20;
  if (body_size > kMaxBody) {
    error_text.Assign("The proxy's challenge has too long a body.");
    stage_ = Stage::kIdle;
    return error::kTunnelRefused;
  }
  if (answer_.size() < head_size + body_size) return Status::Ok();
  const ByteString kept(challenge);
  answer_.RemoveFirst(head_size + body_size);
  ++challenges_;
  if (const Status status = AppendConnect(kept, request, error_text); !status.ok()) {
    stage_ = Stage::kIdle;
    return status;
  }
  // What came after the body belongs to the answer to this request.
  return answer_.empty() ? Status::Ok() : ConsumeHttp(request, rest, error_text);
}

Status FirewallTunnel::ConsumeSocks4(ByteString& rest, ByteString& error_text) {
  constexpr size_t kReplySize = 8;
  if (answer_.size() < kReplySize) return Status::Ok();
  const auto code = static_cast<uint8_t>(answer_[1]);
  if (answer_[0] != 0 || code != kSocks4Granted) {
    error_text.Assign(Concat("SOCKS 4 request refused (", static_cast<int>(code), ")."));
    stage_ = Stage::kIdle;
    return error::kTunnelRefused;
  }
  rest.Assign(answer_.view().substr(kReplySize));
  answer_.Clear();
  stage_ = Stage::kDone;
  return Status::Ok();
}

void FirewallTunnel::AppendSocks5Connect(ByteString& request) const {
  request.AppendChar(static_cast<char>(kSocks5Version));
  request.AppendChar(static_cast<char>(kSocks5Connect));
  request.AppendChar(0);
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, target_host_.c_str(), &v4) == 1) {
    request.AppendChar(static_cast<char>(kSocks5Ipv4));
    request.Append({reinterpret_cast<const char*>(&v4), sizeof v4});
  } else if (inet_pton(AF_INET6, target_host_.c_str(), &v6) == 1) {
    request.AppendChar(static_cast<char>(kSocks5Ipv6));
    request.Append({reinterpret_cast<const char*>(&v6), sizeof v6});
  } else {
    const std::string_view name = target_host_.view().substr(0, 255);
    request.AppendChar(static_cast<char>(kSocks5DomainName));
    request.AppendChar(static_cast<char>(name.size()));
    request.Append(name);
  }
  AppendPort(request, target_port_);
}

Status FirewallTunnel::ConsumeSocks5(ByteString& request, ByteString& rest,
                                     ByteString& error_text) {
  while (true) {
    if (stage_ == Stage::kSocks5Method) {
      if (answer_.size() < 2) return Status::Ok();
      const auto method = static_cast<uint8_t>(answer_[1]);
      const bool offered =
          method == kSocks5NoAuthentication || (method == kSocks5UserPassword && !user_.empty());
      if (answer_[0] != kSocks5Version || method == kSocks5NoAcceptableMethod || !offered) {
        error_text.Assign("The SOCKS 5 proxy accepts none of the offered authentication methods.");
        stage_ = Stage::kIdle;
        return error::kTunnelRefused;
      }
      answer_.RemoveFirst(2);
      if (method == kSocks5UserPassword) {
        // RFC 1929: version 1, then user and password, each after its length byte.
        request.AppendChar(1);
        request.AppendChar(static_cast<char>(user_.size()));
        request.Append(user_.view());
        request.AppendChar(static_cast<char>(password_.size()));
        request.Append(password_.view());
        stage_ = Stage::kSocks5Auth;
      } else {
        AppendSocks5Connect(request);
        stage_ = Stage::kSocks5Reply;
      }
      continue;
    }
    if (stage_ == Stage::kSocks5Auth) {
      if (answer_.size() < 2) return Status::Ok();
      if (answer_[1] != 0) {
        error_text.Assign("The SOCKS 5 proxy refused the user name or password.");
        stage_ = Stage::kIdle;
        return error::kTunnelRefused;
      }
      answer_.RemoveFirst(2);
      AppendSocks5Connect(request);
      stage_ = Stage::kSocks5Reply;
      continue;
    }
    // The reply: version, code, reserved, then the bound address in the form its type gives.
    if (answer_.size() < 5) return Status::Ok();
    const auto code = static_cast<uint8_t>(answer_[1]);
    if (answer_[0] != kSocks5Version || code != 0) {
      error_text.Assign(Concat("SOCKS 5 request refused: ", Socks5ReplyText(code), '.'));
      stage_ = Stage::kIdle;
      return error::kTunnelRefused;
    }
    size_t address_size = 0;
    switch (static_cast<uint8_t>(answer_[3])) {
      case kSocks5Ipv4:
        address_size = 4;
        break;
      case kSocks5Ipv6:
        address_size = 16;
        break;
      case kSocks5DomainName:
        address_size = 1 + static_cast<uint8_t>(answer_[4]);
        break;
      default:
        error_text.Assign("The SOCKS 5 proxy answered an unknown address type.");
        stage_ = Stage::kIdle;
        return error::kTunnelRefused;
    }
    const size_t reply_size = 4 + address_size + 2;
    if (answer_.size() < reply_size) return Status::Ok();
    rest.Assign(answer_.view().substr(reply_size));
    answer_.Clear();
    stage_ = Stage::kDone;
    return Status::Ok();
  }
}

}  // namespace vellumark
