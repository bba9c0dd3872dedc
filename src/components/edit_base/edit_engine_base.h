#pragma once

#include <optional>
#include <string_view>

#include "components/pdf_engine/engine_base.h"
#include "content/edit/edit_document.h"

namespace vellumark {

/// What setFont reads from a style text: three flags and up to two opacities.
struct FontStyle {
  /// Words or letters b, i and u set the flags; numbers, with % for a percentage, the fill and
  /// stroke opacity (one number sets both).
  void Parse(std::string_view text);

  bool bold = false;
  bool italic = false;
  bool underline = false;
  double fill_opacity = 0;
  double stroke_opacity = 0;
};

/// The base of the engines that place content on pages (PDFEdit and PDFForm): a current position
/// and text style, the settings that govern them, page properties of the content, and the
/// insertion of pages. Its document is an EditDocument.
class PdfEditEngineBase : public PdfEngineBase, protected EditEngineListener {
 public:
  /// The engine kinds, for the operations that act for one of them only.
  enum class Kind { kEditBase = 1, kEdit = 2, kForm = 3 };

  explicit PdfEditEngineBase(const DocumentFactory& make_document = MakeDocument<EditDocument>());

  void Reset() override;
  Status Config(const ConfigRequest& request) override;

  Kind kind() const { return kind_; }
  PagePosition& position() { return position_; }
  TextStyle& style() { return style_; }
  bool auto_turn_pages() const { return auto_turn_pages_; }
  bool keep_position_on_insert() const { return keep_position_on_insert_; }
  double right_padding() const { return right_padding_; }

  /// Contents, ContentsLen, ContentsBase64, ContentsHex and the bleed, trim and art boxes; other
  /// names go to the engine base.
  Status GetPagePropertyByName(int page, std::string_view name, ByteString& out) override;
  Status SetFont(std::string_view name, std::string_view size, std::string_view style,
                 std::string_view color);
  /// -1 selects the last page.
  Status SelectPage(int index);
  /// A missing coordinate stays as it is. With AutoTurnPages, a y off the page turns one page.
  Status SetPosition(std::optional<std::string_view> x, std::optional<std::string_view> y);
  /// Adds and subtracts numbers and the placeholders of the current position and page size; a
  /// leading sign makes the value relative to the default. Lower-cases the expression in place.
  double EvaluatePositionExpression(double default_value, ByteString& expression);
  /// A blank followed by "rg".
  static bool ContainsRgbOperator(std::string_view content);
  bool GetLoadMedia();
  void SetLoadMedia(bool load);

  // Page insertion

  /// An empty page in front of the page at `index`, or after the last page for any other index.
  Status InsertPage(int index);
  /// The Kids of the page's parent, or null.
  static PdfArray* GetParentKids(PdfDictionary& page);
  /// Puts `kid` into `kids` in front of the page `before`, or at the end when `before` is null.
  /// A page that `kids` does not hold puts it first.
  static Status InsertKid(PdfArray& kids, PdfObject& kid, const PdfDictionary* before);
  /// The page's Parent entry when it is a reference, else null.
  static PdfReference* GetParentReference(PdfDictionary& page);
  /// Adds `delta` to the Count of every Pages node above the page.
  static Status AdjustPageCounts(PdfDictionary& page, int delta);
  Status CreatePageLike(PdfDictionary& page_template, ObjectId& out);
  /// Reads the page's record into the page list and tells the engine kind.
  Status InsertPageRecord(PdfDictionary& page, int index);
  /// Keeps the current position, and each media entry's, on its page when `removed` pages from
  /// `index` on have gone and `inserted` have come in their place; one on a removed page is on
  /// none.
  void MovePositionsWithPages(int index, int removed, int inserted);

 protected:
  EditDocument& edit_document() { return static_cast<EditDocument&>(document()); }
  void set_kind(Kind kind) { kind_ = kind; }

  /// Also when a page's content changed.
  bool HasChanges() override;
  /// Writes the changed pages, with the fonts and images they need, into the document.
  Status BeforeSave() override;
  /// The installed file of the named font, or of the FallbackFont when the name has none: the
  /// default font of new text is missing on many systems.
  Status FindFontFile(std::string_view name, std::shared_ptr<const FontFile>& out);

  // Without a host for the events, the listener does nothing; PDFEdit overrides it.
  Status FireReplaceText(int page_index, int entry_index, int offset, std::string_view pattern,
                         ByteString& substitute, bool& skip) override;
  int& replace_counter() override { return replace_counter_; }
  bool AsksEachReplacement() const override { return false; }
  void ApplyImageSettings(ImageSource& source) override;

 private:
  void ResetEditState();
  double PageWidth();
  double PageHeight();

  Kind kind_ = Kind::kEditBase;
  PagePosition position_;
  TextStyle style_;
  bool auto_turn_pages_ = true;
  bool keep_position_on_insert_ = false;
  double right_padding_ = 5;
  int replace_counter_ = 0;
};

}  // namespace vellumark
