#include "core/credential_mask.h"

#include <vector>

#include "core/string_util.h"

namespace vellumark {
namespace {

constexpr std::string_view kMask = "******";

/// Masks the user information of each "scheme://userinfo@host" in `text`: the whole of it, as a
/// service may hand out a token as the user name alone ("https://TOKEN@host/") or before a
/// password that is a fixed word (RFC 3986 3.2.1).
void MaskUrlUserInfo(ByteString& text) {
  ByteString masked;
  std::string_view rest = text.view();
  bool changed = false;
  for (size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos;
       scheme_end = rest.find("://")) {
    const size_t authority = scheme_end + 3;
    // The authority ends at the path, the query, the fragment, or whatever cannot be in a URL.
    // A password may hold '@', which users type unescaped, so the host follows the last one.
    const size_t end = rest.find_first_of("/?#\"'<> \t\r\n", authority);
    const std::string_view host_part = rest.substr(authority, end - std::min(end, authority));
    const size_t at = host_part.rfind('@');
    if (at == std::string_view::npos || at == 0 || host_part.substr(0, at) == kMask) {
      masked.Append(rest.substr(0, authority));
      rest.remove_prefix(authority);
      continue;
    }
    masked.Append(rest.substr(0, authority));
    masked.Append(kMask);
    rest.remove_prefix(authority + at);
    changed = true;
  }
  if (!changed) return;
  masked.Append(rest);
  text = std::move(masked);
}

/// The values of every header field `field` (lower case, with its colon) in `text`, but those
/// that a writer has masked already. A field name that ends another matches it too.
std::vector<ByteString> FieldValues(const ByteString& text, std::string_view field) {
  std::vector<ByteString> values;
  for (size_t from = 0;;) {
    const size_t found = FindNoCase(text.view().substr(from), field);
    if (found == std::string_view::npos) break;
    size_t start = from + found + field.size();
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
    const size_t end = std::min(text.view().find_first_of("\r\n", start), text.size());
    const std::string_view value = text.view().substr(start, end - start);
    if (!value.empty() && value != kMask && !value.ends_with(Concat(" ", kMask))) {
      values.emplace_back(value);
    }
    from = end;
  }
  return values;
}

}  // namespace

void MaskAuthorization(std::string_view value, ByteString& text) {
  if (value.empty()) return;
  ByteString mask(kMask);
  for (const std::string_view scheme : {"Basic ", "Digest ", "NTLM ", "Negotiate "}) {
    if (value.starts_with(scheme)) mask = Concat(scheme, kMask);
  }
  text.ReplaceAll(value, mask);
}

void MaskCredentials(ByteString& text) {
  MaskUrlUserInfo(text);
  // "Authorization:" ends "Proxy-Authorization:" too, and "Cookie:" ends "Set-Cookie:": a session
  // cookie is as good as a password (RFC 6265 8.4). The values are gathered first, as masking one
  // moves the text after it.
  for (const std::string_view field : {"authorization:", "cookie:"}) {
    for (const ByteString& value : FieldValues(text, field)) MaskAuthorization(value, text);
  }
}

}  // namespace vellumark
