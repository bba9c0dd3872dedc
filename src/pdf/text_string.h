#pragma once

#include <string_view>

#include "core/inline_string.h"

/// Text strings (ISO 32000-1, 7.9.2.2) from and to UTF-8.
namespace vellumark::PdfHelpers {

/// FE FF and UTF-16BE; kInvalidEncoding for broken UTF-8.
Status Utf8ToUtf16BeString(std::string_view utf8, ByteString& out);

/// The same, except that ASCII stays as it is.
Status ToPdfTextString(std::string_view utf8, ByteString& out);

/// UTF-16BE after FE FF is converted, and is given back as it is when it is broken. Other bytes
/// stay as they are if they are UTF-8, and are else read as PDFDocEncoding.
ByteString FromPdfTextString(std::string_view bytes);

}  // namespace vellumark::PdfHelpers
