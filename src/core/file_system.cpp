/*
 * Works on files by path through POSIX calls, copying each path first to get its terminating NUL.
 * Changes mostly report errno itself as the Status code, by way of FromErrno, while queries go
 * through Stat and fall back to a default when the lookup fails. The one state kept between calls
 * is the table in MakeTempFileName that remembers where each search for a name stopped, guarded by
 * a mutex. The last two functions pack local time into the 32-bit DOS format and back.
 */
#include "core/file_system.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vellumark {
namespace {

constexpr int kDosEpochYear = 1980;

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};

std::unique_ptr<DIR, DirectoryCloser> OpenDirectory(std::string_view path) {
  return {opendir(ByteString(path).c_str()), {}};
}

std::optional<struct stat> Stat(std::string_view path, Links links) {
  struct stat info;
  if ((links == Links::kFollow ? stat : lstat)(ByteString(path).c_str(), &info) != 0) return {};
  return info;
}

// Reads errno, so it must wrap the system call directly. The path's temporary copy lives until the
// whole expression ends, so freeing it cannot change errno first.
Status FromErrno(int result) { return result == 0 ? Status::Ok() : Status(errno); }

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string_view SystemTempFolder() {
  const char* configured = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. The view points into the environment, so a later change of
  // the variable may invalidate it.
  return configured && *configured ? configured : "/tmp/";
}

// The file is really created, empty and closed again, which reserves the name; removing it is left
// to the caller. Directory "/var/x", prefix "ab" and counter 26 give "/var/x/hlvtmpab.t1a". `path`
// is set only on success.
Status MakeTempFileName(std::string_view prefix, std::string_view directory, ByteString& path) {
  constexpr int kNameCount = 10'000;
  if (directory.empty()) directory = SystemTempFolder();
  const ByteString stem = Concat(directory, directory.ends_with('/') ? "" : "/", "hlvtmp", prefix);
  // The search goes on from the name this process took last under the stem, so that many files
  // kept at once (a part of a message each) cost one attempt each, not one per earlier file. Once
  // a search has found every name taken, the next ones try a single name each, the one after the
  // last tried, until one is free again: a caller that asks for a name for each of many more
  // files than there are names is told at once for each.
  struct Search {
    int next = 0;
    bool full = false;
  };
  static std::mutex lock;
  static std::map<std::string, Search> searches;
  Search search;
  {
    // The lock covers only the copy, not the file system calls. Two threads may therefore start at
    // the same number; the exclusive creation lets one have the name and the other goes on to the
    // next.
    const std::lock_guard<std::mutex> guard(lock);
    const auto found = searches.find(std::string(stem.view()));
    if (found != searches.end()) search = found->second;
  }
  const int attempts = search.full ? 1 : kNameCount;
  for (int tried = 0; tried < attempts; ++tried) {
    const int counter = (search.next + tried) % kNameCount;
    ByteString name = stem;
    name.AppendFormat(".t%x", counter);
    FileHandle file;
    const Status status = file.CreateExclusive(name, FileAccess::kOwnerOnly);
    // Only a taken name is worth another number; a missing directory, for one, would fail for them
    // all.
    if (status.ok() || errno != EEXIST) {
      if (status.ok()) {
        path = std::move(name);
        const std::lock_guard<std::mutex> guard(lock);
        searches[std::string(stem.view())] = {(counter + 1) % kNameCount, false};
      }
      return status;
    }
  }
  const std::lock_guard<std::mutex> guard(lock);
  // After a full round from 5 the next start is 5 again, (5 + 10000) % 10000; each single attempt
  // that fails then moves it on by one.
  searches[std::string(stem.view())] = {(search.next + attempts) % kNameCount, true};
  return error::kNoTempFileName;
}

ByteString AbsolutePath(std::string_view path) {
  char buffer[PATH_MAX];
  // realpath resolves links and dots but needs the path to exist. Otherwise a relative path only
  // gets the working directory in front, with any ".." left in it.
  if (realpath(ByteString(path).c_str(), buffer)) return buffer;
  if (path.empty() || path.starts_with('/') || !getcwd(buffer, sizeof buffer)) return path;
  const std::string_view directory = buffer;
  return Concat(directory, directory.ends_with('/') ? "" : "/", path);
}

ByteString JoinPath(std::string_view directory, std::string_view name) {
  const bool has_drive = name.size() >= 2 && name[1] == ':';
  if (directory.empty() || has_drive) return name;
  if (name.empty()) return directory;
  if (IsSeparator(name.front())) {
    // The name starts at the root of the directory's volume.
    const size_t slash = directory.find('/');
    // "C:/data" and "/x.txt" give "C:/x.txt"; "/home/u" and "/x" leave an empty directory and give
    // "/x". A backslash is looked for only when there is no slash, and a directory with neither is
    // kept whole.
    directory = directory.substr(0, slash != std::string_view::npos ? slash : directory.find('\\'));
    name.remove_prefix(1);
  }
  return Concat(directory, !directory.empty() && IsSeparator(directory.back()) ? "" : "/", name);
}

Status MakeDirectory(std::string_view path) {
  const Status status = FromErrno(mkdir(ByteString(path).c_str(), 0755));
  // Another process may have made the directory since the caller looked. EEXIST does not tell what
  // kind of file has the name.
  return status.code() == EEXIST ? Status::Ok() : status;
}

Status MakeDirectories(std::string_view path) {
  if (path.empty() || FileExists(path)) return Status::Ok();
  ByteString full = AbsolutePath(path);
  full.ReplaceAll("\\", "/");
  // Starts at 1 to pass over the root's slash. For "/a/b/c" where only "/a" exists, the loop makes
  // "/a/b" and the last line "/a/b/c". With a slash at the end, the last call meets EEXIST, which
  // counts as success.
  for (size_t end = 1; end < full.size(); ++end) {
    const std::string_view parent = full.view().substr(0, end);
    if (full[end] == '/' && !FileExists(parent)) VM_TRY(MakeDirectory(parent));
  }
  return MakeDirectory(full);
}

// Also false for a directory that the process may not read, since it has to open it.
bool DirectoryExists(std::string_view path) { return OpenDirectory(path) != nullptr; }

StringList ListDirectory(std::string_view path) {
  StringList names;
  if (const auto directory = OpenDirectory(path)) {
    while (const dirent* entry = readdir(directory.get())) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") names.Append(name);
    }
  }
  return names;
}

// access follows links, so a link whose target is gone does not exist here.
bool FileExists(std::string_view path) { return access(ByteString(path).c_str(), F_OK) == 0; }

bool IsSameFile(std::string_view a, std::string_view b) {
  // Equal paths are the same file even if nothing exists there. Device and inode then catch hard
  // links, whose paths differ.
  if (AbsolutePath(a) == AbsolutePath(b)) return true;
  const auto first = Stat(a, Links::kFollow);
  const auto second = Stat(b, Links::kFollow);
  return first && second && first->st_dev == second->st_dev && first->st_ino == second->st_ino;
}

int64_t GetFileSize(std::string_view path, Links links) {
  const auto info = Stat(path, links);
  return info ? info->st_size : 0;
}

int GetLinkCount(std::string_view path, Links links) {
  const auto info = Stat(path, links);
  return info ? static_cast<int>(info->st_nlink) : 1;
}

void GetFileOwner(std::string_view path, ByteString& user, ByteString& group, Links links) {
  const auto info = Stat(path, links);
  if (!info) return;
  // The reentrant lookups, as other threads may look up users too.
  std::vector<char> buffer(16 * 1024);
  passwd account{};
  passwd* found_account = nullptr;
  if (getpwuid_r(info->st_uid, &account, buffer.data(), buffer.size(), &found_account) == 0 &&
      found_account) {
    // pw_name points into the buffer, so the name is taken before the group lookup overwrites it.
    // An id without an entry leaves the caller's string as it was.
    user = found_account->pw_name;
  }
  // The keyword is needed because the parameter `group` hides the type.
  struct group team {};
  struct group* found_group = nullptr;
  if (getgrgid_r(info->st_gid, &team, buffer.data(), buffer.size(), &found_group) == 0 &&
      found_group) {
    group = found_group->gr_name;
  }
}

int GetFileAttributes(std::string_view path, Links links) {
  const int mode = GetFileMode(path, 0, links);
  // access follows links whatever `links` says, so the read-only bit of a link speaks of its
  // target. A missing file has mode 0 and comes out as read-only alone.
  return (access(ByteString(path).c_str(), W_OK) != 0 ? kFileReadOnly : 0) |
         (S_ISDIR(mode) ? kFileDirectory : 0) | (S_ISLNK(mode) ? kFileSymbolicLink : 0);
}

int GetFileMode(std::string_view path, int default_mode, Links links) {
  const auto info = Stat(path, links);
  return info ? static_cast<int>(info->st_mode) : default_mode;
}

std::optional<FileTimes> GetFileTimes(std::string_view path, Links links) {
  const auto info = Stat(path, links);
  if (!info) return std::nullopt;
  // The third time is st_ctime, the last change of the inode, which is not the time of creation.
  return FileTimes{{info->st_mtime * DateTime::kSecond},
                   {info->st_atime * DateTime::kSecond},
                   {info->st_ctime * DateTime::kSecond}};
}

Status SetFileTimes(std::string_view path, DateTime modified, DateTime accessed) {
  // An access time of 0 or less stands for none given, and the modification time serves for both.
  // Fractions of a second are dropped.
  const utimbuf times{
      .actime = (accessed.millis > 0 ? accessed : modified).millis / DateTime::kSecond,
      .modtime = modified.millis / DateTime::kSecond};
  return FromErrno(utime(ByteString(path).c_str(), &times));
}

Status ChangeFileMode(std::string_view path, int mode) {
  return FromErrno(chmod(ByteString(path).c_str(), static_cast<mode_t>(mode)));
}

Status TruncateFile(std::string_view path, int64_t length) {
  return FromErrno(truncate(ByteString(path).c_str(), length));
}

// Destructors call this, also while memory is short, so the path is not copied to the heap.
Status RemoveFile(std::string_view path) {
  // PATH_MAX counts the terminating NUL, so a path of exactly that length does not fit.
  if (path.size() >= PATH_MAX) return error::kFailed;
  return std::remove(InlineString<PATH_MAX>(path).c_str()) == 0 ? Status::Ok() : error::kFailed;
}

Status RenameFile(std::string_view from, std::string_view to) {
  // An existing file at `to` is replaced. A rename across file systems fails with EXDEV.
  return FromErrno(std::rename(ByteString(from).c_str(), ByteString(to).c_str()));
}

// A file that already exists is emptied.
Status CreateEmptyFile(std::string_view path) { return FileHandle().Create(path); }

uint32_t DosDateTimeFromMillis(DateTime time) {
  const CalendarFields local = time.LocalFields();
  if (local.year < kDosEpochYear) return 0;
  // Seconds are stored halved to fit five bits, so an odd one loses 1. 2024-03-15 10:30:44 packs
  // 44, 3, 15, 10, 30 and 22 into 0x586F53D6.
  return static_cast<uint32_t>(local.year - kDosEpochYear) << 25 | local.month << 21 |
         local.day << 16 | local.hour << 11 | local.minute << 5 | local.second / 2;
}

DateTime MillisFromDosDateTime(uint32_t value) {
  const auto field = [value](int shift, int bits) {
    return static_cast<int>(value >> shift & ((1u << bits) - 1));
  };
  // Month and day 0 are raised to 1, so the 0 that stands for dates before 1980 comes back as
  // 1980-01-01 00:00:00.
  return DateTime::FromLocalFields({.year = kDosEpochYear + field(25, 7),
                                    .month = std::max(field(21, 4), 1),
                                    .day = std::max(field(16, 5), 1),
                                    .hour = field(11, 5),
                                    .minute = field(5, 6),
                                    .second = field(0, 5) * 2});
}

}  // namespace vellumark
