#include "components/pdf_engine/output_target.h"

#include <sys/stat.h>

#include "core/file_system.h"
#include "pdf/errors.h"

namespace vellumark {
namespace {

/// A character device (/dev/null) is written to, not replaced; what else is neither a file nor a
/// folder ReplacementFile refuses.
bool IsSpecialFile(const ByteString& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

}  // namespace

OutputTarget::~OutputTarget() = default;

Status OutputTarget::Open(std::string_view temp_folder) {
  ByteString& file = destination_.file;
  if (destination_.stream) return staging_.Create(temp_folder);
  if (file.empty()) return staging_.Create("");
  if (IsSpecialFile(file)) return OpenDevice(temp_folder);

  // The folders are resolved; the name itself is not, so that a link there is refused.
  const size_t slash = file.view().rfind('/');
  if (slash != std::string_view::npos) {
    file =
        Concat(AbsolutePath(file.view().substr(0, slash + 1)), "/", file.view().substr(slash + 1));
  } else {
    file = Concat(AbsolutePath("."), "/", file);
  }
  if (!sibling_.Open(file, {.overwrite = destination_.overwrite}).ok()) {
    return SetError(error::kCannotOpenForWriting, sibling_.ErrorText());
  }
  return writer().OpenFile(sibling_.temp_path(), OpenMode::kUpdate);
}

Status OutputTarget::OpenDevice(std::string_view temp_folder) {
  // The device is opened now, so that a refusal comes before any work.
  if (!sibling_.Open(destination_.file, {.overwrite = destination_.overwrite}).ok()) {
    return SetError(error::kCannotOpenForWriting, sibling_.ErrorText());
  }
  device_.OpenFile(std::move(sibling_.file()));
  // It takes the bytes in pieces, as they come, since it cannot take them beside its name and
  // memory could not hold them all (an attachment of gigabytes to /dev/null). Output that is read
  // back or sought while it is made, as a signature's is, waits in a temporary file first.
  streaming_ = destination_.sequential;
  if (streaming_) return Status::Ok();
  return staging_.Create(temp_folder.empty() ? SystemTempFolder() : temp_folder);
}

std::string_view OutputTarget::folder() const {
  const std::string_view path = sibling_.temp_path().view();
  return path.substr(0, path.rfind('/') + 1);
}

Status OutputTarget::CopyOut() {
  if (device_.is_open()) {
    // What failed says so as a full disk does: "Error writing file." and the system's reason.
    if (!streaming_) VM_TRY(PdfHelpers::CopyStream(writer(), 0, device_));
    return device_.Close();
  }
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
  if (const Status closed = writer().Close(); !closed.ok()) {
    sibling_.Discard();
    return SetError(error::kWriteFailed, Concat("Cannot write file ", destination_.file, "."));
  }
  // The permissions of the file that it replaces, or those that the umask gives a new file.
  if (!sibling_.Commit().ok()) return SetError(error::kWriteFailed, sibling_.ErrorText());
  return Status::Ok();
}

Status OutputTarget::Commit() {
  if (!sibling_.temp_path().empty()) return ReplaceFile();
  if (destination_.stream || !destination_.file.empty()) return CopyOut();
  destination_.data = writer().TakeData();
  return Status::Ok();
}

}  // namespace vellumark
