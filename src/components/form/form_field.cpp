/*
 * Keeps a form field as a record of plain values, and maps page and annotation dictionaries to
 * page indexes. A field either stands on a reference in the document or starts without one, from a
 * kind, a name and a page index. The setters here change the record and set a mark for the part
 * that changed; they do not touch the dictionary, so whatever writes the field relies on those
 * marks. Kinds are narrowed by CheckedKind before they are stored from outside, because they index
 * the size tables.
 */
#include "components/form/form_field.h"

#include <cmath>

#include "components/errors.h"
#include "content/edit/text_style.h"

#include "core/configurable_object.h"
#include "core/string_util.h"
#include "document/document.h"
#include "pdf/numbers.h"

namespace vellumark {
namespace {

/// The record's flag bits beside the Ff bits of ISO 32000-1, tables 221, 226, 228 and 230.
constexpr std::pair<uint32_t, uint32_t> kFlagBits[] = {
    {FieldFlags::kReadOnly, 0x1},           {FieldFlags::kRequired, 0x2},
    {FieldFlags::kNoExport, 0x4},           {FieldFlags::kPassword, 0x2000},
    {FieldFlags::kMultiLine, 0x1000},       {FieldFlags::kMultiSelect, 0x200000},
    {FieldFlags::kUnisonSelect, 0x2000000}, {FieldFlags::kIncludeEdit, 0x40000},
    {FieldFlags::kSort, 0x80000},           {FieldFlags::kNoToggleToOff, 0x4000},
};

struct Size {
  double width, height;
};

/// By kind: the size that makes a field visible, and that of a new field. A negative width keeps
/// the size as it is.
constexpr Size kVisibleSizes[] = {{-1, -1},  {70, 25},  {15, 15},  {-1, -1}, {15, 15},
                                  {100, 20}, {100, 40}, {100, 20}, {100, 50}};
constexpr Size kNewSizes[] = {{0, 0},    {70, 20},  {20, 20},  {0, 0}, {20, 20},
                              {100, 20}, {100, 60}, {100, 20}, {0, 0}};

// The size tables have nine entries, 0 to 8, so a number outside 1 to 8 becomes kNone before it
// can index them.
FieldKind CheckedKind(FieldKind kind) {
  const int number = static_cast<int>(kind);
  return number >= 1 && number <= 8 ? kind : FieldKind::kNone;
}

}  // namespace

// Bits that kFlagBits does not list are dropped. kReadOnly with kPassword gives 0x1 | 0x2000 =
// 0x2001.
uint32_t FieldFlags::ToFf(uint32_t flags) {
  uint32_t ff = 0;
  for (const auto& [bit, ff_bit] : kFlagBits) {
    if (flags & bit) ff |= ff_bit;
  }
  return ff;
}

// Ff bits outside the table have no place in the record: 0x8001 gives kReadOnly alone, and ToFf
// turns that back into 0x1.
uint32_t FieldFlags::FromFf(uint32_t ff) {
  uint32_t flags = 0;
  for (const auto& [bit, ff_bit] : kFlagBits) {
    if (ff & ff_bit) flags |= bit;
  }
  return flags;
}

void FormPages::Collect(const PdfDocument& document) {
  pages.clear();
  page_indexes.clear();
  annotation_pages.clear();
  for (const PageRecord& page : document.pages()) {
    const int index = static_cast<int>(pages.size());
    // A page without a dictionary still takes its place as null, so that positions in this list
    // stay equal to page indexes.
    pages.push_back(page.dictionary());
    if (!page.dictionary()) continue;
    // emplace keeps the first index if two pages share one dictionary.
    page_indexes.emplace(page.dictionary(), index);
    const PdfArray* annots = page.dictionary()->Find<PdfArray>("Annots");
    for (int i = 0; annots && i < annots->Count(); ++i) {
      const PdfDictionary* annotation = annots->Find<PdfDictionary>(i);
      if (!annotation) continue;
      std::vector<int>& listed = annotation_pages[annotation];
      // Pages are walked in rising order, so comparing with the last entry is enough to drop
      // repeats: an annotation listed twice on page 0 and once on page 2 gets {0, 2}.
      if (listed.empty() || listed.back() != index) listed.push_back(index);
    }
  }
}

// Accepts the page dictionary or a reference to it. Collect must have run on the current document,
// since the lookup goes by the dictionary's address; a page it did not see gives -1.
int FormPages::IndexOf(const PdfObject* page) const {
  PdfObject* followed = const_cast<PdfObject*>(page);
  if (!FollowReference(followed).ok()) return -1;
  const auto found = page_indexes.find(As<PdfDictionary>(followed));
  return found == page_indexes.end() ? -1 : found->second;
}

FormField::FormField(ConfigurableObject& owner, PdfReference& reference, FormField* parent)
    : owner_(&owner), reference_(&reference), parent_(parent) {}

// There is no reference yet, so GetDictionary answers null, and the parent is known by its name
// instead of by a pointer.
FormField::FormField(ConfigurableObject& owner, FieldKind kind, std::string_view name,
                     std::string_view parent_name, int page_index)
    : owner_(&owner), parent_name_(parent_name), kind_(CheckedKind(kind)), page_index_(page_index) {
  name_.Assign(name);
}

bool FormField::IsWidget(const PdfObject* object) {
  const PdfDictionary* dictionary = As<PdfDictionary>(const_cast<PdfObject*>(object));
  if (!dictionary) return false;
  const PdfObject* subtype = dictionary->FindEntry("Subtype");
  // A dictionary without a Subtype passes as a widget; one whose Subtype cannot be followed does
  // not.
  if (!subtype) return true;
  PdfObject* followed = const_cast<PdfObject*>(subtype);
  if (!FollowReference(followed).ok()) return false;
  const PdfName* name = As<PdfName>(followed);
  return name && EqualsNoCase(name->GetText(), "Widget");
}

// A field without a reference, a reference that fails to resolve and a value that is no dictionary
// all end as null, so callers have one case to test and do not learn the cause.
PdfDictionary* FormField::GetDictionary() const {
  if (!reference_) return nullptr;
  PdfObject* value = nullptr;
  if (!reference_->GetValue(value).ok()) return nullptr;
  return As<PdfDictionary>(value);
}

PdfDictionary* FormField::GetWidgetDictionary() const {
  // geometry_from_widget_ may be set only while widgets_ has an entry, since front() needs one.
  return geometry_from_widget_ ? widgets_.front()->GetDictionary() : GetDictionary();
}

ByteString FormField::GetParentFullName() const {
  // The chain is as deep as loading let the tree be, so this ends.
  return parent_ ? parent_->GetFullName() : parent_name_;
}

ByteString FormField::GetFullName() const {
  ByteString full = GetParentFullName();
  // The dot is added after a non-empty parent name: "order" and "city" give "order.city", and a
  // top field "city" stays "city".
  if (!full.empty()) full.AppendChar('.');
  full.Append(GetPartialName());
  return full;
}

bool FormField::IsVisible() const {
  // One positive side is enough: a field 0 wide and 5 high counts as visible.
  return page_index_ >= 0 && (width_ > 0 || height_ > 0) &&
         !(annotation_flags_ & kAnnotationInvisible);
}

Status FormField::SetError(Status status, std::string_view text) const {
  return owner_->SetError(status, text);
}

void FormField::SetText(ByteString& member, std::string_view text, Change change) {
  // Setting the same text again leaves the mark alone, so it does not count as a change.
  if (member.view() == text) return;
  member.Assign(text);
  marks_.set(change);
}

Status FormField::CheckGeometry() const {
  // PDF writes reals in fixed point, short of 2^63 (ISO 32000-1, C.2): a field placed or sized
  // beyond that cannot be written or drawn.
  constexpr double kLargest = 9.2e18;
  for (const double value : {x_, y_, x_ + width_, y_ + height_}) {
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused too.
    if (!(std::abs(value) < kLargest))
      return SetError(error::kNumberTooLarge, "Field position or size is out of range.");
  }
  return Status::Ok();
}

void FormField::SetNumber(double& member, std::string_view text) {
  // Text that is no number becomes 0. The range is not tested here but in CheckGeometry, and the
  // mark is set even if the number stays the same.
  member = PdfHelpers::ParseNumber(text).value_or(0);
  marks_.set(kRectangleMark);
}

void FormField::SetCaption(std::string_view caption) {
  if (kind_ == FieldKind::kPushButton) SetText(caption_, caption, kCaptionMark);
}

Status FormField::SetAction(std::string_view action) {
  // The comparison comes before the PDF/A test, so repeating the present action succeeds even
  // while EnforcePDFA is on.
  if (kind_ != FieldKind::kPushButton || action_.view() == action) return Status::Ok();
  if (settings_.enforce_pdfa && !action.empty()) {
    return SetError(error::kPdfaAction,
                    "Interactive features (Action) are not supported by PDF/A. Set EnforcePDFA to "
                    "false or clear the Action property of the field.");
  }
  SetText(action_, action, kActionMark);
  return Status::Ok();
}

// Rewrites the options as trimmed lines without blank ones, with pairs joined by "=". With the
// separator "|", the input "1 | One\r\n\r\nTwo" becomes "1=One\r\nTwo". The separator is read from
// the settings at this moment, so a later change of it does not affect options already stored.
void FormField::SetOptions(std::string_view options) {
  if (kind_ != FieldKind::kListBox && kind_ != FieldKind::kComboBox) return;
  options_.Clear();
  bool first = true;
  std::string_view rest = options;
  while (!rest.empty()) {
    const size_t end = rest.find("\r\n");
    const std::string_view line = StringUtil::Trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    if (line.empty()) continue;
    if (!first) options_.Append("\r\n");
    first = false;
    // Two parts make a pair; one, or three and more, stay as the line.
    std::vector<std::string_view> parts;
    const std::string_view separator = settings_.option_separator;
    std::string_view remaining = line;
    // An empty separator would match at 0 without moving on, so the loop is skipped and the line
    // is kept whole.
    while (!separator.empty()) {
      const size_t at = remaining.find(separator);
      const std::string_view part = StringUtil::Trim(remaining.substr(0, at));
      // Empty parts are not counted, so "1||One" is still a pair.
      if (!part.empty()) parts.push_back(part);
      if (at == std::string_view::npos) break;
      remaining = remaining.substr(at + separator.size());
    }
    if (parts.size() == 2) {
      options_.Append(Concat(parts[0], "=", parts[1]));
    } else {
      options_.Append(line);
    }
  }
  marks_.set(kOptionsMark);
}

void FormField::SetMaxLength(int length) {
  if (kind_ != FieldKind::kTextBox) return;
  max_length_ = length;
  marks_.set(kMaxLengthMark);
}

void FormField::SetFieldFlags(uint32_t flags) {
  if (field_flags_ == flags) return;
  field_flags_ = flags;
  marks_.set(kFieldFlagsMark);
}

void FormField::SetAnnotationFlags(uint32_t flags) {
  if (annotation_flags_ == flags) return;
  annotation_flags_ = flags;
  marks_.set(kAnnotationFlagsMark);
}

// Sets no mark, unlike the setters above.
void FormField::SetKind(FieldKind kind) { kind_ = CheckedKind(kind); }

double FormField::EstimateTextWidth(std::string_view text, const TextStyle* style) {
  // Takes half the font size for each byte, not each character: 5 bytes at size 10 give 25.
  // Without a style the width is 0.
  return style ? style->size() * 0.5 * static_cast<double>(text.size()) : 0;
}

double FormField::EstimateTextHeight(std::string_view /*text*/, const TextStyle* style) {
  return style ? style->size() : 0;
}

// "a=b=c" split at '=' gives "a" and "b=c"; text without the separator comes back as one part. The
// parts are views into the text, which must outlive them.
std::vector<std::string_view> FormField::SplitAtFirst(std::string_view text, char separator) {
  const size_t at = text.find(separator);
  if (at == std::string_view::npos) return {text};
  return {text.substr(0, at), text.substr(at + 1)};
}

void FormField::SetVisible(bool visible) {
  if (IsVisible() == visible) return;
  if (!visible) {
    // Hiding works by a zero size and not by the flag, so the former size is lost and showing the
    // field again takes one from the table.
    width_ = height_ = 0;
    marks_.set(kRectangleMark);
    return;
  }
  // A field hidden by the flag alone also gets the table's size: one of kind 1 that was 200 by 30
  // becomes 70 by 25. Kinds 0 and 3 have a negative width there and keep what they have.
  const Size size = kVisibleSizes[static_cast<int>(kind_)];
  if (size.width >= 0) {
    width_ = size.width;
    height_ = size.height;
    marks_.set(kRectangleMark);
  }
  // IsVisible needs this flag clear as well as a size. It also needs a page, which is not given
  // here, so a field with a negative page index stays invisible.
  annotation_flags_ &= ~kAnnotationInvisible;
  marks_.set(kAnnotationFlagsMark);
}

// The kind comes from the caller, so it is checked before it indexes the table: kind 6 gives 100,
// and an unknown one gives 0 through kNone.
double FormField::DefaultWidth(FieldKind kind) {
  return kNewSizes[static_cast<int>(CheckedKind(kind))].width;
}

double FormField::DefaultHeight(FieldKind kind) {
  return kNewSizes[static_cast<int>(CheckedKind(kind))].height;
}

}  // namespace vellumark
