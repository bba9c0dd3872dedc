#pragma once

#include "document/document.h"

namespace vellumark {

/// The digest that a DocMDP or FieldMDP reference records of the objects it covers, as PDF 1.5 and
/// 1.6 define it. Its oddities are part of the format. Other transform methods leave `out` empty.
Status ComputeObjectDigest(PdfDocument& document, const SignatureReference& reference,
                           ByteString& out);

}  // namespace vellumark
