// The order of revisions in a save, and the saves that only overwrite a signature's value.

#include <algorithm>
#include <utility>

#include "document/attachments.h"
#include "document/document.h"
#include "document/field_preparation.h"
#include "document/form.h"
#include "document/object_graph.h"
#include "document/signature_value.h"
#include "document/unsign.h"

namespace vellumark {
namespace {

Status BadDecryptionMode(const PdfDocument& document) {
  return document.SetError(error::kBadDecryptionMode, "Invalid decryption mode.");
}

/// False when there was an object and it is gone.
template <typename T>
bool Rebind(T*& object) {
  return !object || (object = As<T>(FindAfterReload(object)));
}

bool Rebind(SignatureDictionary& signature) {
  signature.lock_data = FindAfterReload(signature.lock_data);
  for (SignatureReference& reference : signature.references) {
    reference.data_object = FindAfterReload(reference.data_object);
  }
  return Rebind(signature.dictionary_object) && Rebind(signature.contents);
}

/// The text that puts `value` into the window of a signature in the input; none if the file spells
/// that window in another length.
Status FitIntoWindow(const SignatureDictionary& signature, std::string_view value,
                     ByteString& text) {
  int64_t length = 0;
  VM_TRY(signature.MeasureContentsWindow(length));
  text = EncodeForWindow(value, *signature.contents);
  if (std::cmp_not_equal(text.size(), length)) text.Clear();
  return Status::Ok();
}

/// In memory, a revision gets its room at once: growing would copy a large document several times,
/// and hold it twice.
Status CreateRevision(WorkingCopy& revision, std::string_view folder, int64_t input_size) {
  VM_TRY(revision.Create(folder));
  if (!folder.empty()) return Status::Ok();
  ByteString room;
  room.Reserve(static_cast<size_t>(
      std::clamp<int64_t>(input_size + input_size / 8, 0, ByteString::kMaxSize)));
  revision.stream().OpenMemory(std::move(room));
  return Status::Ok();
}

}  // namespace

/// Which of the ways of saving a document applies, in the order in which they take precedence.
PdfDocument::SavePath PdfDocument::ChooseSavePath() const {
  if (!loaded_.remote_signature_value.empty()) return SavePath::kDeferredSignature;
  if (loaded_.signature_updated) return SavePath::kUpdatedSignature;
  if (crypt_.encrypted) return SavePath::kStillEncrypted;
  return FirstPendingSignature() ? SavePath::kSignatures : SavePath::kRevision;
}

/// The modes of an ordinary save: whether the input is committed as a revision of its own before
/// the unsigning, and how the output is written.
PdfDocument::SavePlan PdfDocument::PlanRevisions(bool signing, bool attachments_changed) const {
  const bool has_signature = IsSigned() || loaded_.skipped_signature;
  SavePlan plan;
  plan.mode =
      crypt_.changed || (!has_signature && !signing) ? SaveMode::kFull : SaveMode::kIncremental;
  if (plan.mode == SaveMode::kFull) return plan;
  if (!has_signature && file_->flags().needs_full_rewrite) {
    plan.first_commit = SaveMode::kFull;
  } else if ((attachments_changed || loaded_.validation_data_added) &&
             (signing || !loaded_.unsign_queue.empty())) {
    plan.first_commit = SaveMode::kIncremental;
  }
  return plan;
}

Status PdfDocument::Save(PdfDataStream& out, std::string_view folder) {
  VM_TRY(CheckOpened());
  if (loaded_.signed_in_output) std::exchange(loaded_.signed_in_output, nullptr)->applied = false;
  const SavePath path = ChooseSavePath();
  switch (path) {
    case SavePath::kDeferredSignature:
      return CompleteDeferredSignature(out);
    case SavePath::kUpdatedSignature:
      return ReplaceUpdatedSignature(out);
    case SavePath::kStillEncrypted:
      return SaveStillEncrypted(out);
    case SavePath::kRevision:
    case SavePath::kSignatures:
      break;
  }

  const bool signing = path == SavePath::kSignatures;
  if (signing) VM_TRY(CheckCanSign());
  if (signing && GetSignature(0)->reference_kind == ReferenceKind::kCertification) {
    VM_TRY(SeparateFormResources(*this));
  }
  bool attachments_changed = false;
  VM_TRY(WriteEmbeddedFiles(*this, loaded_.removed_attachments, attachments_changed));
  if (!settings_.temp_path.empty()) folder = settings_.temp_path;

  const SavePlan plan = PlanRevisions(signing, attachments_changed);
  if (plan.first_commit) VM_TRY(CommitRevision(*plan.first_commit, folder));
  VM_TRY(ApplyUnsignQueue(*this, loaded_.unsign_queue));
  return signing ? WriteSignatures(out, plan.mode, folder) : WriteRevision(out, plan.mode);
}

/// Without the key nothing can be added, and nobody knows whether the file is signed.
Status PdfDocument::SaveStillEncrypted(PdfDataStream& out) {
  if (HasSignatures() || !loaded_.attachments.empty()) return BadDecryptionMode(*this);
  return CopyInput(out);
}

Status PdfDocument::CheckCanSign() {
  if (GetSignature(0)->reference_kind == ReferenceKind::kCertification) {
    bool no_templates = true;
    VM_TRY(CheckNoTemplates(no_templates));
    if (!no_templates) {
      return SetError(error::kUnsupportedDocumentFormat, "Unsupported document format.");
    }
  }
  if (crypt_.decrypted && decryption_mode_ != DecryptionMode::kKeepEncryption) {
    return BadDecryptionMode(*this);
  }

  // Only usage rights and the like may precede a certification.
  bool preceded = false;
  for (const auto& signature : loaded_.signatures) {
    if (preceded && !signature->applied &&
        signature->reference_kind == ReferenceKind::kCertification) {
      return SetError(error::kSecondCertification,
                      "Only one MDP signature is allowed (it should be the first signature over "
                      "the document).");
    }
    preceded |= signature->reference_kind < ReferenceKind::kUsageRights;
  }
  return Status::Ok();
}

Status PdfDocument::WriteSignatures(PdfDataStream& out, SaveMode mode, std::string_view folder) {
  while (SignatureDictionary* signature = FirstPendingSignature()) {
    if (signature == loaded_.signatures.back().get() && out.position() == 0) {
      VM_TRY(WriteSignedRevision(*signature, out, mode));
      if (!signature->empty_field) loaded_.signed_in_output = signature;
      return Status::Ok();
    }
    auto revision = std::make_unique<WorkingCopy>(owner());
    VM_TRY(CreateRevision(*revision, folder, file_->input()->GetSize()));
    VM_TRY(WriteSignedRevision(*signature, revision->stream(), mode));
    VM_TRY(ReloadFrom(std::move(revision)));
    mode = SaveMode::kIncremental;
  }
  VM_TRY(PdfHelpers::CopyStream(*file_->input(), 0, out));
  return out.Truncate();
}

Status PdfDocument::WriteSignedRevision(SignatureDictionary& signature, PdfDataStream& out,
                                        SaveMode mode) {
  VM_TRY(FieldPreparation(*this, signature).PrepareSignatureField());
  if (signature.empty_field) {
    VM_TRY(WriteRevision(out, mode));
  } else {
    // An update opens with a copy of the input, which is signed on its way out.
    SigningDigest digest(*signature.handler, out,
                         mode == SaveMode::kIncremental ? file_->input()->GetSize() : 0);
    VM_TRY(WriteRevision(out, mode));
    VM_TRY(InsertSignatureValue(signature, out, digest));
  }
  signature.applied = true;
  return Status::Ok();
}

Status PdfDocument::CommitRevision(SaveMode mode, std::string_view folder) {
  auto revision = std::make_unique<WorkingCopy>(owner());
  VM_TRY(CreateRevision(*revision, folder, file_->input()->GetSize()));
  VM_TRY(WriteRevision(revision->stream(), mode));
  return ReloadFrom(std::move(revision));
}

Status PdfDocument::ReloadFrom(std::unique_ptr<WorkingCopy> saved) {
  // A document that is reloaded halfway must not be saved again.
  opened_ = false;
  const bool encrypted = EncryptsOutput();
  file_->Reset();
  file_->SetInputStream(saved->stream());
  working_copy_ = std::move(saved);
  VM_TRY(file_->Load());
  file_->flags().needs_full_rewrite = false;
  crypt_.changed = loaded_.validation_data_added = false;
  crypt_.decrypted_strings = 0;
  if (encrypted) VM_TRY(DecryptStrings());
  VM_TRY(RebindAfterReload());
  opened_ = true;
  return Status::Ok();
}

Status PdfDocument::RebindAfterReload() {
  VM_TRY(LoadStructure());
  bool found = true;
  for (SignatureField& field : loaded_.unsigned_fields) found &= Rebind(field.dictionary);
  for (const auto& signature : loaded_.signatures) found &= Rebind(*signature);
  for (UnsignEntry& entry : loaded_.unsign_queue) found &= Rebind(entry.signature);
  return found ? Status::Ok()
               : SetError(error::kCannotReloadSignature, "Failed to reload signature.");
}

Status PdfDocument::CopyInput(PdfDataStream& out) {
  VM_TRY(out.Seek(0));
  VM_TRY(PdfHelpers::CopyStreamRange(*file_->input(), 0, file_->input()->GetSize(), out));
  return out.Truncate();
}

Status PdfDocument::CompleteDeferredSignature(PdfDataStream& out) {
  const SignatureDictionary* signature = FindDeferredSignature();
  if (!signature) return SetError(error::kNoRemoteSignature, "Cannot find remote signature.");
  ByteString value;
  ByteString text;
  VM_TRY(signature->handler->CompleteDeferredSignature(loaded_.remote_signature_value, value));
  VM_TRY(FitIntoWindow(*signature, value, text));
  if (text.empty()) {
    return SetError(error::kNoRemoteSignature,
                    "Cannot update remote signature. Invalid signature length.");
  }
  VM_TRY(CopyInput(out));
  return WriteAt(out, signature->contents->input_offset(), text);
}

Status PdfDocument::ReplaceUpdatedSignature(PdfDataStream& out) {
  VM_TRY(CopyInput(out));
  for (const auto& signature : loaded_.signatures) {
    const ByteString& value = signature->replacement_value;
    if (value.empty()) continue;
    if (value.size() > signature->contents->GetValue().size()) {
      return SetError(error::kNoSpaceForSignature, "Not enough space to update signature.");
    }
    ByteString text;
    VM_TRY(FitIntoWindow(*signature, value, text));
    if (text.empty()) return SetError(error::kPdfInternal, "Cannot replace signature.");
    VM_TRY(WriteAt(out, signature->contents->input_offset(), text));
  }
  return Status::Ok();
}

}  // namespace vellumark
