#pragma once

#include <string_view>

#include "document/signature_dictionary.h"

// A signature covers the file that holds it, so it is written in two steps: a dictionary with
// windows of a fixed size, and, once the file is complete, what belongs into them.
namespace vellumark {

/// Fills a new signature dictionary, and points the signature's `contents` at its window.
Status WriteSignatureDictionary(SignatureDictionary& signature, PdfDictionary& dictionary);

/// Fills the windows in `out`, which has just been written and stands at its end.
Status InsertSignatureValue(SignatureDictionary& signature, PdfDataStream& out);

/// The hex string of `value` padded with zeros to the size of `window`, if it is not longer.
ByteString EncodeForWindow(std::string_view value, const PdfString& window);

/// Overwrites bytes, and leaves the position where it was.
Status WriteAt(PdfDataStream& out, int64_t offset, std::string_view data);

/// Passes the bytes to the handler's UpdateDigest; fails if the stream ends first.
Status DigestFileRange(PdfDataStream& in, PdfSecurityHandler& handler, ByteRange range);

}  // namespace vellumark
