#pragma once

#include <vector>

#include "core/file_handle.h"
#include "core/replacement_file.h"
#include "family/streams/codec_stream.h"

namespace vellumark {

/// A file, or a numbered series of part files. A name that holds "?" names a series when the
/// stream has a part counter: the text before the first "?" is kept, the run of question marks
/// becomes the counter as a zero-padded number of as many digits, and the rest of the name gives
/// way to an extension chosen by the format (".UUE" for UUencode, ".B64" for the base64 forms,
/// ".Q_P" for any other), so "out???.txt" for base64 is out000.B64, out001.B64 and so on.
/// Each file written is a ReplacementFile: it takes its name when its part is done or the stream
/// is closed, and a stream that goes without Close leaves every name as it was. A symbolic link
/// at a name is refused.
class FileCodecStream final : public CodecStream {
 public:
  static constexpr size_t kMaxNameLength = 1023;
  static constexpr size_t kMinBuffer = 1024;
  static constexpr size_t kMaxBuffer = 524288;

  /// `part_counter`, which may be null, is the caller's and is advanced by NextPart.
  FileCodecStream(int* part_counter, bool overwrite, int format, CodecProgress progress = {});
  /// Discards a file written and not closed.
  ~FileCodecStream() override = default;

  /// Reading sums the sizes of the whole series into the total size.
  Status Open(std::string_view name, CodecOpenMode mode, bool binary, int64_t size_hint) override;
  size_t Read(std::span<char> buffer) override;
  size_t ReadLine(std::span<char> buffer) override;
  Status NextPart() override;
  Status PutChar(char c) override { return Write({&c, 1}); }
  Status Flush() override;
  Status Write(std::string_view data) override;
  /// Puts the file written in place; kCodecWriteFailed, with write_error_text(), when it cannot
  /// be, or when a write failed before, and then the name stays as it was.
  Status Close() override;
  void Abandon() override;
  std::string_view write_error_text() const override { return write_error_text_.view(); }

  /// The name of the part that the counter stands at, or the name itself without parts.
  ByteString PartName(int counter) const;
  /// The file that is being read, which no part written may replace: creating it would empty the
  /// input before it is read.
  void set_input_file(std::string_view name) { input_file_.Assign(name); }
  /// The file to write is a temporary file that the library has just made for itself, written in
  /// place (ReplacementOptions::own_temporary).
  void set_own_temporary(bool own) { own_temporary_ = own; }

 private:
  Status OpenPart(const ByteString& name);
  /// Whether the folder holds a part of this series numbered above `counter`.
  bool LaterPartExists(int counter) const;
  void FlushBuffer();
  /// Counts the bytes and buffers them, writing out each full buffer.
  void Buffer(std::string_view bytes);
  /// Refills an empty read buffer; false at the end of the file or after a failure.
  bool Refill();

  int* part_counter_;
  bool overwrite_;
  bool own_temporary_ = false;
  int format_;
  CodecOpenMode mode_ = CodecOpenMode::kRead;
  bool has_parts_ = false;
  ByteString prefix_;
  size_t digits_ = 0;
  ByteString name_;
  ByteString input_file_;
  /// Commits the part being written.
  void CommitPart();

  FileHandle file_;
  ReplacementFile out_;
  ByteString write_error_text_;
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

}  // namespace vellumark
