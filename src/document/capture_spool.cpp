#include "document/capture_spool.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <utility>

#include "core/file_system.h"

namespace vellumark {
namespace {

std::atomic<unsigned> fork_count{0};

void CountFork() { fork_count.fetch_add(1, std::memory_order_relaxed); }

/// How many forks the process has made or come from: both sides count one, so that neither goes
/// on writing to a file that the other shares.
unsigned ForkCount() {
  static const bool registered = pthread_atfork(nullptr, &CountFork, &CountFork) == 0;
  (void)registered;
  return fork_count.load(std::memory_order_relaxed);
}

Status CreateUnnamedFile(std::string_view folder, const OwnedObject& reporter, FileHandle& out) {
  ByteString path;
  if (MakeTempFileName("hlvpdf", folder.empty() ? SystemTempFolder() : folder, path).ok()) {
    const bool opened = out.CreateOrOpen(path, /*truncate=*/false).ok();
    // An open file outlives its name (POSIX unlink()), so that not even a crash leaves the bytes
    // behind.
    if (RemoveFile(path).ok() && opened) return Status::Ok();
    out.Close().Ignore();
  }
  return reporter.SetError(error::kCannotCreateTempFile,
                           "Failed to create temporary file. Cannot open file to write.");
}

}  // namespace

/// One file of a spool, the spans that its captures hold, and the host stream through which the
/// PdfDataStream of those captures reads it: with a position of its own, by pread, since a
/// descriptor shares its position with the other process after a fork.
class SpoolFile final : public DataStream {
 public:
  SpoolFile(FileHandle file, std::string_view folder, ConfigurableObject* owner)
      : file_(std::move(file)), folder_(folder), forks_(ForkCount()), reader_(owner) {
    reader_.Open(*this);
  }
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;
  ~SpoolFile() override { CloseFile(); }

  int64_t Read(std::span<char> buffer) override {
    size_t count = 0;
    if (!file_.ReadAt(position_, buffer, count).ok()) return -1;
    position_ += static_cast<int64_t>(count);
    return static_cast<int64_t>(count);
  }
  int64_t Write(std::string_view /*data*/) override { return -1; }
  int64_t Seek(int64_t offset, SeekOrigin origin) override {
    const int64_t base =
        origin == SeekOrigin::kBegin ? 0 : (origin == SeekOrigin::kCurrent ? position_ : end_);
    if (offset < -base) return -1;
    return position_ = base + offset;
  }
  /// What the spans take up; bytes past it belong to a capture still being written.
  int64_t GetSize() override { return end_; }
  bool IsWritable() override { return false; }

  PdfDataStream& reader() { return reader_; }
  /// Whether this process may write to the file and free its spans.
  bool is_own() const { return file_.is_open() && forks_ == ForkCount(); }
  bool TakesCaptures(std::string_view folder) const { return is_own() && folder_ == folder; }

  /// A descriptor of its own for `out`, whose failures then close it and not the file, placed at
  /// the end; one capture is written at a time.
  Status OpenWriter(PdfDataStream& out, int64_t& start) {
    FileHandle copy;
    if (writing_ || !file_.Duplicate(copy).ok()) {
      return out.SetError(error::kCannotOpenForWriting, "Cannot open file to write.");
    }
    out.OpenFile(std::move(copy));
    VM_TRY(out.Seek(end_));
    writing_ = true;
    start = end_;
    return Status::Ok();
  }
  void Commit(int64_t start, int64_t end) {
    writing_ = false;
    if (end > start) spans_[start] = end - start;
    end_ = std::max(end_, end);
    Refresh();
  }
  void Rollback(int64_t start) {
    writing_ = false;
    ShrinkTo(start);
  }
  void Release(int64_t offset, int64_t length) {
    if (length <= 0 || spans_.erase(offset) == 0 || !is_own()) return;
    if (offset + length < end_ || writing_) {
      file_.FreeRange(offset, length);
      return;
    }
    // The last span goes, and with it the holes before it back to the span that is now last.
    ShrinkTo(spans_.empty() ? 0 : spans_.rbegin()->first + spans_.rbegin()->second);
  }
  void CloseFile() {
    reader_.Close().Ignore();
    file_.Close().Ignore();
    spans_.clear();
    end_ = 0;
  }

 private:
  void ShrinkTo(int64_t size) {
    if (!is_own()) return;
    // A file that cannot be cut keeps the bytes, which the next capture then writes over.
    if (ftruncate(file_.descriptor(), size) != 0) file_.FreeRange(size, end_ - size);
    end_ = size;
    Refresh();
  }
  /// A read window or a size that the reader holds may predate what was written or cut.
  void Refresh() { reader_.Open(*this); }

  FileHandle file_;
  ByteString folder_;
  unsigned forks_;
  PdfDataStream reader_;
  std::map<int64_t, int64_t> spans_;
  int64_t end_ = 0;
  int64_t position_ = 0;
  bool writing_ = false;
};

namespace {

/// The bytes of one capture, which it gives back when the last stream that reads it goes.
struct CaptureSpan {
  CaptureSpan(std::shared_ptr<SpoolFile> owner, int64_t start, int64_t count)
      : file(std::move(owner)), offset(start), length(count) {}
  CaptureSpan(const CaptureSpan&) = delete;
  CaptureSpan& operator=(const CaptureSpan&) = delete;
  ~CaptureSpan() { file->Release(offset, length); }

  std::shared_ptr<SpoolFile> file;
  int64_t offset;
  int64_t length;
};

}  // namespace

CaptureSpool::Writer::~Writer() {
  if (!file_) return;
  stream_.Close().Ignore();
  file_->Rollback(start_);
}

Status CaptureSpool::Writer::Commit(std::shared_ptr<PdfDataStream>& out, int64_t& offset,
                                    int64_t& length) {
  const int64_t end = stream_.position();
  // A delayed write error of the file shows here; the destructor then gives the bytes back.
  VM_TRY(stream_.Close());
  file_->Commit(start_, end);
  auto span = std::make_shared<CaptureSpan>(std::exchange(file_, nullptr), start_, end - start_);
  PdfDataStream& reader = span->file->reader();
  out = std::shared_ptr<PdfDataStream>(std::move(span), &reader);
  offset = start_;
  length = end - start_;
  return Status::Ok();
}

Status CaptureSpool::Begin(std::string_view folder, ConfigurableObject* owner, Writer& out) {
  out.stream_.set_owner(owner);
  if (!file_ || !file_->TakesCaptures(folder)) {
    FileHandle file;
    VM_TRY(CreateUnnamedFile(folder, out.stream_, file));
    file_ = std::make_shared<SpoolFile>(std::move(file), folder, owner);
    std::erase_if(files_, [](const std::weak_ptr<SpoolFile>& kept) { return kept.expired(); });
    files_.push_back(file_);
  }
  VM_TRY(file_->OpenWriter(out.stream_, out.start_));
  out.file_ = file_;
  return Status::Ok();
}

void CaptureSpool::Close() {
  for (const auto& kept : files_) {
    if (const std::shared_ptr<SpoolFile> file = kept.lock()) file->CloseFile();
  }
  files_.clear();
  file_ = nullptr;
}

}  // namespace vellumark
