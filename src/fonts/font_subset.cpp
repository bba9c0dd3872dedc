// FontFile::BuildSubset: the tables that ISO 32000-1 section 9.9 asks of an embedded TrueType font.

#include <unordered_map>

#include "core/byte_cursor.h"
#include "fonts/font_file.h"
#include "fonts/sfnt.h"
#include "pdf/errors.h"

namespace vellumark {
namespace {

// Flags of a component of a composite glyph.
constexpr uint16_t kArgumentsAreWords = 0x0001;
constexpr uint16_t kHasScale = 0x0008;
constexpr uint16_t kMoreComponents = 0x0020;
constexpr uint16_t kHasXAndYScale = 0x0040;
constexpr uint16_t kHasTwoByTwo = 0x0080;

constexpr size_t kGlyphHeaderSize = 10;

size_t ComponentSize(uint16_t flags) {
  const size_t transform = flags & kHasScale        ? 2
                           : flags & kHasXAndYScale ? 4
                           : flags & kHasTwoByTwo   ? 8
                                                    : 0;
  return 4 + (flags & kArgumentsAreWords ? 4 : 2) + transform;
}

/// The glyphs of a subset in their new order. Each component is added once, so a glyph that
/// contains itself ends the walk like any other.
class GlyphOrder {
 public:
  explicit GlyphOrder(std::vector<GlyphId> glyphs) : glyphs_(std::move(glyphs)) {
    for (size_t i = 0; i < glyphs_.size(); ++i) positions_.emplace(glyphs_[i], i);
  }

  const std::vector<GlyphId>& glyphs() const { return glyphs_; }

  /// Rewrites the component numbers of a composite outline; false when it is cut short.
  bool Renumber(ByteString& outline) {
    if (sfnt::Int16At(outline, 0) >= 0) return true;
    uint16_t flags = kMoreComponents;
    for (size_t at = kGlyphHeaderSize; flags & kMoreComponents; at += ComponentSize(flags)) {
      flags = sfnt::UInt16At(outline, at);
      if (at + ComponentSize(flags) > outline.size()) return false;
      const auto [entry, added] =
          positions_.emplace(sfnt::UInt16At(outline, at + 2), glyphs_.size());
      if (added) glyphs_.push_back(entry->first);
      StoreBe(&outline[at + 2], static_cast<GlyphId>(entry->second));
    }
    return true;
  }

 private:
  std::vector<GlyphId> glyphs_;
  std::unordered_map<GlyphId, size_t> positions_;
};

ByteString WithField(ByteString table, size_t offset, size_t value) {
  StoreBe(&table[offset], static_cast<uint16_t>(value));
  return table;
}

}  // namespace

Status FontFile::BuildSubset(std::vector<GlyphId> glyphs, ConfigurableObject* owner,
                             ByteString& out, size_t& count) const {
  // Glyphs may repeat, but only outlines that overlap in the file can add up to much more than it.
  const size_t size_limit = 2 * glyf_.size() + (1 << 20);
  GlyphOrder order(std::move(glyphs));
  ByteString outlines;
  ByteCursor locations;
  ByteCursor metrics;
  for (size_t i = 0; i < order.glyphs().size(); ++i) {
    const GlyphId glyph = order.glyphs()[i];
    ByteString outline;
    if (i == UINT16_MAX || outlines.size() > size_limit || !GetOutline(glyph, outline) ||
        !order.Renumber(outline)) {
      return ReportError(owner, error::kBadFont, "The font file is damaged.");
    }
    locations.WriteUInt32(outlines.size());
    outlines.Append(outline);
    outlines.Resize((outlines.size() + 3) / 4 * 4);
    metrics.WriteUInt16(GetAdvance(glyph));
    metrics.WriteUInt16(GetLeftBearing(glyph));
  }
  locations.WriteUInt32(outlines.size());

  constexpr size_t kLongLocations = 1;
  count = order.glyphs().size();
  out = sfnt::Assemble({{"head", WithField(head_, kHeadLocaFormat, kLongLocations)},
                        {"hhea", WithField(hhea_, kHheaMetricCount, count)},
                        {"maxp", WithField(maxp_, kMaxpGlyphCount, count)},
                        {"hmtx", metrics.data()},
                        {"loca", locations.data()},
                        {"glyf", std::move(outlines)},
                        {"cvt ", cvt_},
                        {"fpgm", fpgm_},
                        {"prep", prep_}});
  return Status::Ok();
}

}  // namespace vellumark
