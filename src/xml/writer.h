#pragma once

#include <string_view>
#include <vector>

#include "core/configurable_object.h"
#include "core/file_stream.h"
#include "xml/errors.h"

namespace vellumark {

/// Writes indented XML call by call, and declares the namespace prefixes that the names need.
///
/// Only WriteRaw can inject markup: names are checked, texts escaped, and terminators inside
/// comments, CDATA and instructions broken up. Tab, LF and CR are written as references where a
/// reader would change them. A text that is not XML characters (broken UTF-8 while the charset is
/// UTF-8, U+FFFE, U+FFFF, control bytes but tab, LF and CR) is refused with kInvalidEncoding. An
/// empty text writes nothing, and so does a refused call.
class XmlWriter : public ConfigurableObject {
 public:
  XmlWriter() { Reset(); }
  XmlWriter(const XmlWriter&) = delete;
  XmlWriter& operator=(const XmlWriter&) = delete;
  ~XmlWriter() override { stream_.Close().Ignore(); }

  /// Clear, and the default layout and settings.
  void Reset();
  /// Forgets the output and the open elements. A file that is open stays open.
  void Clear();
  /// Ends all open elements and closes the file or stream.
  Status Close();
  Status Config(const ConfigRequest& request) override;

  void set_line_break(std::string_view text) { line_break_.Assign(text); }
  void set_indent(std::string_view text) { indent_.Assign(text); }
  /// Off, names and xmlns attributes are written as given.
  void set_namespace_handling(bool on) { namespace_handling_ = on; }
  /// The file is created by the first write.
  void set_output_file(std::string_view path) { file_name_.Assign(path); }
  /// A stream gets no line breaks or indentation.
  void set_output_stream(DataStream* stream) { caller_stream_ = stream; }
  /// What was written while there was neither file nor stream.
  const ByteString& output() const { return output_; }

  Status WriteDeclaration(std::string_view version, bool with_encoding, bool standalone);
  Status StartElement(std::string_view name, std::string_view uri);
  /// An xmlns attribute is written when the tag closes, unless it is in scope already.
  Status WriteAttribute(std::string_view name, std::string_view uri, std::string_view value);
  Status WriteText(std::string_view text);
  Status WriteRaw(std::string_view text);
  Status WriteCData(std::string_view text);
  Status WriteComment(std::string_view text);
  Status WriteProcessingInstruction(std::string_view text);
  Status EndElement();
  Status WriteElement(std::string_view name, std::string_view uri, std::string_view text);

 private:
  enum class Previous { kOther, kPendingStartTag, kEndTag };

  struct Mapping {
    ShortString prefix;
    ByteString uri;
    bool declared = false;
  };

  /// An open element and the prefixes that it maps.
  struct XmlPrefixMap {
    Mapping* FindPrefix(std::string_view wanted);

    ShortString name;
    ShortString prefix;
    bool has_content = false;
    std::vector<Mapping> mappings;
  };

  Status OpenOutput();
  Status Write(std::string_view text);
  Status WriteIndent(size_t depth);
  Status WriteContent(std::string_view text);
  Status WriteOnNewLine(std::string_view text);
  Status CloseStartTag(std::string_view end = ">");
  ByteString Attribute(std::string_view name, std::string_view value) const;
  Status CheckCharacters(std::string_view text);
  Status SplitName(std::string_view name, std::string_view& prefix);
  const Mapping* LookupPrefix(std::string_view prefix);
  void AddMapping(std::string_view prefix, std::string_view uri);

  ShortString indent_;
  ShortString line_break_;
  ShortString quote_;
  ShortString charset_;
  bool close_stream_ = true;
  bool namespace_handling_ = true;

  ByteString output_;
  ByteString file_name_;
  FileHandle file_;
  DataStream* caller_stream_ = nullptr;
  FileStream stream_;
  bool output_started_ = false;

  Previous previous_ = Previous::kOther;
  std::vector<XmlPrefixMap> elements_;
};

}  // namespace vellumark
