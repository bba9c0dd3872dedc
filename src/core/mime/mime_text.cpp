/*
 * Folds, encodes and unfolds header lines, and doubles the dots at line starts in message text.
 * EncodeFold gathers a line at a time and passes those with 8-bit bytes to AppendEncodedWords,
 * which cuts them by ChunkLength; pure ASCII goes through Fold. SetUnfolded runs the other way,
 * joining lines before it decodes their words.
 */
#include "core/mime/mime_text.h"

#include <algorithm>

#include "core/mime/header_word_decoder.h"
#include "core/string_util.h"

namespace vellumark {
namespace {

constexpr std::string_view kFold = "\r\n ";

char LineBreakToSpace(char c) { return c == '\r' || c == '\n' ? ' ' : c; }

bool IsLineStartDot(std::string_view text, size_t i) {
  return text[i] == '.' && (i == 0 || text[i - 1] == '\n');
}

/// RFC 2047 section 5: each word must hold whole characters.
size_t ChunkLength(std::string_view data, size_t limit, bool utf8) {
  if (data.size() < limit) return data.size();
  size_t length = limit;
  // Outside UTF-8 the cut moves back to follow a byte below 0x80, but leaves at least two bytes if
  // the limit allows them.
  if (!utf8) {
    while (length > 2 && ByteAt(data, length - 1) >= 0x80) --length;
    return length;
  }
  // The cut first moves back to the start of a character. If the limit is smaller than the first
  // character, it moves forward to take that one whole: limit 1 on a three-byte character gives 3.
  const auto is_inside_character = [data](size_t i) {
    return i < data.size() && (ByteAt(data, i) & 0xC0) == 0x80;
  };
  while (length > 1 && is_inside_character(length)) --length;
  while (is_inside_character(length)) ++length;
  return length;
}

}  // namespace

HeaderField MimeText::SplitHeaderValue(std::string_view line) {
  if (line.empty()) return {};
  if (static_cast<signed char>(line.front()) <= ' ') return {"", line.substr(1)};
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ':' && !quoted) {
      // A colon within quotes does not count, so "a:b": c has the quoted part as its name and c as
      // its value.
      const size_t value = std::min(line.find_first_not_of(" \t", i + 1), line.size());
      return {line.substr(0, i), line.substr(value)};
    }
  }
  return {line, ""};
}

void MimeText::Fold(std::string_view text, size_t width) {
  if (width == 0) return Assign(text);
  Clear();
  for (size_t i = 0, column = 1; i < text.size(); ++i, ++column) {
    const char c = LineBreakToSpace(text[i]);
    if (column >= width && IsFoldingBlank(c)) {
      // A blank that ends the text is dropped here, as it would form a line of its own.
      if (i + 1 == text.size()) break;
      Append(kCrLf);
      column = 1;
    }
    AppendChar(c);
  }
}

void MimeText::EncodeFold(std::string_view text, size_t width, std::string_view charset,
                          size_t last_chunk) {
  if (charset.empty() || !Has8Bit(text)) return Fold(text, width);
  Clear();

  // A decoder drops the white space between two encoded words, so the blank that follows one is
  // carried into the next line.
  ByteString line;
  bool after_encoded = false;
  const auto write_line = [&](size_t chunk_bytes) {
    if (after_encoded) Append(kFold);
    if (Has8Bit(line)) return AppendEncodedWords(line, charset, chunk_bytes);
    // The fold just written supplies the blank that was carried over, so it is skipped here.
    Append(line.view().substr(after_encoded));
  };

  for (size_t i = 0; i < text.size(); ++i) {
    const char c = LineBreakToSpace(text[i]);
    const bool blank_follows = i + 1 < text.size() && IsFoldingBlank(text[i + 1]);
    // In a run of blanks only the last can start a new line; the others stay at the end of the old
    // one.
    if (line.size() >= width && IsFoldingBlank(c) && !blank_follows) {
      write_line(0);
      // This must follow write_line, which still needs the state of the previous line, and precede
      // the clearing.
      after_encoded = Has8Bit(line);
      line.Clear();
      if (!after_encoded) {
        Append(kFold);
        continue;
      }
    }
    line.AppendChar(c);
  }
  if (!line.empty()) write_line(last_chunk);
}

void MimeText::AppendEncodedWords(std::string_view data, std::string_view charset,
                                  size_t chunk_bytes) {
  constexpr size_t kRoomForCharsetAndText = 64;
  if (charset.empty()) return Append(data);
  if (chunk_bytes == 0) {
    const size_t room = kRoomForCharsetAndText - std::min(charset.size(), kRoomForCharsetAndText);
    // Base64 turns 3 bytes into 4. For "UTF-8" this gives 59 * 3 / 4 = 44 bytes, hence a word of
    // 72 characters. At least 1 is needed, or the loop below would not advance.
    chunk_bytes = std::max<size_t>(room * 3 / 4, 1);
  }
  const bool utf8 = vellumark::EqualsNoCase(charset, "UTF-8");
  while (!data.empty()) {
    const std::string_view chunk = data.substr(0, ChunkLength(data, chunk_bytes, utf8));
    data.remove_prefix(chunk.size());
    Append(Concat("=?", charset, "?B?"));
    AppendBase64(chunk);
    Append("?=");
    if (!data.empty()) Append(kFold);
  }
}

void MimeText::SetUnfolded(std::string_view text, int code_page) {
  Clear();
  for (size_t end; (end = text.find(kCrLf)) != std::string_view::npos;) {
    Append(text.substr(0, end));
    text.remove_prefix(end + kCrLf.size());
    const size_t blanks = text.find_first_not_of(" \t");
    if (blanks == std::string_view::npos) {
      text = {};
    } else {
      // A fold shrinks to the last blank of its run, while a line break without a blank after it
      // becomes a lone LF.
      AppendChar(blanks > 0 ? text[blanks - 1] : '\n');
      AppendChar(text[blanks]);
      text.remove_prefix(blanks + 1);
    }
  }
  Append(text);
  HeaderWordDecoder::DecodeWords(*this, code_page);
}

size_t MimeText::CountLineStartDots(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) count += IsLineStartDot(text, i);
  return count;
}

void MimeText::AppendDotStuffed(std::string_view text) {
  // One reservation for the whole text, so a long body is not copied as it grows.
  Reserve(size() + text.size() + CountLineStartDots(text));
  // The first byte counts as a line start whatever the object already holds, so text appended in
  // pieces must be split at line starts.
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsLineStartDot(text, i)) AppendChar('.');
    AppendChar(text[i]);
  }
}

void MimeText::SetDotStuffed(std::string_view text) {
  Clear();
  AppendDotStuffed(text);
}

}  // namespace vellumark
