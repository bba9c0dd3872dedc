#include "content/edit/reading_keys.h"

#include <algorithm>

#include "content/edit/edit_document.h"
#include "content/edit/shared_content.h"

namespace vellumark {

void FontSelections::Note(std::string_view name, bool graphics_state) {
  if (overflowed_) return;
  // A stream that selects the same fonts again and again holds a few names: those in a row are
  // noted once, and the rest are folded when there are many.
  if (!names_.empty() && names_.back().graphics_state == graphics_state &&
      names_.back().name == name)
    return;
  names_.push_back({ByteString(name), graphics_state});
  if (names_.size() <= 2 * kMostNames) return;
  Finish();
  if (names_.size() > kMostNames) {
    overflowed_ = true;
    names_ = {};
  }
}

void FontSelections::Finish() {
  std::sort(names_.begin(), names_.end());
  names_.erase(std::unique(names_.begin(), names_.end()), names_.end());
}

void FontSelections::Clear() {
  names_.clear();
  overflowed_ = false;
}

size_t FontSelections::MemoryUse() const {
  size_t size = sizeof(*this) + names_.capacity() * sizeof(Name);
  for (const Name& name : names_) size += name.name.size();
  return size;
}

ByteString PlaceKey(const PendingContent::Part& part, const ContentState& state) {
  // Named by serials, not where they lie: the rewrites of a part are kept as long as pages hold
  // them, beyond the stream's data and the rewrite that they were made of.
  ByteString key;
  if (part.rewrite) {
    key.AppendChar('r');
    AppendBits(key, part.rewrite->Serial(part.piece));
  } else {
    key.AppendChar('s');
    AppendBits(key, part.stream->data_serial());
  }
  key.Append(state.Key());
  return key;
}

ByteString FontsKey(const PageContent& page, const FontSelections& selections,
                    const ContentState& state) {
  ByteString key;
  const auto add = [&key](std::string_view name, bool graphics_state, const EditFont* font,
                          double size) {
    key.AppendChar(graphics_state ? 'g' : 'f');
    AppendBits(key, name.size());
    key.Append(name);
    if (!font) {
      key.AppendChar('-');
      return;
    }
    key.AppendChar('v');
    key.Append(font->ValueKey());
    // The size an ExtGState sets goes with its font.
    if (graphics_state) AppendBits(key, size);
  };
  const auto add_name = [&](std::string_view name, bool graphics_state) {
    if (!graphics_state) return add(name, false, page.FindFont(name), 0);
    const GraphicsStateFont* set = page.FindGraphicsStateFont(name);
    add(name, true, set ? set->font : nullptr, set ? set->size : 0);
  };
  AppendBits(key, selections.names().size());
  for (const FontSelections::Name& name : selections.names())
    add_name(name.name, name.graphics_state);
  // The fonts that the text shows before the stream selects one, and that a Q brings back.
  const auto add_state = [&](const std::optional<ContentState::Font>& font) {
    if (font) add_name(font->name, font->graphics_state);
    key.AppendChar('|');
  };
  add_state(state.font);
  for (const auto& saved : state.saved.runs()) {
    add_state(saved.font);
    AppendBits(key, saved.count);
  }
  // Text that a font cannot show selects a standard font in a rewrite unless new fonts are to be
  // embedded.
  const EditDocument* document = page.GetDocument();
  key.AppendChar(document && document->embeds_new_fonts() ? 'e' : 'n');
  return key;
}

}  // namespace vellumark
