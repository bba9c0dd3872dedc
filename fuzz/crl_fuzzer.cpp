/*
 * Parses the input as a revocation list, then checks its signature, reads it and looks up an
 * entry, using the fixed identity's certificate as both certificates that Read takes.
 */
#include "identity.h"
#include "validation/crl/certificate_revocation_list.h"

namespace vellumark {

void Fuzz(std::string_view input) {
  SharedCrl crl;
  if (!CertificateRevocationList::Parse(ByteString(input), crl).ok()) return;
  const X509Certificate& certificate = *Identity().X509();
  crl->IsSignedBy(certificate);
  const DateTime now = DateTime::Now();
  crl->Read(certificate, &certificate, "http://ca.test/ca.crl", {now, now, 0});
  if (const auto entry = crl->Find(certificate)) entry->GetFullDate();
}

}  // namespace vellumark
