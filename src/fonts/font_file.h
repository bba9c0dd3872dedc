#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/file_stream.h"
#include "core/owned_object.h"

namespace vellumark {

using GlyphId = uint16_t;

/// What a font descriptor says of a font, in thousandths of the em.
struct FontMetrics {
  std::array<int, 4> bounding_box{};
  int ascent = 0;
  int descent = 0;
  int cap_height = 0;
  double italic_angle = 0;
  bool bold = false;
  bool fixed_pitch = false;
};

/// One font with TrueType outlines, from a font file or a collection.
class FontFile {
 public:
  /// kBadFont, with a text for `owner`, when the font is damaged, has CFF outlines or maps no
  /// Unicode.
  Status Load(FileStream& input, size_t font_index, ConfigurableObject* owner);

  /// Never empty, and fit for a PDF name.
  const ByteString& postscript_name() const { return postscript_name_; }
  FontMetrics GetMetrics() const;

  /// 0, the missing glyph, for a character that the font lacks. Past U+FFFF when the font has a
  /// format 12 map.
  GlyphId GetGlyph(char32_t code_point) const;
  /// In thousandths of the em.
  int GetWidth(GlyphId glyph) const { return ToThousandths(GetAdvance(glyph)); }

  /// Builds a font program whose first glyphs are `glyphs`, in that order, followed by the
  /// components that the composite ones need; `count` receives the number of both.
  Status BuildSubset(std::vector<GlyphId> glyphs, ConfigurableObject* owner, ByteString& out,
                     size_t& count) const;

 private:
  // Offsets of the fields that a subset must change.
  static constexpr size_t kHeadLocaFormat = 50;
  static constexpr size_t kHheaMetricCount = 34;
  static constexpr size_t kMaxpGlyphCount = 4;

  bool IsComplete() const;
  size_t glyph_count() const;
  size_t metric_count() const;
  int ToThousandths(int units) const;
  uint16_t GetAdvance(GlyphId glyph) const;
  uint16_t GetLeftBearing(GlyphId glyph) const;
  bool GetOutline(GlyphId glyph, ByteString& outline) const;

  ByteString postscript_name_;
  /// The Unicode subtable of "cmap".
  ByteString character_map_;
  ByteString head_, hhea_, maxp_, hmtx_, loca_, glyf_, os2_, post_;
  ByteString cvt_, fpgm_, prep_;
};

}  // namespace vellumark
