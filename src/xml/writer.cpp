/*
 * Turns a sequence of calls into XML text while keeping a stack of open elements. A start tag
 * stays unfinished after StartElement, so that attributes and prefix mappings can still join it;
 * the next content, child or end call completes it through CloseStartTag, which adds the collected
 * xmlns attributes. Output passes through Write, which opens the target on demand and sends the
 * text to the file, the caller's stream or the memory buffer. The previous_ state and each
 * element's has_content flag decide what may follow and where line breaks go.
 */
#include "xml/writer.h"

#include <algorithm>

#include "core/string_util.h"
#include "xml/strict_syntax.h"
#include "xml/syntax.h"

namespace vellumark {
namespace {

/// Where a character stands decides which white space a reader keeps: it turns a raw tab or line
/// end in an attribute value into a blank (XML 1.0 section 3.3.3) and a raw CR anywhere into LF
/// (section 2.11). Written as references, each reads back as it was.
ByteString Escaped(std::string_view text, bool attribute) {
  ByteString out;
  for (const char c : text) {
    const auto* entity = std::find_if(std::begin(kXmlEntities), std::end(kXmlEntities),
                                      [c](const auto& entry) { return entry.character == c; });
    // Both quote characters are replaced, in text too, so a value fits whichever of them quote_
    // holds.
    if (entity != std::end(kXmlEntities)) {
      out.Append(Concat('&', entity->name, ';'));
    } else if (c == '\r' || (attribute && (c == '\t' || c == '\n'))) {
      out.Append(Concat("&#", static_cast<int>(c), ';'));
    } else {
      out.AppendChar(c);
    }
  }
  return out;
}

}  // namespace

void XmlWriter::Reset() {
  quote_.Assign("\"");
  line_break_.Assign(kCrLf);
  indent_.Assign("\t");
  charset_.Assign("utf-8");
  Clear();
  ClearError();
}

void XmlWriter::Clear() {
  output_.Clear();
  file_name_.Clear();
  elements_.clear();
  previous_ = Previous::kOther;
  output_started_ = false;
  close_stream_ = true;
  caller_stream_ = nullptr;
  // While the file is open, stream_ still leads to it and later writes need it.
  if (!file_.is_open()) stream_ = {};
}

// EndElement pops an element only on success, so the loop stops at the first failure. The stream
// is closed and the state cleared even then, and that first error wins over one from closing.
Status XmlWriter::Close() {
  Status status;
  while (status.ok() && !elements_.empty()) status = EndElement();
  const Status closed = stream_.Close();
  caller_stream_ = nullptr;
  elements_.clear();
  previous_ = Previous::kOther;
  output_started_ = false;
  return status.ok() ? closed : status;
}

Status XmlWriter::Config(const ConfigRequest& request) {
  if (ApplySetting(
          request,
          {{"QuoteChar", &quote_}, {"Charset", &charset_}, {"CloseStream", &close_stream_}})) {
    return Status::Ok();
  }
  return ConfigurableObject::Config(request);
}

// A file name takes precedence over a caller's stream; with neither, nothing is opened and Write
// collects in output_.
Status XmlWriter::OpenOutput() {
  if (file_.is_open()) return Status::Ok();
  if (!file_name_.empty()) {
    // A failed write closes the file. Creating it again would report success for half a document.
    if (output_started_ && output_.empty()) return error::kWriteFailed;
    if (const Status status = file_.Create(file_name_); !status.ok()) {
      return SetError(status, Concat("Could not open file \"", file_name_, "\"."));
    }
    stream_ = FileStream(file_);
    output_started_ = false;
  } else if (caller_stream_) {
    stream_ = FileStream(*caller_stream_, close_stream_);
    // This branch runs again on each call while the stream is set, so WriteIndent finds the flag
    // false every time and adds no layout.
    output_started_ = false;
  }
  return Status::Ok();
}

Status XmlWriter::Write(std::string_view text) {
  VM_TRY(OpenOutput());
  // Set after OpenOutput, which clears the flag when it opens a target.
  output_started_ = true;
  if (file_.is_open() || caller_stream_) return stream_.Write(text);
  output_.Append(text);
  return Status::Ok();
}

Status XmlWriter::WriteIndent(size_t depth) {
  VM_TRY(OpenOutput());
  // No line break comes before the first output. An element that has received content gets none
  // either, since added white space would become part of its text.
  if (!output_started_ || (!elements_.empty() && elements_.back().has_content)) return Status::Ok();
  ByteString text = line_break_;
  for (size_t i = 0; i < depth; ++i) text.Append(indent_);
  return Write(text);
}

// Does nothing unless a start tag is pending, so callers need not check. EndElement passes " />"
// to finish an empty element with the same declarations.
Status XmlWriter::CloseStartTag(std::string_view end) {
  if (previous_ != Previous::kPendingStartTag) return Status::Ok();
  previous_ = Previous::kOther;
  for (const Mapping& mapping : elements_.back().mappings) {
    if (mapping.declared) continue;
    // A mapping of "a" to "urn:x" gives xmlns:a="urn:x", and one with an empty prefix gives a
    // plain xmlns.
    VM_TRY(Write(Attribute(Concat("xmlns", mapping.prefix.empty() ? "" : ":", mapping.prefix),
                           mapping.uri)));
  }
  return Write(end);
}

Status XmlWriter::WriteContent(std::string_view text) {
  VM_TRY(CloseStartTag());
  // From here on WriteIndent is silent for this element, which keeps its later children and its
  // end tag on the same line.
  if (!elements_.empty()) elements_.back().has_content = true;
  previous_ = Previous::kOther;
  return Write(text);
}

Status XmlWriter::WriteOnNewLine(std::string_view text) {
  // The parent's ">" has to be out before the line break, or the break would land inside its tag.
  VM_TRY(CloseStartTag());
  VM_TRY(WriteIndent(elements_.size()));
  previous_ = Previous::kOther;
  return Write(text);
}

ByteString XmlWriter::Attribute(std::string_view name, std::string_view value) const {
  return Concat(' ', name, '=', quote_, Escaped(value, /*attribute=*/true), quote_);
}

// A byte that is no XML character has no reference either (section 2.2): written, it would make a
// document that no reader takes, so it is refused before anything is written.
Status XmlWriter::CheckCharacters(std::string_view text) {
  // In another charset the bytes from 0x80 up cannot be judged as UTF-8, so only control bytes are
  // refused there.
  const bool utf8 = charset_.EqualsNoCase("utf-8") || charset_.EqualsNoCase("utf8");
  const bool valid = utf8 ? CheckXmlCharacters(text).ok()
                          : std::ranges::none_of(text, [](char c) { return IsForbiddenInXml(c); });
  if (valid) return Status::Ok();
  return SetError(error::kInvalidEncoding, "The text holds bytes that are no XML characters.");
}

Status XmlWriter::SplitName(std::string_view name, std::string_view& prefix) {
  if (!IsXmlQualifiedName(name)) {
    return SetError(error::kXmlInvalidName, Concat("Invalid XML name: \"", name, "\"."));
  }
  // The prefix is a view into `name` and is empty when there is no colon.
  prefix = XmlPrefixOf(name);
  return Status::Ok();
}

// Searches from the newest mapping, so a later one hides an earlier one with the same prefix. The
// pointer holds only until the element's mappings grow.
XmlWriter::Mapping* XmlWriter::XmlPrefixMap::FindPrefix(std::string_view wanted) {
  const auto found = std::find_if(mappings.rbegin(), mappings.rend(),
                                  [&](const Mapping& mapping) { return mapping.prefix == wanted; });
  return found == mappings.rend() ? nullptr : &*found;
}

const XmlWriter::Mapping* XmlWriter::LookupPrefix(std::string_view prefix) {
  // Goes from the innermost element outwards, so a prefix that was mapped again hides its outer
  // meaning.
  for (auto element = elements_.rbegin(); element != elements_.rend(); ++element) {
    if (const Mapping* mapping = element->FindPrefix(prefix)) return mapping;
  }
  return nullptr;
}

// Needs an open element. A prefix that already has this URI in scope is not declared again;
// otherwise the mapping waits for CloseStartTag to write it.
void XmlWriter::AddMapping(std::string_view prefix, std::string_view uri) {
  if (const Mapping* mapping = LookupPrefix(prefix); mapping && mapping->uri == uri) return;
  // A tag can declare a prefix only once, so the newest mapping replaces an earlier one.
  if (Mapping* own = elements_.back().FindPrefix(prefix); own && !own->declared) {
    own->uri.Assign(uri);
  } else {
    elements_.back().mappings.push_back({prefix, uri});
  }
}

Status XmlWriter::WriteDeclaration(std::string_view version, bool with_encoding, bool standalone) {
  if (previous_ == Previous::kEndTag) {
    return SetError(error::kXmlWriterState, "Cannot write an XML declaration at this time.");
  }
  ByteString text = Concat("<?xml", Attribute("version", version));
  if (with_encoding) text.Append(Attribute("encoding", charset_));
  if (standalone) text.Append(Attribute("standalone", "yes"));
  VM_TRY(CloseStartTag());
  return Write(Concat(text, "?>"));
}

Status XmlWriter::StartElement(std::string_view name, std::string_view uri) {
  std::string_view prefix;
  VM_TRY(SplitName(name, prefix));
  VM_TRY(CheckCharacters(uri));
  // Written before the element is pushed, so that the indentation counts only its ancestors and a
  // failed write leaves no element open.
  VM_TRY(WriteOnNewLine(Concat('<', name)));
  elements_.push_back({name, prefix, false, {}});
  // Stands for the absence of a default namespace. A top element without prefix and URI finds it
  // and gets no xmlns="", while a child without URI under a default "urn:x" differs from its
  // parent and does get one.
  if (elements_.size() == 1) elements_.back().mappings.push_back({"", "", /*declared=*/true});
  if (namespace_handling_) AddMapping(prefix, uri);
  previous_ = Previous::kPendingStartTag;
  return Status::Ok();
}

Status XmlWriter::WriteAttribute(std::string_view name, std::string_view uri,
                                 std::string_view value) {
  std::string_view prefix;
  VM_TRY(SplitName(name, prefix));
  VM_TRY(CheckCharacters(uri));
  VM_TRY(CheckCharacters(value));
  if (!namespace_handling_) return Write(Attribute(name, value));
  if (previous_ != Previous::kPendingStartTag) {
    return SetError(error::kXmlWriterState, "Attributes cannot be written at this time.");
  }
  if (prefix == "xmlns" || name == "xmlns") {
    // Only recorded here: "xmlns:a" maps "a", and "xmlns" maps the empty prefix.
    AddMapping(prefix.empty() ? "" : XmlLocalNameOf(name), value);
    return Status::Ok();
  }
  if (prefix != "xml" && !(prefix.empty() && uri.empty())) {
    if (prefix.empty()) prefix = elements_.back().prefix;
    // One tag cannot give a prefix two URIs, so a conflict within this element is an error. A
    // mapping from an ancestor may be overridden.
    if (const Mapping* own = elements_.back().FindPrefix(prefix); own && own->uri != uri) {
      return SetError(error::kXmlWriterState,
                      Concat("The prefix \"", prefix, "\" cannot be mapped to namespace \"", uri,
                             "\" because it has already been mapped to \"", own->uri, "\"."));
    }
    AddMapping(prefix, uri);
  }
  return Write(Attribute(name, value));
}

Status XmlWriter::WriteText(std::string_view text) {
  // Returns before the start tag is closed, so an element given only empty text can still end as
  // "<a />".
  if (text.empty()) return Status::Ok();
  if (elements_.empty()) return SetError(error::kXmlWriterState, "Can't write content text here.");
  VM_TRY(CheckCharacters(text));
  return WriteContent(Escaped(text, /*attribute=*/false));
}

Status XmlWriter::WriteRaw(std::string_view text) {
  // Goes out unchecked and unescaped, so the caller answers for its form, but it closes a pending
  // start tag like other content.
  return text.empty() ? Status::Ok() : WriteContent(text);
}

Status XmlWriter::WriteCData(std::string_view text) {
  if (text.empty()) return Status::Ok();
  VM_TRY(CheckCharacters(text));
  ByteString body = text;
  // Splits the terminator over two sections: "a]]>b" becomes one section with "a]]" and a second
  // with ">b".
  body.ReplaceAll("]]>", "]]]]><![CDATA[>");
  return WriteContent(Concat("<![CDATA[", body, "]]>"));
}

Status XmlWriter::WriteComment(std::string_view text) {
  if (text.empty()) return Status::Ok();
  VM_TRY(CheckCharacters(text));
  // One pass is not enough below: "---" first becomes "- --", which still holds a pair, and then
  // "- - -".
  ByteString body = Escaped(text, /*attribute=*/false);
  while (body.Contains("--")) body.ReplaceAll("--", "- -");
  // The blank before the terminator keeps a final "-" in the body from joining it to form "--".
  return WriteOnNewLine(Concat("<!-- ", body, " -->"));
}

Status XmlWriter::WriteProcessingInstruction(std::string_view text) {
  if (text.empty()) return Status::Ok();
  VM_TRY(CheckCharacters(text));
  ByteString body = text;
  body.ReplaceAll("?>", "? >");
  return WriteOnNewLine(Concat("<?", body, "?>"));
}

Status XmlWriter::EndElement() {
  if (elements_.empty()) return SetError(error::kXmlWriterState, "No elements are currently open.");
  if (previous_ == Previous::kPendingStartTag) {
    VM_TRY(CloseStartTag(" />"));
  } else {
    // The element is still on the stack, so one level less lines its end tag up with its start
    // tag. It is popped last because its name is needed here.
    VM_TRY(WriteIndent(elements_.size() - 1));
    VM_TRY(Write(Concat("</", elements_.back().name, '>')));
  }
  elements_.pop_back();
  previous_ = Previous::kEndTag;
  return Status::Ok();
}

Status XmlWriter::WriteElement(std::string_view name, std::string_view uri, std::string_view text) {
  // Checked first, so that a refused text leaves no start tag behind.
  VM_TRY(CheckCharacters(text));
  VM_TRY(StartElement(name, uri));
  VM_TRY(WriteText(text));
  return EndElement();
}

}  // namespace vellumark
