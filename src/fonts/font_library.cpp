/*
 * Finds fonts by name in folders and loads them on demand. A name is reduced to a key and looked
 * up in an index, which is built by scanning the folders on first use and then kept; a name with
 * the path prefix skips the index. Loaded fonts are cached apart from the indexes and shared with
 * the callers, so changing the folders drops the indexes but not the fonts.
 */
#include "fonts/font_library.h"

#include <algorithm>
#include <cstdlib>

#include "core/file_system.h"
#include "core/string_util.h"
#include "fonts/sfnt.h"
#include "pdf/errors.h"

namespace vellumark {
namespace {

constexpr std::string_view kPathPrefix = "ttf:";
constexpr std::string_view kFolderSeparator = "\r\n";

// Also ends a walk through folders that link to each other.
constexpr int kMaxFolderDepth = 6;

/// "DejaVu Sans Bold" and "dejavusans-bold" are one name.
ShortString NameKey(std::string_view name) {
  ShortString key;
  for (const char c : name) {
    if (c != ' ' && c != '-' && c != '_' && c != ',') key.AppendChar(ToLowerAscii(c));
  }
  return key;
}

ByteString ExpandHome(std::string_view folder) {
  const char* home = std::getenv("HOME");
  // Only the tilde is cut off, so the slash after it joins the two parts. Without HOME the folder
  // stays as it is.
  return folder.starts_with("~/") && home ? Concat(home, folder.substr(1)) : ByteString(folder);
}

// Elements with attributes are relative to folders that only fontconfig knows.
void AppendConfiguredFolders(std::string_view configuration_path, StringList& folders) {
  constexpr std::string_view kStartTag = "<dir>";
  ByteString configuration;
  if (!FileHandle::ReadFile(configuration_path, configuration).ok()) return;
  // `at` moves past each start tag, so the next search cannot find the same one again.
  for (int at = 0; (at = configuration.IndexOf(kStartTag, at)) >= 0;) {
    at += kStartTag.size();
    std::string_view rest = configuration.view().substr(at);
    folders.Append(StringUtil::Trim(CutAtChar(rest, '<')));
  }
}

}  // namespace

void FontLibrary::Reset() { *this = FontLibrary(owner()); }

void FontLibrary::SetFontPaths(std::string_view folders) {
  // The indexes were built from the old folders and must go. An empty text returns to the default
  // folders, while any other adds to the folders set before.
  indexes_.clear();
  if (folders.empty()) folders_.Clear();
  for (const auto& folder : StringList::Split(folders, kFolderSeparator, {.skip_empty = true})) {
    folders_.Append(folder);
  }
}

ByteString FontLibrary::GetFontPaths() const {
  return StringUtil::Join(Folders(), kFolderSeparator);
}

void FontLibrary::AddDefaultFontFolders(StringList& folders) {
  for (const char* folder : {"/System/Library/Fonts/", "/Library/Fonts/", "~/Library/Fonts/"}) {
    folders.Append(folder);
  }
  const size_t count = folders.size();
  AppendConfiguredFolders("/etc/fonts/fonts.conf", folders);
  // The second configuration is read only if the first one named no folder.
  if (folders.size() == count) AppendConfiguredFolders("/usr/local/etc/fonts/fonts.conf", folders);
}

StringList FontLibrary::Folders() const {
  StringList folders = folders_;
  if (folders.empty()) AddDefaultFontFolders(folders);
  return folders;
}

bool FontLibrary::IsPath(std::string_view name) { return StartsWithNoCase(name, kPathPrefix); }

Status FontLibrary::ResolveFontFile(std::string_view name, std::shared_ptr<const FontFile>& out,
                                    std::string_view folder) {
  const auto location = Locate(name, folder);
  if (location) {
    // The font index leads the key, so a colon in the path cannot make two keys alike. If the file
    // does not open, the entry stays null, the font is reported as not found, and the next call
    // tries again. A font is stored only after Load succeeded.
    std::shared_ptr<const FontFile>& cached =
        loaded_[Concat(location->font_index, ':', location->path)];
    if (FileHandle file; !cached && file.OpenRead(location->path).ok()) {
      FileStream input(file);
      auto font = std::make_shared<FontFile>();
      VM_TRY(font->Load(input, location->font_index, owner()));
      cached = std::move(font);
    }
    out = cached;
  }
  if (location && out) return Status::Ok();
  return SetError(error::kIndexOutOfBounds, Concat("Font not found: ", name));
}

const FontLibrary::Index& FontLibrary::IndexOf(std::string_view folder) {
  // The empty folder name stands for the whole list from Folders. Font files added after the scan
  // stay unseen until the indexes are cleared.
  if (!indexes_.contains(folder)) {
    Index index;
    for (const auto& path : folder.empty() ? Folders() : StringList{folder}) {
      ScanFolder(ExpandHome(path), 0, index);
    }
    indexes_.emplace(folder, std::move(index));
  }
  return indexes_.at(folder);
}

StringList FontLibrary::ListFontNames() {
  StringList names;
  for (const std::string_view name : IndexOf("").full_names) {
    if (!name.empty()) names.Append(name);
  }
  return names;
}

std::optional<FontLibrary::Location> FontLibrary::Locate(std::string_view name,
                                                         std::string_view folder) {
  // The path is taken as given, without a look at the folder or at whether the file exists.
  if (IsPath(name)) return Location{name.substr(kPathPrefix.size())};
  const auto& index = IndexOf(folder).locations;
  const auto found = index.find(NameKey(name));
  return found == index.end() ? std::nullopt : std::optional(found->second);
}

void FontLibrary::ScanFolder(std::string_view folder, int depth, Index& index) {
  const StringList listing = ListDirectory(folder);
  std::vector<std::string_view> names(listing.begin(), listing.end());
  // Of two equally ranked entries the first one scanned stays, so sorting makes the result
  // independent of the listing order.
  std::sort(names.begin(), names.end());
  for (const std::string_view name : names) {
    const ByteString lower = StringUtil::ToLower(name);
    if (lower.EndsWith(".ttf") || lower.EndsWith(".ttc") || lower.EndsWith(".otf")) {
      ScanFile(folder, name, index);
    } else if (depth < kMaxFolderDepth) {
      ScanFolder(Concat(folder, '/', name), depth + 1, index);
    }
  }
}

void FontLibrary::ScanFile(std::string_view folder, std::string_view file_name, Index& index) {
  // A lower rank wins. "DejaVuSans-Bold.ttf" sorts before "DejaVuSans.ttf" and claims "dejavusans"
  // by its family name; the second file then takes the key over by its file name, and again by its
  // own full name.
  enum Rank { kOwnName, kFileName, kFamilyName };
  const ByteString path = Concat(folder, '/', file_name);
  const auto enter = [&](std::string_view name, size_t font_index, int rank) {
    if (name.empty()) return;
    const Location location{path, font_index, rank};
    Location& entry = index.locations.try_emplace(NameKey(name), location).first->second;
    if (rank < entry.rank) entry = location;
  };

  FileHandle file;
  if (!file.OpenRead(path).ok()) return;
  enter(file_name, 0, kFileName);
  enter(file_name.substr(0, file_name.rfind('.')), 0, kFileName);

  FileStream input(file);
  sfnt::Reader reader(input);
  for (size_t i = 0; reader.SelectFont(i); ++i) {
    const ByteString names = reader.ReadTable("name");
    const ByteString family = sfnt::FindName(names, sfnt::NameId::kFamily);
    const ByteString style = sfnt::FindName(names, sfnt::NameId::kSubfamily);
    // A font without a full name puts an empty text into the set, which ListFontNames skips and
    // `enter` ignores.
    enter(*index.full_names.emplace(sfnt::FindName(names, sfnt::NameId::kFull)).first, i, kOwnName);
    enter(sfnt::FindName(names, sfnt::NameId::kPostScript), i, kOwnName);
    // No space is needed between the two, since NameKey drops spaces anyway.
    enter(Concat(family, style), i, kOwnName);
    // The bare family name belongs to the regular style; another style answers to it only when
    // nothing better does.
    enter(family, i, style.EqualsNoCase("Regular") ? kOwnName : kFamilyName);
  }
}

}  // namespace vellumark
