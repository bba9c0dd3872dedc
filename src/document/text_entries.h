#pragma once

#include <string_view>

#include "pdf/objects/dictionary.h"
#include "pdf/text_string.h"

/// The text strings of dictionary entries (ISO 32000-1, 7.9.2.2), in UTF-8.
namespace vellumark::DocumentHelpers {

/// Empty when the entry is missing or is no string.
inline ByteString FindText(const PdfDictionary& dictionary, std::string_view key) {
  return PdfHelpers::FromPdfTextString(dictionary.FindString(key));
}

/// The same, but an entry that is no string is an error.
inline Status GetText(const PdfDictionary& dictionary, std::string_view key, ByteString& out) {
  VM_TRY(dictionary.GetString(key, out));
  out = PdfHelpers::FromPdfTextString(out);
  return Status::Ok();
}

}  // namespace vellumark::DocumentHelpers
