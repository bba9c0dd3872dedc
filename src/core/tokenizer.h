#pragma once

#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// Cuts its own copy of a text at any of a set of separator bytes. Runs of separators give no
/// empty tokens.
class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text, std::string_view separators = " \r\n\t")
      : text_(text), separators_(separators) {}

  bool AtEnd() const { return position_ >= text_.size(); }
  /// The next token, valid as long as the tokenizer; empty when only separators were left.
  std::string_view Next();

 private:
  ByteString text_;
  ShortString separators_;
  size_t position_ = 0;
};

}  // namespace vellumark
