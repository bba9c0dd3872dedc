#include <algorithm>

#include "pdf/numbers.h"
#include "pdf/objects/characters.h"
#include "pdf/parser/object_loader.h"
#include "pdf/parser/object_parser.h"

namespace vellumark {
namespace {

constexpr int64_t kUnknown = -1;
/// How far from its declared end the real end of a stream is looked for first.
constexpr int64_t kLengthTolerance = 1000;

}  // namespace

Status ObjectParser::ReadStreamData(PdfDictionary& dictionary, PdfObject*& out) {
  while (lexer_.Accept(' ')) {
  }
  ShortString line_break;
  if (lexer_.Accept('\r')) line_break.AppendChar('\r');
  if (lexer_.Peek() == Lexer::kEnd) return lexer_.FailAtEnd();
  if (lexer_.Accept('\n')) line_break.AppendChar('\n');

  const int64_t start = lexer_.position();
  int64_t length = kUnknown;
  bool has_endstream = true;
  VM_TRY(GetDeclaredLength(dictionary, length));
  VM_TRY(SettleLength(start, length, has_endstream));

  auto& stream = file_.Adopt<PdfStream>(dictionary);
  stream.SetInput(lexer_.input(), start, length);
  stream.set_input_offset(dictionary.input_offset());
  stream.set_lead_text(line_break);
  lexer_.Seek(start + length);
  const std::string_view gap = lexer_.ReadWhiteSpace();
  stream.set_data_end_text(gap.empty() ? file_.line_break() : gap);
  if (has_endstream) {
    lexer_.ReadWord();
    stream.set_trailing_text(lexer_.ReadWhiteSpace());
  }
  out = &stream;
  return lexer_.status();
}

Status ObjectParser::GetDeclaredLength(const PdfDictionary& dictionary, int64_t& length) {
  PdfObject* value = dictionary.FindEntry("Length");
  if (const auto* reference = As<PdfReference>(value)) {
    // A Length kept in an object that does not parse or holds no count (a writer that ran the
    // number into its "endobj") counts as none, so that the search for "endstream" finds the
    // data's end, as other readers find it. A Length that leads back to its own stream (directly or
    // through an object stream), and memory that ran out, are still refused.
    PdfIndirectObject* object = nullptr;
    const Status loaded =
        loader_ ? loader_->LoadIndirectObject(reference->id(), object) : Status::Ok();
    if (loaded == error::kIllegalStreamDictionary || loaded == error::kBadObjectStream ||
        loaded == error::kOutOfMemory) {
      return loaded;
    }
    const auto* number = loaded.ok() && object ? As<PdfNumber>(&object->value()) : nullptr;
    const auto count = number ? PdfHelpers::ParseLongInteger(number->raw_text()) : std::nullopt;
    if (count && *count >= 0) length = *count;
    return Status::Ok();
  }
  if (!value) return Status::Ok();
  const auto* number = As<PdfNumber>(value);
  // A stream may hold 2 GiB and more (ISO 32000-1, 7.3.8.2 sets no bound on Length).
  const auto count = number ? PdfHelpers::ParseLongInteger(number->raw_text()) : std::nullopt;
  if (!count) return lexer_.Fail(error::kIllegalStreamDictionary, "Illegal stream dictionary.");
  if (*count >= 0) length = *count;
  return Status::Ok();
}

/// Believes the declared `length` only if "endstream" stands there, and otherwise searches.
Status ObjectParser::SettleLength(int64_t start, int64_t& length, bool& has_endstream) {
  const int64_t rest = lexer_.input().GetSize() - start;
  if (length + 1 >= rest) length = kUnknown;
  const int64_t declared = length;
  const int64_t expected = std::max<int64_t>(declared, 0);

  lexer_.Seek(start + expected);
  lexer_.ReadWhiteSpace();
  const std::string_view word = PdfHelpers::TrimBlanks(lexer_.ReadWord());
  length = expected;
  if (word == kEndStreamKeyword) return Status::Ok();

  // Where "endobj" stands, the declared length took in "endstream", or the writer left that out.
  const bool at_endobj = word == kEndObjKeyword;
  length = kUnknown;
  if (declared != kUnknown) {
    VM_TRY(FindStreamEnd(start, declared - kLengthTolerance,
                         at_endobj ? declared : declared + kLengthTolerance, length));
    // An end near the declared one that takes in objects which the cross-reference table places
    // there is the end of another stream: the Length is wrong, and the first end is the one. A
    // search that started at the data found that one already.
    if (length != kUnknown && declared > kLengthTolerance && loader_ &&
        loader_->PlacesObjectWithin(start, start + length)) {
      length = kUnknown;
    }
  }
  if (length == kUnknown) VM_TRY(FindStreamEnd(start, 0, at_endobj ? expected : rest, length));
  if (length != kUnknown) return Status::Ok();
  if (!at_endobj) return BadStreamData();
  length = expected;
  has_endstream = false;
  return Status::Ok();
}

/// Sets `length` if, between `low` and `high` bytes from `start`, "endstream" precedes "endobj".
Status ObjectParser::FindStreamEnd(int64_t start, int64_t low, int64_t high, int64_t& length) {
  PdfDataStream& in = lexer_.input();
  const int64_t from = start + std::max<int64_t>(low, 0);
  if (!limits_.AllowSearch(0, in.GetSize())) return BadStreamData();

  int64_t end = kUnknown;
  lexer_.Seek(from);
  while (end == kUnknown && lexer_.SkipPast(kEndStreamKeyword, start + high + 1)) {
    const int64_t behind = lexer_.position();
    const bool separated = !lexer_.ReadWhiteSpace().empty();
    if (separated && lexer_.Peek() == 'e') {
      const int64_t word_start = lexer_.position();
      if (lexer_.ReadWord() == kEndObjKeyword) end = behind - std::ssize(kEndStreamKeyword);
      lexer_.Seek(word_start);
    }
  }
  limits_.AllowSearch(lexer_.position() - from, in.GetSize());
  if (end == kUnknown) return lexer_.status();

  // LF or CR LF before the keyword is no part of the data, but a lone CR is.
  for (const char c : {'\n', '\r'}) {
    lexer_.Seek(end - 1);
    if (end == start || !lexer_.Accept(c)) break;
    --end;
  }
  length = end - start;
  return lexer_.status();
}

}  // namespace vellumark
