#pragma once

#include <cstdint>

#include "pdf/parser/xref_reader.h"

namespace vellumark {

/// What a scan of a whole file found: where each object lies, the last trailer that names a
/// catalog, and how far the scan came. The loader rebuilds a damaged table from it.
struct XRefScan {
  /// Why the scan stopped before the end, or Ok.
  Status status;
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
  bool uses_xref_streams = false;
  bool has_object_streams = false;
};

/// Reads the file from its start as a sequence of objects. The last definition of a number wins.
/// Fails only where the scan itself cannot go on; damage it meets is in `out.status`.
Status ScanForObjects(PdfFile& file, ParseLimits& limits, XRefScan& out);

/// Whether a whole revision lies before the place where the scan stopped.
Status HasIntactRevision(PdfDataStream& in, const XRefScan& scan, bool& out);

}  // namespace vellumark
