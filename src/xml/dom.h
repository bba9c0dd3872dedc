#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/file_handle.h"
#include "xml/node_ref.h"

namespace vellumark {

/// A whole document in one buffer of records (see dom_records.h), with a cursor on one of them.
/// Nodes are read and edited through XmlNodeRef: root(), or current() for the cursor's node.
class XmlDom {
 public:
  XmlDom() { Reset(); }
  XmlDom(const XmlDom&) = delete;
  XmlDom& operator=(const XmlDom&) = delete;

  void Reset();
  std::string_view records() const { return records_; }

  /// The first top-level element.
  XmlNodeRef root() { return {this, root_}; }
  /// After a parse, the element that was closed last.
  XmlNodeRef current() { return {this, cursor_}; }
  void set_current(XmlNodeRef node) { cursor_ = node.offset(); }
  /// The innermost open element; when all are closed, the last top-level one.
  XmlNodeRef LastUnclosed();
  int CountTopLevelElements();

  // These start from the root when there is no cursor, and leave the cursor alone when they fail:
  // with kXmlNoSuchChild for a name and for the root's parent, else with kXmlInvalidXPath.

  /// Counts from 1. A loop over rising `n` takes one step a child.
  Status MoveToChild(int n, XmlNodes nodes = XmlNodes::kElements);
  Status MoveToNextSibling(XmlNodes nodes = XmlNodes::kElements);
  /// From a later top-level element this leads to the root.
  Status MoveToParent();
  Status SelectChild(std::string_view name, int n = 1, const XmlAttributeTest& test = {});

  Status Save(FileHandle& file) const;
  /// kFailed for a file shorter than its header; kXmlBadDomFile, and an empty DOM, for other
  /// damage.
  Status Load(FileHandle& file);

 protected:
  // Building, in document order. `declaration` is an index among those in scope, or -1.
  void AddNamespaceRecord(std::string_view prefix, std::string_view uri);
  void AddElementRecord(std::string_view name, int declaration, bool is_empty,
                        size_t attribute_count, size_t tag_start, size_t content_start);
  void AddAttributeRecord(std::string_view name, std::string_view value, int declaration);
  void EndElementRecord(std::string_view text, size_t end_tag_start, size_t end);
  void EndNamespaceScope();
  /// Records a comment (xml_record::kComment) or processing instruction (kInstruction) as a child
  /// of the innermost open element, with where its text lies in the input. The scanner keeps
  /// neither, but a DOM that a host builds or loads may hold them, and every walk steps over them.
  void AddMarkupRecord(char kind, std::string_view text, size_t start, size_t end);

  /// Whether an element record starts at `offset`.
  bool IsElementRecord(uint32_t offset) const;

 private:
  friend class XmlNodeRef;

  struct ChildPosition {
    int n = 0;
    uint32_t offset = 0;
  };

  uint32_t size() const { return static_cast<uint32_t>(records_.size()); }
  XmlNodeRef CurrentOrRoot() { return cursor_ ? current() : root(); }
  Status MoveTo(XmlNodeRef node, Status failure);
  uint32_t NamespaceRecord(int declaration) const;
  void SetField(uint32_t record, uint32_t field, size_t value);
  /// Replaces whole records inside the element `owner` and mends all offsets.
  Status Splice(uint32_t owner, uint32_t begin, uint32_t end, std::string_view replacement);

  ByteString records_;
  uint32_t cursor_ = 0;
  uint32_t root_ = 0;
  uint32_t open_element_ = 0;
  /// The first namespace record of the start tag being read, or 0.
  uint32_t tag_records_ = 0;
  std::vector<uint32_t> open_namespaces_;
  /// By parent, where MoveToChild last ended.
  std::unordered_map<uint32_t, ChildPosition> child_positions_;
};

}  // namespace vellumark
