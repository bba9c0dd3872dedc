#include "content/model/content_item.h"

#include "content/model/content_group.h"
#include "content/model/page_content.h"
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

Status AppendNumbers(const std::vector<double>& numbers, ByteString& out) {
  for (const double number : numbers) {
    VM_TRY(out.AppendNumber(number));
    out.AppendChar(' ');
  }
  return Status::Ok();
}

}  // namespace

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
  operands().resize(4);
}

double RectangleItem::GetValue(int index) const {
  return IsValidIndex(GetOperands(), index) ? GetOperands()[index] : 0.0;
}

void RectangleItem::SetValue(int index, double value) {
  if (IsValidIndex(operands(), index)) operands()[index] = value;
}

int RectangleItem::Compare(const RectangleItem& other) const {
  if (other.y() > y()) return 1;
  if (y() > other.y()) return -1;
  if (x() > other.x()) return 1;
  if (other.x() > x()) return -1;
  return 0;
}

Status RectangleItem::ExtractText(ByteString& out) {
  PageContent* page = GetPage();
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
  text_->SetParent(GetParent());
  text_->Init(page, font);
  text_->SetEncoded(encoded);
}

void TextOperatorItem::Init(std::string_view op, const std::vector<double>& operands) {
  OperandList texts;
  for (const double number : operands) {
    ByteString text;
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
  text_->Init(page, font);
  text_->SetText(text);
}

void TextOperatorItem::SetString(const TextStringItem* from) {
  text_.reset();
  if (!from) return;
  text_.emplace();
  text_->CopyFrom(*from);
}

void TextOperatorItem::SetOperand(int index, std::string_view text) {
  if (IsValidIndex(operands_, index)) operands_[index].Assign(text);
}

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

Status TextOperatorItem::WriteContent(ByteString& out) { return WriteAs(op_, out); }

Status TextOperatorItem::WriteAs(std::string_view op, ByteString& out) {
  for (const ShortString& operand : operands_) {
    out.Append(operand);
    out.AppendChar(' ');
  }
  if (text_) {
    const bool array = op_ == "TJ";
    if (array) out.AppendChar('[');
    VM_TRY(text_->WriteContent(out));
    out.Append(array ? "] " : " ");
  }
  out.Append(op);
  out.Append(op_.EqualsNoCase("Tf") ? " " : kLineEnd);
  return Status::Ok();
}

Status SpanPropertiesItem::WriteContent(ByteString& out) {
  out.Append("/Span <<");
  out.Append(properties_);
  out.Append(">>");
  out.Append(kLineEnd);
  return Status::Ok();
}

Status RawTokenItem::WriteContent(ByteString& out) {
  out.Append(text_);
  out.AppendChar(' ');
  return Status::Ok();
}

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
