#pragma once

#include <cstdint>
#include <vector>

#include "pdf/filters.h"
#include "pdf/parser/object_parser.h"

namespace vellumark {

/// One cross-reference section, classic or a stream, as it stands in the file.
struct XRefSection {
  /// The entries as read; a classic section of regular lines only, or a stream, is described in
  /// `lines` instead.
  std::vector<XRefEntry> entries;
  XRefLines lines;
  PdfDictionary* trailer = nullptr;

  bool described() const { return !lines.runs.empty(); }
  int64_t rows() const { return std::ssize(entries) + lines.rows; }
  /// Reads the described lines into `entries`.
  void ReadLines();

  // What was odd about a classic section. The loader weighs these, since it knows the context.

  /// An entry line has the wrong length.
  bool has_bad_line = false;
  /// An offset, a generation or a first object number is no usable number.
  bool has_bad_number = false;
  /// An entry line does not end in exactly CR LF.
  bool has_irregular_line = false;
  bool has_empty_subsection = false;
  int subsections = 0;
};

/// Reads what follows `keyword`, which is "xref" or a lone "trailer", up to the end of the trailer
/// dictionary.
Status ReadXRefSection(ObjectParser& parser, TokenType keyword, XRefSection& section);

/// Decodes a cross-reference stream (ISO 32000-1, 7.5.8), from the budget of the file being read.
Status ReadXRefStream(PdfStream& stream, PdfHelpers::InflateBudget& budget, XRefSection& section);

}  // namespace vellumark
