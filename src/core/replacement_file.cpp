#include "core/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/file_system.h"

namespace vellumark {
namespace {

/// Leaves room in a name of NAME_MAX (255) bytes for the dot, the marker and the numbers.
constexpr size_t kMaxStemLength = 160;
constexpr int kNameAttempts = 100;
constexpr mode_t kModeBits = 07777;

std::string_view FolderOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string_view NameOf(std::string_view path) { return path.substr(FolderOf(path).size()); }

/// A file that is in place is on the disk only once its folder's entry is (fsync(2)). It runs
/// after the rename, where running out of memory would report a failure of a file in place, so
/// the name stays off the heap.
int SyncFolder(std::string_view folder) {
  if (folder.size() >= PATH_MAX) return ENAMETOOLONG;
  const InlineString<PATH_MAX> name(folder.empty() ? std::string_view(".") : folder);
  const int descriptor = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return errno;
  int result = 0;
  do {
    result = fsync(descriptor);
  } while (result != 0 && errno == EINTR);
  const int error_number = result == 0 || errno == EINVAL ? 0 : errno;
  close(descriptor);
  return error_number;
}

/// Moves `from` to `to` unless `to` exists, even if it came into being a moment ago: a rename
/// that refuses to replace (Linux 3.15), else a hard link, which fails on an existing name, and
/// the removal of the old name. A file system that has neither (FAT) gets an empty file claimed
/// exclusively under the name, which the rename then replaces: never a file of someone else's.
int RenameNoReplace(const ByteString& from, const ByteString& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return 0;
  }
  if (errno == EEXIST || (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)) return errno;
  const int claim = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (claim < 0) return errno;
  close(claim);
  if (rename(from.c_str(), to.c_str()) == 0) return 0;
  const int error_number = errno;
  unlink(to.c_str());
  return error_number;
}

}  // namespace

Status ReplacementFile::Fail(Step step, int error_number) {
  failed_step_ = step;
  failed_errno_ = error_number;
  file_.Close().Ignore();
  if (!temp_path_.empty() && !direct_) RemoveFile(temp_path_).Ignore();
  temp_path_.Clear();
  return step == Step::kLink || step == Step::kCreate || step == Step::kTargetExists
             ? error::kCannotOpenForWriting
             : error::kWriteFailed;
}

Status ReplacementFile::Open(std::string_view target, ReplacementOptions options) {
  Discard();
  target_.Assign(target);
  options_ = options;
  failed_step_ = Step::kNone;
  failed_errno_ = 0;
  target_existed_ = direct_ = false;
  if (target.empty() || target.ends_with('/')) return Fail(Step::kCreate, EISDIR);
  struct stat info {};
  if (lstat(target_.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) return Fail(Step::kLink, ELOOP);
    if (S_ISDIR(info.st_mode)) return Fail(Step::kCreate, EISDIR);
    if (!options.overwrite) return Fail(Step::kTargetExists, EEXIST);
    if (!S_ISREG(info.st_mode) || options.own_temporary) return OpenDirect();
    target_existed_ = true;
    owner_ = info.st_uid;
    group_ = info.st_gid;
    mode_ = info.st_mode & kModeBits;
  } else if (errno != ENOENT) {
    return Fail(Step::kCreate, errno);
  }
  return CreateBeside();
}

Status ReplacementFile::OpenDirect() {
  direct_ = true;
  if (file_.CreateNoFollow(target_).ok()) return Status::Ok();
  return Fail(Step::kCreate, errno);
}

Status ReplacementFile::CreateBeside() {
  static std::atomic<unsigned> counter{0};
  const std::string_view stem = NameOf(target_).substr(0, kMaxStemLength);
  // Over an existing file, readable by its owner alone until it gets the old file's mode; a new
  // one has the mode that the umask gives, as the target would have had.
  const FileAccess access =
      target_existed_ || options_.secret ? FileAccess::kOwnerOnly : options_.access;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    ByteString name = Concat(FolderOf(target_), ".", stem, ".vellumark-tmp-");
    name.AppendFormat("%ld-%u", static_cast<long>(getpid()), counter.fetch_add(1));
    if (file_.CreateExclusive(name, access).ok()) {
      temp_path_ = std::move(name);
      return Status::Ok();
    }
    if (errno != EEXIST) return Fail(Step::kCreate, errno);
  }
  return Fail(Step::kCreate, EEXIST);
}

Status ReplacementFile::Write(std::string_view data) {
  if (failed_step_ != Step::kNone) return error::kWriteFailed;
  if (!file_.is_open()) return Fail(Step::kWrite, EBADF);
  if (!file_.Write(data).ok()) return Fail(Step::kWrite, errno != 0 ? errno : ENOSPC);
  return Status::Ok();
}

void ReplacementFile::KeepOwnerAndMode() {
  const int descriptor = file_.descriptor();
  if (target_existed_) {
    // Root may give the file back to its owner; anyone may keep a group that they are in. What
    // the process may not do it leaves: the file is then the process's own.
    if (fchown(descriptor, owner_, group_) != 0) fchown(descriptor, static_cast<uid_t>(-1), group_);
  }
  // After the change of owner, which clears the set-user-ID bits.
  if (options_.secret) {
    fchmod(descriptor, S_IRUSR | S_IWUSR);
  } else if (target_existed_) {
    fchmod(descriptor, mode_);
  }
}

Status ReplacementFile::Commit() {
  if (failed_step_ != Step::kNone) return error::kWriteFailed;
  if (!file_.is_open()) return Fail(Step::kClose, EBADF);
  if (!options_.own_temporary && !file_.Sync().ok()) return Fail(Step::kSync, errno);
  if (!direct_) KeepOwnerAndMode();
  if (!file_.Close().ok()) return Fail(Step::kClose, errno);
  if (direct_) return Status::Ok();
  return PutInPlace();
}

Status ReplacementFile::PutInPlace() {
  const int renamed = options_.overwrite
                          ? (rename(temp_path_.c_str(), target_.c_str()) == 0 ? 0 : errno)
                          : RenameNoReplace(temp_path_, target_);
  if (renamed != 0) {
    Fail(renamed == EEXIST ? Step::kTargetExists : Step::kRename, renamed).Ignore();
    return error::kWriteFailed;
  }
  temp_path_.Clear();
  // The file is in place; a folder that does not reach the disk is still said, as the new name
  // may then be lost at a power cut.
  if (const int synced = SyncFolder(FolderOf(target_)); synced != 0) {
    failed_step_ = Step::kFolder;
    failed_errno_ = synced;
    return error::kWriteFailed;
  }
  return Status::Ok();
}

void ReplacementFile::Discard() {
  file_.Close().Ignore();
  if (!temp_path_.empty() && !direct_) RemoveFile(temp_path_).Ignore();
  temp_path_.Clear();
}

ByteString ReplacementFile::ErrorText() const {
  const char* what = nullptr;
  switch (failed_step_) {
    case Step::kNone:
      return {};
    case Step::kLink:
      return Concat("Cannot write file ", target_,
                    ": it is a symbolic link, which is not followed.");
    case Step::kTargetExists:
      return Concat("Cannot write file ", target_, ": it exists, and Overwrite is off.");
    case Step::kCreate:
      what = "Cannot create file ";
      break;
    case Step::kWrite:
      what = "Cannot write file ";
      break;
    case Step::kSync:
      what = "Cannot flush to the disk file ";
      break;
    case Step::kClose:
      what = "Cannot close file ";
      break;
    case Step::kRename:
      what = "Cannot rename the temporary file over ";
      break;
    case Step::kFolder:
      what = "Cannot flush to the disk the folder of ";
      break;
  }
  return Concat(what, target_, ": ", std::strerror(failed_errno_), ".");
}

}  // namespace vellumark
