/*
 * Builds objects from the lexer's tokens by recursive descent, for whole indirect objects as well
 * as for bare values. The main difficulty is that an integer may be a number or the start of a
 * reference such as "12 0 R": arrays hold tokens back, dictionary entries read one token ahead,
 * and values outside a container seek back. Containers gather their contents at the end of lists
 * shared by the whole parser, which work as stacks. Nesting is counted in the shared ParseLimits,
 * so it adds up across parsers that use the same one.
 */
#include "pdf/parser/object_parser.h"

#include <span>
#include <utility>

#include "pdf/objects/characters.h"

namespace vellumark {
namespace {

/// Counts one level of nesting for the length of a scope.
class Level {
 public:
  // The count goes up even when the level turns out to be too deep, and the destructor takes it
  // back in either case. Depth 500 is still accepted and 501 is not.
  explicit Level(ParseLimits& limits) : depth_(++limits.depth) {}
  ~Level() { --depth_; }

  bool too_deep() const { return depth_ > ParseLimits::kMaxDepth; }

 private:
  int& depth_;
};

bool FollowsObjectId(const Token& token) {
  return token.type == TokenType::kR || token.type == TokenType::kObj;
}

/// The end of a list that one container fills, and gives back when the container is read.
template <typename List>
class ListTail {
 public:
  // Remembers where this container's part begins. If an outer array has gathered 3 items when an
  // inner one starts, the inner one owns index 3 onwards, and the list is back at 3 items when it
  // ends. Copying is ruled out because a second destructor would erase again.
  explicit ListTail(List& list) : list_(list), start_(list.size()) {}
  ListTail(const ListTail&) = delete;
  ListTail& operator=(const ListTail&) = delete;
  // Runs on error returns too, so a failed inner container leaves nothing behind in the outer
  // one's part.
  ~ListTail() { list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(start_), list_.end()); }

  // The span points into the list, so take it after the last push; growth of the list could move
  // the items.
  std::span<typename List::value_type> items() { return std::span(list_).subspan(start_); }

 private:
  List& list_;
  size_t start_;
};

void Place(PdfObject& object, const Token& first, const Token& last) {
  object.set_input_offset(first.offset);
  object.set_trailing_text(last.trailing.view());
}

}  // namespace

template <typename T>
PdfObject* ObjectParser::MakeScalar(const Token& token) {
  T& scalar = file_.Adopt<T>();
  scalar.SetRawText(token.text.view());
  Place(scalar, token, token);
  return &scalar;
}

PdfObject* ObjectParser::MakeReference(ObjectId id, const Token& r) {
  // The recorded offset is that of the "R", not of the number: for "12 0 R" at offset 100 it is
  // 105.
  PdfReference& reference = PdfReference::Create(file_, id);
  Place(reference, r, r);
  return &reference;
}

// Does what arrays and dictionaries have in common, while `fill` reads the contents and leaves the
// token that ended them in `closing`. The white space behind the opening token becomes the lead
// text, that behind the closing one the trailing text.
template <typename T>
Status ObjectParser::ParseContainer(const Token& opening, Status (ObjectParser::*fill)(T&, Token&),
                                    PdfObject*& out) {
  const Level level(limits_);
  if (level.too_deep()) return BadObject();
  T& container = T::Create(file_);
  container.set_lead_text(opening.trailing.view());
  Token closing;
  VM_TRY((this->*fill)(container, closing));
  Place(container, opening, closing);
  out = &container;
  return Status::Ok();
}

// Expects the first token of the value. A scalar needs no further reading; a container is read
// through its closing token. An "R" or "obj" that arrives here has no two integers before it.
Status ObjectParser::ParseValue(const Token& token, PdfObject*& out) {
  switch (token.type) {
    case TokenType::kName:
      out = MakeScalar<PdfName>(token);
      break;
    case TokenType::kNumber:
      out = MakeScalar<PdfNumber>(token);
      break;
    case TokenType::kString:
      out = MakeScalar<PdfString>(token);
      break;
    case TokenType::kBoolean:
      out = MakeScalar<PdfBoolean>(token);
      break;
    case TokenType::kNull:
      out = MakeScalar<PdfNull>(token);
      break;
    case TokenType::kBeginArray:
      return ParseContainer(token, &ObjectParser::ParseArray, out);
    case TokenType::kBeginDictionary:
      return ParseContainer(token, &ObjectParser::ParseDictionary, out);
    case TokenType::kR:
    case TokenType::kObj:
      return lexer_.Fail(error::kBadReference, "Invalid reference.");
    case TokenType::kEndOfData:
      return lexer_.FailAtEnd();
    default:
      return BadObject();
  }
  return Status::Ok();
}

/// A reference, or an indirect object that a writer has put inside a container.
Status ObjectParser::ParseNumbered(ObjectId id, const Token& keyword, PdfObject*& out) {
  if (keyword.type == TokenType::kR) {
    out = MakeReference(id, keyword);
    return Status::Ok();
  }
  // A separate pointer is needed because the output parameter is a reference to a pointer of the
  // derived type.
  PdfIndirectObject* object = nullptr;
  VM_TRY(ParseIndirectObject(id, keyword, object));
  out = object;
  return Status::Ok();
}

// For "[1 2 3 0 R 4]", the 3 pushes out the 1 and the 0 pushes out the 2, so that "R" finds 3 and
// 0 held. The 4 is released at the bracket, which gives 1, 2, a reference to 3 0, and 4.
Status ObjectParser::ParseArray(PdfArray& array, Token& token) {
  ListTail tail(items_);
  // Up to two integers are held back, since an "R" may yet make a reference of them.
  Token held[2];
  int held_count = 0;
  const auto release_first = [&] {
    items_.push_back(MakeScalar<PdfNumber>(held[0]));
    std::swap(held[0], held[1]);
    --held_count;
  };
  for (;;) {
    VM_TRY(lexer_.NextSkippingComments(token));
    if (token.IsInteger()) {
      if (held_count == 2) release_first();
      std::swap(held[held_count++], token);
      continue;
    }
    PdfObject* item = nullptr;
    if (held_count == 2 && FollowsObjectId(token)) {
      held_count = 0;
      VM_TRY(ParseNumbered({held[0].GetInteger(), held[1].GetInteger()}, token, item));
    } else {
      while (held_count > 0) release_first();
      // The held integers are released before this test, or an array that ends in numbers would
      // lose them. The end of the data closes an array just as a bracket does.
      if (token.type == TokenType::kEndArray || token.type == TokenType::kEndOfData) break;
      VM_TRY(ParseValue(token, item));
    }
    items_.push_back(item);
  }
  array.AppendAll(tail.items());
  return Status::Ok();
}

/// Starts at `token` and leaves there the one that follows the value.
Status ObjectParser::ParseEntryValue(Token& token, PdfObject*& out) {
  if (!token.IsInteger()) {
    VM_TRY(ParseValue(token, out));
    return lexer_.NextSkippingComments(token);
  }
  const Token first = std::move(token);
  VM_TRY(lexer_.NextSkippingComments(token));
  // One integer before "R" or "obj" is not enough; ParseValue reports this as an invalid
  // reference.
  if (FollowsObjectId(token)) return ParseValue(token, out);
  // In "/Length 45 >>" the ">>" has already been read, so the token that follows is in place and
  // nothing more may be read.
  if (!token.IsInteger()) return ParseValue(first, out);

  const ObjectId id{first.GetInteger(), token.GetInteger()};
  VM_TRY(lexer_.NextSkippingComments(token));
  // Two integers in a row must belong to a reference or an indirect object, since an entry has a
  // single value. "/A 1 2 /B" is therefore an error, though the same numbers are fine in an array.
  if (!FollowsObjectId(token)) return BadObject();
  VM_TRY(ParseNumbered(id, token, out));
  return lexer_.NextSkippingComments(token);
}

Status ObjectParser::ParseDictionary(PdfDictionary& dictionary, Token& token) {
  const auto at_end = [&token] {
    return token.type == TokenType::kEndDictionary || token.type == TokenType::kEndOfData;
  };
  constexpr size_t kUsualCount = 16;
  // Erasing a tail keeps the capacity, so this reservation serves the later dictionaries of the
  // same parser too.
  if (entries_.capacity() == 0) entries_.reserve(kUsualCount);
  ListTail tail(entries_);
  VM_TRY(lexer_.NextSkippingComments(token));
  while (!at_end()) {
    if (token.type != TokenType::kName) return BadObject();
    // Decoded into a string of its own, because the next read overwrites the token.
    CompactString key = PdfName::DecodeText(token.text.view());
    VM_TRY(lexer_.NextSkippingComments(token));
    // A last key without a value is dropped: "<< /A 1 /B >>" yields just A.
    if (at_end()) break;
    PdfObject* value = nullptr;
    VM_TRY(ParseEntryValue(token, value));
    // Repeated keys are not sorted out here; they go to AssignEntries in the order they were read.
    entries_.emplace_back(std::move(key), *value);
  }
  dictionary.AssignEntries(tail.items());
  return Status::Ok();
}

/// Outside a container, where what follows a number belongs to somebody else unless it makes a
/// reference of it.
Status ObjectParser::ParseWholeValue(const Token& token, PdfObject*& out) {
  // "12 0 R" becomes a reference, while for "12 34" the value is 12 and the lexer returns to just
  // before 34. The look ahead uses raw reads, which return no error when foreign text follows.
  if (token.IsInteger()) {
    const int64_t behind = lexer_.position();
    Token generation;
    generation.type = TokenType::kNumber;
    // Copied, since the view ends with the next call to the lexer.
    generation.text.Assign(lexer_.ReadWord());
    lexer_.ReadWhiteSpace();
    if (generation.IsInteger() && lexer_.Peek() == 'R') {
      Token r;
      VM_TRY(lexer_.Next(r));
      return ParseNumbered({token.GetInteger(), generation.GetInteger()}, r, out);
    }
    lexer_.Seek(behind);
  }
  return ParseValue(token, out);
}

Status ObjectParser::ReadObject(PdfObject*& out) {
  out = nullptr;
  Token token;
  VM_TRY(lexer_.NextSkippingComments(token));
  // Without a value the result is OK and null, which callers have to tell apart from an object.
  return token.type == TokenType::kEndOfData ? Status::Ok() : ParseWholeValue(token, out);
}

// Takes two tokens whatever they are, and does not skip comments. For "7 0 obj" the lexer is left
// before "obj", which the caller reads next.
Status ObjectParser::ReadObjectId(std::optional<ObjectId>& out) {
  out.reset();
  Token number;
  Token generation;
  VM_TRY(lexer_.Next(number));
  VM_TRY(lexer_.Next(generation));
  if (number.IsInteger() && generation.IsInteger()) {
    out = ObjectId{number.GetInteger(), generation.GetInteger()};
  }
  return Status::Ok();
}

Status ObjectParser::ParseIndirectValue(PdfObject*& out) {
  Token token;
  VM_TRY(lexer_.NextSkippingComments(token));
  // An object with nothing in it counts as null. The keyword is given back for ReadEndObj to
  // consume.
  if (token.type == TokenType::kEndObj) {
    lexer_.Seek(token.offset);
    out = &PdfNull::Create(file_);
    return Status::Ok();
  }
  VM_TRY(ParseWholeValue(token, out));
  if (lexer_.Peek() == Lexer::kEnd) return lexer_.FailAtEnd();

  while (lexer_.Peek() == '%') VM_TRY(lexer_.Next(token));
  const int64_t start = lexer_.position();
  // Read as raw bytes, since a token would also take the white space behind it, and that may
  // already be stream data. Only the beginning has to match, and the seek goes exactly 6 bytes
  // past the start, even if data follows without a break.
  const bool is_stream = lexer_.ReadWord().starts_with(kStreamKeyword);
  lexer_.Seek(is_stream ? start + std::ssize(kStreamKeyword) : start);
  if (!is_stream) return Status::Ok();

  auto* dictionary = As<PdfDictionary>(out);
  // A stream points into its input, so it cannot live in the passing data of an object stream.
  if (!dictionary || &lexer_.input() != file_.input()) {
    return lexer_.Fail(error::kIllegalStreamDictionary, "Illegal stream dictionary.");
  }
  return ReadStreamData(*dictionary, out);
}

/// The value is complete, so nearly anything may stand in for the keyword.
Status ObjectParser::ReadEndObj() {
  const int64_t start = lexer_.position();
  const std::string_view word = lexer_.ReadWord();
  if (word.starts_with(kEndObjKeyword)) {
    // In "endobj8 0 obj" the word is "endobj8"; going back to behind the keyword saves the 8 for
    // the next object.
    if (word != kEndObjKeyword) lexer_.Seek(start + std::ssize(kEndObjKeyword));
    return Status::Ok();
  }
  if (word == "enbobj") {
    file_.flags().needs_full_rewrite = true;
    return Status::Ok();
  }

  // A second attempt with tokens, which gets past comments in front of the keyword.
  lexer_.Seek(start);
  Token token;
  // Gives the lexer's own status, so a failed read counts, but a mere syntax complaint about what
  // follows does not.
  if (!lexer_.NextSkippingComments(token).ok()) return lexer_.status();
  if (token.type == TokenType::kEndObj) return Status::Ok();
  // Accepts a stray number and ">>" between the value and its keyword, as in "12 >> endobj". A
  // number with anything else behind it falls through to the seek below.
  if (token.type == TokenType::kNumber) {
    VM_TRY(lexer_.Next(token));
    if (token.type == TokenType::kEndDictionary) {
      file_.flags().needs_full_rewrite = true;
      return lexer_.ReadWord() == kEndObjKeyword ? Status::Ok() : BadObject();
    }
  }
  // This may be the start of the next object, which a scan of the file must not miss.
  lexer_.Seek(start);
  return Status::Ok();
}

// The caller has already consumed the id and `obj`. This counts a level of its own because
// ParseNumbered can come back here from inside a container.
Status ObjectParser::ParseIndirectObject(ObjectId id, const Token& obj, PdfIndirectObject*& out) {
  const Level level(limits_);
  if (level.too_deep()) return BadObject();
  PdfObject* value = nullptr;
  VM_TRY(ParseIndirectValue(value));
  VM_TRY(ReadEndObj());

  auto& object = file_.Adopt<PdfIndirectObject>(id, *value);
  object.set_input_offset(obj.offset);
  // Lead text is kept if it starts with a line break. Otherwise, as in "7 0 obj<<", the file is
  // marked for a full rewrite.
  if (const auto lead = obj.trailing.view(); !lead.empty() && PdfHelpers::IsLineBreak(lead[0])) {
    object.set_lead_text(lead);
  } else {
    file_.flags().needs_full_rewrite = true;
  }
  if (const auto trailing = lexer_.ReadWhiteSpace(); !trailing.empty()) {
    object.set_trailing_text(trailing);
  }
  // A failed read looks like the end of the data, which simply ends the white space above, so it
  // has to be asked for before the object is handed out.
  VM_TRY(lexer_.status());
  out = &object;
  return Status::Ok();
}

}  // namespace vellumark
