#include <algorithm>
#include <optional>
#include <utility>

#include "core/containers.h"
#include "core/string_util.h"
#include "x509/distinguished_name.h"

namespace vellumark {
namespace {

constexpr size_t kNotFound = std::string_view::npos;

using NameValue = std::pair<ShortString, std::string_view>;

ShortString CanonicalAttributeName(std::string_view token) {
  constexpr std::string_view kOidPrefix = "OID.";
  if (token.starts_with(kOidPrefix) && X509Codec::IsDottedOid(token.substr(kOidPrefix.size()))) {
    token.remove_prefix(kOidPrefix.size());
  }
  ShortString name = X509Codec::OidToShortName(token);
  name.ToUpper();
  if (name == "S") return "ST";
  if (name == "EMAIL" || name == "EMAILADDRESS") return "E";
  if (name == "TITLE") return "T";
  return name;
}

std::optional<ObjectArray<NameValue>> SplitPairs(std::string_view text) {
  using X509Codec::NextDnToken;
  ObjectArray<NameValue> pairs;
  while (!text.empty()) {
    ShortString name = CanonicalAttributeName(NextDnToken(text));
    if (NextDnToken(text) != "=") return std::nullopt;
    std::string_view value = NextDnToken(text);
    if (value == ",") {
      value = {};
    } else if (!text.empty()) {
      const std::string_view separator = NextDnToken(text);
      if (separator != "," && !(separator.empty() && text.empty())) return std::nullopt;
    }
    pairs.emplace_back(std::move(name), value);
  }
  return pairs;
}

}  // namespace

std::string_view X509Codec::NextDnToken(std::string_view& cursor) {
  if (cursor.empty()) return {};
  size_t end = 0;
  if (cursor[0] == '=' || cursor[0] == ',') {
    end = 1;
  } else if (cursor[0] == '"') {
    end = 1;
    while (end < cursor.size() && cursor[end] != '"') end += cursor[end] == '\\' ? 2u : 1u;
    if (end++ >= cursor.size()) return {};
  } else {
    while (end < cursor.size() &&
           ((cursor[end] != '=' && cursor[end] != ',') || cursor[end - 1] == '\\')) {
      ++end;
    }
  }
  const std::string_view token = cursor.substr(0, end);
  cursor.remove_prefix(end);
  return StringUtil::Trim(token, " ");
}

bool X509Codec::IsDottedOid(std::string_view text) {
  return text.find_first_not_of("0123456789.") == kNotFound && text.find('.') != kNotFound &&
         text.find("..") == kNotFound && IsDigit(text.front()) && IsDigit(text.back());
}

ByteString X509Codec::NormalizeDistinguishedName(std::string_view dn) {
  std::optional<ObjectArray<NameValue>> pairs = SplitPairs(dn);
  // Every name with a multi-valued RDN ends here, and such names must stay distinct.
  if (!pairs) return StringUtil::Trim(dn);

  std::sort(pairs->begin(), pairs->end());
  ByteString out;
  for (const auto& [name, value] : *pairs) {
    out.Append(Concat(out.empty() ? "" : ",", name, '=', value));
  }
  return out;
}

int X509Codec::FindSubject(const StringArray& subjects, std::string_view selector) {
  const ByteString wanted = X509Codec::NormalizeDistinguishedName(selector);
  int candidate = -1;
  for (int i = 0; IsValidIndex(subjects, i); ++i) {
    const std::string_view subject = subjects.GetItem(i);
    if (subject.empty()) continue;
    if (selector.empty() || selector == "*" || EqualsNoCase(subject, selector)) return i;
    const ByteString canonical = X509Codec::NormalizeDistinguishedName(subject);
    if (canonical.EqualsNoCase(wanted)) return i;
    if (candidate < 0 && (FindNoCase(subject, selector) != kNotFound ||
                          (!wanted.empty() && FindNoCase(canonical, wanted) != kNotFound))) {
      candidate = i;
    }
  }
  return candidate;
}

}  // namespace vellumark
