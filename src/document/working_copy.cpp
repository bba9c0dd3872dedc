/*
 * Owns the bytes behind a stream, in memory or in a temporary file, and keeps the file's path only
 * while a name is left to delete.
 */
#include "document/working_copy.h"

#include "core/file_system.h"

namespace vellumark {

void WorkingCopy::Discard() {
  // The stream is closed before its file is deleted. Failures are ignored, as the destructor also
  // ends here.
  stream_.Close().Ignore();
  stream_.TakeData();
  if (!path_.empty()) RemoveFile(path_).Ignore();
  path_.Clear();
}

Status WorkingCopy::Create(std::string_view folder) {
  if (folder.empty()) {
    stream_.OpenMemory();
    return Status::Ok();
  }
  if (!MakeTempFileName("hlvpdf", folder, path_).ok()) {
    return stream_.SetError(error::kCannotCreateTempFile,
                            "Failed to create temporary file. Cannot open file to write.");
  }
  return stream_.OpenFile(path_, OpenMode::kUpdate);
}

Status WorkingCopy::CreateUnnamed(std::string_view folder) {
  VM_TRY(Create(folder.empty() ? SystemTempFolder() : folder));
  // An open file outlives its name (POSIX unlink()).
  if (RemoveFile(path_).ok()) path_.Clear();
  return Status::Ok();
}

}  // namespace vellumark
