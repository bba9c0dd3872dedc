#include "codec.h"

namespace vellumark {

// Base32 in both alphabets; the first byte picks one.
void Fuzz(std::string_view input) {
  const bool hex = !input.empty() && (input[0] & 1);
  FuzzDecoder(
      input,
      [&](CodecStream& in, CodecStream& out) { return EncoderCodecs::Base32Decode(in, out, hex); },
      [&](CodecStream& in, CodecStream& out) {
        return EncoderCodecs::Base32Encode(in, out, 0, hex);
      });
}

}  // namespace vellumark
