#include "document/embedded_file.h"

#include <utility>

#include "crypto/hash/digest.h"
#include "pdf/filters.h"

namespace vellumark {
namespace {

Status ReadToEnd(PdfDataStream& in, ByteString& out) {
  PdfDataStream bytes;
  bytes.OpenMemory();
  VM_TRY(PdfHelpers::CopyRest(in, bytes));
  out = bytes.TakeData();
  return Status::Ok();
}

}  // namespace

void EmbeddedFile::SetDataStream(DataStream* source) {
  data_stream_ = source;
  changed = true;
  has_new_source = source || !data_.empty() || !file_name_.empty();
}

void EmbeddedFile::SetFileName(std::string_view path) {
  file_name_ = path;
  changed = has_new_source = true;
}

void EmbeddedFile::SetData(ByteString data) {
  data_ = std::move(data);
  source_status_ = Status::Ok();
  changed = has_new_source = true;
}

void EmbeddedFile::CloseDataStream() {
  // The stream was only read, so a failed close loses nothing.
  if (data_stream_) std::exchange(data_stream_, nullptr)->Close().Ignore();
}

Status EmbeddedFile::LoadData(ByteString& out) {
  PdfDataStream source(owner());
  if (data_stream_) {
    source.Open(*data_stream_);
    source_status_ = ReadToEnd(source, data_);
    file_name_.Clear();
    CloseDataStream();
  }
  // A stream is read once. After a failure, a repeated save must not embed an empty file.
  VM_TRY(source_status_);
  if (file_name_.empty()) {
    out = data_;
  } else {
    VM_TRY(source.OpenFile(file_name_, OpenMode::kRead));
    VM_TRY(ReadToEnd(source, out));
  }
  check_sum = Digest::Hash(DigestAlgorithm::kMd5, out);
  size = std::ssize(out);
  return Status::Ok();
}

Status EmbeddedFile::ExtractTo(PdfDataStream& out, bool held_in_memory) const {
  if (!stream) return Status::Ok();
  PdfObject* filter = nullptr;
  VM_TRY(stream->dictionary().GetValue("Filter", filter));
  if (const auto* filters = As<PdfArray>(filter); filters && filters->Count() <= 1) {
    VM_TRY(filters->GetItem(0, filter));
  }
  const auto* name = As<PdfName>(filter);
  if (filter && (!name || PdfHelpers::FullFilterName(name->GetText()) != "FlateDecode")) {
    return SetError(error::kUnsupportedFilter, "Unsupported Encoding filter.");
  }
  if (held_in_memory) {
    ByteString data;
    VM_TRY(stream->GetDecodedData(data));
    return out.Write(data);
  }
  // A file or the host's stream takes the data as it comes, so that its size is bounded by them
  // and not by what a string holds.
  PdfHelpers::StreamDecoder decoder(*stream, SIZE_MAX);
  ByteString window;
  do {
    VM_TRY(decoder.Read(window));
    VM_TRY(out.Write(window));
  } while (!window.empty());
  return Status::Ok();
}

}  // namespace vellumark
