#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "content/edit/simple_encoding.h"
#include "content/edit/to_unicode_map.h"
#include "content/model/content_item.h"
#include "core/containers.h"
#include "pdf/objects/stream.h"

namespace vellumark {

/// What the editing code knows of one font that page text uses: its dictionary (none for a font
/// that new text needs and the document lacks), its name, its simple encoding, its widths and the
/// code map of its ToUnicode CMap. The code map turns string bytes into text and new text back
/// into codes; fonts of one CMap share one map.
class EditFont {
 public:
  /// Reads the font, its ToUnicode map through `maps`; a null dictionary is a font still to be
  /// written.
  Status Load(PdfDictionary* dictionary, ToUnicodeMaps& maps);
  /// Makes the CMap in `data` the font's code map (ToUnicodeMap::Read).
  void ReadCMap(std::string_view data);

  PdfDictionary* GetDictionary() const { return dictionary_; }
  void SetDictionary(PdfDictionary* dictionary) { dictionary_ = dictionary; }
  /// The font has been written as an embedded subset: it shows the characters that its text was
  /// given codes for (AddSubsetCode) and no other, so text after the save that needs another
  /// character takes a new font.
  void MarkWritten(PdfDictionary* dictionary) {
    dictionary_ = dictionary;
    composite_ = true;
  }
  /// For a new font that the save embeds as a subset, the two-byte code that the subset gave a
  /// character, so that text written in the font before the save reads as it will after it.
  void AddSubsetCode(size_t code, char32_t character);
  /// BaseFont without a subset tag; for a new font, the name asked for.
  const ByteString& GetName() const { return name_; }
  void SetName(std::string_view name) {
    name_.Assign(name);
    value_key_.Clear();
  }
  /// The Encoding name, or empty.
  const ByteString& GetEncodingName() const { return encoding_; }
  void SetEncodingName(std::string_view name) {
    encoding_.Assign(name);
    value_key_.Clear();
  }
  /// A digest (SHA-256) of all that the text of a string shown in this font depends on: the name,
  /// the encoding, whether the font is composite and the CMap read. Two fonts of one key decode
  /// and encode every string alike, whichever objects hold them, so a reading made under one, and
  /// its rewrite, serve pages that name the other.
  const ByteString& ValueKey() const;
  bool IsComposite() const { return composite_; }
  /// For a new font, the resource name under which rewritten content selects it; empty until
  /// content names it before the save writes the font.
  const ByteString& resource_name() const { return resource_name_; }
  void set_resource_name(std::string_view name) { resource_name_.Assign(name); }
  /// For a new font, whether the save embeds it whatever the settings: it stands for a standard
  /// font for text out of WinAnsiEncoding.
  bool must_embed() const { return must_embed_; }
  void set_must_embed(bool embed) { must_embed_ = embed; }
  int first_char() const { return first_char_; }
  int last_char() const { return last_char_; }
  const std::vector<int>& widths() const { return widths_; }

  // The code map: character codes and Unicode values as upper-case hexadecimal texts.

  bool HasCodeMap() const { return Map() && !Map()->empty(); }
  uint64_t CodeMapSize() const { return Map() ? Map()->size() : 0; }
  /// The text of a code in UTF-8, or none.
  std::optional<ShortString> FindUnicode(std::string_view code) const;
  /// The first code read for the value, or none.
  std::optional<ShortString> FindCodeForUnicode(std::string_view unicode) const;
  /// The first code read; null for an empty map.
  const ShortString* FirstCode() const { return HasCodeMap() ? &Map()->first_code() : nullptr; }
  /// The map that the font shares with the other fonts of its CMap; null without one.
  const ToUnicodeMap* code_map() const { return Map(); }
  /// Bytes per character code: from the map, else 2 for a composite font and 1 for a simple one.
  int CodeLength() const;

  /// The text in UTF-8 that the bytes of a string show in this font.
  void DecodeBytes(std::string_view bytes, StringBase& out) const;
  /// Whether EncodeText succeeds.
  bool CanEncode(std::string_view text) const;
  /// The string token that shows the text: a hex string of codes through the code map, else a
  /// literal string in the font's code page. kCannotEncodeText when a character has no code.
  Status EncodeText(std::string_view text, ByteString& out) const;
  /// The widest line of the text, in thousandths of the font size, when the widths are complete.
  int MeasureText(std::string_view text) const;

 private:
  /// 1252 for WinAnsiEncoding, 10000 for MacRomanEncoding, 0 for any other.
  int CodePage() const;

  PdfDictionary* dictionary_ = nullptr;
  ByteString name_;
  ByteString encoding_;
  bool composite_ = false;
  int first_char_ = 0;
  int last_char_ = 0;
  std::vector<int> widths_;
  /// The map, read again first when a subset gave codes since it was last read.
  const ToUnicodeMap* Map() const;

  mutable std::shared_ptr<const ToUnicodeMap> map_;
  // For a new font that the save embeds: the bfchar entries of the codes that its subset gave,
  // which map_ holds once they are read.
  ByteString subset_entries_;
  mutable bool subset_read_ = true;
  // The digest of the CMap read, and the value key made of it and the rest.
  ByteString cmap_digest_;
  mutable ByteString value_key_;
  ByteString resource_name_;
  bool must_embed_ = false;
  /// The characters of a simple font's codes when its Encoding is a dictionary.
  std::optional<SimpleEncoding> simple_encoding_;
};

}  // namespace vellumark
