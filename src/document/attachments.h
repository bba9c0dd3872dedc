#pragma once

#include "document/document.h"

// The attachments in the EmbeddedFiles name tree (ISO 32000-1, 7.11.4).
namespace vellumark {

/// Replaces the list. An entry that is no file specification with a stream is passed over.
Status LoadEmbeddedFiles(const PdfDictionary& catalog, OwnedList<EmbeddedFile>& out);

/// Takes `removed` out of the document's objects, emptying that list, and puts the new and changed
/// attachments in. `changed` tells whether there was anything to do.
Status WriteEmbeddedFiles(PdfDocument& document, OwnedList<EmbeddedFile>& removed, bool& changed);

}  // namespace vellumark
