#pragma once

#include <memory>
#include <string_view>

#include "core/configurable_object.h"
#include "core/containers.h"
#include "xml/node_ref.h"
#include "xml/parser_events.h"

namespace vellumark {

class XmlWriter;

/// A prefix with its namespace URI.
struct NamespaceEntry {
  void Set(std::string_view prefix_text, std::string_view uri_text) {
    prefix.Assign(prefix_text);
    uri.Assign(uri_text);
  }
  ByteString prefix;
  ByteString uri;
};

/// Prefixes and URIs in the order added. Lookups ignore ASCII case and give the first match.
class NamespaceMap {
 public:
  int Count() const { return static_cast<int>(entries_.size()); }
  /// Null outside the map.
  NamespaceEntry* Get(int index) const;
  NamespaceEntry* Add(std::string_view prefix, std::string_view uri);
  int IndexOfPrefix(std::string_view prefix) const;
  /// Empty when the prefix is missing.
  ByteString UriOfPrefix(std::string_view prefix) const;
  ByteString PrefixOfUri(std::string_view uri) const;
  void Clear() { entries_.clear(); }

 private:
  OwnedList<NamespaceEntry> entries_;
};

/// What reading a packet needs at every element: the text read, for the elements kept as they
/// stand, and the document's namespace map.
struct XmpReadContext {
  std::string_view source;
  NamespaceMap& map;
};

enum class XmpNodeKind { kUnknown = 1, kSimple = 2, kStruct = 3, kArray = 4, kKept = 5 };
enum class XmpArrayForm { kNone = 0, kBag = 1, kSeq = 2, kAlt = 3 };

/// One node of an XMP packet (ISO 16684-1): a simple value, a struct of named fields, an array of
/// items, or an element that the model does not take apart, kept as the packet wrote it.
class XmpNode {
 public:
  using List = OwnedList<XmpNode>;

  void Init(XmpNodeKind kind, std::string_view prefix, std::string_view name);
  XmpNodeKind GetKind() const { return kind_; }
  const ByteString& GetPrefix() const { return prefix_; }
  void SetPrefix(std::string_view prefix) { prefix_.Assign(prefix); }
  const ByteString& GetName() const { return name_; }
  void SetName(std::string_view name) { name_.Assign(name); }
  /// "prefix:name", or the name alone.
  ByteString GetQualifiedName() const;
  /// The namespace of the element as read; empty for a node that a caller added, whose prefix
  /// the document map resolves.
  const ByteString& GetUri() const { return uri_; }
  void SetUri(std::string_view uri) { uri_.Assign(uri); }

  /// "" for any kind but simple.
  std::string_view GetValue() const;
  /// Changes simple nodes only.
  void SetValue(std::string_view value);
  bool IsResource() const { return kind_ == XmpNodeKind::kStruct && resource_; }
  void SetResource(bool resource);
  XmpArrayForm GetArrayForm() const { return form_; }
  void SetArrayForm(XmpArrayForm form) { form_ = form; }

  int QualifierCount() const { return static_cast<int>(qualifiers_.size()); }
  XmpNode* GetQualifier(int index) const;
  XmpNode* FindQualifier(std::string_view qualified_name) const;
  /// 0 and null for a simple node.
  int ChildCount() const;
  XmpNode* GetChild(int index) const;
  XmpNode* FindChild(std::string_view qualified_name) const;
  List& GetChildren() { return children_; }
  List& GetQualifiers() { return qualifiers_; }
  List* GetOwnerList() const { return owner_list_; }
  void SetOwnerList(List* list) { owner_list_ = list; }

  /// Appends a simple node; without a prefix, "lang" takes xml and "type" takes rdf.
  static XmpNode* AddQualifier(std::string_view prefix, std::string_view name,
                               std::string_view value, List& list);
  XmpNode* AddQualifier(std::string_view prefix, std::string_view name, std::string_view value) {
    return AddQualifier(prefix, name, value, qualifiers_);
  }
  XmpNode* AddSimpleChild(std::string_view prefix, std::string_view name, std::string_view value) {
    return AddQualifier(prefix, name, value, children_);
  }
  static XmpNode* AddStruct(std::string_view prefix, std::string_view name, bool resource,
                            List& list);
  XmpNode* AddStructChild(std::string_view prefix, std::string_view name, bool resource) {
    return AddStruct(prefix, name, resource, children_);
  }
  static XmpNode* AddArray(std::string_view prefix, std::string_view name, XmpArrayForm form,
                           List& list);
  XmpNode* AddArrayChild(std::string_view prefix, std::string_view name, XmpArrayForm form) {
    return AddArray(prefix, name, form, children_);
  }
  void ClearQualifiers() { qualifiers_.clear(); }
  void ClearChildren() { children_.clear(); }
  /// Deletes the node from the list that holds it; nothing without one.
  void Remove();

  /// The text of a kept element.
  const ByteString& kept_text() const { return value_; }

  // Reading and writing (xmp_reader.cpp, xmp_writer.cpp)

  static void ParseChildren(XmlNodeRef element, bool in_list, List& list,
                            const XmpReadContext& context, int depth);
  static void ParseElement(XmlNodeRef element, bool in_list, List& list,
                           const XmpReadContext& context, int depth);
  static XmpNodeKind DetectKind(XmlNodeRef element);
  static bool HasResourceParseType(std::string_view prefix, std::string_view name,
                                   std::string_view value);
  Status Write(XmlWriter& writer, const NamespaceMap& map, bool as_item) const;
  /// Keeps the element as its text, with the declarations from outside that it needs; false, and
  /// nothing kept, when that text would not read back as the element.
  bool Keep(XmlNodeRef element, const XmpReadContext& context);

 private:
  friend class XmpSchema;
  void ParseNode(XmlNodeRef element, const XmpReadContext& context, int depth);
  static XmpNode* Append(List& list);

  XmpNodeKind kind_ = XmpNodeKind::kSimple;
  ByteString prefix_;
  ByteString name_;
  ByteString uri_;
  List qualifiers_;
  List* owner_list_ = nullptr;
  ByteString value_;
  bool resource_ = false;
  XmpArrayForm form_ = XmpArrayForm::kNone;
  List children_;
};

/// One rdf:Description of the packet: its attributes (rdf:about and properties in attribute
/// form) and its property elements. A child of rdf:RDF of another kind is kept as it stands.
class XmpSchema {
 public:
  int AttributeCount() const { return static_cast<int>(attributes_.size()); }
  XmpNode* GetAttribute(int index) const;
  int PropertyCount() const { return static_cast<int>(properties_.size()); }
  XmpNode* GetProperty(int index) const;
  XmpNode::List& GetProperties() { return properties_; }
  XmpNode::List& GetAttributes() { return attributes_; }
  XmpNode* FindAttribute(std::string_view qualified_name) const;
  XmpNode* FindProperty(std::string_view qualified_name) const;
  void Clear();
  /// A child of rdf:RDF that is no rdf:Description, kept as its text.
  bool IsKept() const { return !kept_text_.empty(); }

  void Parse(XmlNodeRef description, const XmpReadContext& context);
  Status Write(XmlWriter& writer, const NamespaceMap& map) const;

 private:
  friend class XmpPacket;
  XmpNode::List attributes_;
  XmpNode::List properties_;
  ByteString kept_text_;
  /// The default namespace declared on the rdf:Description, which its unprefixed names use.
  ByteString default_namespace_;
};

/// One XMP packet in its xpacket wrapper, read into a tree that the editing engines change and
/// write again. Reading keeps what it does not model: elements it cannot take apart are written
/// back as they were read, with the namespace declarations they need.
class XmpPacket : public ConfigurableObject, private XmlParserEvents {
 public:
  XmpPacket();
  ~XmpPacket() override;

  /// The prefixes of the XMP standard with their URIs; call once after construction.
  void InitStandardNamespaces();
  /// Empties everything but the standard table.
  void Clear();
  /// An empty text gives an empty packet. kRdfNotFound without rdf:RDF.
  Status Parse(std::string_view text);
  /// kInvalidEncoding, with the writer's text, for a value that is not XML characters.
  Status Write(ByteString& out);

  const ByteString& GetId() const { return id_; }
  void SetId(std::string_view id) { id_.Assign(id); }
  const ByteString& GetBegin() const { return begin_; }
  void SetBegin(std::string_view begin) { begin_.Assign(begin); }
  const ByteString& GetEnd() const { return end_; }
  void SetEnd(std::string_view end) { end_.Assign(end); }

  NamespaceMap& namespaces() { return namespaces_; }
  const NamespaceMap& standard_namespaces() const { return standard_; }
  int NamespaceCount() const { return namespaces_.Count(); }
  NamespaceEntry* GetNamespace(int index) const { return namespaces_.Get(index); }
  int StandardNamespaceCount() const { return standard_.Count(); }
  NamespaceEntry* GetStandardNamespace(int index) const { return standard_.Get(index); }
  NamespaceEntry* AddNamespace(std::string_view prefix, std::string_view uri) {
    return namespaces_.Add(prefix, uri);
  }
  int IndexOfPrefix(std::string_view prefix) const { return namespaces_.IndexOfPrefix(prefix); }
  int StandardIndexOfPrefix(std::string_view prefix) const {
    return standard_.IndexOfPrefix(prefix);
  }
  ByteString PrefixOfUri(std::string_view uri) const { return namespaces_.PrefixOfUri(uri); }
  ByteString StandardPrefixOfUri(std::string_view uri) const { return standard_.PrefixOfUri(uri); }

  int MetaAttributeCount() const { return static_cast<int>(meta_attributes_.size()); }
  XmpNode* GetMetaAttribute(int index) const;
  int RdfAttributeCount() const { return static_cast<int>(rdf_attributes_.size()); }
  XmpNode* GetRdfAttribute(int index) const;
  int SchemaCount() const { return static_cast<int>(schemas_.size()); }
  XmpSchema* GetSchema(int index) const;
  XmpSchema* AddSchema();

  /// The value of `name` in the text of an xpacket instruction, between its own quotes; `out`
  /// stays as it was when the name is missing.
  static void GetPiAttribute(std::string_view text, std::string_view name, ByteString& out);

 private:
  Status FireProcessingInstruction(std::string_view text) override;
  Status WriteTo(XmlWriter& writer) const;

  ByteString id_;
  ByteString begin_;
  ByteString end_;
  NamespaceMap namespaces_;
  XmpNode::List meta_attributes_;
  OwnedList<XmpSchema> schemas_;
  XmpNode::List rdf_attributes_;
  NamespaceMap standard_;
};

namespace error {
inline constexpr Status kRdfNotFound{1013};
}

/// Nesting of XMP deeper than this is kept as it stands rather than read.
inline constexpr int kMaxXmpDepth = 64;

}  // namespace vellumark
