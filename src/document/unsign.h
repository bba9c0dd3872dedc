#pragma once

#include <vector>

#include "document/document.h"

namespace vellumark {

/// Takes the queued signatures out of the form and off the queue. One that belongs to no field,
/// such as a usage-rights signature, stays in both the document and the queue.
Status ApplyUnsignQueue(PdfDocument& document, std::vector<UnsignEntry>& queue);

}  // namespace vellumark
