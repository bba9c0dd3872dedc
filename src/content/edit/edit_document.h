#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "content/edit/edit_font.h"
#include "content/edit/image_item.h"
#include "content/edit/shared_content.h"
#include "content/edit/text_style.h"
#include "content/edit/written_pieces.h"
#include "content/model/page_content.h"
#include "document/document.h"
#include "fonts/font_dictionary.h"

namespace vellumark {

/// Finds the file of a font that new text embeds; the engine's answers fall back to its
/// FallbackFont when the named font is not installed.
using FontFinder =
    std::function<Status(std::string_view name, std::shared_ptr<const FontFile>& out)>;

/// What the page-content code needs of the engine that owns the document: the ReplaceText event
/// with its running entry index, and the placement of new image sources.
class EditEngineListener {
 public:
  /// Raises ReplaceText. `substitute` and `skip` come back as the host left them.
  virtual Status FireReplaceText(int page_index, int entry_index, int offset,
                                 std::string_view pattern, ByteString& substitute, bool& skip) = 0;
  /// The entry index of the next ReplaceText event; counts every event until the engine resets it.
  virtual int& replace_counter() = 0;
  /// Whether a host hears of each occurrence, and may give it its own substitute or skip it.
  virtual bool AsksEachReplacement() const = 0;
  /// Gives a new image source the engine's position, alignment and transform.
  virtual void ApplyImageSettings(ImageSource& source) = 0;

 protected:
  ~EditEngineListener() = default;
};

/// The document of the editing engines: a PdfDocument with a content tree for every page, the
/// fonts and images that the pages use, and the image sources of the engine. The model is built
/// whenever the content becomes readable, after loading and again after decryption; before a
/// save WriteChanges puts every changed page back into the document's objects.
class EditDocument : public PdfDocument {
 public:
  explicit EditDocument(ConfigurableObject* owner = nullptr);
  ~EditDocument() override;

  /// Borrowed; null when no engine listens.
  void SetListener(EditEngineListener* listener) { listener_ = listener; }
  EditEngineListener* listener() const { return listener_; }
  /// Finds the font files of embedded fonts; without one no font can be embedded.
  void SetFontFinder(FontFinder find) { find_font_ = std::move(find); }

  OwnedList<PageContent>& GetPageContents() { return pages_; }
  /// -1 when the page is not one of this document's.
  int IndexOfPage(const PageContent* page) const;
  OwnedList<EditFont>& fonts() { return fonts_; }
  OwnedList<ImageItem>& images() { return images_; }
  OwnedList<ImageSource>& image_sources() { return sources_; }

  const ByteString& default_font_name() const { return default_font_name_; }
  bool load_media() const { return load_media_; }
  void set_load_media(bool load) { load_media_ = load; }
  const ByteString& document_id() const { return document_id_; }
  /// A conversion asked every stream of the document to be stored deflated (true) or plain
  /// (false): page content written from then on is stored so too, whatever CompressStreams says.
  void set_converted_compression(bool compress) { converted_compression_ = compress; }
  /// Whether written page content is deflated: as a conversion asked, else as CompressStreams.
  bool compresses_content() const { return converted_compression_.value_or(compress_streams()); }
  bool WritesContentDecoded() const override { return !compresses_content(); }
  /// Whether the fonts, images and attachments that edits add are stored deflated: always, but
  /// where a conversion asked for plain streams.
  bool deflates_added_streams() const override { return converted_compression_.value_or(true); }

  /// Puts the record of a page added to the page tree at `index` of the page list, or at its end
  /// for an index outside it.
  void InsertPageRecord(const PageRecord& record, int index);
  /// Removes the record and the page content at `index`, which must be valid.
  void RemovePageRecord(int index) { RemovePageRecords(index, 1); }
  /// The same for `count` pages from `index` on, in one step.
  void RemovePageRecords(int index, int count);

  /// Empties the image items and image sources.
  void ResetMedia();

  // For the page-content code

  /// The font read from the dictionary; a null dictionary always gives a new font.
  Status FindOrAddFont(PdfDictionary* dictionary, EditFont** out);
  EditFont* FindFont(const PdfDictionary* dictionary) const;
  /// The first font still to be written with that name, `embedded` or not (EditFont::must_embed).
  EditFont* FindNewFont(std::string_view name, bool embedded = false) const;
  /// That font, or a new one of that name that no page lists yet, encoded as a standard font is
  /// unless it is `embedded`.
  EditFont* GetOrCreateNewFont(std::string_view name, bool embedded = false);
  /// The new font of that name for `text`: the one written as a standard font, or, when that
  /// cannot show the text, the one that the save embeds.
  EditFont* NewFontFor(std::string_view name, std::string_view text);
  /// Whether the save embeds the fonts that new text needs, as PDF/A asks; otherwise a standard
  /// font is written as it is named, in WinAnsiEncoding, and any other is embedded.
  bool embeds_new_fonts() const { return embeds_new_fonts_; }
  void set_embeds_new_fonts(bool embeds) { embeds_new_fonts_ = embeds; }
  /// Whether the save embeds this new font: it holds a subset already, or it is no standard font
  /// written so already and the settings or its name ask for one.
  bool EmbedsNewFont(const EditFont& font) const;
  /// Encodes text for a new font that the save embeds, giving its characters codes in the subset
  /// that the document holds for the font until the save (one for every page, so that content
  /// written before the save shows the text in the font written once). Nothing is given a code
  /// when it fails: with kCannotEncodeText as `CheckNewFontShows` does, and with kBadFont and no
  /// error text when no font file is found, since the text then waits for the save, which names
  /// the font.
  Status EncodeInNewSubset(EditFont& font, std::string_view text, ByteString& out);
  /// kCannotEncodeText, naming the first character of the text that the new font cannot show:
  /// one its font file has no glyph for when the save embeds it, one out of WinAnsiEncoding when
  /// it is a standard font. A font file that is not found is no error here; the save names it.
  Status CheckNewFontShows(EditFont& font, std::string_view text);
  /// The resource name of a new font that content written before the save selects, chosen once
  /// for every page, as `taken` does not hold it.
  std::string_view NewFontResource(EditFont& font, const PdfDictionary* taken);
  /// Notes that the page's content selects the new font by its resource name, so that the save
  /// enters the font in the page's resources.
  void NoteFontSelected(PageContent& page, EditFont& font);
  ImageItem* AddImage(const ImageSource* source);
  Status FindOrAddImage(PdfStream* stream, ImageItem** out);
  ImageItem* FindImage(const PdfStream* stream) const;
  /// The number of pages whose Contents is this stream.
  int ContentsUseCount(const PdfObject* contents) const;
  /// The number of pages whose Contents is this stream or lists it.
  int StreamUseCount(const PdfStream* stream) const;
  /// What was learnt of the streams that pages share: readings for a call, rewrites for as long
  /// as pages hold them.
  SharedContent& shared_content() { return shared_content_; }
  /// The stream that the save wrote for a rewrite that pages share, or null before it did.
  PdfIndirectObject* WrittenRewrite(RewritePiece piece) const;
  void SetWrittenRewrite(RewritePiece piece, PdfIndirectObject& holder);
  /// The number of the stream that the save writes from the piece of `rewrite`, the same for
  /// every entry of the pages' Contents that shows it (WrittenPieces::Note).
  ObjectId WrittenPiece(const std::shared_ptr<const ContentRewrite>& rewrite, uint32_t piece,
                        bool enforce_pdfa);
  /// The number of the Contents array of `entries` that the save writes for a page that shows
  /// pieces, noted at `slot` (WrittenPieces::NoteArray).
  ObjectId WrittenContents(uint32_t& slot, std::span<const ObjectId> entries);
  /// Leaves out the Contents array noted at `slot`, for a page written otherwise now.
  void DropWrittenContents(uint32_t& slot) { written_pieces_.DropArray(slot); }
  /// The one reference to `holder` that the Contents arrays written by the save share.
  PdfReference& WrittenReference(PdfIndirectObject& holder);
  /// A new content stream of `data` for a page to show, deflated as the document writes content.
  Status AddContentStream(ByteString data, bool enforce_pdfa, PdfIndirectObject*& out);
  /// The content stream of `data` that the save writes once for all the pages that show it, such
  /// as the q before streams that a page brackets.
  Status CommonContentStream(std::string_view data, bool enforce_pdfa, PdfIndirectObject*& out);

  // Write-back

  /// The text operators whose strings need a font that the document does not hold yet.
  void CollectTextRuns(ContentGroup& group, PointerList<TextOperatorItem>& out) const;
  /// Writes new fonts and images and every modified page into the document's objects.
  Status WriteChanges(bool enforce_pdfa, int pdfa_policy, int pdfa_level);

 protected:
  Status OnLoaded() override;

 private:
  Status WriteStandardFont(EditFont& font, const PointerList<TextOperatorItem>& runs);
  Status WriteEmbeddedFont(EditFont& font, const PointerList<TextOperatorItem>& runs);
  /// The subset held for the font, made with the font file when there is none yet.
  Status NewSubset(const EditFont& font, Type0Font*& out);
  Status WriteImages();
  /// Counts the page of `record` as one more or one less of those that show its Contents.
  void CountContentsUse(const PageRecord& record, int change);

  EditEngineListener* listener_ = nullptr;
  FontFinder find_font_;
  OwnedList<PageContent> pages_;
  OwnedList<EditFont> fonts_;
  HashMap<const PdfDictionary*, EditFont*> fonts_by_dictionary_;
  /// Fonts that could not be read, and why: every page that names one leaves it out alike.
  HashMap<const PdfDictionary*, Status> unread_fonts_;
  ToUnicodeMaps to_unicode_maps_;
  OwnedList<ImageItem> images_;
  HashMap<const PdfStream*, ImageItem*> images_by_stream_;
  OwnedList<ImageSource> sources_;
  HashMap<const PdfObject*, int> contents_uses_;
  HashMap<const PdfStream*, int> stream_uses_;
  SharedContent shared_content_;
  std::unordered_map<RewritePiece, PdfIndirectObject*, RewritePieceHash> written_rewrites_;
  HashMap<const PdfIndirectObject*, PdfReference*> written_references_;
  WrittenPieces written_pieces_;
  HashMap<ByteString, PdfIndirectObject*> common_streams_;
  // The pages whose written content selects a new font by its resource name, in order.
  std::vector<std::pair<EditFont*, PageContent*>> selected_fonts_;
  // The subsets of new fonts to be embedded whose text content written before the save shows.
  HashMap<const EditFont*, std::unique_ptr<Type0Font>> subsets_;
  bool embeds_new_fonts_ = true;
  // Where IndexOfPage found a page last: a replacement asks it for each occurrence, page by page.
  mutable size_t page_found_ = 0;
  ByteString default_font_name_ = "Arial";
  bool load_media_ = false;
  ByteString document_id_;
  std::optional<bool> converted_compression_;
};

}  // namespace vellumark
