#pragma once

#include <optional>
#include <string_view>

#include "core/configurable_object.h"
#include "core/file_stream.h"
#include "xml/parser.h"

namespace vellumark {

/// An XmlParser that builds the DOM and keeps the source text, with settings, files and a last
/// error. The usual way in:
///
///     XmlParserComponent xml;
///     VM_TRY(xml.ParseText(text));
///     VM_TRY(xml.Flush(true));
///     for (XmlNodeRef child : xml.parser().root().children()) ...
class XmlParserComponent : public ConfigurableObject {
 public:
  XmlParserComponent() { parser_.options.build_dom = true; }

  XmlParser& parser() { return parser_; }

  /// These read one whole document, detecting its encoding, and run the end checks.
  Status ParseFile(std::string_view path);
  Status Parse(DataStream& stream, bool close_stream);
  /// Adds a piece to the current document. Only Flush(true) notices that it was cut off.
  Status ParseText(std::string_view text);
  Status Flush(bool finish);

  Status SetXPath(std::string_view path) { return Report(parser_.SetXPath(path)); }

  // Of the current element, or of the start tag being reported. A bad index gives nothing and sets
  // the error text.
  using Text = std::optional<std::string_view>;
  Text GetAttributePrefix(int index);
  Text GetAttributeLocalName(int index);
  Text GetAttributeValue(int index);
  /// By local name, ignoring case.
  Text GetAttribute(std::string_view name);
  Text GetNamespacePrefix(int index);
  Text GetNamespaceURI(int index);
  std::optional<ByteString> GetChildElementName(int index);
  Status CheckAttributeIndex(int index);
  Status CheckNamespaceIndex(int index);
  Status CheckElementIndex(int index);

  /// The source text of the current element, with and without its own tags.
  Status GetSubTree(std::string_view& text);
  Status GetContents(std::string_view& text);

  Status SaveDom(std::string_view path);
  Status LoadDom(std::string_view path);

  Status Config(const ConfigRequest& request) override;

 private:
  void StartDocument();
  Status ParseAndClose(FileStream stream);
  Status ReadDocument(FileStream& stream);
  Status GetSource(size_t begin, size_t end, std::string_view& text);
  Status Report(Status status);

  XmlParser parser_;
  bool error_on_empty_attr_ = false;
};

}  // namespace vellumark
