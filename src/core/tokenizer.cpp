/*
 * Skips leading separators, then cuts one token with SplitAtAny.
 */
#include "core/tokenizer.h"

#include <algorithm>

#include "core/string_util.h"

namespace vellumark {

std::string_view Tokenizer::Next() {
  const std::string_view text = text_;
  std::string_view rest =
      text.substr(std::min(text.find_first_not_of(separators_, position_), text.size()));
  std::string_view token;
  SplitAtAny(rest, separators_, token);
  // SplitAtAny also took one separator after the token: " ab  cd" gives "ab" and position 4.
  position_ = text.size() - rest.size();
  return token;
}

}  // namespace vellumark
