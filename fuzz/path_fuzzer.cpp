#include "certs/name_constraints.h"
#include "certs/path_checks.h"
#include "fuzzer.h"

namespace vellumark {

// The certificate stands at every place of a path at once, so that its own name constraints, path
// length and extensions are applied to its own names.
void Fuzz(std::string_view input) {
  X509Certificate certificate;
  if (!X509Codec::ParseCertificate(input, certificate).ok()) return;
  const X509Certificate* const chain[] = {&certificate, &certificate, &certificate};
  CheckCertificationPath(chain, 2, certificate_purpose::kSigning);
  KeyUsageAllowsSigning(certificate);
  ObjectArray<NameConstraints::Name> names;
  NameConstraints::NamesOf(certificate, names).Ignore();
}

}  // namespace vellumark
