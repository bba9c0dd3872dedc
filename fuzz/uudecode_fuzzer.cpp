#include "codec.h"

namespace vellumark {

// Decodes the first UUencoded block of the input.
void Fuzz(std::string_view input) {
  const bool check_lines = !input.empty() && (input[0] & 1);
  ShortString mode;
  ByteString name;
  FuzzDecoder(
      input,
      [&](CodecStream& in, CodecStream& out) {
        return EncoderCodecs::UUDecode(in, out, nullptr, &name, check_lines, mode, true);
      },
      [&](CodecStream& in, CodecStream& out) {
        return EncoderCodecs::UUEncode(in, out, "x", "644", 0, 0);
      },
      true);
}

}  // namespace vellumark
