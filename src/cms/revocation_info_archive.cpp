/*
 * Collects revocation data and certificates without duplicates, keeping CRLs and OCSP responses as
 * DER. Raw CRL and OCSP input gets a light check of its outer structure and is trimmed before it
 * is stored; certificates are parsed in full.
 */
#include "cms/revocation_info_archive.h"

#include <algorithm>

#include "asn1/der/der_fields.h"
#include "certs/chain_helper.h"

namespace vellumark {
namespace {

/// Cuts `der` to its first element, a SEQUENCE whose first fields have these tags.
Status CheckShape(std::string_view& der, std::initializer_list<uint8_t> tags) {
  DerNode node;
  DerFields fields;
  VM_TRY(node.ParseHeader(der));
  VM_TRY(fields.OpenContent(node.content));
  for (const uint8_t tag : tags) {
    // Only the outer tags are compared, so the contents of each field may still be malformed.
    if (node.tag != der_tag::kSequence || fields.NextTag() != tag) return error::kDerMalformed;
    VM_TRY(fields.Skip());
  }
  // Trailing bytes are dropped here. Duplicates are found by comparing bytes, so a padded copy
  // would otherwise count as a second entry. On failure `der` is left as it was.
  der = node.encoded;
  return Status::Ok();
}

}  // namespace

void RevocationInfoArchive::Clear() {
  crls_.Clear();
  ocsp_responses_.Clear();
  certificates_.clear();
}

void RevocationInfoArchive::RemoveCrl(int index) { crls_.RemoveAt(index).Ignore(); }

void RevocationInfoArchive::AddCertificate(const Certificate& certificate) {
  // A certificate object that holds no X.509 data is passed over silently.
  if (certificate.X509()) CertChainHelper::AddUniqueCertificate(certificates_, certificate);
}

void RevocationInfoArchive::AddCrl(std::string_view der) {
  if (!ContainsCrl(der)) crls_.Append(der);
}

void RevocationInfoArchive::AddOcspResponse(std::string_view der) {
  if (!ContainsOcspResponse(der)) ocsp_responses_.Append(der);
}

Status RevocationInfoArchive::AddCrlData(std::string_view der) {
  if (der.empty()) return Status::Ok();
  const Status status =
      CheckShape(der, {der_tag::kSequence, der_tag::kSequence, der_tag::kBitString});
  // The result is that of the log call, so a bad CRL does not stop the caller unless the host's
  // handler returns an error.
  if (!status.ok()) return Log(1, Concat("Failed to parse CRL: ", DescribeDerError(status)));
  AddCrl(der);
  return Status::Ok();
}

Status RevocationInfoArchive::AddOcspResponseData(std::string_view der) {
  if (der.empty()) return Status::Ok();
  // An OCSPResponse starts with its status, the only field checked here.
  const Status status = CheckShape(der, {der_tag::kEnumerated});
  if (!status.ok())
    return Log(1, Concat("Failed to parse OCSP response: ", DescribeDerError(status)));
  AddOcspResponse(der);
  return Status::Ok();
}

Status RevocationInfoArchive::AddCertificate(std::string_view der) {
  X509Certificate certificate;
  // Unlike the CRL and OCSP methods above, this one returns a parse error to the caller.
  VM_TRY(X509Codec::ParseCertificate(der, certificate));
  AddCertificate(Certificate(std::move(certificate)));
  return Status::Ok();
}

void RevocationInfoArchive::Merge(const RevocationInfoArchive& other) {
  // Adding goes through the duplicate check, so merging the same archive twice changes nothing.
  for (const std::string_view der : other.crls_) AddCrl(der);
  for (const std::string_view der : other.ocsp_responses_) AddOcspResponse(der);
}

Status PdfHelpers::DecodeOcspResponse(std::string_view der, CAsnOCSPResponse& out,
                                      ConfigurableObject* owner) {
  CAsnOCSPResponse parsed;
  VM_TRY(parsed.FromDer(der, owner));
  out = std::move(parsed);
  return Status::Ok();
}

Status RevocationInfoArchive::Log(int level, std::string_view message) const {
  return callbacks_ ? callbacks_->OnLog(level, message, "PDFRevocationInfo") : Status::Ok();
}

}  // namespace vellumark
