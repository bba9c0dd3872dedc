#include <unordered_set>

#include "components/pdf_engine/engine_base.h"
#include "components/pdf_engine/output_target.h"

namespace vellumark {
namespace {

/// The bytes that the attachment will have once the document is saved.
Status WriteContent(EmbeddedFile& file, PdfDataStream& out, bool held_in_memory) {
  if (!file.has_new_source) return file.ExtractTo(out, held_in_memory);
  return file.WriteSource(out);
}

}  // namespace

void PdfEngineBase::LoadAttachmentRecords() {
  records_.attachments.clear();
  for (const auto& file : document_->attachments())
    records_.attachments.emplace_back().LoadFromEntry(*file);
}

Status PdfEngineBase::DropUnlistedAttachments() {
  std::unordered_set<const EmbeddedFile*> linked;
  for (const AttachmentRecord& record : records_.attachments) linked.insert(record.entry);
  for (int i = static_cast<int>(document_->attachments().size()); i-- > 0;) {
    if (linked.contains(document_->attachments()[i].get())) continue;
    VM_TRY(document_->RemoveAttachment(i));
    modified_ = true;
  }
  return Status::Ok();
}

Status PdfEngineBase::SyncAttachments() {
  for (const AttachmentRecord& record : records_.attachments)
    modified_ |= !record.entry || record.entry->changed;
  VM_TRY(DropUnlistedAttachments());
  for (AttachmentRecord& record : records_.attachments) {
    if (record.entry) continue;
    EmbeddedFile file(this);
    VM_TRY(record.StoreToEntry(file));
    VM_TRY(CaptureSource(file));
    record.entry = &document_->AddAttachment(std::move(file));
  }
  return Status::Ok();
}

// The file's bytes as they are when the attachment is made, whatever becomes of the file.
Status PdfEngineBase::CaptureSource(EmbeddedFile& file) {
  if (file.file_name().empty()) return Status::Ok();
  return file.CaptureFile(file.file_name(), document_->settings().temp_path,
                          document_->capture_spool());
}

Status PdfEngineBase::AddAttachment(std::string_view file_name, std::string_view description) {
  if (settings_.document.enforce_pdfa && settings_.document.pdfa_level == 1) {
    return SetError(error::kForbiddenByPdfa,
                    "This operation is not supported for this PDF/A level.");
  }
  return WithDocument(Save::kOnSuccess, [&] {
    AttachmentRecord source;
    source.file_name = file_name;
    source.description = description;
    source.relationship = "Data";
    EmbeddedFile file(this);
    VM_TRY(source.StoreToEntry(file));
    VM_TRY(CaptureSource(file));
    records_.attachments.emplace_back().LoadFromEntry(document_->AddAttachment(std::move(file)));
    modified_ = true;
    return Status::Ok();
  });
}

Status PdfEngineBase::RemoveAttachment(int index) {
  return WithDocument(Save::kOnSuccess, [&] {
    if (!IsValidIndex(document_->attachments(), index)) return IndexOutOfBounds();
    const EmbeddedFile* file = document_->attachments()[index].get();
    VM_TRY(document_->RemoveAttachment(index));
    std::erase_if(records_.attachments,
                  [file](const AttachmentRecord& record) { return record.entry == file; });
    modified_ = true;
    return Status::Ok();
  });
}

Status PdfEngineBase::SaveAttachment(int index, std::string_view file_name) {
  return WithDocument(Save::kNever, [&] {
    if (!IsValidIndex(document_->attachments(), index)) return IndexOutOfBounds();
    AttachmentRecord unlisted;
    AttachmentRecord& record =
        IsValidIndex(records_.attachments, index) ? records_.attachments[index] : unlisted;
    // The host's stream takes the bytes as they are inflated, from its position on: an
    // attachment may hold more than memory would.
    if (file_name.empty() && record.output_stream) {
      PdfDataStream out(this);
      out.Open(*record.output_stream);
      const Status written = WriteContent(*document_->attachments()[index], out, false);
      const Status closed = out.Close();
      VM_TRY(written);
      return closed;
    }
    ByteString data;
    OutputTarget output(this,
                        {.stream = nullptr, .file = file_name, .data = data, .sequential = true});
    const bool to_memory = file_name.empty();
    VM_TRY(output.Open(document_->settings().temp_path));
    VM_TRY(WriteContent(*document_->attachments()[index], output.writer(), to_memory));
    VM_TRY(output.Commit());
    if (to_memory) record.data = std::move(data);
    return Status::Ok();
  });
}

Status PdfEngineBase::ConfigAttachment(const ConfigRequest& request) {
  for (int i = 0; document_->IsOpened() && IsValidIndex(records_.attachments, i); ++i) {
    AttachmentRecord& record = records_.attachments[i];
    const bool is_named = request.index == -1 && !request.index_text.empty() &&
                          record.name.EqualsNoCase(request.index_text);
    if (i != request.index && !is_named) continue;
    if (request.query) return ReturnConfigText(record.relationship);
    record.SetRelationship(request.value);
    break;
  }
  return Status::Ok();
}

}  // namespace vellumark
