/*
 * Implements what archive components have in common: settings, name matching, events and the
 * checks made before output is written. PrepareOutput runs ahead of compression: it refuses while
 * busy, closes an archive left open, clears the abort flag, creates the folders of the archive's
 * name and passes that name through CheckOutputFile. Failures found there go through ReportError,
 * whose handler may turn them into a skipped item. Config stores the settings that matching,
 * progress and the read-only test consult later.
 */
#include "family/archive/archive_base.h"

#include <cerrno>
#include <cstring>

#include "core/file_handle.h"
#include "core/file_system.h"
#include "core/string_list.h"
#include "family/archive/wildcard_matcher.h"
#include "family/errors.h"

namespace vellumark {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Answers -1 for a bare name, so that adding 1 gives the start of the file name in either case.
int LastSeparator(std::string_view path) {
  const size_t at = path.find_last_of("/\\");
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

constexpr BoolWords kDigits{"1", "0"};

}  // namespace

void ArchiveBase::Reset() {
  archive_file_.Clear();
  excluded_files_.Clear();
  recurse_ = true;
  extract_to_.Clear();
  aborted_ = false;
  file_hash_algorithm_.Clear();
  check_for_file_locks_ = false;
  archive_input_stream_ = nullptr;
  output_stream_ = nullptr;
  bytes_processed_ = 0;
  total_size_ = 0;
  compression_level_ = 4;
  write_to_file_ = true;
  encoding_.Assign("UTF-8");
  // The fields above are already cleared, so an override of CloseArchive finds no archive name and
  // no stream pointers; state_ keeps its old value until it returns.
  if (state_ != State::kIdle) CloseArchive();
  state_ = State::kIdle;
}

// Adds the defaults that Reset leaves alone. A plain Reset therefore keeps settings such as
// ExcludedAttributes and FilenamesCaseSensitive, but puts Encoding and WriteToFile back.
void ArchiveBase::Init() {
  ClearError();
  Reset();
  write_to_progress_event_ = false;
  overwrite_read_only_ = false;
  excluded_attributes_.Clear();
  write_to_properties_ = false;
  delete_on_abort_ = true;
  preserve_modified_time_ = true;
  filenames_case_sensitive_ = 2;
  close_stream_after_compress_ = true;
  close_stream_after_extract_ = true;
}

Status ArchiveBase::Busy() { return SetError(error::kArchiveBusy, "Component is busy."); }

// Tries the guarded rows first, then the plain settings, and hands any other name to the base
// class. A guarded setting can still be queried while the component is busy; only a change is
// refused.
Status ArchiveBase::Config(const ConfigRequest& request) {
  // These three may not change under a running operation.
  const struct {
    std::string_view name;
    // Each row sets exactly one of `flag` and `text`; the loop takes the text branch when `flag`
    // is null.
    bool* flag;
    StringBase* text;
  } kGuarded[] = {
      {"WriteToProgressEvent", &write_to_progress_event_, nullptr},
      {"WriteToProperties", &write_to_properties_, nullptr},
      {"fileHashAlgorithm", nullptr, &file_hash_algorithm_},
  };
  for (const auto& row : kGuarded) {
    if (!request.NameIs(row.name)) continue;
    if (!request.query && busy()) return Busy();
    if (row.flag) {
      if (request.query) return ReturnConfigBool(*row.flag, kDigits);
      *row.flag = request.ValueIsTrue();
    } else {
      if (request.query) return ReturnConfigText(*row.text);
      row.text->Assign(request.value);
    }
    return ReturnConfigText("");
  }
  if (ApplySetting(request,
                   {{"OverwriteReadOnlyFiles", &overwrite_read_only_},
                    {"ExcludedAttributes", &excluded_attributes_},
                    {"DeleteOnAbort", &delete_on_abort_},
                    {"PreserveModifiedTime", &preserve_modified_time_},
                    {"WriteToFile", &write_to_file_},
                    {"CheckForFileLocks", &check_for_file_locks_}},
                   kDigits) ||
      ApplySetting(request, {{"CloseStreamAfterCompress", &close_stream_after_compress_},
                             {"CloseStreamAfterExtract", &close_stream_after_extract_},
                             {"Encoding", &encoding_},
                             {"FilenamesCaseSensitive", &filenames_case_sensitive_}})) {
    return Status::Ok();
  }
  return ConfigurableObject::Config(request);
}

// Ends the archive that is open, even when the name stays the same. While busy, neither the name
// nor the state changes.
Status ArchiveBase::SetArchiveFile(std::string_view name) {
  if (busy()) return Busy();
  if (state_ != State::kIdle) CloseArchive();
  state_ = State::kIdle;
  archive_file_.Assign(name);
  return Status::Ok();
}

Status ArchiveBase::SetInputStream(DataStream* /*stream*/) {
  return SetError(error::kArchiveUnsupported, "This functionality is not yet implemented");
}

Status ArchiveBase::SetOutputStream(DataStream* /*stream*/) {
  return SetError(error::kArchiveUnsupported, "This functionality is not yet implemented");
}

void ArchiveBase::SetExtractToPath(std::string_view path) {
  extract_to_.Assign(path);
  // "out" becomes "out/" and "out/" stays. An empty path stays empty, as a lone "/" would mean the
  // root folder.
  if (!path.empty() && !IsSeparator(path.back())) extract_to_.AppendChar('/');
}

std::string_view ArchiveBase::DirectoryPart(std::string_view path) {
  const int at = LastSeparator(path);
  if (at < 0) return {};
  // Keeps the root: "/b.txt" gives "/", where an empty result would make it look like a bare name.
  // "a/b.txt" gives "a".
  if (at == 0) return path.substr(0, 1);
  return path.substr(0, static_cast<size_t>(at));
}

std::string_view ArchiveBase::FileNamePart(std::string_view path) {
  return path.substr(static_cast<size_t>(LastSeparator(path) + 1));
}

// Cuts after the last colon, so "C:docs/a.txt" gives "docs/a.txt" and "host:C:x" gives "x". The
// result is a view into `name`.
std::string_view ArchiveBase::StripDrivePrefix(std::string_view name) {
  const size_t colon = name.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == name.size()) return name;
  return name.substr(colon + 1);
}

bool ArchiveBase::NamesEqual(std::string_view a, std::string_view b) const {
  if (filenames_case_sensitive_ != 0) return a == b;
  return ByteString(a).EqualsNoCase(b);
}

bool ArchiveBase::NameStartsWith(std::string_view text, std::string_view prefix) const {
  return text.size() >= prefix.size() && NamesEqual(text.substr(0, prefix.size()), prefix);
}

// Letters may come in any order and may repeat: "HS" gives 2 | 4 = 6 and "RA" gives 0x21.
// Lower-case letters and other characters add nothing.
int ArchiveBase::ExcludedAttributeMask() const {
  int mask = 0;
  for (const char c : excluded_attributes_.view()) {
    if (c == 'R') mask |= 1;
    if (c == 'H') mask |= 2;
    if (c == 'S') mask |= 4;
    if (c == 'A') mask |= 0x20;
  }
  return mask;
}

namespace {

/// The absolute form of the folder part, "/" and the file-name part; a bare name stays.
ByteString ResolveFolder(std::string_view path) {
  const int at = LastSeparator(path);
  if (at < 0) return ByteString(path);
  ByteString resolved = AbsolutePath(at == 0 ? path.substr(0, 1) : path.substr(0, at));
  // The root already ends in "/", so the test keeps it from becoming "//".
  if (resolved.empty() || resolved.view().back() != '/') resolved.AppendChar('/');
  resolved.Append(path.substr(static_cast<size_t>(at) + 1));
  return resolved;
}

}  // namespace

// Takes the items in turn and returns at the first match. Each is tested for equality, then as a
// folder, then as a bare pattern, and last with folder and file name compared apart. With the list
// "docs/|*.txt", "docs/a.bin" matches the first item as a prefix and "x/b.txt" the second by its
// file name.
bool ArchiveBase::MatchesFileList(std::string_view name, std::string_view list,
                                  bool resolve_paths) const {
  const bool ignore_case = filenames_case_sensitive_ == 0;
  for (const std::string_view raw : StringList::Split(list, "|")) {
    ByteString item(raw);
    item.TrimChar(' ');
    // Skips the gap in "a||b", and keeps the back() call below from meeting an empty string.
    if (item.empty()) continue;
    ByteString candidate(name);
    if (resolve_paths) {
      item = ResolveFolder(item);
      candidate = ResolveFolder(candidate);
    }
    if (NamesEqual(candidate, item)) return true;
    if (IsSeparator(item.view().back())) {
      if (NameStartsWith(candidate, item)) return true;
      // Accepts the folder itself written without its separator: "docs" matches the item "docs/",
      // as 4 + 1 = 5 and the item starts with the name.
      if (candidate.size() < item.size() &&
          (candidate.empty() || !IsSeparator(candidate.view().back())) &&
          candidate.size() + 1 == item.size() && NameStartsWith(item, candidate)) {
        return true;
      }
      continue;
    }
    const std::string_view item_folder = DirectoryPart(item);
    const std::string_view file = FileNamePart(candidate);
    // A bare item was already compared with the whole name, so only a pattern can still match. It
    // is tested against the file name alone, in whatever folder and regardless of recurse_:
    // "*.txt" takes "a/b/c.txt".
    if (item_folder.empty()) {
      if (WildcardMatcher::HasWildcards(item) && WildcardMatcher::Match(file, item, ignore_case)) {
        return true;
      }
      continue;
    }
    if (file.empty()) continue;
    const std::string_view folder = DirectoryPart(candidate);
    const bool same_folder = NamesEqual(item_folder, folder);
    const bool below =
        recurse_ && NameStartsWith(folder, item_folder) && WildcardMatcher::HasWildcards(item);
    if ((same_folder || below) && WildcardMatcher::Match(file, FileNamePart(item), ignore_case)) {
      return true;
    }
  }
  return false;
}

bool ArchiveBase::IsArchiveFile(std::string_view path) const {
  if (archive_file_.empty()) return false;
  return IsSameFile(path, archive_file_);
}

Status ArchiveBase::SetErrorFor(Status code, std::string_view message, std::string_view name) {
  // Taken before anything else, since building the text may change errno.
  const int system_error = errno;
  ByteString text;
  text.Append(message);
  if (!name.empty()) {
    text.Append(" \"");
    text.Append(name);
    text.AppendChar('"');
  }
  text.Append(". (error ");
  text.AppendHexNumber(static_cast<uint32_t>(system_error));
  text.Append(").");
  return SetError(code, text);
}

// The handler starts from `ignore_default`, which stands unless it is changed. Only the text is
// stored here; `code` goes to the handler, and callers return it themselves.
bool ArchiveBase::ReportError(std::string_view message, Status code, int index,
                              std::string_view file_name, bool ignore_default) {
  bool ignore = ignore_default;
  events_.Raise(GetCodePage(), [&](ArchiveEventSink& sink) {
    sink.Error(message, code.code(), index, file_name, ignore);
  });
  if (!ignore) SetErrorText(message);
  return ignore;
}

Status ArchiveBase::ReportProgress(std::string_view file_name, int64_t bytes_processed,
                                   int /*index*/, std::string_view data) {
  // Prevents a division by zero below; the 1 stays in total_size_ until it is set again.
  if (total_size_ == 0) total_size_ = 1;
  // Multiplies first because the division is integral: 50 of 200 gives 5000 / 200 = 25, where 50 /
  // 200 would already be 0.
  const int percent = static_cast<int>(bytes_processed * 100 / total_size_);
  Status result;
  events_.Raise(GetCodePage(), [&](ArchiveEventSink& sink) {
    result = sink.Progress(write_to_progress_event_ ? data : std::string_view(), file_name,
                           bytes_processed, percent);
  });
  return result;
}

// `skip` is the caller's own variable, so its value on entry is the answer when no handler changes
// it.
void ArchiveBase::FireBeginFile(int index, bool& skip) {
  events_.Raise(GetCodePage(), [&](ArchiveEventSink& sink) { sink.BeginFile(index, skip); });
}

void ArchiveBase::FireEndFile(int index) {
  events_.Raise(GetCodePage(), [&](ArchiveEventSink& sink) { sink.EndFile(index); });
}

// `path` goes both ways: an Overwrite handler may replace it, and the later tests use the new
// name. When the read-only or the link test refuses, `write` is false, and the status is Ok only
// if the Error handler chose to ignore it.
Status ArchiveBase::CheckOutputFile(ByteString& path, int index, bool& write, bool check_only,
                                    bool keep_content, Links links) {
  write = false;
  if (!FileExists(path)) {
    write = true;
  } else {
    bool overwrite = true;
    ByteString name = path;
    events_.Raise(GetCodePage(), [&](ArchiveEventSink& sink) { sink.Overwrite(name, overwrite); });
    path = name;
    write = overwrite;
  }
  // Existence is asked again because the handler may have named another file. Overwrite is not
  // raised a second time for that one.
  if (write && FileExists(path) && (GetFileAttributes(path) & kFileReadOnly) &&
      !overwrite_read_only_) {
    write = false;
    ByteString message("File ");
    message.Append(path);
    message.Append(" exists and is readonly.");
    if (ReportError(message, error::kArchiveWrite, index, path)) return Status::Ok();
    return error::kArchiveWrite;
  }
  // A link, dangling or not, would take the member where the archive chose.
  const bool refuse_link = links == Links::kNoFollow &&
                           (GetFileAttributes(path, Links::kNoFollow) & kFileSymbolicLink) != 0;
  if (write && refuse_link) {
    write = false;
    ByteString message("Unable to write file: ");
    message.Append(path);
    message.Append(" is a symbolic link.");
    if (ReportError(message, error::kArchiveWrite, index, path)) return Status::Ok();
    return error::kArchiveWrite;
  }
  // With `check_only` the answer rests on the tests above, and nothing is created, opened or
  // emptied.
  if (!write || check_only) return Status::Ok();
  // An archive that is appended to must keep its members, so it is only opened.
  FileHandle probe;
  Status opened = keep_content                ? probe.CreateOrOpen(path, false)
                  : links == Links::kNoFollow ? probe.CreateNoFollow(path)
                                              : probe.Create(path);
  if (!opened.ok() && !keep_content) opened = probe.CreateOrOpen(path, false);
  if (!opened.ok()) {
    ByteString message("Unable to write file: ");
    message.Append(path);
    if (ReportError(message, error::kArchiveWrite, index, path)) return Status::Ok();
    return error::kArchiveWrite;
  }
  return probe.Close();
}

// Ok with `to_file` false means that a handler declined the archive's name or skipped the error.
// Without a name, a stream or one of the two settings must take the output. state_ is left at
// kIdle, so busy() stays false until a component sets another state.
Status ArchiveBase::PrepareOutput(bool& to_file, bool keep_content) {
  if (busy()) return Busy();
  if (state_ != State::kIdle) CloseArchive();
  state_ = State::kIdle;
  to_file = false;
  aborted_ = false;
  if (!archive_file_.empty()) {
    // The folders come first. The archive is written beside its name and renamed over it, which
    // proves that it can be written without emptying what is there; a link at its name is
    // refused, as for every file that the library writes.
    VM_TRY(CreateDirectories(archive_file_));
    // archive_file_ is passed by reference, so a name chosen by an Overwrite handler becomes the
    // archive's name.
    return CheckOutputFile(archive_file_, 0, to_file, true, keep_content, Links::kNoFollow);
  }
  if (!output_stream_ && !write_to_progress_event_ && !write_to_properties_) {
    return SetError(error::kArchiveNoOutput,
                    "No output would be produced. Specify an archive or enable streaming.");
  }
  to_file = true;
  return Status::Ok();
}

// Grows `folder` one component at a time and makes each level before the next. "/a//b/c.txt" makes
// "/a" and "/a/b", then stops at "c.txt"; "a\b\" makes "a" and "a/b". Folders made before a
// failure stay.
Status ArchiveBase::CreateDirectories(std::string_view path) {
  ByteString folder;
  if (!path.empty() && IsSeparator(path.front())) folder.AppendChar('/');
  const bool ends_in_separator = !path.empty() && IsSeparator(path.back());
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    const bool last = end == std::string_view::npos;
    if (last) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    // Advanced before the `continue`, or an empty component would repeat forever. On the last pass
    // it becomes size + 1, which ends the loop.
    start = end + 1;
    if (component.empty()) continue;
    if (!folder.empty() && !IsSeparator(folder.view().back())) folder.AppendChar('/');
    folder.Append(component);
    // The last component is the file itself, unless the path ends in a separator.
    if (last && !ends_in_separator) break;
    if (!MakeDirectory(folder).ok()) {
      ByteString message("Could not create directory ");
      message.AppendChar('"');
      message.Append(folder);
      message.Append("\".");
      return SetError(error::kArchiveDirectory, message);
    }
  }
  return Status::Ok();
}

}  // namespace vellumark
