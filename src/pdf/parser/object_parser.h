#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "pdf/file.h"
#include "pdf/parser/lexer.h"

namespace vellumark {

/// Builds objects in a file's pool from the tokens of its input or of an object stream.
class ObjectParser {
 public:
  /// Without a `loader`, an indirect Length counts as missing.
  ObjectParser(PdfFile& file, PdfDataStream& in, int64_t offset, ParseLimits& limits,
               ObjectLoader* loader)
      : file_(file), lexer_(in, offset, limits, file), limits_(limits), loader_(loader) {}
  ~ObjectParser() { file_.flags().needs_full_rewrite |= lexer_.saw_byte_order_mark(); }

  PdfFile& file() { return file_; }
  Lexer& lexer() { return lexer_; }

  /// The next value, after any comments; null at the end of the data.
  Status ReadObject(PdfObject*& out);
  /// The value that starts with `token`, which has just been read.
  Status ParseValue(const Token& token, PdfObject*& out);

  /// The two numbers in front of "obj"; nothing when anything else stands there.
  Status ReadObjectId(std::optional<ObjectId>& out);
  /// What follows the keyword `obj`, which has just been read, up to "endobj".
  Status ParseIndirectObject(ObjectId id, const Token& obj, PdfIndirectObject*& out);

 private:
  Status BadObject() const { return lexer_.Fail(error::kBadObject, "Bad object."); }
  Status BadStreamData() const {
    return lexer_.Fail(error::kBadStreamData, "Invalid stream data.");
  }

  template <typename T>
  PdfObject* MakeScalar(const Token& token);
  PdfObject* MakeReference(ObjectId id, const Token& r);
  Status ParseWholeValue(const Token& token, PdfObject*& out);
  Status ParseNumbered(ObjectId id, const Token& keyword, PdfObject*& out);
  Status ParseArray(PdfArray& array, Token& token);
  Status ParseDictionary(PdfDictionary& dictionary, Token& token);
  Status ParseEntryValue(Token& token, PdfObject*& out);
  template <typename T>
  Status ParseContainer(const Token& opening, Status (ObjectParser::*fill)(T&, Token&),
                        PdfObject*& out);
  Status ParseIndirectValue(PdfObject*& out);
  Status ReadEndObj();

  // Streams, in stream_parser.cpp.
  Status ReadStreamData(PdfDictionary& dictionary, PdfObject*& out);
  Status GetDeclaredLength(const PdfDictionary& dictionary, int64_t& length);
  Status SettleLength(int64_t start, int64_t& length, bool& has_endstream);
  /// Whether objects lie in the bytes from `from` up to `to`, which a stream's data would hide.
  Status TakesInObjects(int64_t from, int64_t to, bool& out);
  Status FindStreamEnd(int64_t start, int64_t low, int64_t high, int64_t& length);

  PdfFile& file_;
  Lexer lexer_;
  ParseLimits& limits_;
  ObjectLoader* loader_;
  /// What the containers being read have collected, the innermost last: each container gets its
  /// items in one step, at its end.
  std::vector<PdfDictionaryEntry> entries_;
  PointerList<PdfObject> items_;
};

}  // namespace vellumark
