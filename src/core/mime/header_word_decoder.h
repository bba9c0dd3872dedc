#pragma once

#include <string_view>

#include "core/inline_string.h"

/// Decodes header text in place. The result is in the given code page, 0 being UTF-8. With a
/// negative or unknown code page, or an unknown charset, the decoded bytes stay in their charset.
/// What is malformed stays as it is.
namespace vellumark::HeaderWordDecoder {

/// Every encoded word of the text (RFC 2047).
void DecodeWords(ByteString& text, int code_page);

/// A text that is exactly one encoded word, without charset conversion.
void DecodeEncodedWord(ByteString& word);

/// Removes from the front of `input` a word of `charset`, possibly behind a fold, and appends its
/// decoded bytes to `out`. False when none stands there.
bool ReadAdjacentWord(std::string_view& input, std::string_view charset, ByteString& out);

/// A parameter value of the form charset'language'percent-encoded (RFC 2231).
void DecodeExtendedValue(ByteString& text, int code_page);

}  // namespace vellumark::HeaderWordDecoder
