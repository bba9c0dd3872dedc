/*
 * Moves bytes through a chain of stages that work only when they are read. ReadChunk calls Step
 * until the queue holds something or the stage has ended, and Step runs the Fill of that stage,
 * which may pull from its upstream. An empty chunk from upstream marks the end. Step keeps the
 * first failure and repeats it. The look-ahead methods work on the same queue, before its bytes
 * are delivered.
 */
#include "cms/smime/stream_stage.h"

#include <algorithm>
#include <utility>

#include "core/mime/mime_text.h"
#include "core/string_util.h"

namespace vellumark {

void StreamStage::Attach(std::unique_ptr<StreamStage> upstream) {
  owned_upstream_ = std::move(upstream);
  upstream_ = owned_upstream_.get();
}

Status StreamStage::Read(std::span<char> buffer, int64_t& length) {
  // A length of 0 comes from an empty buffer or a failure and does not mean the end, which is -1.
  length = 0;
  if (buffer.empty()) return Status::Ok();
  ByteString chunk;
  VM_TRY(ReadChunk(chunk, buffer.size()));
  std::ranges::copy(chunk, buffer.begin());
  length = chunk.empty() ? -1 : static_cast<int64_t>(chunk.size());
  return Status::Ok();
}

Status StreamStage::ReadChunk(ByteString& chunk, size_t limit) {
  while (output_.empty() && !ended_) VM_TRY(Step());
  // Copied before Consume, as the view lies in the queue. A queue of 100000 bytes gives 65536
  // under the default limit and 34464 on the next call, without another Step.
  chunk.Assign(output_.view().substr(0, limit));
  output_.Consume(chunk.size());
  if (!chunk.empty() && !dump_context_.empty() && log_target_ && log_target_->IsCapturing())
    log_target_->DumpData(dump_context_, chunk);
  return Status::Ok();
}

Status StreamStage::Drain() {
  ByteString chunk;
  while (Available() > 0) VM_TRY(ReadChunk(chunk));
  return Status::Ok();
}

Status StreamStage::Step() {
  if (failure_.ok()) failure_ = Fill();
  // A stream that failed must never look as if it had ended well.
  if (!failure_.ok()) ended_ = false;
  return failure_;
}

Status StreamStage::Pull(ByteString& chunk) {
  chunk.Resize(0);
  return upstream_ ? Adopt(upstream_->ReadChunk(chunk), *upstream_) : Status::Ok();
}

Status StreamStage::Adopt(Status status, const ConfigurableObject& other) {
  return status.ok() ? status : SetError(status, other.last_error_text());
}

void StreamStage::Log(int level, std::string_view text, std::string_view category) const {
  if (log_target_) log_target_->Log(level, text, category);
}

Status MemorySourceStage::Fill() {
  const std::string_view chunk = rest_.substr(0, kStageChunkSize);
  Emit(chunk);
  rest_.remove_prefix(chunk.size());
  if (rest_.empty()) End();
  return Status::Ok();
}

Status CmsInputStage::Fill() {
  ByteString chunk;
  VM_TRY(Pull(chunk));
  Emit(chunk);
  if (chunk.empty()) End();
  return Status::Ok();
}

Status CmsInputStage::PeekBytes(size_t count, std::string_view& out) {
  while (output().size() < count && !ended()) VM_TRY(Step());
  out = output().view().substr(0, count);
  return Status::Ok();
}

Status CmsInputStage::ReadUntil(std::string_view delimiter, ByteString& out, size_t max_length) {
  for (size_t from = 0;;) {
    const std::string_view text = output().view().substr(0, max_length);
    if (const size_t at = text.find(delimiter, from); at != text.npos) {
      out.Assign(text.substr(0, at + delimiter.size()));
      Skip(out.size());
      return Status::Ok();
    }
    if (text.size() == max_length || ended()) return error::kBadStageInput;
    // A delimiter may be split between two steps, so the search backs up by its length: with 4
    // bytes to find and 10 searched it resumes at 6, early enough for one that starts at 7.
    from = text.size() - std::min(text.size(), delimiter.size());
    VM_TRY(Step());
  }
}

size_t FindHeaderEnd(std::string_view text, size_t& line_break) {
  const size_t crlf = text.find(kHeaderEnd);
  const size_t lf = text.find("\n\n");
  // The earlier of the two wins: in "A: 1" LF LF "B" CR LF CR LF the searches find 4 and 7, and 4
  // is returned with a line break of 1.
  if (lf != std::string_view::npos && (crlf == std::string_view::npos || lf < crlf)) {
    line_break = 1;
    return lf;
  }
  line_break = 2;
  return crlf;
}

Status CmsInputStage::ReadHeaderBlock(ByteString& out, size_t max_length) {
  for (;;) {
    const std::string_view text = output().view().substr(0, max_length);
    size_t line_break = 0;
    // More input only adds later line breaks, so the first empty line found stays the first.
    if (const size_t at = FindHeaderEnd(text, line_break); at != text.npos) {
      out.Assign(text.substr(0, at + 2 * line_break));
      Skip(out.size());
      return Status::Ok();
    }
    if (text.size() == max_length || ended()) return error::kBadStageInput;
    VM_TRY(Step());
  }
}

void CmsInputStage::Unread(std::string_view data) {
  // Joined in a copy first, since Clear drops the bytes that the view shows. A stage that has
  // already ended still delivers them, as ReadChunk looks at the queue first.
  const ByteString all = Concat(data, output().view());
  output().Clear();
  Emit(all);
}

bool CmsInputStage::IsHeaderBlock(std::string_view text, bool allow_folding) {
  if (text.empty()) return false;
  for (bool in_header = false; !text.empty();) {
    std::string_view line;
    SplitAtAny(text, kCrLf, line);
    if (line.empty() || (allow_folding && in_header && IsFoldingBlank(line[0]))) continue;
    const size_t colon = line.find(':');
    const std::string_view name = line.substr(0, colon);
    // A name is printable ASCII without blanks, so "see here: x" counts as content. An odd number
    // of quotes before the colon means that a quoted string is still open there.
    if (colon == line.npos || name.empty() || std::ranges::count(name, '"') % 2 != 0 ||
        !std::ranges::all_of(name, [](char c) { return c > ' ' && c <= '~'; })) {
      return false;
    }
    in_header = true;
  }
  return true;
}

ByteString CompleteHeaderBlock(std::string_view headers) {
  if (headers.empty() || headers.ends_with(kHeaderEnd)) return headers;
  return Concat(headers, headers.ends_with(kCrLf) ? kCrLf : kHeaderEnd);
}

Status SpoolStage::Fill() {
  // The headers are emptied as they are written, so they reach the sink once, ahead of the body
  // and even if that is empty.
  if (!headers_.empty()) VM_TRY(sink_.Write(context_, std::exchange(headers_, {})));
  ByteString chunk;
  VM_TRY(Pull(chunk));
  Emit(chunk);
  if (!chunk.empty()) return sink_.Write(context_, chunk);
  End();
  return Status::Ok();
}

Status FileSinkStage::Open(std::string_view path, bool overwrite) {
  if (file_.Open(path, {.overwrite = overwrite}).ok()) return Status::Ok();
  return SetError(error::kFailed,
                  Concat("Could not open file '", path, "' for writing. ", file_.ErrorText()));
}

Status FileSinkStage::Write(std::string_view data) {
  if (file_.Write(data).ok()) return Status::Ok();
  return SetError(error::kFailed, file_.ErrorText());
}

Status FileSinkStage::Close() {
  // With no file open there is nothing to commit, which lets SmimeReader::ReadMessage call this
  // also when the output stays in memory.
  if (!file_.is_open() || file_.Commit().ok()) return Status::Ok();
  return SetError(error::kFailed, file_.ErrorText());
}

}  // namespace vellumark
