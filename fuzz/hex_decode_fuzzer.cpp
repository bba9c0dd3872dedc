/*
 * Runs the input through FuzzDecoder with the hex decoder and the encoder that reverses it.
 */
#include "codec.h"

namespace vellumark {

void Fuzz(std::string_view input) {
  FuzzDecoder(
      input, [](CodecStream& in, CodecStream& out) { return EncoderCodecs::HexDecode(in, out); },
      [](CodecStream& in, CodecStream& out) { return EncoderCodecs::HexEncode(in, out, false); });
}

}  // namespace vellumark
