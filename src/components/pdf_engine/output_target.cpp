#include "components/pdf_engine/output_target.h"

#include <sys/stat.h>

#include "core/file_system.h"
#include "pdf/errors.h"

namespace vellumark {
namespace {

/// A device or a pipe must be written to, not replaced.
bool IsSpecialFile(const ByteString& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

}  // namespace

OutputTarget::~OutputTarget() {
  if (sibling_path_.empty()) return;
  RemoveFile(sibling_path_).Ignore();
  if (made_placeholder_) RemoveFile(destination_.file).Ignore();
}

Status OutputTarget::Open(std::string_view temp_folder) {
  ByteString& file = destination_.file;
  if (destination_.stream) return staging_.Create(temp_folder);
  if (file.empty() || IsSpecialFile(file)) return staging_.Create("");

  file = AbsolutePath(file);
  const std::string_view folder = file.view().substr(0, file.view().rfind('/') + 1);
  if (!MakeTempFileName(".vellumark", folder, sibling_path_).ok()) {
    sibling_path_.Clear();
    return SetError(error::kCannotOpenForWriting, Concat("Cannot open file for writing: ", file));
  }
  return writer().OpenFile(sibling_path_, OpenMode::kCreate);
}

std::string_view OutputTarget::folder() const {
  return sibling_path_.view().substr(0, sibling_path_.view().rfind('/') + 1);
}

Status OutputTarget::CopyOut() {
  PdfDataStream out(owner());
  if (destination_.stream) {
    out.Open(*destination_.stream);
  } else {
    VM_TRY(out.OpenFile(destination_.file, OpenMode::kUpdate));
  }
  VM_TRY(PdfHelpers::CopyStream(writer(), 0, out));
  return destination_.close_stream || !destination_.stream ? out.Close()
                                                           : destination_.stream->Flush();
}

Status OutputTarget::ReplaceFile() {
  constexpr int kPermissionBits = 0777, kOwnerOnly = 0600;
  const ByteString& file = destination_.file;
  VM_TRY(writer().Close());
  // The result has the permissions of the file that it replaces, or those of any new file.
  const bool exists = FileExists(file);
  made_placeholder_ = !exists && CreateEmptyFile(file).ok();
  const bool replaced =
      (exists || made_placeholder_) &&
      ChangeFileMode(sibling_path_, GetFileMode(file, kOwnerOnly) & kPermissionBits).ok() &&
      RenameFile(sibling_path_, file).ok();
  if (!replaced) return SetError(error::kWriteFailed, Concat("Cannot write file: ", file));
  sibling_path_.Clear();
  return Status::Ok();
}

Status OutputTarget::Commit() {
  if (!sibling_path_.empty()) return ReplaceFile();
  if (destination_.stream || !destination_.file.empty()) return CopyOut();
  destination_.data = writer().TakeData();
  return Status::Ok();
}

}  // namespace vellumark
