/*
 * Owns one POSIX descriptor, with -1 for none. The openers pass through Open, which closes what
 * was held, retries an interrupted call and turns failure into the code its caller chose. Those
 * that accept only some kinds of file then pass through Keep, which examines the opened descriptor
 * and not the name, so a name that changes meanwhile cannot mislead it. Transfers loop over short
 * counts and interruptions. Read, ReadExact, Write and Truncate close the file through CloseAfter
 * when they fail, while ReadAt and Sync leave it open.
 */
#include "core/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace vellumark {

FileHandle::FileHandle(FileHandle&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this test a move onto itself would close the file and keep -1.
  if (this != &other) {
    Close().Ignore();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

Status FileHandle::Open(std::string_view path, int flags, FileAccess access, Status failure) {
  Close().Ignore();
  // open needs a terminating NUL, which a string_view does not promise. The mode matters only when
  // O_CREAT makes the file.
  const ByteString terminated = path;
  do {
    descriptor_ = open(terminated.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(access));
  } while (descriptor_ < 0 && errno == EINTR);
  return is_open() ? Status::Ok() : failure;
}

Status FileHandle::OpenRead(std::string_view path, int64_t offset) {
  VM_TRY(Open(path, O_RDONLY, FileAccess::kShared, error::kCannotOpenForReading));
  // Offset 0 skips the seek, so a pipe, which cannot seek, still opens. After a failed seek the
  // file stays open until the handle closes it.
  return offset == 0 || Seek(offset, SeekOrigin::kBegin) >= 0 ? Status::Ok() : error::kSeekFailed;
}

Status FileHandle::Create(std::string_view path, FileAccess access) {
  return Open(path, O_WRONLY | O_CREAT | O_TRUNC, access, error::kCannotOpenForWriting);
}

Status FileHandle::CreateNoFollow(std::string_view path, FileAccess access) {
  return Open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, access,
              error::kCannotOpenForWriting);
}

Status FileHandle::CreateOrOpen(std::string_view path, bool truncate) {
  return Open(path, O_RDWR | O_CREAT | (truncate ? O_TRUNC : 0), FileAccess::kShared,
              error::kCannotOpenForWriting);
}

Status FileHandle::CreateExclusive(std::string_view path, FileAccess access) {
  return Open(path, O_RDWR | O_CREAT | O_EXCL, access, error::kCannotOpenForWriting);
}

Status FileHandle::OpenAppend(std::string_view path, FileAccess access) {
  // As every writer: no link at the name followed, and no FIFO or socket that a stranger left
  // there handed the bytes or left to block the call (O_NONBLOCK until the look). A character
  // device (/dev/null) is what a caller names on purpose.
  VM_TRY(
      Open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, access, error::kCannotOpenForWriting));
  struct stat info {};
  // Keep accepts one type, so the look decides which to ask for: a character device is held to
  // S_IFCHR, everything else to S_IFREG. If this fstat fails, Keep repeats it and reports the
  // reason.
  const bool device = fstat(descriptor_, &info) == 0 && S_ISCHR(info.st_mode);
  VM_TRY(Keep(device ? S_IFCHR : S_IFREG, false));
  // The position is set to the end once, without O_APPEND, so a later Seek moves where the next
  // write goes.
  return device || Seek(0, SeekOrigin::kEnd) >= 0 ? Status::Ok() : error::kSeekFailed;
}

Status FileHandle::Keep(unsigned type, bool own_user) {
  struct stat info {};
  int error_number = 0;
  if (fstat(descriptor_, &info) != 0) {
    error_number = errno;
  } else if ((info.st_mode & S_IFMT) != type) {
    error_number = ENODEV;
  } else if (own_user && info.st_uid != geteuid()) {
    // A file that another user owns (planted in /tmp, or a hard link to theirs) is not the one
    // that the caller asked for.
    error_number = EPERM;
  }
  if (error_number != 0) {
    // Close may overwrite errno, so the reason is put back after it.
    Close().Ignore();
    errno = error_number;
    return error::kCannotOpenForWriting;
  }
  // O_NONBLOCK served the open alone: writes wait as they always do.
  const int flags = fcntl(descriptor_, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) fcntl(descriptor_, F_SETFL, flags & ~O_NONBLOCK);
  return Status::Ok();
}

Status FileHandle::OpenLog(std::string_view path, FileAccess access) {
  // O_NOFOLLOW fails on a link with ELOOP; O_NONBLOCK keeps a FIFO without a reader from
  // holding the call, and the look after the open refuses it and any device.
  VM_TRY(Open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK, access,
              error::kCannotOpenForWriting));
  return Keep(S_IFREG, true);
}

Status FileHandle::OpenCharacterDevice(std::string_view path, bool follow_links) {
  VM_TRY(Open(path, O_WRONLY | O_NONBLOCK | (follow_links ? 0 : O_NOFOLLOW), FileAccess::kShared,
              error::kCannotOpenForWriting));
  return Keep(S_IFCHR, false);
}

Status FileHandle::OpenFlushable(std::string_view path) {
  VM_TRY(Open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK, FileAccess::kShared,
              error::kCannotOpenForReading));
  return Keep(S_IFREG, false);
}

Status FileHandle::Close() {
  if (!is_open()) return Status::Ok();
  // The member becomes -1 before the result is known, so a failed close is not tried again: Linux
  // has released the number even after EINTR, and by then another thread may hold it.
  const bool closed = close(std::exchange(descriptor_, -1)) == 0 || errno == EINTR;
  return closed ? Status::Ok() : error::kWriteFailed;
}

Status FileHandle::Sync() {
  if (!is_open()) return error::kFileNotOpen;
  int result = 0;
  do {
    result = fsync(descriptor_);
  } while (result != 0 && errno == EINTR);
  // fsync gives EINVAL for a descriptor that cannot be flushed, such as a pipe.
  return result == 0 || errno == EINVAL || errno == EROFS ? Status::Ok() : error::kWriteFailed;
}

Status FileHandle::CloseAfter(Status failure) {
  // The caller may still tell the reason (ENOSPC, EIO) after the close.
  const int error_number = errno;
  Close().Ignore();
  errno = error_number;
  return failure;
}

Status FileHandle::Read(std::span<char> buffer, size_t& count) {
  count = 0;
  if (!is_open()) return error::kFileNotOpen;
  // One read may return less than asked: of 10 bytes, 4 may come first and 6 on the next turn. An
  // interrupted read passes all three tests and is repeated; only 0 means the end of the file.
  while (count < buffer.size()) {
    const ssize_t result = read(descriptor_, buffer.data() + count, buffer.size() - count);
    if (result == 0) break;
    if (result < 0 && errno != EINTR) return CloseAfter(error::kReadFailed);
    if (result > 0) count += result;
  }
  return Status::Ok();
}

Status FileHandle::ReadExact(std::span<char> buffer) {
  size_t count = 0;
  VM_TRY(Read(buffer, count));
  // The bytes that did arrive stay in the buffer, but the caller is not told how many.
  return count == buffer.size() ? Status::Ok() : CloseAfter(error::kShortRead);
}

Status FileHandle::Write(std::string_view data) {
  if (!is_open()) return error::kFileNotOpen;
  while (!data.empty()) {
    const ssize_t result = write(descriptor_, data.data(), data.size());
    if (result < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure, as repeating it might never end. What earlier turns wrote
    // stays in the file.
    if (result <= 0) return CloseAfter(error::kWriteFailed);
    data.remove_prefix(result);
  }
  return Status::Ok();
}

int64_t FileHandle::Seek(int64_t offset, SeekOrigin origin) {
  // Indexed by the value of SeekOrigin, so the entries must stand in the order of its enumerators.
  constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  return lseek(descriptor_, offset, kWhence[static_cast<int>(origin)]);
}

int64_t FileHandle::GetSize() const {
  struct stat info;
  return fstat(descriptor_, &info) == 0 ? info.st_size : -1;
}

void FileHandle::Preallocate(int64_t size) {
#ifdef FALLOC_FL_KEEP_SIZE
  // Space taken in one step, where a file system that allocates late (ext4) would otherwise
  // reserve it for each page as it is written.
  if (is_open() && size > 0) fallocate(descriptor_, FALLOC_FL_KEEP_SIZE, 0, size);
#else
  (void)size;
#endif
}

void FileHandle::FreeRange(int64_t offset, int64_t length) {
#ifdef FALLOC_FL_PUNCH_HOLE
  if (is_open() && offset >= 0 && length > 0) {
    // The kernel accepts FALLOC_FL_PUNCH_HOLE only together with FALLOC_FL_KEEP_SIZE.
    fallocate(descriptor_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, length);
  }
#else
  (void)offset;
  (void)length;
#endif
}

Status FileHandle::ReadAt(int64_t offset, std::span<char> buffer, size_t& count) const {
  count = 0;
  if (!is_open()) return error::kFileNotOpen;
  while (count < buffer.size()) {
    // The offset advances with the count: a read at 100 that yields 40 bytes goes on at 140.
    const ssize_t result = pread(descriptor_, buffer.data() + count, buffer.size() - count,
                                 offset + static_cast<int64_t>(count));
    if (result == 0) break;
    if (result < 0 && errno != EINTR) return error::kReadFailed;
    if (result > 0) count += result;
  }
  return Status::Ok();
}

Status FileHandle::Duplicate(FileHandle& out) const {
  // `out` is closed even if this handle turns out to be closed, and must not be this handle
  // itself, whose descriptor would be gone before the copy.
  out.Close().Ignore();
  if (!is_open()) return error::kFileNotOpen;
  out.descriptor_ = fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
  return out.is_open() ? Status::Ok() : error::kCannotOpenForWriting;
}

Status FileHandle::Truncate(int64_t size) {
  if (!is_open()) return error::kFileNotOpen;
  // ftruncate does not move the position: a write from beyond the new end leaves a gap that reads
  // as zeros.
  return ftruncate(descriptor_, size) == 0 ? Status::Ok() : CloseAfter(error::kWriteFailed);
}

// The temporary handle closes the file at once. A directory also opens for reading on Linux and so
// gives true.
bool FileHandle::IsReadable(std::string_view path) { return FileHandle().OpenRead(path).ok(); }

Status FileHandle::ReadFile(std::string_view path, StringBase& out) {
  FileHandle file;
  VM_TRY(file.OpenRead(path));
  const int64_t size = file.GetSize();
  if (size < 0) return error::kReadFailed;
  out.Clear();
  out.Resize(size);
  // The size was taken before the read: a file that has shrunk since gives kShortRead and an empty
  // `out`, and one that has grown is cut at the old size. If the open fails, `out` keeps its
  // content.
  const Status status = file.ReadExact(out);
  if (!status.ok()) out.Clear();
  return status;
}

Status FileHandle::WriteFile(std::string_view path, std::string_view data, FileAccess access) {
  FileHandle file;
  VM_TRY(file.Create(path, access));
  VM_TRY(file.Write(data));
  // The result of the close is returned because a delayed write error may show only here. The old
  // content went when the file was opened, so a failure can leave a partial file.
  return file.Close();
}

}  // namespace vellumark
