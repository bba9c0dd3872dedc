#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "pdf/objects/compact_string.h"
#include "pdf/parser/data_stream.h"

namespace vellumark {

/// What all reading of one file shares, so that nested and repeated reads stay within bounds.
struct ParseLimits {
  static constexpr int kMaxDepth = 500;

  /// Repairs search ahead and come back. This books the bytes that one of them looked at, and says
  /// whether the total is still in proportion to an input of `size` bytes.
  bool AllowSearch(int64_t bytes, int64_t size) {
    searched += bytes;
    return searched / 32 <= size + (1 << 20);
  }

  int depth = 0;
  int64_t searched = 0;
};

/// Keywords that the readers also look for in raw bytes, outside the tokens (ISO 32000-1, 7.3.8 and
/// 7.3.10).
inline constexpr std::string_view kEndObjKeyword = "endobj";
inline constexpr std::string_view kStreamKeyword = "stream";
inline constexpr std::string_view kEndStreamKeyword = "endstream";

constexpr bool IsSyntaxError(Status status) {
  return status.code() >= error::kBadObject.code() && status.code() <= error::kMissingEntry.code();
}

enum class TokenType : uint8_t {
  kEndOfData,
  kComment,
  kName,
  kNumber,
  kString,
  kBeginDictionary,
  kEndDictionary,
  kBeginArray,
  kEndArray,
  kNull,
  kBoolean,
  kR,
  kObj,
  kEndObj,
  kXRef,
  kTrailer,
};

struct Token {
  bool IsInteger() const;
  int GetInteger() const;

  TokenType type = TokenType::kEndOfData;
  int64_t offset = 0;
  /// A comment's text has no line break.
  CompactString text;
  /// The white space that follows.
  CompactString trailing;
};

/// Cuts PDF syntax into tokens. It looks at the window of the data stream, so after anything else
/// has read that stream it must Seek. A failed read looks like the end of the data, and stays in
/// status(). Views that it returns are valid until its next call.
class Lexer {
 public:
  static constexpr int kEnd = -1;

  Lexer(PdfDataStream& in, int64_t offset, ParseLimits& limits, const OwnedObject& reporter)
      : in_(in), limits_(limits), reporter_(reporter), window_end_(offset) {}

  PdfDataStream& input() const { return in_; }
  Status status() const { return status_; }
  bool saw_byte_order_mark() const { return saw_byte_order_mark_; }
  int64_t position() const { return window_end_ - static_cast<int64_t>(window_.size()); }
  void Seek(int64_t offset) {
    window_ = {};
    window_end_ = offset;
  }

  Status Next(Token& token);
  Status NextSkippingComments(Token& token);

  /// The next byte, or kEnd.
  int Peek() { return !window_.empty() || Refill() ? ByteAt(window_, 0) : kEnd; }
  /// Consumes the next byte if it is `c`.
  bool Accept(char c);
  std::string_view ReadWhiteSpace();
  /// A run of regular bytes.
  std::string_view ReadWord();
  /// Up to, and without, the line break.
  std::string_view ReadLine();
  /// The bytes from the position on that are at hand, at most `count`, without consuming them:
  /// fewer where the input ends or its window does.
  std::string_view PeekBytes(size_t count) {
    Peek();
    return window_.substr(0, count);
  }
  /// Consumes bytes that PeekBytes returned.
  void SkipBytes(size_t count) { window_.remove_prefix(std::min(count, window_.size())); }
  /// Moves behind the first `text` that ends at or before `limit`, and says whether there is one.
  bool SkipPast(std::string_view text, int64_t limit);

  /// How SkipValue ended.
  enum class Skip {
    kDone,
    /// The value is a dictionary, or may be one: nothing was read.
    kDictionary,
    /// Something the tokens would read otherwise, or with a complaint.
    kRefused,
  };
  /// Moves past one value of a dictionary entry (a direct value other than a dictionary, or a
  /// reference) without making tokens, for a reader that does not want it. Arrays may nest
  /// `depth_limit` deep. It refuses what Next reads with a repair or a complaint, and some that it
  /// reads without: comments, dictionaries inside arrays, names with escapes, unknown keywords.
  Skip SkipValue(int depth_limit);
  /// Reports a syntax error, unless a failed read is its real cause.
  Status Fail(Status status, std::string_view text) const;
  Status FailAtEnd() const { return Fail(error::kUnexpectedEof, "Unexpected EOF."); }

 private:
  bool Refill();
  int Take();
  template <typename Predicate>
  std::string_view ReadWhile(Predicate belongs);
  Status SkipByteOrderMark();
  Status ReadToken(Token& token);
  Status ReadKeyword(Token& token);
  Status ReadHexString(Token& token);
  Status ReadLiteralString(Token& token);
  bool SkipBalancedString();
  Status ReadUnbalancedString(Token& token);
  bool NextLineStartsToken();

  PdfDataStream& in_;
  ParseLimits& limits_;
  const OwnedObject& reporter_;
  /// The bytes at hand that are not consumed yet, and the offset behind them.
  std::string_view window_;
  int64_t window_end_;
  ByteString scratch_;
  Status status_;
  bool probing_ = false;
  bool saw_byte_order_mark_ = false;
};

}  // namespace vellumark
