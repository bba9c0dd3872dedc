#pragma once

#include <string_view>

namespace vellumark {

/// File-name patterns: "*" is any run, "?" any one character, "[a-cx]" one of a class (a range
/// may be written either way round; there is no negation), and "\" makes the next character
/// literal. Classes compare exactly; with `ignore_case` other characters compare as upper case.
namespace WildcardMatcher {

bool Match(std::string_view text, std::string_view pattern, bool ignore_case);
bool HasWildcards(std::string_view name);

}  // namespace WildcardMatcher

}  // namespace vellumark
