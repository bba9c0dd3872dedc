/*
 * Maps Windows code page numbers to charset names through a fixed table, and converts text between
 * named charsets with iconv. An unknown code page gives an empty name, which the conversion then
 * refuses. A conversion checks both names, opens a converter that a unique_ptr closes on every
 * return, and passes the text through a block on the stack to the sink.
 */
#include "platform/charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

namespace vellumark::platform {
namespace {

constexpr struct {
  int code_page;
  std::string_view charset;
} kCodePages[] = {
    {0, kUtf8},
    {437, "IBM437"},
    {850, "IBM850"},
    {852, "IBM852"},
    {866, "IBM866"},
    {874, "WINDOWS-874"},
    {932, "SHIFT_JIS"},
    {936, "GBK"},
    {949, "CP949"},
    {950, "BIG5"},
    {1250, "WINDOWS-1250"},
    {1251, "WINDOWS-1251"},
    {1252, "WINDOWS-1252"},
    {1253, "WINDOWS-1253"},
    {1254, "WINDOWS-1254"},
    {1255, "WINDOWS-1255"},
    {1256, "WINDOWS-1256"},
    {1257, "WINDOWS-1257"},
    {1258, "WINDOWS-1258"},
    {10000, "MACINTOSH"},
    {20127, "US-ASCII"},
    {20866, "KOI8-R"},
    {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},
    {28595, "ISO-8859-5"},
    {28597, "ISO-8859-7"},
    {28599, "ISO-8859-9"},
    {28605, "ISO-8859-15"},
    {50220, "ISO-2022-JP"},
    {51932, "EUC-JP"},
    {51949, "EUC-KR"},
    {54936, "GB18030"},
    {65001, kUtf8},
};

struct ConverterCloser {
  void operator()(void* converter) const { iconv_close(static_cast<iconv_t>(converter)); }
};

// To iconv an empty name is the locale's charset, and a slash starts options.
bool IsCharsetName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos;
}

}  // namespace

std::string_view CharsetOfCodePage(int code_page) {
  for (const auto& row : kCodePages) {
    if (row.code_page == code_page) return row.charset;
  }
  return "";
}

bool ConvertCharset(std::string_view text, std::string_view from, std::string_view to,
                    const std::function<void(std::string_view)>& sink) {
  if (!IsCharsetName(from) || !IsCharsetName(to)) return false;
  const iconv_t converter = iconv_open(std::string(to).c_str(), std::string(from).c_str());
  // iconv_open reports failure as -1, not as null, so this test comes before the unique_ptr takes
  // the handle.
  if (reinterpret_cast<intptr_t>(converter) == -1) return false;
  const std::unique_ptr<void, ConverterCloser> closer(converter);

  // iconv asks for a non-const pointer but only moves it along; the text itself is not written to.
  char* input = const_cast<char*>(text.data());
  size_t input_left = text.size();
  // A last call without input returns a stateful charset to its initial shift state.
  for (bool last = false; !last;) {
    last = input_left == 0;
    char block[1024];
    char* output = block;
    size_t output_left = sizeof block;
    const size_t result =
        iconv(converter, last ? nullptr : &input, &input_left, &output, &output_left);
    // E2BIG only means that the block is full: iconv has moved `input` on, and the next pass takes
    // the rest with a fresh block. An invalid or cut-off sequence ends the conversion.
    if (result == static_cast<size_t>(-1) && errno != E2BIG) return false;
    sink({block, output});
  }
  return true;
}

}  // namespace vellumark::platform
