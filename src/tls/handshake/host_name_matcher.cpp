/*
 * Decides whether a certificate names the host, from three forms of input: a subject text, a
 * compact alternative-name text, or lists of raw name octets. The two texts are first split into
 * unescaped items by SplitDistinguishedName. DNS names and common names from all three then meet
 * in MatchPattern, which alone applies the wildcard rule, while IP addresses are compared
 * separately and take no wildcard.
 */
#include "tls/handshake/host_name_matcher.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/number_util.h"
#include "tls/tls_names.h"

namespace vellumark::HostNameMatcher {
namespace {

bool HasZeroByte(std::string_view text) { return text.find('\0') != std::string_view::npos; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

// Works by exclusion: whatever IsHostName rejects counts as an address, so a wildcard does not
// match it.
bool IsAddress(std::string_view host) { return !host.empty() && !IsHostName(host); }

void TrimControls(ByteString& item) {
  size_t start = 0;
  size_t end = item.size();
  while (start < end && static_cast<uint8_t>(item[start]) <= 32) ++start;
  while (end > start && static_cast<uint8_t>(item[end - 1]) <= 32) --end;
  item = ByteString(item.view().substr(start, end - start));
}

bool IsSpecialAfterBackslash(char c) {
  return std::string_view("\"#+,:;<=>\\").find(c) != std::string_view::npos;
}

ByteString DottedQuad(std::string_view octets) {
  ByteString text;
  for (size_t i = 0; i < octets.size(); ++i) {
    if (i > 0) text.AppendChar('.');
    text.AppendInt(static_cast<uint8_t>(octets[i]));
  }
  return text;
}

}  // namespace

// Appends to `out` without clearing it. CN="a,b", O=x\2Cy gives the items CN=a,b and O=x,y, since
// neither a quoted nor an escaped comma separates. Inside quotes a backslash takes the next
// character as it is, with no hex decoding. An empty item between two commas is kept, an empty
// last one dropped.
void SplitDistinguishedName(std::string_view text, ObjectArray<ByteString>& out) {
  ByteString item;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && i + 1 < text.size()) {
      if (quoted || IsSpecialAfterBackslash(text[i + 1])) {
        item.AppendChar(text[++i]);
      } else if (i + 2 < text.size()) {
        const ShortString hex(text.substr(i + 1, 2));
        item.AppendChar(static_cast<char>(NumberUtil::ParseHex(hex) & 0xFF));
        i += 2;
      }
    } else if (c == ',' && !quoted) {
      TrimControls(item);
      out.push_back(std::move(item));
      item = ByteString();
    } else {
      item.AppendChar(c);
    }
  }
  TrimControls(item);
  if (!item.empty()) out.push_back(std::move(item));
}

bool MatchPattern(std::string_view host, std::string_view pattern) {
  if (host.empty() || pattern.empty() || HasZeroByte(host) || HasZeroByte(pattern)) return false;
  if (!pattern.starts_with("*.")) return EqualsNoCase(host, pattern);
  // RFC 6125 section 6.4.3: the wildcard is the whole left-most label and stands for one label.
  // It needs two labels after it, so that "*" and "*.com" name no one, and it never names an
  // address.
  const std::string_view suffix = pattern.substr(1);
  if (std::count(suffix.begin(), suffix.end(), '.') < 2 || suffix.find('*') != suffix.npos ||
      IsAddress(host)) {
    return false;
  }
  const size_t dot = host.find('.');
  if (dot == 0 || dot == std::string_view::npos) return false;
  return EqualsNoCase(host.substr(dot), suffix);
}

bool MatchCommonName(std::string_view subject, std::string_view host) {
  ObjectArray<ByteString> items;
  SplitDistinguishedName(subject, items);
  for (ByteString& item : items) {
    if (item.size() < 3 || !EqualsNoCase(item.view().substr(0, 3), "cn=")) continue;
    // Returns even on a mismatch, so a later common name is not tried.
    return MatchPattern(host, item.view().substr(3));
  }
  return false;
}

bool MatchSubjectAltNames(std::string_view alt_names, std::string_view host) {
  if (alt_names.empty() || host.empty()) return false;
  ObjectArray<ByteString> items;
  SplitDistinguishedName(alt_names, items);
  for (const ByteString& item : items) {
    const std::string_view name = item;
    // substr(4) would throw on a shorter item, but it is reached only once the four-character
    // prefix has matched.
    if (EqualsNoCase(name.substr(0, 4), "dns:") && MatchPattern(host, name.substr(4))) return true;
    if (EqualsNoCase(name.substr(0, 3), "ip:") && EqualsNoCase(host, name.substr(3))) return true;
  }
  return false;
}

bool MatchNameLists(const StringArray& dns_names, const StringArray& ip_addresses,
                    std::string_view host) {
  // The address path needs this check itself: inet_pton reads a C string and would stop at a zero
  // byte, ignoring what follows.
  if (host.empty() || HasZeroByte(host)) return false;
  for (const auto& name : dns_names) {
    if (MatchPattern(host, name)) return true;
  }
  // An iPAddress is 4 octets for IPv4 and 16 for IPv6 (RFC 5280 4.2.1.6); a host in IPv6 is
  // compared as its 16 octets, written in brackets or not, whatever its spelling. A zone names an
  // interface of ours and is no part of the address.
  std::string_view v6_host = host;
  if (v6_host.starts_with('[') && v6_host.ends_with(']')) {
    // The brackets go before the zone, so "[fe80::1%eth0]" becomes "fe80::1". A lone "[" fails the
    // test above, so the length cannot underflow.
    v6_host = v6_host.substr(1, v6_host.size() - 2);
  }
  v6_host = v6_host.substr(0, v6_host.find('%'));
  in6_addr v6{};
  const bool is_v6 = inet_pton(AF_INET6, std::string(v6_host).c_str(), &v6) == 1;
  for (const auto& address : ip_addresses) {
    if (address.size() == 4 && DottedQuad(address) == host) return true;
    // The size test comes first because memcmp reads 16 bytes whatever the entry holds.
    if (is_v6 && address.size() == 16 && std::memcmp(address.data(), &v6, 16) == 0) return true;
  }
  return false;
}

}  // namespace vellumark::HostNameMatcher
