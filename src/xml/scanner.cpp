// The state machine of XmlParser, which finds where text and markup begin and end. It can stop at
// any byte and goes on from there with the next chunk.

#include <algorithm>
#include <iterator>

#include "core/string_util.h"
#include "xml/parser.h"

namespace vellumark {

// What the parser is in the middle of, and with the offsets and the name and value buffers all it
// remembers between chunks. A new state needs a scanner at the same place in kScanners, and
// kSectionBody has to stay last because the table's size is checked against it.
enum class XmlParser::State : uint8_t {
  kText,
  // A state of its own, so that a double-byte character may be split between two chunks.
  kTrailByte,
  kReference,
  kAfterTag,
  /// "<" after white space that is the element's text if an end tag follows.
  kAfterBlankLessThan,
  kAfterLessThan,
  kMarkupName,
  kInStartTag,
  kAttributeName,
  kAfterAttributeName,
  kAfterEquals,
  kValue,
  kEndTagName,
  kAfterEndTagName,
  kEndTagJunk,
  kAfterBang,
  kCommentOpen,
  kCommentBody,
  kCommentDashDash,
  kInstruction,
  kDeclaration,
  kDeclarationLiteral,
  kSectionName,
  kSectionBody,
};

namespace {

// Besides a failed search, this marks a content_start_ that no longer points into the input.
constexpr size_t kNowhere = std::string_view::npos;

// Bytes 0xA1 to 0xDF fall between the two ranges because they are single-byte katakana in
// Shift_JIS. The cast is needed where char is signed, since such bytes would compare as negative.
bool IsShiftJisLead(char c) {
  const auto byte = static_cast<uint8_t>(c);
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xEF);
}

}  // namespace

// Each Step starts with at least one unread byte, which is why scanners may look at
// input_[position_] without a test. A scanner that runs out of input returns Ok in its current
// state and is called again with the next chunk. Each one must either advance or change the state,
// or this loop would not end.
Status XmlParser::Parse(std::string_view data) {
  if (!options.keep_original_text) TrimInput();
  if (!decoder_.Decode(data, input_).ok()) return BadEncoding();
  while (!at_end()) VM_TRY(Step());
  return Status::Ok();
}

Status XmlParser::Finish(bool check_dom) {
  const bool between_markup = state_ == State::kText || state_ == State::kAfterTag;
  // Text at the very end has no "<" after it to flush it, so it is flushed here, before the
  // document is checked.
  if (between_markup) VM_TRY(FlushBeforeMarkup(position_));
  VM_TRY(CheckDocument(check_dom));
  // Tested after CheckDocument, so a fault found there is the one reported when the input also
  // stops inside a tag or a reference.
  if (!between_markup) return SetErrorTextForCode(error::kXmlInvalidEndState);
  if (options.strict_markup && markup_count_ == 0) {
    return SetError(error::kXmlInvalidEndState, "no XML markup was found in input text.");
  }
  markup_count_ = 0;
  return Status::Ok();
}

void XmlParser::TrimInput() {
  // Everything before text_start_ has been reported. An unfinished tag survives, because
  // text_start_ stays at its "<" until EndMarkup moves it. The count is copied first since the
  // loop changes text_start_ as well.
  const size_t count = text_start_;
  input_.RemoveFirst(count);
  // Offsets that lie in the removed part become 0. With text_start_ 10, position_ 15 and
  // tag_start_ 4, the results are 0, 5 and 0.
  for (size_t* at : {&position_, &text_start_, &tag_start_, &token_start_}) {
    *at -= std::min(*at, count);
  }
  if (content_start_ != kNowhere) {
    // Content that began in the removed part can't be cut out any more, so its start is marked as
    // lost, not clamped to a wrong place.
    content_start_ = content_start_ < count ? kNowhere : content_start_ - count;
  }
}

Status XmlParser::Step() {
  // One scanner a state, in the order of State. Plain functions rather than pointers to members,
  // which g++ mistakes for uninitialised data under the sanitizers.
  using Scanner = Status (*)(XmlParser&);
  static constexpr Scanner kScanners[] = {
      [](XmlParser& p) { return p.ScanText(); },
      [](XmlParser& p) { return p.ScanTrailByte(); },
      [](XmlParser& p) { return p.ScanReference(); },
      [](XmlParser& p) { return p.ScanAfterTag(); },
      [](XmlParser& p) { return p.ScanAfterBlankLessThan(); },
      [](XmlParser& p) { return p.ScanAfterLessThan(); },
      [](XmlParser& p) { return p.ScanMarkupName(); },
      [](XmlParser& p) { return p.ScanInStartTag(); },
      [](XmlParser& p) { return p.ScanAttributeName(); },
      [](XmlParser& p) { return p.ScanAfterAttributeName(); },
      [](XmlParser& p) { return p.ScanAfterEquals(); },
      [](XmlParser& p) { return p.ScanValue(); },
      [](XmlParser& p) { return p.ScanEndTagName(); },
      [](XmlParser& p) { return p.ScanAfterEndTagName(); },  // kAfterEndTagName
      [](XmlParser& p) { return p.ScanAfterEndTagName(); },  // kEndTagJunk
      [](XmlParser& p) { return p.ScanAfterBang(); },
      [](XmlParser& p) { return p.ScanComment(); },  // kCommentOpen
      [](XmlParser& p) { return p.ScanComment(); },  // kCommentBody
      [](XmlParser& p) { return p.ScanComment(); },  // kCommentDashDash
      [](XmlParser& p) { return p.ScanInstruction(); },
      [](XmlParser& p) { return p.ScanDeclaration(); },  // kDeclaration
      [](XmlParser& p) { return p.ScanDeclaration(); },  // kDeclarationLiteral
      [](XmlParser& p) { return p.ScanSection(); },      // kSectionName
      [](XmlParser& p) { return p.ScanSection(); },      // kSectionBody
  };
  // This catches a missing or extra entry, but not two entries in the wrong order.
  static_assert(std::size(kScanners) == static_cast<size_t>(State::kSectionBody) + 1);
  return kScanners[static_cast<size_t>(state_)](*this);
}

/// The second byte of a double-byte character, which is never markup.
Status XmlParser::ScanTrailByte() {
  ++position_;
  return Enter(State::kText);
}

/// The "<" decides whether the white space before it was the element's text.
Status XmlParser::ScanAfterBlankLessThan() {
  // position_ stays on the byte after "<", since ScanAfterLessThan has to judge the same byte.
  VM_TRY(input_[position_] == '/' ? FlushText(tag_start_) : FlushWhitespace(tag_start_));
  return Enter(State::kAfterLessThan);
}

Status XmlParser::Enter(State state) {
  state_ = state;
  return Status::Ok();
}

/// Says whether a byte follows the run.
bool XmlParser::SkipRun(CharClass kind) {
  while (!at_end() && Is(input_[position_], kind)) ++position_;
  return !at_end();
}

/// Says whether the terminator was found. It may have begun in an earlier chunk of the token.
bool XmlParser::SkipPast(std::string_view terminator) {
  // With "-->" and a chunk that ended in "--", the search starts two bytes back and finds the end
  // when ">" arrives. The limit at token_start_ keeps the dashes that open "<!-->" from counting
  // as its end.
  const size_t overlap = std::min(terminator.size() - 1, position_ - token_start_);
  const size_t found = input().find(terminator, position_ - overlap);
  position_ = found == kNowhere ? input_.size() : found + terminator.size();
  return found != kNowhere;
}

Status XmlParser::EndMarkup(State next) {
  // Whatever comes next starts after the markup, which also lets TrimInput drop the markup.
  text_start_ = position_;
  return Enter(next);
}

Status XmlParser::FlushText(size_t end) {
  const std::string_view text = Range(text_start_, end);
  text_start_ = end;
  return OnText(text);
}

Status XmlParser::FlushWhitespace(size_t end) {
  const std::string_view text = Range(text_start_, end);
  text_start_ = end;
  return events_ && !text.empty() ? events_->FireIgnorableWhitespace(text) : Status::Ok();
}

// Splits the pending text into the text proper and its trailing white space: "abc  <" gives the
// text "abc" and two ignorable blanks. With preserve_whitespace it all goes out as text and the
// second flush finds an empty range.
Status XmlParser::FlushBeforeMarkup(size_t end) {
  size_t text_end = end;
  if (!options.preserve_whitespace) {
    while (text_end > text_start_ && Is(input_[text_end - 1], kWhitespace)) --text_end;
  }
  VM_TRY(FlushText(text_end));
  return FlushWhitespace(end);
}

/// After a LF. White space stays pending, since only what follows tells whether it is text.
Status XmlParser::FlushLine() {
  size_t end = position_ - 1;
  for (; end > text_start_ && Is(input_[end - 1], kWhitespace); --end) {
    // Everything up to that earlier LF was dealt with when it was read. Stopping here also keeps a
    // long run of blank lines from being walked again for each line.
    if (input_[end - 1] == '\n') return Status::Ok();
  }
  // The LF itself stays pending and goes out with the next line: "ab\ncd\n" gives "ab", then
  // "\ncd", and the last LF waits.
  return FlushText(end);
}

Status XmlParser::ScanText() {
  // Lead bytes matter only while the decoder has no encoding.
  const bool double_byte = options.double_byte && decoder_.encoding() == XmlEncoding::kNone;
  const char* stop = std::find_if(input_.begin() + position_, input_.end(), [&](char c) {
    return c == '<' || c == '&' || c == '\n' || (double_byte && IsShiftJisLead(c));
  });
  position_ = static_cast<size_t>(stop - input_.begin());
  // The text read so far stays pending from text_start_, so a run without line ends is not cut at
  // the chunk's edge.
  if (at_end()) return Status::Ok();

  switch (input_[position_++]) {
    case '\n':
      return FlushLine();
    case '&':
      token_start_ = position_;
      return_state_ = State::kText;
      return Enter(State::kReference);
    case '<':
      tag_start_ = position_ - 1;
      ++markup_count_;
      VM_TRY(FlushBeforeMarkup(tag_start_));
      return Enter(State::kAfterLessThan);
    default:
      // The search stops at nothing else, so this is a lead byte.
      return Enter(State::kTrailByte);
  }
}

Status XmlParser::ScanAfterTag() {
  if (!SkipRun(kWhitespace)) return Status::Ok();
  const bool markup_follows = input_[position_] == '<';
  // In "<a>  </a>" the blanks are the element's text, in "<a>  <b>" they are not, and the byte
  // after "<" may be in the next chunk. The decision is left to kAfterBlankLessThan.
  if (options.preserve_whitespace && markup_follows && last_tag_was_start_) {
    tag_start_ = position_++;
    ++markup_count_;
    return Enter(State::kAfterBlankLessThan);
  }
  // Otherwise the white space stays pending and becomes the start of the text: "<a>  hi" gives "
  // hi" with preserve_whitespace, and "hi" after two ignorable blanks without it.
  if (markup_follows || !options.preserve_whitespace) VM_TRY(FlushWhitespace(position_));
  return Enter(State::kText);
}

// Needs the byte after the name before it can act, since the ";" is optional here and
// DecodeEntityReference is told whether it was there. For "&#65;" the name is "#65".
Status XmlParser::ScanReference() {
  while (SkipRun(kNameChar) && input_[position_] == '#') ++position_;
  if (at_end()) return Status::Ok();
  const std::string_view name = Range(token_start_, position_);
  const bool terminated = input_[position_] == ';';
  if (terminated) ++position_;

  const bool in_text = return_state_ == State::kText;
  // The text before the "&" goes out first to keep the order: "a&amp;b" is reported as "a", "&"
  // and "b".
  if (in_text) VM_TRY(FlushText(token_start_ - 1));
  ByteString value;
  VM_TRY(DecodeEntityReference(name, terminated, value));
  if (in_text) {
    text_start_ = position_;
    VM_TRY(OnText(value));
  } else {
    // The value goes straight to the buffer and is not scanned, so a quote that came from a
    // reference can't end the attribute.
    attribute_value_.Append(value);
  }
  return Enter(return_state_);
}

// Makes the "<" and what was read after it part of the text. position_ is not moved back, because
// ScanText would stop at the same "<" again and never get past it.
Status XmlParser::TreatMarkupAsText() {
  text_start_ = tag_start_;
  return Enter(State::kText);
}

Status XmlParser::ScanAfterLessThan() {
  const char c = input_[position_];
  if (Is(c, kNameStart) || c == '!' || c == '/' || c == '?') return Enter(State::kMarkupName);
  if (checks_reserved() && options.validate_less_than_sign) {
    return SetError(error::kXmlInvalidMarkup, "Unescaped character < in the XML");
  }
  return TreatMarkupAsText();
}

Status XmlParser::ScanMarkupName() {
  if (!SkipRun(kNameChar)) return Status::Ok();
  const std::string_view name = Range(tag_start_ + 1, position_);
  const char c = input_[position_];
  // An empty name before "/" means "</". In "<br/>" the name is "br", so the "/" belongs to a
  // start tag.
  const bool is_start_tag = c != '?' && c != '!' && !(c == '/' && name.empty());
  // In script mode "i<n;" is text. End tags are still recognised, or nothing could close the
  // script.
  if (is_start_tag && script_mode_) return TreatMarkupAsText();

  token_start_ = ++position_;
  if (c == '?') return Enter(State::kInstruction);
  if (c == '!') return Enter(State::kAfterBang);
  if (!is_start_tag) return Enter(State::kEndTagName);
  markup_name_.Assign(name);
  return c == '>' ? EndStartTag() : Enter(State::kInStartTag);
}

Status XmlParser::EndStartTag() {
  // Needs position_ just past the ">". The "/" counts only directly before it, as in "<br/>", and
  // the element is then ended at once.
  const bool is_empty = input_[position_ - 2] == '/';
  VM_TRY(OnStartTagEnd(is_empty));
  if (is_empty) VM_TRY(OnEndTag(true));
  return EndMarkup(State::kAfterTag);
}

Status XmlParser::BadAttributeName(char c) {
  return SetError(error::kXmlInvalidMarkup,
                  Concat("Invalid character ", c, " used as the Attribute Name"));
}

Status XmlParser::ScanInStartTag() {
  if (!SkipRun(kWhitespace)) return Status::Ok();
  token_start_ = position_;
  const char c = input_[position_++];
  // The "/" is passed over in the same state; if ">" comes next, EndStartTag looks back and finds
  // it.
  if (c == '/') return Status::Ok();
  if (c == '>') return EndStartTag();
  if (checks_reserved() && !Is(c, kNameStart)) return BadAttributeName(c);
  return Enter(State::kAttributeName);
}

Status XmlParser::ScanAttributeName() {
  if (!SkipRun(kNameChar)) return Status::Ok();
  const char c = input_[position_];
  if (c != '=' && c != '/' && c != '>' && !Is(c, kWhitespace)) {
    ++position_;
    // Without the check the byte becomes part of the name, since token_start_ stays where it was.
    return checks_reserved() ? BadAttributeName(c) : Status::Ok();
  }
  // The name is copied because a reference in the value will reuse token_start_. The value is
  // emptied here so that an attribute without "=" ends up with an empty one.
  attribute_name_.Assign(Range(token_start_, position_));
  attribute_value_.Resize(0);
  return Enter(State::kAfterAttributeName);
}

Status XmlParser::ScanAfterAttributeName() {
  if (!SkipRun(kWhitespace)) return Status::Ok();
  if (input_[position_] == '=') {
    ++position_;
    return Enter(State::kAfterEquals);
  }
  // The byte is not consumed, so that ScanInStartTag sees a ">" or the start of the next
  // attribute.
  VM_TRY(OnAttributeEnd());
  return Enter(State::kInStartTag);
}

Status XmlParser::ScanAfterEquals() {
  if (!SkipRun(kWhitespace)) return Status::Ok();
  const char c = input_[position_];
  if (c == '>' && options.strict_markup) return SetErrorTextForCode(error::kXmlInvalidMarkup);
  // A zero quote_ tells ScanValue that the value is unquoted.
  quote_ = c == '"' || c == '\'' ? c : '\0';
  if (quote_) ++position_;
  return Enter(State::kValue);
}

Status XmlParser::ScanValue() {
  const size_t start = position_;
  const char* stop = std::find_if(input_.begin() + start, input_.end(), [this](char c) {
    return c == '&' || (quote_ ? c == quote_ : c == '>' || Is(c, kWhitespace));
  });
  position_ = static_cast<size_t>(stop - input_.begin());
  // The value is gathered in parts, since this runs again after each reference and each chunk:
  // "a&lt;b" is built from "a", "<" and "b".
  attribute_value_.Append(Range(start, position_));
  if (at_end()) return Status::Ok();

  if (*stop == '&') {
    token_start_ = ++position_;
    return_state_ = State::kValue;
    return Enter(State::kReference);
  }
  if (quote_) {
    ++position_;
  } else if (*stop == '>' && stop[-1] == '/' && attribute_value_.EndsWith("/")) {
    attribute_value_.Resize(attribute_value_.size() - 1);
  }
  VM_TRY(OnAttributeEnd());
  return Enter(State::kInStartTag);
}

Status XmlParser::ScanEndTagName() {
  // The equal offsets mean that no byte of the name has been read yet, so a name split between
  // chunks is not judged again in its middle.
  if (position_ == token_start_ && !Is(input_[position_], kNameStart)) return TreatMarkupAsText();
  if (!SkipRun(kNameChar)) return Status::Ok();
  markup_name_.Assign(Range(token_start_, position_));
  return Enter(State::kAfterEndTagName);
}

Status XmlParser::ScanAfterEndTagName() {
  if (state_ == State::kEndTagJunk) {
    if (options.strict_markup) return SetErrorTextForCode(error::kXmlInvalidMarkup);
    return SkipPast(">") ? EndMarkup(State::kText) : Status::Ok();
  }
  if (!SkipRun(kWhitespace)) return Status::Ok();
  const char c = input_[position_++];
  // The element is ended before the byte after its name is judged, so with strict_markup the error
  // for trailing junk comes after the end tag was handled.
  VM_TRY(OnEndTag(false));
  return c == '>' ? EndMarkup(State::kAfterTag) : Enter(State::kEndTagJunk);
}

Status XmlParser::ScanAfterBang() {
  const char c = input_[position_++];
  if (c == '-') return Enter(State::kCommentOpen);
  if (c == '>') return EndMarkup(State::kAfterTag);
  // token_start_ still points just after the "!", so the declaration's text includes this byte.
  // With html_comments "<![if x]>" is such a declaration and ends at its first ">".
  if (c != '[' || options.html_comments) return Enter(State::kDeclaration);
  token_start_ = position_;
  return Enter(State::kSectionName);
}

Status XmlParser::ScanComment() {
  if (state_ == State::kCommentOpen) {
    // A single dash makes it a declaration: "<!-x>" is reported with the text "-x".
    if (input_[position_++] != '-') return Enter(State::kDeclaration);
    token_start_ = position_;
    return Enter(State::kCommentBody);
  }
  if (state_ == State::kCommentDashDash) {
    // Outside html_comments a "--" inside a comment is an error, so "<!--a--b-->" fails at the
    // "b". With html_comments the search is for the whole "-->" and such dashes are allowed.
    if (input_[position_++] != '>') return SetErrorTextForCode(error::kXmlInvalidMarkup);
  } else if (!options.html_comments) {
    return SkipPast("--") ? Enter(State::kCommentDashDash) : Status::Ok();
  } else if (!SkipPast("-->")) {
    return Status::Ok();
  }
  // Both ways lead here with position_ just past "-->". For "<!--hi-->" at offset 0 the token
  // starts at 4 and position_ is 9, so the text is bytes 4 and 5.
  if (events_) VM_TRY(events_->FireComment(Range(token_start_, position_ - 3)));
  return EndMarkup(State::kAfterTag);
}

Status XmlParser::ScanInstruction() {
  if (!SkipPast(options.strict_markup ? "?>" : ">")) return Status::Ok();
  VM_TRY(OnProcessingInstruction(Range(token_start_, position_ - 2)));
  return EndMarkup(State::kAfterTag);
}

Status XmlParser::ScanDeclaration() {
  if (state_ == State::kDeclarationLiteral) {
    return SkipPast({&quote_, 1}) ? Enter(State::kDeclaration) : Status::Ok();
  }
  const char c = input_[position_++];
  if (c == '[' || c == '"' || c == '\'') {
    // quote_ holds the byte that ends the literal. A ">" inside quotes or brackets therefore
    // doesn't end the declaration, as in "<!DOCTYPE a [<!ELEMENT b ANY>]>".
    quote_ = c == '[' ? ']' : c;
    return Enter(State::kDeclarationLiteral);
  }
  if (c != '>') return Status::Ok();
  if (events_) VM_TRY(events_->FireDeclaration(Range(token_start_, position_ - 1)));
  return EndMarkup(State::kAfterTag);
}

Status XmlParser::ScanSection() {
  if (state_ == State::kSectionName) {
    if (!SkipPast("[")) return Status::Ok();
    // Copied because token_start_ moves on to the body, which may take many chunks to arrive.
    markup_name_.Assign(StringUtil::Trim(Range(token_start_, position_ - 1), " "));
    token_start_ = position_;
    return Enter(State::kSectionBody);
  }
  if (!SkipPast("]]>")) return Status::Ok();
  VM_TRY(OnSection(markup_name_, Range(token_start_, position_ - 3)));
  // Going on as text, not as after a tag, makes white space behind the section count as text when
  // preserve_whitespace is set.
  return EndMarkup(State::kText);
}

}  // namespace vellumark
