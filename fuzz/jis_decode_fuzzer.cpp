#include "codec.h"

namespace vellumark {

// ISO-2022-JP to Shift_JIS, and back the other way: no bytes come back the same in general.
void Fuzz(std::string_view input) {
  ByteString out;
  RunCodec(input, EncoderCodecs::JisDecode, out).Ignore();
  ByteString jis;
  RunCodec(input, EncoderCodecs::JisEncode, jis, false).Ignore();
}

}  // namespace vellumark
