/*
 * Loads the input as an encoded certificate and, if it is accepted, calls a range of its readers.
 * Their results are dropped, so the run exercises the reading of fields without judging the
 * values.
 */
#include "certs/certificate.h"
#include "fuzzer.h"

namespace vellumark {

void Fuzz(std::string_view input) {
  Certificate certificate;
  if (!certificate.SetEncoded(input).ok()) return;

  for (auto getter :
       {&Certificate::GetEffectiveDate, &Certificate::GetExpirationDate,
        &Certificate::GetSerialNumber, &Certificate::GetUsage, &Certificate::GetExtendedKeyUsage,
        &Certificate::GetCrlDistributionPoints, &Certificate::GetOcspUrl,
        &Certificate::GetCaIssuersUrl, &Certificate::GetSubjectKeyIdentifier,
        &Certificate::GetFingerprint, &Certificate::GetPublicKey}) {
    (certificate.*getter)();
  }
  certificate.GetSubjectAltNames(true);
  certificate.GetPublicKeyLength();
  for (int i = 0; i < certificate.GetExtensionCount(); ++i) certificate.GetExtensionValue(i);
  // The certificate serves as its own issuer, so no second one is needed.
  certificate.IsIssuedBy(certificate);
  ByteString xml;
  (void)certificate.GetXml(false, xml);
}

}  // namespace vellumark
