/*
 * Brings the document security store up to date with what is needed to validate a loaded signature
 * later. UpdateValidationData reads the store and the signature's VRI entry, validates the chains
 * of the signer and the time-stamps, and writes what neither the store nor the signature has yet.
 * The chains leave their evidence in signer_archive_, which is then merged with known_archive_.
 */
#include "certs/chain_helper.h"
#include "signatures/signature_handler.h"

namespace vellumark {

void AddArchiveToValidator(const RevocationInfoArchive& archive, CertValidator& validator) {
  for (const std::string_view der : archive.crls()) validator.AddCrl(der);
  for (const std::string_view der : archive.ocsp_responses()) validator.AddOcspResponse(der);
}

Status PdfSignatureHandler::LoadDss(RevocationInfoArchive& archive) {
  PdfDictionary* catalog = nullptr;
  DssData data;
  VM_TRY(pdf().GetCatalog(catalog));
  // Without a catalog, ParseDss still runs, on an empty DssData.
  if (catalog) VM_TRY(ReadDss(*catalog, data));
  archive.SetCallbacks(callbacks());
  return ParseDss(data, archive);
}

Status PdfSignatureHandler::ValidateSignerChain(const Certificate& certificate,
                                                const RevocationInfoArchive& dss) {
  CertValidator& validator = validators_.PrepareChainValidator();
  // The validator comes without evidence, so every chain has to be given the certificates and
  // archives again.
  validator.AddKnownCertificates(certificates());
  AddArchiveToValidator(embedded_archive_, validator);
  AddArchiveToValidator(dss, validator);
  AddArchiveToValidator(vri_.archive, validator);

  // The chain is judged at the present moment, not at the time of signing.
  DateTime moment = DateTime::Now();
  ChainVerdict verdict;
  ByteString text;
  VM_TRY(validator.Validate(&certificate, nullptr, moment, verdict, text));
  // When errors count as warnings, control goes on below, so what the validator did find is still
  // collected.
  if (verdict.result != cvrValid) {
    if (!options_.chain_errors_are_warnings) return SetError(error::kSignerChainInvalid, text);
    if (callbacks())
      VM_TRY(
          callbacks()->OnLog(1, Concat("Ignore certificate chain validation error: ", text), ""));
  }
  for (const Certificate& link : validator.last_chain()) signer_archive_.AddCertificate(link);
  // A CRL may be signed by a certificate outside the chain, so its issuer is kept as well.
  for (const X509Certificate& link : validator.crl_issuer_certificates())
    signer_archive_.AddCertificate(Certificate(link));
  for (const std::string_view der : validator.GetUsedCrls()) signer_archive_.AddCrl(der);
  for (const std::string_view der : validator.GetUsedOcspResponses())
    signer_archive_.AddOcspResponse(der);
  return Status::Ok();
}

Status PdfSignatureHandler::CollectSignerValidationData(const Certificate* signer,
                                                        const RevocationInfoArchive& dss) {
  PointerList<const Certificate> leaves = {signer};
  for (const LoadedTimestamp& timestamp : signature_timestamps_)
    leaves.push_back(&timestamp.token.GetTsaCertificate());
  leaves.push_back(&vri_.timestamp.GetTsaCertificate());

  // Cleared first, so that a second run does not add to the results of the first.
  signer_archive_.Clear();
  for (const Certificate* leaf : leaves) {
    // A missing signer, or a time-stamp without a certificate, is passed over. The first chain
    // that fails ends the loop.
    if (leaf && leaf->X509()) VM_TRY(ValidateSignerChain(*leaf, dss));
  }
  return Status::Ok();
}

Status PdfSignatureHandler::UpdateValidationData(bool& added) {
  added = false;
  RevocationInfoArchive dss(owner());
  VM_TRY(LoadDss(dss));
  // This has to come before the chains are validated: they use the archive in vri_, and its
  // time-stamp is one of the leaves.
  VM_TRY(LoadVriEntry(pdf(), ComputeVriKey(cms_.GetEncoded()), vri_));
  if (options_.collect_signer_data)
    VM_TRY(CollectSignerValidationData(GetSignerCertificate(), dss));

  // Certificates that the signature carries count as present too, so they are not stored a second
  // time.
  ObjectArray<Certificate> present = dss.certificates();
  VM_TRY(cms_.GetSignedDataCertificates(present));
  RevocationInfoArchive items(owner());
  // The caller's archive takes part even when collect_signer_data is off.
  for (const RevocationInfoArchive* source : {&signer_archive_, &known_archive_}) {
    for (const Certificate& certificate : source->certificates()) {
      if (CertChainHelper::IndexOfCertificate(present, certificate) < 0)
        items.AddCertificate(certificate);
    }
    for (const std::string_view der : source->ocsp_responses()) {
      if (!dss.ContainsOcspResponse(der)) items.AddOcspResponse(der);
    }
    for (const std::string_view der : source->crls()) {
      if (!dss.ContainsCrl(der)) items.AddCrl(der);
    }
  }
  // With nothing new the document is left untouched and `added` stays false.
  if (items.IsEmpty()) return Status::Ok();
  VM_TRY(WriteDss(pdf(), items, options_.compress_dss));
  added = true;
  return Status::Ok();
}

Status PdfSignatureHandler::AddTimestamp(ByteString&) {
  return SetError(error::kUnsupportedFeature,
                  "Add timestamp to existing signature is not supported yet.");
}

}  // namespace vellumark
