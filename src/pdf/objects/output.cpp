#include "pdf/objects/output.h"

#include <algorithm>

#include "pdf/parser/data_stream.h"

namespace vellumark {

int64_t PdfOutput::position() const {
  return (file_ ? file_->position() : 0) + static_cast<int64_t>(text_.size());
}

Status PdfOutput::WriteData(std::string_view data) {
  if (!file_ || data.size() < kBlockSize) {
    text_.Append(data);
    return FlushIfFull();
  }
  VM_TRY(Flush());
  return file_->Write(data);
}

Status PdfOutput::CopyData(PdfDataStream& in, int64_t offset, int64_t count) {
  ByteString block;
  for (int64_t done = 0; done < count; done += static_cast<int64_t>(block.size())) {
    VM_TRY(in.ReadAt(offset + done, std::min<int64_t>(count - done, kBlockSize), block));
    VM_TRY(WriteData(block));
  }
  return Status::Ok();
}

Status PdfOutput::Flush() {
  if (!file_) return Status::Ok();
  VM_TRY(file_->Write(text_));
  text_.Resize(0);
  return Status::Ok();
}

}  // namespace vellumark
