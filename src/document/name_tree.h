#pragma once

#include <string_view>

#include "pdf/objects/dictionary.h"

// Name trees (ISO 32000-1, 7.9.6) whose keys are texts, given in UTF-8. The changes mark what they
// touch for the next update.
namespace vellumark {

/// The text of the item, or nothing when that is no string.
ByteString GetNameKey(const PdfArray& names, int index);

/// Inserts into the leaf whose range fits, after equal keys. `names` receives that leaf's array.
Status InsertNamePair(PdfDictionary& root, std::string_view key, ObjectId value, PdfArray*& names);
void RemoveNamePair(PdfArray& names, const PdfObject* value);

/// After changes: drops the nodes that became empty and makes the Limits of the others true again.
Status TidyNameTree(PdfDictionary& root);

}  // namespace vellumark
