/*
 * Gives meaning to the constructs found in the input: it raises events for them and, with
 * build_dom and strict_markup both set, writes their DOM records. Attributes and namespace
 * declarations are collected one by one, and OnStartTagEnd then resolves the names, reports the
 * element and records it. Text gathers in the top entry of open_elements_ until OnEndTag writes it
 * out and drops the declarations of that element. Failures pass through SetError, which keeps a
 * message and hands back the code to return.
 */
#include "xml/parser.h"

#include <algorithm>

#include "xml/syntax.h"

namespace vellumark {

struct XmlParser::ResolvedName : XmlName {
  /// An index into namespaces_, or -1.
  int declaration = -1;
};

namespace {

constexpr struct {
  Status code;
  std::string_view text;
} kErrorTexts[] = {
    {error::kOutOfMemory, "Out of memory."},
    {error::kXmlUnbalancedTag, "Unbalanced element tag."},
    {error::kXmlUnknownElementPrefix, "Unknown element prefix (can't find namespace)."},
    {error::kXmlUnknownAttributePrefix, "Unknown attribute prefix (can't find namespace)."},
    {error::kXmlInvalidMarkup, "Invalid XML markup."},
    {error::kXmlInvalidEndState, "Invalid end state for parser."},
    {error::kXmlUnclosedElements, "Document contains unbalanced elements."},
    {error::kXmlInvalidXPath, "Invalid XPath."},
    {error::kXmlNoSuchChild, "No such child."},
    {error::kXmlWrongTopElement, "Top element does not match start of path."},
    {error::kXmlNoDom, "DOM tree unavailable (set BuildDOM to TRUE and reparse)."},
    {error::kXmlManyRoots, "Invalid XML: the document has more than one root element."},
    {error::kXmlTextOutsideRoot,
     "Invalid XML: the document contains text outside the root element."},
    {error::kXmlNoSourceText, "Subtree not available unless KeepOriginalText is set."},
};

constexpr std::string_view kXmlns = "xmlns";

}  // namespace

XmlParser::XmlParser() {
  for (size_t byte = 0; byte < classes_.size(); ++byte) {
    const auto c = static_cast<char>(byte);
    if (IsXmlNameChar(c)) classes_[byte] |= kNameChar;
    if (IsXmlNameStart(c) || c == ':') classes_[byte] |= kNameStart;
  }
  // Form feed is included, although XML itself does not count it as white space.
  AddWhitespaceChars(" \t\n\f\r");
}

// Changes one bit per byte and leaves the others, so a digit barred from starting a name can still
// stand inside one.
void XmlParser::SetClass(std::string_view chars, CharClass kind, bool member) {
  for (const uint8_t byte : AsBytes(chars)) {
    classes_[byte] = static_cast<uint8_t>(member ? classes_[byte] | kind : classes_[byte] & ~kind);
  }
}

// The character classes survive as well, so added white space and name characters hold for the
// next document.
void XmlParser::Reset() {
  XmlDom::Reset();
  decoder_ = {};
  state_ = {};
  position_ = text_start_ = tag_start_ = token_start_ = content_start_ = markup_count_ = 0;
  last_tag_was_start_ = script_mode_ = in_start_handler_ = false;
  for (XmlNamespaceTable* table : {&attributes_, &open_elements_, &namespaces_}) table->Clear();
  for (ByteString* text : {&input_, &attribute_value_, &xpath_, &error_text_}) text->Clear();
}

Status XmlParser::SetError(Status code, std::string_view text) {
  error_text_.Assign(text);
  return code;
}

Status XmlParser::SetErrorTextForCode(Status code) {
  for (const auto& entry : kErrorTexts) {
    if (entry.code == code) return SetError(code, entry.text);
  }
  return SetError(code, "xmlpimpl: unknown error");
}

Status XmlParser::BadEncoding() {
  return SetError(error::kInvalidEncoding, "Invalid character in the XML.");
}

Status XmlParser::CheckDocument(bool check_dom) {
  // Input that stops inside a multi-byte character is reported first, ahead of the elements it
  // probably left open.
  if (decoder_.inside_character()) return BadEncoding();
  if (!open_elements_.empty()) return SetErrorTextForCode(error::kXmlUnclosedElements);
  if (!options.build_dom) return Status::Ok();
  if (check_dom && !root()) {
    return SetError(error::kXmlNoDom,
                    "DOM tree unavailable: no XML markup was found in input text.");
  }
  if (!options.allow_more_than_one_root && CountTopLevelElements() != 1) {
    return SetErrorTextForCode(error::kXmlManyRoots);
  }
  return Status::Ok();
}

Status XmlParser::OnText(std::string_view text) {
  if (text.empty()) return Status::Ok();
  if (events_) VM_TRY(events_->FireText(text));
  if (!writes_dom()) return Status::Ok();
  if (!open_elements_.empty()) {
    // Runs are joined across child elements and written as one text at the end tag:
    // "<a>x<b/>y</a>" gives "xy" for a.
    open_elements_.back().value.Append(text);
  } else if (!options.allow_text_outside_root) {
    return SetErrorTextForCode(error::kXmlTextOutsideRoot);
  }
  return Status::Ok();
}

// A decoded character is appended to `out`, but an undecoded reference replaces it, so `out`
// should come in empty. Without build_dom, or for an unknown name, the reference stays as written:
// "&foo;" remains "&foo;". A lone "&" has neither name nor semicolon and fails when reserved
// characters are checked.
Status XmlParser::DecodeEntityReference(std::string_view name, bool terminated, ByteString& out) {
  if (const char32_t value = options.build_dom ? XmlReferenceValue(name) : 0) {
    if (!IsScalarValue(value)) return BadEncoding();
    AppendUtf8(out, value);
  } else {
    out = Concat('&', name, terminated ? ";" : "");
    if (out == "&" && checks_reserved()) {
      return SetError(error::kXmlInvalidMarkup, "Unescaped character & in the XML");
    }
  }
  if (!events_ || options.disable_eval_entity_event) return Status::Ok();
  return events_->FireEvalEntity(name, out);
}

Status XmlParser::OnAttributeEnd() {
  if (!options.strict_markup || !attribute_name_.StartsWith(kXmlns)) {
    // Prefixes are not resolved yet, because the declaration may follow later in the same tag, as
    // in <e a:x="1" xmlns:a="u">.
    return attributes_.Add(attribute_name_, attribute_value_);
  }
  std::string_view prefix = attribute_name_.view().substr(kXmlns.size());
  if (prefix.starts_with(':')) prefix.remove_prefix(1);
  // The element is pushed only in OnStartTagEnd, hence the + 1: a declaration on the root gets
  // depth 1, the stack size that OnEndTag will see.
  VM_TRY(namespaces_.Add(prefix, attribute_value_, open_elements_.size() + 1));
  if (events_) VM_TRY(events_->FireStartPrefixMapping(prefix, attribute_value_));
  if (writes_dom()) AddNamespaceRecord(prefix, attribute_value_);
  return Status::Ok();
}

Status XmlParser::OnUnknownPrefix(Status code, std::string_view kind, bool tolerated,
                                  ResolvedName& name) {
  const ByteString message =
      Concat("Unknown ", kind, " prefix (can't find namespace): ", XmlPrefixOf(name.qualified));
  if (!tolerated) return SetError(code, message);
  if (options.include_unknown_prefixes) name.local = name.qualified;
  if (events_) events_->FireError(code, message);
  return Status::Ok();
}

Status XmlParser::ResolveElementPrefix(ResolvedName& name) {
  name.qualified = name.local = markup_name_;
  if (!options.strict_markup) return Status::Ok();
  name.local = XmlLocalNameOf(name.qualified);
  // An unprefixed name is looked up too, with an empty prefix, and so finds the default namespace.
  // The last entry wins, which lets inner declarations hide outer ones.
  name.declaration = namespaces_.Find(XmlPrefixOf(name.qualified));
  if (name.declaration >= 0) {
    name.uri = namespaces_[name.declaration].value;
  } else if (name.local.size() != name.qualified.size()) {
    return OnUnknownPrefix(error::kXmlUnknownElementPrefix, "element",
                           options.ignore_bad_element_prefixes, name);
  }
  return Status::Ok();
}

Status XmlParser::ResolveAttributePrefix(std::string_view qualified, ResolvedName& name) {
  name.qualified = qualified;
  name.local = XmlLocalNameOf(qualified);
  // Unlike an element, an attribute without a prefix does not take the default namespace.
  if (name.local.size() == qualified.size()) return Status::Ok();
  name.declaration = namespaces_.Find(XmlPrefixOf(qualified));
  if (name.declaration >= 0 || XmlPrefixOf(qualified) == "xml") return Status::Ok();
  return OnUnknownPrefix(error::kXmlUnknownAttributePrefix, "attribute",
                         options.ignore_bad_attribute_prefixes, name);
}

Status XmlParser::OnStartTagEnd(bool is_empty) {
  if (options.strict_markup) {
    VM_TRY(open_elements_.Add(markup_name_, {}));
  } else if (markup_name_.EqualsNoCase("SCRIPT")) {
    script_mode_ = true;
  }
  ResolvedName name;
  VM_TRY(ResolveElementPrefix(name));
  if (events_) {
    in_start_handler_ = true;
    const Status status = events_->FireStartElement(name, is_empty);
    // Cleared before the status is checked, so that a failing receiver does not leave the
    // attribute getters reading the tag tables.
    in_start_handler_ = false;
    VM_TRY(status);
  }

  if (writes_dom()) {
    AddElementRecord(name.local, name.declaration, is_empty, attributes_.size(), tag_start_,
                     position_);
    // Attribute records must directly follow their element's record, where XmlNodeRef looks for
    // them. A tolerated unknown prefix still yields a record, which keeps the count given above
    // true.
    for (int i = 0; i < attributes_.size(); ++i) {
      ResolvedName attribute;
      VM_TRY(ResolveAttributePrefix(attributes_[i].key, attribute));
      AddAttributeRecord(attribute.local, attributes_[i].value, attribute.declaration);
    }
  }
  attributes_.Clear();
  content_start_ = position_;
  last_tag_was_start_ = true;
  return Status::Ok();
}

Status XmlParser::OnEndTag(bool is_empty) {
  const auto unbalanced = [this] {
    return SetError(error::kXmlUnbalancedTag, Concat("Unbalanced element tag: ", markup_name_));
  };
  if (options.strict_markup && open_elements_.empty()) return unbalanced();
  ResolvedName name;
  VM_TRY(ResolveElementPrefix(name));

  if (writes_dom()) {
    std::string_view text = open_elements_.back().value;
    if (text.empty() && options.preserve_whitespace) {
      // For "<a> </a>" the gap is the single blank. In "<a><b></b> </a>" it starts after <b> and
      // contains "</b>", so it is not taken. If content_start_ is npos, Range gives an empty gap.
      const std::string_view gap = Range(content_start_, tag_start_);
      if (std::all_of(gap.begin(), gap.end(), [this](char c) { return Is(c, kWhitespace); })) {
        text = gap;
      }
    }
    EndElementRecord(text, tag_start_, position_);
  }
  if (events_) VM_TRY(events_->FireEndElement(name, is_empty));
  last_tag_was_start_ = false;
  if (!options.strict_markup) {
    if (markup_name_.EqualsNoCase("SCRIPT")) script_mode_ = false;
    return Status::Ok();
  }

  // Names are compared as written, prefix and case included, even if two prefixes stand for the
  // same URI.
  if (open_elements_.back().key != markup_name_) return unbalanced();
  // Must run before the element is popped, while the stack size still equals the depth of its
  // declarations. With two elements open, those of depth 2 go and the root's stay. The end tag's
  // own prefix was resolved above, while they were in scope.
  while (!namespaces_.empty() && namespaces_.back().depth == open_elements_.size()) {
    if (events_) VM_TRY(events_->FireEndPrefixMapping(namespaces_.back().key));
    if (writes_dom()) EndNamespaceScope();
    namespaces_.RemoveLast();
  }
  open_elements_.RemoveLast();
  return Status::Ok();
}

Status XmlParser::OnProcessingInstruction(std::string_view text) {
  if (events_) VM_TRY(events_->FireProcessingInstruction(text));
  const std::string_view encoding = markup_count_ == 1 ? DeclaredXmlEncoding(text) : "";
  if (encoding.empty()) return Status::Ok();

  // Has to be read before SetEncoding changes it.
  const bool was_undecoded = decoder_.encoding() == XmlEncoding::kNone;
  decoder_.SetEncoding(encoding);
  if (!was_undecoded || decoder_.encoding() != XmlEncoding::kUtf8) return Status::Ok();

  // The rest of this chunk may end inside a character, which the decoder has to know.
  const ByteString rest = input().substr(position_);
  // The rest was taken out beforehand, since this cuts it off. Decoding it again lets a chunk that
  // ends in the first byte of a two-byte character be completed by the next one. The scan position
  // does not move.
  input_.Resize(position_);
  return decoder_.Decode(rest, input_).ok() ? Status::Ok() : BadEncoding();
}

// CDATA joins the element's text as it stands, with no references decoded. Outside any element it
// raises its event but, unlike OnText, no error.
Status XmlParser::OnSection(std::string_view name, std::string_view text) {
  if (events_) VM_TRY(events_->FireSection(name, text));
  if (writes_dom() && name == "CDATA" && !open_elements_.empty()) {
    open_elements_.back().value.Append(text);
  }
  return Status::Ok();
}

// During the start event the element has no DOM record yet, so this getter and those below read
// the parser's tables. Views into attributes_ end with the tag, when the table is cleared.
int XmlParser::GetAttributeCount() {
  return in_start_handler_ ? attributes_.size() : current().GetAttributeCount();
}

std::string_view XmlParser::GetAttributePrefix(int index) {
  if (!in_start_handler_) return current().GetAttributeNamespacePrefix(index);
  return XmlPrefixOf(attributes_[index].key);
}

std::string_view XmlParser::GetAttributeLocalName(int index) {
  if (!in_start_handler_) return current().GetAttributeName(index);
  return XmlLocalNameOf(attributes_[index].key);
}

std::string_view XmlParser::GetAttributeValue(int index) {
  return in_start_handler_ ? attributes_[index].value.view() : current().GetAttributeValue(index);
}

int XmlParser::GetNamespaceCount() {
  return in_start_handler_ ? namespaces_.size() : current().GetNamespacesInScope();
}

XmlNamespace XmlParser::GetNamespace(int index) {
  if (in_start_handler_) return {namespaces_[index].key, namespaces_[index].value};
  return current().FindNamespaceRecord(index).value_or(XmlNamespace{});
}

}  // namespace vellumark
