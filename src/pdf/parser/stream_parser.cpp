#include <algorithm>

#include "core/string_util.h"
#include "pdf/numbers.h"
#include "pdf/objects/characters.h"
#include "pdf/parser/object_loader.h"
#include "pdf/parser/object_parser.h"

namespace vellumark {
namespace {

constexpr int64_t kUnknown = -1;
/// How far from its declared end the real end of a stream is looked for first.
constexpr int64_t kLengthTolerance = 1000;
constexpr std::string_view kObjKeyword = "obj";

/// Whether the "obj" at `at` of `bytes` ends the header of an indirect object that starts a line,
/// "N G obj" (ISO 32000-1, 7.3.10), with the line break before it in `bytes` unless `bytes` begin
/// the data.
bool EndsObjectHeader(std::string_view bytes, size_t at, bool begins_data) {
  const size_t after = at + kObjKeyword.size();
  if (after < bytes.size() && PdfHelpers::IsRegular(bytes[after])) return false;
  size_t i = at;
  const auto skip_back = [&](auto belongs) {
    const size_t end = i;
    while (i > 0 && belongs(bytes[i - 1])) --i;
    return i < end;
  };
  const auto is_space = [](char c) { return PdfHelpers::IsWhiteSpace(c); };
  const auto is_digit = [](char c) { return IsDigit(c); };
  const auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  if (!skip_back(is_space) || !skip_back(is_digit) || !skip_back(is_space) ||
      !skip_back(is_digit)) {
    return false;
  }
  skip_back(is_blank);
  return i == 0 ? begins_data : PdfHelpers::IsLineBreak(bytes[i - 1]);
}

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
    // number into its "endobj"), or one that leads back to its own stream, directly or through an
    // object stream, counts as none, so that the search for "endstream" finds the data's end, as
    // other readers find it. Only memory that ran out is refused.
    if (loader_ && loader_->IsLoading(reference->id().number)) return Status::Ok();
    PdfIndirectObject* object = nullptr;
    const Status loaded =
        loader_ ? loader_->LoadIndirectObject(reference->id(), object) : Status::Ok();
    if (loaded == error::kOutOfMemory) return loaded;
    const auto* number = loaded.ok() && object ? As<PdfNumber>(&object->value()) : nullptr;
    const auto count = number ? PdfHelpers::ParseLongInteger(number->raw_text()) : std::nullopt;
    if (count && *count >= 0) length = *count;
    return Status::Ok();
  }
  if (!value) return Status::Ok();
  const auto* number = As<PdfNumber>(value);
  const std::string_view text = number ? StringUtil::Trim(number->raw_text()) : "";
  if (!PdfHelpers::IsInteger(text) || text.find_first_not_of("+-") == std::string_view::npos) {
    return lexer_.Fail(error::kIllegalStreamDictionary, "Illegal stream dictionary.");
  }
  // A stream may hold 2 GiB and more (ISO 32000-1, 7.3.8.2 sets no bound on Length). A count of
  // more digits than any file has bytes is as good as none, and the search finds the end.
  const auto count = PdfHelpers::ParseLongInteger(text);
  if (count && *count >= 0) length = *count;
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
    // An end near the declared one that takes in objects is the end of another stream: the
    // Length is wrong, and the first end is the one. A search that started at the data found
    // that one already.
    bool takes_in_objects = false;
    if (length != kUnknown && declared > kLengthTolerance) {
      VM_TRY(TakesInObjects(start, start + length, takes_in_objects));
    }
    if (takes_in_objects) length = kUnknown;
  }
  if (length == kUnknown) VM_TRY(FindStreamEnd(start, 0, at_endobj ? expected : rest, length));
  if (length != kUnknown) return Status::Ok();
  if (!at_endobj) return BadStreamData();
  length = expected;
  has_endstream = false;
  return Status::Ok();
}

Status ObjectParser::TakesInObjects(int64_t from, int64_t to, bool& out) {
  out = false;
  // Where the table places objects, it tells. A scan that rebuilds the table has only the bytes,
  // and the objects that such a stream would hide are those it must find.
  if (loader_) {
    out = loader_->PlacesObjectWithin(from, to);
    return Status::Ok();
  }
  constexpr int64_t kBlock = 64 * 1024;
  // Before an "obj" there is room for a line break, two numbers and the white space around them.
  constexpr int64_t kReach = 64;
  PdfDataStream& in = lexer_.input();
  if (!limits_.AllowSearch(to - from, in.GetSize())) return BadStreamData();
  ByteString block;
  for (int64_t at = from; at < to && !out; at += kBlock) {
    const int64_t begin = std::max(from, at - kReach);
    // The byte after an "obj" that starts in the block tells whether the keyword ends there.
    const int64_t end = std::min(at + kBlock + std::ssize(kObjKeyword), in.GetSize());
    VM_TRY(in.ReadAt(begin, end - begin, block));
    const std::string_view bytes = block.view();
    const auto last = static_cast<size_t>(std::min(at + kBlock, to) - begin);
    for (size_t hit = bytes.find(kObjKeyword, static_cast<size_t>(at - begin)); hit < last && !out;
         hit = bytes.find(kObjKeyword, hit + 1)) {
      out = EndsObjectHeader(bytes, hit, begin == from);
    }
  }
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
