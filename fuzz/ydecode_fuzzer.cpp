#include "codec.h"

namespace vellumark {

// Every yEnc block of the input, with its CRC checks.
void Fuzz(std::string_view input) {
  ByteString name;
  FuzzDecoder(
      input,
      [&](CodecStream& in, CodecStream& out) { return EncoderCodecs::YDecode(in, out, name); },
      [](CodecStream& in, CodecStream& out) { return EncoderCodecs::YEncode(in, out, "x"); });
}

}  // namespace vellumark
