/*
 * Holds the in-memory tree of an XMP packet: the lookups, the edits and the ownership of its
 * nodes, while parsing and writing are only declared in the header. A packet owns its schemas, a
 * schema its attributes and properties, and a node its qualifiers and children, so dropping an
 * entry destroys everything below it. The pointers handed out are borrowed from these lists. Index
 * getters and name searches go through two shared helpers that answer null on a miss, so callers
 * must test the result. New nodes all pass through Append, which records the list that Remove
 * later needs.
 */
#include "content/xmp/xmp_packet.h"

#include <algorithm>

namespace vellumark {
namespace {

bool SameNoCase(std::string_view a, std::string_view b) { return ByteString(a).EqualsNoCase(b); }

template <typename T>
T* At(const OwnedList<T>& list, int index) {
  return IsValidIndex(list, index) ? list[index].get() : nullptr;
}

// Compares the whole qualified name: a node with prefix "dc" and name "title" is found by
// "dc:title" but not by "title". Prefixes are compared as text, without resolving their
// namespaces.
XmpNode* FindByName(const XmpNode::List& list, std::string_view qualified_name) {
  for (const auto& node : list)
    if (SameNoCase(node->GetQualifiedName(), qualified_name)) return node.get();
  return nullptr;
}

// The namespaces of XMP (ISO 16684-1) and of the schemas that the XMP specification defines, and
// those of W3C for xml and rdf.
constexpr std::pair<std::string_view, std::string_view> kStandardNamespaces[] = {
    {"xml", "http://www.w3.org/XML/1998/namespace"},
    {"rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#"},
    {"pdf", "http://ns.adobe.com/pdf/1.3/"},
    {"dc", "http://purl.org/dc/elements/1.1/"},
    {"stRef", "http://ns.adobe.com/xap/1.0/sType/ResourceRef#"},
    {"xmp", "http://ns.adobe.com/xap/1.0/"},
    {"xmpRights", "http://ns.adobe.com/xap/1.0/rights/"},
    {"xmpMM", "http://ns.adobe.com/xap/1.0/mm/"},
    {"xmpTPg", "http://ns.adobe.com/xap/1.0/t/pg/"},
    {"xmpidq", "http://ns.adobe.com/xmp/Identifier/qual/1.0/"},
    {"xe", "http://ns.adobe.com/xmp-example/"},
    {"stDim", "http://ns.adobe.com/xap/1.0/sType/Dimensions#"},
    {"adhocwf", "http://ns.adobe.com/AcrobatAdhocWorkflow/1.0/"},
};

}  // namespace

NamespaceEntry* NamespaceMap::Get(int index) const { return At(entries_, index); }

// Does not look for an existing prefix or URI. A repeated prefix is appended and counted, but
// IndexOfPrefix keeps returning the earlier entry. The entry is allocated on its own, so its
// pointer survives later additions, until Clear.
NamespaceEntry* NamespaceMap::Add(std::string_view prefix, std::string_view uri) {
  auto& entry = entries_.emplace_back(std::make_unique<NamespaceEntry>());
  entry->Set(prefix, uri);
  return entry.get();
}

int NamespaceMap::IndexOfPrefix(std::string_view prefix) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (SameNoCase(entries_[i]->prefix, prefix)) return static_cast<int>(i);
  return -1;
}

// An empty result can also come from an entry whose URI is empty; IndexOfPrefix tells the two
// apart.
ByteString NamespaceMap::UriOfPrefix(std::string_view prefix) const {
  const int index = IndexOfPrefix(prefix);
  return index < 0 ? ByteString() : entries_[index]->uri;
}

ByteString NamespaceMap::PrefixOfUri(std::string_view uri) const {
  for (const auto& entry : entries_)
    if (SameNoCase(entry->uri, uri)) return entry->prefix;
  return {};
}

// Leaves the value, URI, array form, resource flag and lists alone, so the Add functions set what
// their kind needs after this call.
void XmpNode::Init(XmpNodeKind kind, std::string_view prefix, std::string_view name) {
  kind_ = kind;
  prefix_.Assign(prefix);
  name_.Assign(name);
}

ByteString XmpNode::GetQualifiedName() const {
  return prefix_.empty() ? name_ : Concat(prefix_, ':', name_);
}

// A kept element stores its text in the same field, which kept_text() returns; the test on the
// kind stops that text from passing as a simple value.
std::string_view XmpNode::GetValue() const {
  return kind_ == XmpNodeKind::kSimple ? value_.view() : std::string_view();
}

// Without the test, setting a value on a kept node would overwrite the element's stored text.
void XmpNode::SetValue(std::string_view value) {
  if (kind_ == XmpNodeKind::kSimple) value_.Assign(value);
}

void XmpNode::SetResource(bool resource) {
  if (kind_ == XmpNodeKind::kStruct) resource_ = resource;
}

XmpNode* XmpNode::GetQualifier(int index) const { return At(qualifiers_, index); }

XmpNode* XmpNode::FindQualifier(std::string_view qualified_name) const {
  return FindByName(qualifiers_, qualified_name);
}

// The child list can be filled whatever the kind, as AddSimpleChild does not check it. GetChild
// and FindChild ask here first, so such children stay hidden unless the node is a struct or an
// array.
int XmpNode::ChildCount() const {
  const bool container = kind_ == XmpNodeKind::kStruct || kind_ == XmpNodeKind::kArray;
  return container ? static_cast<int>(children_.size()) : 0;
}

XmpNode* XmpNode::GetChild(int index) const {
  return ChildCount() ? At(children_, index) : nullptr;
}

XmpNode* XmpNode::FindChild(std::string_view qualified_name) const {
  return ChildCount() ? FindByName(children_, qualified_name) : nullptr;
}

XmpNode* XmpNode::Append(List& list) {
  XmpNode* node = list.emplace_back(std::make_unique<XmpNode>()).get();
  // The node keeps the list's address, so the list must stay where it is for as long as Remove may
  // be called on the node.
  node->owner_list_ = &list;
  return node;
}

XmpNode* XmpNode::AddQualifier(std::string_view prefix, std::string_view name,
                               std::string_view value, List& list) {
  XmpNode* node = Append(list);
  // Simple children come through here too, so an unprefixed child "type" becomes "rdf:type". A
  // prefix given by the caller is left as it is, and the name keeps its own case.
  if (prefix.empty() && SameNoCase(name, "lang")) prefix = "xml";
  if (prefix.empty() && SameNoCase(name, "type")) prefix = "rdf";
  node->Init(XmpNodeKind::kSimple, prefix, name);
  node->value_.Assign(value);
  return node;
}

XmpNode* XmpNode::AddStruct(std::string_view prefix, std::string_view name, bool resource,
                            List& list) {
  XmpNode* node = Append(list);
  node->Init(XmpNodeKind::kStruct, prefix, name);
  node->resource_ = resource;
  return node;
}

XmpNode* XmpNode::AddArray(std::string_view prefix, std::string_view name, XmpArrayForm form,
                           List& list) {
  XmpNode* node = Append(list);
  node->Init(XmpNodeKind::kArray, prefix, name);
  node->form_ = form;
  return node;
}

// Erasing destroys this node with its qualifiers and children, so neither the caller nor code
// after the erase may touch it. Later siblings move down by one index.
void XmpNode::Remove() {
  if (!owner_list_) return;
  List& list = *owner_list_;
  const auto found = std::find_if(list.begin(), list.end(),
                                  [this](const auto& node) { return node.get() == this; });
  if (found != list.end()) list.erase(found);
}

XmpNode* XmpSchema::GetAttribute(int index) const { return At(attributes_, index); }
XmpNode* XmpSchema::GetProperty(int index) const { return At(properties_, index); }

XmpNode* XmpSchema::FindAttribute(std::string_view qualified_name) const {
  return FindByName(attributes_, qualified_name);
}

XmpNode* XmpSchema::FindProperty(std::string_view qualified_name) const {
  return FindByName(properties_, qualified_name);
}

void XmpSchema::Clear() {
  attributes_.clear();
  properties_.clear();
  kept_text_.Clear();
}

XmpPacket::XmpPacket() = default;
XmpPacket::~XmpPacket() = default;

// Add accepts duplicates, so a second call would list all 13 entries twice.
void XmpPacket::InitStandardNamespaces() {
  for (const auto& [prefix, uri] : kStandardNamespaces) standard_.Add(prefix, uri);
}

void XmpPacket::Clear() {
  id_.Clear();
  begin_.Clear();
  end_.Clear();
  namespaces_.Clear();
  meta_attributes_.clear();
  schemas_.clear();
  rdf_attributes_.clear();
}

XmpNode* XmpPacket::GetMetaAttribute(int index) const { return At(meta_attributes_, index); }
XmpNode* XmpPacket::GetRdfAttribute(int index) const { return At(rdf_attributes_, index); }
XmpSchema* XmpPacket::GetSchema(int index) const { return At(schemas_, index); }

// The new schema starts empty and stays owned by the packet; Clear destroys it and leaves the
// returned pointer dangling.
XmpSchema* XmpPacket::AddSchema() {
  return schemas_.emplace_back(std::make_unique<XmpSchema>()).get();
}

}  // namespace vellumark
