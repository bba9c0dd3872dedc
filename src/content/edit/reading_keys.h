#pragma once

#include <string_view>
#include <type_traits>
#include <vector>

#include "content/model/content_item.h"
#include "content/model/content_parser.h"

namespace vellumark {

/// Appends the bits of a number to a key.
template <typename T>
requires std::is_arithmetic_v<T>
void AppendBits(ByteString& key, T value) {
  key.Append(std::string_view(reinterpret_cast<const char*>(&value), sizeof value));
}

/// The names that may select the font of a stream's text, as its reading heard them
/// (ContentSink::NoteSelection): each once, in order. A reading depends on no other font of the
/// page than those these and the state it starts in name.
class FontSelections {
 public:
  struct Name {
    ByteString name;
    bool graphics_state = false;
    auto operator<=>(const Name&) const = default;
  };

  void Note(std::string_view name, bool graphics_state);
  /// Sorts the names, each once; call when the stream has been read.
  void Finish();
  void Clear();
  /// Whether more were heard than a key holds: the stream's reading is then for its page alone.
  bool overflowed() const { return overflowed_; }
  const std::vector<Name>& names() const { return names_; }
  size_t MemoryUse() const;

 private:
  /// Beyond any template's fonts, and a small key for every page that shows the stream.
  static constexpr size_t kMostNames = 4096;

  std::vector<Name> names_;
  bool overflowed_ = false;
};

/// Where a part lies: its stream, or the rewrite shown in place of one, by a serial that names
/// nothing else, and the state it starts in. A stream's q and Q depth depends on nothing more.
ByteString PlaceKey(const PendingContent::Part& part, const ContentState& state);

/// What a part's reading depends on beside its place: the fonts of the page under the names that
/// its text selects and that its state names (the current font and those q saved), by value, so
/// that pages that hold their own copies of the same fonts, or fonts of their own under other
/// names, share the reading; and whether new fonts are embedded, which a setting may change
/// between calls and which a rewrite's text depends on.
ByteString FontsKey(const PageContent& page, const FontSelections& selections,
                    const ContentState& state);

}  // namespace vellumark
