#include <map>

#include "content/xmp/xmp_packet.h"
#include "xml/parser.h"
#include "xml/syntax.h"

namespace vellumark {
namespace {

constexpr std::string_view kXmlUri = "http://www.w3.org/XML/1998/namespace";

bool SameNoCase(std::string_view a, std::string_view b) { return ByteString(a).EqualsNoCase(b); }

std::vector<XmlNodeRef> ChildElements(XmlNodeRef element) {
  std::vector<XmlNodeRef> children;
  for (XmlNodeRef child = element.FirstChild(); child; child = child.NextSibling())
    children.push_back(child);
  return children;
}

/// The declarations made on the element itself.
int OwnDeclarationsStart(XmlNodeRef element) {
  const XmlNodeRef parent = element.GetParent();
  return parent ? parent.GetNamespacesInScope() : 0;
}

/// The URI that the prefix has at the element: its innermost declaration.
ByteString ResolvePrefix(XmlNodeRef element, std::string_view prefix) {
  if (prefix == "xml") return ByteString(kXmlUri);
  for (int i = element.GetNamespacesInScope(); i-- > 0;) {
    const std::optional<XmlNamespace> declaration = element.FindNamespaceRecord(i);
    if (declaration && declaration->prefix == prefix) return ByteString(declaration->uri);
  }
  return {};
}

/// Appends the prefixes declared in scope at the element that the map lacks. A default namespace
/// stays with the elements that use it, which keep their URIs.
void CollectDeclarations(XmlNodeRef element, NamespaceMap& map) {
  for (int i = 0; i < element.GetNamespacesInScope(); ++i) {
    const std::optional<XmlNamespace> declaration = element.FindNamespaceRecord(i);
    if (declaration && !declaration->prefix.empty() && map.IndexOfPrefix(declaration->prefix) < 0)
      map.Add(declaration->prefix, declaration->uri);
  }
}

void AddAttributes(XmlNodeRef element, XmpNode::List& list, bool skip_parse_type) {
  for (int i = 0; i < element.GetAttributeCount(); ++i) {
    const std::string_view prefix = element.GetAttributeNamespacePrefix(i);
    const std::string_view name = element.GetAttributeName(i);
    const std::string_view value = element.GetAttributeValue(i);
    if (skip_parse_type && XmpNode::HasResourceParseType(prefix, name, value)) continue;
    XmpNode* node = XmpNode::AddQualifier(prefix, name, value, list);
    // An attribute without a prefix is in no namespace, whatever the default one is (Namespaces
    // in XML 1.0, 6.2); lang and type take theirs from the prefix given them.
    if (!node->GetPrefix().empty()) node->SetUri(ResolvePrefix(element, node->GetPrefix()));
  }
}

/// Whether the reader takes the text as a packet's root. A kept element is written back as it
/// stands, so this is what it must pass for the written packet to read again.
bool ReadsAsElement(std::string_view text) {
  XmlParser parser;
  parser.options.strict_markup = true;
  parser.options.build_dom = true;
  parser.options.keep_original_text = true;
  parser.options.preserve_whitespace = true;
  return parser.Parse(text).ok() && parser.Finish(true).ok() && parser.root();
}

bool IsContainer(std::string_view name) {
  return SameNoCase(name, "rdf:Bag") || SameNoCase(name, "rdf:Seq") || SameNoCase(name, "rdf:Alt");
}

}  // namespace

bool XmpNode::HasResourceParseType(std::string_view prefix, std::string_view name,
                                   std::string_view value) {
  return SameNoCase(prefix, "rdf") && SameNoCase(name, "parseType") &&
         SameNoCase(value, "Resource");
}

XmpNodeKind XmpNode::DetectKind(XmlNodeRef element) {
  if (!element) return XmpNodeKind::kSimple;
  const std::vector<XmlNodeRef> children = ChildElements(element);
  if (children.empty()) return XmpNodeKind::kSimple;
  for (int i = 0; i < element.GetAttributeCount(); ++i) {
    if (HasResourceParseType(element.GetAttributeNamespacePrefix(i), element.GetAttributeName(i),
                             element.GetAttributeValue(i)))
      return XmpNodeKind::kStruct;
  }
  if (children.size() != 1) return XmpNodeKind::kUnknown;
  const ByteString child = children[0].GetName();
  if (IsContainer(child)) return XmpNodeKind::kArray;
  // A typed node (ISO 16684-1, 7.9.2.5) has no form in this model: it is kept as it stands.
  return SameNoCase(child, "rdf:Description") ? XmpNodeKind::kStruct : XmpNodeKind::kUnknown;
}

bool XmpNode::Keep(XmlNodeRef element, const XmpReadContext& context) {
  kind_ = XmpNodeKind::kKept;
  value_.Resize(0);
  const XmlSourceRange range = element.GetSourceRange();
  if (range.end <= range.begin || range.end > context.source.size()) return false;
  const std::string_view text = context.source.substr(range.begin, range.end - range.begin);
  // The name as the text spells it, which an undeclared prefix leaves out of the DOM's name. It
  // ends at the first byte that cannot be part of a name, whatever the reader took for a blank.
  size_t name_end = 1;
  while (name_end < text.size() && IsXmlNameChar(text[name_end])) ++name_end;
  // The declarations of the ancestors that the element's names may use go onto its start tag,
  // the innermost for each prefix, unless the element declares that prefix itself.
  std::map<ByteString, ByteString> outside;
  const int own = OwnDeclarationsStart(element);
  for (int i = 0; i < own; ++i) {
    if (const auto declaration = element.FindNamespaceRecord(i))
      outside[ByteString(declaration->prefix)] = ByteString(declaration->uri);
  }
  for (int i = own; i < element.GetNamespacesInScope(); ++i) {
    if (const auto declaration = element.FindNamespaceRecord(i))
      outside.erase(ByteString(declaration->prefix));
  }
  value_.Assign(text.substr(0, name_end));
  for (const auto& [prefix, uri] : outside) {
    value_.Append(prefix.empty() ? " xmlns=\"" : Concat(" xmlns:", prefix, "=\""));
    for (const char c : uri.view()) {
      // The URI as an attribute value (XML 1.0, 3.1): quotes, ampersands and brackets escaped.
      const std::string_view escaped = c == '"'   ? "&quot;"
                                       : c == '&' ? "&amp;"
                                       : c == '<' ? "&lt;"
                                                  : std::string_view(&c, 1);
      value_.Append(escaped);
    }
    value_.AppendChar('"');
  }
  value_.Append(text.substr(name_end));
  // Markup that the reader took leniently may not survive the move: such an element is left out,
  // as every element that the model does not know was before elements were kept.
  if (ReadsAsElement(value_)) return true;
  value_.Resize(0);
  return false;
}

void XmpNode::ParseChildren(XmlNodeRef element, bool in_list, List& list,
                            const XmpReadContext& context, int depth) {
  for (const XmlNodeRef child : ChildElements(element))
    ParseElement(child, in_list, list, context, depth + 1);
}

void XmpNode::ParseElement(XmlNodeRef element, bool in_list, List& list,
                           const XmpReadContext& context, int depth) {
  XmpNode* node = Append(list);
  const bool item = SameNoCase(element.GetName(), "rdf:li");
  const XmpNodeKind kind = DetectKind(element);
  if ((in_list && !item) || kind == XmpNodeKind::kUnknown || depth > kMaxXmpDepth) {
    if (!node->Keep(element, context)) list.pop_back();
    return;
  }
  const std::string_view prefix = in_list ? std::string_view() : element.GetPrefix();
  const std::string_view name = in_list ? std::string_view() : element.GetLocalName();
  if (kind == XmpNodeKind::kSimple) {
    list.pop_back();
    node = AddQualifier(prefix, name, element.GetText(), list);
  } else {
    node->Init(kind, prefix, name);
    if (kind == XmpNodeKind::kArray) node->form_ = XmpArrayForm::kBag;
  }
  if (!in_list) node->SetUri(element.GetNamespaceURI());
  node->ParseNode(element, context, depth);
}

void XmpNode::ParseNode(XmlNodeRef element, const XmpReadContext& context, int depth) {
  resource_ = false;
  CollectDeclarations(element, context.map);
  XmlNodeRef current = element;
  if (kind_ == XmpNodeKind::kStruct) {
    for (int i = 0; i < element.GetAttributeCount(); ++i) {
      if (HasResourceParseType(element.GetAttributeNamespacePrefix(i), element.GetAttributeName(i),
                               element.GetAttributeValue(i)))
        resource_ = true;
    }
    if (!resource_) current = element.FirstChild();
  }
  AddAttributes(current, qualifiers_, /*skip_parse_type=*/true);
  if (kind_ == XmpNodeKind::kStruct) {
    ParseChildren(current, false, children_, context, depth);
  } else if (kind_ == XmpNodeKind::kArray) {
    const XmlNodeRef container = element.FirstChild();
    const ByteString name = container.GetName();
    form_ = SameNoCase(name, "rdf:Seq")   ? XmpArrayForm::kSeq
            : SameNoCase(name, "rdf:Alt") ? XmpArrayForm::kAlt
                                          : XmpArrayForm::kBag;
    ParseChildren(container, true, children_, context, depth);
  }
}

void XmpSchema::Parse(XmlNodeRef description, const XmpReadContext& context) {
  CollectDeclarations(description, context.map);
  for (int i = OwnDeclarationsStart(description); i < description.GetNamespacesInScope(); ++i) {
    const std::optional<XmlNamespace> declaration = description.FindNamespaceRecord(i);
    if (declaration && declaration->prefix.empty()) default_namespace_.Assign(declaration->uri);
  }
  AddAttributes(description, attributes_, /*skip_parse_type=*/false);
  XmpNode::ParseChildren(description, false, properties_, context, 1);
}

void XmpPacket::GetPiAttribute(std::string_view text, std::string_view name, ByteString& out) {
  const ByteString key = Concat(name, '=');
  const size_t found = text.find(key.view());
  if (found == std::string_view::npos || found + key.size() >= text.size()) return;
  // The value ends at its own quote, whichever of the two it is.
  const char quote = text[found + key.size()];
  const size_t start = found + key.size() + 1;
  const size_t end = text.find(quote, start);
  out.Assign(text.substr(start, end == std::string_view::npos ? text.size() - start : end - start));
}

Status XmpPacket::FireProcessingInstruction(std::string_view text) {
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos || text.substr(0, blank) != "xpacket") return Status::Ok();
  const std::string_view rest = text.substr(blank + 1);
  GetPiAttribute(rest, "id", id_);
  GetPiAttribute(rest, "begin", begin_);
  GetPiAttribute(rest, "end", end_);
  return Status::Ok();
}

Status XmpPacket::Parse(std::string_view text) {
  Clear();
  if (text.empty()) return Status::Ok();
  XmlParser parser;
  parser.options.strict_markup = true;
  parser.options.build_dom = true;
  parser.options.keep_original_text = true;
  parser.options.preserve_whitespace = true;
  parser.set_events(this);
  if (Status status = parser.Parse(text); !status.ok())
    return SetError(status, parser.error_text());
  if (Status status = parser.Finish(true); !status.ok())
    return SetError(status, parser.error_text());

  XmlNodeRef element = parser.root();
  if (!element) return SetError(error::kRdfNotFound, "RDF object not found.");
  CollectDeclarations(element, namespaces_);
  const XmpReadContext context{parser.input(), namespaces_};
  if (SameNoCase(element.GetName(), "x:xmpmeta")) {
    AddAttributes(element, meta_attributes_, false);
    element = element.GetChild("rdf:RDF");
  }
  if (!element || !SameNoCase(element.GetName(), "rdf:RDF"))
    return SetError(error::kRdfNotFound, "RDF object not found.");
  AddAttributes(element, rdf_attributes_, false);
  for (const XmlNodeRef child : ChildElements(element)) {
    if (SameNoCase(child.GetName(), "rdf:Description")) {
      AddSchema()->Parse(child, context);
    } else if (XmpNode kept; kept.Keep(child, context)) {
      AddSchema()->kept_text_ = kept.kept_text();
    }
  }
  return Status::Ok();
}

}  // namespace vellumark
