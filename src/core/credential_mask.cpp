#include "core/credential_mask.h"

#include <vector>

#include "core/string_util.h"

namespace vellumark {
namespace {

constexpr std::string_view kMask = "******";

/// Masks the password of each "scheme://user:password@host" in `text`.
void MaskUrlPasswords(ByteString& text) {
  ByteString masked;
  std::string_view rest = text.view();
  bool changed = false;
  for (size_t scheme_end = rest.find("://"); scheme_end != std::string_view::npos;
       scheme_end = rest.find("://")) {
    const size_t authority = scheme_end + 3;
    // The authority ends at the path, the query, the fragment, or whatever cannot be in a URL.
    const size_t end = rest.find_first_of("/?#\"'<> \t\r\n", authority);
    const std::string_view host_part = rest.substr(authority, end - std::min(end, authority));
    const size_t at = host_part.rfind('@');
    const size_t colon = host_part.substr(0, at == std::string_view::npos ? 0 : at).find(':');
    if (at == std::string_view::npos || colon == std::string_view::npos) {
      masked.Append(rest.substr(0, authority));
      rest.remove_prefix(authority);
      continue;
    }
    masked.Append(rest.substr(0, authority + colon + 1));
    masked.Append(kMask);
    rest.remove_prefix(authority + at);
    changed = true;
  }
  if (!changed) return;
  masked.Append(rest);
  text = std::move(masked);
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
  MaskUrlPasswords(text);
  // "Authorization:" ends "Proxy-Authorization:" too. The values are gathered first, as masking
  // one moves the text after it.
  constexpr std::string_view kField = "authorization:";
  std::vector<ByteString> values;
  for (size_t from = 0;;) {
    const size_t found = FindNoCase(text.view().substr(from), kField);
    if (found == std::string_view::npos) break;
    size_t start = from + found + kField.size();
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
    const size_t end = std::min(text.view().find_first_of("\r\n", start), text.size());
    const std::string_view value = text.view().substr(start, end - start);
    if (!value.empty() && value != kMask && !value.ends_with(Concat(" ", kMask))) {
      values.emplace_back(value);
    }
    from = end;
  }
  for (const ByteString& value : values) MaskAuthorization(value, text);
}

}  // namespace vellumark
