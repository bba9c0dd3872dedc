#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/inline_string.h"
#include "xml/errors.h"

namespace vellumark {

class XmlDom;

/// The kind of a DOM node; each letter is the tag that opens its record.
enum class XmlNodeType : char {
  kDocument = 'D',
  kElement = 'E',
  kComment = 'C',
  kInstruction = 'I'
};

/// Only a loaded DOM file can hold comments and instructions; the parser keeps none.
enum class XmlNodes { kElements, kAll };

/// A prefix and the namespace name that it stands for.
struct XmlNamespace {
  std::string_view prefix;
  std::string_view uri;
};

/// Asks for an attribute by its local name and, optionally, its value. An empty name asks nothing.
struct XmlAttributeTest {
  std::string_view name;
  std::optional<std::string_view> value;
};

/// Where an element stands in XmlParser::input(). The two ends are 0 while it is open.
struct XmlSourceRange {
  uint32_t begin = 0;
  uint32_t content_begin = 0;
  uint32_t content_end = 0;
  uint32_t end = 0;
};

/// Names one node of an XmlDom. It is two words, to be passed by value; a step to a sibling or a
/// parent takes constant time, and no step moves the DOM's cursor.
///
/// A step that finds nothing gives a null reference, which tests false, reads as empty and steps to
/// null again, so steps can be chained:
///
///     for (XmlNodeRef item : root.GetChild("List").children()) Use(item.GetText());
///
/// Texts point into the DOM. An edit invalidates them, and the references to nodes after it.
class XmlNodeRef {
 public:
  class Children;

  XmlNodeRef() = default;
  XmlNodeRef(XmlDom* dom, uint32_t offset) : dom_(offset ? dom : nullptr), offset_(offset) {}

  explicit operator bool() const { return dom_ != nullptr; }
  friend bool operator==(XmlNodeRef, XmlNodeRef) = default;
  uint32_t offset() const { return offset_; }
  bool IsRoot() const;
  XmlNodeType GetNodeType() const;
  XmlSourceRange GetSourceRange() const;

  /// "prefix:local", or the local name alone.
  ByteString GetName() const;
  /// The namespace URI followed directly by the local name.
  ByteString GetExpandedName() const;
  std::string_view GetLocalName() const;
  std::string_view GetPrefix() const;
  std::string_view GetNamespaceURI() const;
  /// Whether `name` is the local, the qualified or the expanded name.
  bool HasName(std::string_view name) const;
  /// The element's own character data, without the white space next to tags.
  std::string_view GetText() const;

  // Namespace declarations are not attributes. Names are local names; indexes count from 0.
  int GetAttributeCount() const;
  std::string_view GetAttributeName(int index) const;
  std::string_view GetAttributeValue(int index) const;
  std::string_view GetAttributeNamespacePrefix(int index) const;
  /// Empty when there is none.
  std::string_view GetAttribute(std::string_view name) const;

  /// Counts the ancestors' declarations too, which come first.
  int GetNamespacesInScope() const;
  std::optional<XmlNamespace> FindNamespaceRecord(int index) const;

  int GetChildCount() const;
  Children children() const;
  XmlNodeRef FirstChild(XmlNodes nodes = XmlNodes::kElements) const;
  XmlNodeRef NextSibling(XmlNodes nodes = XmlNodes::kElements) const;
  /// Null for a top-level element.
  XmlNodeRef GetParent() const;
  /// Counts from 0, and takes `index` steps.
  XmlNodeRef GetChild(int index, XmlNodes nodes = XmlNodes::kElements) const;
  /// The n-th child, from 1, that has the name (see HasName) and passes the test.
  XmlNodeRef GetChild(std::string_view name, int n = 1, const XmlAttributeTest& test = {}) const;
  bool HasChild(std::string_view name) const { return static_cast<bool>(GetChild(name)); }
  /// The child elements whose qualified name is `name`, in document order.
  std::vector<XmlNodeRef> GetChildrenByName(std::string_view name) const;
  /// Follows child names separated by "/".
  XmlNodeRef FindPath(std::string_view path) const;

  /// These give kOutOfRange for a node that is no child, or an element that is still open.
  Status RemoveChild(XmlNodeRef child) const;
  Status RemoveChildren() const;
  Status SetText(std::string_view text) const;

 private:
  std::string_view records() const;
  uint32_t Field(uint32_t field) const;
  uint32_t AttributeRecord(int index) const;
  uint32_t ContentStart() const;
  XmlNodeRef NodeFrom(uint32_t record, uint32_t parent, XmlNodes nodes) const;
  bool Passes(const XmlAttributeTest& test) const;

  XmlDom* dom_ = nullptr;
  uint32_t offset_ = 0;
};

/// The child elements of a node, for a range-based for. It is its own iterator.
class XmlNodeRef::Children {
 public:
  explicit Children(XmlNodeRef first) : node_(first) {}

  Children begin() const { return *this; }
  Children end() const { return Children({}); }
  XmlNodeRef operator*() const { return node_; }
  void operator++() { node_ = node_.NextSibling(); }
  friend bool operator==(Children, Children) = default;

 private:
  XmlNodeRef node_;
};

inline XmlNodeRef::Children XmlNodeRef::children() const { return Children(FirstChild()); }

}  // namespace vellumark
