#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "content/model/content_group.h"
#include "core/string_list.h"
#include "pdf/objects/stream.h"

namespace vellumark {

class EditDocument;
class PageContent;
class TextStyle;
class ImageSource;

/// One cell of a grid of rectangles that touch.
struct RectangleGridCell {
  Status GetText(ByteString& out) const;

  const class RectangleGrid* grid = nullptr;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

/// Rectangles of a page that lie side by side or one below the other, row by row: the boxes of a
/// printed form.
class RectangleGrid {
 public:
  explicit RectangleGrid(PageContent* page) : page_(page) {}
  PageContent* GetPage() const { return page_; }
  std::vector<RectangleGridCell>& AddRow() { return rows_.emplace_back(); }
  const std::vector<std::vector<RectangleGridCell>>& rows() const { return rows_; }
  std::vector<std::vector<RectangleGridCell>>& rows() { return rows_; }

 private:
  PageContent* page_;
  std::vector<std::vector<RectangleGridCell>> rows_;
};

/// A resource name with what the edit document made of it.
template <typename T>
struct NamedResource {
  ByteString name;
  T* item = nullptr;
};

/// The font and size that an ExtGState sets with its Font entry, as gs applies it (ISO 32000-1,
/// 8.4.5, table 58), under the ExtGState's resource name.
struct GraphicsStateFont {
  ByteString name;
  EditFont* font = nullptr;
  double size = 0;
};

/// The content tree of one page, with the fonts, images and colour spaces that its resources
/// name. The edit document owns the fonts and images; the page only points at them.
class PageContent final : public TextBlock {
 public:
  // Binding and loading (edit document)

  void Init(EditDocument* document);
  /// Reads the resources and parses the content. The page counts as unmodified afterwards.
  Status Load(PdfDictionary* page, bool load_images);
  /// Reads the resources and leaves the content to be read when an operation needs it: text
  /// extraction, replacement and writing read it a window at a time, other edits parse it.
  Status Open(PdfDictionary* page, bool load_images);
  /// Parses the content that Open left, into items at its place among the page's items.
  Status EnsureParsed();
  Status LoadResources(bool load_images);
  /// The fonts that the ExtGState entries of `resources` set.
  Status LoadGraphicsStateFonts(const PdfDictionary& resources);

  EditDocument* GetDocument() const { return document_; }
  PdfDictionary* GetPageDictionary() const { return page_; }
  PageContent* GetPage() override { return this; }

  bool IsModified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }
  void MarkModified() override { modified_ = true; }
  /// The page's content can be parsed and written again: its filters are all standard filters of
  /// text (PdfHelpers::HasStandardFilters).
  bool IsWritable() const { return writable_; }

  // Resources

  /// The page's resources, inherited or not; created on the page when there are none.
  PdfDictionary* GetResources();
  /// The Font and XObject dictionaries of the resources, created when missing.
  PdfDictionary* GetFontDictionary();
  PdfDictionary* GetXObjectDictionary();
  void SetResources(PdfDictionary* resources) { resources_ = resources; }
  void SetFontDictionary(PdfDictionary* fonts) { font_dictionary_ = fonts; }
  void SetXObjectDictionary(PdfDictionary* xobjects) { xobject_dictionary_ = xobjects; }

  Status AddFontResource(std::string_view name, PdfDictionary* font, EditFont** out = nullptr);
  Status AddImageResource(std::string_view name, PdfStream* image, ImageItem** out = nullptr);
  /// The font of that resource name, or null.
  EditFont* FindFont(std::string_view resource_name) const;
  /// The font that the ExtGState of that resource name sets, with its size, or null.
  const GraphicsStateFont* FindGraphicsStateFont(std::string_view resource_name) const;
  const std::vector<GraphicsStateFont>& graphics_state_fonts() const {
    return graphics_state_fonts_;
  }
  /// The edit document's new font of that name, made and registered with an empty resource name
  /// when there is none yet.
  EditFont* GetOrCreateFont(std::string_view font_name);
  /// The edit document's new font of that name for the text (EditDocument::NewFontFor), listed
  /// as GetOrCreateFont lists it.
  EditFont* GetOrCreateFontFor(std::string_view font_name, std::string_view text);
  const std::vector<NamedResource<EditFont>>& fonts() const { return fonts_; }
  std::vector<NamedResource<EditFont>>& fonts() { return fonts_; }
  const std::vector<NamedResource<ImageItem>>& images() const { return images_; }
  std::vector<NamedResource<ImageItem>>& images() { return images_; }
  const StringList& color_space_names() const { return color_space_names_; }

  std::string_view GetFontResourceName(const PdfDictionary* font) const;
  std::string_view GetImageResourceName(const PdfStream* image) const;
  PdfStream* GetImageStream(std::string_view name) const;
  ImageItem* GetImage(std::string_view name) const;

  // Edits

  /// A text object that shows `text` at (x, y) in the style; its font is given a resource when
  /// the document is written.
  Status AddTextRun(std::string_view text, std::string_view x, std::string_view y,
                    const TextStyle& style, bool allow_cmyk);
  /// A colour-space resource name ends in CMYK.
  bool UsesCmyk() const;
  /// A new image of the document, registered with an empty name until the document is written.
  Status AddImage(const ImageSource* source, ImageItem** out);
  Status RemoveImage(ImageItem* image);

  /// The text of the text objects that follow a rectangle lying inside the given one.
  Status ExtractTextInRect(double x, double y, double width, double height, ByteString& out);
  /// As ReplaceText, with the failure of a read of the content.
  Status ReplacePageText(std::string_view pattern, std::string_view substitute, int& count);
  int ReplaceText(std::string_view pattern, std::string_view substitute) override;

  // Rectangles (filled by the parser and the loader); the content is parsed first.

  PointerList<RectangleItem>& GetRectangles();
  const OwnedList<RectangleGrid>& GetRectangleGrids();
  void SortRectangles();
  void BuildRectangleGrids();

  // Write-back

  /// Writes the content text into the page's Contents when the page is modified.
  Status WriteContents(bool enforce_pdfa, int pdfa_policy);
  /// At most how many streams WriteContents gives the page's Contents from the parts of its
  /// content and the streams around them, 0 where it writes none so.
  size_t WrittenPartsBound() const;
  /// The content text, into a buffer made as large as the content read, which it seldom
  /// outgrows: growing a buffer of megabytes step by step costs more than writing it.
  Status WriteContent(ByteString& out) override;
  /// Counts bytes of content parsed into the page.
  void AddParsedBytes(size_t count) { parsed_bytes_ += count; }

 protected:
  uint32_t KindMask() const override {
    return KindBit(ContentKind::kGroup) | KindBit(ContentKind::kTextBlock) |
           KindBit(ContentKind::kPage);
  }

 private:
  PdfDictionary* CreateResourceDictionary(std::string_view key);
  Status AddResourceEntries();
  Status ChooseContentStream(bool enforce_pdfa, int pdfa_policy, PdfStream*& out);
  /// ReplacePageText for a page whose one item is its content as the file holds it. With
  /// `decided`, edits that need the items are decided and left there to make, and `kept` holds
  /// the content as it was before it took its edits itself.
  Status ReplaceStoredText(std::string_view pattern, std::string_view substitute, int& count,
                           TextChanges* decided = nullptr,
                           std::optional<PendingContent::Kept>* kept = nullptr);
  /// ReplacePageText for a page whose content, as the file holds it, is the item at `index`
  /// among items that edits added: each is replaced on its own, in the order of the page.
  Status ReplaceBesideAdditions(int index, std::string_view pattern, std::string_view substitute,
                                int& count);
  /// Whether an occurrence may run from the text `before` into what follows it, or into `after`
  /// from what precedes it.
  static bool MayCross(std::string_view pattern, std::string_view before, std::string_view after);
  /// Runs `work` with `items` as the page's only items, and gives them back; nothing to do for
  /// none.
  Status WithItems(Children& items, const std::function<Status()>& work);
  /// Writes the streams that a replacement rewrote, each once however many pages show it, and
  /// leaves the others as they were.
  Status WriteParts(const std::vector<PendingContent::Part>& parts, bool enforce_pdfa,
                    int pdfa_policy);
  /// The object that shows a part which no piece written by the save stands for: its stream, or
  /// one written for its rewrite, once for all the pages that show it.
  Status WritePart(const PendingContent::Part& part, bool enforce_pdfa, int pdfa_policy,
                   PdfIndirectObject*& holder);
  /// Writes the items that edits added around content that they left as it stands in streams of
  /// their own, beside the page's streams, which stay shared; `written` false when the page must
  /// be written whole.
  Status WriteAdditions(bool enforce_pdfa, int pdfa_policy, bool& written);
  /// Stores a rewrite as the stream's data, deflated or plain as the document writes content.
  Status StoreRewrite(const ContentRewrite& rewrite, uint32_t piece, PdfStream& stream);
  /// The XObject dictionary as this page alone may change it.
  Status UnshareXObjectDictionary(PdfDictionary*& out);

  EditDocument* document_ = nullptr;
  PdfDictionary* page_ = nullptr;
  PdfDictionary* resources_ = nullptr;
  PdfDictionary* font_dictionary_ = nullptr;
  PdfDictionary* xobject_dictionary_ = nullptr;
  bool modified_ = false;
  bool writable_ = true;
  /// The Contents array that the save writes for the page, when it shows pieces of rewrites
  /// (EditDocument::WrittenContents); 0 for none.
  uint32_t written_contents_ = 0;
  size_t parsed_bytes_ = 0;
  PointerList<RectangleItem> rectangles_;
  OwnedList<RectangleGrid> grids_;
  std::vector<NamedResource<EditFont>> fonts_;
  std::vector<GraphicsStateFont> graphics_state_fonts_;
  std::vector<NamedResource<ImageItem>> images_;
  StringList color_space_names_;
};

}  // namespace vellumark
