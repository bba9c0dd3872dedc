/*
 * Turns encoded words and percent-encoded parameter values in header text into plain bytes.
 * WordAtFront parses a word into views of the text it is given, and Decode makes bytes of their
 * own from them, so the source can be overwritten afterwards. Charset conversion comes last, once
 * the bytes of neighbouring words have been joined.
 */
#include "core/mime/header_word_decoder.h"

#include <algorithm>
#include <optional>

#include "core/string_util.h"
#include "core/unicode.h"
#include "platform/charset.h"

namespace vellumark::HeaderWordDecoder {
namespace {

constexpr size_t kNone = std::string_view::npos;

/// The parts of "=?charset?encoding?payload?=".
struct EncodedWord {
  std::string_view whole;
  std::string_view charset;
  std::string_view encoding;
  std::string_view payload;
};

/// The word with which `text` starts.
std::optional<EncodedWord> WordAtFront(std::string_view text) {
  if (!text.starts_with("=?")) return std::nullopt;
  std::string_view rest = text.substr(2);
  EncodedWord word;
  word.charset = CutAtChar(rest, '?');
  word.encoding = CutAtChar(rest, '?');
  const size_t end = rest.find("?=");
  if (end == kNone) return std::nullopt;
  word.payload = rest.substr(0, end);
  // The size difference counts what stands before the payload. In "=?UTF-8?Q?a?=" that is 10
  // bytes, and the payload and the closing "?=" bring the word to 10 + 1 + 2 = 13.
  word.whole = text.substr(0, text.size() - rest.size() + end + 2);
  return word;
}

ByteString Decode(const EncodedWord& word) {
  ByteString bytes = word.payload;
  if (EqualsNoCase(word.encoding, "B")) {
    bytes.DecodeBase64().Ignore();
  } else if (EqualsNoCase(word.encoding, "Q")) {
    // This must precede the decoding, or an underscore written as "=5F" would become a space too.
    bytes.ReplaceAll("_", " ");
    bytes.DecodeQuotedPrintable();
  } else {
    bytes = word.whole;
  }
  return bytes;
}

void Convert(ByteString& bytes, std::string_view charset, int code_page) {
  ConvertCharset(bytes, charset, platform::CharsetOfCodePage(code_page));
}

}  // namespace

void DecodeWords(ByteString& text, int code_page) {
  ByteString out;
  // No word ends beyond the last "?=", which spares a hostile text a search from every "=?".
  const size_t words_end = text.LastIndexOf("?=") + 1;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto word = text.size() - rest.size() < words_end ? WordAtFront(rest) : std::nullopt;
    if (!word) {
      out.AppendChar(rest.front());
      rest.remove_prefix(1);
      continue;
    }

    // Adjacent words are converted together, since some writers split a character between them.
    ByteString bytes = Decode(*word);
    rest.remove_prefix(word->whole.size());
    while (ReadAdjacentWord(rest, word->charset, bytes)) {
    }
    Convert(bytes, word->charset, code_page);
    out.Append(bytes);

    const std::string_view next =
        rest.substr(std::min(rest.find_first_not_of(" \t\r\n"), rest.size()));
    // White space is dropped before another word and at the end of the text. Before plain text it
    // stays in `rest` and is copied.
    if (next.empty() || WordAtFront(next)) rest = next;
  }
  text = std::move(out);
}

void DecodeEncodedWord(ByteString& word) {
  const auto parts = WordAtFront(word);
  if (parts && parts->whole.size() == word.size()) word = Decode(*parts);
}

bool ReadAdjacentWord(std::string_view& input, std::string_view charset, ByteString& out) {
  std::string_view rest = input;
  for (const std::string_view fold : {"\r\n ", "\r\n\t", "\n ", "\n\t"}) {
    // The test is made on `input`, not on `rest`, so at most one fold is skipped.
    if (input.starts_with(fold)) rest.remove_prefix(fold.size());
  }
  const auto word = WordAtFront(rest);
  // The comparison respects case. On failure `input` has not moved, so the caller goes on from the
  // same place.
  if (!word || word->charset != charset) return false;
  out.Append(Decode(*word));
  input = rest.substr(word->whole.size());
  return true;
}

void DecodeExtendedValue(ByteString& text, int code_page) {
  std::string_view value = text;
  std::string_view charset;
  // With fewer than two quotes there is no charset prefix, and the whole value is percent-decoded.
  if (value.find('\'') != value.rfind('\'')) {
    charset = value.substr(0, value.find('\''));
    value.remove_prefix(value.rfind('\'') + 1);
  }

  ByteString bytes;
  for (size_t i = 0; i < value.size(); ++i) {
    // Both digits must lie within the value: "%41" becomes "A", while a final "%4" is copied as it
    // stands.
    if (value[i] == '%' && i + 2 < value.size()) {
      bytes.AppendHexDecoded(value.substr(i + 1, 2));
      i += 2;
    } else {
      bytes.AppendChar(value[i]);
    }
  }
  Convert(bytes, charset, code_page);
  text = std::move(bytes);
}

}  // namespace vellumark::HeaderWordDecoder
