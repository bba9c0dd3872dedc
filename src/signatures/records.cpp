/*
 * Copies what is known of signatures, empty fields, CRLs and OCSP responses into flat records of
 * text and numbers, and renders a time-stamp record as one log line. The two signature fillers
 * write over a record's defaults and leave a member alone where the source has nothing for it, so
 * they expect a fresh record. The two revocation fillers reset the record themselves and end by
 * moving the shared source into it.
 */
#include "signatures/records.h"

#include "core/string_util.h"
#include "pdf/numbers.h"
#include "signatures/signature_handler.h"
#include "x509/distinguished_name.h"

namespace vellumark {
namespace {

/// A number too large to write leaves the default.
void SetRectangle(SignatureRecord& record, double x, double y, double width, double height) {
  PdfHelpers::FormatNumber(x, record.widget_offset_x).Ignore();
  PdfHelpers::FormatNumber(y, record.widget_offset_y).Ignore();
  PdfHelpers::FormatNumber(width, record.widget_width).Ignore();
  PdfHelpers::FormatNumber(height, record.widget_height).Ignore();
}

void FillLocks(const SignatureDictionary& signature, SignatureRecord& record) {
  // A DocMDP reference decides alone: the whole document is locked, so the field lock is not
  // consulted and inverted_lock keeps its default.
  if (signature.HasDocMdpReference()) {
    record.allowed_changes = static_cast<int>(signature.doc_mdp_permission);
    record.locked_fields = "*";
    return;
  }
  // A signature without a lock permission is reported as kFillFormsAndAnnotate, not as the
  // record's default of 0.
  record.allowed_changes =
      static_cast<int>(signature.lock_permission.value_or(LockPermission::kFillFormsAndAnnotate));
  // With kExclude and the fields A and B, the record holds "A;B" and inverted_lock is true:
  // everything but A and B is locked. With kNone the names stay empty.
  record.inverted_lock = signature.lock_action == LockAction::kExclude;
  if (signature.lock_action == LockAction::kAll) {
    record.locked_fields = "*";
  } else if (signature.lock_action != LockAction::kNone) {
    record.locked_fields = StringUtil::Join(signature.lock_fields, ";");
  }
}

// A legacy signature matches neither branch and keeps the defaults stLegacy and pfNone.
void FillKind(const PdfSignatureHandler& handler, bool has_dss, SignatureRecord& record) {
  if (handler.options().kind == SignatureKind::kDocumentTimestamp) {
    record.signature_type = stDTS;
  } else if (handler.options().kind == SignatureKind::kAdvanced) {
    record.signature_type = stAdvanced;
    // The time-stamp is tested first, so a document with a security store but no signature
    // time-stamp still yields pfBaselineB.
    record.profile = handler.signature_timestamps().empty() ? pfBaselineB
                     : has_dss                              ? pfBaselineLT
                                                            : pfBaselineT;
  }
}

}  // namespace

void SignatureRecord::FillFromSignature(const SignatureDictionary& signature, bool has_dss) {
  author_name = signature.signer_name;
  // Zero milliseconds stands for a missing time, and the text then stays empty.
  if (signature.signing_time.millis != 0)
    claimed_signing_time = signature.signing_time.Format(kRecordTimePattern);
  reason = signature.reason;
  contact_info = signature.contact_info;
  full_field_name = signature.full_field_name;
  filter_name = signature.GetFilter();
  FillLocks(signature, *this);
  // The check writes its result straight into the member, so a failure has to set it back to 0.
  if (!signature.CheckByteRange(coverage_ends_at).ok()) coverage_ends_at = 0;

  const SignatureAppearance& widget = signature.appearance;
  SetRectangle(*this, widget.offset_x, widget.offset_y, widget.width, widget.height);
  widget_pages = StringUtil::Join(widget.pages, ",");

  // A null handler fails this cast and the one below, which leaves the defaults in place.
  if (const auto* handler = dynamic_cast<const PublicKeySecurityHandler*>(signature.handler)) {
    signature_data = handler->GetSignatureValue();
    hash_algorithm = handler->hash_name();
  }
  // The empty field is tested before the handler, so it is reported as stEmptyField even if a
  // handler is attached.
  if (signature.empty_field) {
    signature_type = stEmptyField;
  } else if (const auto* handler = dynamic_cast<const PdfSignatureHandler*>(signature.handler)) {
    FillKind(*handler, has_dss, *this);
  }
}

void SignatureRecord::FillFromEmptyField(const SignatureField& field) {
  signature_type = stEmptyField;
  SetRectangle(*this, field.left, field.bottom, field.width, field.height);
  widget_pages = Concat(field.page);
}

void RevocationRecord::FillFromCrl(SharedCrl from) {
  *this = {};
  kind = kCrl;
  encoded = from->encoded;
  issuer = X509Codec::NormalizeDistinguishedName(from->issuer);
  this_update = from->this_update.Format(kRecordTimePattern);
  if (from->next_update) next_update = from->next_update->Format(kRecordTimePattern);
  // The move comes last because the lines above still read through the pointer.
  crl = std::move(from);
}

void RevocationRecord::FillFromOcspResponse(std::shared_ptr<const OcspResponse> from) {
  *this = {};
  kind = kOcspResponse;
  encoded = from->encoded;
  if (from->response_status == OcspResponse::kSuccessful) {
    // A responder identifies itself by name or by key hash; the hash is written in lower-case
    // hexadecimal.
    issuer = from->responder_name ? X509Codec::NormalizeDistinguishedName(*from->responder_name)
                                  : StringUtil::HexEncode(from->responder_key_hash, true);
    // Without single responses there is no update time to report, so the time of production takes
    // its place and next_update stays empty.
    if (from->responses.empty()) {
      this_update = from->produced_at.Format(kRecordTimePattern);
    } else {
      // The times are those of the first answer; the others can be reached through ocsp_response.
      const OcspSingleResponse& first = from->responses.front();
      this_update = first.this_update.Format(kRecordTimePattern);
      if (first.next_update) next_update = first.next_update->Format(kRecordTimePattern);
    }
  }
  ocsp_response = std::move(from);
}

// Empty texts and results equal to 0 are left out. With time T, index 0 and svrValid as the
// time-stamp result, the line reads "[Timestamp] Time: T, SignatureIndex: 0,
// TimestampValidationResult: 1".
ByteString TimestampRecord::FormatLogLine() const {
  ByteString line = Concat("[Timestamp] Time: ", time);
  if (!tsa_name.empty()) line.Append(Concat(", TSAName: ", tsa_name));
  if (!serial_number.empty()) line.Append(Concat(", SerialNumber: ", serial_number));
  line.Append(Concat(", SignatureIndex: ", signature_index));
  if (chain_validation_result)
    line.Append(Concat(", ChainValidationResult: ", chain_validation_result));
  if (timestamp_validation_result)
    line.Append(Concat(", TimestampValidationResult: ", timestamp_validation_result));
  return line;
}

}  // namespace vellumark
