#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/string_list.h"
#include "family/archive/archive_base.h"

namespace vellumark {

/// The base of archives that pack many files: turns a list of names, folders and patterns into
/// entries, scanning folders, skipping the archive itself, excluded attributes and excluded
/// names. A concrete archive receives the entries through AddEntry.
class FileSetArchive : public ArchiveBase {
 public:
  Status Config(const ConfigRequest& request) override;

  /// Collects the files that the "|"-separated list names.
  Status AddFiles(std::string_view list);
  Status IsExcluded(std::string_view name, int attributes, bool& excluded) const;
  /// Tests that an input file can be read; a failure the error handler ignores skips it.
  Status CheckReadable(std::string_view path, int index, bool& skip);
  /// With ExtractFilesOnly, the file-name part; false when nothing was cut.
  bool StripPathIfFilesOnly(std::string_view name, std::string_view& out) const;

  /// Whether `path` lies in `base` or is it, after "." and ".." are resolved as text and links
  /// that exist are followed.
  static bool IsInside(std::string_view base, std::string_view path);
  /// kEntryOutsideFolder for an entry name that would leave the extraction folder.
  static Status CheckEntryPath(std::string_view name);

 protected:
  /// The absolute paths of the entries the archive holds already.
  virtual Status GetFileList(StringList& files) = 0;
  virtual Status AddEntry(bool is_folder, std::string_view path, std::string_view relative) = 0;

 private:
  struct Walk {
    std::unordered_set<std::string> known;
    /// The real paths of the folders being scanned, so that a link back to one is not followed.
    std::vector<std::string> open_folders;
  };

  Status ExpandItem(std::string_view item, Walk& walk);
  Status AddPath(std::string_view path, std::string_view relative, bool recurse, Walk& walk);
  Status ScanFolder(std::string_view pattern, std::string_view folder, std::string_view relative,
                    Walk& walk);
  bool OnWalk(const ByteString& folder, const Walk& walk) const;

  bool extract_files_only_ = false;
};

}  // namespace vellumark
