#include "components/pdf_engine/engine_base.h"
#include "components/pdf_engine/output_target.h"
#include "components/pdf_engine/pdfa.h"
#include "core/file_system.h"
#include "core/string_util.h"
#include "pdf/numbers.h"

namespace vellumark {
namespace {

constexpr std::string_view kBlankDocument =
    "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"
    "1 0 obj\n<< /Type /Catalog\n/Pages 2 0 R\n>>\nendobj\n\n"
    "2 0 obj\n<< /Type /Pages\n/Kids [ 3 0 R ]\n/Count 1\n>>\nendobj\n\n"
    "3 0 obj\n<< /Type /Page\n/Parent 2 0 R\n/MediaBox [ 0  0  612  792 ]\n"
    "/Resources << /ProcSet 4 0 R >>\n>>\nendobj\n\n"
    "4 0 obj\n[ /PDF ]\nendobj\n\n"
    "xref\r\n0 5\r\n0000000000 65535 f\r\n0000000015 00000 n\r\n0000000065 00000 n\r\n"
    "0000000125 00000 n\r\n0000000234 00000 n\r\n"
    "trailer\r\n<< /Size 5\n/Root 1 0 R\n>>\r\nstartxref\r\n259\r\n%%EOF\r\n";

enum SaveChanges { kNeverSave = 0, kAlwaysSave = 1 };
enum ReassembleMode { kRewrite = 1, kUpdate = 2 };

/// Has `write` produce the output that the settings name.
Status WriteOutput(ConfigurableObject& engine, IoSettings& io, std::string_view temp_folder,
                   const std::function<Status(OutputTarget&)>& write) {
  io.output_data.Clear();
  if (!io.output_stream && !io.output_file.empty() && !io.overwrite && FileExists(io.output_file)) {
    return engine.SetError(error::kOutputFileExists,
                           "OutputFile already exists and Overwrite is False.");
  }
  OutputTarget output(&engine, {io.output_stream, io.output_file, io.output_data,
                                io.close_output_stream, io.overwrite});
  VM_TRY(output.Open(temp_folder));
  VM_TRY(write(output));
  return output.Commit();
}

}  // namespace

/// The upper-right corner of a page's own four-item MediaBox, where the size is not 0.
Status PdfEngineBase::ApplyDefaultPageSize(int index, double width, double height) {
  PdfDictionary* page = document_->pages()[index].dictionary();
  PdfArray* box = nullptr;
  if (page) VM_TRY(page->GetArray("MediaBox", box));
  if (!box || box->Count() != 4) return Status::Ok();
  for (const auto& [item, value] : {std::pair{2, width}, std::pair{3, height}}) {
    PdfNumber* corner = nullptr;
    VM_TRY(box->GetItem(item, corner));
    if (value != 0 && corner) VM_TRY(corner->SetValue(value));
  }
  box->MarkEnclosingChanged();
  return document_->RereadPage(index);
}

namespace {

std::optional<double> FindPageProperty(const PageRecord& page, std::string_view name) {
  const PdfRectangle &crop = page.crop_box, &media = page.media_box;
  const std::pair<std::string_view, double> properties[] = {
      {"Height", page.height()},      {"Width", page.width()},        {"Rotation", page.rotation},
      {"CropLowerLeftX", crop.x1},    {"CropLowerLeftY", crop.y1},    {"CropUpperRightX", crop.x2},
      {"CropUpperRightY", crop.y2},   {"MediaLowerLeftX", media.x1},  {"MediaLowerLeftY", media.y1},
      {"MediaUpperRightX", media.x2}, {"MediaUpperRightY", media.y2},
  };
  for (const auto& [known, value] : properties) {
    if (EqualsNoCase(known, name)) return value;
  }
  return {};
}

}  // namespace

Status PdfEngineBase::WithDocument(Save save, const std::function<Status()>& work) {
  if (document_->IsOpened()) return work();
  if (save == Save::kOnSuccess) settings_.document.output_data.Clear();

  // Whatever happens, running out of memory included, the next method must find no open document.
  struct Closer {
    ~Closer() { engine.CloseDocument().Ignore(); }
    PdfEngineBase& engine;
  } closer{*this};
  VM_TRY(Open());
  VM_TRY(work());
  if (save == Save::kOnSuccess) VM_TRY(SaveDocument());
  return CloseDocument();
}

Status PdfEngineBase::OpenInput() {
  const IoSettings& io = settings_.document;
  close_input_ = !io.input_stream || io.close_input_stream;
  if (io.input_stream) {
    input_.Open(*io.input_stream);
  } else if (!io.input_file.empty()) {
    return input_.OpenFile(io.input_file, OpenMode::kRead);
  } else {
    input_data_ = io.input_data;
    input_.OpenView(*input_data_);
  }
  return Status::Ok();
}

Status PdfEngineBase::LoadDocument(bool decrypt_at_once) {
  // The document lets go of the previous handlers only as it opens.
  const OwnedList<PdfSecurityHandler> previous = std::exchange(handlers_, {});
  document_->SetPagesOnDemand(ReadsPagesOnDemand());
  return document_->Open(input_, decrypt_at_once);
}

void PdfEngineBase::ForgetDocument() {
  // The host may hand in the same stream again.
  if (settings_.document.input_stream) close_input_ = false;
  CloseDocument().Ignore();
  records_ = {};
  signers_.clear();
  encrypt_on_save_ = false;
}

std::optional<InputIdentity> PdfEngineBase::DescribeInput() const {
  // What a host stream holds may change between two calls, unseen.
  const IoSettings& io = settings_.document;
  if (io.input_stream) return std::nullopt;
  InputIdentity input;
  if (io.input_file.empty()) {
    input.data = io.input_data;
  } else {
    input.file = io.input_file;
    input.file_size = GetFileSize(io.input_file);
    input.file_times = GetFileTimes(io.input_file);
    if (!input.file_times) return std::nullopt;
  }
  return input;
}

Status PdfEngineBase::Open() {
  ForgetDocument();
  const std::optional<InputIdentity> input = DescribeInput();
  if (failed_load_ && input && input->SameAs(failed_load_->input)) {
    return SetError(failed_load_->status, failed_load_->text);
  }
  failed_load_.reset();
  Status status = OpenInput();
  if (status.ok()) {
    status = LoadDocument(/*decrypt_at_once=*/false);
    if (!status.ok() && input) {
      failed_load_ = FailedLoad{*input, status, last_error_text()};
    }
  }
  if (status.ok() && document_->IsEncrypted()) status = PrepareDecryption();
  if (status.ok()) status = NoteRevisions(input);
  if (status.ok()) {
    status = AfterOpen();
    if (!status.ok() && KeepsDocumentAfter(status)) return status;
  }
  // No method may work on a document that is only half read.
  if (!status.ok()) {
    document_->Close();
    OnDocumentClosed();
  }
  return status;
}

Status PdfEngineBase::NoteRevisions(const std::optional<InputIdentity>& input) {
  // Kept with the other records, so that the answer outlives a method's own close. A host's
  // stream may not be there to be read again, so its list is made now.
  if (input) {
    records_.revisions_input = input;
    return Status::Ok();
  }
  return document_->file().GetRevisionOffsets(records_.revision_offsets.emplace());
}

Status PdfEngineBase::AfterOpen() {
  LoadAttachmentRecords();
  VM_TRY(BuildSignatureRecords());
  VM_TRY(OnDocumentOpened());
  FireDocumentInfo(document_->GetPageCount(), document_->GetSignatureCount());
  return Status::Ok();
}

Status PdfEngineBase::GetRevisionOffsets(std::vector<int64_t>& out) {
  if (document_->IsOpened()) return document_->file().GetRevisionOffsets(out);
  if (!records_.revision_offsets && records_.revisions_input) {
    const InputIdentity& read = *records_.revisions_input;
    PdfDataStream again(this);
    if (read.file.empty()) {
      again.OpenView(*read.data);
    } else {
      // Another file now would give another answer than the one asked for.
      InputIdentity now = read;
      now.file_size = GetFileSize(read.file);
      now.file_times = GetFileTimes(read.file);
      if (!now.file_times || !now.SameAs(read)) {
        return SetError(error::kPdfInternal, "The input file has changed since it was read.");
      }
      VM_TRY(again.OpenFile(read.file, OpenMode::kRead));
    }
    PdfFile file(this);
    file.SetInputStream(again);
    std::vector<int64_t> offsets;
    const Status listed = file.GetRevisionOffsets(offsets);
    VM_TRY(again.Close());
    VM_TRY(listed);
    records_.revision_offsets = std::move(offsets);
  }
  if (!records_.revision_offsets)
    return SetError(error::kPdfInternal, "The document is not opened.");
  out = *records_.revision_offsets;
  return Status::Ok();
}

Status PdfEngineBase::CreateNew() {
  if (document_->IsOpened())
    return SetError(error::kPdfInternal, "The document is already opened.");
  ForgetDocument();
  input_.OpenView(kBlankDocument);
  VM_TRY(LoadDocument(/*decrypt_at_once=*/false));
  const double width = settings_.document.default_page_width;
  const double height = settings_.document.default_page_height;
  if (width != 0 || height != 0) {
    for (int i = 0; i < static_cast<int>(document_->pages().size()); ++i)
      VM_TRY(ApplyDefaultPageSize(i, width, height));
  }
  if (settings_.document.enforce_pdfa)
    VM_TRY(AddPdfaMetadata(settings_.document.pdfa_level, *document_));
  modified_ = true;
  PdfArray* id = nullptr;
  return document_->GetDocumentId(id);
}

Status PdfEngineBase::SaveDocument() {
  // A save can reload the attachments, and raises events in which the host may use their records.
  for (AttachmentRecord& record : records_.attachments) record.entry = nullptr;
  IoSettings& io = settings_.document;
  // The list of what was read could not be made once the input is replaced.
  if (records_.revisions_input && !records_.revision_offsets && !io.output_stream &&
      !io.output_file.empty() && io.output_file == records_.revisions_input->file) {
    VM_TRY(document_->file().GetRevisionOffsets(records_.revision_offsets.emplace()));
  }
  return WriteOutput(*this, io, document_->settings().temp_path, [&](OutputTarget& output) {
    if (encrypt_on_save_) VM_TRY(EncryptOnSave());
    PdfFile& file = document_->file();
    file.flags().needs_full_rewrite =
        io.reassemble_mode == kRewrite ||
        (io.reassemble_mode != kUpdate && (file.flags().needs_full_rewrite || file.IsHybrid()));
    return document_->Save(output.writer(), output.folder());
  });
}

Status PdfEngineBase::CloseDocument() {
  for (AttachmentRecord& record : records_.attachments) record.entry = nullptr;
  const bool was_open = document_->IsOpened();
  document_->Close();
  modified_ = false;
  if (was_open) OnDocumentClosed();
  const Status status =
      std::exchange(close_input_, false) && input_.is_open() ? input_.Close() : Status::Ok();
  input_.OpenMemory();
  input_data_.reset();
  return status;
}

Status PdfEngineBase::Close() {
  if (!document_->IsOpened()) {
    // A failed save can take the document with it. Trying again must not look like success.
    const bool lost_changes = modified_;
    VM_TRY(CloseDocument());
    if (!lost_changes) return Status::Ok();
    return SetError(error::kPdfInternal, "The changes were lost when saving failed.");
  }
  VM_TRY(SyncAttachments());
  const int rule = settings_.document.save_changes;
  if (rule == kAlwaysSave || (rule != kNeverSave && HasChanges())) {
    try {
      Status status = BeforeSave();
      if (status.ok()) status = SaveDocument();
      // A save can reload the document, and with it the attachments.
      if (!status.ok()) LoadAttachmentRecords();
      VM_TRY(status);
    } catch (...) {
      // Memory ran out in the middle of an edit, and saving that would give a damaged document.
      CloseDocument().Ignore();
      modified_ = true;
      throw;
    }
  }
  return CloseDocument();
}

Status PdfEngineBase::CheckDocumentSigned() {
  return document_->HasSignatures() ? Status::Ok()
                                    : SetError(error::kNoSignature, "The document is not signed.");
}

Status PdfEngineBase::IsSigned(bool& result) {
  result = false;
  return WithDocument(Save::kNever, [&] {
    result = document_->HasSignatures();
    return Status::Ok();
  });
}

Status PdfEngineBase::GetSignedVersion(int index) {
  return WithDocument(Save::kNever, [&] {
    return WriteOutput(
        *this, settings_.document, document_->settings().temp_path, [&](OutputTarget& output) {
          const SignatureDictionary* signature = document_->GetSignature(index);
          return signature ? signature->CopySignedRevision(output.writer()) : IndexOutOfBounds();
        });
  });
}

Status PdfEngineBase::GetPageProperty(int page, std::string_view name, ByteString& value) {
  return WithDocument(Save::kNever, [&] { return GetPagePropertyByName(page, name, value); });
}

Status PdfEngineBase::GetPagePropertyByName(int page, std::string_view name, ByteString& out) {
  out.Clear();
  if (!IsValidIndex(document_->pages(), page))
    return SetError(error::kIndexOutOfBounds, "Invalid parameter: Page.");
  const std::optional<double> number = FindPageProperty(document_->pages()[page], name);
  if (!number)
    return SetError(error::kIndexOutOfBounds, Concat("Unknown page property \"", name, "\"."));
  return PdfHelpers::FormatNumber(*number, out);
}

}  // namespace vellumark
