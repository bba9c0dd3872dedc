/*
 * Converts header text between Shift_JIS and ISO-2022-JP and wraps or unwraps it as encoded words.
 * On the way out, text is cut at whole characters, recoded by AppendShiftJisAsJis and written in
 * base64 by AppendIso2022JpWord, on which the parameter and header writers build. On the way in,
 * AppendDecodedJapanese isolates each word, has its payload decoded without charset conversion and
 * passes the result to AppendJisAsShiftJis. The header encoders leave text without 8-bit bytes, or
 * not marked as Japanese, to EncodeFold.
 */
#include "core/mime/japanese_mime_text.h"

#include <algorithm>

#include "core/mime/header_word_decoder.h"
#include "core/string_util.h"

namespace vellumark {
namespace {

constexpr char kEscape = '\x1B';
constexpr std::string_view kJisEscape = "\x1B$B";
constexpr std::string_view kAsciiEscape = "\x1B(B";
constexpr std::string_view kWordPrefix = "=?ISO-2022-JP?";
constexpr std::string_view kTabFold = "\r\n\t";

constexpr uint8_t kFirstHalfWidth = 0xA1;
constexpr uint8_t kVoicedMark = 0xDE;
constexpr uint8_t kSemiVoicedMark = 0xDF;

// The compatibility equivalents (Unicode NFKC) of the half-width forms, in Shift_JIS.
constexpr uint16_t kFullWidthKana[] = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342, 0x8344, 0x8346, 0x8348,
    0x8383, 0x8385, 0x8387, 0x8362, 0x815B, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A,
    0x834C, 0x834E, 0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E, 0x8360,
    0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B, 0x836C, 0x836D, 0x836E, 0x8371, 0x8374,
    0x8377, 0x837A, 0x837D, 0x837E, 0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389,
    0x838A, 0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B,
};

bool InRange(uint8_t byte, uint8_t low, uint8_t high) { return byte >= low && byte <= high; }

bool IsLeadByte(uint8_t byte) { return InRange(byte, 0x81, 0x9F) || InRange(byte, 0xE0, 0xEF); }

bool IsHalfWidthKana(uint8_t byte) { return InRange(byte, kFirstHalfWidth, kSemiVoicedMark); }

/// Removes one Shift_JIS character from a text that is not empty.
std::string_view TakeCharacter(std::string_view& text) {
  // The length is cut at the end of the text, so a lead byte standing last comes back alone.
  // Callers that need a pair must check the size.
  const std::string_view character = text.substr(0, IsLeadByte(ByteAt(text, 0)) ? 2 : 1);
  text.remove_prefix(character.size());
  return character;
}

/// Removes the characters before the first one that `stop` accepts by its first byte.
template <typename Stop>
std::string_view TakeUntil(std::string_view& text, Stop stop) {
  // Moving by whole characters keeps the second byte of a pair from being tested as if it began a
  // character.
  const std::string_view start = text;
  while (!text.empty() && !stop(ByteAt(text, 0))) TakeCharacter(text);
  return start.substr(0, start.size() - text.size());
}

void AppendPair(StringBase& out, JisPair pair) {
  out.AppendChar(static_cast<char>(pair.first));
  out.AppendChar(static_cast<char>(pair.second));
}

}  // namespace

// Two JIS rows share one Shift_JIS lead byte, and the second byte tells which: below 0x9F it is
// the odd row. For 0x82 0xA0, row_pair is 0x82 + 0x40 - 0xB0 = 0x12 and the row is even, which
// gives 0x24 and 0xA0 - 0x7E = 0x22. The offset changes from 0x1F to 0x20 in odd rows because
// Shift_JIS skips 0x7F as a second byte.
JisPair JapaneseMimeText::SjisToJis(JisPair sjis) {
  const int row_pair = sjis.first + (sjis.first < 0xA0 ? 0x40 : 0) - 0xB0;
  const bool odd_row = sjis.second < 0x9F;
  const int cell_offset = !odd_row ? 0x7E : sjis.second < 0x80 ? 0x1F : 0x20;
  return {static_cast<uint8_t>(2 * row_pair - odd_row),
          static_cast<uint8_t>(sjis.second - cell_offset)};
}

// The inverse of SjisToJis: 0x24 0x22 gives 0x25 / 2 + 0x70 = 0x82 and 0x22 + 0x7E = 0xA0. From
// row 0x5F on, the lead byte jumps from 0x9F to 0xE0, past the half-width katakana.
JisPair JapaneseMimeText::JisToSjis(JisPair jis) {
  const int cell_offset = jis.first % 2 == 0 ? 0x7E : jis.second < 0x60 ? 0x1F : 0x20;
  return {static_cast<uint8_t>((jis.first + 1) / 2 + (jis.first >= 0x5F ? 0xB0 : 0x70)),
          static_cast<uint8_t>(jis.second + cell_offset)};
}

// The first byte must be a half-width katakana, since it indexes the table unchecked.
JisPair JapaneseMimeText::HalfWidthKanaToSjis(std::string_view& text) {
  constexpr uint8_t kU = 0xB3;
  constexpr uint16_t kVu = 0x8394;
  const uint8_t kana = ByteAt(text, 0);
  const uint8_t mark = text.size() > 1 ? ByteAt(text, 1) : 0;
  const bool ka_to_to = InRange(kana, 0xB6, 0xC4);
  const bool ha_to_ho = InRange(kana, 0xCA, 0xCE);

  const uint16_t plain = kFullWidthKana[kana - kFirstHalfWidth];
  uint16_t code = plain;
  // The voiced form directly follows the plain one in Shift_JIS, and the semi-voiced form comes
  // after that. So 0xCA 0xDF starts from 0x836E and becomes 0x8370.
  if (mark == kSemiVoicedMark && ha_to_ho) code += 2;
  if (mark == kVoicedMark && (ka_to_to || ha_to_ho)) code += 1;
  // This kana needs its own code, because the one after its plain form 0x8345 belongs to another
  // character.
  if (mark == kVoicedMark && kana == kU) code = kVu;
  // A mark that did not combine stays in `text`, and the next call converts it as a character of
  // its own.
  text.remove_prefix(code == plain ? 1 : 2);
  return {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
}

// Tracks which character set is active and writes an escape only when it changes. "A" followed by
// 0x82 0xA0 becomes "A", the JIS escape, 0x24 0x22 and the ASCII escape. A lead byte that ends the
// text adds nothing.
void JapaneseMimeText::AppendShiftJisAsJis(std::string_view sjis) {
  bool kanji = false;
  const auto set_mode = [&](bool wanted) {
    if (kanji != wanted) Append(wanted ? kJisEscape : kAsciiEscape);
    kanji = wanted;
  };

  while (!sjis.empty()) {
    const uint8_t first = ByteAt(sjis, 0);
    if (IsHalfWidthKana(first)) {
      set_mode(true);
      AppendPair(*this, SjisToJis(HalfWidthKanaToSjis(sjis)));
      continue;
    }
    const std::string_view character = TakeCharacter(sjis);
    if (!IsLeadByte(first)) {
      set_mode(false);
      Append(character);
    } else if (character.size() == 2 && InRange(ByteAt(character, 1), 0x40, 0xFC)) {
      set_mode(true);
      AppendPair(*this, SjisToJis({first, ByteAt(character, 1)}));
    } else if (character.size() == 2) {
      Append(character);
    }
  }
  // The output must end in ASCII, or whatever is appended next would be read as pairs.
  set_mode(false);
}

void JapaneseMimeText::AppendJisAsShiftJis(std::string_view jis) {
  bool kanji = false;
  for (size_t i = 0; i < jis.size(); ++i) {
    const char c = jis[i];
    // A line break ends two-byte mode even without an escape, so one missing escape cannot garble
    // the following lines.
    if (c == '\r' || c == '\n') kanji = false;
    if (c != kEscape && !kanji) {
      // This step consumes the second byte of an escape or a pair. If the text ends first, the
      // incomplete sequence is dropped.
      AppendChar(c);
    } else if (++i == jis.size()) {
      return;
    } else if (c == kEscape) {
      kanji = jis[i] == '$' || jis[i] == 'K';
      // Escapes with "$" or "(" have one more byte, which is skipped here; ESC K has none.
      if (jis[i] == '$' || jis[i] == '(') ++i;
    } else {
      AppendPair(*this, JisToSjis({static_cast<uint8_t>(c), ByteAt(jis, i)}));
    }
  }
}

void JapaneseMimeText::AppendIso2022JpWord(std::string_view sjis, bool break_lines) {
  // Converting in an object of its own makes the word start and end in ASCII, so it can be decoded
  // without its neighbours.
  JapaneseMimeText jis;
  jis.AppendShiftJisAsJis(sjis);
  Append(Concat(kWordPrefix, "B?"));
  AppendBase64(jis, {.line_length = break_lines ? 64 : 0});
  Append("?=");
}

void JapaneseMimeText::AppendDecodedJapanese(std::string_view text) {
  // The search for the end starts behind "Q?", which with a leading "=1B" would look like one.
  constexpr size_t kPayloadStart = kWordPrefix.size() + 2;
  while (!text.empty()) {
    if (!StartsWithNoCase(text, kWordPrefix)) {
      AppendChar(text.front());
      text.remove_prefix(1);
      continue;
    }
    const size_t end = text.find("?=", kPayloadStart);
    // A word without an end is copied as it stands, together with all that follows it.
    if (end == std::string_view::npos) return Append(text);

    ByteString word = text.substr(0, end + 2);
    const char encoding = ToUpperAscii(text[kWordPrefix.size()]);
    text.remove_prefix(word.size());
    if (encoding == 'B' || encoding == 'Q') {
      // The bytes are still ISO-2022-JP after this, which is what AppendJisAsShiftJis expects.
      HeaderWordDecoder::DecodeEncodedWord(word);
      AppendJisAsShiftJis(word);
    }
    const size_t next = std::min(text.find_first_not_of(" \t\r\n"), text.size());
    // White space between words is dropped, but before ordinary text it is kept.
    if (text.substr(next).starts_with("=?")) text.remove_prefix(next);
  }
}

void JapaneseMimeText::SetDecodedJapanese(std::string_view text) {
  Clear();
  AppendDecodedJapanese(text);
}

void JapaneseMimeText::AppendDecoded(std::string_view text, int code_page) {
  // Decoding works on a whole string in place, so it runs on a copy; what this object already
  // holds is not decoded again.
  ByteString decoded = text;
  HeaderWordDecoder::DecodeWords(decoded, code_page);
  Append(decoded);
}

void JapaneseMimeText::SetDecoded(std::string_view text, int code_page) {
  Clear();
  AppendDecoded(text, code_page);
}

void JapaneseMimeText::AppendParameter(std::string_view name, std::string_view value, bool japanese,
                                       std::string_view charset, size_t chunk_bytes) {
  if (!japanese || !Has8Bit(value)) {
    MimeText encoded = value;
    if (Has8Bit(value) && !charset.empty()) {
      // With the value's own size as the width, no line fills up before the text ends. The value
      // is therefore handled as one last line, and `chunk_bytes` applies to all of its words.
      encoded.EncodeFold(value, value.size(), charset, chunk_bytes);
    }
    return Append(Concat(' ', name, "=\"", encoded, '"'));
  }

  // The first line also holds the name.
  constexpr size_t kFirstChunk = 36;
  constexpr size_t kLaterChunk = 46;
  Append(Concat(kTabFold, name, "=\""));
  for (size_t limit = kFirstChunk; !value.empty(); limit = kLaterChunk) {
    // A chunk can exceed the limit by one byte, since a pair is never split: at 35 of 36 bytes, a
    // two-byte character makes 37.
    ByteString chunk;
    while (!value.empty() && chunk.size() < limit) chunk.Append(TakeCharacter(value));
    AppendIso2022JpWord(chunk, /*break_lines=*/chunk.size() < limit);
    if (!value.empty()) Append(kTabFold);
  }
  AppendChar('"');
}

void JapaneseHeaderEncoder::EncodeHeader(std::string_view text, size_t width, bool japanese,
                                         std::string_view charset) {
  if (!japanese || !Has8Bit(text)) return EncodeFold(text, width, charset);

  const auto is_quote = [](uint8_t byte) { return byte == '"'; };
  const auto is_plain = [](uint8_t byte) { return !IsLeadByte(byte) && !IsHalfWidthKana(byte); };
  JapaneseMimeText line;
  while (!text.empty()) {
    if (!is_plain(ByteAt(text, 0))) {
      // A run of Japanese characters becomes one word, and the ASCII around it stays readable.
      line.AppendIso2022JpWord(TakeUntil(text, is_plain), /*break_lines=*/true);
    } else if (const std::string_view character = TakeCharacter(text); character != "\"") {
      line.Append(character);
    } else {
      // The opening quote is already consumed. A quoted part that is not ASCII, or that lacks its
      // closing quote, becomes an encoded word without the quotes.
      const std::string_view quoted = TakeUntil(text, is_quote);
      if (text.empty() || Has8Bit(quoted)) {
        line.AppendIso2022JpWord(quoted, /*break_lines=*/true);
      } else {
        line.AppendQuoted(quoted);
      }
      if (!text.empty()) text.remove_prefix(1);
    }
  }
  Fold(line, width);
}

void JapaneseHeaderEncoder::EncodeAddressHeader(std::string_view text, size_t width, bool japanese,
                                                std::string_view charset) {
  if (!japanese || !Has8Bit(text)) return EncodeFold(text, width, charset);
  Clear();

  // Encoding makes a chunk this much longer.
  constexpr size_t kOverhead = 50;
  // A width of 78 leaves 28 bytes for a chunk. Widths up to 50 would leave nothing or wrap around,
  // so they get 10.
  const size_t limit = width > kOverhead ? width - kOverhead : 10;
  ByteString chunk;
  while (!text.empty()) {
    const std::string_view character = TakeCharacter(text);
    const char c = character[0] == '\r' || character[0] == '\n' ? ' ' : character[0];
    if (IsLeadByte(ByteAt(character, 0)) || IsHalfWidthKana(ByteAt(character, 0))) {
      if (chunk.size() > limit) {
        FlushChunk(chunk);
        Append(kTabFold);
      }
      chunk.Append(character);
      continue;
    }

    const bool full = chunk.size() >= limit;
    if (c == ',' || (!full && !IsFoldingBlank(c))) chunk.AppendChar(c);
    if (!full && c != ',' && !IsFoldingBlank(c)) continue;
    FlushChunk(chunk);
    if (full) Append(kTabFold);
    // When the chunk was full, the tab of the fold stands in for a blank; otherwise the blank is
    // written itself.
    if (c != ',' && full != IsFoldingBlank(c)) AppendChar(c);
  }
  FlushChunk(chunk);
}

// Writes the chunk as a word only if it needs encoding and empties it for the caller. An empty
// chunk adds nothing.
void JapaneseHeaderEncoder::FlushChunk(ByteString& chunk) {
  if (Has8Bit(chunk)) {
    AppendIso2022JpWord(chunk, /*break_lines=*/true);
  } else {
    Append(chunk);
  }
  chunk.Clear();
}

}  // namespace vellumark
