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
  if (IsSpecialFile(file)) {
    // The device is opened now, so that a refusal comes before any work; the output waits in
    // memory.
    if (!sibling_.Open(file, {.overwrite = destination_.overwrite}).ok()) {
      return SetError(error::kCannotOpenForWriting, sibling_.ErrorText());
    }
    return staging_.Create("");
  }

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

std::string_view OutputTarget::folder() const {
  const std::string_view path = sibling_.temp_path().view();
  return path.substr(0, path.rfind('/') + 1);
}

Status OutputTarget::CopyOut() {
  if (sibling_.is_open()) {
    // A device: its bytes are written once whole, straight from memory.
    if (!sibling_.Write(writer().TakeData()).ok() || !sibling_.Commit().ok()) {
      return SetError(error::kWriteFailed, sibling_.ErrorText());
    }
    return Status::Ok();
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
