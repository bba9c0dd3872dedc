#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "xml/dom.h"
#include "xml/input_decoder.h"
#include "xml/namespace_table.h"
#include "xml/parser_events.h"

namespace vellumark {

/// How strictly an XmlParser reads, and what it keeps of the input.
struct XmlParserOptions {
  /// Checks markup and balance, and processes namespaces. Off, HTML can be scanned for events.
  bool strict_markup = true;
  /// Decodes references and, with strict_markup, builds the DOM.
  bool build_dom = false;
  /// Keeps all of the input, so that source ranges stay valid.
  bool keep_original_text = true;
  bool preserve_whitespace = false;
  /// Allows "--" in comments and reads "<![if ...]>" as a declaration.
  bool html_comments = false;
  bool validate_less_than_sign = true;
  bool allow_reserved_characters = false;
  bool disable_eval_entity_event = false;
  bool ignore_bad_attribute_prefixes = true;
  bool ignore_bad_element_prefixes = true;
  /// An undeclared prefix stays part of the local name.
  bool include_unknown_prefixes = false;
  bool allow_more_than_one_root = true;
  bool allow_text_outside_root = true;
  /// Undecoded text is Shift JIS, in which the byte after a lead byte is never markup.
  bool double_byte = false;
};

/// Reads XML in chunks of any size, raising events and building its DOM, and moves the DOM's cursor
/// by a subset of XPath. It is lenient, reads no DTD and so knows no entities but the predefined.
/// Depth, attributes of a tag and declarations in scope are limited to 256 each (kOutOfMemory).
class XmlParser : public XmlDom {
 public:
  XmlParser();

  XmlParserOptions options;

  void set_events(XmlParserEvents* events) { events_ = events; }
  XmlInputDecoder& decoder() { return decoder_; }
  void AddWhitespaceChars(std::string_view chars) { SetClass(chars, kWhitespace, true); }
  /// Lets these bytes stand inside a name (not at its start), for documents that use them so.
  void AddNameChars(std::string_view chars) { SetClass(chars, kNameChar, true); }
  void SetAllowLeadingDigit(bool allow) { SetClass("0123456789", kNameStart, allow); }
  bool allow_leading_digit() const { return Is('0', kNameStart); }

  /// Forgets the document and its encoding; options and receiver stay.
  void Reset();
  Status Parse(std::string_view data);
  /// The checks at the end of the input. Without them a cut-off document passes.
  Status Finish(bool check_dom);

  /// The input in UTF-8, or as given while no encoding is selected.
  std::string_view input() const { return input_; }
  /// During the event for a tag, comment, instruction, declaration or section: where it begins and
  /// ends in input().
  size_t markup_begin() const { return tag_start_; }
  size_t markup_end() const { return position_; }

  /// Raises FireIgnorableWhitespace with an empty text: a boundary between two runs of whitespace
  /// for a receiver that rebuilds the layout. Ok without a receiver.
  Status FireEmptyWhitespace() {
    return events_ ? events_->FireIgnorableWhitespace({}) : Status::Ok();
  }

  const ByteString& error_text() const { return error_text_; }
  Status SetErrorTextForCode(Status code);
  Status SetError(Status code, std::string_view text);

  // During FireStartElement these read the tag being reported, at other times the current element.
  // An index out of range gives an empty text.
  int GetAttributeCount();
  std::string_view GetAttributePrefix(int index);
  std::string_view GetAttributeLocalName(int index);
  std::string_view GetAttributeValue(int index);
  int GetNamespaceCount();
  std::string_view GetNamespacePrefix(int index) { return GetNamespace(index).prefix; }
  std::string_view GetNamespaceURI(int index) { return GetNamespace(index).uri; }

  /// Moves the cursor along an absolute or relative path, as far as it leads. Steps are: a name,
  /// name[n], name[@attribute], name[@attribute='value'], [n], [last()], [last()-n], "..", next(),
  /// prev(), last() and child::*[1]. "*N" selects the record at offset N.
  Status SetXPath(std::string_view path);
  /// Moves only when the whole path exists.
  bool TrySetXPath(std::string_view path);
  /// Never moves.
  bool XPathExists(std::string_view path);
  /// The path of the cursor, as far as SetXPath has moved it.
  const ByteString& xpath() const { return xpath_; }

 private:
  enum CharClass : uint8_t { kWhitespace = 1, kNameChar = 2, kNameStart = 4 };
  enum class State : uint8_t;
  struct ResolvedName;

  bool Is(char c, CharClass kind) const { return classes_[static_cast<uint8_t>(c)] & kind; }
  void SetClass(std::string_view chars, CharClass kind, bool member);
  bool writes_dom() const { return options.build_dom && options.strict_markup; }
  bool checks_reserved() const {
    return options.strict_markup && !options.allow_reserved_characters;
  }
  std::string_view Range(size_t from, size_t to) const {
    return from < to ? input().substr(from, to - from) : std::string_view();
  }

  // scanner.cpp: each Scan function reads on in its state, with at least one byte at hand.
  void TrimInput();
  Status Step();
  Status Enter(State state);
  bool at_end() const { return position_ == input_.size(); }
  bool SkipRun(CharClass kind);
  bool SkipPast(std::string_view terminator);
  Status ScanText();
  Status ScanTrailByte();
  Status ScanAfterBlankLessThan();
  Status ScanAfterTag();
  Status ScanAfterLessThan();
  Status ScanMarkupName();
  Status ScanInStartTag();
  Status ScanAttributeName();
  Status ScanAfterAttributeName();
  Status ScanAfterEquals();
  Status ScanValue();
  Status ScanReference();
  Status ScanEndTagName();
  Status ScanAfterEndTagName();
  Status ScanAfterBang();
  Status ScanComment();
  Status ScanInstruction();
  Status ScanDeclaration();
  Status ScanSection();
  Status EndMarkup(State next);
  Status EndStartTag();
  Status TreatMarkupAsText();
  Status BadAttributeName(char c);
  Status FlushLine();
  Status FlushText(size_t end);
  Status FlushWhitespace(size_t end);
  Status FlushBeforeMarkup(size_t end);

  // parser.cpp: what the constructs mean.
  Status OnText(std::string_view text);
  Status OnAttributeEnd();
  Status OnStartTagEnd(bool is_empty);
  Status OnEndTag(bool is_empty);
  Status OnProcessingInstruction(std::string_view text);
  Status OnSection(std::string_view name, std::string_view text);
  Status DecodeEntityReference(std::string_view name, bool terminated, ByteString& out);
  Status ResolveElementPrefix(ResolvedName& name);
  Status ResolveAttributePrefix(std::string_view qualified, ResolvedName& name);
  Status OnUnknownPrefix(Status code, std::string_view kind, bool tolerated, ResolvedName& name);
  Status CheckDocument(bool check_dom);
  Status BadEncoding();
  XmlNamespace GetNamespace(int index);

  // xpath.cpp: each Select function takes its step from the front of `path`.
  Status SelectTop(std::string_view& path);
  Status SelectRecord(std::string_view number);
  Status SelectPosition(std::string_view& path);
  Status SelectStep(std::string_view step);
  Status SelectNamed(std::string_view step);
  Status MoveToPreviousSibling();
  bool IsName(std::string_view text) const;
  void AppendXPathStep(std::string_view step);
  bool ProbeXPath(std::string_view path, bool stay);

  XmlParserEvents* events_ = nullptr;
  std::array<uint8_t, 256> classes_{};
  XmlInputDecoder decoder_;
  ByteString input_;

  State state_{};
  /// Where a reference returns to.
  State return_state_{};
  size_t position_ = 0;
  /// The first byte not reported yet; nothing before it is needed to go on.
  size_t text_start_ = 0;
  size_t tag_start_ = 0;
  size_t token_start_ = 0;
  /// Just after the last start tag; npos once that is trimmed away.
  size_t content_start_ = 0;
  /// Ends the value or literal being read; 0 for a value without quotes.
  char quote_ = 0;
  size_t markup_count_ = 0;
  bool last_tag_was_start_ = false;
  bool script_mode_ = false;
  bool in_start_handler_ = false;

  /// Of the tag or section being read.
  ByteString markup_name_;
  ByteString attribute_name_;
  ByteString attribute_value_;
  XmlNamespaceTable attributes_;
  XmlNamespaceTable open_elements_;
  XmlNamespaceTable namespaces_;

  ByteString xpath_;
  ByteString error_text_;
};

}  // namespace vellumark
