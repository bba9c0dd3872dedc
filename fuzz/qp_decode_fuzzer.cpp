#include "codec.h"

namespace vellumark {

// Quoted-printable, with and without keeping bad escapes.
void Fuzz(std::string_view input) {
  const bool keep = !input.empty() && (input[0] & 1);
  FuzzDecoder(
      input,
      [&](CodecStream& in, CodecStream& out) { return EncoderCodecs::QPDecode(in, out, keep); },
      [](CodecStream& in, CodecStream& out) { return EncoderCodecs::QPEncode(in, out, 0); }, true);
}

}  // namespace vellumark
