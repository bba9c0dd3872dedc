/*
 * Converts streams between raw bytes and base64, quoted-printable or CMS armour, one chunk at a
 * time. CodecStage::Fill drives each conversion: it pulls a chunk, joins it to what was left over,
 * calls the stage's Convert and emits the result. Convert takes what it can from the front of its
 * input and leaves the rest, such as half an escape, for the next call. What must survive between
 * calls beyond that is kept in members such as digits_, line_ and part_.
 */
#include "cms/smime/codec_stages.h"

#include <algorithm>

#include "core/mime/mime_text.h"
#include "core/string_util.h"

namespace vellumark {

// Base64 is looked for first; any other encoding, or none named, gives kNone.
TransferEncoding FindTransferEncoding(std::string_view headers) {
  const ByteString lower = StringUtil::ToLower(headers);
  if (lower.Contains("content-transfer-encoding: base64")) return TransferEncoding::kBase64;
  return lower.Contains("content-transfer-encoding: quoted-printable")
             ? TransferEncoding::kQuotedPrintable
             : TransferEncoding::kNone;
}

Status CodecStage::Fill() {
  ByteString chunk, out;
  VM_TRY(Pull(chunk));
  carry_.Append(chunk);
  std::string_view input = carry_;
  // An empty chunk marks the end of the input, so Convert is called once more with last set to
  // flush what it held back. input is a view of carry_, which therefore may be trimmed only after
  // Convert returns.
  VM_TRY(Convert(input, chunk.empty(), out));
  carry_.RemoveFirst(carry_.size() - input.size());
  Emit(out);
  if (chunk.empty()) End();
  return Status::Ok();
}

Status Base64EncodeStage::Convert(std::string_view& input, bool last, ByteString& out) {
  constexpr int kLineLength = 76;
  // 76 / 4 * 3 = 57 bytes fill one line. From 100 bytes a call that is not the last takes 57 and
  // leaves 43, so lines break at the same places however the input is chunked.
  constexpr size_t kBytesPerLine = kLineLength / 4 * 3;
  const size_t count = last ? input.size() : input.size() - input.size() % kBytesPerLine;
  out.AppendBase64(input.substr(0, count), {.line_length = kLineLength});
  if (count > 0 && count % kBytesPerLine == 0) out.Append(kCrLf);
  input.remove_prefix(count);
  return Status::Ok();
}

Status Base64DecodeStage::Convert(std::string_view& input, bool last, ByteString& out) {
  for (const char c : input) {
    padded_ = padded_ || c == '=';
    if (!padded_ && IsBase64Digit(c)) digits_.AppendChar(c);
  }
  input = {};
  // Only whole groups of four digits can be decoded before the end. "QUJDRA==" gives "ABC" from
  // QUJD, and RA waits for the last call, which gives "D". Digits after the first '=' are ignored.
  out.Assign(digits_.view().substr(0, last ? digits_.size() : digits_.size() / 4 * 4));
  digits_.RemoveFirst(out.size());
  return out.DecodeBase64();
}

void QpEncodeStage::AppendToLine(char c, bool escape, ByteString& out) {
  constexpr size_t kMaxLine = 76;
  line_.AppendChar(escape ? '=' : c);
  if (escape) line_.Append(StringUtil::HexEncode({&c, 1}, /*lower_case=*/false));
  if (line_.size() <= kMaxLine) return;
  // The soft break takes a column, and must not split an escape.
  const size_t cut = std::min(kMaxLine - 1, line_.view().find('=', kMaxLine - 3));
  out.Append(Concat(line_.view().substr(0, cut), "=\r\n"));
  line_.RemoveFirst(cut);
}

Status QpEncodeStage::Convert(std::string_view& input, bool last, ByteString& out) {
  // A lone CR at the end of a chunk waits, since its LF may open the next one; taken now, it would
  // be escaped as =0D.
  while (!input.empty() && (last || input != "\r")) {
    if (!input.starts_with(kCrLf)) {
      const char c = input[0];
      AppendToLine(c, c == '=' || (c != '\t' && (c < ' ' || c > '~')), out);
      input.remove_prefix(1);
      continue;
    }
    // A blank right before a line break may be lost in transport, so it is taken back and written
    // as an escape. This is why the current line is held in line_ until its end is known.
    if (!line_.empty() && IsFoldingBlank(line_.view().back())) {
      const char blank = line_.view().back();
      line_.Resize(line_.size() - 1);
      AppendToLine(blank, /*escape=*/true, out);
    }
    out.Append(Concat(line_, kCrLf));
    line_.Clear();
    input.remove_prefix(kCrLf.size());
  }
  if (last) out.Append(line_);
  return Status::Ok();
}

Status QpDecodeStage::Convert(std::string_view& input, bool last, ByteString& out) {
  while (true) {
    const std::string_view plain = input.substr(0, input.find('='));
    out.Append(plain);
    input.remove_prefix(plain.size());
    // Some encoders put a soft line break between the '=' and its digits.
    const bool is_split = input.starts_with("==");
    // In "==\r\n41" the digits are the last two of 6 characters and give 0x41, "A"; in "=41" they
    // are the last two of 3. A shorter rest waits for more input.
    const size_t size = is_split ? 6 : 3;
    if (input.size() < size) break;
    if (!input.starts_with("=\r\n")) {
      const int value = HexPairValue(input[size - 2], input[size - 1]);
      if (value < 0 || (is_split && !input.starts_with("==\r\n")))
        return SetError(error::kBadStageInput, "Invalid QP encoded bytes.");
      out.AppendChar(static_cast<char>(value));
    }
    input.remove_prefix(size);
  }
  if (last && !input.empty())
    return SetError(error::kBadStageInput, "No more data for QP decoding");
  return Status::Ok();
}

Status CmsPemDecodeStage::Convert(std::string_view& input, bool last, ByteString& out) {
  constexpr std::string_view kTrailer = "-----END CMS-----";
  const auto refuse = [this] { return SetError(error::kBadCmsArmour, "Invalid PEM data."); };
  if (part_ == Part::kHeader && input.size() >= kCmsPemHeader.size()) {
    if (!input.starts_with(kCmsPemHeader))
      return SetError(error::kBadCmsArmour, "PEM header not found.");
    input.remove_prefix(kCmsPemHeader.size());
    part_ = Part::kBody;
  }
  if (part_ == Part::kBody) {
    // Base64 has no '-', so the first one ends the body. A trailer that has arrived only in part
    // stays in the input until it can be compared whole.
    out.Assign(input.substr(0, input.find('-')));
    input.remove_prefix(out.size());
    if (input.size() >= kTrailer.size()) {
      if (!input.starts_with(kTrailer)) return refuse();
      input.remove_prefix(kTrailer.size());
      part_ = Part::kAfterTrailer;
    }
  }
  if (part_ != Part::kAfterTrailer) return last ? refuse() : Status::Ok();
  if (!std::ranges::all_of(input, IsBlank)) return refuse();
  input = {};
  return Status::Ok();
}

}  // namespace vellumark
