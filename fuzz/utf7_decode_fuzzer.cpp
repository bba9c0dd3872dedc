#include "codec.h"

namespace vellumark {

// Standard and modified UTF-7; the first byte picks the form.
void Fuzz(std::string_view input) {
  const bool modified = !input.empty() && (input[0] & 1);
  FuzzDecoder(
      input,
      [&](CodecStream& in, CodecStream& out) {
        return EncoderCodecs::UTF7Decode(in, out, modified);
      },
      [&](CodecStream& in, CodecStream& out) {
        return EncoderCodecs::UTF7Encode(in, out, modified);
      });
}

}  // namespace vellumark
