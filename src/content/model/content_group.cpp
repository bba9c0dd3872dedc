/*
 * Keeps content items as a tree of groups, searches that tree and writes it back as the text of a
 * content stream. Searches and removals share the walks Collect and Remove, whose flag says
 * whether text objects are entered. InsertChild and DetachChild keep each child's parent right and
 * mark the page modified. Extracting and measuring text go through one walk, which differs only in
 * what it appends to.
 */
#include "content/model/content_group.h"

#include "content/model/page_content.h"
#include "core/string_util.h"

namespace vellumark {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

/// Whether the group's collection descends into a child: a text block always, a text object only
/// when the walk started on a text block or `into_text_objects` says so.
bool Descends(const ContentItem& child, bool into_text_objects) {
  // Marked content carries the text block's kind as well, so its children are searched like those
  // of a block.
  return child.IsKindOf(ContentKind::kTextBlock) ||
         (into_text_objects && child.IsKindOf(ContentKind::kTextObject));
}

// Walks depth first, so `out` follows document order. An item that `take` accepts is not entered,
// and the cast relies on `take` accepting only items of type T. Once the flag is off it stays off
// further down: in block > text object > block > text object, a walk begun with it on does not
// enter the last one.
template <typename T, typename Take>
void Collect(ContentGroup& group, bool into_text_objects, const Take& take, PointerList<T>& out) {
  for (const auto& child : group.GetChildren()) {
    if (take(*child)) {
      out.push_back(static_cast<T*>(child.get()));
    } else if (Descends(*child, into_text_objects)) {
      // Below a text object, only text blocks are descended into.
      Collect(static_cast<ContentGroup&>(*child),
              into_text_objects && !child->IsKindOf(ContentKind::kTextObject), take, out);
    }
  }
}

// Looks for the item by address and deletes the one match. It enters groups by the same rule as
// Collect, so an item collected with the same flag can be found again. The kind is read from the
// item first, so it must still be alive.
bool Remove(ContentGroup& group, const ContentItem* item, ContentKind kind,
            bool into_text_objects) {
  if (!ContentItem::IsKindOfItem(item, kind)) return false;
  for (int i = 0; i < group.ChildCount(); ++i) {
    ContentItem* child = group.GetChild(i);
    if (child == item) {
      // The walk ends here, so the shift of the later children's indexes does no harm. The
      // caller's `item` points to a deleted object from now on.
      group.RemoveChild(i);
      return true;
    }
    if (Descends(*child, into_text_objects) &&
        Remove(static_cast<ContentGroup&>(*child), item, kind,
               into_text_objects && !child->IsKindOf(ContentKind::kTextObject))) {
      return true;
    }
  }
  return false;
}

bool IsTextOperatorNamed(const ContentItem& item, std::string_view op) {
  // Case counts here, unlike for the color operators, because Tj and TJ are different operators.
  return item.IsKindOf(ContentKind::kTextOperator) &&
         static_cast<const TextOperatorItem&>(item).GetOperator() == op;
}

bool IsColorOperator(const ContentItem& item) {
  if (!item.IsKindOf(ContentKind::kOperator)) return false;
  const std::string_view op = static_cast<const OperatorItem&>(item).GetOperator();
  // Ignoring case takes in both fill and stroke: rg and RG, k and K. The gray operators g and G
  // are not matched.
  return EqualsNoCase(op, "rg") || EqualsNoCase(op, "k");
}

/// Appends the text to a ByteString, or counts it in a TextLength.
Status ExtractInto(TextBlock& block, ByteString& out) { return block.ExtractText(out); }
Status ExtractInto(TextBlock& block, TextLength& out) { return block.MeasureText(out); }
Status ExtractInto(TextObject& object, ByteString& out) { return object.ExtractText(out); }
Status ExtractInto(TextObject& object, TextLength& out) { return object.MeasureText(out); }
Status ExtractInto(PendingContent& pending, ByteString& out) { return pending.ExtractText(out); }
Status ExtractInto(PendingContent& pending, TextLength& out) { return pending.MeasureText(out); }

/// The texts of a group's Tj and TJ operators and of its nested blocks, in order.
template <typename Out>
Status ExtractGroupText(ContentGroup& group, bool from_block, Out& out) {
  // A failure returns at once and leaves the text of the earlier children in `out`.
  for (const auto& child : group.GetChildren()) {
    if (child->IsKindOf(ContentKind::kTextOperator)) {
      auto& op = static_cast<TextOperatorItem&>(*child);
      if (op.IsShowing() && op.GetString()) out.Append(op.GetString()->GetText());
    } else if (child->IsKindOf(ContentKind::kTextBlock)) {
      // A nested block starts again with `from_block` on. So a text object directly inside another
      // adds no text, while one inside a block inside a text object does.
      VM_TRY(ExtractInto(static_cast<TextBlock&>(*child), out));
    } else if (from_block && child->IsKindOf(ContentKind::kTextObject)) {
      VM_TRY(ExtractInto(static_cast<TextObject&>(*child), out));
    } else if (child->IsKindOf(ContentKind::kPendingContent)) {
      VM_TRY(ExtractInto(static_cast<PendingContent&>(*child), out));
    }
  }
  return Status::Ok();
}

}  // namespace

ContentItem* ContentGroup::InsertChild(std::unique_ptr<ContentItem> item, int index) {
  // The address is taken before the move, which leaves `item` empty.
  ContentItem* added = item.get();
  added->SetParent(this);
  // With three children, index 1 puts the item before the second; 3, -1 and 9 all append it.
  if (index >= 0 && index < ChildCount()) {
    children_.insert(children_.begin() + index, std::move(item));
  } else {
    children_.push_back(std::move(item));
  }
  MarkModified();
  return added;
}

OperatorItem* ContentGroup::AddOperator(std::string_view op, int index,
                                        const OperandList& operands) {
  OperatorItem* item = AddChild<OperatorItem>(index);
  item->InitFromText(op, operands);
  return item;
}

RawTokenItem* ContentGroup::AddRawToken(std::string_view text) {
  RawTokenItem* item = AddChild<RawTokenItem>();
  item->SetText(text);
  return item;
}

ContentItem* ContentGroup::GetChild(int index) const {
  return IsValidIndex(children_, index) ? children_[index].get() : nullptr;
}

// Compares addresses, not content, and looks at direct children only. The -1 for an item not found
// would make InsertChild append, so check it before passing it on.
int ContentGroup::IndexOf(const ContentItem* item) const {
  for (int i = 0; i < ChildCount(); ++i)
    if (children_[i].get() == item) return i;
  return -1;
}

std::unique_ptr<ContentItem> ContentGroup::DetachChild(int index) {
  if (!IsValidIndex(children_, index)) return nullptr;
  std::unique_ptr<ContentItem> item = std::move(children_[index]);
  // The operator before may name this item as its quote partner. That link is cut here, or it
  // would point to a deleted item once the caller drops it. For index 0, GetChild(-1) gives null
  // and there is nothing to cut.
  if (ContentItem* before = GetChild(index - 1);
      before && before->IsKindOf(ContentKind::kTextOperator) &&
      static_cast<TextOperatorItem*>(before)->quote_partner() == item.get()) {
    static_cast<TextOperatorItem*>(before)->set_quote_partner(nullptr);
  }
  children_.erase(children_.begin() + index);
  item->SetParent(nullptr);
  MarkModified();
  return item;
}

// An index outside the list detaches nothing, and resetting the null pointer has no effect.
void ContentGroup::RemoveChild(int index) { DetachChild(index).reset(); }

void ContentGroup::MarkModified() {
  // A group that is not yet part of a page has no flag to set, so building one apart from a page
  // is possible.
  if (PageContent* page = GetPage()) page->MarkModified();
}

Status ContentGroup::WriteChildren(ByteString& out) {
  for (size_t i = 0; i < children_.size(); ++i) {
    ContentItem* child = children_[i].get();
    ContentItem* next = i + 1 < children_.size() ? children_[i + 1].get() : nullptr;
    // A pair is written as one only while the partner still comes directly after. With another
    // item put between them, each is written on its own.
    if (next && child->IsKindOf(ContentKind::kTextOperator) &&
        static_cast<TextOperatorItem*>(child)->quote_partner() == next) {
      VM_TRY(static_cast<TextOperatorItem*>(child)->WriteQuoted(
          static_cast<TextOperatorItem&>(*next), out));
      // The partner has been written too, so it is passed over: for a pair at 1 and 2, the loop
      // goes on at 3.
      ++i;
      continue;
    }
    VM_TRY(child->WriteContent(out));
  }
  return Status::Ok();
}

Status ContentGroup::WriteContent(ByteString& out) { return WriteChildren(out); }

void TextObject::WriteOpening(ByteString& out) {
  out.Append("BT");
  out.Append(kLineEnd);
}

void TextObject::WriteClosing(ByteString& out) {
  out.Append("ET");
  out.Append(kLineEnd);
}

Status TextObject::WriteContent(ByteString& out) {
  const size_t start = out.size();
  WriteOpening(out);
  if (const Status status = WriteChildren(out); !status.ok()) {
    // Cut back to where it began, so that no BT without its ET stays in the output.
    out.Resize(start);
    return status;
  }
  WriteClosing(out);
  return Status::Ok();
}

void MarkedContent::Init(std::string_view op, std::string_view tag) {
  op_.Assign(op);
  tag_.Assign(tag);
}

void MarkedContent::WriteOpening(ByteString& out) const {
  // The tag "Span" with the operator BMC gives "/Span BMC". With an empty tag, the operator stands
  // alone.
  if (!tag_.empty()) {
    out.AppendChar('/');
    out.Append(tag_);
    out.AppendChar(' ');
  }
  out.Append(op_);
  out.Append(kLineEnd);
}

void MarkedContent::WriteClosing(ByteString& out) {
  out.Append("EMC");
  out.Append(kLineEnd);
}

Status MarkedContent::WriteContent(ByteString& out) {
  WriteOpening(out);
  // A failure returns here with the opening operator and the children written so far still in
  // `out`.
  VM_TRY(WriteChildren(out));
  WriteClosing(out);
  return Status::Ok();
}

Status TextBlock::ExtractText(ByteString& out) { return ExtractGroupText(*this, true, out); }
Status TextBlock::MeasureText(TextLength& out) { return ExtractGroupText(*this, true, out); }
Status TextObject::ExtractText(ByteString& out) { return ExtractGroupText(*this, false, out); }
Status TextObject::MeasureText(TextLength& out) { return ExtractGroupText(*this, false, out); }

void TextBlock::CollectTextOperators(std::string_view op, PointerList<TextOperatorItem>& out) {
  Collect(
      *this, true, [op](const ContentItem& item) { return IsTextOperatorNamed(item, op); }, out);
}

void TextObject::CollectTextOperators(std::string_view op, PointerList<TextOperatorItem>& out) {
  // From a text object, nested text objects are searched too.
  for (const auto& child : GetChildren()) {
    if (IsTextOperatorNamed(*child, op)) {
      out.push_back(static_cast<TextOperatorItem*>(child.get()));
    } else if (child->IsKindOf(ContentKind::kTextObject)) {
      static_cast<TextObject&>(*child).CollectTextOperators(op, out);
    } else if (child->IsKindOf(ContentKind::kTextBlock)) {
      // The block begins a walk of its own with the flag on, so text objects directly in it are
      // searched even below a text object.
      static_cast<TextBlock&>(*child).CollectTextOperators(op, out);
    }
  }
}

void TextBlock::CollectRectangles(PointerList<RectangleItem>& out) {
  Collect(
      *this, true, [](const ContentItem& item) { return item.IsKindOf(ContentKind::kRectangle); },
      out);
}

void TextObject::CollectRectangles(PointerList<RectangleItem>& out) {
  // With the flag off, nested blocks are entered but no text object is, neither a direct child nor
  // one inside those blocks.
  Collect(
      *this, false, [](const ContentItem& item) { return item.IsKindOf(ContentKind::kRectangle); },
      out);
}

void TextBlock::CollectFontSelections(PointerList<FontSelectItem>& out) {
  Collect(
      *this, true, [](const ContentItem& item) { return item.IsKindOf(ContentKind::kFontSelect); },
      out);
}

void TextObject::CollectFontSelections(PointerList<FontSelectItem>& out) {
  Collect(
      *this, false, [](const ContentItem& item) { return item.IsKindOf(ContentKind::kFontSelect); },
      out);
}

void TextBlock::CollectColorOperators(PointerList<OperatorItem>& out) {
  Collect(*this, true, IsColorOperator, out);
}

void TextObject::CollectColorOperators(PointerList<OperatorItem>& out) {
  Collect(*this, false, IsColorOperator, out);
}

void TextBlock::CollectTextObjects(PointerList<TextObject>& out) {
  // A text object is taken before entering it is considered, so only the outermost ones are given,
  // not those nested in them.
  Collect(
      *this, false, [](const ContentItem& item) { return item.IsKindOf(ContentKind::kTextObject); },
      out);
}

void TextBlock::CollectMatrices(PointerList<MatrixItem>& out) {
  // Matrices inside text objects are left out, whereas the walks for rectangles and font
  // selections of a block take those in.
  Collect(
      *this, false, [](const ContentItem& item) { return item.IsKindOf(ContentKind::kMatrix); },
      out);
}

bool TextBlock::RemoveRectangle(RectangleItem* item) {
  // The flag matches that of CollectRectangles, so each rectangle it gives can be removed here.
  return Remove(*this, item, ContentKind::kRectangle, true);
}

bool TextObject::RemoveRectangle(RectangleItem* item) {
  return Remove(*this, item, ContentKind::kRectangle, false);
}

bool TextBlock::RemoveTextObject(TextObject* item) {
  return Remove(*this, item, ContentKind::kTextObject, false);
}

Status TextBlock::RemoveDashOperators() {
  // No step in the loop header: after a removal the next child has moved to the same index and
  // must be looked at there.
  for (int i = 0; i < ChildCount();) {
    ContentItem* child = GetChild(i);
    if (child->IsKindOf(ContentKind::kRawToken)) {
      std::string_view text = static_cast<RawTokenItem*>(child)->GetText().view();
      while (!text.empty() &&
             std::string_view(" \t\r\n").find(text.back()) != std::string_view::npos)
        text.remove_suffix(1);
      while (!text.empty() &&
             std::string_view(" \t\r\n").find(text.front()) != std::string_view::npos)
        text.remove_prefix(1);
      // After trimming, "[3 2] 0 d" matches. "0 Td" does not, as no space stands before its d, and
      // neither does a lone "d". `text` views the item's own string, so it must not be used after
      // the removal.
      if (text.size() >= 2 && text.ends_with(" d")) {
        RemoveChild(i);
        continue;
      }
    } else if (child->IsKindOf(ContentKind::kTextBlock)) {
      // Nested blocks, marked content among them, are handled the same way; text objects are not
      // entered.
      VM_TRY(static_cast<TextBlock*>(child)->RemoveDashOperators());
    }
    ++i;
  }
  return Status::Ok();
}

}  // namespace vellumark
