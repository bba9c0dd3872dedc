#include "cms/smime/smime_reader.h"
#include "identity.h"

namespace vellumark {

/// A message as a mail program stores it: the outer headers, an empty line and the body. Without
/// headers the input is taken for SignedData, in DER, base64 or PEM.
void Fuzz(std::string_view input) {
  std::string_view headers, body = input;
  for (const std::string_view end : {"\r\n\r\n", "\n\n"}) {
    if (const size_t at = input.find(end); at != std::string_view::npos) {
      headers = input.substr(0, at);
      body = input.substr(at + end.size());
      break;
    }
  }

  MemorySourceStage source(body);
  CmsInputStage input_stage;
  input_stage.Attach(source);
  SmimeReader reader;
  reader.options.auto_detect = true;
  reader.options.verify = headers.empty();
  reader.decryptor.recipient_certificates.push_back(Identity());
  (void)reader.ReadMessage(headers, input_stage);
  (void)reader.GetMessageDigest();
  (void)reader.GetContentEncryptionAlgorithm();
}

}  // namespace vellumark
