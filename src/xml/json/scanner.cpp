// The state machine of JsonParser. A state that leaves position_ alone hands its byte to the next.

#include <new>

#include "core/string_util.h"
#include "core/unicode.h"
#include "xml/json/parser.h"

namespace vellumark {

// The state lives on from one Input to the next. kStart has to remain first, because the
// initializer of state_ and Reset rely on its value 0.
enum class JsonParser::State : uint8_t {
  kStart,
  kBeforeDocument,
  kBeforeKey,
  kAfterKey,
  kBeforeValue,
  kAfterValue,
  kKey,
  kString,
  kNumber,
  kKeyword,
  kAfterSlash,
  kLineComment,
  kBlockComment,
  // Inside a block comment, directly after a star.
  kBlockCommentStar,
  kAfterDocument,
  kBetweenDocuments,
  kRecordStart,
  kRecordEnd,
};

namespace {

// The length of "false". ScanBareValue gives up on a longer word at once instead of collecting
// input until it ends.
constexpr size_t kLongestKeyword = 5;

bool IsWhitespace(char c) { return IsBlank(c) || c == '\f'; }
// What may end a bare value inside a container, besides white space. The slash begins a comment.
bool IsTerminator(char c) { return c == ',' || c == '/' || c == ']' || c == '}'; }
bool IsNumberChar(char c) {
  return IsDigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

}  // namespace

Status JsonParser::Input(std::string_view text) {
  // A caller that hands in a document gets a result for it, whatever the document holds.
  try {
    return Run(text);
  } catch (const std::bad_alloc&) {
    return SetError(error::kJsonCannotGrow, "Out of memory while reading JSON.");
  }
}

Status JsonParser::Run(std::string_view text) {
  // RFC 8259 section 8.1 lets a parser ignore a byte order mark before the text, as some
  // writers of UTF-8 put one there.
  if (input_.empty() && position_ == 0 && text.starts_with(kUtf8Bom)) {
    text.remove_prefix(kUtf8Bom.size());
  }
  // The loop ends because a step that does not advance position_ moves to a state that will.
  input_.Append(text);
  while (position_ < input_.size()) VM_TRY(Step());
  if (!options.build_dom || !options.keep_input) {
    // Drops what has been consumed but keeps an unfinished token: after the chunk "ab with its
    // opening quote, token_start_ is at that quote and the next chunk continues the string. With a
    // tree and keep_input, the text stays whole, since nodes hold offsets into it.
    input_.RemoveFirst(token_start_);
    position_ -= token_start_;
    token_start_ = 0;
  }
  return Status::Ok();
}

Status JsonParser::Enter(State state) {
  state_ = state;
  return Status::Ok();
}

Status JsonParser::InvalidMarkup() {
  return SetError(error::kJsonInvalidMarkup, "Invalid JSON markup.");
}

// The view points into input_, so it has to be used or copied before input_ changes.
std::string_view JsonParser::TakeToken() {
  const std::string_view token = input_.view().substr(token_start_, position_ - token_start_);
  token_start_ = position_;
  return token;
}

Status JsonParser::Step() {
  // These states return before token_start_ is set, because their token began in an earlier step
  // and may span several chunks.
  if (state_ == State::kKey || state_ == State::kString) return ScanString();
  if (state_ == State::kNumber || state_ == State::kKeyword) return ScanBareValue();

  token_start_ = position_;
  const char c = input_[position_];
  switch (state_) {
    case State::kStart:
      if (c != '(' && c != '\xFF') {
        const bool framed = options.record_mode == JsonRecordMode::kDelimited;
        // The byte is not consumed, so the next step sees it again in the new state.
        return Enter(framed ? State::kRecordStart : State::kBeforeDocument);
      }
      wrapped_ |= c == '(';
      ++position_;
      return Status::Ok();
    case State::kAfterSlash:
    case State::kLineComment:
    case State::kBlockComment:
    case State::kBlockCommentStar:
      return ScanComment(c);
    case State::kAfterDocument:
    case State::kBetweenDocuments:
      return ScanAfterDocument(c);
    case State::kRecordStart:
      return ScanRecordStart(c);
    case State::kRecordEnd:
      return ScanRecordEnd(c);
    default:
      return StepBetweenTokens();
  }
}

Status JsonParser::StepBetweenTokens() {
  const char c = input_[position_];
  if (c == '/') return StartComment();
  // From here on, position_ is one past `c`, which the handlers below rely on.
  ++position_;
  if (IsWhitespace(c)) {
    while (position_ < input_.size() && IsWhitespace(input_[position_])) ++position_;
    // White space that is split between two chunks is reported in two calls.
    return FireIgnorableWhitespace(TakeToken());
  }
  switch (state_) {
    case State::kBeforeDocument:
      VM_TRY(FireStartDocument());
      // Creates the root before the kind of value is known; OpenContainer or EndScalar fills in
      // the type.
      if (options.build_dom) AddNode();
      return ScanValueStart(c);
    case State::kBeforeKey:
      // Covers both {} and a trailing comma, as in {"a":1,}: either way StartItem has prepared a
      // member that did not come.
      if (c == '}') return CloseContainer(JsonType::kObject, /*item_unused=*/true);
      return c == '"' ? Enter(State::kKey) : InvalidMarkup();
    case State::kAfterKey:
      return c == ':' ? Enter(State::kBeforeValue) : InvalidMarkup();
    case State::kBeforeValue:
      // This state also follows a colon, but in {"a":] the innermost container is an object, and
      // CloseContainer rejects the bracket.
      if (c == ']') return CloseContainer(JsonType::kArray, /*item_unused=*/true);
      return ScanValueStart(c);
    default:
      return ScanAfterValue(c);
  }
}

Status JsonParser::ScanValueStart(char c) {
  if (c == '"') return Enter(State::kString);
  if (c == '{' || c == '[') {
    VM_TRY(OpenContainer(c == '{' ? JsonType::kObject : JsonType::kArray));
    return Enter(c == '{' ? State::kBeforeKey : State::kBeforeValue);
  }
  // Gives the byte back, so that ScanBareValue tests it too. A byte that can begin no value, such
  // as the comma in [,1], leaves an empty keyword there and is rejected.
  --position_;
  return Enter(IsNumberChar(c) ? State::kNumber : State::kKeyword);
}

Status JsonParser::ScanAfterValue(char c) {
  if (c == ']') return CloseContainer(JsonType::kArray, /*item_unused=*/false);
  if (c == '}') return CloseContainer(JsonType::kObject, /*item_unused=*/false);
  if (c != ',') return InvalidMarkup();
  // Prepares the next item at once. If a closing bracket follows instead, CloseContainer drops it
  // again.
  VM_TRY(StartItem());
  return Enter(containers_.back() == JsonType::kObject ? State::kBeforeKey : State::kBeforeValue);
}

Status JsonParser::ScanString() {
  while (position_ < input_.size()) {
    const char c = input_[position_++];
    if (escaped_ != 0) {
      // After a backslash, 'u' covers four more bytes, counted down from 4 to 0, and another byte
      // is covered alone. A covered quote does not end the string. The count is a member, so an
      // escape may be split between chunks.
      escaped_ = escaped_ > 0 ? escaped_ - 1 : c == 'u' ? 4 : 0;
    } else if (c == '\\') {
      escaped_ = -1;
    } else if (c == '"') {
      if (state_ == State::kString) return EndScalar(JsonType::kString);
      // The key arrives with its quotes unless strip_quotes is set. StartItem has already added
      // the node that gets this name.
      const ByteString key = DecodeValue(TakeToken());
      if (current_) current_->name.Assign(key);
      VM_TRY(StartElement(key));
      return Enter(State::kAfterKey);
    }
  }
  return Status::Ok();
}

Status JsonParser::ScanBareValue() {
  const bool top_level = containers_.empty();
  const auto ends_value = [&](char c) {
    // At the top level, just white space ends a keyword; inside a container, a comma, slash or
    // closing bracket does too.
    return IsWhitespace(c) || (!top_level && IsTerminator(c));
  };
  for (; position_ < input_.size(); ++position_) {
    const char c = input_[position_];
    if (state_ == State::kNumber ? !IsNumberChar(c) : ends_value(c)) break;
  }
  // Does not use TakeToken, since the value may go on in the next chunk and token_start_ must then
  // stay.
  const std::string_view token = input_.view().substr(token_start_, position_ - token_start_);
  if (state_ == State::kKeyword && token.size() > kLongestKeyword) return InvalidMarkup();
  // Nothing else could end a top-level value, so the end of the text does.
  if (!top_level && position_ == input_.size()) return Status::Ok();

  if (state_ == State::kNumber) {
    // Rejects 12x inside a container. The return above guarantees that there is a byte at
    // position_.
    if (!top_level && !ends_value(input_[position_])) return InvalidMarkup();
    return EndScalar(JsonType::kNumber);
  }
  // TRUE is accepted inside a container but not as a whole document.
  const ByteString keyword = top_level ? ByteString(token) : StringUtil::ToLower(token);
  if (keyword == "true" || keyword == "false") return EndScalar(JsonType::kBoolean);
  return keyword == "null" ? EndScalar(JsonType::kNull) : InvalidMarkup();
}

Status JsonParser::EndScalar(JsonType type) {
  const ByteString text = DecodeValue(TakeToken());
  last_type_ = type;
  if (current_) {
    current_->type = type;
    current_->text.Assign(text);
  }
  VM_TRY(FireCharacters(text));
  // A top-level scalar has no element of its own, so there is none to close.
  if (containers_.empty()) return EndDocument();
  VM_TRY(InsideBracket() ? FireEndElement("") : CloseValue(type));
  return Enter(State::kAfterValue);
}

Status JsonParser::CloseContainer(JsonType type, bool item_unused) {
  // Rejects mismatched brackets such as [}. The states that lead here occur inside a container, so
  // there is a last entry.
  if (containers_.back() != type) return InvalidMarkup();
  // The pop comes before the InsideBracket test below, which asks about the enclosing container.
  containers_.pop_back();
  // Changes together with containers_, before a hook can fail and return early.
  state_ = containers_.empty() ? State::kAfterDocument : State::kAfterValue;
  // For [1,] this removes the second item, which makes the array itself current again for
  // CloseValue.
  if (item_unused) VM_TRY(DropItem(type));
  // With bracket names, {"a":[]} ends as "]", "a", "}", "json": the bracket first, then the
  // element around it.
  if (names_brackets()) VM_TRY(EndElement(type == JsonType::kArray ? "]" : "}"));
  last_type_ = type;
  if (!InsideBracket()) VM_TRY(CloseValue(type));
  return containers_.empty() ? EndDocument() : Status::Ok();
}

Status JsonParser::EndDocument() {
  if (options.record_mode == JsonRecordMode::kDelimited) {
    state_ = State::kRecordEnd;
    // With an end delimiter, ScanRecordEnd reports the end of the document once the delimiter is
    // complete.
    if (!options.record_end.empty()) return Status::Ok();
  } else {
    const bool single = options.record_mode == JsonRecordMode::kOneDocument;
    state_ = single ? State::kAfterDocument : State::kBetweenDocuments;
  }
  return FireEndDocument();
}

Status JsonParser::StartComment() {
  ++position_;
  // One field is enough, because comments do not nest.
  return_state_ = state_;
  return Enter(State::kAfterSlash);
}

Status JsonParser::ScanComment(char c) {
  ++position_;
  if (state_ == State::kAfterSlash) {
    if (c == '*') return Enter(State::kBlockComment);
    return c == '/' ? Enter(State::kLineComment) : InvalidMarkup();
  }
  // A line comment ends at a line feed; a carriage return alone does not end it.
  if (state_ == State::kLineComment) return Enter(c == '\n' ? return_state_ : state_);
  if (state_ == State::kBlockCommentStar && c == '/') return Enter(return_state_);
  return Enter(c == '*' ? State::kBlockCommentStar : State::kBlockComment);
}

Status JsonParser::ScanAfterDocument(char c) {
  if (c == ')' && wrapped_) {
    ++position_;
    wrapped_ = false;
    // After the closing parenthesis no further document is accepted, even in a mode that reads
    // several.
    return Enter(State::kAfterDocument);
  }
  if (state_ == State::kBetweenDocuments && !IsWhitespace(c)) {
    // The tree of the last document stays available until the first byte after it that is not
    // white space. That byte is not consumed here and goes on to the next document or its start
    // delimiter.
    DeleteTree();
    const bool framed = options.record_mode == JsonRecordMode::kDelimited;
    return Enter(framed ? State::kRecordStart : State::kBeforeDocument);
  }
  if (c == '/') return StartComment();
  ++position_;
  if (IsWhitespace(c) || options.ignore_trailing_content) return Status::Ok();
  return SetError(error::kJsonInvalidMarkup,
                  "Unexpected content found after end of JSON document.");
}

/// White space may precede a delimiter, unless the delimiter begins with that byte.
Status JsonParser::MatchDelimiter(char c, std::string_view delimiter, std::string_view which) {
  ++position_;
  if (c == delimiter[delimiter_matched_]) {
    ++delimiter_matched_;
  } else if (delimiter_matched_ > 0 || !IsWhitespace(c)) {
    return SetError(error::kJsonInvalidMarkup,
                    Concat("Invalid record ", which, " delimiter found."));
  }
  return Status::Ok();
}

Status JsonParser::ScanRecordStart(char c) {
  if (delimiter_matched_ < options.record_start.size()) {
    return MatchDelimiter(c, options.record_start, "start");
  }
  // The start and end delimiters share this counter, so it has to be back at 0 before the other
  // one is matched. An empty delimiter comes straight here.
  delimiter_matched_ = 0;
  return Enter(State::kBeforeDocument);
}

Status JsonParser::ScanRecordEnd(char c) {
  if (delimiter_matched_ < options.record_end.size()) {
    VM_TRY(MatchDelimiter(c, options.record_end, "end"));
    // Reports the end with the last byte of the delimiter, without waiting for more input. The
    // byte after it then resets the counter below.
    return delimiter_matched_ == options.record_end.size() ? FireEndDocument() : Status::Ok();
  }
  delimiter_matched_ = 0;
  return Enter(State::kBetweenDocuments);
}

}  // namespace vellumark
