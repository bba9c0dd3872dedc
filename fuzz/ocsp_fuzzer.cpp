/*
 * Parses the input as an OCSP response, then searches and verifies it with the identity
 * certificate, which fills both certificate arguments of the lookup.
 */
#include "identity.h"
#include "validation/ocsp/ocsp_response.h"

namespace vellumark {

void Fuzz(std::string_view input) {
  OcspResponse response;
  ByteString error_text;
  if (!response.Parse(input, error_text).ok()) return;
  const X509Certificate& certificate = *Identity().X509();
  response.FindSingleResponse(certificate, certificate);
  for (const auto& single : response.responses) single.GetRevocationTimeText();
  (void)response.Verify(certificate, {}, response.produced_at, error_text);
}

}  // namespace vellumark
