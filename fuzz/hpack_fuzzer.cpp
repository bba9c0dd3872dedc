#include "fuzzer.h"
#include "http/http2/hpack.h"

namespace vellumark {

// Header blocks separated by "|", decoded against one table as a connection would; each block that
// decodes is encoded again and must decode to the same fields.
void Fuzz(std::string_view input) {
  HpackDecoder decoder;
  HpackEncoder encoder;
  HpackDecoder mirror;
  while (!input.empty()) {
    const size_t end = input.find('|');
    const std::string_view block = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
    std::vector<HeaderField> fields;
    if (!decoder.Decode(block, fields).ok()) return;
    Require(decoder.table().dynamic_size() <= HpackTable::kDefaultSize,
            "the table stays within its size");
    ByteString encoded;
    encoder.Encode(fields, block.size() % 2 == 0, "authorization", encoded);
    std::vector<HeaderField> again;
    Require(mirror.Decode(encoded, again).ok() && again == fields,
            "what is encoded decodes to the same fields");
  }
}

}  // namespace vellumark
