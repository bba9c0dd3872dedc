#include "family/archive/wildcard_matcher.h"

#include <algorithm>
#include <cctype>

namespace vellumark::WildcardMatcher {

namespace {

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

/// Whether the one-character item at `pattern[at]` matches `c`; `next` is the position after it.
/// False for an item that can match nothing: a trailing "\", "[]" or an unterminated class.
bool MatchOne(std::string_view pattern, size_t at, char c, bool ignore_case, size_t& next) {
  const char p = pattern[at];
  if (p == '?') {
    next = at + 1;
    return true;
  }
  if (p == '[') {
    const size_t close = pattern.find(']', at + 1);
    if (close == std::string_view::npos || close == at + 1) {
      next = pattern.size();
      return false;
    }
    next = close + 1;
    for (size_t i = at + 1; i < close; ++i) {
      if (i + 2 < close && pattern[i + 1] == '-') {
        const auto low = static_cast<unsigned char>(std::min(pattern[i], pattern[i + 2]));
        const auto high = static_cast<unsigned char>(std::max(pattern[i], pattern[i + 2]));
        const auto value = static_cast<unsigned char>(c);
        if (value >= low && value <= high) return true;
        i += 2;
      } else if (pattern[i] == c) {
        return true;
      }
    }
    return false;
  }
  char literal = p;
  if (p == '\\') {
    if (at + 1 == pattern.size()) {
      next = pattern.size();
      return false;
    }
    literal = pattern[at + 1];
    next = at + 2;
  } else {
    next = at + 1;
  }
  return ignore_case ? Upper(literal) == Upper(c) : literal == c;
}

}  // namespace

bool HasWildcards(std::string_view name) {
  return name.find_first_of("*?[") != std::string_view::npos;
}

// The last star is the only one that ever needs to retry: moving an earlier star's end could
// only repeat what the last one tries, so one backtrack point gives the same matches in linear
// steps per start.
bool Match(std::string_view text, std::string_view pattern, bool ignore_case) {
  if (pattern.empty()) return text.empty();
  size_t t = 0;
  size_t p = 0;
  size_t star = std::string_view::npos;
  size_t star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      star_text = t;
      if (p == pattern.size()) return true;
      continue;
    }
    size_t next = 0;
    if (p < pattern.size() && MatchOne(pattern, p, text[t], ignore_case, next)) {
      p = next;
      ++t;
      continue;
    }
    if (star == std::string_view::npos) return false;
    p = star;
    t = ++star_text;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace vellumark::WildcardMatcher
