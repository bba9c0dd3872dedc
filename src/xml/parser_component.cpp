/*
 * Drives an XmlParser over files, streams and pieces of text, and turns its failures into the
 * component's own last error. Whole documents go through StartDocument, which resets the parser,
 * then through ReadDocument in chunks and a finishing Flush. ParseText adds to whatever the parser
 * already holds, so its caller has to end with Flush(true). The indexed accessors check their
 * index against the parser's current state first, and the source text calls cut views out of the
 * parser's input, so they need keep_original_text.
 */
#include "xml/parser_component.h"

#include <algorithm>

#include "core/replacement_file.h"
#include "core/string_util.h"

namespace vellumark {
namespace {

constexpr int64_t kChunkSize = 4096;
// A smaller stream fails in ReadDocument before a byte reaches the parser; "<a/>" just meets the
// limit.
constexpr int64_t kShortestDocument = 4;

}  // namespace

// Copies the parser's description of a failure into the component's error. Pass it statuses that
// come from the parser; another failure would be paired with whatever text the parser last left.
Status XmlParserComponent::Report(Status status) {
  return status.ok() ? status : SetError(status, parser_.error_text());
}

// The charset mode is read here and nowhere else in the component, so a change to it takes effect
// with the next whole document or DOM load. ParseText does not come through here.
void XmlParserComponent::StartDocument() {
  parser_.options.double_byte = charset_mode() == 1;
  parser_.Reset();
}

Status XmlParserComponent::ParseFile(std::string_view path) {
  // Runs before the file is opened, so the parser is reset even when the path turns out to be
  // unreadable.
  StartDocument();
  FileHandle file;
  if (!file.OpenRead(path).ok()) {
    return SetError(error::kXmlCannotOpenFile, "Can't open file for reading.");
  }
  return ParseAndClose(FileStream(file));
}

Status XmlParserComponent::Parse(DataStream& stream, bool close_stream) {
  StartDocument();
  return ParseAndClose(FileStream(stream, close_stream));
}

Status XmlParserComponent::ParseAndClose(FileStream stream) {
  const Status status = ReadDocument(stream);
  // Closing comes before the status check so that a failed read or parse releases the stream too.
  // The status of the close itself is dropped, and the end checks run only if the whole document
  // went through.
  stream.Close().Ignore();
  VM_TRY(status);
  return Flush(true);
}

Status XmlParserComponent::ReadDocument(FileStream& stream) {
  const int64_t size = stream.GetSize();
  // This returns a bare code and leaves the error text as it was, unlike the parse failures below.
  if (size < kShortestDocument) return error::kShortRead;

  char buffer[kChunkSize];
  bool encoding_open = false;
  for (int64_t offset = 0; offset < size; offset += kChunkSize) {
    // The last chunk is cut to what remains: 5000 bytes are read as 4096 and then 904.
    const auto length = static_cast<size_t>(std::min(kChunkSize, size - offset));
    VM_TRY(stream.Read({buffer, length}));
    std::string_view chunk(buffer, length);
    if (offset == 0) {
      // The result is the number of leading bytes to drop. Zero means that no mark settled the
      // encoding, so the first tag still may.
      const size_t mark = parser_.decoder().DetectEncoding(chunk);
      chunk.remove_prefix(mark);
      encoding_open = mark == 0;
    }
    // Byte by byte through the first tag, which may declare how to decode the rest.
    for (; encoding_open && !chunk.empty(); chunk.remove_prefix(1)) {
      VM_TRY(Report(parser_.Parse(chunk.substr(0, 1))));
      // The flag outlives the chunk: if the tag is longer than the first chunk, the next one goes
      // on byte by byte. Whatever follows the ">" goes to the Parse below in one piece.
      encoding_open = !parser_.input().ends_with('>');
    }
    VM_TRY(Report(parser_.Parse(chunk)));
  }
  return Status::Ok();
}

Status XmlParserComponent::ParseText(std::string_view text) {
  if (parser_.decoder().is_utf16()) {
    return SetError(error::kXmlUtf16Text, "UTF-16 support not currently available.");
  }
  return Report(parser_.Parse(text));
}

Status XmlParserComponent::Flush(bool finish) {
  // Without finish this does nothing, so text left pending stays pending.
  return finish ? Report(parser_.Finish(/*check_dom=*/true)) : Status::Ok();
}

Status XmlParserComponent::CheckAttributeIndex(int index) {
  const int count = parser_.GetAttributeCount();
  // Tested before the range, so an empty list gives its own error whatever the index. Valid
  // indexes run from 0 to count - 1.
  if (count == 0) return SetError(error::kXmlNoAttributes, "No attributes available.");
  if (index >= 0 && index < count) return Status::Ok();
  return SetError(error::kXmlBadAttributeIndex, "Invalid attribute index.");
}

Status XmlParserComponent::CheckNamespaceIndex(int index) {
  const int count = parser_.GetNamespaceCount();
  if (count == 0) return SetError(error::kXmlNoNamespaces, "No namespaces available.");
  if (index >= 0 && index < count) return Status::Ok();
  return SetError(error::kXmlBadNamespaceIndex, "Invalid namespace index.");
}

Status XmlParserComponent::CheckElementIndex(int index) {
  const int count = parser_.current().GetChildCount();
  if (count == 0) return SetError(error::kXmlNoElements, "No elements available.");
  if (index >= 0 && index < count) return Status::Ok();
  return SetError(error::kXmlBadElementIndex, "Invalid element index.");
}

XmlParserComponent::Text XmlParserComponent::GetAttributePrefix(int index) {
  return CheckAttributeIndex(index).ok() ? parser_.GetAttributePrefix(index) : Text();
}

XmlParserComponent::Text XmlParserComponent::GetAttributeLocalName(int index) {
  return CheckAttributeIndex(index).ok() ? parser_.GetAttributeLocalName(index) : Text();
}

XmlParserComponent::Text XmlParserComponent::GetAttributeValue(int index) {
  return CheckAttributeIndex(index).ok() ? parser_.GetAttributeValue(index) : Text();
}

XmlParserComponent::Text XmlParserComponent::GetAttribute(std::string_view name) {
  // The first match wins, and prefixes play no part: "a:id" and "b:id" both answer to "id". A name
  // that isn't found leaves the error text alone, unlike a bad index.
  for (int i = 0; i < parser_.GetAttributeCount(); ++i) {
    if (EqualsNoCase(parser_.GetAttributeLocalName(i), name)) return parser_.GetAttributeValue(i);
  }
  return std::nullopt;
}

XmlParserComponent::Text XmlParserComponent::GetNamespacePrefix(int index) {
  return CheckNamespaceIndex(index).ok() ? parser_.GetNamespacePrefix(index) : Text();
}

XmlParserComponent::Text XmlParserComponent::GetNamespaceURI(int index) {
  return CheckNamespaceIndex(index).ok() ? parser_.GetNamespaceURI(index) : Text();
}

std::optional<ByteString> XmlParserComponent::GetChildElementName(int index) {
  if (!CheckElementIndex(index).ok()) return std::nullopt;
  const XmlNodeRef parent = parser_.current();
  // MoveToChild counts from one, so index 0 asks for child 1. It works by moving the parser's
  // current element, which has to be put back before returning or the caller would lose its place.
  if (!parser_.MoveToChild(index + 1).ok()) return std::nullopt;
  const XmlNodeRef child = parser_.current();
  parser_.set_current(parent);
  return child.GetName();
}

// Both offsets are checked against the input, then an empty or reversed range succeeds with empty
// text. The result is a view into the parser's input, so it must be used before the parser is fed
// or reset.
Status XmlParserComponent::GetSource(size_t begin, size_t end, std::string_view& text) {
  text = {};
  // A loaded DOM has positions but no input.
  if (!parser_.options.keep_original_text || std::max(begin, end) > parser_.input().size()) {
    return Report(parser_.SetErrorTextForCode(error::kXmlNoSourceText));
  }
  if (begin < end) text = parser_.input().substr(begin, end - begin);
  return Status::Ok();
}

Status XmlParserComponent::GetSubTree(std::string_view& text) {
  const XmlSourceRange range = parser_.current().GetSourceRange();
  return GetSource(range.begin, range.end, text);
}

Status XmlParserComponent::GetContents(std::string_view& text) {
  const XmlSourceRange range = parser_.current().GetSourceRange();
  return GetSource(range.content_begin, range.content_end, text);
}

Status XmlParserComponent::SaveDom(std::string_view path) {
  if (!parser_.root()) return Report(parser_.SetErrorTextForCode(error::kXmlNoDom));
  // Beside the file, which takes the DOM's name only when it is whole.
  ReplacementFile file;
  if (!file.Open(path).ok()) return SetError(error::kCannotOpenForWriting, "Can't open DOM file.");
  // Commit is reached only after a complete Save; a failure of either is reported with the same
  // text.
  Status status = parser_.Save(file.file());
  if (status.ok()) status = file.Commit();
  return status.ok() ? status : SetError(status, "Error writing to DOM file.");
}

Status XmlParserComponent::LoadDom(std::string_view path) {
  StartDocument();
  FileHandle file;
  if (const Status status = file.OpenRead(path); !status.ok()) {
    return SetError(status, "Can't open DOM file.");
  }
  const Status status = parser_.Load(file);
  return status.ok() ? status : SetError(status, "Can't read from DOM file.");
}

Status XmlParserComponent::Config(const ConfigRequest& request) {
  XmlParserOptions& options = parser_.options;
  // The parser offers this setting through a getter and a setter, so ApplySetting works on a local
  // copy. When another name matched, the value written back below is the one read here.
  bool leading_digit = parser_.allow_leading_digit();
  if (ApplySetting(request, {{"IgnoreBadAttributePrefixes", &options.ignore_bad_attribute_prefixes},
                             {"IgnoreBadElementPrefixes", &options.ignore_bad_element_prefixes},
                             {"IncludeUnknownPrefixes", &options.include_unknown_prefixes},
                             {"AllowMoreThanOneRoot", &options.allow_more_than_one_root},
                             {"AllowTextOutsideRoot", &options.allow_text_outside_root},
                             {"DisableEvalEntityEvent", &options.disable_eval_entity_event},
                             {"PreserveWhitespace", &options.preserve_whitespace},
                             {"ErrorOnEmptyAttr", &error_on_empty_attr_},
                             {"AllowLeadingDigit", &leading_digit},
                             {"ValidateLessThanSign", &options.validate_less_than_sign},
                             {"AllowReservedCharacters", &options.allow_reserved_characters}}) ||
      ApplySetting(request,
                   {{"CacheContent", &options.keep_original_text},
                    {"KeepOriginalText", &options.keep_original_text},
                    {"HTMLComments", &options.html_comments}},
                   {"1", "0"})) {
    parser_.SetAllowLeadingDigit(leading_digit);
    return Status::Ok();
  }
  if (request.NameIs("UseEncoding")) {
    if (request.query) return ReturnConfigText(parser_.decoder().encoding_name());
    parser_.decoder().SetEncoding(request.value);
    return Status::Ok();
  }
  if (request.NameIs("XSubTree") || request.NameIs("XContents")) {
    // These two can only be read; an attempt to set them is accepted and changes nothing.
    if (!request.query) return Status::Ok();
    std::string_view text;
    (request.NameIs("XSubTree") ? GetSubTree(text) : GetContents(text)).Ignore();
    // On failure GetSource has already emptied the text, so the query answers with an empty string
    // while the error text tells why.
    return ReturnConfigText(text);
  }
  return ConfigurableObject::Config(request);
}

}  // namespace vellumark
