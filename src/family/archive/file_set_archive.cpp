/*
 * Expands a "|"-separated list of names, folders and wildcard patterns into archive entries, and
 * holds the path checks that extraction needs. AddFiles loads the entries already present into a
 * Walk, then ExpandItem sends patterns to ScanFolder and plain names to AddPath; both recurse and
 * end in AddEntry. The Walk lives for one AddFiles call and is shared by its items: its known set
 * stops a path being entered twice, its folder stack stops link cycles. IsInside and
 * CheckEntryPath are static and need no archive.
 */
#include "family/archive/file_set_archive.h"

#include <algorithm>

#include "core/file_handle.h"
#include "core/file_system.h"
#include "family/archive/wildcard_matcher.h"
#include "family/errors.h"

namespace vellumark {

namespace {

// The counter is local to each ScanFolder call, so every folder polls at its first name and then
// at the 1000th, 2000th and so on after it.
constexpr int kPollEvery = 1000;

/// The path made absolute, with links that exist followed, and "." and ".." resolved as text.
ByteString NormalPath(std::string_view path) {
  const ByteString absolute = AbsolutePath(path);
  std::vector<std::string_view> parts;
  std::string_view rest = absolute;
  while (!rest.empty()) {
    const size_t end = rest.find('/');
    const std::string_view part = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (part.empty() || part == ".") continue;
    // At the root there is nothing to pop, so "/../a" becomes "/a" and "/a/../b" becomes "/b".
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  ByteString normal;
  for (const std::string_view part : parts) {
    normal.AppendChar('/');
    normal.Append(part);
  }
  // The root leaves no parts, and callers compare against "/" rather than an empty string.
  if (normal.empty()) normal.AppendChar('/');
  return normal;
}

}  // namespace

Status FileSetArchive::Config(const ConfigRequest& request) {
  if (ApplySetting(request, {{"ExtractFilesOnly", &extract_files_only_}}, {"1", "0"})) {
    return Status::Ok();
  }
  return ArchiveBase::Config(request);
}

bool FileSetArchive::IsInside(std::string_view base, std::string_view path) {
  const ByteString normal_base = NormalPath(base);
  const ByteString normal_path = NormalPath(path);
  // The root already ends in the separator, so the test below would look at the first letter of a
  // name instead. With equality ruled out here, a path that starts with the base is longer than
  // it, which keeps the index below in range.
  if (normal_path == normal_base || normal_base == "/") return true;
  // "/base-other" shares the bytes of "/base" but is not inside it.
  return normal_path.StartsWith(normal_base) && normal_path[normal_base.size()] == '/';
}

Status FileSetArchive::CheckEntryPath(std::string_view name) {
  if (name.empty()) return Status::Ok();
  // Split as CreateDirectories splits it, on both separators, so that "..\\x" is judged as
  // the folders it will make. A leading separator is read below the folder.
  ByteString path(".");
  // Depth is tested after every component, not only at the end: "a/../b" runs 1, 0, 1 and passes,
  // while "a/../../a/b" reaches -1 and is refused although it would climb back.
  int depth = 0;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    // The last component has no separator after it; start then becomes size + 1, which ends the
    // loop.
    if (end == std::string_view::npos) end = name.size();
    const std::string_view component = name.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    depth += component == ".." ? -1 : 1;
    if (depth < 0) return error::kEntryOutsideFolder;
    path.AppendChar('/');
    path.Append(component);
    // A link already in the folder leads wherever it points, whether or not the rest exists.
    if ((GetFileAttributes(path, Links::kNoFollow) & kFileSymbolicLink) && !IsInside("./", path)) {
      return error::kEntryOutsideFolder;
    }
  }
  return Status::Ok();
}

// With the setting off, out is left untouched, so the caller must keep using name. With it on,
// "dir/a.txt" gives "a.txt" and true, "a.txt" gives itself and false, and "dir/" gives an empty
// name and true.
bool FileSetArchive::StripPathIfFilesOnly(std::string_view name, std::string_view& out) const {
  if (!extract_files_only_) return false;
  const size_t at = name.find_last_of("/\\");
  if (at == std::string_view::npos) {
    out = name;
    return false;
  }
  out = name.substr(at + 1);
  return true;
}

Status FileSetArchive::IsExcluded(std::string_view name, int attributes, bool& excluded) const {
  excluded = false;
  if (name.empty()) return Status::Ok();
  // One hit is enough to exclude. The archive test is made only when the archive has a file name,
  // as an in-memory archive has none to compare.
  excluded = (attributes & ExcludedAttributeMask()) != 0 ||
             (!archive_file_.empty() && IsArchiveFile(name)) ||
             MatchesFileList(name, excluded_files_, true);
  return Status::Ok();
}

Status FileSetArchive::CheckReadable(std::string_view path, int index, bool& skip) {
  skip = true;
  if (path.empty()) return Status::Ok();
  skip = false;
  // A folder has no content to read, so it passes without being opened.
  if (GetFileAttributes(path) & kFileDirectory) return Status::Ok();
  bool readable = false;
  if (check_for_file_locks_) {
    readable = FileHandle::IsReadable(path);
  } else {
    FileHandle file;
    readable = file.OpenRead(path).ok();
  }
  if (!readable) {
    skip = ReportError("Could not open file for read.", error::kArchiveRead, index, path);
  }
  return Status::Ok();
}

Status FileSetArchive::AddFiles(std::string_view list) {
  if (busy()) return Busy();
  if (state_ != State::kIdle) CloseArchive();
  state_ = State::kIdle;
  StringList files;
  VM_TRY(GetFileList(files));
  Walk walk;
  // A set beside the list, so that each path is looked up once rather than the list scanned.
  for (const std::string_view file : files) walk.known.emplace(file);
  for (const std::string_view raw : StringList::Split(list, "|")) {
    ByteString item(raw);
    item.TrimChar(' ');
    if (item.empty()) continue;
    VM_TRY(ExpandItem(item, walk));
  }
  return Status::Ok();
}

Status FileSetArchive::ExpandItem(std::string_view item, Walk& walk) {
  if (WildcardMatcher::HasWildcards(item)) {
    return ScanFolder(FileNamePart(item), DirectoryPart(item), "", walk);
  }
  // Just the last part of the item names the entry: "a/b/c.txt" is stored as "c.txt".
  return AddPath(item, FileNamePart(item), recurse_, walk);
}

bool FileSetArchive::OnWalk(const ByteString& folder, const Walk& walk) const {
  return std::find(walk.open_folders.begin(), walk.open_folders.end(), folder.view()) !=
         walk.open_folders.end();
}

Status FileSetArchive::AddPath(std::string_view path, std::string_view relative, bool recurse,
                               Walk& walk) {
  const bool is_folder = (GetFileAttributes(path) & kFileDirectory) != 0;
  const ByteString absolute = AbsolutePath(path);
  // Both tests need the absolute path, the form in which GetFileList gives its entries. A folder
  // already known is not descended into again either.
  if (IsArchiveFile(absolute) || walk.known.count(std::string(absolute.view()))) {
    return Status::Ok();
  }
  // A link back to a folder being scanned would recurse without end.
  if (is_folder && OnWalk(absolute, walk)) return Status::Ok();
  // A folder with an empty relative name gets no entry of its own; when recursing, its children
  // are still added, named from the top.
  if (!is_folder || !relative.empty()) {
    VM_TRY(AddEntry(is_folder, absolute, relative));
    walk.known.emplace(absolute.view());
  }
  if (!recurse || !is_folder) return Status::Ok();
  walk.open_folders.emplace_back(absolute.view());
  Status result;
  for (const std::string_view name : ListDirectory(absolute)) {
    ByteString child(absolute);
    child.AppendChar('/');
    child.Append(name);
    ByteString child_relative(relative);
    if (!child_relative.empty()) child_relative.AppendChar('/');
    child_relative.Append(name);
    result = AddPath(child, child_relative, true, walk);
    // Leaving by break rather than return keeps the pop below paired with the push.
    if (!result.ok()) break;
  }
  walk.open_folders.pop_back();
  return result;
}

Status FileSetArchive::ScanFolder(std::string_view pattern, std::string_view folder,
                                  std::string_view relative, Walk& walk) {
  const ByteString absolute = AbsolutePath(folder.empty() ? std::string_view(".") : folder);
  // If "src/loop" links to "src", its absolute path is already on the stack and the scan turns
  // back here.
  if (OnWalk(absolute, walk)) return Status::Ok();
  walk.open_folders.emplace_back(absolute.view());
  const bool ignore_case = filenames_case_sensitive_ == 0;
  Status result;
  int count = 0;
  for (const std::string_view name : ListDirectory(absolute)) {
    // An abort ends the scan with success, and the entries found so far remain. Outer scans stop
    // at the same test.
    if (aborted_) break;
    if (count++ % kPollEvery == 0) static_cast<void>(CheckContinue());
    ByteString path(absolute);
    path.AppendChar('/');
    path.Append(name);
    // No separator is added because relative is either empty or already ends in one, as set for
    // subfolders below.
    ByteString child_relative(relative);
    child_relative.Append(name);
    if (!(GetFileAttributes(path) & kFileDirectory)) {
      if (WildcardMatcher::Match(name, pattern, ignore_case)) {
        result = AddPath(path, child_relative, false, walk);
      }
    } else if (recurse_) {
      child_relative.AppendChar('/');
      if (WildcardMatcher::Match(name, pattern, ignore_case)) {
        // Recursion is off because the ScanFolder call below does the descending; AddPath would
        // otherwise take in files that do not match the pattern.
        result = AddPath(path, child_relative, false, walk);
      }
      if (result.ok()) result = ScanFolder(pattern, path, child_relative, walk);
    }
    if (!result.ok()) break;
  }
  walk.open_folders.pop_back();
  return result;
}

}  // namespace vellumark
