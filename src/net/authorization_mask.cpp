#include "net/authorization_mask.h"

namespace vellumark {

void MaskAuthorization(std::string_view value, ByteString& text) {
  if (value.empty()) return;
  ByteString mask("******");
  for (const std::string_view scheme : {"Basic ", "Digest ", "NTLM ", "Negotiate "}) {
    if (value.starts_with(scheme)) mask = Concat(scheme, "******");
  }
  text.ReplaceAll(value, mask);
}

}  // namespace vellumark
