#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/containers.h"
#include "core/owned_object.h"

namespace vellumark {

class ContentGroup;
class ContentSink;
class ContentSource;
class EditFont;
class KeptCharge;
class PdfStream;
struct ContentRewrite;
struct ContentState;
struct RewritePlan;
struct PartStart;
class TextGatherer;
class ReadingTaker;
struct UniformReplacement;
class PdfDictionary;
class ImageItem;
class PageContent;
class TextStringItem;

/// What an item of a page's content tree stands for. A class answers for its own kind and for the
/// kinds of what it also is: a marked-content sequence is a text block, a rectangle an operator.
enum class ContentKind {
  kAny = 0,
  kFontSelect = 1,
  kOperator = 2,
  kMarkedContent = 3,
  kGroup = 4,
  kPage = 5,
  kRectangle = 6,
  kTextObject = 7,
  kTextBlock = 8,
  kTextMatrix = 9,
  kTextOperator = 10,
  kSpanProperties = 11,
  kTextString = 12,
  kMatrix = 13,
  kRawToken = 14,
  kXObject = 15,
  kPendingContent = 16,
};

/// A bit for each kind, so that a class states all that it answers in one constant.
constexpr uint32_t KindBit(ContentKind kind) { return uint32_t{1} << static_cast<int>(kind); }

/// The length of a text that is counted, not kept: a reader of page text measures its answer with
/// it before it reserves the answer and builds it, with the same code as a ByteString.
class TextLength {
 public:
  size_t size() const { return size_; }
  void Append(std::string_view text) { size_ += text.size(); }
  void Resize(size_t size) { size_ = size; }

 private:
  size_t size_ = 0;
};

/// The text of operand lists, as the stream gave them or as an edit set them.
using OperandList = std::vector<ShortString>;

/// The operator of an item. A page holds an operator for every few bytes of its content, and
/// nearly all are the few that the model interprets: those are kept as an index into a table,
/// and only another operator takes a copy of its own.
class OperatorName {
 public:
  OperatorName() = default;
  explicit OperatorName(std::string_view op) { Assign(op); }
  OperatorName(const OperatorName& other) { Assign(other.view()); }
  OperatorName& operator=(const OperatorName& other) {
    if (this != &other) Assign(other.view());
    return *this;
  }

  void Assign(std::string_view op);
  std::string_view view() const;
  operator std::string_view() const { return view(); }
  bool operator==(std::string_view other) const { return view() == other; }

 private:
  std::unique_ptr<char[]> other_;
  uint32_t other_size_ = 0;
  // An index into the table of known operators; 0 is the empty text.
  uint8_t known_ = 0;
};

/// One node of a page's content stream held in memory (ISO 32000-1, 7.8.2): an operator with its
/// operands, or a group of items. Each writes its own operator back; what the model does not
/// interpret is kept as raw bytes, so that writing a page back keeps its meaning.
class ContentItem : public OwnedObject {
 public:
  ContentItem() = default;
  ContentItem(const ContentItem&) = delete;
  ContentItem& operator=(const ContentItem&) = delete;
  ~ContentItem() override = default;

  /// Appends the item's content-stream text.
  virtual Status WriteContent(ByteString& out) {
    (void)out;
    return Status::Ok();
  }
  bool IsKindOf(ContentKind kind) const {
    return kind == ContentKind::kAny || (KindMask() & KindBit(kind)) != 0;
  }
  static bool IsKindOfItem(const ContentItem* item, ContentKind kind) {
    return item && item->IsKindOf(kind);
  }
  /// The page that holds the item, or the item itself when it is one.
  virtual PageContent* GetPage();

  ContentGroup* GetParent() const { return parent_; }
  void SetParent(ContentGroup* parent) { parent_ = parent; }

  /// Items made while an ItemArena is in scope on the thread come from its blocks, else from the
  /// heap. Either kind is deleted alone, wherever it has moved.
  static void* operator new(size_t size);
  static void operator delete(void* pointer);

 protected:
  virtual uint32_t KindMask() const { return 0; }

 private:
  ContentGroup* parent_ = nullptr;
};

/// Makes the items of the calling thread from large blocks while it is in scope: a page holds an
/// item for every few bytes of content, and a million small blocks cost the heap more to free
/// than to make. A block is released when the last item in it is deleted.
class ItemArena {
 public:
  ItemArena();
  ItemArena(const ItemArena&) = delete;
  ItemArena& operator=(const ItemArena&) = delete;
  ~ItemArena();

  /// Null when no arena is in scope.
  static void* Allocate(size_t size);

  /// Where an item lies; items keep it to release it.
  struct Block;

 private:
  void* Take(size_t size);

  ItemArena* previous_;
  Block* block_ = nullptr;
  size_t next_block_size_;
};

/// Tf: a font resource and a size.
class FontSelectItem final : public ContentItem {
 public:
  /// With `op` gs, the selection that an ExtGState's Font entry makes (ISO 32000-1, 8.4.5): the
  /// name is then the ExtGState's, and the item writes the gs that it stands for.
  void Init(std::string_view name, double size, std::string_view op = "Tf");
  /// Without the slash, as the stream writes it.
  const ShortString& GetName() const { return name_; }
  void SetName(std::string_view name) { name_.Assign(name); }
  double GetSize() const { return size_; }
  std::string_view GetOperator() const { return op_; }
  bool FromGraphicsState() const { return op_ == "gs"; }
  Status WriteContent(ByteString& out) override;

 protected:
  uint32_t KindMask() const override { return KindBit(ContentKind::kFontSelect); }

 private:
  ShortString name_;
  double size_ = 0;
  OperatorName op_{"Tf"};
};

/// An operator with numeric operands, such as rg or k.
class OperatorItem : public ContentItem {
 public:
  void Init(std::string_view op, std::vector<double> operands);
  /// Each text as a number; what is none counts as 0.
  void InitFromText(std::string_view op, const OperandList& operands);
  std::string_view GetOperator() const { return op_; }
  const std::vector<double>& GetOperands() const { return operands_; }
  Status WriteContent(ByteString& out) override;

 protected:
  uint32_t KindMask() const override { return KindBit(ContentKind::kOperator); }
  std::vector<double>& operands() { return operands_; }

 private:
  OperatorName op_;
  std::vector<double> operands_;
};

/// re: x, y, width and height.
class RectangleItem final : public OperatorItem {
 public:
  void Init(double x, double y, double width, double height);
  void InitFromText(const OperandList& texts);
  /// 0 for an index outside 0 to 3.
  double GetValue(int index) const;
  void SetValue(int index, double value);
  double x() const { return GetValue(0); }
  double y() const { return GetValue(1); }
  double width() const { return GetValue(2); }
  double height() const { return GetValue(3); }
  bool Equals(const RectangleItem& other) const { return GetOperands() == other.GetOperands(); }
  /// Orders rectangles from the top down, then from left to right.
  int Compare(const RectangleItem& other) const;
  Status ExtractText(ByteString& out);

 protected:
  uint32_t KindMask() const override {
    return KindBit(ContentKind::kOperator) | KindBit(ContentKind::kRectangle);
  }
};

/// cm: the six numbers of a transformation matrix.
class MatrixItem final : public ContentItem {
 public:
  void Init(const OperandList& operands);
  void Init(std::vector<double> values) { values_ = std::move(values); }
  const std::vector<double>& GetValues() const { return values_; }
  Status WriteContent(ByteString& out) override;

 protected:
  uint32_t KindMask() const override { return KindBit(ContentKind::kMatrix); }

 private:
  std::vector<double> values_;
};

/// The string operand of a text-showing operator, held both as the bytes of the stream and as
/// UTF-8 text. One of the two is the source at any time: setting either drops the other, which is
/// made again from it when asked for.
class TextStringItem final : public ContentItem {
 public:
  /// Binds the string to the page and the font selection in force; the font is the page's font of
  /// that resource name. `encoded` is what the stream holds: reading it is no change of the page.
  void Init(PageContent* page, FontSelectItem* font, std::string_view encoded = {});
  void CopyFrom(const TextStringItem& from);

  /// The decoded text: by the font's ToUnicode map or code page, else the string's own bytes.
  const ShortString& GetText();
  /// Marks the page modified when the text changes.
  void SetText(std::string_view text);
  /// The bytes of the string token, or of a TJ array between its brackets.
  const ShortString& GetEncoded() const { return encoded_; }
  /// Marks the page modified when the bytes change.
  void SetEncoded(std::string_view encoded);
  /// Sets new bytes that show the same text, as a font written for the text gives them.
  void SetEncodedKeepingText(std::string_view encoded);

  EditFont* GetFont() const { return font_; }
  void SetFont(EditFont* font) { font_ = font; }
  FontSelectItem* GetFontSelection() const { return font_selection_; }
  void SetFontSelection(FontSelectItem* font) { font_selection_ = font; }
  PageContent* GetPage() override { return page_; }
  void SetPage(PageContent* page) { page_ = page; }

  /// Encodes the text when needed. kCannotEncodeText when the font has no code for a character.
  Status WriteContent(ByteString& out) override;

 protected:
  uint32_t KindMask() const override { return KindBit(ContentKind::kTextString); }

 private:
  void MarkPageModified();
  Status Encode(ByteString& out);
  ShortString& decoded();

  PageContent* page_ = nullptr;
  ShortString encoded_;
  // Made when the text is first asked for: parsing and writing back a page need only the bytes.
  std::unique_ptr<ShortString> decoded_;
  bool decoded_valid_ = false;
  FontSelectItem* font_selection_ = nullptr;
  EditFont* font_ = nullptr;
};

/// A text operator (Td, Tj, TJ and the like): operand texts written as they stand, and for the
/// text-showing ones a string.
class TextOperatorItem : public ContentItem {
 public:
  TextOperatorItem();
  ~TextOperatorItem() override;

  void Init(std::string_view op, OperandList operands);
  /// A new string bound to the page and the font selection in force, holding `encoded`.
  void Init(std::string_view op, OperandList operands, PageContent* page, std::string_view encoded,
            FontSelectItem* font);
  /// As Init with no operands, for an item that shows one run after another: the string it held
  /// before is bound anew, in place.
  void Reinit(std::string_view op, PageContent* page, std::string_view encoded,
              FontSelectItem* font);
  void Init(std::string_view op, const std::vector<double>& operands);
  /// A string of `page` that shows `text` (UTF-8).
  void InitText(std::string_view op, PageContent* page, FontSelectItem* font,
                std::string_view text);

  std::string_view GetOperator() const { return op_; }
  const OperandList& GetOperands() const { return operands_; }
  TextStringItem* GetString() { return text_ ? &*text_ : nullptr; }
  const TextStringItem* GetString() const { return text_ ? &*text_ : nullptr; }
  /// A copy of `from`, or no string for null.
  void SetString(const TextStringItem* from);
  /// An index outside the list changes nothing.
  void SetOperand(int index, std::string_view text);
  Status SetOperand(int index, double value);
  double GetOperandNumber(int index) const;
  bool IsShowing() const { return op_ == "Tj" || op_ == "TJ"; }

  /// The T* that the parser made of a ' or " operator (ISO 32000-1, 9.4.3) points at its Tj:
  /// while the two stand side by side they are written as the operator they came from.
  TextOperatorItem* quote_partner() const { return quote_partner_; }
  void set_quote_partner(TextOperatorItem* partner) { quote_partner_ = partner; }
  /// The word and character spacing of a ", which this T* sets before it moves to the next line:
  /// written alone, it sets them with Tw and Tc.
  void set_quote_spacing(OperandList spacing) { quote_spacing_ = std::move(spacing); }
  /// Writes this T* and the Tj beside it as the ' or " they came from.
  Status WriteQuoted(TextOperatorItem& shown, ByteString& out);
  /// Writes the item with another operator.
  Status WriteAs(std::string_view op, ByteString& out);

  /// Set by text replacement.
  bool changed() const { return changed_; }
  void set_changed(bool changed) { changed_ = changed; }

  Status WriteContent(ByteString& out) override;

 protected:
  uint32_t KindMask() const override { return KindBit(ContentKind::kTextOperator); }

 private:
  OperatorName op_;
  OperandList operands_;
  // Held in place: a page has as many strings as text operators.
  std::optional<TextStringItem> text_;
  TextOperatorItem* quote_partner_ = nullptr;
  OperandList quote_spacing_;
  bool changed_ = false;
};

/// Tm.
class TextMatrixItem final : public TextOperatorItem {
 protected:
  uint32_t KindMask() const override {
    return KindBit(ContentKind::kTextOperator) | KindBit(ContentKind::kTextMatrix);
  }
};

/// The property list of a /Span marked-content sequence: what stands between << and >>.
class SpanPropertiesItem final : public ContentItem {
 public:
  void SetProperties(std::string_view text) { properties_.Assign(text); }
  const ByteString& GetProperties() const { return properties_; }
  Status WriteContent(ByteString& out) override;

 protected:
  uint32_t KindMask() const override { return KindBit(ContentKind::kSpanProperties); }

 private:
  ByteString properties_;
};

/// Bytes of the stream that the model does not interpret, written back unchanged.
class RawTokenItem final : public ContentItem {
 public:
  void SetText(std::string_view text) { text_.Assign(text); }
  const ShortString& GetText() const { return text_; }
  Status WriteContent(ByteString& out) override;

 protected:
  uint32_t KindMask() const override { return KindBit(ContentKind::kRawToken); }

 private:
  ShortString text_;
};

/// Do: an XObject resource, and the image behind it once looked up.
class XObjectItem final : public ContentItem {
 public:
  void Init(std::string_view name) { name_.Assign(name); }
  void SetName(std::string_view name) { name_.Assign(name); }
  const ShortString& GetName() const { return name_; }
  void SetImage(ImageItem* image) { image_ = image; }
  /// The image set, else the page's image of that name.
  ImageItem* GetImage();
  Status WriteContent(ByteString& out) override;

 protected:
  uint32_t KindMask() const override { return KindBit(ContentKind::kXObject); }

 private:
  ShortString name_;
  ImageItem* image_ = nullptr;
};

/// The content of a page as its file holds it, not parsed: what the page showed before any edit,
/// at the place of the items it would give. Text extraction, replacement and writing read it a
/// window at a time (ContentParser::Stream); an edit that needs its items has the page parse it.
/// After a replacement it holds the page's content as written, with the edits made.
class PendingContent final : public ContentItem {
 public:
  /// The content streams of `page`, which the page content reads as its own.
  void Init(PageContent* page, PdfDictionary* dictionary);

  /// Appends the text, as TextBlock::ExtractText gives that of the items.
  Status ExtractText(ByteString& out);
  /// Counts the text that ExtractText would append.
  Status MeasureText(TextLength& out);
  /// Writes the items, bracketed with q and Q as ContentParser::WrapInSaveRestore brackets the
  /// content of a page just read.
  Status WriteContent(ByteString& out) override;
  /// What the written items do to the graphics-state depth that CountSaveRestore follows: the
  /// depth after them is `depth` + `change`, and an item stands outside any q when `depth` +
  /// `lowest` is 0 or less.
  Status GetDepthChange(int64_t& lowest, int64_t& change);
  /// Replaces the pattern, asking the host about each occurrence, as TextBlock::ReplaceText does
  /// for the items. Gives the count; sets `tree` when the edits need the items, as when a
  /// replacement needs a font that the document lacks, and then leaves the decided edits in
  /// `edits` for the page to make on its items.
  Status ReplaceText(std::string_view pattern, std::string_view substitute, int& count, bool& tree,
                     std::vector<struct TextEdit>& edits);
  /// The bytes of the content, decoded, as the tree is parsed from.
  Status GetContent(ByteString& out);
  /// Whether the content holds bytes written by an edit, in place of the file's.
  bool rewritten() const { return rewritten_; }

  /// One stream of the page's Contents, and what an edit wrote in its place, if it did.
  struct Part {
    PdfStream* stream = nullptr;
    std::shared_ptr<const ContentRewrite> rewrite;
    /// Which piece of the rewrite the part shows (ContentRewrite::Deflated), or kPlanPieces.
    uint32_t piece = 0;
  };
  /// A part that stands for every stretch of the rewrite's plan and the pieces between them, as
  /// the page shows them: a letter of a mail merge holds one part, not two for each field.
  static constexpr uint32_t kPlanPieces = UINT32_MAX;
  /// The parts that `stored` stands for, one for each stream that the page shows.
  static std::vector<Part> Expand(const std::vector<Part>& stored);
  /// Whether an edit rewrote some of the page's streams alone, leaving the others as they were:
  /// a page that shows a stream that other pages show too has each stream read and written on
  /// its own, so that the streams it shares stay shared.
  bool rewrote_parts() const { return rewrote_parts_; }
  std::vector<Part> parts() const { return Expand(parts_); }
  /// The content that an edit wrote, as a zlib stream (RFC 1950), and its size inflated: memory
  /// holds a rewritten page deflated until the document is saved.
  std::string_view deflated_content() const { return written_; }
  size_t content_size() const { return written_size_; }
  /// Sets the error on the page's document.
  Status Fail(Status status, std::string_view text) const;

  /// The page's streams as they stand, for items that an edit added before or after them to be
  /// written in streams of their own: `opening` and `closing` bracket the content, as WriteContent
  /// does, so that the state it leaves does not reach what follows (the ET and EMC that close
  /// what it leaves open, and the q and Q, with a q for each Q it has beyond its start; the
  /// closing starts with the line feed that ends the content's last line), and `separable` is false
  /// when the content cannot stand apart so, as when a stream reads only flat or the last leaves
  /// operands unfinished.
  struct Ending {
    std::vector<Part> parts;
    ByteString opening;
    ByteString closing;
    bool separable = false;
  };
  /// Reads each stream once in a call however many pages show it: pages that share a template
  /// read it for nothing more.
  Status GetEnding(Ending& out);

  /// What a replacement changes of the content, kept so that a replacement of the page that
  /// fails after this content took its edits can put it back.
  struct Kept {
    ByteString written;
    size_t written_size = 0;
    bool rewritten = false;
    std::vector<Part> parts;
    bool rewrote_parts = false;
    bool counted = false;
    int64_t lowest = 0;
    int64_t change = 0;
  };
  Kept Keep() const {
    return {written_,       written_size_, rewritten_, parts_,
            rewrote_parts_, counted_,      lowest_,    change_};
  }
  void PutBack(Kept kept) {
    written_ = std::move(kept.written);
    written_size_ = kept.written_size;
    rewritten_ = kept.rewritten;
    parts_ = std::move(kept.parts);
    rewrote_parts_ = kept.rewrote_parts;
    counted_ = kept.counted;
    lowest_ = kept.lowest;
    change_ = kept.change;
  }

 protected:
  uint32_t KindMask() const override { return KindBit(ContentKind::kPendingContent); }

 private:
  Status OpenSource(class ContentSource& source);
  Status Count();
  /// What the page's content may decode to.
  size_t ReadBound();
  /// ExtractText, or MeasureText for a TextLength.
  template <typename Out>
  Status CollectText(Out& out);
  /// Streams the content to the sink: part by part where the page reads so (ReadsByParts), else
  /// whole. `starts`, when given and the parts were read one by one, receives where the text of
  /// each part begins and the state it begins in, and last the end of the text; a `taker`, given
  /// with them, takes what it needs of the kept readings in place of their replay. A `gatherer`
  /// of the page's text (the same object as `sink`) takes the text of a stream that pages share
  /// from where an earlier page of the call put it in the answer.
  Status Read(ContentSink& sink, std::vector<PartStart>* starts = nullptr,
              TextGatherer* gatherer = nullptr, ReadingTaker* taker = nullptr);
  bool ReadsByParts();
  std::vector<Part> CurrentParts();
  /// Reads the parts one by one, with what the call learnt of the streams that pages share;
  /// `done` false when one of them does not read alone as it reads in the whole.
  Status StreamParts(ContentSink& sink, TextGatherer* gatherer, std::vector<PartStart>* starts,
                     bool& done, ReadingTaker* taker);
  /// ReplaceText, each occurrence found and asked about.
  Status ReplaceAndAsk(std::string_view pattern, std::string_view substitute, int& count,
                       bool& tree, std::vector<struct TextEdit>& edits);
  /// Writes the page's content again whole with the edits, from `source` at its start; `tree` as
  /// ReplaceText's.
  Status RewriteWhole(class ContentSource& source, class KeptCharge& charge, bool& tree,
                      std::vector<struct TextEdit>& edits);
  /// Shows the parts in place of the page's streams.
  void TakeParts(const std::vector<Part>& parts);
  /// The key of a part's reading from `state`: its place (PlaceKey) and the fonts of the page
  /// that its text may select (FontsKey). False, with `key` empty, until the call has read the
  /// part there and kept what it selects.
  bool PartKey(const Part& part, const ContentState& state, ByteString& key) const;
  /// The key of a part read from `started` that the call knew no key of, by what its text
  /// selected, which is kept for the pages after it: false when that cannot be kept, and the key
  /// is then this page's alone.
  bool KeyReadPart(const Part& part, const ContentState& started, class FontSelections& selections,
                   ByteString& key) const;
  /// The keys of the readings that the page replays, one after the other; false when the call
  /// keeps no reading of one of its parts.
  bool ReplayedKey(ByteString& out);
  Status OpenPart(const Part& part, ContentSource& source, size_t before);
  /// Writes again the parts that the edits reach, and those that hold occurrences taken from
  /// their readings, for a `uniform` replacement; `tree` as ReplaceText's.
  Status RewriteParts(const std::vector<TextEdit>& edits, const std::vector<PartStart>& starts,
                      KeptCharge& charge, bool& tree, const UniformReplacement* uniform);
  /// Writes what the source gives from `state`, with the edits from `text_start` on, and
  /// `suffix` after it; `tree` as ReplaceText's.
  Status WriteRewrite(ContentSource& source, ContentState state, const std::vector<TextEdit>& edits,
                      size_t text_start, std::string_view suffix, KeptCharge& charge, bool& tree,
                      std::shared_ptr<const ContentRewrite>& out);
  /// Cuts the part that begins at `start` where the edits reach its runs; an empty plan when it
  /// cannot be cut there.
  Status MakePlan(const Part& part, const PartStart& start, const std::vector<TextEdit>& edits,
                  KeptCharge& charge, std::shared_ptr<const RewritePlan>& plan);
  /// The parts that a plan gives with the page's edits, the stretches shared and each run written
  /// with its own, or as another page wrote it with the same.
  Status ApplyPlan(const std::shared_ptr<const RewritePlan>& plan, size_t text_start,
                   const std::vector<TextEdit>& edits, KeptCharge& charge, bool& tree,
                   std::vector<Part>& out);

  PageContent* page_ = nullptr;
  PdfDictionary* dictionary_ = nullptr;
  ByteString written_;
  size_t written_size_ = 0;
  bool rewritten_ = false;
  std::vector<Part> parts_;
  bool rewrote_parts_ = false;
  bool counted_ = false;
  int64_t lowest_ = 0;
  int64_t change_ = 0;
};

/// A replacement of the text of a block that the host agreed to: the bytes from `begin` to `end`
/// of the block's text become `substitute`.
struct TextEdit {
  size_t begin = 0;
  size_t end = 0;
  ShortString substitute;
};

namespace error {
inline constexpr Status kCannotEncodeText{1010};
}

}  // namespace vellumark
