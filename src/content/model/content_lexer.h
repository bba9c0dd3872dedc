#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace vellumark {

class ContentSource;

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
  /// Reads the source a window at a time: the text of a token stays valid until the next call,
  /// and that of the tokens in `pending` (may be null), which the caller still holds, as long as
  /// they stay there. The window holds no more than the tokens under way.
  ContentLexer(ContentSource& source, std::vector<ContentToken>* pending);

  /// False at the end.
  bool Next(ContentToken& token);
  /// After the operator BI, which `bi` is: the whole inline image through its EI (ISO 32000-1,
  /// 8.9.7), or all that is left when no EI ends it.
  std::string_view ReadInlineImage(std::string_view bi);

  size_t position() const { return position_; }
  std::string_view data() const { return data_; }
  /// Why Next gave false before the end: the source failed.
  Status status() const { return status_; }

  /// The end of a literal string that opens at `start`, past its closing parenthesis; escapes and
  /// balanced parentheses inside are part of it (ISO 32000-1, 7.3.4.2). npos when it is not closed.
  static size_t FindLiteralEnd(std::string_view data, size_t start);

 private:
  size_t FindContainerEnd(size_t start, char open) const;
  void SkipWhiteSpace();
  /// Reads the token at the position; false at the end of the data.
  bool Scan(ContentToken& token, size_t& end);
  /// Moves the window on past what is no longer needed and makes it hold `lookahead_` bytes past
  /// the position, or all that is left. False when the source fails.
  bool More();
  /// The window holds the whole rest of the source.
  bool ReadToEnd();

  std::string_view data_;
  size_t position_ = 0;
  ContentSource* source_ = nullptr;
  std::vector<ContentToken>* pending_ = nullptr;
  // A byte from which on the window is kept, as for an inline image under way; npos for none.
  size_t hold_ = static_cast<size_t>(-1);
  size_t lookahead_ = 0;
  Status status_;
};

}  // namespace vellumark
