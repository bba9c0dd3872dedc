/*
 * Cuts the bytes of a PDF stream into tokens, and can also step over a whole value without making
 * tokens of it. Bytes come through a window borrowed from the stream: Refill moves it on, the
 * readers eat it from the front, and scratch_ joins a run that crosses into the next window. Next
 * skips white space and a byte order mark, then ReadToken chooses by the first byte. A string
 * whose parentheses do not balance is read a second time by ReadUnbalancedString, which uses Next
 * itself to probe the lines that follow. Fail puts a failed read before a syntax error.
 */
#include "pdf/parser/lexer.h"

#include <algorithm>
#include <utility>

#include "core/number_util.h"
#include "core/string_util.h"
#include "core/unicode.h"
#include "pdf/objects/characters.h"
#include "pdf/objects/scalars.h"

namespace vellumark {
namespace {

constexpr std::pair<std::string_view, TokenType> kKeywords[] = {
    {"R", TokenType::kR},
    {"obj", TokenType::kObj},
    {kEndObjKeyword, TokenType::kEndObj},
    {"null", TokenType::kNull},
    {"true", TokenType::kBoolean},
    {"false", TokenType::kBoolean},
    {"xref", TokenType::kXRef},
    {"trailer", TokenType::kTrailer},
};

/// Counts the parentheses of a literal string, a byte at a time.
struct Nesting {
  // An escaped byte is not counted, and a backslash that is itself escaped escapes nothing. In
  // "(a\)b)" the depth stays at 1 until the last byte.
  void Feed(int c) {
    if (std::exchange(escaped, false)) return;
    escaped = c == '\\';
    depth += (c == '(') - (c == ')');
  }

  int64_t depth = 0;
  bool escaped = false;
};

}  // namespace

// A number token is chosen by its first byte alone, so its text may be "12abc" or "1.5" and has to
// be checked too.
bool Token::IsInteger() const {
  return type == TokenType::kNumber && PdfNumber::IsIntegerToken(text.view());
}

int Token::GetInteger() const { return TextToInt(text.view()); }

bool Lexer::Refill() {
  // While status_ holds a failure no further read is tried, so a later one cannot replace it.
  if (status_.ok()) status_ = in_.Peek(window_end_, window_);
  window_end_ += static_cast<int64_t>(window_.size());
  return !window_.empty();
}

int Lexer::Take() {
  const int c = Peek();
  if (c != kEnd) window_.remove_prefix(1);
  return c;
}

// Peek gives bytes as 0 to 255. Without the cast, a byte such as 0xFE would be negative where char
// is signed and would not match.
bool Lexer::Accept(char c) { return Peek() == static_cast<uint8_t>(c) && Take() != kEnd; }

// The result points into the window or into scratch_, so it must be used or copied before the next
// read. With "12" at the end of one window and "34 " in the next, the first round saves "12" in
// scratch_ before Peek replaces the window, and the second returns "1234". An empty run in a later
// round means that the run ended exactly at the border, or that the data did.
template <typename Predicate>
std::string_view Lexer::ReadWhile(Predicate belongs) {
  for (bool first = true;; first = false) {
    Peek();
    const std::string_view run(window_.begin(),
                               std::find_if_not(window_.begin(), window_.end(), belongs));
    window_.remove_prefix(run.size());
    if (first && !window_.empty()) return run;
    if (first) scratch_.Resize(0);
    scratch_.Append(run);
    if (run.empty() || !window_.empty()) return scratch_;
  }
}

std::string_view Lexer::ReadWhiteSpace() {
  return ReadWhile([](char c) { return PdfHelpers::IsWhiteSpace(c); });
}

std::string_view Lexer::ReadWord() {
  return ReadWhile([](char c) { return PdfHelpers::IsRegular(c); });
}

std::string_view Lexer::ReadLine() {
  return ReadWhile([](char c) { return !PdfHelpers::IsLineBreak(c); });
}

// `text` must not be empty, and a match that ends behind `limit` does not count. After a partial
// match the search resumes one byte past its start: looking for "endobj" in "endendobj", it takes
// "end", fails, goes back to the first "n" and finds the second "e".
bool Lexer::SkipPast(std::string_view text, int64_t limit) {
  while (position() < limit && Peek() != kEnd) {
    const std::string_view part = window_.substr(0, static_cast<size_t>(limit - position()));
    const size_t index = part.find(text.front());
    window_.remove_prefix(std::min(index, part.size()));
    if (index == std::string_view::npos) continue;

    const int64_t start = position();
    if (std::all_of(text.begin(), text.end(), [this](char c) { return Accept(c); })) {
      return position() <= limit;
    }
    if (position() > start + 1) Seek(start + 1);
  }
  return false;
}

Status Lexer::Fail(Status status, std::string_view text) const {
  if (!status_.ok()) return status_;
  return probing_ ? status : reporter_.SetError(status, text);
}

Status Lexer::Next(Token& token) {
  ReadWhiteSpace();
  VM_TRY(SkipByteOrderMark());
  token.offset = position();
  VM_TRY(ReadToken(token));
  // The token has its own copy of the text by now, which matters because this call may overwrite
  // scratch_.
  token.trailing.Assign(ReadWhiteSpace());
  return status_;
}

Status Lexer::NextSkippingComments(Token& token) {
  do {
    VM_TRY(Next(token));
  } while (token.type == TokenType::kComment);
  return Status::Ok();
}

Status Lexer::SkipByteOrderMark() {
  constexpr std::string_view kMarks[] = {kUtf8Bom, "\xFE\xFF", "\xFF\xFE"};
  // Every mark starts at 0xEF or above, where hardly any token does: most calls end here.
  constexpr int kLowestFirstByte = 0xEF;
  if (Peek() < kLowestFirstByte) return Status::Ok();
  for (const std::string_view mark : kMarks) {
    // The marks differ in their first byte, so that byte settles which one it must be, and
    // anything else behind it is an error.
    if (Peek() != ByteAt(mark, 0)) continue;
    for (const char c : mark) {
      if (!Accept(c)) return Fail(error::kUnexpectedCharacter, "Unexpected character.");
    }
    saw_byte_order_mark_ = true;
    ReadWhiteSpace();
    break;
  }
  return Status::Ok();
}

Status Lexer::ReadToken(Token& token) {
  const auto found = [&token](TokenType type, std::string_view text = {}) {
    token.type = type;
    token.text.Assign(text);
    return Status::Ok();
  };
  const int c = Peek();
  if (c == kEnd) return found(TokenType::kEndOfData);
  if (IsDigit(static_cast<char>(c)) || c == '+' || c == '-' || c == '.') {
    return found(TokenType::kNumber, ReadWord());
  }
  if (c == '/') {
    const char* slash = window_.data();
    Take();
    // Most names lie whole in one window, slash and all, and need no copy to join them.
    const std::string_view word = ReadWord();
    if (word.data() == slash + 1) return found(TokenType::kName, {slash, word.size() + 1});
    return found(TokenType::kName, Concat('/', word));
  }
  if (c == '%') return found(TokenType::kComment, ReadLine());
  if (c == '(') return ReadLiteralString(token);
  if (Accept('[')) return found(TokenType::kBeginArray);
  if (Accept(']')) return found(TokenType::kEndArray);
  if (Accept('<')) return Accept('<') ? found(TokenType::kBeginDictionary) : ReadHexString(token);
  if (Accept('>')) {
    return Accept('>') ? found(TokenType::kEndDictionary) : Fail(error::kBadObject, "Bad object.");
  }
  return ReadKeyword(token);
}

// On kDone the white space behind the value is skipped as well. On kRefused the position may be in
// the middle of the value, as nothing is put back here.
Lexer::Skip Lexer::SkipValue(int depth_limit) {
  ReadWhiteSpace();
  // "<" alone at the end of the window may begin "<<": the tokens tell.
  if (Peek() == '<' && (window_.size() < 2 || window_[1] == '<')) return Skip::kDictionary;
  int depth = 0;
  // Integers in a row, which an R makes a reference of (ISO 32000-1, 7.3.10).
  int integers = 0;
  for (;;) {
    const int c = Peek();
    bool integer = false;
    switch (c) {
      case kEnd:
      case '%':
      case '>':
      case ')':
      case '{':
      case '}':
        return Skip::kRefused;
      case '[':
        Take();
        if (++depth > depth_limit) return Skip::kRefused;
        break;
      case ']':
        if (depth == 0) return Skip::kRefused;
        Take();
        --depth;
        break;
      case '(':
        // As ReadLiteralString, which repairs what is not balanced.
        if (!SkipBalancedString()) return Skip::kRefused;
        break;
      case '<':
        Take();
        // Only a dictionary inside an array gets here, since one at the start has returned above.
        if (Peek() == '<') return Skip::kRefused;
        // As ReadHexString, which drops all but the digits.
        for (int d = Take(); d != '>'; d = Take()) {
          if (d == kEnd) return Skip::kRefused;
        }
        break;
      case '/': {
        Take();
        const std::string_view name = ReadWord();
        if (name.find('#') != std::string_view::npos) return Skip::kRefused;
        break;
      }
      default: {
        const std::string_view word = ReadWord();
        if (word.empty()) return Skip::kRefused;
        if (IsDigit(word.front()) || word.front() == '+' || word.front() == '-' ||
            word.front() == '.') {
          integer = PdfNumber::IsIntegerToken(word);
        } else if (word == "R") {
          if (integers < 2) return Skip::kRefused;
        } else if (word != "null" && word != "true" && word != "false") {
          return Skip::kRefused;
        }
        break;
      }
    }
    // Outside an array, a second word that is no integer cannot continue a reference: "12 .5"
    // passes the check of the next byte below and is refused here.
    if (depth == 0 && integers == 1 && !integer) return Skip::kRefused;
    integers = integer ? integers + 1 : 0;
    ReadWhiteSpace();
    if (depth > 0) continue;
    if (integers == 0) return Skip::kDone;
    // An integer alone, or the first two words of a reference, which must end in R.
    const int next = Peek();
    const bool more = next != kEnd && PdfHelpers::IsRegular(static_cast<char>(next));
    // In "12 0 R" the count goes 1, 2, and back to 0 at the R, which ends the value. "12/" ends at
    // once, while "12 endobj" is refused.
    if (integers == 1) {
      if (!more) return Skip::kDone;
      if (!IsDigit(static_cast<char>(next)) && next != '+' && next != '-' && next != '.')
        return Skip::kRefused;
    } else if (integers > 2 || next != 'R') {
      return Skip::kRefused;
    }
  }
}

Status Lexer::ReadKeyword(Token& token) {
  const std::string_view word = PdfHelpers::TrimBlanks(ReadWord());
  for (const auto& [keyword, type] : kKeywords) {
    if (word != keyword) continue;
    token.type = type;
    token.text.Assign(word);
    return Status::Ok();
  }
  // The word is already taken, so for "foo " at offset 10 the message names 14: behind the word
  // and the byte that follows it.
  const int64_t behind = position() + (Peek() == kEnd ? 0 : 1);
  return Fail(error::kUnexpectedCharacter, Concat("Unexpected character at position ", behind));
}

// The caller has taken the "<". White space and other stray bytes are dropped, so "<48 6x5>"
// becomes "<4865>".
Status Lexer::ReadHexString(Token& token) {
  ByteString text = "<";
  for (int c = Take(); c != '>'; c = Take()) {
    if (c == kEnd) return FailAtEnd();
    if (IsHexDigit(static_cast<char>(c))) text.AppendChar(static_cast<char>(c));
  }
  text.AppendChar('>');
  token.type = TokenType::kString;
  token.text.Assign(text);
  return Status::Ok();
}

Status Lexer::ReadLiteralString(Token& token) {
  token.type = TokenType::kString;
  const bool balanced = SkipBalancedString();
  const int64_t end = position();
  if (balanced) {
    // This read ends the life of the window's view, so the Seek below is needed even though the
    // position is the same.
    VM_TRY(in_.ReadAt(token.offset, end - token.offset, scratch_));
    token.text.Assign(scratch_);
    Seek(end);
    return Status::Ok();
  }
  // A probe must fail here: repairing a string within it would start further probes, each able to
  // meet another such string.
  if (probing_ || !limits_.AllowSearch(end - token.offset, in_.GetSize())) {
    return Fail(error::kIllegalString, "Illegal string.");
  }
  Seek(token.offset);
  return ReadUnbalancedString(token);
}

/// False when the data ends first, or when the string seems to swallow the end of its object.
bool Lexer::SkipBalancedString() {
  Nesting nesting;
  bool closed_dictionary = false;
  size_t matched = 0;
  for (int previous = 0, c = Take(); c != kEnd; previous = c, c = Take()) {
    nesting.Feed(c);
    if (nesting.depth == 0) return true;
    // After a ">>", the keyword that ends an object is matched byte by byte. A mismatch may itself
    // be the keyword's first byte, and then counts as 1.
    if (closed_dictionary)
      matched = c == kEndObjKeyword[matched] ? matched + 1 : (c == kEndObjKeyword[0] ? 1 : 0);
    if (matched == kEndObjKeyword.size()) break;
    closed_dictionary |= c == '>' && previous == '>';
  }
  return false;
}

/// Takes the string to end at the first line break after which the syntax makes sense again.
Status Lexer::ReadUnbalancedString(Token& token) {
  ByteString text;
  Nesting nesting;
  do {
    const int c = Peek();
    if (c == kEnd || !limits_.AllowSearch(1, in_.GetSize())) {
      return Fail(error::kIllegalString, "Illegal string.");
    }
    // For "(a(b" before a line that starts with "/Next", the depth is 2 and the text becomes
    // "(a(b))". The line break stays unread.
    if (PdfHelpers::IsLineBreak(static_cast<char>(c)) && NextLineStartsToken()) {
      // A backslash left at the end would escape the first parenthesis added below.
      if (nesting.escaped) text.Resize(text.size() - 1);
      text.AppendRepeated(static_cast<size_t>(nesting.depth), ')');
      break;
    }
    text.AppendChar(static_cast<char>(Take()));
    nesting.Feed(c);
  } while (nesting.depth > 0);
  token.text.Assign(text);
  return Status::Ok();
}

bool Lexer::NextLineStartsToken() {
  const int64_t start = position();
  Token token;
  probing_ = true;
  // Any token will do, even the end of the data. The distance is measured before Seek restores the
  // position.
  const bool readable = Next(token).ok();
  probing_ = false;
  const bool allowed = limits_.AllowSearch(position() - start, in_.GetSize());
  Seek(start);
  return readable && allowed;
}

}  // namespace vellumark
