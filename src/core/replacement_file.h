#pragma once

#include <sys/types.h>

#include <string_view>
#include <vector>

#include "core/file_handle.h"

namespace vellumark {

/// The flushes to the disk that an operation writing many files owes once at its end rather than
/// one file at a time: each file that took a new name, then each folder that gained one; on Linux
/// one syncfs(2) of each folder's file system, where a flush of each file would commit the file
/// system's journal once a file (100,000 members: 108 s of flushes, against 15 s of work). Until
/// Flush a power cut may lose such a file, or leave it short under its name; the files that were
/// replaced are not among them, as they are flushed before the rename, so that an old file stays
/// whole until the new one is.
class DeferredFlushes {
 public:
  DeferredFlushes() = default;
  DeferredFlushes(const DeferredFlushes&) = delete;
  DeferredFlushes& operator=(const DeferredFlushes&) = delete;
  /// An operation that ends without Flush still leaves its files on the disk.
  ~DeferredFlushes() { Flush().Ignore(); }

  /// A file now in place under `file`; `file_flushed` when it was flushed before its rename, so
  /// that only its folder is owed.
  void Add(std::string_view file, bool file_flushed);
  bool empty() const { return folders_.empty(); }
  /// kWriteFailed when a file or folder cannot be flushed, with ErrorText naming it; either way
  /// the list is empty afterwards.
  Status Flush();
  const ByteString& error_text() const { return error_text_; }

 private:
  struct Folder {
    ByteString path;
    /// Open from the first file on, where the whole file system is flushed through it; -1 where
    /// each file is flushed.
    int descriptor = -1;
  };
  /// For each file whose folder has no descriptor, the index of its folder (a byte each of 32
  /// bits, low first), its name and a NUL: many small files cost about their names here.
  ByteString files_;
  std::vector<Folder> folders_;
  ByteString error_text_;
};

/// How a ReplacementFile takes the place of its target.
struct ReplacementOptions {
  /// Off: an existing target is never replaced, not even one that another process makes while
  /// the file is being written; the last step fails with kTargetExists.
  bool overwrite = true;
  /// The permissions of a new target before the umask; a target that existed keeps its own.
  FileAccess access = FileAccess::kShared;
  /// The file holds a secret, such as a private key: it is made readable by its owner alone
  /// (0600), whatever the file that it replaces allowed, and stays the process's own rather than
  /// taking the owner of that file.
  bool secret = false;
  /// The target is a temporary file that the library has just made for itself, which holds no
  /// one's bytes: it is written in place, without the flushes to the disk.
  bool own_temporary = false;
  /// Set by an operation that writes many files: a file that takes a new name is renamed without
  /// a flush of its own, and is flushed with its folder when the operation ends.
  DeferredFlushes* flushes = nullptr;
};

/// The one way the library writes a named file: the bytes go to a temporary file beside the
/// target (same folder, so the same file system), which is flushed to the disk and then renamed
/// over the target, after which the folder is flushed too. Until Commit the target is not
/// touched, so it may be the file that is being read; on any failure, and when the object goes
/// without a Commit, the temporary file is removed and the target is as it was. A process killed
/// midway leaves at most the temporary file, whose name says what it is:
/// ".<name>.vellumark-tmp-<pid>-<random>"; a name that is taken is never opened, another is drawn.
///
/// A symbolic link at the target is refused rather than followed, and so is anything else that is
/// not a regular file (a FIFO, a socket, a block device), which a write in place would hand to
/// whoever made it or leave blocked for good. A character device that the caller names (/dev/null,
/// or /dev/stdout where it leads to one) is written to in place, unless the file holds a secret.
/// Replacing a file keeps its owner, group
/// and permissions where the process may set them; like any rename, it breaks hard links to the
/// old file, which keep the old bytes.
class ReplacementFile {
 public:
  /// The steps, so that a caller can tell a refusal from a failure.
  enum class Step {
    kNone,
    kLink,
    kNotRegular,
    kCreate,
    kWrite,
    kSync,
    kClose,
    kRename,
    kTargetExists,
    kFolder
  };

  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile() { Discard(); }

  /// Makes the temporary file. kCannotOpenForWriting when the target is a symbolic link, a
  /// folder or another file that is not regular, or exists while `overwrite` is off, or when the
  /// folder takes no new file. Never blocks, whatever stands at the target.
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
  Status OpenDevice(bool through_link);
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
  /// A character device, or the library's own temporary file, written to in place.
  bool direct_ = false;
  /// What the target was when it was refused, for the text: "a FIFO", "a socket".
  const char* kind_ = "";
  Step failed_step_ = Step::kNone;
  int failed_errno_ = 0;
};

}  // namespace vellumark
