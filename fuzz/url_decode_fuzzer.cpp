/*
 * Passes the input to FuzzDecoder with the URL decoder and, as its reverse, the encoder.
 */
#include "codec.h"

namespace vellumark {

void Fuzz(std::string_view input) {
  FuzzDecoder(
      input, [](CodecStream& in, CodecStream& out) { return EncoderCodecs::URLDecode(in, out); },
      [](CodecStream& in, CodecStream& out) { return EncoderCodecs::URLEncode(in, out, ""); });
}

}  // namespace vellumark
