#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/date_time.h"
#include "core/file_handle.h"
#include "core/string_list.h"

// Where these functions name no other code, a failure's code is the errno.
namespace vellumark {

/// TMPDIR, or /tmp where it is not set.
std::string_view SystemTempFolder();

/// Picks a free name in `directory` (when empty, TMPDIR or /tmp) and creates the file, readable by
/// its owner alone, so that nobody else can claim the name. The caller deletes it. A prefix has
/// 10,000 names in a folder; kNoTempFileName when all are taken, kCannotOpenForWriting when the
/// folder takes no file.
Status MakeTempFileName(std::string_view prefix, std::string_view directory, ByteString& path);

/// With symbolic links resolved, if the path exists.
ByteString AbsolutePath(std::string_view path);
/// Does not confine `name` to the directory: never pass it a name from a document.
ByteString JoinPath(std::string_view directory, std::string_view name);

/// A directory that exists already is no failure.
Status MakeDirectory(std::string_view path);
Status MakeDirectories(std::string_view path);
/// The directory can be opened.
bool DirectoryExists(std::string_view path);
/// The names in a directory, in the system's order; none when it cannot be read.
StringList ListDirectory(std::string_view path);

/// Whether a path that is a symbolic link means the link's target or the link itself.
enum class Links { kFollow, kNoFollow };

inline constexpr int kFileReadOnly = 1;
inline constexpr int kFileDirectory = 16;
inline constexpr int kFileSymbolicLink = 64;

/// The three times that a file system keeps for a file.
struct FileTimes {
  DateTime modified;
  DateTime accessed;
  DateTime changed;
};

bool FileExists(std::string_view path);
/// Whether both names reach one file: the same absolute path, or for files that exist the same
/// device and inode, as a hard link or a symbolic link to the other has.
bool IsSameFile(std::string_view a, std::string_view b);
/// 0 for a missing file.
int64_t GetFileSize(std::string_view path, Links links = Links::kFollow);
/// The number of hard links to the file, or 1 when it cannot be told.
int GetLinkCount(std::string_view path, Links links = Links::kFollow);
/// The names of the file's owner and group. Each stays as it was when it cannot be found.
void GetFileOwner(std::string_view path, ByteString& user, ByteString& group,
                  Links links = Links::kFollow);
/// A sum of the kFile constants.
int GetFileAttributes(std::string_view path, Links links = Links::kFollow);
int GetFileMode(std::string_view path, int default_mode, Links links = Links::kFollow);
std::optional<FileTimes> GetFileTimes(std::string_view path, Links links = Links::kFollow);
/// Without an access time, the modification time serves as both.
Status SetFileTimes(std::string_view path, DateTime modified, DateTime accessed = {});
Status ChangeFileMode(std::string_view path, int mode);
/// Cuts or extends the file to `length` bytes; the errno of the failure otherwise.
Status TruncateFile(std::string_view path, int64_t length);
/// Removes a file or an empty directory; kFailed otherwise.
Status RemoveFile(std::string_view path);
Status RenameFile(std::string_view from, std::string_view to);
Status CreateEmptyFile(std::string_view path);

/// MS-DOS dates are local time in steps of two seconds. A date before 1980 gives 0.
uint32_t DosDateTimeFromMillis(DateTime time);
DateTime MillisFromDosDateTime(uint32_t value);

}  // namespace vellumark
