/*
 * Collects what the signatures of a loaded document hold into records_: a record for each
 * signature and empty signature field, with the certificates, time-stamps and revocation data
 * found beside them. BuildSignatureRecords drives the rest. It reads the document-wide DSS first,
 * then has FillSignatureRecord add what each signature carries. Certificates and revocation data
 * with the same encoding are kept once, whichever signature brings them. Records point to one
 * another by index and are matched by position during verification, so the order in which they are
 * appended matters.
 */
#include "asn1/der/der_fields.h"
#include "components/pdf_engine/engine_base.h"
#include "validation/crl/certificate_revocation_list.h"
#include "validation/ocsp/ocsp_response.h"

namespace vellumark {
namespace {

/// Takes what can be read, and tells the host of the rest.
void AddRevocationRecords(const RevocationInfoArchive& source, bool is_signed_data,
                          const ConfigurableObject& engine, DocumentRecords& found) {
  RevocationInfoArchive& records = found.revocation;
  const auto ignore = [&](Status code, std::string_view kind, std::string_view der,
                          std::string_view ending) {
    ByteString text = Concat("Ignoring bad ", kind, " responses: ");
    text.AppendHex(der);
    text.Append(ending);
    Fire(engine, Event::kError, {code.code(), text.view()});
  };
  for (const std::string_view der : source.crls()) {
    // The lookup covers the whole document, so a CRL held by both the DSS and a signature makes
    // one record. One that fails to parse is not added, and is reported again wherever it recurs.
    if (records.ContainsCrl(der)) continue;
    if (SharedCrl crl; CertificateRevocationList::Parse(der, crl).ok()) {
      records.AddCrl(der);
      found.revocations.emplace_back().FillFromCrl(std::move(crl));
    } else {
      ignore(error::kBadRevocationInfo, "CRL", der, "");
    }
  }
  for (const std::string_view der : source.ocsp_responses()) {
    if (records.ContainsOcspResponse(der)) continue;
    auto response = std::make_shared<OcspResponse>();
    ByteString reason;
    const Status status = response->Parse(der, reason);
    // A responder's refusal is well-formed, if of no use.
    if (status.ok() || response->response_status != OcspResponse::kSuccessful) {
      records.AddOcspResponse(der);
      found.revocations.emplace_back().FillFromOcspResponse(std::move(response));
    } else if (is_signed_data) {
      // Parse can fail without giving a reason, and the status then supplies the text.
      if (reason.empty()) reason = DescribeDerError(status);
      ignore(error::kBadSignedDataResponse, "OCSP", der, Concat(". ", reason));
    } else {
      ignore(error::kBadRevocationInfo, "OCSP", der, "");
    }
  }
}

}  // namespace

// Returns the position of the certificate in the list, or -1 if it has no X.509 data. The present
// list size is offered to the map as the index, and an encoding already there keeps its old one:
// with three certificates listed, a new one gets 3 and a repeat of the second gets 1. List and map
// must therefore change together.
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
  // Set before the token is read, so that an unreadable time-stamp still marks the signature and
  // still has its record. VerifyTimestamps pairs records with tokens by position, so none may be
  // left out.
  signature.timestamped = true;
  DateTime time;
  if (!token.HasTstInfo() || !token.GetGenTime(time).ok()) {
    record.timestamp_validation_result = svrFailure;
    return;
  }

  record.time = time.Format(kRecordTimePattern);
  record.hash_algorithm = token.GetHashAlgorithm();
  record.serial_number.AppendHex(token.GetSerialNumber());
  const Certificate& authority = token.GetTsaCertificate();
  record.tsa_name = authority.X509() ? authority.GetSubject() : token.GetTsaName();
  if (authority.X509())
    record.cert_index = signature.timestamp_cert_index = AddDocumentCertificate(authority);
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
  AddRevocationRecords(handler->embedded_archive(), /*is_signed_data=*/false, *this, records_);
  // The other kinds have these in their embedded archive.
  if (handler->options().kind == SignatureKind::kLegacy) {
    RevocationInfoArchive carried(this);
    carried.SetCallbacks(this);
    handler->cms().ReadSignedDataRevocationInfo(carried).Ignore();
    AddRevocationRecords(carried, /*is_signed_data=*/true, *this, records_);
  }
  // The signature's own time-stamps come first and the one of its VRI entry last. VerifyTimestamps
  // counts on this order.
  for (const LoadedTimestamp& timestamp : handler->signature_timestamps())
    AddTimestampRecord(timestamp.token, record, index);
  if (handler->vri().timestamp.HasTstInfo())
    AddTimestampRecord(handler->vri().timestamp, record, index);
}

Status PdfEngineBase::BuildSignatureRecords() {
  records_.signatures.clear();
  records_.timestamps.clear();
  records_.dss = records_.revocation = RevocationInfoArchive(this);
  records_.revocations.clear();
  records_.dss.SetCallbacks(this);
  if (document_->HasSignatures()) VM_TRY(ParseDss(document_->dss(), records_.dss));
  AddRevocationRecords(records_.dss, /*is_signed_data=*/false, *this, records_);

  for (int i = 0; i < document_->GetSignatureCount(); ++i) {
    const SignatureDictionary& signature = *document_->GetSignature(i);
    SignatureRecord record;
    record.FillFromSignature(signature, !records_.dss.IsEmpty());
    if (auto* handler = dynamic_cast<PublicKeySecurityHandler*>(signature.handler))
      FillSignatureRecord(record, *handler, i);
    // A document time-stamp raises the signature just before it from LT to LTA. Each earlier pass
    // added one record, so back() is signature i - 1, and the test of i keeps it from being called
    // on an empty list.
    if (i > 0 && record.signature_type == stDTS &&
        records_.signatures.back().profile == pfBaselineLT) {
      records_.signatures.back().profile = pfBaselineLTA;
    }
    records_.signatures.push_back(std::move(record));
  }
  // Empty fields follow all signatures, so that record i stays the record of signature i.
  // VerifySignature indexes the list that way.
  for (int i = 0; i < document_->GetSignatureFieldCount(); ++i) {
    const SignatureField* field = nullptr;
    VM_TRY(document_->GetSignatureField(i, field));
    records_.signatures.emplace_back().FillFromEmptyField(*field);
  }
  return Status::Ok();
}

}  // namespace vellumark
