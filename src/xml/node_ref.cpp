/*
 * Reads, walks and edits a DOM kept as one flat run of records, in which a node is just the offset
 * of its record. An element's namespace declarations stand before its record, its attributes right
 * after it, then its children and its text. A step that misses yields offset 0, which makes a null
 * reference that later calls accept. Edits splice the run first and set the parent's field
 * afterwards, so a failed splice leaves that field as it was.
 */
#include "xml/node_ref.h"

#include <algorithm>

#include "core/string_util.h"
#include "xml/dom.h"
#include "xml/dom_records.h"

namespace vellumark {

using namespace xml_record;

// A null reference has an empty buffer, in which every field reads as 0 and every string as "".
std::string_view XmlNodeRef::records() const { return dom_ ? dom_->records() : std::string_view(); }

uint32_t XmlNodeRef::Field(uint32_t field) const { return Read(records(), offset_, field); }

bool XmlNodeRef::IsRoot() const { return dom_ && offset_ == dom_->root_; }

XmlNodeType XmlNodeRef::GetNodeType() const {
  return dom_ ? static_cast<XmlNodeType>(Tag(records(), offset_)) : XmlNodeType::kDocument;
}

XmlSourceRange XmlNodeRef::GetSourceRange() const {
  return {Field(kSourceBegin), Field(kContentBegin), Field(kContentEnd), Field(kSourceEnd)};
}

ByteString XmlNodeRef::GetName() const {
  const std::string_view prefix = GetPrefix();
  return Concat(prefix, prefix.empty() ? "" : ":", GetLocalName());
}

ByteString XmlNodeRef::GetExpandedName() const { return Concat(GetNamespaceURI(), GetLocalName()); }

std::string_view XmlNodeRef::GetLocalName() const { return FirstString(records(), offset_); }

std::string_view XmlNodeRef::GetPrefix() const {
  return FirstString(records(), Field(kElementNamespace));
}

std::string_view XmlNodeRef::GetNamespaceURI() const {
  return SecondString(records(), Field(kElementNamespace));
}

// Strips the local name off the end and judges the rest: nothing, the URI, or the prefix with its
// colon. For local name "item" and prefix "a", "a:item" leaves "a:". The size test keeps ":item"
// from matching an element without a prefix.
bool XmlNodeRef::HasName(std::string_view name) const {
  const std::string_view local = GetLocalName();
  if (!name.ends_with(local)) return false;
  name.remove_suffix(local.size());
  if (name.empty() || name == GetNamespaceURI()) return true;
  return name.size() > 1 && name.back() == ':' && name.substr(0, name.size() - 1) == GetPrefix();
}

std::string_view XmlNodeRef::GetText() const { return FirstString(records(), Field(kTextRecord)); }

int XmlNodeRef::GetAttributeCount() const { return static_cast<int>(Field(kAttributeCount)); }

// An index out of range gives 0, which callers read as empty strings. Each call walks from the
// first attribute again.
uint32_t XmlNodeRef::AttributeRecord(int index) const {
  if (index < 0 || index >= GetAttributeCount()) return 0;
  uint32_t record = Next(records(), offset_);
  for (; index > 0; --index) record = Next(records(), record);
  return record;
}

std::string_view XmlNodeRef::GetAttributeName(int index) const {
  return FirstString(records(), AttributeRecord(index));
}

std::string_view XmlNodeRef::GetAttributeValue(int index) const {
  return SecondString(records(), AttributeRecord(index));
}

std::string_view XmlNodeRef::GetAttributeNamespacePrefix(int index) const {
  return FirstString(records(), Read(records(), AttributeRecord(index), kAttributeNamespace));
}

std::string_view XmlNodeRef::GetAttribute(std::string_view name) const {
  const std::string_view all = records();
  for (uint32_t at = Next(all, offset_); Tag(all, at) == kAttribute; at = Next(all, at)) {
    if (FirstString(all, at) == name) return SecondString(all, at);
  }
  return {};
}

bool XmlNodeRef::Passes(const XmlAttributeTest& test) const {
  if (test.name.empty()) return true;
  const std::string_view all = records();
  for (uint32_t at = Next(all, offset_); Tag(all, at) == kAttribute; at = Next(all, at)) {
    if (FirstString(all, at) != test.name) continue;
    // A wrong value does not end the search, since an attribute with another prefix can have the
    // same local name.
    if (!test.value || SecondString(all, at) == *test.value) return true;
  }
  return false;
}

int XmlNodeRef::GetNamespacesInScope() const { return static_cast<int>(Field(kNamespacesInScope)); }

std::optional<XmlNamespace> XmlNodeRef::FindNamespaceRecord(int index) const {
  if (index < 0 || index >= GetNamespacesInScope()) return std::nullopt;
  // Climbs to the element that made declaration `index`, the first whose parent has no more than
  // `index` in scope. With 2 in the parent's scope and 3 here, index 2 is this element's first
  // record, while index 1 lies further up. A null parent counts 0, which ends the climb.
  XmlNodeRef owner = *this;
  while (owner.GetParent().GetNamespacesInScope() > index) owner = owner.GetParent();

  uint32_t record = owner.Field(kFirstRecord);
  for (int i = owner.GetParent().GetNamespacesInScope(); i < index; ++i) {
    record = Next(records(), record);
  }
  if (Tag(records(), record) != kNamespace) return std::nullopt;
  return XmlNamespace{FirstString(records(), record), SecondString(records(), record)};
}

int XmlNodeRef::GetChildCount() const { return std::max(0, static_cast<int>(Field(kChildCount))); }

uint32_t XmlNodeRef::ContentStart() const {
  uint32_t record = Next(records(), offset_);
  while (Tag(records(), record) == kAttribute) record = Next(records(), record);
  return record;
}

// Declarations are passed over because they precede the element they belong to. Any other record
// that is no node, or a node with another parent, ends the run of siblings.
XmlNodeRef XmlNodeRef::NodeFrom(uint32_t record, uint32_t parent, XmlNodes nodes) const {
  const std::string_view all = records();
  for (;; record = Next(all, record)) {
    const char tag = Tag(all, record);
    if (tag == kNamespace) continue;
    if (!IsNode(tag) || Read(all, record, kParent) != parent) return {};
    if (tag == kElement || nodes == XmlNodes::kAll) return {dom_, record};
  }
}

XmlNodeRef XmlNodeRef::FirstChild(XmlNodes nodes) const {
  return NodeFrom(ContentStart(), offset_, nodes);
}

XmlNodeRef XmlNodeRef::NextSibling(XmlNodes nodes) const {
  return NodeFrom(Forward(records(), offset_, Field(kEnd)), Field(kParent), nodes);
}

// A parent must lie before its child. Refusing any other offset makes each climb end, since the
// offsets keep falling.
XmlNodeRef XmlNodeRef::GetParent() const {
  const uint32_t parent = Field(kParent);
  return {dom_, parent < offset_ ? parent : 0};
}

XmlNodeRef XmlNodeRef::GetChild(int index, XmlNodes nodes) const {
  if (index < 0) return {};
  XmlNodeRef child = FirstChild(nodes);
  for (; child && index > 0; --index) child = child.NextSibling(nodes);
  return child;
}

XmlNodeRef XmlNodeRef::GetChild(std::string_view name, int n, const XmlAttributeTest& test) const {
  if (n < 1) return {};
  for (const XmlNodeRef child : children()) {
    if (child.HasName(name) && child.Passes(test) && --n == 0) return child;
  }
  return {};
}

std::vector<XmlNodeRef> XmlNodeRef::GetChildrenByName(std::string_view name) const {
  std::vector<XmlNodeRef> found;
  for (const XmlNodeRef child : children()) {
    if (child.GetName() == name) found.push_back(child);
  }
  return found;
}

// Empty steps are skipped, so "/a//b" equals "a/b". Each step takes the first match and never goes
// back: if just the second "a" holds a "b", the result is null.
XmlNodeRef XmlNodeRef::FindPath(std::string_view path) const {
  XmlNodeRef node = *this;
  while (!path.empty()) {
    const std::string_view step = CutAtChar(path, '/');
    if (!step.empty()) node = node.GetChild(step);
  }
  return node;
}

Status XmlNodeRef::RemoveChild(XmlNodeRef child) const {
  if (!dom_ || child.GetParent() != *this) return error::kOutOfRange;
  const bool is_element = child.GetNodeType() == XmlNodeType::kElement;
  // An element goes together with its declarations, which begin at kFirstRecord, ahead of its own
  // record.
  const uint32_t begin = is_element ? child.Field(kFirstRecord) : child.offset_;
  VM_TRY(dom_->Splice(offset_, begin, child.Field(kEnd), {}));
  // The count covers child elements alone, so removing a comment leaves it unchanged.
  if (is_element) dom_->SetField(offset_, kChildCount, Field(kChildCount) - 1);
  return Status::Ok();
}

Status XmlNodeRef::RemoveChildren() const {
  if (GetChildCount() == 0) return Status::Ok();
  // The cut ends with the last child element, so a text record behind it stays.
  const uint32_t end = GetChild(GetChildCount() - 1).Field(kEnd);
  VM_TRY(dom_->Splice(offset_, ContentStart(), end, {}));
  dom_->SetField(offset_, kChildCount, 0);
  return Status::Ok();
}

Status XmlNodeRef::SetText(std::string_view text) const {
  if (GetNodeType() != XmlNodeType::kElement) return Status::Ok();
  ByteString record;
  Append(record, kText, text);
  // An old text record is replaced where it stands; without one, the empty range at the element's
  // end makes the splice an insertion. Both ways the new record starts at `begin`.
  const uint32_t old = Field(kTextRecord);
  const uint32_t begin = old ? old : Field(kEnd);
  VM_TRY(dom_->Splice(offset_, begin, old ? Next(records(), old) : begin, record));
  dom_->SetField(offset_, kTextRecord, begin);
  return Status::Ok();
}

}  // namespace vellumark
