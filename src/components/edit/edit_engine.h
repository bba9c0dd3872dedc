#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "components/edit_base/edit_engine_base.h"

namespace vellumark {

class PdfStream;
class XmpPacket;

/// Stands for one open document of an engine: alive from the first page handle made in it until
/// the document closes, so that a handle can tell whether its page still exists.
struct DocumentSession {
  ByteString document_id;
};

/// One page of an open document with its size and rotation, as read when the handle was made.
/// The page dictionary belongs to the document of the engine that selected it; the handle reaches
/// it only while that document's session lives.
class PageHandle {
 public:
  PageHandle(PdfDictionary* page, const std::shared_ptr<DocumentSession>& session);

  /// Width and height from the page's MediaBox (inherited; four direct numbers), rotate from
  /// Rotate (inherited, rounded). A failed read of a corner keeps what was read before it.
  Status Load();

  double width() const { return width_; }
  double height() const { return height_; }
  int rotate() const { return rotate_; }
  const ByteString& width_text();
  const ByteString& height_text();
  const ByteString& source_id() const { return source_id_; }
  /// The page while its document is open, else null.
  PdfDictionary* page() const { return session_.expired() ? nullptr : page_; }

  /// The value that the host holds: never an address, never 0, never used twice in a process.
  uint64_t value() const { return value_; }

  /// A copy with a value of its own.
  std::shared_ptr<PageHandle> Copy() const;

 private:
  PdfDictionary* page_ = nullptr;
  std::weak_ptr<DocumentSession> session_;
  ByteString source_id_;
  double width_ = 0;
  double height_ = 0;
  int rotate_ = 0;
  ByteString width_text_;
  ByteString height_text_;
  uint64_t value_ = 0;
};

/// The engine of PDFEdit: pages and their handles, copying pages between documents, the text of
/// pages.
class PdfEditEngine final : public PdfEditEngineBase {
 public:
  PdfEditEngine();
  ~PdfEditEngine() override;

  /// Also switches EnforcePDFA on, which a host of plain documents switches off again.
  void Reset() override;
  Status Config(const ConfigRequest& request) override;

  // Page handles

  /// Drops the selection first, so a failed call leaves no page selected; -1 is no page here.
  Status SelectPage(int index);
  uint64_t selected_page_handle() const;
  uint64_t new_page_handle() const;
  /// 0 drops the new page. Any other value must be one that a live selection of an engine in this
  /// process answers, or the engine's own new page; anything else is refused.
  Status SetNewPageHandle(uint64_t value);
  PageHandle* selected_page() const { return selected_.get(); }
  PageHandle* new_page() const { return new_page_.get(); }

  // Page operations

  /// An empty page, or a copy of the new page when there is one, before the page at `index`;
  /// after the last page for -1 or any index at or past the count.
  Status InsertPage(int index);
  Status RemovePage(int index);
  /// Removes the range, clipped to the pages, in one pass. A range of every page removes all
  /// but the first and fails with kLastPage.
  Status RemovePages(int index, int count);

  // Text

  /// The most that a text call answers: kMostTextAnswered bytes of UTF-8. A text call measures
  /// its answer first and reserves it once; an answer that would be longer is refused with 804,
  /// before any of it is made, naming the first page that it would leave out. The figure is the
  /// same for every document, as the text of a page that shows a stream that others show too is
  /// as long as theirs however small the file; some hundreds of megabytes is the most that
  /// honest documents give.
  static constexpr size_t kMostTextAnswered = size_t{1} << 30;

  /// Empty outside the pages. A page whose content cannot be read fails the call.
  Status GetPageText(int index, ByteString& out);
  /// The whole-document calls pass over a page whose content cannot be read, and go on with the
  /// others; the last error names the pages skipped. GetDocumentText then answers 0 with the text
  /// of the pages read.
  Status GetDocumentText(ByteString& out);
  /// The number of replacements; an index outside the pages replaces nothing.
  Status ReplacePageText(int index, std::string_view pattern, std::string_view value, int& count);
  /// Keeps the replacements made and counts them, but fails with the code of the first page that
  /// it skipped, so that a partial replacement never answers as a whole one.
  Status ReplaceDocumentText(std::string_view pattern, std::string_view value, int64_t& count);

  // Streams and metadata

  /// "UncompressedPDF" has every stream whose filters are all standard ones written decoded, as
  /// the file is saved; "CompressedPDF" deflates those without a filter; any other format does
  /// nothing. One change: on a failure, 804 past what the conversion may write among them, no
  /// stream has changed.
  Status Convert(std::string_view format);
  /// "xmp" the packet, "xmp[path]" one value in it, "xmpstream" the stream's bytes as hex; other
  /// names read empty and write nothing.
  Status GetDocumentProperty(std::string_view name, ByteString& out);
  Status SetDocumentProperty(std::string_view name, std::string_view value);
  Status ReadMetadataStream(bool as_hex, ByteString& out);
  Status WriteMetadataStream(std::string_view data, bool is_hex);
  /// "name[qualifier]": spaces trimmed, the closing bracket dropped; only the first "[" splits.
  static void SplitPropertyName(std::string_view text, ByteString& name, ByteString& qualifier);

  // Placement

  /// Selects the page unless it is -2 or already selected, then moves to the point, which may be
  /// a position expression.
  Status SetPositionOn(int page_index, std::string_view x, std::string_view y);
  /// A translation that is no number keeps the coordinate; the other five (scale x and y, rotation,
  /// skew a and b, in degrees) are kept as text and read when something is placed.
  Status SetTransform(std::string_view x, std::string_view y,
                      const std::array<std::string_view, 5>& texts);
  /// a b c d e f for a box of that size at the current position, alignment and transform.
  std::array<double, 6> ComputePlacementMatrix(double width, double height);
  /// One line of text at the current position on the selected page, in the current font.
  Status AddTextBlock(std::string_view text);
  /// An image of that many pixels at the placement: "jpeg2000" in the format takes the data as
  /// JPX, "custom" as raw samples, anything else as JPEG; "gray" or "cmyk" name the colour space,
  /// else RGB.
  Status AddBitmap(std::string_view format, std::string_view data, int width, int height);
  /// Content operators after a cm of the placement, with no q and Q around them.
  Status AddDrawing(std::string_view data);
  // Media

  using PdfEditEngineBase::edit_document;
  /// Drops entries from the end, or adds entries without an image.
  void SetMediaCount(int count);
  /// The data of the document's image at `index`: into the file, or without one into the image's
  /// held data.
  Status SaveMedia(int index, std::string_view file);

  /// The name of an ExtGState with these opacities in the page's resources, made if needed; empty
  /// when every name is taken.
  Status SetOpacity(PageContent& page, double stroke, double fill, ByteString& name);

  void SetAlignment(int horizontal, int vertical) {
    horizontal_alignment_ = horizontal;
    vertical_alignment_ = vertical;
  }
  int horizontal_alignment() const { return horizontal_alignment_; }
  int vertical_alignment() const { return vertical_alignment_; }

 protected:
  /// Also when a media entry was dropped or added.
  bool HasChanges() override;
  /// Takes the images that no media entry holds off the pages, places the entries that have no
  /// image yet, then writes the pages.
  Status BeforeSave() override;
  Status OnDocumentOpened() override;
  void OnDocumentClosed() override;
  /// PDFEdit's DocumentInfo carries the page count alone.
  void FireDocumentInfo(int page_count, int signature_count) override;
  Status FireReplaceText(int page_index, int entry_index, int offset, std::string_view pattern,
                         ByteString& substitute, bool& skip) override;
  bool AsksEachReplacement() const override;
  void ApplyImageSettings(ImageSource& source) override;

 private:
  /// Objects are known by the document identifier of their source, number and generation.
  struct SourceKey {
    ByteString source;
    ObjectId id;
    friend bool operator==(const SourceKey&, const SourceKey&) = default;
  };
  struct SourceKeyHash {
    size_t operator()(const SourceKey& key) const;
  };
  using ObjectMap = std::unordered_map<SourceKey, ObjectId, SourceKeyHash>;
  class PageCopy;

  void ForgetDocument();
  /// The content of the page that the position names; 1203 outside the document.
  Status SelectedPageContent(PageContent*& out);
  Status FindMetadataStream(PdfDictionary*& catalog, PdfStream*& out);
  /// Parses the text into the packet, failing with the code of an invalid packet.
  Status CheckXmp(std::string_view text, XmpPacket& packet);
  std::shared_ptr<DocumentSession> Session();
  /// A copy of the handle's page, whose Parent is that of `target`.
  Status CopyPage(const PageHandle& source, PdfDictionary& target, PdfReference*& out);
  /// The page's record, made if its slot is still empty.
  Status PageAt(int index, PdfDictionary*& out);
  bool MadeSinceOpen(ObjectId id) const;
  /// Draws each media entry that has no image yet, with what its input stream holds, on its page.
  Status PlaceNewMedia();
  // page_removal.cpp
  /// Removes `count` pages from `first` on, in one pass over the pages, their parents' Kids and
  /// the form; at least one page stays.
  Status RemovePageRange(int first, int count);
  /// Takes the widgets of the pages out of the form, and each field left without a widget.
  Status RemoveWidgetsOf(const std::vector<PdfDictionary*>& pages);
  /// Fails where a signature's lock keeps a field with a widget on the pages.
  Status CheckLocksAllowRemovingWidgetsOf(const std::vector<PdfDictionary*>& pages);

  std::shared_ptr<DocumentSession> session_;
  std::shared_ptr<PageHandle> selected_;
  std::shared_ptr<PageHandle> new_page_;
  ObjectMap by_reference_map_;
  ByteString copy_by_reference_keys_ = "Resources";
  std::array<ByteString, 5> transform_;
  int horizontal_alignment_ = 0;
  int vertical_alignment_ = 0;
  /// Objects numbered from here on were made since the document was opened.
  int64_t first_new_number_ = 1;
};

}  // namespace vellumark
