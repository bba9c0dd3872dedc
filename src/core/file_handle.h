#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/data_stream.h"

namespace vellumark {

/// Who may read a file that is created, before the umask applies.
enum class FileAccess { kShared = 0666, kOwnerOnly = 0600 };

/// One file descriptor. Opening closes the file that was open, and so does a failed read or write
/// at the position, after which every operation gives kFileNotOpen. No operation sets an error
/// text.
class FileHandle {
 public:
  FileHandle() = default;
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  ~FileHandle() { Close().Ignore(); }

  Status OpenRead(std::string_view path, int64_t offset = 0);
  /// Creates or empties the file and opens it for writing.
  Status Create(std::string_view path, FileAccess access = FileAccess::kShared);
  /// As Create, but fails on a symbolic link rather than writing where it points.
  Status CreateNoFollow(std::string_view path, FileAccess access = FileAccess::kShared);
  /// Opens for reading and writing; a missing file is created.
  Status CreateOrOpen(std::string_view path, bool truncate);
  /// As CreateOrOpen, but fails when the name is taken, be it by a symbolic link.
  Status CreateExclusive(std::string_view path, FileAccess access = FileAccess::kShared);
  /// Opens for reading and writing at the end; a missing file is created with `access`. A symbolic
  /// link at the name is not followed (errno ELOOP), and anything but a regular file or a
  /// character device is refused (ENODEV) without blocking.
  Status OpenAppend(std::string_view path, FileAccess access = FileAccess::kShared);
  /// For a log, whose name may lie in a folder that others write to: appends (O_APPEND, so that
  /// lines of several writers stay whole) to a regular file of the process's own user, created
  /// with `access` when missing. A symbolic link at the name is not followed, and a FIFO, a device
  /// or a file of another user is refused (errno ELOOP, ENODEV or EPERM) without blocking.
  Status OpenLog(std::string_view path, FileAccess access = FileAccess::kOwnerOnly);
  /// Opens a character device (/dev/null, a terminal) for writing; anything else at the name fails
  /// with errno ENODEV, and a FIFO without a reader does not block the call. `follow_links` for the
  /// system's own names such as /dev/stdout.
  Status OpenCharacterDevice(std::string_view path, bool follow_links);
  /// Opens a regular file only to flush it: no link followed, nothing else opened.
  Status OpenFlushable(std::string_view path);
  /// kWriteFailed when the system reports a delayed write error.
  Status Close();

  bool is_open() const { return descriptor_ >= 0; }
  /// -1 when closed; for the calls that this class does not wrap (fchmod, fchown).
  int descriptor() const { return descriptor_; }
  /// Waits until the written bytes are on the disk (fsync); kWriteFailed with the errno set
  /// otherwise. A device or pipe that cannot be flushed is no failure.
  Status Sync();

  /// `count` is less than asked only at the end of the file.
  Status Read(std::span<char> buffer, size_t& count);
  Status ReadExact(std::span<char> buffer);
  /// Writes all of the data or fails.
  Status Write(std::string_view data);
  /// The new position, or -1.
  int64_t Seek(int64_t offset, SeekOrigin origin);
  /// -1 on failure.
  int64_t GetSize() const;
  Status Truncate(int64_t size);
  /// Sets aside disk space for the first `size` bytes without changing the file's size, where the
  /// file system can; a hint whose failure changes nothing.
  void Preallocate(int64_t size);
  /// Gives back the disk space of `length` bytes from `offset`, which then read as zeros, without
  /// changing the file's size, where the file system can punch a hole; a hint like Preallocate.
  void FreeRange(int64_t offset, int64_t length);

  // Reads and writes at an offset leave the position alone, which a descriptor shares with its
  // duplicates and, after a fork, with the other process. Their failures leave the file open.

  /// `count` is less than asked only at the end of the file.
  Status ReadAt(int64_t offset, std::span<char> buffer, size_t& count) const;
  /// A second descriptor of the same open file (dup), closed on exec like the first.
  Status Duplicate(FileHandle& out) const;

  static bool IsReadable(std::string_view path);
  static Status ReadFile(std::string_view path, StringBase& out);
  static Status WriteFile(std::string_view path, std::string_view data,
                          FileAccess access = FileAccess::kShared);

 private:
  Status Open(std::string_view path, int flags, FileAccess access, Status failure);
  /// Closes the file unless it is of `type` (S_IFREG, S_IFCHR), errno ENODEV, and with `own_user`
  /// unless the process's user owns it, errno EPERM; a file kept blocks again.
  Status Keep(unsigned type, bool own_user);
  Status CloseAfter(Status failure);

  int descriptor_ = -1;
};

}  // namespace vellumark
