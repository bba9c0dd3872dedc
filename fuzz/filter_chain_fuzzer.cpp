#include "fuzzer.h"
#include "pdf/filter_chain.h"

namespace vellumark {

// The first byte names up to three decoding stages, two bits each; the rest is the data that
// goes through them in turn. Decoding is held to a bound, which a run of RunLength or LZW data
// tries to overrun.
void Fuzz(std::string_view input) {
  if (input.empty()) return;
  constexpr size_t kBound = size_t{1} << 20;
  const auto choice = static_cast<uint8_t>(input[0]);
  ByteString data(input.substr(1));
  for (int stage = 0; stage < 3; ++stage) {
    ByteString out;
    Status status;
    switch ((choice >> (2 * stage)) & 3) {
      case 0:
        status = PdfHelpers::AsciiHexDecode(data, out, kBound);
        break;
      case 1:
        status = PdfHelpers::Ascii85Decode(data, out, kBound);
        break;
      case 2:
        status = PdfHelpers::LzwDecode(data, choice >> 7, out, kBound);
        break;
      default:
        status = PdfHelpers::RunLengthDecode(data, out, kBound);
        break;
    }
    if (!status.ok()) return;
    Require(out.size() <= kBound, "no stage gives more than its bound");
    data = std::move(out);
  }
}

}  // namespace vellumark
