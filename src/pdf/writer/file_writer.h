#pragma once

#include "pdf/file.h"

namespace vellumark {

/// A copy of the input, the changed objects, and cross-reference data of the input's kind.
Status WriteIncrementalUpdate(PdfFile& file, PdfDataStream& out);

/// A header, the objects of the root list that are not deleted, and one classic table.
Status WriteWholeFile(PdfFile& file, PdfDataStream& out);

}  // namespace vellumark
