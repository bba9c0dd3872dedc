#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

/// Disks that fail as a user's do: full, or failing with EIO.
namespace vellumark::test {

/// A folder where no file can grow past `size`, by default a few hundred kilobytes: a tmpfs of
/// that size where the process may mount one (as root), else a limit on the size of every file the
/// process writes (RLIMIT_FSIZE, which the kernel enforces below the file layer with EFBIG). The
/// limit holds only between Fill and the end of the scope, so that the inputs can be made first.
class SmallDisk {
 public:
  static constexpr size_t kSize = 320 * 1024;

  explicit SmallDisk(size_t size = kSize);
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk();

  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  bool is_tmpfs() const { return mounted_; }
  /// From now on the disk is full past its size (a file limit without a tmpfs).
  void Fill();
  /// The disk is large again.
  void Empty();

 private:
  std::string path_;
  size_t size_;
  bool mounted_ = false;
  bool limited_ = false;
  rlimit previous_{};
  void (*handler_)(int) = nullptr;
};

/// While one lives, the system calls named fail with EIO for every file under `folder`, as a
/// network file system reports a write-back error: write, fsync (after which the bytes are still
/// not on the disk) or close (after which the descriptor is closed all the same).
class FailingIo {
 public:
  enum Call { kWrite, kFsync, kClose };
  FailingIo(const std::string& folder, Call call);
  FailingIo(const FailingIo&) = delete;
  FailingIo& operator=(const FailingIo&) = delete;
  ~FailingIo();
  /// How many calls it failed.
  static int failures();
};

/// While one lives, the calls that put files on the disk and give them names (fsync, syncfs,
/// rename, renameat2) are written down, in order, for the files and folders under `folder`:
/// "fsync NAME", "syncfs NAME", "rename FROM TO", with the names relative to `folder` ("." for
/// the folder itself). With `kill_at` the process kills itself (SIGKILL) just before the call
/// of that number, counting from 1, as a power cut or a killed process would stop it.
class CallLog {
 public:
  explicit CallLog(const std::string& folder, int kill_at = 0);
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;
  ~CallLog();
  static std::vector<std::string> calls();
};

/// The names in `folder`, sorted, without "." and "..".
std::string ListNames(const std::string& folder);

}  // namespace vellumark::test
