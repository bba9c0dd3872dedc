/*
 * Converts text between UTF-8 and the encodings of PDF text strings. Writing keeps ASCII bytes and
 * turns the rest into marked UTF-16BE; reading looks for a mark first, then for plain UTF-8, and
 * falls back to PDFDocEncoding, which accepts any byte.
 */
#include "pdf/text_string.h"

#include "core/string_util.h"
#include "core/unicode.h"

namespace vellumark::PdfHelpers {
namespace {

constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

/// PDFDocEncoding is Latin-1 but for these two ranges (ISO 32000-1, annex D.2).
char32_t FromPdfDocEncoding(uint8_t byte) {
  constexpr std::u16string_view kFrom18 = u"\u02D8\u02C7\u02C6\u02D9\u02DD\u02DB\u02DA\u02DC";
  constexpr std::u16string_view kFrom80 =
      u"\u2022\u2020\u2021\u2026\u2014\u2013\u0192\u2044\u2039\u203A\u2212\u2030\u201E\u201C\u201D"
      u"\u2018\u2019\u201A\u2122\uFB01\uFB02\u0141\u0152\u0160\u0178\u017D\u0131\u0142\u0153\u0161"
      u"\u017E\uFFFD\u20AC";
  // The index is the byte less the start of its range: 0x84 gives index 4, U+2014. The second
  // table has 33 entries, so it reaches 0xA0, the euro sign.
  if (byte >= 0x18 && byte < 0x18 + kFrom18.size()) return kFrom18[byte - 0x18];
  if (byte >= 0x80 && byte < 0x80 + kFrom80.size()) return kFrom80[byte - 0x80];
  return byte;
}

}  // namespace

Status Utf8ToUtf16BeString(std::string_view utf8, ByteString& out) {
  ByteString result = kUtf16BeMark;
  VM_TRY(Utf8ToUtf16(utf8, std::endian::big, result));
  // Reached only after a successful conversion, so a failure leaves `out` untouched.
  out = std::move(result);
  return Status::Ok();
}

Status ToPdfTextString(std::string_view utf8, ByteString& out) {
  if (Has8Bit(utf8)) return Utf8ToUtf16BeString(utf8, out);
  out.Assign(utf8);
  return Status::Ok();
}

ByteString FromPdfTextString(std::string_view bytes) {
  ByteString text;
  if (bytes.starts_with(kUtf16BeMark)) {
    if (!Utf16ToUtf8(bytes.substr(kUtf16BeMark.size()), std::endian::big, text).ok()) return bytes;
  } else if (bytes.starts_with("\xEF\xBB\xBF") && IsValidUtf8(bytes.substr(3))) {
    // PDF 2.0 (ISO 32000-2 7.9.2.2) marks a UTF-8 text string with its byte order mark.
    return bytes.substr(3);
  } else if (IsValidUtf8(bytes)) {
    // Marked UTF-8 would pass this test too, and keep its mark, if it were not handled before.
    return bytes;
  } else {
    for (const uint8_t byte : AsBytes(bytes)) AppendUtf8(text, FromPdfDocEncoding(byte));
  }
  return text;
}

}  // namespace vellumark::PdfHelpers
