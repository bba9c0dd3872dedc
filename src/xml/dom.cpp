/*
 * Keeps a document as one growing buffer of records that refer to each other by offset, so the
 * buffer may move without breaking a link. Building goes in document order: a tag's namespaces,
 * its element, its attributes, then its content, its end, and last one EndNamespaceScope for each
 * namespace it declared. Open elements need no stack of their own, since closing one returns to
 * its parent through the record. The moves change only the cursor, while an edit goes through
 * Splice, which mends every stored offset.
 */
#include "xml/dom.h"

#include <utility>

#include "xml/dom_records.h"

namespace vellumark {

using namespace xml_record;

namespace {

constexpr std::string_view kFileMagic = "\x07\x01";
// Two bytes of magic and four of root offset make 6; the records follow at once.
constexpr size_t kFileHeaderSize = kFileMagic.size() + sizeof(uint32_t);

/// Walking to an earlier child costs less than remembering it.
constexpr int kFirstRememberedChild = 8;

}  // namespace

// The empty namespace record has to go in first to land on offset 0. It takes 12 + 1 + 1 bytes,
// padded to 16, so the first real record starts at 16.
void XmlDom::Reset() {
  records_.Clear();
  Append(records_, kNamespace, "");
  cursor_ = root_ = open_element_ = tag_records_ = 0;
  open_namespaces_.clear();
  child_positions_.clear();
}

// Drops a write that would leave the buffer, as Read gives 0 there.
void XmlDom::SetField(uint32_t record, uint32_t field, size_t value) {
  const size_t at = size_t{record} + field;
  if (at + sizeof(uint32_t) <= size()) StoreLe(records_.data() + at, static_cast<uint32_t>(value));
}

// A declaration of -1 turns into a huge index, fails the bounds test and so gives 0, the empty
// namespace.
uint32_t XmlDom::NamespaceRecord(int declaration) const {
  const auto index = static_cast<size_t>(declaration);
  return index < open_namespaces_.size() ? open_namespaces_[index] : 0;
}

void XmlDom::AddNamespaceRecord(std::string_view prefix, std::string_view uri) {
  open_namespaces_.push_back(Append(records_, kNamespace, prefix, uri));
  if (tag_records_ == 0) tag_records_ = open_namespaces_.back();
}

void XmlDom::AddElementRecord(std::string_view name, int declaration, bool is_empty,
                              size_t attribute_count, size_t tag_start, size_t content_start) {
  const uint32_t element = Append(records_, kElement, name);
  SetField(element, kChildCount, is_empty ? kEmptyTag : 0);
  SetField(element, kParent, open_element_);
  SetField(element, kElementNamespace, NamespaceRecord(declaration));
  SetField(element, kNamespacesInScope, open_namespaces_.size());
  // Without declarations of its own the element points to itself, so a walk over the subtree has a
  // start either way.
  SetField(element, kFirstRecord, tag_records_ ? tag_records_ : element);
  SetField(element, kAttributeCount, attribute_count);
  SetField(element, kSourceBegin, tag_start);
  SetField(element, kContentBegin, content_start);
  if (root_ == 0) root_ = element;
  open_element_ = element;
  // Otherwise a child without declarations would claim this tag's namespaces as its own.
  tag_records_ = 0;
}

// Must run right after AddElementRecord, before any child: attributes are found as the unbroken
// run behind their element.
void XmlDom::AddAttributeRecord(std::string_view name, std::string_view value, int declaration) {
  SetField(Append(records_, kAttribute, name, value), kAttributeNamespace,
           NamespaceRecord(declaration));
}

void XmlDom::EndElementRecord(std::string_view text, size_t end_tag_start, size_t end) {
  const uint32_t element = open_element_;
  if (element == 0) return;
  // The text goes in before kEnd is taken, so that the element's range covers it.
  if (!text.empty()) SetField(element, kTextRecord, Append(records_, kText, text));
  SetField(element, kEnd, size());
  SetField(element, kContentEnd, end_tag_start);
  SetField(element, kSourceEnd, end);
  cursor_ = element;
  open_element_ = Read(records_, element, kParent);
  // A child counts only once it is closed, and comments and instructions do not count.
  if (open_element_) {
    SetField(open_element_, kChildCount, Read(records_, open_element_, kChildCount) + 1);
  }
}

// Closes the innermost declaration only. It must follow EndElementRecord, or the scope would end
// before the element's text.
void XmlDom::EndNamespaceScope() {
  if (open_namespaces_.empty()) return;
  SetField(open_namespaces_.back(), kEnd, size());
  open_namespaces_.pop_back();
}

void XmlDom::AddMarkupRecord(char kind, std::string_view text, size_t start, size_t end) {
  const uint32_t record = Append(records_, kind == kInstruction ? kInstruction : kComment, text);
  SetField(record, kEnd, size());
  SetField(record, kParent, open_element_);
  SetField(record, kSourceBegin, start);
  SetField(record, kSourceEnd, end);
}

// Walks from the start, since a tag byte inside a string could pass for a record. An element that
// ends at or before `offset` is skipped whole: with one at 16 ending at 200, a search for 200
// jumps, while one for 120 steps inside.
bool XmlDom::IsElementRecord(uint32_t offset) const {
  uint32_t record = 0;
  while (record < offset && record < size()) {
    const uint32_t end = Tag(records_, record) == kElement ? Read(records_, record, kEnd) : 0;
    record = end > record && end <= offset ? end : Next(records_, record);
  }
  return record == offset && Tag(records_, record) == kElement;
}

XmlNodeRef XmlDom::LastUnclosed() {
  if (open_element_) return {this, open_element_};
  XmlNodeRef last = root();
  while (const XmlNodeRef next = last.NextSibling()) last = next;
  return last;
}

int XmlDom::CountTopLevelElements() {
  int count = 0;
  for (XmlNodeRef node = root(); node; node = node.NextSibling()) ++count;
  return count;
}

// In a document without elements a move succeeds and does nothing.
Status XmlDom::MoveTo(XmlNodeRef node, Status failure) {
  if (root_ == 0) return Status::Ok();
  if (!node) return failure;
  set_current(node);
  return Status::Ok();
}

Status XmlDom::MoveToChild(int n, XmlNodes nodes) {
  const XmlNodeRef parent = CurrentOrRoot();
  if (nodes == XmlNodes::kElements && n > parent.GetChildCount()) n = 0;
  // Goes through MoveTo so that an empty document still gives Ok.
  if (n < 1) return MoveTo({}, error::kXmlInvalidXPath);
  // Positions are stored by parent alone, so counts under kAll would mix with those of elements.
  if (nodes == XmlNodes::kAll || n < kFirstRememberedChild) {
    return MoveTo(parent.GetChild(n - 1, nodes), error::kXmlInvalidXPath);
  }

  // After a call for 8, one for 9 takes a single step from here; a smaller number starts again at
  // the first child.
  ChildPosition& last = child_positions_[parent.offset()];
  if (last.offset == 0 || last.n > n) last = {1, parent.FirstChild().offset()};
  XmlNodeRef child(this, last.offset);
  for (; child && last.n < n; ++last.n) child = child.NextSibling();
  last.offset = child.offset();
  return MoveTo(child, error::kXmlInvalidXPath);
}

Status XmlDom::MoveToNextSibling(XmlNodes nodes) {
  return MoveTo(CurrentOrRoot().NextSibling(nodes), error::kXmlInvalidXPath);
}

Status XmlDom::MoveToParent() {
  // Without this test the root would move to itself and report success.
  if (CurrentOrRoot() == root()) return error::kXmlNoSuchChild;
  const XmlNodeRef parent = current().GetParent();
  set_current(parent ? parent : root());
  return Status::Ok();
}

Status XmlDom::SelectChild(std::string_view name, int n, const XmlAttributeTest& test) {
  return MoveTo(CurrentOrRoot().GetChild(name, n, test), error::kXmlNoSuchChild);
}

Status XmlDom::Splice(uint32_t owner, uint32_t begin, uint32_t end, std::string_view replacement) {
  if (begin <= owner || begin > end || end > size()) return error::kOutOfRange;
  // Inserting behind the old range keeps `begin` valid for the erase, after which the replacement
  // starts at `begin`.
  records_.Insert(end, replacement);
  VM_TRY(records_.EraseRange(begin, end - begin));

  // With 100 to 140 replaced by 24 bytes, 140 becomes 124 and 200 becomes 184. Offsets below 140
  // stay, so a link to a text at 100 finds its replacement there.
  const auto shifted = [&](uint32_t offset) {
    return offset < end ? offset
                        : offset - (end - begin) + static_cast<uint32_t>(replacement.size());
  };
  // Lengths do not change, so the walk is sound while offsets are half mended. It also passes over
  // the new records, whose offsets are therefore read as those from before the edit.
  for (uint32_t record = 0; record < size(); record = Next(records_, record)) {
    const auto shift = [&](uint32_t field) {
      SetField(record, field, shifted(Read(records_, record, field)));
    };
    const char tag = Tag(records_, record);
    if (tag == kText) continue;
    if (tag == kAttribute) {
      shift(kAttributeNamespace);
      continue;
    }
    // A child that ends where its parent gains a text does not grow with it.
    if (record <= owner || Read(records_, record, kEnd) > begin) shift(kEnd);
    if (!IsNode(tag)) continue;
    // Fields that are 0 stay 0, so comments and instructions can take the same path.
    for (uint32_t field : {kParent, kElementNamespace, kFirstRecord, kTextRecord}) shift(field);
  }

  // A cursor on a removed record falls back to the owner.
  cursor_ = cursor_ >= begin && cursor_ < end ? owner : shifted(cursor_);
  open_element_ = shifted(open_element_);
  tag_records_ = shifted(tag_records_);
  for (uint32_t& record : open_namespaces_) record = shifted(record);
  child_positions_.clear();
  return Status::Ok();
}

Status XmlDom::Save(FileHandle& file) const {
  ShortString header = kFileMagic;
  StoreLe(header.Extend(sizeof root_).data(), root_);
  VM_TRY(file.Write(header));
  return file.Write(records_);
}

Status XmlDom::Load(FileHandle& file) {
  const int64_t file_size = file.GetSize();
  // Comes before Reset, so a file this short leaves the old DOM in place. It also keeps the
  // subtraction below from wrapping.
  if (file_size < static_cast<int64_t>(kFileHeaderSize)) return error::kFailed;
  Reset();
  char header[kFileHeaderSize];
  VM_TRY(file.ReadExact(header));
  const size_t length = static_cast<size_t>(file_size) - kFileHeaderSize;
  if (std::string_view(header, kFileMagic.size()) != kFileMagic || length > StringBase::kMaxSize) {
    return error::kXmlBadDomFile;
  }

  ByteString records(length, '\0');
  VM_TRY(file.ReadExact({records.data(), length}));
  const auto root = LoadLe<uint32_t>(header + kFileMagic.size());
  // The records become the DOM only after this check; until then a failure leaves it empty.
  if (!AreSound(records, root)) return error::kXmlBadDomFile;
  records_ = std::move(records);
  root_ = root;
  return Status::Ok();
}

}  // namespace vellumark
