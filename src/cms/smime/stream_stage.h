#pragma once

#include <memory>
#include <span>

#include "cms/errors.h"
#include "core/byte_queue.h"
#include "core/configurable_object.h"
#include "core/file_handle.h"
#include "core/replacement_file.h"
#include "core/string_util.h"

namespace vellumark {

/// The most that one stage takes from another at a time.
inline constexpr size_t kStageChunkSize = 65536;
/// A longer header block inside a layer counts as content.
inline constexpr size_t kMaxInnerHeaderSize = 4096;
inline constexpr std::string_view kHeaderEnd = "\r\n\r\n";

/// Where the first empty line of `text` starts (the line break before it) and how long each of
/// its line breaks is (2 for CR LF, 1 for LF); npos when there is none.
size_t FindHeaderEnd(std::string_view text, size_t& line_break);

/// How stages report to the owner of their chain.
class StageLogTarget {
 public:
  /// Whether the owner wants copies of the data and dumps of the CMS structures.
  virtual bool IsCapturing() const = 0;
  virtual int GetLogLevel() const = 0;
  virtual void Log(int level, std::string_view text, std::string_view category) = 0;
  /// What a reading stage has just delivered. `context` is ".decrypt" or ".verify".
  virtual void DumpData(std::string_view context, std::string_view data) = 0;

 protected:
  ~StageLogTarget() = default;
};

/// A log target that also takes whole layers of a message.
class StageSink : public StageLogTarget {
 public:
  virtual Status Write(std::string_view context, std::string_view data) = 0;

 protected:
  ~StageSink() = default;
};

/// One link of a chain that delivers bytes on demand: reading the last stage makes each pull from
/// the one before it, its upstream. A stage serves one message. After a failure it delivers what it
/// had made until then, and from there on only that failure, with the text of the stage at fault.
class StreamStage : public ConfigurableObject {
 public:
  StreamStage() = default;
  StreamStage(const StreamStage&) = delete;
  StreamStage& operator=(const StreamStage&) = delete;

  /// Borrows the upstream, or owns it.
  void Attach(StreamStage& upstream) { upstream_ = &upstream; }
  void Attach(std::unique_ptr<StreamStage> upstream);
  void set_log_target(StageLogTarget* target) { log_target_ = target; }

  /// Positive until the stream has ended; no more than that can be told from it.
  size_t Available() const { return output_.size() + (ended_ ? 0 : 1); }
  /// `length` is the number of bytes delivered, or -1 at the end.
  Status Read(std::span<char> buffer, int64_t& length);
  /// Replaces `chunk` with the next bytes, at most `limit`. It is empty only at the end.
  Status ReadChunk(ByteString& chunk, size_t limit = kStageChunkSize);
  /// Reads to the end and drops the bytes, so that the checks at the end are made.
  Status Drain();
  /// A stage forgets what it has delivered, so none can go back: this always fails.
  Status Rewind() { return SetError(error::kUnsupportedStageUse, "Mark/Reset not supported."); }

 protected:
  /// One step of the stage's work. It need not Emit anything; the last step calls End.
  virtual Status Fill() = 0;
  /// Calls Fill, unless the stage has failed.
  Status Step();

  void Emit(std::string_view data) { output_.Append(data); }
  void End() { ended_ = true; }
  bool ended() const { return ended_; }
  ByteQueue& output() { return output_; }
  StreamStage* upstream() const { return upstream_; }

  /// ReadChunk on the upstream. A stage without one has no input.
  Status Pull(ByteString& chunk);
  /// Returns `status`, and if it is a failure takes over the text of `other`.
  Status Adopt(Status status, const ConfigurableObject& other);

  StageLogTarget* log_target() const { return log_target_; }
  void Log(int level, std::string_view text, std::string_view category = "INFO") const;
  /// Makes the stage show what it delivers to a log target that is capturing.
  void set_dump_context(std::string_view context) { dump_context_ = context; }

 private:
  StreamStage* upstream_ = nullptr;
  std::unique_ptr<StreamStage> owned_upstream_;
  StageLogTarget* log_target_ = nullptr;
  std::string_view dump_context_;
  ByteQueue output_;
  bool ended_ = false;
  Status failure_;
};

/// Delivers bytes that the caller keeps.
class MemorySourceStage : public StreamStage {
 public:
  explicit MemorySourceStage(std::string_view data = {}) : rest_(data) {}
  void Open(std::string_view data) { rest_ = data; }

 private:
  Status Fill() override;

  std::string_view rest_;
};

/// A stage whose consumer can look ahead. On its own it passes its upstream's bytes on.
class CmsInputStage : public StreamStage {
 public:
  /// Shows the next `count` bytes, or all that are left if those are fewer, until the next call.
  Status PeekBytes(size_t count, std::string_view& out);
  /// Takes the bytes up to and including the delimiter. kBadStageInput, and nothing is taken,
  /// unless it ends within `max_length` bytes.
  Status ReadUntil(std::string_view delimiter, ByteString& out, size_t max_length = SIZE_MAX);
  /// Reads through the first empty line, whose line ends are CR LF or, as Unix mail stores
  /// messages, LF alone (RFC 5322 readers take both); kBadStageInput when none comes within
  /// `max_length` bytes.
  Status ReadHeaderBlock(ByteString& out, size_t max_length);
  void Skip(size_t count) { output().Consume(count); }
  /// Puts bytes back in front of those that wait.
  void Unread(std::string_view data);

  /// Whether every line that is not empty starts with a header name and a colon.
  static bool IsHeaderBlock(std::string_view text, bool allow_folding = false);

 protected:
  Status Fill() override;
};

/// Header lines, completed to end in an empty line. No lines stay no lines.
ByteString CompleteHeaderBlock(std::string_view headers);

/// Passes its upstream's bytes on and copies them to a sink, after a header block.
class SpoolStage : public StreamStage {
 public:
  SpoolStage(StageSink& sink, std::string_view context, std::string_view headers)
      : sink_(sink), context_(context), headers_(CompleteHeaderBlock(headers)) {}

 private:
  Status Fill() override;

  StageSink& sink_;
  ByteString context_;
  ByteString headers_;
};

/// The file at the end of a chain, written beside its name (ReplacementFile): it takes the name
/// at Close, and Discard or a failure leaves whatever was there.
class FileSinkStage : public ConfigurableObject {
 public:
  /// A symbolic link at the name is refused, and without `overwrite` any file there.
  Status Open(std::string_view path, bool overwrite = true);
  /// A file that cannot take the bytes (a full disk) fails with a text that names the step, the
  /// file and the system's reason.
  Status Write(std::string_view data);
  Status Close();
  void Discard() { file_.Discard(); }

 private:
  ReplacementFile file_;
};

}  // namespace vellumark
