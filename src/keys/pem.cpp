/*
 * Turns PEM armour into blocks and back. ReadPemBlocks lets a BlockReader take the text line by
 * line from the front: a BEGIN line, header lines, then base64 lines up to the first line that is
 * not base64, which has to be the matching END. PemBlock writes armour, and its ExtractBody is the
 * lenient way in, which looks for a label and checks no structure. IsWholeDer and IsBinary tell
 * raw input from text.
 */
#include "keys/pem.h"

#include <algorithm>
#include <array>

#include "core/string_util.h"
#include "core/unicode.h"

namespace vellumark {
namespace {

constexpr size_t kNone = std::string_view::npos;

/// Removes a line, whatever ends it, and returns it without the blanks around it.
std::string_view TakeLine(std::string_view& text) {
  // A plain loop: a system's CA bundle is thousands of lines, and a search for either of two
  // characters looks each one up in the set.
  size_t end = 0;
  while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
  const std::string_view line = text.substr(0, end);
  const bool crlf = text.substr(end).starts_with("\r\n");
  // CR LF goes as one line end, and so does a lone CR or LF. A last line without an end needs the
  // minimum: for "ab" end is 2, and removing 3 characters would run past the text.
  text.remove_prefix(std::min(text.size(), end + (crlf ? 2 : 1)));
  return StringUtil::Trim(line, " ");
}

// The view comes by value, so TakeLine shortens a copy and the caller's text stays where it was.
std::string_view PeekLine(std::string_view text) { return TakeLine(text); }

/// A table, as the tests of IsBase64Digit branch on every letter of text that mixes them at random.
constexpr auto kBase64Digits = [] {
  std::array<bool, 256> digits{};
  for (size_t i = 0; i < digits.size(); ++i) digits[i] = IsBase64Digit(static_cast<char>(i));
  return digits;
}();

// An empty line passes too. Next relies on this to skip blank lines in a body, and ReadHeaders to
// accept a blank line right after BEGIN.
bool IsBase64Line(std::string_view line) {
  for (int i = 0; i < 2 && line.ends_with('='); ++i) line.remove_suffix(1);
  return std::ranges::all_of(line, [](char c) { return kBase64Digits[static_cast<uint8_t>(c)]; });
}

/// What stands between the dashes of a BEGIN or END line.
std::string_view BetweenDashes(std::string_view line, size_t dash_count) {
  // The dashes at both ends may overlap: a line of seven dashes starts and ends with five. Without
  // this test the subtraction would wrap around.
  if (line.size() < 2 * dash_count) return {};
  return StringUtil::Trim(line.substr(dash_count, line.size() - 2 * dash_count), " ");
}

// Holds views into the text, which has to outlive the reader.
class BlockReader {
 public:
  explicit BlockReader(std::string_view text) : text_(text) {}

  const ByteString& error() const { return error_; }

  /// False at the end of the text and at a malformed block.
  bool Next(PemEntry& entry) {
    if (!ReadBegin(entry.label) || !ReadHeaders(entry.headers)) return false;
    while (!text_.empty()) {
      const std::string_view line = TakeLine(text_);
      if (!IsBase64Line(line)) return CheckEnd(line, entry.label) && entry.body.DecodeBase64().ok();
      entry.body.Append(line);
      // Counts base64 text, not decoded bytes: 16 MiB of text is about 12 MiB of data.
      if (entry.body.size() > CertKeyUtil::kMaxPemBodyText) {
        return Fail(CertKeyUtil::kPemBodyTooLarge, entry.label);
      }
    }
    // The text ran out before an END line. The block is dropped, and error_ stays empty.
    return false;
  }

 private:
  bool Fail(std::string_view reason, std::string_view line) {
    error_ = Concat(reason, line);
    return false;
  }

  bool ReadBegin(ByteString& label) {
    constexpr std::string_view kBegin = "BEGIN ";
    std::string_view line;
    while (!line.starts_with("----") || !line.ends_with("----")) {
      text_.remove_prefix(std::min(text_.find_first_not_of(" \t\r\n"), text_.size()));
      if (text_.empty()) return false;
      line = TakeLine(text_);
    }
    // The run of dashes kept here has to close this line and frame the END line. "-----BEGIN
    // X----" is refused, with five in front and four behind.
    dashes_ = line.substr(0, line.find_first_not_of('-'));
    if (dashes_.size() > 5 || !line.ends_with(dashes_)) return Fail("Invalid begin: ", line);
    if (line == dashes_) return false;
    const std::string_view words = BetweenDashes(line, dashes_.size());
    if (!words.starts_with(kBegin)) return Fail("Invalid begin: ", words);
    label = StringUtil::Trim(words.substr(kBegin.size()), " ");
    return true;
  }

  // RFC 4716 puts no empty line between the headers and the body.
  bool ReadHeaders(ByteString& headers) {
    const std::string_view first = PeekLine(text_);
    if (!IsBase64Line(first) && first.find(':') == kNone) return Fail("Invalid PEM line: ", first);
    for (std::string_view line = first; !line.empty(); line = PeekLine(text_)) {
      // A header that ends in a backslash goes on in the next line, even if that line looks like
      // base64. ParsePemHeaders takes out the backslash and the CR LF put between the two.
      if (IsBase64Line(line) && !headers.EndsWith("\\")) break;
      if (!headers.empty()) headers.Append("\r\n");
      headers.Append(TakeLine(text_));
    }
    return true;
  }

  // An END with five dashes does not close a BEGIN with four: one dash is left on each side of the
  // words, and the comparison fails.
  bool CheckEnd(std::string_view line, std::string_view label) {
    if (line == dashes_) return false;
    if (line.starts_with(dashes_) && line.ends_with(dashes_) &&
        BetweenDashes(line, dashes_.size()) == Concat("END ", label)) {
      return true;
    }
    return Fail("Invalid end: ", line);
  }

  std::string_view text_;
  std::string_view dashes_;
  ByteString error_;
};

}  // namespace

void PemBlock::SetArmoured(std::string_view label, std::string_view data, const PemLayout& layout) {
  constexpr int kFullDashes = 5;
  // The clamp keeps the number of blanks from falling below zero. Four dashes give "---- BEGIN X
  // ----", five give "-----BEGIN X-----".
  const size_t count = std::clamp(layout.dash_count, 0, kFullDashes);
  const ShortString dashes(count, '-');
  const ShortString blanks(kFullDashes - count, ' ');

  ByteString text = Concat(dashes, blanks, "BEGIN ", label, blanks, dashes, "\r\n");
  if (!layout.headers.empty())
    text.Append(Concat(StringUtil::Trim(layout.headers, "\r\n"), "\r\n\r\n"));
  text.AppendBase64(data, {.line_length = layout.line_length > 0 ? layout.line_length
                                                                 : PemLayout::kDefaultLineLength});
  text.Append(Concat("\r\n", dashes, blanks, "END ", label, blanks, dashes, "\r\n"));
  // Assigned only when the text is complete, so the data may be a view of this block's own bytes.
  Assign(text);
}

void PemBlock::ExtractBody(std::string_view label, std::string_view text) {
  if (CertKeyUtil::IsBinary(text)) return Assign(text);
  // The label may be part of a longer one: "PRIVATE KEY" also finds "RSA PRIVATE KEY".
  if (const size_t at = text.find(label); at != kNone) {
    text.remove_prefix(at);
    TakeLine(text);
    text = text.substr(0, text.find("---"));
  }
  Assign(text);
  DecodeBase64().Ignore();
}

namespace CertKeyUtil {

ByteString EncodePem(std::string_view data, std::string_view label, const PemLayout& layout) {
  PemBlock block;
  block.SetArmoured(label, data, layout);
  return block;
}

ObjectArray<PemEntry> ReadPemBlocks(std::string_view text, ByteString* error) {
  // With the mark in front, a BEGIN on the first line would not start with dashes and would be
  // skipped as text between blocks.
  if (text.starts_with(kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  BlockReader reader(text);
  ObjectArray<PemEntry> entries;
  // The entry is emptied for each block, as the reader appends to its headers and body.
  for (PemEntry entry; reader.Next(entry); entry = {}) entries.push_back(std::move(entry));
  if (error) *error = reader.error();
  return entries;
}

StringList ParsePemHeaders(std::string_view headers) {
  ByteString joined = headers;
  joined.ReplaceAll("\\\r\n", "");
  StringList pairs;
  for (std::string_view rest = joined; rest.find(':') != kNone && !rest.starts_with(':');) {
    // Only the first colon of a line parts name from value: "Comment: a:b" gives "Comment" and
    // "a:b".
    pairs.Append(StringUtil::Trim(CutAtChar(rest, ':'), " "));
    pairs.Append(TakeLine(rest));
  }
  return pairs;
}

bool IsWholeDer(std::string_view data) {
  if (data.size() < 2 || data.front() != 0x30) return false;
  const uint8_t first = ByteAt(data, 1);
  if (first < 0x80) return data.size() == size_t{2} + first;
  const size_t count = first & 0x7F;
  // Indefinite length: no size to compare, so the two zero bytes that end such a value are looked
  // for instead.
  if (count == 0) return data.ends_with(std::string_view("\0\0", 2));
  if (count > 4 || data.size() < 2 + count) return false;
  // The length is big-endian. For 30 82 01 0A, count is 2 and length 266, so the whole input must
  // have 2 + 2 + 266 = 270 bytes.
  size_t length = 0;
  for (const uint8_t byte : AsBytes(data).subspan(2, count)) length = length << 8 | byte;
  return data.size() == 2 + count + length;
}

bool IsBinary(std::string_view data) {
  return IsWholeDer(data) || (Has8Bit(data) && data.find("-----BEGIN ") == kNone);
}

}  // namespace CertKeyUtil
}  // namespace vellumark
