/*
 * Runs the input through FuzzDecoder with the HTML decoder and its counterpart, the encoder.
 */
#include "codec.h"

namespace vellumark {

void Fuzz(std::string_view input) {
  FuzzDecoder(
      input, [](CodecStream& in, CodecStream& out) { return EncoderCodecs::HtmlDecode(in, out); },
      [](CodecStream& in, CodecStream& out) { return EncoderCodecs::HtmlEncode(in, out); });
}

}  // namespace vellumark
