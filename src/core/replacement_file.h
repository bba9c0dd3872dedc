#pragma once

#include <sys/types.h>

#include <string_view>

#include "core/file_handle.h"

namespace vellumark {

/// How a ReplacementFile takes the place of its target.
struct ReplacementOptions {
  /// Off: an existing target is never replaced, not even one that another process makes while
  /// the file is being written; the last step fails with kTargetExists.
  bool overwrite = true;
  /// The permissions of a new target before the umask; a target that existed keeps its own.
  FileAccess access = FileAccess::kShared;
  /// The file holds a secret, such as a private key: it is made readable by its owner alone
  /// (0600), whatever the file that it replaces allowed.
  bool secret = false;
  /// The target is a temporary file that the library has just made for itself, which holds no
  /// one's bytes: it is written in place, without the flushes to the disk.
  bool own_temporary = false;
};

/// The one way the library writes a named file: the bytes go to a temporary file beside the
/// target (same folder, so the same file system), which is flushed to the disk and then renamed
/// over the target, after which the folder is flushed too. Until Commit the target is not
/// touched, so it may be the file that is being read; on any failure, and when the object goes
/// without a Commit, the temporary file is removed and the target is as it was. A process killed
/// midway leaves at most the temporary file, whose name says what it is:
/// ".<name>.vellumark-tmp-<pid>-<n>".
///
/// A symbolic link at the target is refused rather than followed. A device or a pipe at the target
/// is written to directly, since it cannot be replaced. Replacing a file keeps its owner, group
/// and permissions where the process may set them; like any rename, it breaks hard links to the
/// old file, which keep the old bytes.
class ReplacementFile {
 public:
  /// The steps, so that a caller can tell a refusal from a failure.
  enum class Step { kNone, kLink, kCreate, kWrite, kSync, kClose, kRename, kTargetExists, kFolder };

  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile() { Discard(); }

  /// Makes the temporary file. kCannotOpenForWriting when the target is a symbolic link, a
  /// folder, or exists while `overwrite` is off, or when the folder takes no new file.
  Status Open(std::string_view target, ReplacementOptions options = {});
  /// kWriteFailed, as every later Write and Commit, when the file takes no more bytes.
  Status Write(std::string_view data);
  /// Flushes, closes and renames; kWriteFailed on any failure, with the target as it was.
  Status Commit();
  /// Removes the temporary file; the target stays as it was.
  void Discard();

  bool is_open() const { return file_.is_open(); }
  /// The file being written, for code that reads it back or seeks in it. Commit closes it.
  FileHandle& file() { return file_; }
  const ByteString& target() const { return target_; }
  const ByteString& temp_path() const { return temp_path_; }
  /// The step that failed last, and the errno that it gave.
  Step failed_step() const { return failed_step_; }
  int failed_errno() const { return failed_errno_; }
  /// Names the step that failed, the file and the system's reason, as "Cannot write file
  /// /a/b.txt: No space left on device."; empty when nothing failed.
  ByteString ErrorText() const;

 private:
  Status Fail(Step step, int error_number);
  Status OpenDirect();
  Status CreateBeside();
  void KeepOwnerAndMode();
  Status PutInPlace();

  FileHandle file_;
  ByteString target_;
  ByteString temp_path_;
  ReplacementOptions options_;
  /// The target that existed when the file was opened: its owner, group and mode are kept.
  bool target_existed_ = false;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  mode_t mode_ = 0;
  /// A device or a pipe, written to in place.
  bool direct_ = false;
  Step failed_step_ = Step::kNone;
  int failed_errno_ = 0;
};

}  // namespace vellumark
