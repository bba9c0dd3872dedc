#pragma once

#include <cstddef>
#include <string_view>

namespace vellumark {

/// A token of a content stream (ISO 32000-1, 7.2 and 7.8.2). Its text is a view of the stream's
/// bytes; a string, an array or a dictionary is one token with its delimiters.
struct ContentToken {
  enum class Kind {
    kNumber,
    kName,
    kLiteralString,
    kHexString,
    kArray,
    kDictionary,
    /// true, false, null: operands that are no number.
    kKeyword,
    kOperator,
    /// From % to the line end, which is not part of it.
    kComment,
    /// A string, array or dictionary that the stream does not close: all that is left.
    kUnterminated,
  };

  bool IsOperand() const {
    return kind != Kind::kOperator && kind != Kind::kComment && kind != Kind::kUnterminated;
  }

  Kind kind = Kind::kOperator;
  std::string_view text;
};

/// Reads a content stream token by token with a cursor, binary-safe: every byte of the input lies
/// in one token or in the white space between them.
class ContentLexer {
 public:
  explicit ContentLexer(std::string_view data) : data_(data) {}

  /// False at the end.
  bool Next(ContentToken& token);
  /// After the operator BI, which `bi` is: the whole inline image through its EI (ISO 32000-1,
  /// 8.9.7), or all that is left when no EI ends it.
  std::string_view ReadInlineImage(std::string_view bi);

  size_t position() const { return position_; }
  std::string_view data() const { return data_; }

  /// The end of a literal string that opens at `start`, past its closing parenthesis; escapes and
  /// balanced parentheses inside are part of it (ISO 32000-1, 7.3.4.2). npos when it is not closed.
  static size_t FindLiteralEnd(std::string_view data, size_t start);

 private:
  size_t FindContainerEnd(size_t start, char open) const;
  void SkipWhiteSpace();

  std::string_view data_;
  size_t position_ = 0;
};

}  // namespace vellumark
