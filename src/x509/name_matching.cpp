/*
 * Compares distinguished names given as text and finds a certificate subject by a selector. A
 * tokenizer feeds a splitter that yields name and value pairs, which are sorted and joined into a
 * canonical string; the search then folds both the raw and the canonical forms before comparing
 * them. The pairs hold views into the input text, so that text must outlive them.
 */
#include <algorithm>
#include <optional>
#include <utility>

#include "core/containers.h"
#include "core/string_util.h"
#include "core/unicode.h"
#include "core/unicode_data.h"
#include "x509/distinguished_name.h"
#include "x509/string_preparation.h"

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
  // The aliases below are spelled in capitals, so this has to come first.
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
    // In "CN=,O=x" the token after "=" is already the separator, so the value is empty and no
    // further separator is read.
    if (value == ",") {
      value = {};
    } else if (!text.empty()) {
      const std::string_view separator = NextDnToken(text);
      // An empty token with nothing left is just trailing blanks after a quoted value. A second
      // "=", as in "CN=a=b", ends the split.
      if (separator != "," && !(separator.empty() && text.empty())) return std::nullopt;
    }
    pairs.emplace_back(std::move(name), value);
  }
  return pairs;
}

/// The text as names compare (RFC 4518: case folded in full, normalized, spaces made one), composed
/// again so that a part of it is found whole, not in the middle of a letter and its marks. A text
/// that is no UTF-8 stays as written.
ByteString Folded(std::string_view text) {
  std::u32string characters;
  for (std::string_view rest = text; !rest.empty();) {
    const std::optional<char32_t> c = TakeUtf8(rest);
    if (!c) return ByteString(text);
    characters.push_back(*c);
  }
  ByteString out;
  for (const char32_t c : UnicodeData::Compose(StringPreparation::PrepareCaseIgnore(characters))) {
    AppendUtf8(out, c);
  }
  return out;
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
    // An unclosed quote returns an empty token and leaves the cursor where it was. A loop over
    // tokens must stop on that, as SplitPairs does when it finds no separator.
    if (end++ >= cursor.size()) return {};
  } else {
    // The look back at end - 1 is not reached at index 0, because the first character is known
    // here to be neither "=" nor ",".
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
  // The test for a dot also rejects empty text, which must happen before front() and back() are
  // called.
  return text.find_first_not_of("0123456789.") == kNotFound && text.find('.') != kNotFound &&
         text.find("..") == kNotFound && IsDigit(text.front()) && IsDigit(text.back());
}

ByteString X509Codec::NormalizeDistinguishedName(std::string_view dn) {
  std::optional<ObjectArray<NameValue>> pairs = SplitPairs(dn);
  // Every name with a multi-valued RDN ends here, and such names must stay distinct.
  if (!pairs) return StringUtil::Trim(dn);

  // Sorting by name and then value drops the order of the parts: "O=b,CN=a" and "CN=a,O=b" give
  // the same result.
  std::sort(pairs->begin(), pairs->end());
  ByteString out;
  for (const auto& [name, value] : *pairs) {
    out.Append(Concat(out.empty() ? "" : ",", name, '=', value));
  }
  return out;
}

int X509Codec::FindSubject(const StringArray& subjects, std::string_view selector) {
  const ByteString wanted = Folded(X509Codec::NormalizeDistinguishedName(selector));
  const ByteString folded_selector = Folded(selector);
  int candidate = -1;
  for (int i = 0; IsValidIndex(subjects, i); ++i) {
    const std::string_view subject = subjects.GetItem(i);
    if (subject.empty()) continue;
    if (selector.empty() || selector == "*") return i;
    const ByteString folded = Folded(subject);
    const ByteString canonical = Folded(X509Codec::NormalizeDistinguishedName(subject));
    if (folded == folded_selector || canonical == wanted) return i;
    // Only the first partial match is kept, and the loop goes on: if subject 0 merely contains the
    // selector and subject 1 equals it, the result is 1. An empty wanted is excluded because it
    // would be found in any subject.
    if (candidate < 0 &&
        (folded.Contains(folded_selector) || (!wanted.empty() && canonical.Contains(wanted)))) {
      candidate = i;
    }
  }
  return candidate;
}

}  // namespace vellumark
