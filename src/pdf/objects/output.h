#pragma once

#include <cstdint>
#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

class PdfDataStream;

/// Where objects write themselves: the end of a string, or a file being saved. In a file, small
/// pieces are gathered and large ones pass through, so that no stream is ever held whole.
class PdfOutput {
 public:
  explicit PdfOutput(StringBase& text) : text_(text) {}
  /// Continues at the position of `file`. Flush at the end.
  explicit PdfOutput(PdfDataStream& file) : text_(pending_), file_(&file) {}
  PdfOutput(const PdfOutput&) = delete;
  PdfOutput& operator=(const PdfOutput&) = delete;

  bool is_file() const { return file_ != nullptr; }
  int64_t position() const;

  /// Texts, characters and integers.
  template <typename... Parts>
  void Append(const Parts&... parts) {
    (AppendPart(parts), ...);
  }
  StringBase& text() { return text_; }

  Status WriteData(std::string_view data);
  /// kCannotReadPdfStream when `in` ends first.
  Status CopyData(PdfDataStream& in, int64_t offset, int64_t count);
  Status FlushIfFull() { return text_.size() >= kBlockSize ? Flush() : Status::Ok(); }
  Status Flush();

 private:
  static constexpr size_t kBlockSize = 64 * 1024;

  void AppendPart(std::string_view text) { text_.Append(text); }
  void AppendPart(char c) { text_.AppendChar(c); }
  void AppendPart(int number) { text_.AppendInt(number); }
  void AppendPart(int64_t number) { text_.AppendInt(number); }

  ByteString pending_;
  StringBase& text_;
  PdfDataStream* file_ = nullptr;
};

}  // namespace vellumark
