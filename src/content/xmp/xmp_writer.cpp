#include "content/xmp/xmp_packet.h"
#include "xml/writer.h"

namespace vellumark {
namespace {

constexpr std::string_view kRdfUri = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

/// The URI of a node as read, else of its prefix in the document map.
ByteString UriOf(const XmpNode& node, const NamespaceMap& map) {
  if (!node.GetUri().empty() || node.GetPrefix().empty()) return node.GetUri();
  return map.UriOfPrefix(node.GetPrefix());
}

ByteString RdfUri(const NamespaceMap& map) {
  const ByteString uri = map.UriOfPrefix("rdf");
  return uri.empty() ? ByteString(kRdfUri) : uri;
}

Status WriteAttributes(XmlWriter& writer, const XmpNode::List& attributes,
                       const NamespaceMap& map) {
  for (const auto& attribute : attributes) {
    VM_TRY(writer.WriteAttribute(attribute->GetQualifiedName(), UriOf(*attribute, map),
                                 attribute->GetValue()));
  }
  return Status::Ok();
}

}  // namespace

Status XmpNode::Write(XmlWriter& writer, const NamespaceMap& map, bool as_item) const {
  if (kind_ == XmpNodeKind::kKept) return writer.WriteRaw(value_);
  const ByteString rdf = RdfUri(map);
  if (as_item) {
    VM_TRY(writer.StartElement("rdf:li", rdf));
  } else {
    VM_TRY(writer.StartElement(GetQualifiedName(), UriOf(*this, map)));
  }
  const bool description = kind_ == XmpNodeKind::kStruct && !resource_;
  if (kind_ == XmpNodeKind::kStruct && resource_) {
    VM_TRY(writer.WriteAttribute("rdf:parseType", rdf, "Resource"));
  } else if (description) {
    VM_TRY(writer.StartElement("rdf:Description", rdf));
  }
  VM_TRY(WriteAttributes(writer, qualifiers_, map));
  if (kind_ == XmpNodeKind::kSimple && !value_.empty()) {
    VM_TRY(name_.EqualsNoCase("CDATA") ? writer.WriteCData(value_) : writer.WriteText(value_));
  } else if (kind_ == XmpNodeKind::kStruct) {
    for (const auto& child : children_) VM_TRY(child->Write(writer, map, false));
    if (description) VM_TRY(writer.EndElement());
  } else if (kind_ == XmpNodeKind::kArray) {
    const std::string_view container = form_ == XmpArrayForm::kSeq   ? "rdf:Seq"
                                       : form_ == XmpArrayForm::kAlt ? "rdf:Alt"
                                                                     : "rdf:Bag";
    VM_TRY(writer.StartElement(container, rdf));
    for (const auto& child : children_) VM_TRY(child->Write(writer, map, true));
    VM_TRY(writer.EndElement());
  }
  return writer.EndElement();
}

Status XmpSchema::Write(XmlWriter& writer, const NamespaceMap& map) const {
  if (IsKept()) return writer.WriteRaw(kept_text_);
  VM_TRY(writer.StartElement("rdf:Description", RdfUri(map)));
  if (!default_namespace_.empty()) VM_TRY(writer.WriteAttribute("xmlns", "", default_namespace_));
  VM_TRY(WriteAttributes(writer, attributes_, map));
  for (const auto& property : properties_) VM_TRY(property->Write(writer, map, false));
  return writer.EndElement();
}

Status XmpPacket::Write(ByteString& out) {
  XmlWriter writer;
  writer.set_line_break("\n");
  // A value that XML cannot carry is refused by the writer, which tells why.
  if (const Status status = WriteTo(writer); !status.ok()) {
    return SetError(status, writer.last_error_text());
  }
  out = writer.output();
  return Status::Ok();
}

Status XmpPacket::WriteTo(XmlWriter& writer) const {
  if (!id_.empty() || !begin_.empty()) {
    VM_TRY(writer.WriteRaw(Concat("<?xpacket begin=\"", begin_, "\" id=\"", id_, "\"?>")));
  }
  const bool meta = namespaces_.IndexOfPrefix("x") >= 0;
  if (meta) {
    VM_TRY(writer.StartElement("x:xmpmeta", namespaces_.UriOfPrefix("x")));
    VM_TRY(WriteAttributes(writer, meta_attributes_, namespaces_));
  }
  VM_TRY(writer.StartElement("rdf:RDF", RdfUri(namespaces_)));
  for (int i = 0; i < namespaces_.Count(); ++i) {
    const NamespaceEntry& entry = *namespaces_.Get(i);
    if (entry.prefix == "xml") continue;
    VM_TRY(writer.WriteAttribute(
        entry.prefix.empty() ? ByteString("xmlns") : Concat("xmlns:", entry.prefix), "",
        entry.uri));
  }
  VM_TRY(WriteAttributes(writer, rdf_attributes_, namespaces_));
  for (const auto& schema : schemas_) VM_TRY(schema->Write(writer, namespaces_));
  VM_TRY(writer.EndElement());
  if (meta) VM_TRY(writer.EndElement());
  if (!end_.empty()) VM_TRY(writer.WriteRaw(Concat("\n<?xpacket end=\"", end_, "\"?>")));
  return Status::Ok();
}

}  // namespace vellumark
