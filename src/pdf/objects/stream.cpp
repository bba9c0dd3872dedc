#include "pdf/objects/stream.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "core/zlib_codec.h"
#include "pdf/document_services.h"
#include "pdf/file.h"
#include "pdf/filters.h"
#include "pdf/full_decoder.h"
#include "pdf/objects/output.h"

namespace vellumark {
namespace {

Status ReportShortData(const PdfStream& stream, Status status) {
  if (status != error::kCannotReadPdfStream) return status;
  return stream.SetError(error::kBadStreamData, "Invalid stream data.");
}

/// Clears a pointer at the end of the scope, also when memory runs out.
template <typename T>
struct ScopedPointer {
  ~ScopedPointer() { pointer = nullptr; }
  T*& pointer;
};

}  // namespace

PdfStream& PdfStream::Create(PdfFile& file) {
  return file.Adopt<PdfStream>(PdfDictionary::Create(file));
}

PdfStream::PdfStream(PdfFile& file, PdfDictionary& dictionary) : PdfCompositeObject(file, kKind) {
  SetDictionary(dictionary);
}

void PdfStream::SetDictionary(PdfDictionary& dictionary) {
  dictionary_ = &dictionary;
  dictionary.set_parent(this);
  // Its filters may differ, and with them what it decodes to.
  RenewDataSerial();
}

void PdfStream::RenewDataSerial() {
  static std::atomic<uint64_t> last{0};
  data_serial_ = last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void PdfStream::SetInput(PdfDataStream& input, int64_t offset, int64_t length) {
  data_.Clear();
  rewrite_ = Rewrite::kNone;
  input_ = &input;
  own_source_.reset();
  data_offset_ = offset;
  data_length_ = length;
  RenewDataSerial();
}

Status PdfStream::SetOwnData(std::shared_ptr<PdfDataStream> source, int64_t offset,
                             int64_t length) {
  VM_TRY(SetLength(length));
  SetInput(*source, offset, length);
  own_source_ = std::move(source);
  file().inflate_budget().ForgetSharedRead(*this);
  return Status::Ok();
}

int64_t PdfStream::GetDataLength() const {
  return input_ ? data_length_ : static_cast<int64_t>(data_.size());
}

Status PdfStream::GetEncryptedData(ByteString& out) const {
  if (input_) return ReportShortData(*this, input_->ReadAt(data_offset_, data_length_, out));
  out = data_;
  return Status::Ok();
}

Status PdfStream::AppendEncryptedData(StringBase& out) const {
  if (input_) return ReportShortData(*this, input_->AppendAt(data_offset_, data_length_, out));
  out.Append(data_);
  return Status::Ok();
}

Status PdfStream::AppendEncryptedPiece(int64_t offset, int64_t count, StringBase& out) const {
  if (offset < 0 || count < 0 || offset + count > GetDataLength()) {
    return SetError(error::kBadStreamData, "Invalid stream data.");
  }
  if (input_) return ReportShortData(*this, input_->AppendAt(data_offset_ + offset, count, out));
  out.Append(data_.view().substr(static_cast<size_t>(offset), static_cast<size_t>(count)));
  return Status::Ok();
}

bool PdfStream::NeedsTransformation() const {
  return IsInInput() && file().services() && !is_transforming();
}

Status PdfStream::GetRawData(ByteString& out) {
  PdfDocumentServices* const services = encryption_ ? stored_decryption_ : file().services();
  if (!IsInInput() || !services || is_transforming()) return GetEncryptedData(out);

  std::optional<ByteString> result;
  transformation_ = &result;
  const ScopedPointer<std::optional<ByteString>> scope{transformation_};
  VM_TRY(services->DecryptObject(*this));
  if (!result) return GetEncryptedData(out);
  out = std::move(*result);
  return Status::Ok();
}

Status PdfStream::GetFirstFilter(std::string_view& out) const {
  PdfObject* filter = nullptr;
  VM_TRY(dictionary_->GetValue("Filter", filter));
  if (const auto* filters = As<PdfArray>(filter)) VM_TRY(filters->GetItem(0, filter));
  const auto* name = As<PdfName>(filter);
  out = name ? PdfHelpers::FullFilterName(name->GetText()) : std::string_view();
  return Status::Ok();
}

Status PdfStream::GetDecodedData(ByteString& out, size_t max_size, bool* overran) {
  std::string_view filter;
  VM_TRY(GetFirstFilter(filter));
  if (filter != "FlateDecode") return GetRawData(out);

  ByteString raw;
  VM_TRY(GetRawData(raw));
  if (raw.empty()) {
    out.Clear();
    return Status::Ok();
  }
  PdfHelpers::InflateBudget& budget = file().inflate_budget();
  const size_t limit = std::min(budget.LimitFor(*this), max_size);
  bool ran_over = false;
  size_t inflated = 0;
  const Status status = PdfHelpers::FlateDecode(raw, *dictionary_, out, limit, limit < max_size,
                                                &ran_over, &inflated);
  // What was inflated is the work, whatever the predictor makes of it and on failure too (a bad
  // byte, rows that do not fit), or a stream read again and again would cost nothing each time;
  // and so are the zeros that complete a last row cut short.
  budget.SpendWork(ran_over ? limit : std::max(inflated, status.ok() ? out.size() : 0), this);
  if (overran) *overran = ran_over;
  return status;
}

Status PdfStream::SetData(ByteString data) {
  if (transformation_) {
    *transformation_ = std::move(data);
    return Status::Ok();
  }

  VM_TRY(SetLength(static_cast<int64_t>(data.size())));
  data_ = std::move(data);
  input_ = nullptr;
  own_source_.reset();
  rewrite_ = Rewrite::kNone;
  RenewDataSerial();
  // What the stream decoded to before is no longer what pages that share it read.
  file().inflate_budget().ForgetSharedRead(*this);
  return Status::Ok();
}

Status PdfStream::SetLength(int64_t length) {
  // A reference to nothing is a missing entry (ISO 32000-1, 7.3.10), and is replaced like one.
  PdfObject* entry = nullptr;
  VM_TRY(dictionary_->GetValue("Length", entry));
  if (entry && !As<PdfNumber>(entry) && !As<PdfReference>(entry)) {
    return SetError(error::kBadStreamDictionary, "Invalid stream dictionary.");
  }
  dictionary_->SetInteger("Length", length);
  return Status::Ok();
}

void PdfStream::WriteDecoded(int64_t length, size_t work, size_t held_bound) {
  rewrite_ = Rewrite::kDecoded;
  rewritten_length_ = std::max<int64_t>(length, 0);
  decoded_work_ = work;
  held_bound_ = held_bound;
}

void PdfStream::WriteDeflated(int64_t length) {
  rewrite_ = Rewrite::kDeflated;
  rewritten_length_ = std::max<int64_t>(length, 0);
}

Status PdfStream::MeasureDeflation(int64_t& length) {
  const Rewrite rewrite = std::exchange(rewrite_, Rewrite::kDeflated);
  length = 0;
  const Status status = ForEachWrittenPiece([&length](std::string_view piece, bool /*last*/) {
    length += static_cast<int64_t>(piece.size());
    return Status::Ok();
  });
  rewrite_ = rewrite;
  return status;
}

void PdfStream::CorrectLength(int64_t length) {
  const auto* number = dictionary_->Find<PdfNumber>("Length");
  if (number && number->IsInteger() && number->GetInteger() == length) return;
  // An indirect length may be in the output already, so it is passed over and not changed.
  dictionary_->SetValue("Length", PdfNumber::Create(file(), length));
}

void PdfStream::EncryptAsWritten(std::unique_ptr<PieceEncryption> encryption,
                                 PdfDocumentServices* decryption) {
  encryption_ = std::move(encryption);
  stored_decryption_ = decryption;
}

Status PdfStream::ForEachRawPiece(const std::function<Status(std::string_view, bool last)>& sink) {
  constexpr int64_t kPiece = int64_t{1} << 20;
  PdfDocumentServices* services = encryption_ ? stored_decryption_ : file().services();
  std::unique_ptr<PieceDecryption> decryption;
  if (IsInInput() && services && !is_transforming()) decryption = services->DecryptAsRead(*this);
  if (input_ && (decryption || !IsInInput() || !services || is_transforming())) {
    // Counted in 64 bits: the stored data may be larger than a string can hold.
    ByteString piece;
    ByteString plain;
    for (int64_t at = 0; at < data_length_; at += kPiece) {
      piece.Resize(0);
      const int64_t count = std::min(kPiece, data_length_ - at);
      VM_TRY(AppendEncryptedPiece(at, count, piece));
      if (decryption) {
        plain.Resize(0);
        VM_TRY(decryption->Decrypt(piece.view(), at + count == data_length_, plain));
        std::swap(piece, plain);
      }
      VM_TRY(sink(piece.view(), false));
    }
    if (decryption && data_length_ == 0) {
      VM_TRY(decryption->Decrypt({}, true, piece));
      VM_TRY(sink(piece.view(), false));
    }
    return sink({}, true);
  }
  // The document services decrypt this stream whole, as GetRawData gives it.
  ByteString whole;
  const ByteString* data = &data_;
  if (input_) {
    VM_TRY(GetRawData(whole));
    data = &whole;
  }
  for (size_t at = 0; at < data->size(); at += kPiece) {
    VM_TRY(sink(data->view().substr(at, kPiece), false));
  }
  return sink({}, true);
}

Status PdfStream::ForEachWrittenPiece(
    const std::function<Status(std::string_view, bool last)>& sink) {
  if (rewrite_ == Rewrite::kNone) return ForEachRawPiece(sink);
  if (rewrite_ == Rewrite::kDeflated) {
    // The same deflation each time, at the level of PdfHelpers::Deflate and over the same pieces,
    // so that the length measured first is the length written.
    ZlibCodec deflater(ZlibCodec::Options{.level = PdfHelpers::kDeflateLevel});
    ByteString deflated;
    return ForEachRawPiece([&](std::string_view piece, bool last) {
      deflated.Resize(0);
      VM_TRY(deflater.DeflatePart(piece, last, deflated));
      return sink(deflated.view(), last);
    });
  }
  FullDecoder decoder(*this, {.max_size = static_cast<size_t>(rewritten_length_),
                              .max_work = decoded_work_,
                              .max_held = held_bound_});
  ByteString piece;
  do {
    VM_TRY(decoder.Read(piece));
    VM_TRY(sink(piece.view(), piece.empty()));
  } while (!piece.empty());
  // The Length was measured when the conversion was made; data that has changed under it since
  // would make the file lie.
  if (decoder.produced() != static_cast<size_t>(rewritten_length_)) {
    return SetError(error::kBadStreamData, "Invalid stream data.");
  }
  return Status::Ok();
}

Status SealedData::Write(std::string_view piece, bool last) {
  std::string_view bytes = piece;
  if (encryption_) {
    sealed_.Resize(0);
    VM_TRY(encryption_->Encrypt(piece, last, sealed_));
    bytes = sealed_.view();
  }
  written_ += static_cast<int64_t>(bytes.size());
  return out_.WriteData(bytes);
}

// The stream as it will be once decoded, deflated or encrypted as it is written: a copy of the
// dictionary that shares its values, so that the document keeps reading the stored form, and the
// data a piece at a time.
Status PdfStream::WriteRewrittenText(PdfOutput& out) {
  PdfDictionary& written = PdfDictionary::Create(file());
  written.Assign(*dictionary_);
  written.set_lead_text(dictionary_->lead_text());
  written.set_trailing_text(dictionary_->trailing_text());
  if (rewrite_ != Rewrite::kNone) {
    written.RemoveKey("Filter");
    written.RemoveKey("DecodeParms");
  }
  if (rewrite_ == Rewrite::kDeflated) written.SetName("Filter", "FlateDecode");
  int64_t length = rewrite_ == Rewrite::kNone ? GetDataLength() : rewritten_length_;
  if (encryption_) {
    encryption_->Describe(written);
    length = encryption_->EncryptedLength(length);
  }
  written.SetValue("Length", PdfNumber::Create(file(), length));
  VM_TRY(written.Write(out));
  out.Append("stream", lead_text().ends_with('\n') ? lead_text() : "\n");

  SealedData data(out, encryption_.get());
  VM_TRY(data.Start());
  VM_TRY(ForEachWrittenPiece(
      [&data](std::string_view piece, bool last) { return data.Write(piece, last); }));
  if (data.written() != length) return SetError(error::kBadStreamData, "Invalid stream data.");
  out.Append(data_end_text(), "endstream");
  return Status::Ok();
}

Status PdfStream::WriteText(PdfOutput& out) {
  if (rewrite_ != Rewrite::kNone || encryption_) return WriteRewrittenText(out);
  ByteString transformed;
  const bool transform = NeedsTransformation();
  if (transform) {
    if (const std::unique_ptr<StreamPieces> pieces = file().services()->TransformInPieces(*this)) {
      CorrectLength(pieces->length());
      VM_TRY(dictionary_->Write(out));
      out.Append("stream", lead_text().ends_with('\n') ? lead_text() : "\n");
      VM_TRY(pieces->Write(out));
      out.Append(data_end_text(), "endstream");
      return Status::Ok();
    }
  }
  if (transform) VM_TRY(GetRawData(transformed));
  CorrectLength(transform ? static_cast<int64_t>(transformed.size()) : GetDataLength());
  VM_TRY(dictionary_->Write(out));

  // After anything but LF, a reader could take the first bytes of the data for the line break.
  out.Append("stream", lead_text().ends_with('\n') ? lead_text() : "\n");
  if (input_ && !transform) {
    VM_TRY(ReportShortData(*this, out.CopyData(*input_, data_offset_, data_length_)));
  } else {
    VM_TRY(out.WriteData(transform ? transformed : data_));
  }
  out.Append(data_end_text(), "endstream");
  return Status::Ok();
}

}  // namespace vellumark
