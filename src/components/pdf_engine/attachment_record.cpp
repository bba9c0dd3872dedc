#include "components/pdf_engine/attachment_record.h"

#include "pdf/date.h"
#include "pdf/file_names.h"
#include "signatures/records.h"

namespace vellumark {
namespace {

ByteString FormatDate(DateTime date) {
  return date.millis ? date.Format(kRecordTimePattern) : ByteString();
}

}  // namespace

void AttachmentRecord::LoadFromEntry(EmbeddedFile& file) {
  entry = &file;
  name = file.unicode_file_name.empty() ? file.file_spec_string : file.unicode_file_name;
  description = file.description;
  content_type = file.subtype;
  relationship = file.af_relationship;
  creation_date = FormatDate(file.creation_date);
  modification_date = FormatDate(file.mod_date);
  size = file.size;
}

Status AttachmentRecord::StoreToEntry(EmbeddedFile& file) const {
  if (input_stream) {
    file.SetDataStream(input_stream);
  } else if (file_name.empty()) {
    file.SetData(data);
  } else {
    file.SetFileName(file_name);
  }
  file.changed = true;
  file.file_spec_string = file.unicode_file_name =
      name.empty() ? PdfHelpers::FileNameOf(file_name) : name.view();
  file.subtype = content_type;
  file.description = description;
  file.af_relationship = relationship;
  VM_TRY(PdfHelpers::ParsePdfDate(modification_date, file.mod_date, file.owner()));
  return PdfHelpers::ParsePdfDate(creation_date, file.creation_date, file.owner());
}

void AttachmentRecord::SetData(std::string_view bytes) {
  data = bytes;
  if (entry) entry->SetData(data);
}

void AttachmentRecord::SetInputStream(DataStream* stream) {
  input_stream = stream;
  if (entry) entry->SetDataStream(stream);
}

void AttachmentRecord::SetName(std::string_view text) {
  if (entry && name != text) {
    entry->file_spec_string = entry->unicode_file_name = text;
    entry->tree_key.Clear();
    entry->changed = true;
  }
  name = text;
}

void AttachmentRecord::SetText(ByteString& own, ByteString EmbeddedFile::*linked,
                               std::string_view text) {
  if (entry && entry->*linked != text) {
    entry->*linked = text;
    entry->changed = true;
  }
  own = text;
}

Status AttachmentRecord::SetDate(ByteString& own, DateTime EmbeddedFile::*linked,
                                 std::string_view text) {
  if (entry) {
    DateTime date;
    VM_TRY(PdfHelpers::ParsePdfDate(text, date, entry->owner()));
    entry->changed |= entry->*linked != date;
    entry->*linked = date;
  }
  own = text;
  return Status::Ok();
}

}  // namespace vellumark
