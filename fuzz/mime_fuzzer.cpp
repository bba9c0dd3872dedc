#include "family/mime/mime_component.h"
#include "fuzzer.h"

namespace vellumark {

void Fuzz(std::string_view input) {
  MimeComponent mime;
  mime.allow_missing_boundary = !input.empty() && (input.back() & 1);
  mime.decode_message_headers = !input.empty() && (input.back() & 2);
  mime.message = input;
  if (!mime.Process(MimeComponent::kDecodeMessage).ok()) return;

  // Each part's data is decoded, and the message written again from the parts.
  constexpr int kMostParts = 32;
  for (int i = 0; i < mime.parts().count() && i < kMostParts; ++i) {
    std::string_view data;
    mime.GetPartData(i, data).Ignore();
    Require(data.size() == mime.parts()[i].data.size(), "the data handed out is the part's");
  }
  mime.GetHeaderValue(mime.GetHeaderCount() - 1);
  mime.Process(MimeComponent::kEncodeMessage).Ignore();
}

}  // namespace vellumark
