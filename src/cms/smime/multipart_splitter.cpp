/*
 * Takes a multipart body apart in the order in which the input delivers it. The first Fill skips
 * to the opening boundary and emits the headers of the first part, later ones emit its body, and
 * the one that meets the next boundary also reads the second part into signature_. Open must come
 * first, and its input must outlive the stage, which keeps only a pointer.
 */
#include "cms/smime/multipart_splitter.h"

namespace vellumark {
namespace {

/// The line break before a boundary belongs to the boundary (RFC 2046 section 5.1.1).
std::string_view WithoutLineBreak(std::string_view text) {
  text.remove_suffix(text.ends_with(kCrLf) ? 2 : text.ends_with('\n') ? 1 : 0);
  return text;
}

}  // namespace

void MultipartSplitter::Open(CmsInputStage& input, std::string_view boundary, bool normalize) {
  input_ = &input;
  boundary_line_ = Concat("--", boundary);
  normalize_ = normalize;
}

Status MultipartSplitter::Fill() {
  return Adopt(started_ ? ReadBody() : ReadPartHeaders(), *input_);
}

Status MultipartSplitter::ReadPartHeaders() {
  started_ = true;
  ByteString text;
  VM_TRY(input_->ReadUntil(boundary_line_, text));
  VM_TRY(input_->ReadUntil("\n", text));
  const Status status = input_->ReadUntil(kHeaderEnd, text, kMaxInnerHeaderSize);
  if (!status.ok()) return status == error::kBadStageInput ? Status::Ok() : status;
  // A header end found beyond the next boundary belongs to another part. The text is then put
  // back, so that ReadBody can find that boundary.
  if (CmsInputStage::IsHeaderBlock(text) && !text.Contains(boundary_line_)) {
    Emit(text);
  } else {
    input_->Unread(text);
  }
  return Status::Ok();
}

Status MultipartSplitter::ReadBody() {
  // What is held back may be the start of the boundary, with its line break.
  const size_t wanted = kStageChunkSize + boundary_line_.size() + kCrLf.size();
  std::string_view text;
  VM_TRY(input_->PeekBytes(wanted, text));
  if (const size_t at = text.find(boundary_line_); at != text.npos) {
    EmitBody(WithoutLineBreak(text.substr(0, at)));
    input_->Skip(at + boundary_line_.size());
    return ReadSignaturePart();
  }
  if (text.size() < wanted) return error::kDerIncomplete;
  // With a boundary line of 20 bytes, wanted is the chunk size plus 22. A boundary not found in
  // that many bytes starts at least 3 past the chunk and its CR LF at least 1 past it, so the
  // chunk is all body.
  EmitBody(text.substr(0, kStageChunkSize));
  input_->Skip(kStageChunkSize);
  return Status::Ok();
}

Status MultipartSplitter::ReadSignaturePart() {
  ByteString text;
  VM_TRY(input_->ReadUntil("\n", text));
  // Skips the headers of the second part up to the blank line.
  do {
    VM_TRY(input_->ReadUntil("\n", text));
  } while (!WithoutLineBreak(text).empty());
  VM_TRY(input_->ReadUntil(boundary_line_, text));
  signature_ = WithoutLineBreak(text.view().substr(0, text.size() - boundary_line_.size()));
  End();
  return Status::Ok();
}

void MultipartSplitter::EmitBody(std::string_view text) {
  if (!normalize_) return Emit(text);
  ByteString canonical;
  for (const char c : text) {
    // after_cr_ lasts from one call to the next, so a CR LF split between two chunks does not gain
    // a second CR.
    if (c == '\n' && !after_cr_) canonical.AppendChar('\r');
    canonical.AppendChar(c);
    after_cr_ = c == '\r';
  }
  Emit(canonical);
}

}  // namespace vellumark
