#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "fonts/font_file.h"
#include "fonts/object_sink.h"
#include "fonts/standard_fonts.h"

namespace vellumark {

/// A font as a content stream uses it. Texts are UTF-8. Encode all of them first and add the font
/// last, since an embedded font holds only the glyphs that were asked for.
class FontDictionary {
 public:
  virtual ~FontDictionary() = default;

  /// In thousandths of the font size.
  virtual int GetTextWidth(std::string_view text) const = 0;
  /// Appends the hexadecimal string that shows the text.
  virtual Status EncodeTextHex(std::string_view text, ByteString& out) = 0;
  virtual Status AddToDocument(ObjectSink& document, ObjectId& id) const = 0;
};

/// One of the standard fourteen, not embedded. It shows what WinAnsiEncoding has.
class SimpleFont final : public FontDictionary {
 public:
  explicit SimpleFont(StandardFont font = StandardFont::kHelvetica) : font_(font) {}

  int GetTextWidth(std::string_view text) const override;
  Status EncodeTextHex(std::string_view text, ByteString& out) override;
  Status AddToDocument(ObjectSink& document, ObjectId& id) const override;

 private:
  StandardFont font_;
};

/// An embedded subset of a TrueType font with a ToUnicode map. The code of a character is its place
/// among the characters used, and so is the number of its glyph in the subset.
class Type0Font final : public FontDictionary, public OwnedObject {
 public:
  Type0Font(std::shared_ptr<const FontFile> file, ConfigurableObject* owner)
      : OwnedObject(owner), file_(std::move(file)) {}

  int GetTextWidth(std::string_view text) const override;
  /// A character that the font has no glyph for is given the missing glyph; `FindMissing` tells
  /// of such characters first where that matters.
  Status EncodeTextHex(std::string_view text, ByteString& out) override;
  Status AddToDocument(ObjectSink& document, ObjectId& id) const override;
  /// The characters by code, code 0 first; codes already given never change.
  const std::vector<char32_t>& characters() const { return characters_; }
  const FontFile& file() const { return *file_; }
  /// The first character of the text that the font has no glyph for, if any. Control characters,
  /// which no text shows, are never missing.
  std::optional<char32_t> FindMissing(std::string_view text) const;

 private:
  std::vector<GlyphId> UsedGlyphs() const;
  ByteString SubsetName() const;
  Status AddDescendant(ObjectSink& document, ObjectId& id) const;
  Status AddDescriptor(ObjectSink& document, PdfDictionary& descendant) const;
  ByteString BuildToUnicode() const;

  std::shared_ptr<const FontFile> file_;
  /// By code. Code 0 is the missing glyph, which every font program must start with.
  std::vector<char32_t> characters_ = {0};
};

}  // namespace vellumark
