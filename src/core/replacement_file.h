#pragma once

#include <sys/types.h>

#include <string_view>
#include <vector>

#include "core/file_handle.h"

namespace vellumark {

/// The flushes to the disk that an operation writing many files owes once at its end rather than
/// one file at a time. A file that takes a new name waits whole beside it until Flush, which
/// flushes the waiting files, then renames them all, then flushes each folder that gained a name:
/// so a power cut never leaves a short file under its name. A few files are flushed each on its
/// own; past kFewFiles, on Linux, one syncfs(2) of each folder's file system flushes them all,
/// where a flush of each file would commit the file system's journal once a file (100,000
/// members: 108 s of flushes, against 15 s of work). A file that replaced another was flushed
/// before its rename, so that the old file stayed whole until the new one was; only its folder
/// is owed.
class DeferredFlushes {
 public:
  /// Up to this many waiting files are flushed one by one, so that a small operation does not
  /// write out what other processes left in the cache of the whole file system.
  static constexpr size_t kFewFiles = 16;

  DeferredFlushes() = default;
  DeferredFlushes(const DeferredFlushes&) = delete;
  DeferredFlushes& operator=(const DeferredFlushes&) = delete;
  /// An operation that ends without Flush still puts its files in place, on the disk.
  ~DeferredFlushes() { Flush().Ignore(); }

  /// A file that replaced another, flushed before its rename: its folder is owed.
  void AddReplaced(std::string_view file);
  /// A new file, whole and closed at `temp_path` beside `target`, whose name it takes at Flush;
  /// with `overwrite` off, not over a file that exists by then.
  void AddWaiting(std::string_view temp_path, std::string_view target, bool overwrite);
  bool empty() const { return folders_.empty(); }
  /// kWriteFailed when a file cannot be flushed or renamed, or a folder flushed, with ErrorText
  /// naming the first that failed; a waiting file that failed is removed, its target as it was.
  /// Either way the lists are empty afterwards.
  Status Flush();
  const ByteString& error_text() const { return error_text_; }

 private:
  struct Folder {
    ByteString path;
    /// On Linux open from the first file on, so that a syncfs through it reports a write-back
    /// error of any file since; -1 elsewhere.
    int descriptor = -1;
  };
  Folder& FolderFor(std::string_view file);
  /// Flushes the waiting files, or each folder's file system; removes each file that failed,
  /// which the answer marks by its place in the list.
  std::vector<bool> FlushWaiting();
  void RenameWaiting(const std::vector<bool>& failed);
  void Failed(std::string_view what, std::string_view path, int error_number);

  /// For each waiting file: the index of its folder (a byte each of 32 bits, low first), a byte
  /// that is 1 for overwrite, the target's name, a NUL, the temporary file's name and a NUL. Many
  /// small files cost about twice their names here.
  ByteString waiting_;
  size_t waiting_count_ = 0;
  std::vector<Folder> folders_;
  Status result_;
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
  /// Set by an operation that writes many files: a file that takes a new name waits beside it,
  /// whole, and is flushed and renamed when the operation ends.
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
  /// Flushes, closes and renames; kWriteFailed on any failure, with the target as it was. With
  /// `flushes`, a file that takes a new name is closed and handed to them, to be flushed and
  /// renamed at their Flush.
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
