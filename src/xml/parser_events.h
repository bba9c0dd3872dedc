#pragma once

#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// The parts of an element or attribute name, once its prefix is resolved.
struct XmlName {
  std::string_view uri;
  std::string_view local;
  std::string_view qualified;
};

/// What an XmlParser reports as it reads. Texts are valid during the call. A failure stops the
/// parse and becomes its result. A handler must not feed or reset the parser.
class XmlParserEvents {
 public:
  virtual ~XmlParserEvents() = default;

  virtual Status FireStartElement(const XmlName& /*name*/, bool /*is_empty*/) { return {}; }
  virtual Status FireEndElement(const XmlName& /*name*/, bool /*is_empty*/) { return {}; }
  virtual Status FireStartPrefixMapping(std::string_view /*prefix*/, std::string_view /*uri*/) {
    return {};
  }
  virtual Status FireEndPrefixMapping(std::string_view /*prefix*/) { return {}; }
  /// Text comes in pieces: line by line, and each reference by itself.
  virtual Status FireText(std::string_view /*text*/) { return {}; }
  virtual Status FireIgnorableWhitespace(std::string_view /*text*/) { return {}; }
  /// The handler may replace the value of the reference.
  virtual Status FireEvalEntity(std::string_view /*name*/, ByteString& /*value*/) { return {}; }
  virtual Status FireComment(std::string_view /*text*/) { return {}; }
  /// What stands between "<!" and ">".
  virtual Status FireDeclaration(std::string_view /*text*/) { return {}; }
  /// What stands between "<?" and "?>".
  virtual Status FireProcessingInstruction(std::string_view /*text*/) { return {}; }
  /// "<![name[text]]>".
  virtual Status FireSection(std::string_view /*name*/, std::string_view /*text*/) { return {}; }
  /// A fault that the settings tolerate.
  virtual void FireError(Status /*code*/, std::string_view /*description*/) {}
};

}  // namespace vellumark
