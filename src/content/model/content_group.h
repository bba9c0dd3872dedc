#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "content/model/content_item.h"

namespace vellumark {

class TextObject;

/// Items in document order, owned by the group.
class ContentGroup : public ContentItem {
 public:
  using Children = OwnedList<ContentItem>;

  /// A new item with this group as its parent, appended for -1, else put at `index` (the count
  /// appends; any other index appends too, so that no item is lost). Marks the page modified.
  template <typename T>
  T* AddChild(int index = -1) {
    auto item = std::make_unique<T>();
    T* added = item.get();
    InsertChild(std::move(item), index);
    return added;
  }
  /// Places an item made elsewhere, as AddChild does.
  ContentItem* InsertChild(std::unique_ptr<ContentItem> item, int index = -1);
  OperatorItem* AddOperator(std::string_view op, int index, const OperandList& operands);
  RawTokenItem* AddRawToken(std::string_view text);

  /// Null outside the list.
  ContentItem* GetChild(int index) const;
  int IndexOf(const ContentItem* item) const;
  int ChildCount() const { return static_cast<int>(children_.size()); }
  Children& GetChildren() { return children_; }
  const Children& GetChildren() const { return children_; }
  /// Takes the child out and gives it to the caller. Marks the page modified.
  std::unique_ptr<ContentItem> DetachChild(int index);
  /// Deletes the child. Marks the page modified.
  void RemoveChild(int index);

  /// Sets the modified flag of the page that holds the group.
  virtual void MarkModified();

  /// The children's text.
  Status WriteContent(ByteString& out) override;

 protected:
  uint32_t KindMask() const override { return KindBit(ContentKind::kGroup); }
  Status WriteChildren(ByteString& out);

 private:
  Children children_;
};

class EditFont;

/// What edits do to the runs of a block, decided before any run changes: a replacement that
/// cannot show one of its texts changes nothing, and one that spans several blocks makes its
/// changes only once each block could take its own.
class TextChanges {
 public:
  /// A run's new text and the font it is shown in, or the run's removal.
  struct Change {
    TextOperatorItem* item;
    ByteString text;
    EditFont* font;
    bool removed;
  };

  /// Makes the changes in the runs, once.
  void Make();

 private:
  friend class TextBlock;
  std::vector<Change> changes_;
};

/// A text block: a group whose text can be found, extracted and replaced.
class TextBlock : public ContentGroup {
 public:
  /// Appends the decoded strings of the Tj and TJ operators, with nothing between them.
  Status ExtractText(ByteString& out);
  /// Counts the text that ExtractText would append, reading what it reads and keeping none of it.
  Status MeasureText(TextLength& out);

  void CollectTextOperators(std::string_view op, PointerList<TextOperatorItem>& out);
  void CollectRectangles(PointerList<RectangleItem>& out);
  void CollectFontSelections(PointerList<FontSelectItem>& out);
  /// rg and k, either case.
  void CollectColorOperators(PointerList<OperatorItem>& out);
  void CollectTextObjects(PointerList<TextObject>& out);
  void CollectMatrices(PointerList<MatrixItem>& out);
  bool RemoveRectangle(RectangleItem* item);
  bool RemoveTextObject(TextObject* item);
  /// Removes the raw items that set a dash pattern (d).
  Status RemoveDashOperators();

  /// Replaces every occurrence of the pattern in the block's text and in the blocks nested in it,
  /// asking the host about each. Gives the number of occurrences, skipped ones included.
  virtual int ReplaceText(std::string_view pattern, std::string_view substitute);
  /// As ReplaceText, and kCannotEncodeText, with nothing changed, when no font at hand can show a
  /// character that a substitute needs.
  Status ReplaceAllText(std::string_view pattern, std::string_view substitute, int& count);
  /// Makes edits decided on the block's text in its items, or none when one cannot be shown.
  Status ApplyTextEdits(const std::vector<TextEdit>& edits);
  /// ReplaceAllText, asking the host as it does, with the changes left in `changes` to make.
  Status DecideReplacement(std::string_view pattern, std::string_view substitute, int& count,
                           TextChanges& changes);
  /// ApplyTextEdits, with the changes left in `changes` to make.
  Status DecideTextEdits(const std::vector<TextEdit>& edits, TextChanges& changes);
  /// Asks the engine whether and with what to replace one occurrence.
  bool AskReplacement(int offset, std::string_view pattern, ByteString& substitute);

 protected:
  uint32_t KindMask() const override {
    return KindBit(ContentKind::kGroup) | KindBit(ContentKind::kTextBlock);
  }
};

/// BT ... ET.
class TextObject final : public ContentGroup {
 public:
  Status ExtractText(ByteString& out);
  Status MeasureText(TextLength& out);
  void CollectTextOperators(std::string_view op, PointerList<TextOperatorItem>& out);
  void CollectRectangles(PointerList<RectangleItem>& out);
  void CollectFontSelections(PointerList<FontSelectItem>& out);
  void CollectColorOperators(PointerList<OperatorItem>& out);
  bool RemoveRectangle(RectangleItem* item);

  Status WriteContent(ByteString& out) override;
  /// The operators that open and close it, as WriteContent writes them.
  static void WriteOpening(ByteString& out);
  static void WriteClosing(ByteString& out);

 protected:
  uint32_t KindMask() const override {
    return KindBit(ContentKind::kGroup) | KindBit(ContentKind::kTextObject);
  }
};

/// A marked-content sequence, BDC or BMC ... EMC. The tag and property list that stand before the
/// operator in the stream are items of the enclosing group.
class MarkedContent final : public TextBlock {
 public:
  void Init(std::string_view op, std::string_view tag);
  void SetOperator(std::string_view op) { op_.Assign(op); }
  const ShortString& GetOperator() const { return op_; }
  const ShortString& GetTag() const { return tag_; }

  Status WriteContent(ByteString& out) override;
  void WriteOpening(ByteString& out) const;
  static void WriteClosing(ByteString& out);

 protected:
  uint32_t KindMask() const override {
    return KindBit(ContentKind::kGroup) | KindBit(ContentKind::kTextBlock) |
           KindBit(ContentKind::kMarkedContent);
  }

 private:
  ShortString op_ = "BDC";
  ShortString tag_;
};

}  // namespace vellumark
