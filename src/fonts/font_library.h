#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "core/containers.h"
#include "core/string_list.h"
#include "fonts/font_file.h"

namespace vellumark {

/// Finds fonts by name. The folders are scanned when a name is first looked for, and each font is
/// read once.
class FontLibrary : public OwnedObject {
 public:
  using OwnedObject::OwnedObject;

  /// Back to the default folders and fallback font.
  void Reset();

  /// Adds the folders, which CR LF separates; an empty text brings back the default ones.
  void SetFontPaths(std::string_view folders);
  ByteString GetFontPaths() const;
  /// The system's usual folders, and those that fontconfig's configuration names.
  static void AddDefaultFontFolders(StringList& folders);

  /// The font for text that the chosen one cannot show, and for PDF/A when none is chosen.
  ByteString& fallback_font() { return fallback_font_; }

  /// The full names of the fonts in the configured folders, sorted.
  StringList ListFontNames();

  /// Whether `name` is "ttf:" and a path, which names one file rather than asking for a font.
  static bool IsPath(std::string_view name);
  /// `name` is "ttf:" and a path, or a font's full, PostScript, family or file name in any case and
  /// spacing. A `folder` is searched in place of the configured ones. A font that is not there
  /// gives kIndexOutOfBounds, one that cannot be embedded kBadFont.
  Status ResolveFontFile(std::string_view name, std::shared_ptr<const FontFile>& out,
                         std::string_view folder = {});

 private:
  struct Location {
    ByteString path;
    size_t font_index = 0;
    /// Among fonts that answer to one name, the lowest wins.
    int rank = 0;
  };
  struct Index {
    HashMap<ShortString, Location> locations;
    std::set<ShortString> full_names;
  };

  StringList Folders() const;
  const Index& IndexOf(std::string_view folder);
  std::optional<Location> Locate(std::string_view name, std::string_view folder);
  static void ScanFolder(std::string_view folder, int depth, Index& index);
  static void ScanFile(std::string_view folder, std::string_view file_name, Index& index);

  StringList folders_;
  ByteString fallback_font_ = "Arial";
  /// By the folder that was asked for; the configured ones stand under "".
  HashMap<ShortString, Index> indexes_;
  HashMap<ShortString, std::shared_ptr<const FontFile>> loaded_;
};

}  // namespace vellumark
