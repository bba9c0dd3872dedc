#include "core/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/file_system.h"
#include "platform/entropy.h"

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

/// What a target that is not a regular file is, for the text that refuses it.
const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISCHR(mode)) return "a character device";
  return "a special file";
}

/// The system's own names for the standard streams and descriptors (/dev/stdout, /dev/fd/1) are
/// links that root made in /dev; one that a user made (in /dev/shm, say) is not among them.
bool IsSystemLink(const ByteString& path, const struct stat& info) {
  return path.view().starts_with("/dev/") && path.view().find("/..") == std::string_view::npos &&
         info.st_uid == 0;
}

/// The part of a temporary file's name that no other process can tell beforehand, so that names
/// made in advance in a shared folder cannot stop a write; the counter still tells apart the
/// files of one process should the system's generator fail.
ByteString RandomPart() {
  static std::atomic<unsigned> counter{0};
  uint8_t bytes[8] = {};
  ByteString part;
  if (platform::GetEntropy(bytes)) {
    part.AppendHex({reinterpret_cast<const char*>(bytes), sizeof bytes});
  } else {
    part.AppendFormat("%u", counter.fetch_add(1));
  }
  return part;
}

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
  // ENOTSUP and EOPNOTSUPP are one code on Linux, two elsewhere.
  constexpr int kNoLinks[] = {EPERM, ENOTSUP, EOPNOTSUPP};
  if (errno == EEXIST ||
      std::find(std::begin(kNoLinks), std::end(kNoLinks), errno) == std::end(kNoLinks)) {
    return errno;
  }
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
  return step == Step::kLink || step == Step::kNotRegular || step == Step::kCreate ||
                 step == Step::kTargetExists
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
  kind_ = "";
  if (target.empty() || target.ends_with('/')) return Fail(Step::kCreate, EISDIR);
  struct stat info {};
  if (lstat(target_.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) {
      struct stat pointed {};
      const bool device = !options.secret && IsSystemLink(target_, info) &&
                          stat(target_.c_str(), &pointed) == 0 && S_ISCHR(pointed.st_mode);
      return device && options.overwrite ? OpenDevice(true) : Fail(Step::kLink, ELOOP);
    }
    if (S_ISDIR(info.st_mode)) return Fail(Step::kCreate, EISDIR);
    // A FIFO, a socket or a device that someone left at the name would take the bytes, a key
    // among them, or block the call for good: refused as a link is. A character device is what a
    // caller names on purpose (/dev/null), but never for a secret.
    if (!S_ISREG(info.st_mode) && (!S_ISCHR(info.st_mode) || options.secret)) {
      kind_ = KindOf(info.st_mode);
      return Fail(Step::kNotRegular, EINVAL);
    }
    if (!options.overwrite) return Fail(Step::kTargetExists, EEXIST);
    if (!S_ISREG(info.st_mode)) return OpenDevice(false);
    if (options.own_temporary) return OpenDirect();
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

Status ReplacementFile::OpenDevice(bool through_link) {
  direct_ = true;
  if (file_.OpenCharacterDevice(target_, through_link).ok()) return Status::Ok();
  // Something else took the name between the look and the open.
  if (errno == ENODEV) {
    kind_ = "a file of another kind";
    return Fail(Step::kNotRegular, ENODEV);
  }
  return Fail(Step::kCreate, errno);
}

Status ReplacementFile::CreateBeside() {
  const std::string_view stem = NameOf(target_).substr(0, kMaxStemLength);
  // Over an existing file, readable by its owner alone until it gets the old file's mode; a new
  // one has the mode that the umask gives, as the target would have had.
  const FileAccess access =
      target_existed_ || options_.secret ? FileAccess::kOwnerOnly : options_.access;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    ByteString name = Concat(FolderOf(target_), ".", stem, ".vellumark-tmp-");
    name.AppendFormat("%ld-", static_cast<long>(getpid()));
    name.Append(RandomPart());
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
  if (options_.secret) {
    // A secret stays the process's own: given to the owner of the file that it replaces (a
    // stranger's, planted in /tmp at the name), 0600 would let that stranger read the key.
    fchmod(descriptor, S_IRUSR | S_IWUSR);
    return;
  }
  if (target_existed_) {
    // Root may give the file back to its owner; anyone may keep a group that they are in. What
    // the process may not do it leaves: the file is then the process's own.
    if (fchown(descriptor, owner_, group_) != 0) fchown(descriptor, static_cast<uid_t>(-1), group_);
    // After the change of owner, which clears the set-user-ID bits.
    fchmod(descriptor, mode_);
  }
}

Status ReplacementFile::Commit() {
  if (failed_step_ != Step::kNone) return error::kWriteFailed;
  if (!file_.is_open()) return Fail(Step::kClose, EBADF);
  // A file that takes a new name in an operation of many files is flushed at the operation's end;
  // one that replaces a file is flushed first, or a power cut could leave neither whole.
  const bool deferred = options_.flushes && !target_existed_;
  if (!options_.own_temporary && !deferred && !file_.Sync().ok()) return Fail(Step::kSync, errno);
  if (!direct_) KeepOwnerAndMode();
  if (!file_.Close().ok()) return Fail(Step::kClose, errno);
  if (direct_) return Status::Ok();
  if (deferred) {
    // It takes its name only after the operation's one flush, whole.
    options_.flushes->AddWaiting(temp_path_, target_, options_.overwrite);
    temp_path_.Clear();
    return Status::Ok();
  }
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
  if (options_.flushes) {
    options_.flushes->AddReplaced(target_);
    return Status::Ok();
  }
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
    case Step::kNotRegular:
      return Concat("Cannot write file ", target_, ": it is ", kind_, ", not a regular file.");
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

DeferredFlushes::Folder& DeferredFlushes::FolderFor(std::string_view file) {
  const std::string_view folder = FolderOf(file);
  auto found = std::find_if(folders_.begin(), folders_.end(),
                            [&](const Folder& known) { return known.path == folder; });
  if (found != folders_.end()) return *found;
  Folder& added = folders_.emplace_back(Folder{ByteString(folder)});
#ifdef __linux__
  const ByteString name(folder.empty() ? std::string_view(".") : folder);
  added.descriptor = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
  return added;
}

void DeferredFlushes::AddReplaced(std::string_view file) { FolderFor(file); }

void DeferredFlushes::AddWaiting(std::string_view temp_path, std::string_view target,
                                 bool overwrite) {
  const auto index = static_cast<uint32_t>(&FolderFor(target) - folders_.data());
  for (int shift = 0; shift < 32; shift += 8) {
    waiting_.AppendChar(static_cast<char>(index >> shift));
  }
  waiting_.AppendChar(overwrite ? '\1' : '\0');
  waiting_.Append(NameOf(target));
  waiting_.AppendChar('\0');
  waiting_.Append(NameOf(temp_path));
  waiting_.AppendChar('\0');
  ++waiting_count_;
}

namespace {

/// One entry of the waiting list.
struct WaitingFile {
  size_t ordinal = 0;
  uint32_t folder = 0;
  bool overwrite = true;
  std::string_view target;
  std::string_view temp;
};

template <typename Visit>
void ForEachWaiting(std::string_view list, Visit visit) {
  WaitingFile file;
  for (size_t at = 0; at + 5 < list.size(); ++file.ordinal) {
    file.folder = 0;
    for (int i = 0; i < 4; ++i) {
      file.folder |= static_cast<uint32_t>(static_cast<uint8_t>(list[at + i])) << (8 * i);
    }
    file.overwrite = list[at + 4] != '\0';
    const size_t target = at + 5;
    const size_t temp = list.find('\0', target) + 1;
    const size_t end = list.find('\0', temp);
    file.target = list.substr(target, temp - 1 - target);
    file.temp = list.substr(temp, end - temp);
    at = end + 1;
    visit(file);
  }
}

}  // namespace

void DeferredFlushes::Failed(std::string_view what, std::string_view path, int error_number) {
  if (!result_.ok()) return;
  result_ = error::kWriteFailed;
  error_text_ = Concat(what, path.empty() ? std::string_view(".") : path, ": ",
                       std::strerror(error_number), ".");
}

std::vector<bool> DeferredFlushes::FlushWaiting() {
  std::vector<bool> folder_failed(folders_.size(), false);
  bool each_file = true;
#ifdef __linux__
  // Past a few files, one flush of each folder's file system. A folder whose flush fails puts
  // none of its files in place, as which of them reached the disk is not known.
  each_file = waiting_count_ <= kFewFiles;
  for (size_t i = 0; i < folders_.size() && !each_file; ++i) {
    if (folders_[i].descriptor < 0) continue;
    // The files' bytes, with one commit of the journal (Linux 5.8 reports the write-back errors
    // since the descriptor was opened).
    if (syncfs(folders_[i].descriptor) != 0) {
      Failed("Cannot flush to the disk the folder ", folders_[i].path, errno);
      folder_failed[i] = true;
    }
  }
#endif
  std::vector<bool> failed(waiting_count_, false);
  ForEachWaiting(waiting_.view(), [&](const WaitingFile& file) {
    const Folder& folder = folders_[file.folder];
    const ByteString temp = Concat(folder.path, file.temp);
    failed[file.ordinal] = folder_failed[file.folder];
    if (!failed[file.ordinal] && (each_file || folder.descriptor < 0)) {
      FileHandle handle;
      // Only the regular file that the operation made: whatever has taken its temporary name
      // since is neither flushed nor put in place.
      if (!handle.OpenFlushable(temp).ok() || !handle.Sync().ok()) {
        const int error_number = errno;
        Failed("Cannot flush to the disk file ", Concat(folder.path, file.target), error_number);
        failed[file.ordinal] = true;
      }
    }
    if (failed[file.ordinal]) RemoveFile(temp).Ignore();
  });
  return failed;
}

void DeferredFlushes::RenameWaiting(const std::vector<bool>& failed) {
  ForEachWaiting(waiting_.view(), [&](const WaitingFile& file) {
    if (failed[file.ordinal]) return;
    const Folder& folder = folders_[file.folder];
    const ByteString temp = Concat(folder.path, file.temp);
    const ByteString target = Concat(folder.path, file.target);
    const int renamed = file.overwrite ? (rename(temp.c_str(), target.c_str()) == 0 ? 0 : errno)
                                       : RenameNoReplace(temp, target);
    if (renamed == 0) return;
    RemoveFile(temp).Ignore();
    if (renamed == EEXIST && !file.overwrite && result_.ok()) {
      result_ = error::kWriteFailed;
      error_text_ = Concat("Cannot write file ", target, ": it exists, and Overwrite is off.");
    }
    Failed("Cannot rename the temporary file over ", target, renamed);
  });
}

Status DeferredFlushes::Flush() {
  result_ = Status::Ok();
  error_text_.Clear();
  // Every waiting file is on the disk before any takes its name; the names are on the disk once
  // their folders are.
  if (waiting_count_ > 0) RenameWaiting(FlushWaiting());
  for (Folder& folder : folders_) {
    if (const int synced = SyncFolder(folder.path); synced != 0) {
      Failed("Cannot flush to the disk the folder ", folder.path, synced);
    }
    if (folder.descriptor >= 0) close(folder.descriptor);
  }
  waiting_.Clear();
  waiting_count_ = 0;
  folders_.clear();
  return result_;
}

}  // namespace vellumark
