/*
 * Loads the input as a font, measures a few characters and builds a subset from their glyphs.
 */
#include "fonts/font_file.h"
#include "fuzzer.h"

namespace vellumark {

void Fuzz(std::string_view input) {
  MemoryStream memory{ByteString(input)};
  FileStream stream(memory, false);
  FontFile font;
  if (!font.Load(stream, 0, nullptr).ok()) return;
  font.GetMetrics();

  // Glyph 0 is .notdef; repeated glyphs stay in the list given to BuildSubset.
  std::vector<GlyphId> glyphs = {0};
  for (char32_t c : std::u32string_view(U" Ag\u00C5\u00E9\u0416\u20AC\uFFFF")) {
    glyphs.push_back(font.GetGlyph(c));
    font.GetWidth(glyphs.back());
  }
  ByteString subset;
  size_t count = 0;
  (void)font.BuildSubset(glyphs, nullptr, subset, count);
}

}  // namespace vellumark
