/*
 * Turns the items of a page's content tree back into content-stream text, and supplies the compact
 * operator names and the memory they are built on. An item's Init stores its operands, as numbers
 * or as the stream's own text; WriteContent later appends operands, operator and a separator, so
 * that items can be written one after another into the same buffer. A text operator leaves its
 * string to a TextStringItem, which must be bound to page and font before it is given text. Memory
 * comes from the thread's innermost ItemArena, reached through current_arena, or else from the
 * heap; a header before the item tells operator delete which of the two it was.
 */
#include "content/model/content_item.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <iterator>

#include "content/model/content_group.h"
#include "content/model/page_content.h"
#include "core/string_util.h"
#include "pdf/numbers.h"

namespace vellumark {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

double NumberOr0(std::string_view text) { return PdfHelpers::ParseNumber(text).value_or(0.0); }

std::vector<double> ParseNumbers(const OperandList& operands) {
  std::vector<double> numbers;
  numbers.reserve(operands.size());
  for (const ShortString& operand : operands) numbers.push_back(NumberOr0(operand));
  return numbers;
}

// Puts a space after every number, the last included, so that the operator can follow directly:
// {1, 0} gives "1 0 ". On a failure the numbers already appended stay in `out`.
Status AppendNumbers(const std::vector<double>& numbers, ByteString& out) {
  for (const double number : numbers) {
    VM_TRY(out.AppendNumber(number));
    out.AppendChar(' ');
  }
  return Status::Ok();
}

}  // namespace

namespace {

// The operators that the parser and the edits make items of, in no particular order.
constexpr std::string_view kKnownOperators[] = {
    "",   "q",  "Q",  "cm", "re", "rg", "RG", "k",  "K", "Tf",  "Td",  "TD", "Tc", "Tw",
    "Tz", "TL", "Ts", "Tr", "Tm", "T*", "Tj", "TJ", "'", "BDC", "BMC", "Do", "gs", "d",
};

/// An operator of up to three bytes as one word, its length in the top byte, so that finding a
/// known one compares words: a page names an operator every few bytes of its content.
constexpr uint32_t PackedOperator(std::string_view op) {
  // "Tf" packs to 0x02546600: length 2, then T, f and an unused zero byte. Callers must check the
  // length first, since a fourth byte would make the shift count wrap around.
  uint32_t packed = static_cast<uint32_t>(op.size()) << 24;
  for (size_t i = 0; i < op.size(); ++i)
    packed |= uint32_t{static_cast<unsigned char>(op[i])} << (8 * (2 - i));
  return packed;
}

// Computed at compile time in the order of kKnownOperators, so an index found here is valid there
// too.
constexpr auto kPackedOperators = [] {
  std::array<uint32_t, std::size(kKnownOperators)> packed{};
  for (size_t i = 0; i < packed.size(); ++i) packed[i] = PackedOperator(kKnownOperators[i]);
  return packed;
}();

}  // namespace

// Empty text packs to 0 and matches entry 0, so it never takes a copy. A longer or unlisted
// operator falls through to the copy below.
void OperatorName::Assign(std::string_view op) {
  if (op.size() <= 3) {
    const uint32_t packed = PackedOperator(op);
    for (size_t i = 0; i < kPackedOperators.size(); ++i) {
      if (kPackedOperators[i] != packed) continue;
      other_.reset();
      other_size_ = 0;
      known_ = static_cast<uint8_t>(i);
      return;
    }
  }
  // The copy is complete before other_ is replaced, so `op` may be a view of this name's own text.
  auto copy = std::make_unique<char[]>(op.size());
  std::copy(op.begin(), op.end(), copy.get());
  other_ = std::move(copy);
  other_size_ = static_cast<uint32_t>(op.size());
  known_ = 0;
}

std::string_view OperatorName::view() const {
  // While other_ is set it decides and known_ means nothing. A view into other_ ends with the next
  // Assign.
  return other_ ? std::string_view(other_.get(), other_size_) : kKnownOperators[known_];
}

namespace {

// The innermost arena in scope on this thread; arenas outside it are reached through previous_.
thread_local ItemArena* current_arena = nullptr;

// Before each item: the block it lies in, or null for an item of the heap. The size keeps the
// item aligned as operator new would.
constexpr size_t kHeaderSize = alignof(std::max_align_t);
// The block's own fields stand before its first item.
constexpr size_t kBlockHeaderSize = 2 * kHeaderSize;
constexpr size_t kFirstBlockSize = size_t{16} << 10;
constexpr size_t kLargestBlockSize = size_t{1} << 20;

}  // namespace

// One raw allocation: these fields, padding up to kBlockHeaderSize, then the items one behind the
// other. Space is handed out by advancing `used`, and that of a deleted item is not used again.
struct ItemArena::Block {
  // Items not yet deleted, plus one while the arena still makes items from the block.
  std::atomic<size_t> users{1};
  // Counts the bytes for items alone, without the block's header.
  size_t size = 0;
  size_t used = 0;

  char* bytes() { return reinterpret_cast<char*>(this) + kBlockHeaderSize; }
  static Block* Make(size_t size) {
    static_assert(sizeof(Block) <= kBlockHeaderSize);
    auto* block = new (::operator new(kBlockHeaderSize + size)) Block;
    block->size = size;
    return block;
  }
  // Items may be deleted on several threads. The acquire-release order lets whoever drops the last
  // user see the others' writes before the memory goes.
  void Release() {
    if (users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    this->~Block();
    ::operator delete(this);
  }
};

// Arenas nest like a stack: each must end on the thread that made it, and in reverse order, or
// current_arena would be left pointing at the wrong one.
ItemArena::ItemArena() : previous_(current_arena), next_block_size_(kFirstBlockSize) {
  current_arena = this;
}

ItemArena::~ItemArena() {
  current_arena = previous_;
  // Gives up only the arena's own user; items that outlive the arena keep their block alive.
  if (block_) block_->Release();
}

void* ItemArena::Allocate(size_t size) {
  return current_arena ? current_arena->Take(size) : nullptr;
}

void* ItemArena::Take(size_t size) {
  // Rounds the item up to whole header units and adds its header: with a header of 16, an item of
  // 40 bytes takes 16 + 48 = 64.
  const size_t needed = kHeaderSize + (size + kHeaderSize - 1) / kHeaderSize * kHeaderSize;
  // Larger items go to the heap. Whatever passes fits any new block, as none is smaller than
  // kFirstBlockSize.
  if (needed > kFirstBlockSize) return nullptr;
  if (!block_ || block_->size - block_->used < needed) {
    // The new block is made before the old one is let go, so an allocation that throws leaves the
    // arena as it was. Sizes double from 16 KiB up to 1 MiB.
    Block* block = Block::Make(next_block_size_);
    next_block_size_ = std::min(next_block_size_ * 2, kLargestBlockSize);
    // What is left of the old block stays unused. If its items are all deleted already, it is
    // freed here.
    if (block_) block_->Release();
    block_ = block;
  }
  char* header = block_->bytes() + block_->used;
  block_->used += needed;
  // Relaxed order is enough, because the arena's own user keeps the count above zero meanwhile.
  block_->users.fetch_add(1, std::memory_order_relaxed);
  *reinterpret_cast<Block**>(header) = block_;
  return header + kHeaderSize;
}

void* ContentItem::operator new(size_t size) {
  if (void* item = ItemArena::Allocate(size)) return item;
  char* header = static_cast<char*>(::operator new(kHeaderSize + size));
  *reinterpret_cast<ItemArena::Block**>(header) = nullptr;
  return header + kHeaderSize;
}

// The header decides, not current_arena, so an item can be deleted after its arena has ended or
// while another is in scope.
void ContentItem::operator delete(void* pointer) {
  if (!pointer) return;
  char* header = static_cast<char*>(pointer) - kHeaderSize;
  if (auto* block = *reinterpret_cast<ItemArena::Block**>(header)) {
    block->Release();
  } else {
    ::operator delete(header);
  }
}

// Climbs the parents starting with the item itself; null for an item whose chain reaches no page.
PageContent* ContentItem::GetPage() {
  for (ContentItem* item = this; item; item = item->GetParent()) {
    if (item->IsKindOf(ContentKind::kPage)) return static_cast<PageContent*>(item);
  }
  return nullptr;
}

void FontSelectItem::Init(std::string_view name, double size, std::string_view op) {
  name_.Assign(name);
  size_ = size;
  op_.Assign(op);
}

Status FontSelectItem::WriteContent(ByteString& out) {
  out.AppendChar('/');
  out.Append(name_);
  out.AppendChar(' ');
  // A selection made by gs is written as name and operator alone, since its size comes from the
  // ExtGState; a Tf also writes the size.
  if (FromGraphicsState()) {
    out.Append(op_);
    out.Append(kLineEnd);
    return Status::Ok();
  }
  VM_TRY(out.AppendNumber(size_));
  out.AppendChar(' ');
  out.Append(op_);
  out.AppendChar(' ');
  return Status::Ok();
}

void OperatorItem::Init(std::string_view op, std::vector<double> operands) {
  op_.Assign(op);
  operands_ = std::move(operands);
}

void OperatorItem::InitFromText(std::string_view op, const OperandList& operands) {
  Init(op, ParseNumbers(operands));
}

Status OperatorItem::WriteContent(ByteString& out) {
  VM_TRY(AppendNumbers(operands_, out));
  out.Append(op_);
  out.Append(kLineEnd);
  return Status::Ok();
}

void RectangleItem::Init(double x, double y, double width, double height) {
  OperatorItem::Init("re", {x, y, width, height});
}

void RectangleItem::InitFromText(const OperandList& texts) {
  OperatorItem::InitFromText("re", texts);
  // Forces exactly four operands, so that the accessors and Equals can rely on them: two texts
  // "10" and "20" become 10, 20, 0, 0.
  operands().resize(4);
}

double RectangleItem::GetValue(int index) const {
  return IsValidIndex(GetOperands(), index) ? GetOperands()[index] : 0.0;
}

void RectangleItem::SetValue(int index, double value) {
  if (IsValidIndex(operands(), index)) operands()[index] = value;
}

// PDF's y axis points up, so the larger y comes first: at y 100 against another at 700 the result
// is 1, placing this one after it. x counts only when both y are exactly equal.
int RectangleItem::Compare(const RectangleItem& other) const {
  if (other.y() > y()) return 1;
  if (y() > other.y()) return -1;
  if (x() > other.x()) return 1;
  if (other.x() > x()) return -1;
  return 0;
}

Status RectangleItem::ExtractText(ByteString& out) {
  PageContent* page = GetPage();
  // Off a page there is no text to search: the answer is empty, not an error.
  if (!page) {
    out.Clear();
    return Status::Ok();
  }
  return page->ExtractTextInRect(x(), y(), width(), height(), out);
}

void MatrixItem::Init(const OperandList& operands) { values_ = ParseNumbers(operands); }

Status MatrixItem::WriteContent(ByteString& out) {
  VM_TRY(AppendNumbers(values_, out));
  out.Append("cm");
  out.Append(kLineEnd);
  return Status::Ok();
}

TextOperatorItem::TextOperatorItem() = default;
TextOperatorItem::~TextOperatorItem() = default;

void TextOperatorItem::Init(std::string_view op, OperandList operands) {
  op_.Assign(op);
  operands_ = std::move(operands);
  changed_ = false;
}

void TextOperatorItem::Init(std::string_view op, OperandList operands, PageContent* page,
                            std::string_view encoded, FontSelectItem* font) {
  Init(op, std::move(operands));
  text_.emplace();
  // The string takes the operator's parent, since an operator is no group and cannot be a parent
  // itself.
  text_->SetParent(GetParent());
  text_->Init(page, font, encoded);
}

void TextOperatorItem::Reinit(std::string_view op, PageContent* page, std::string_view encoded,
                              FontSelectItem* font) {
  op_.Assign(op);
  operands_.clear();
  changed_ = false;
  if (!text_) text_.emplace();
  text_->Init(page, font, encoded);
}

void TextOperatorItem::Init(std::string_view op, const std::vector<double>& operands) {
  OperandList texts;
  for (const double number : operands) {
    ByteString text;
    // A number that cannot be formatted becomes 0 rather than being dropped, so the operands after
    // it keep their places.
    if (!PdfHelpers::FormatNumber(number, text).ok()) text = "0";
    texts.push_back(std::move(text));
  }
  Init(op, std::move(texts));
}

void TextOperatorItem::InitText(std::string_view op, PageContent* page, FontSelectItem* font,
                                std::string_view text) {
  Init(op, OperandList{});
  text_.emplace();
  text_->SetParent(GetParent());
  // Page and font are bound before the text is set, because SetText marks that page modified and
  // the text is later encoded with that font.
  text_->Init(page, font);
  text_->SetText(text);
}

void TextOperatorItem::SetString(const TextStringItem* from) {
  if (!from) {
    text_.reset();
    return;
  }
  // emplace destroys the string held before it makes the new one.
  text_.emplace();
  // For the same reason `from` must not be this item's own string.
  text_->CopyFrom(*from);
}

void TextOperatorItem::SetOperand(int index, std::string_view text) {
  if (IsValidIndex(operands_, index)) operands_[index].Assign(text);
}

// The operand is replaced last, so a number that cannot be formatted leaves the old text in place.
Status TextOperatorItem::SetOperand(int index, double value) {
  if (!IsValidIndex(operands_, index)) return Status::Ok();
  ByteString text;
  VM_TRY(PdfHelpers::FormatNumber(value, text));
  operands_[index] = std::move(text);
  return Status::Ok();
}

double TextOperatorItem::GetOperandNumber(int index) const {
  return IsValidIndex(operands_, index) ? NumberOr0(operands_[index]) : 0.0;
}

Status TextOperatorItem::WriteContent(ByteString& out) {
  // aw ac string " is aw Tw ac Tc string ' (ISO 32000-1, 9.4.3): without its string, the
  // spacing stays.
  static constexpr std::string_view kSpacing[] = {"Tw", "Tc"};
  // Spacing of {"2", "0.5"} gives "2 Tw" and "0.5 Tc", each on a line of its own, ahead of the T*.
  // For an item without spacing the loop does nothing.
  for (size_t i = 0; i < quote_spacing_.size() && i < std::size(kSpacing); ++i) {
    out.Append(quote_spacing_[i]);
    out.AppendChar(' ');
    out.Append(kSpacing[i]);
    out.Append(kLineEnd);
  }
  return WriteAs(op_, out);
}

// Called on the T*, whose own operator is left out because ' and " already imply the line move.
// With spacing {"2", "0.5"} the output is 2 0.5, then what `shown` holds, then "; without spacing
// it is ' alone.
Status TextOperatorItem::WriteQuoted(TextOperatorItem& shown, ByteString& out) {
  for (const ShortString& operand : quote_spacing_) {
    out.Append(operand);
    out.AppendChar(' ');
  }
  return shown.WriteAs(quote_spacing_.empty() ? "'" : "\"", out);
}

Status TextOperatorItem::WriteAs(std::string_view op, ByteString& out) {
  for (const ShortString& operand : operands_) {
    out.Append(operand);
    out.AppendChar(' ');
  }
  if (text_) {
    // The string of a TJ holds just what stands between the brackets, so they are added here.
    const bool array = op_ == "TJ";
    if (array) out.AppendChar('[');
    // Encoding can fail here, when the font lacks a character; `out` then keeps an unfinished
    // operator.
    VM_TRY(text_->WriteContent(out));
    out.Append(array ? "] " : " ");
  }
  out.Append(op);
  out.Append(EqualsNoCase(op_, "Tf") ? " " : kLineEnd);
  return Status::Ok();
}

// Writes the tag and property list without an operator; the BDC that uses them is not written
// here.
Status SpanPropertiesItem::WriteContent(ByteString& out) {
  out.Append("/Span <<");
  out.Append(properties_);
  out.Append(">>");
  out.Append(kLineEnd);
  return Status::Ok();
}

Status RawTokenItem::WriteContent(ByteString& out) {
  out.Append(text_);
  // The space keeps this token from running into whatever is written next.
  out.AppendChar(' ');
  return Status::Ok();
}

// A found image is remembered, while a failed lookup is not and is tried again on the next call.
// Without a name or a page the result is null unless an image was set.
ImageItem* XObjectItem::GetImage() {
  if (image_ || name_.empty()) return image_;
  if (PageContent* page = GetPage()) image_ = page->GetImage(name_);
  return image_;
}

Status XObjectItem::WriteContent(ByteString& out) {
  out.AppendChar('/');
  out.Append(name_);
  out.Append(" Do ");
  return Status::Ok();
}

}  // namespace vellumark
