#include "pdf/parser/xref_scan.h"

#include <optional>
#include <utility>

#include "core/string_util.h"
#include "pdf/file.h"
#include "pdf/parser/eof_marker.h"

namespace vellumark {
namespace {

/// Reads a file from its start as a sequence of objects, and notes where each of them lies. The
/// last definition of a number wins, and so does the last trailer that names a catalog.
class Scan {
 public:
  /// What the scan parses is of no use afterwards, so it goes to a file of its own.
  Scan(PdfFile& file, ParseLimits& limits)
      : scratch_(file.owner()),
        parser_(scratch_, *file.input(), 0, limits, nullptr),
        budget_(file.inflate_budget()) {
    scratch_.SetInputStream(*file.input());
  }

  /// Stops at the end of the data or, with its error, at the first damage.
  Status Run() {
    constexpr int64_t kMaxHeaderOffset = 1024;
    Lexer& lexer = parser_.lexer();
    const Status status = ReadItems();
    if (!IsSyntaxError(status) || stop_offset >= kMaxHeaderOffset) return status;

    lexer.Seek(0);
    if (!lexer.SkipPast("%PDF", lexer.input().GetSize())) return status;
    lexer.ReadLine();
    table.RemoveAll();
    return ReadItems();
  }

  const PdfFileFlags& flags() const { return scratch_.flags(); }

  XRefTable table;
  /// What cross-reference streams place at offsets. Those may be as wrong as the ones being mended.
  XRefTable claimed;
  /// Of the dictionary, or -1.
  int64_t trailer_offset = -1;
  /// Where the item began that was read last.
  int64_t stop_offset = 0;
  bool linearized = false;
  /// A cross-reference stream could not be decoded, and nothing else tells what it compressed.
  bool fatal = false;

 private:
  Status ReadItems() {
    Lexer& lexer = parser_.lexer();
    Token number;
    Token generation;
    for (Token token;; number = std::exchange(generation, std::move(token))) {
      lexer.ReadWhiteSpace();
      stop_offset = lexer.position();
      if (const Status status = lexer.Next(token); !status.ok()) {
        VM_TRY(SkipWordAfterSection(status));
        token = {};
      } else if (token.type == TokenType::kEndOfData) {
        return Status::Ok();
      } else if (token.type == TokenType::kObj) {
        VM_TRY(ReadIndirectObject(number, generation, token));
      } else {
        VM_TRY(ReadOtherItem(token));
      }
    }
  }

  /// "startxref", and any junk between a trailer and that keyword.
  Status SkipWordAfterSection(Status error) {
    Lexer& lexer = parser_.lexer();
    lexer.Seek(stop_offset);
    const std::string_view word = lexer.ReadWord();
    if (word.starts_with("startxref")) {
      after_trailer_ = false;
      return Status::Ok();
    }
    if (!after_trailer_ || error != error::kUnexpectedCharacter) return error;
    if (word.empty()) lexer.Seek(stop_offset + 1);
    return lexer.status();
  }

  Status ReadOtherItem(const Token& token) {
    if (token.type == TokenType::kXRef || token.type == TokenType::kTrailer) {
      XRefSection section;
      VM_TRY(ReadXRefSection(parser_, token.type, section));
      NoteTrailer(*section.trailer);
      after_trailer_ = true;
    } else if (token.type == TokenType::kBeginArray || token.type == TokenType::kBeginDictionary) {
      PdfObject* stray = nullptr;
      VM_TRY(parser_.ParseValue(token, stray));
    } else if (const auto text = token.text.view();
               token.type == TokenType::kComment && text.starts_with(kEofMarkerText) &&
               text != kEofMarkerText && IsDigit(text[kEofMarkerText.size()])) {
      // An update that was appended without a line break.
      parser_.lexer().Seek(token.offset + std::ssize(kEofMarkerText));
    }
    return Status::Ok();
  }

  Status ReadIndirectObject(const Token& number, const Token& generation, const Token& keyword) {
    const bool numbered =
        number.type == TokenType::kNumber && generation.type == TokenType::kNumber;
    const ObjectId id{number.GetInteger(), generation.GetInteger()};
    if (numbered) stop_offset = number.offset;
    after_trailer_ = false;
    PdfIndirectObject* object = nullptr;
    VM_TRY(parser_.ParseIndirectObject(id, keyword, object));
    if (!numbered) return Status::Ok();

    if (const auto* dictionary = As<PdfDictionary>(&object->value()); dictionary && table.empty()) {
      linearized = dictionary->HasKey("Linearized");
    }
    table.Replace({id, number.offset});
    auto* stream = As<PdfStream>(&object->value());
    return stream && stream->dictionary().FindName("Type") == "XRef" ? ApplyXRefStream(*stream)
                                                                     : Status::Ok();
  }

  Status ApplyXRefStream(PdfStream& stream) {
    XRefSection section;
    const Status status = ReadXRefStream(stream, budget_, section);
    parser_.lexer().Seek(parser_.lexer().position());
    fatal = !status.ok();
    VM_TRY(status);
    section.ReadLines();
    for (const XRefEntry& entry : section.entries) {
      (entry.IsInObjectStream() ? table : claimed).Replace(entry);
    }
    NoteTrailer(*section.trailer);
    scratch_.flags().uses_xref_streams = true;
    return Status::Ok();
  }

  /// The last trailer of a linearized file holds no more than a Size.
  void NoteTrailer(const PdfDictionary& trailer) {
    if (trailer.HasKey("Root")) trailer_offset = trailer.input_offset();
  }

  PdfFile scratch_;
  ObjectParser parser_;
  PdfHelpers::InflateBudget& budget_;
  bool after_trailer_ = false;
};

}  // namespace

Status ScanForObjects(PdfFile& file, ParseLimits& limits, XRefScan& out) {
  Scan scan(file, limits);
  out.status = scan.Run();
  out.table = std::move(scan.table);
  out.claimed = std::move(scan.claimed);
  out.trailer_offset = scan.trailer_offset;
  out.stop_offset = scan.stop_offset;
  out.linearized = scan.linearized;
  out.fatal = scan.fatal;
  out.uses_xref_streams = scan.flags().uses_xref_streams;
  out.has_object_streams = scan.flags().has_object_streams;
  return Status::Ok();
}

Status HasIntactRevision(PdfDataStream& in, const XRefScan& scan, bool& out) {
  std::optional<EofMarker> marker;
  VM_TRY(FindLastEofMarker(in, scan.stop_offset, 0, marker));
  // The first marker of a linearized file ends only the table of its first page.
  if (marker && scan.linearized) VM_TRY(FindLastEofMarker(in, marker->line_start, 0, marker));
  out = marker.has_value();
  return Status::Ok();
}

}  // namespace vellumark
