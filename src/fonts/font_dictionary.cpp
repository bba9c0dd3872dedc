/*
 * Measures UTF-8 text, writes it as hexadecimal strings and builds the PDF objects of the font
 * that shows it. A standard font turns text into WinAnsi bytes and keeps no record of it, while an
 * embedded font hands out codes through `characters_`, which encoding alone extends. The widths,
 * the subset program, its name and the ToUnicode map all follow the order of that list, so a text
 * encoded after the font was added may use codes that the written objects lack.
 */
#include "fonts/font_dictionary.h"

#include <algorithm>

#include "core/string_util.h"
#include "core/unicode.h"
#include "pdf/errors.h"
#include "pdf/objects/array.h"
#include "pdf/objects/stream.h"

namespace vellumark {
namespace {

/// Removes one character from a text that is not empty. A broken byte reads as U+FFFD.
char32_t TakeCharacter(std::string_view& text) {
  if (const auto character = TakeUtf8(text)) return *character;
  // Taking off one byte after a failed decode keeps the callers' loops moving, and decoding
  // resumes at the very next byte.
  text.remove_prefix(1);
  return kReplacementCharacter;
}

PdfDictionary& CreateFont(PdfFile& file, std::string_view subtype, std::string_view name) {
  PdfDictionary& font = PdfDictionary::Create(file);
  font.SetName("Type", "Font");
  font.SetName("Subtype", subtype);
  font.SetName("BaseFont", name);
  return font;
}

/// ISO 32000-1, table 123.
int DescriptorFlags(const FontMetrics& metrics) {
  constexpr int kFixedPitch = 1;
  constexpr int kSymbolic = 4;
  constexpr int kItalic = 64;
  // Symbolic is set for every font here, since codes go by order of use and follow no standard
  // Latin encoding. A slanted fixed-pitch font gets 4 + 1 + 64 = 69.
  return kSymbolic | (metrics.fixed_pitch ? kFixedPitch : 0) |
         (metrics.italic_angle != 0 ? kItalic : 0);
}

}  // namespace

int SimpleFont::GetTextWidth(std::string_view text) const {
  return StandardTextWidth(font_, EncodeWinAnsi(text));
}

Status SimpleFont::EncodeTextHex(std::string_view text, ByteString& out) {
  out.Append(Concat('<', StringUtil::HexEncode(EncodeWinAnsi(text), /*lower_case=*/false), '>'));
  return Status::Ok();
}

Status SimpleFont::AddToDocument(ObjectSink& document, ObjectId& id) const {
  PdfDictionary& font = CreateFont(document.file(), "Type1", StandardFontName(font_));
  if (!IsSymbolic(font_)) font.SetName("Encoding", "WinAnsiEncoding");
  return document.AddObject(font, id);
}

int Type0Font::GetTextWidth(std::string_view text) const {
  // The sum is kept in 64 bits and capped, so a very long text cannot wrap to a negative width.
  // Measuring leaves `characters_` alone and so adds nothing to the subset.
  int64_t width = 0;
  while (!text.empty()) width += file_->GetWidth(file_->GetGlyph(TakeCharacter(text)));
  return static_cast<int>(std::min<int64_t>(width, INT32_MAX));
}

Status Type0Font::EncodeTextHex(std::string_view text, ByteString& out) {
  out.AppendChar('<');
  while (!text.empty()) {
    const char32_t character = TakeCharacter(text);
    // A new character is appended exactly where the search ended, so `code` is right whether it
    // was found or not. With only code 0 taken, "ABA" gives 1, 2 and 1 and is written as
    // <000100020001>.
    const size_t code =
        std::find(characters_.begin(), characters_.end(), character) - characters_.begin();
    if (code == characters_.size()) characters_.push_back(character);
    out.AppendFormat("%04zX", code);
  }
  out.AppendChar('>');
  return Status::Ok();
}

std::optional<char32_t> Type0Font::FindMissing(std::string_view text) const {
  constexpr char32_t kFirstShown = 0x20;
  while (!text.empty()) {
    const char32_t character = TakeCharacter(text);
    if (character >= kFirstShown && file_->GetGlyph(character) == 0) return character;
  }
  return std::nullopt;
}

std::vector<GlyphId> Type0Font::UsedGlyphs() const {
  std::vector<GlyphId> glyphs;
  // Characters that share a glyph yield it more than once. The repeats must stay, since the
  // position in this list is the code already written into the texts.
  for (const char32_t character : characters_)
    glyphs.push_back(character ? file_->GetGlyph(character) : 0);
  return glyphs;
}

// Different subsets of a font must have different tags of six capital letters (ISO 32000-1, 9.6.4).
ByteString Type0Font::SubsetName() const {
  constexpr uint64_t kFnvPrime = 0x100000001B3;
  constexpr size_t kTagLength = 6;
  constexpr uint64_t kLetters = 26;
  uint64_t hash = 0;
  // The tag is a hash of the characters in code order, written as six base-26 digits, lowest
  // first; overflow simply wraps. For the list {0, 'A'} the hash is 65, which gives 13, 2 and then
  // zeros: NCAAAA. Equal lists give equal tags, so the font, its descendant and its descriptor get
  // the same name from separate calls.
  for (const char32_t character : characters_) hash = hash * kFnvPrime + character;
  ByteString tag;
  for (size_t i = 0; i < kTagLength; ++i, hash /= kLetters) {
    tag.AppendChar(static_cast<char>('A' + hash % kLetters));
  }
  return Concat(tag, '+', file_->postscript_name());
}

Status Type0Font::AddToDocument(ObjectSink& document, ObjectId& id) const {
  ObjectId descendant;
  // The descendant goes in first, because the Type 0 dictionary refers to it by the id that this
  // call fills in.
  VM_TRY(AddDescendant(document, descendant));
  PdfDictionary& font = CreateFont(document.file(), "Type0", SubsetName());
  font.SetName("Encoding", "Identity-H");
  font.AddArray("DescendantFonts").Append(PdfReference::Create(document.file(), descendant));

  PdfStream* to_unicode = nullptr;
  VM_TRY(document.CreateStream(BuildToUnicode(), to_unicode));
  VM_TRY(document.AddEntry(font, "ToUnicode", *to_unicode));
  return document.AddObject(font, id);
}

Status Type0Font::AddDescendant(ObjectSink& document, ObjectId& id) const {
  PdfDictionary& font = CreateFont(document.file(), "CIDFontType2", SubsetName());
  // A CID is already a glyph number of the subset, which holds only while BuildSubset keeps the
  // order of UsedGlyphs.
  font.SetName("CIDToGIDMap", "Identity");
  PdfDictionary& system = font.AddDictionary("CIDSystemInfo");
  system.SetString("Registry", "Adobe");
  system.SetString("Ordering", "Identity");
  system.SetInteger("Supplement", 0);

  // A single run from CID 0 covers all codes, so W reads [0 [w0 w1 w2 ...]] with the missing
  // glyph's width first.
  PdfArray& widths = PdfArray::Create(document.file());
  for (const GlyphId glyph : UsedGlyphs()) widths.AppendInteger(file_->GetWidth(glyph));
  PdfArray& runs = font.AddArray("W");
  runs.AppendInteger(0);
  runs.Append(widths);

  VM_TRY(AddDescriptor(document, font));
  return document.AddObject(font, id);
}

Status Type0Font::AddDescriptor(ObjectSink& document, PdfDictionary& descendant) const {
  ByteString program;
  size_t glyph_count = 0;
  VM_TRY(file_->BuildSubset(UsedGlyphs(), owner(), program, glyph_count));

  const FontMetrics metrics = file_->GetMetrics();
  PdfDictionary& descriptor = PdfDictionary::Create(document.file());
  descriptor.SetName("Type", "FontDescriptor");
  descriptor.SetName("FontName", SubsetName());
  descriptor.SetInteger("Flags", DescriptorFlags(metrics));
  PdfArray& box = descriptor.AddArray("FontBBox");
  for (const int edge : metrics.bounding_box) box.AppendInteger(edge);
  VM_TRY(descriptor.SetReal("ItalicAngle", metrics.italic_angle));
  descriptor.SetInteger("Ascent", metrics.ascent);
  descriptor.SetInteger("Descent", metrics.descent);
  descriptor.SetInteger("CapHeight", metrics.cap_height);
  // TrueType records no stem width; these are typical.
  descriptor.SetInteger("StemV", metrics.bold ? 140 : 80);

  PdfStream* stream = nullptr;
  VM_TRY(document.CreateStream(program, stream));
  stream->dictionary().SetInteger("Length1", std::ssize(program));
  VM_TRY(document.AddEntry(descriptor, "FontFile2", *stream));

  // PDF/A-1 (ISO 19005-1, 6.3.5) wants a bit for each glyph of a subset.
  ByteString cid_set(glyph_count / 8, '\xFF');
  // The highest bit of the first byte stands for CID 0. With 11 glyphs, components included, one
  // full byte is followed by the low byte of 0xFF00 >> 3 = 0x1FE0, and 0xE0 marks the last three.
  // A multiple of 8 ends in a zero byte.
  cid_set.AppendChar(static_cast<char>(0xFF00 >> glyph_count % 8));
  VM_TRY(document.CreateStream(cid_set, stream));
  VM_TRY(document.AddEntry(descriptor, "CIDSet", *stream));
  return document.AddEntry(descendant, "FontDescriptor", descriptor);
}

// ISO 32000-1, 9.10.3: a character past U+FFFF is written as its UTF-16 surrogate pair.
ByteString Type0Font::BuildToUnicode() const {
  constexpr size_t kMaxPerBlock = 100;
  ByteString map =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // Code 0 stands for no character and is left out. A bfchar block may hold at most 100 entries,
  // so 250 further codes make blocks of 100, 100 and 50.
  for (size_t first = 1; first < characters_.size(); first += kMaxPerBlock) {
    const size_t end = std::min(first + kMaxPerBlock, characters_.size());
    map.AppendFormat("%zu beginbfchar\n", end - first);
    for (size_t code = first; code < end; ++code) {
      ByteString units;
      AppendUtf16(units, characters_[code], std::endian::big);
      map.AppendFormat("<%04zX> ", code);
      map.Append(Concat('<', StringUtil::HexEncode(units, /*lower_case=*/false), ">\n"));
    }
    map.Append("endbfchar\n");
  }
  map.Append("endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
  return map;
}

}  // namespace vellumark
