#include "document/embedded_file.h"

#include <utility>

#include "core/file_system.h"
#include "core/zlib_codec.h"
#include "crypto/hash/digest.h"
#include "document/working_copy.h"
#include "pdf/filters.h"

namespace vellumark {
namespace {

/// What a captured file is read, deflated and inflated in.
constexpr size_t kPiece = size_t{1} << 20;
/// The Predictor of no prediction (ISO 32000-1, Table 8).
constexpr int kNoPredictor = 1;

Status ReadToEnd(PdfDataStream& in, ByteString& out) {
  PdfDataStream bytes;
  bytes.OpenMemory();
  VM_TRY(PdfHelpers::CopyRest(in, bytes));
  out = bytes.TakeData();
  return Status::Ok();
}

/// Whether the DecodeParms of a FlateDecode stream name a predictor, which StreamDecoder undoes.
Status HasPredictor(const PdfDictionary& dictionary, bool& out) {
  PdfObject* value = nullptr;
  VM_TRY(dictionary.GetValue("DecodeParms", value));
  if (const auto* list = As<PdfArray>(value)) VM_TRY(list->GetItem(0, value));
  int predictor = kNoPredictor;
  if (const auto* parameters = As<PdfDictionary>(value)) {
    VM_TRY(parameters->GetInteger("Predictor", predictor, kNoPredictor));
  }
  out = predictor != kNoPredictor;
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
  DropCapture();
  changed = has_new_source = true;
}

Status EmbeddedFile::CaptureFile(std::string_view path, std::string_view folder,
                                 CaptureSpool& spool) {
  if (data_stream_) return Status::Ok();
  SetFileName(path);
  // Without an owner, so that a file left to fail at the save leaves no text now.
  PdfDataStream source;
  if (!source.OpenFile(path, OpenMode::kRead).ok()) return Status::Ok();
  source.set_owner(owner());
  const std::optional<FileTimes> times = GetFileTimes(path);

  CaptureSpool::Writer writer;
  VM_TRY(spool.Begin(folder, owner(), writer));
  PdfDataStream& deflated = writer.stream();
  ZlibCodec deflater({.level = PdfHelpers::kDeflateLevel});
  Digest md5(DigestAlgorithm::kMd5);
  ByteString block;
  block.Resize(kPiece);
  ByteString piece;
  int64_t total = 0;
  for (bool last = false; !last;) {
    size_t count = 0;
    VM_TRY(source.Read({block.data(), kPiece}, count));
    last = count < kPiece;
    const std::string_view bytes = block.view().substr(0, count);
    md5.Update(bytes);
    total += static_cast<int64_t>(count);
    piece.Resize(0);
    VM_TRY(deflater.DeflatePart(bytes, last, piece));
    VM_TRY(deflated.Write(piece));
  }
  VM_TRY(writer.Commit(captured_, captured_offset_, captured_length_));
  captured_modified_.reset();
  if (times) captured_modified_ = times->modified;
  check_sum = md5.Final();
  size = total;
  return Status::Ok();
}

std::optional<DateTime> EmbeddedFile::SourceModified() const {
  if (captured_) return captured_modified_;
  const std::optional<FileTimes> times = GetFileTimes(file_name_);
  if (!times) return std::nullopt;
  return times->modified;
}

void EmbeddedFile::DropCapture() {
  captured_ = nullptr;
  captured_offset_ = captured_length_ = 0;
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
    // Where it starts, for a stream that can go back there.
    const int64_t start =
        data_stream_->IsSeekable() ? data_stream_->Seek(0, SeekOrigin::kCurrent) : -1;
    source.Open(*data_stream_);
    source_status_ = ReadToEnd(source, data_);
    if (!source_status_.ok() && start >= 0 &&
        data_stream_->Seek(start, SeekOrigin::kBegin) == start) {
      // The next save reads it again from its start: a failure may pass, as a full disk does.
      data_.Clear();
      return std::exchange(source_status_, Status::Ok());
    }
    file_name_.Clear();
    DropCapture();
    CloseDataStream();
  }
  // A stream that cannot go back is read once: after a failure, a repeated save must not embed
  // an empty file, or the part of it after what was read.
  VM_TRY(source_status_);
  if (captured_) {
    PdfDataStream bytes;
    bytes.OpenMemory();
    VM_TRY(WriteSource(bytes));
    out = bytes.TakeData();
    return Status::Ok();
  }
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

Status EmbeddedFile::WriteSource(PdfDataStream& out) {
  if (!captured()) {
    ByteString data;
    VM_TRY(LoadData(data));
    return out.Write(data);
  }
  ZlibCodec inflater;
  ByteString piece;
  ByteString inflated;
  for (int64_t at = 0; at < captured_length_;) {
    VM_TRY(captured_->ReadAt(captured_offset_ + at,
                             std::min<int64_t>(kPiece, captured_length_ - at), piece));
    at += std::ssize(piece);
    // A piece of deflated data may give a thousand times itself, so it is inflated in parts.
    std::string_view rest = piece.view();
    bool ended = false;
    do {
      inflated.Resize(0);
      size_t used = 0;
      VM_TRY(inflater.InflateSome(rest, kPiece, inflated, used, ended));
      rest.remove_prefix(used);
      VM_TRY(out.Write(inflated));
    } while (!ended && (!rest.empty() || inflated.size() == kPiece));
  }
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
  // A file or the host's stream takes the data as it comes, read, decrypted and inflated a piece
  // at a time, so that its size is bounded by them and not by memory or what a string holds.
  bool predicted = false;
  if (filter) VM_TRY(HasPredictor(stream->dictionary(), predicted));
  if (predicted) {
    PdfHelpers::StreamDecoder decoder(*stream, SIZE_MAX);
    ByteString window;
    do {
      VM_TRY(decoder.Read(window));
      VM_TRY(out.Write(window));
    } while (!window.empty());
    return Status::Ok();
  }
  if (!filter) {
    return stream->ForEachRawPiece(
        [&out](std::string_view piece, bool /*last*/) { return out.Write(piece); });
  }
  // As StreamDecoder inflates: a wrong checksum, or data cut short, gives what it decodes to.
  ZlibCodec inflater({.check = false});
  ByteString inflated;
  bool ended = false;
  return stream->ForEachRawPiece([&](std::string_view piece, bool /*last*/) {
    while (!ended && !piece.empty()) {
      inflated.Resize(0);
      size_t used = 0;
      if (!inflater.InflateSome(piece, kPiece, inflated, used, ended).ok()) {
        return PdfHelpers::ReportBadData(owner(), stream->dictionary(), "FlateDecode",
                                         inflater.InflateFault());
      }
      piece.remove_prefix(used);
      VM_TRY(out.Write(inflated));
    }
    return Status::Ok();
  });
}

}  // namespace vellumark
