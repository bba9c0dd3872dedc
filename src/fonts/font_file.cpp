/*
 * Reads the tables of one TrueType font into memory and answers questions about characters,
 * widths, metrics and outlines from them. Load must succeed before anything else is asked: it
 * rejects fonts whose tables are too short or whose key fields are zero, and the later methods
 * divide and subtract without checking again. A character goes through the chosen "cmap" subtable
 * to a glyph number, which then indexes "hmtx" for the advance and "loca" for the place of the
 * outline in "glyf".
 */
#include "fonts/font_file.h"

#include <algorithm>
#include <cmath>

#include "core/string_util.h"
#include "fonts/sfnt.h"
#include "pdf/errors.h"

namespace vellumark {
namespace {

using sfnt::Int16At;
using sfnt::UInt16At;
using sfnt::UInt32At;

// Byte offsets of the fields of the OpenType tables that are read here, under the names that
// OpenType gives them.
constexpr size_t kHeadUnitsPerEm = 18;
constexpr size_t kHheaAscender = 4;
constexpr size_t kHheaDescender = 6;
constexpr size_t kPostItalicAngle = 4;
constexpr size_t kPostIsFixedPitch = 12;

constexpr uint16_t kSegmentFormat = 4;
constexpr uint16_t kGroupFormat = 12;

// Returns the first Unicode subtable of format 12, or else the first of format 4, or an empty view
// if there is neither. The view runs from the start of the subtable to the end of `cmap` and is
// valid only as long as that data. Windows subtables count only with encoding 1 or 10, so a symbol
// map is passed over.
std::string_view FindUnicodeMap(std::string_view cmap) {
  constexpr size_t kNumTables = 2;
  constexpr size_t kFirstRecord = 4;
  constexpr size_t kRecordSize = 8;
  constexpr size_t kRecordEncodingId = 2;
  constexpr size_t kRecordSubtableOffset = 4;
  constexpr uint16_t kUnicodePlatform = 0;
  constexpr uint16_t kWindowsPlatform = 3;
  constexpr uint16_t kWindowsBmp = 1;
  constexpr uint16_t kWindowsFull = 10;
  std::string_view segments;
  for (size_t i = 0; i < UInt16At(cmap, kNumTables); ++i) {
    const size_t record = kFirstRecord + kRecordSize * i;
    const uint16_t platform = UInt16At(cmap, record);
    const uint16_t encoding = UInt16At(cmap, record + kRecordEncodingId);
    const uint32_t offset = UInt32At(cmap, record + kRecordSubtableOffset);
    if (offset >= cmap.size()) continue;
    const uint16_t format = UInt16At(cmap, offset);
    const bool unicode =
        platform == kUnicodePlatform ||
        (platform == kWindowsPlatform && (encoding == kWindowsBmp || encoding == kWindowsFull));
    // A map of groups reaches past U+FFFF, where one of segments stops (OpenType, "cmap").
    if (unicode && format == kGroupFormat) return cmap.substr(offset);
    if (unicode && format == kSegmentFormat && segments.empty()) segments = cmap.substr(offset);
  }
  return segments;
}

uint32_t LookUpSegments(std::string_view map, char32_t code) {
  constexpr size_t kSegCountX2 = 6;
  constexpr size_t kEndCodes = 14;
  const size_t array_size = UInt16At(map, kSegCountX2);
  // Four parallel arrays of `array_size` bytes hold the end codes, start codes, deltas and range
  // offsets, with two padding bytes after the first. `at` is a byte offset into each. The end
  // codes ascend, so the first one not below `code` decides: if its segment starts later, the
  // character lies in a gap.
  for (size_t at = 0; at < array_size; at += 2) {
    if (UInt16At(map, kEndCodes + at) < code) continue;
    const size_t start_at = kEndCodes + 2 + array_size + at;
    const uint16_t start = UInt16At(map, start_at);
    if (code < start) return 0;
    const uint16_t delta = UInt16At(map, start_at + array_size);
    const size_t range_at = start_at + 2 * array_size;
    const uint16_t range_offset = UInt16At(map, range_at);
    // The delta is added modulo 65536, which lets it act as a negative number: code 65 with delta
    // 65507 gives 65572 & 0xFFFF = 36.
    if (range_offset == 0) return (code + delta) & 0xFFFF;
    // A range offset counts from its own position in the table. With the offset 4 stored at byte
    // 100, the fourth character of the segment is read from 100 + 4 + 6 = 110. A 0 found there
    // means no glyph and must not have the delta added.
    const uint16_t glyph = UInt16At(map, range_at + range_offset + 2 * (code - start));
    return glyph == 0 ? 0 : (glyph + delta) & 0xFFFF;
  }
  return 0;
}

uint32_t LookUpGroups(std::string_view map, char32_t code) {
  constexpr size_t kNumGroups = 12;
  constexpr size_t kFirstGroup = 16;
  constexpr size_t kGroupSize = 12;
  constexpr size_t kGroupEndCharCode = 4;
  constexpr size_t kGroupStartGlyphId = 8;
  // The group count comes from the file, so the end of the data limits the loop as well. A group
  // that starts at 0x1F600 with glyph 500 maps 0x1F602 to 502.
  const size_t end = std::min(map.size(), kFirstGroup + kGroupSize * UInt32At(map, kNumGroups));
  for (size_t at = kFirstGroup; at < end; at += kGroupSize) {
    const uint32_t first = UInt32At(map, at);
    if (code >= first && code <= UInt32At(map, at + kGroupEndCharCode)) {
      return UInt32At(map, at + kGroupStartGlyphId) + code - first;
    }
  }
  return 0;
}

ByteString ToPdfFontName(std::string_view name) {
  constexpr size_t kMaxLength = 63;
  ByteString clean;
  // The name is cut to 63 bytes before characters are dropped, so the result may be shorter.
  // "DejaVu Sans,Bold" becomes "DejaVuSansBold".
  for (const char c : name.substr(0, kMaxLength)) {
    if (IsLetter(c) || IsDigit(c) || c == '-') clean.AppendChar(c);
  }
  return clean.empty() ? "Font" : clean;
}

}  // namespace

Status FontFile::Load(FileStream& input, size_t font_index, ConfigurableObject* owner) {
  sfnt::Reader reader(input);
  if (!reader.SelectFont(font_index)) {
    return ReportError(owner, error::kBadFont, "The file is not a TrueType font.");
  }
  const std::pair<std::string_view, ByteString*> tables[] = {
      {"head", &head_}, {"hhea", &hhea_}, {"maxp", &maxp_}, {"hmtx", &hmtx_},
      {"loca", &loca_}, {"glyf", &glyf_}, {"OS/2", &os2_},  {"post", &post_},
      {"cvt ", &cvt_},  {"fpgm", &fpgm_}, {"prep", &prep_},
  };
  for (const auto& [tag, table] : tables) *table = reader.ReadTable(tag);
  character_map_ = FindUnicodeMap(reader.ReadTable("cmap"));
  postscript_name_ =
      ToPdfFontName(sfnt::FindName(reader.ReadTable("name"), sfnt::NameId::kPostScript));

  // This comes before the check for completeness, because a font with CFF outlines has no "glyf"
  // table and would otherwise be reported as damaged.
  if (glyf_.empty() && !(reader.ReadTable("CFF ").empty() && reader.ReadTable("CFF2").empty())) {
    return ReportError(owner, error::kBadFont, "Fonts with CFF outlines are not supported.");
  }
  if (reader.is_truncated() || !IsComplete()) {
    return ReportError(owner, error::kBadFont, "The font file is damaged.");
  }
  if (character_map_.empty()) {
    return ReportError(owner, error::kBadFont, "The font has no Unicode character map.");
  }
  return Status::Ok();
}

bool FontFile::IsComplete() const {
  constexpr size_t kHeadSize = 54;
  const size_t loca_entry_size = UInt16At(head_, kHeadLocaFormat) ? 4 : 2;
  // ToThousandths divides by the units per em, and GetAdvance takes one from the metric count, so
  // neither may be 0. "loca" has one entry more than there are glyphs, to mark the end of the
  // last: 100 glyphs need 202 bytes with short entries and 404 with long ones.
  return head_.size() >= kHeadSize && UInt16At(head_, kHeadUnitsPerEm) != 0 && glyph_count() > 0 &&
         metric_count() > 0 && hmtx_.size() >= 4 * metric_count() && !glyf_.empty() &&
         loca_.size() >= (glyph_count() + 1) * loca_entry_size;
}

size_t FontFile::glyph_count() const { return UInt16At(maxp_, kMaxpGlyphCount); }

size_t FontFile::metric_count() const { return UInt16At(hhea_, kHheaMetricCount); }

int FontFile::ToThousandths(int units) const {
  // With 2048 units per em, 1229 units are 600.1 and round to 600.
  return static_cast<int>(std::lround(units * 1000.0 / UInt16At(head_, kHeadUnitsPerEm)));
}

FontMetrics FontFile::GetMetrics() const {
  constexpr size_t kHeadBoundingBox = 36;
  constexpr size_t kHeadMacStyle = 44;
  constexpr size_t kOs2CapHeight = 88;

  FontMetrics metrics;
  for (size_t i = 0; i < metrics.bounding_box.size(); ++i) {
    metrics.bounding_box[i] = ToThousandths(Int16At(head_, kHeadBoundingBox + 2 * i));
  }
  metrics.ascent = ToThousandths(Int16At(hhea_, kHheaAscender));
  metrics.descent = ToThousandths(Int16At(hhea_, kHheaDescender));
  metrics.cap_height = ToThousandths(Int16At(os2_, kOs2CapHeight));
  // A font that gives no cap height gets its ascent instead.
  if (metrics.cap_height == 0) metrics.cap_height = metrics.ascent;
  // A 16.16 fixed-point number.
  metrics.italic_angle = static_cast<int32_t>(UInt32At(post_, kPostItalicAngle)) / 65536.0;
  metrics.bold = (UInt16At(head_, kHeadMacStyle) & 1) != 0;
  metrics.fixed_pitch = UInt32At(post_, kPostIsFixedPitch) != 0;
  return metrics;
}

GlyphId FontFile::GetGlyph(char32_t code_point) const {
  const uint32_t glyph = UInt16At(character_map_, 0) == kSegmentFormat
                             ? LookUpSegments(character_map_, code_point)
                             : LookUpGroups(character_map_, code_point);
  // FindUnicodeMap lets only formats 4 and 12 through, so a map that is not of format 4 has
  // groups. A map can name glyphs that the font does not have; those become the missing glyph, and
  // the cast cannot cut off a larger number.
  return glyph < glyph_count() ? static_cast<GlyphId>(glyph) : 0;
}

// The glyphs after the last full metric share its advance and have only a bearing of their own.
uint16_t FontFile::GetAdvance(GlyphId glyph) const {
  return UInt16At(hmtx_, 4 * std::min<size_t>(glyph, metric_count() - 1));
}

uint16_t FontFile::GetLeftBearing(GlyphId glyph) const {
  // Full metrics take 4 bytes and the bearings after them 2. With 3 full metrics, glyph 5 is at 12
  // + 2 * 2 = 16, which is 2 * (3 + 5).
  return UInt16At(hmtx_, glyph < metric_count() ? 4 * glyph + 2 : 2 * (metric_count() + glyph));
}

bool FontFile::GetOutline(GlyphId glyph, ByteString& outline) const {
  const auto location = [this](size_t index) -> size_t {
    // Short entries store half the offset, hence the doubling.
    return UInt16At(head_, kHeadLocaFormat) ? UInt32At(loca_, 4 * index)
                                            : 2 * UInt16At(loca_, 2 * index);
  };
  const size_t begin = location(glyph);
  const size_t end = location(glyph + 1);
  // Equal offsets are valid and give an empty outline, as for a space.
  if (glyph >= glyph_count() || begin > end || end > glyf_.size()) return false;
  outline = glyf_.view().substr(begin, end - begin);
  return true;
}

}  // namespace vellumark
