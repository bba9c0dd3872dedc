/*
 * Passes the input to FuzzDecoder with the Punycode decoder and, as its reverse, the encoder.
 */
#include "codec.h"

namespace vellumark {

void Fuzz(std::string_view input) {
  FuzzDecoder(
      input,
      [](CodecStream& in, CodecStream& out) { return EncoderCodecs::PunycodeDecode(in, out); },
      [](CodecStream& in, CodecStream& out) { return EncoderCodecs::PunycodeEncode(in, out); });
}

}  // namespace vellumark
