#include <algorithm>

#include "certs/chain_helper.h"
#include "components/pdf_engine/engine_base.h"

namespace vellumark {

int PdfEngineBase::AddDocumentCertificate(const Certificate& certificate) {
  if (!certificate.X509()) return -1;
  CertificateList& list = records_.certificates;
  const auto [entry, is_new] =
      records_.certificate_indexes.try_emplace(certificate.GetDer(), static_cast<int>(list.size()));
  if (is_new) list.push_back(certificate);
  return entry->second;
}

void PdfEngineBase::AddDocumentCertificates(const ObjectArray<Certificate>& certificates) {
  for (const Certificate& certificate : certificates) AddDocumentCertificate(certificate);
}

void PdfEngineBase::AddTimestampRecord(const TimestampToken& token, SignatureRecord& signature,
                                       int index) {
  TimestampRecord& record = records_.timestamps.emplace_back();
  record.signature_index = index;
  record.encoded = token.GetEncoded();
  signature.timestamped = true;
  DateTime time;
  if (!token.HasTstInfo() || !token.GetGenTime(time).ok()) {
    record.timestamp_validation_result = svrFailure;
    return;
  }

  record.time = time.Format(kRecordTimePattern);
  record.serial_number.AppendHex(token.GetSerialNumber());
  const Certificate& authority = token.GetTsaCertificate();
  record.tsa_name = authority.X509() ? authority.GetSubject() : token.GetTsaName();
  if (authority.X509()) signature.timestamp_cert_index = AddDocumentCertificate(authority);
  AddDocumentCertificates(token.GetCertificates());
}

void PdfEngineBase::FillSignatureRecord(SignatureRecord& record, PublicKeySecurityHandler& base,
                                        int index) {
  if (const Certificate* signer = base.GetSignerCertificate())
    record.signer_cert_index = AddDocumentCertificate(*signer);
  AddDocumentCertificates(base.certificates());
  const auto* handler = dynamic_cast<const PdfSignatureHandler*>(&base);
  if (!handler) return;

  AddDocumentCertificates(records_.dss.certificates());
  records_.revocation.Merge(handler->embedded_archive());
  handler->cms().ReadSignedDataRevocationInfo(records_.revocation).Ignore();
  for (const LoadedTimestamp& timestamp : handler->signature_timestamps())
    AddTimestampRecord(timestamp.token, record, index);
  if (handler->vri().timestamp.HasTstInfo())
    AddTimestampRecord(handler->vri().timestamp, record, index);
}

Status PdfEngineBase::BuildSignatureRecords() {
  records_.signatures.clear();
  records_.timestamps.clear();
  for (RevocationInfoArchive* archive : {&records_.dss, &records_.revocation}) {
    *archive = RevocationInfoArchive(this);
    archive->SetCallbacks(this);
  }
  if (document_.HasSignatures()) VM_TRY(ParseDss(document_.dss(), records_.dss));
  records_.revocation.Merge(records_.dss);

  for (int i = 0; i < document_.GetSignatureCount(); ++i) {
    const SignatureDictionary& signature = *document_.GetSignature(i);
    SignatureRecord record;
    record.FillFromSignature(signature, !records_.dss.IsEmpty());
    if (auto* handler = dynamic_cast<PublicKeySecurityHandler*>(signature.handler))
      FillSignatureRecord(record, *handler, i);
    if (i > 0 && record.signature_type == stDTS &&
        records_.signatures.back().profile == pfBaselineLT) {
      records_.signatures.back().profile = pfBaselineLTA;
    }
    records_.signatures.push_back(std::move(record));
  }
  for (int i = 0; i < document_.GetSignatureFieldCount(); ++i) {
    const SignatureField* field = nullptr;
    VM_TRY(document_.GetSignatureField(i, field));
    records_.signatures.emplace_back().FillFromEmptyField(*field);
  }
  return Status::Ok();
}

}  // namespace vellumark
