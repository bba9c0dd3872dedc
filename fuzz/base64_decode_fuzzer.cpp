#include "codec.h"

namespace vellumark {

// Base64 in both alphabets, strict and lenient; the first byte picks the form.
void Fuzz(std::string_view input) {
  const bool url_safe = !input.empty() && (input[0] & 1);
  const bool strict = !input.empty() && (input[0] & 2);
  FuzzDecoder(
      input,
      [&](CodecStream& in, CodecStream& out) {
        return EncoderCodecs::Base64Decode(in, out, strict, url_safe);
      },
      [&](CodecStream& in, CodecStream& out) {
        return EncoderCodecs::Base64Encode(in, out, 0, true, true, url_safe);
      });
}

}  // namespace vellumark
