#include "pdf/full_decoder.h"

#include <algorithm>

#include "core/configurable_object.h"
#include "core/errors.h"
#include "core/owned_object.h"
#include "pdf/errors.h"
#include "pdf/filter_chain.h"
#include "pdf/filters.h"
#include "pdf/objects/array.h"
#include "pdf/objects/scalars.h"
#include "pdf/objects/stream.h"

namespace vellumark {
namespace {

constexpr int kNoPredictor = 1;

/// The one filter of the stream when it has exactly one, else null.
const PdfName* LoneFilter(const PdfStream& stream) {
  PdfObject* filter = nullptr;
  if (!stream.dictionary().GetValue("Filter", filter).ok()) return nullptr;
  if (const auto* list = As<PdfArray>(filter)) {
    if (list->Count() != 1 || !list->GetItem(0, filter).ok()) return nullptr;
  }
  return As<PdfName>(filter);
}

/// Whether the stream is one deflate stream whose inflated bytes are its data, which can then be
/// inflated a window at a time.
bool IsPlainFlate(const PdfStream& stream) {
  const PdfName* filter = LoneFilter(stream);
  if (!filter || filter->GetText() != "FlateDecode") return false;
  PdfObject* value = nullptr;
  if (!stream.dictionary().GetValue("DecodeParms", value).ok()) return false;
  if (const auto* list = As<PdfArray>(value)) {
    if (list->Count() > 1 || (list->Count() == 1 && !list->GetItem(0, value).ok())) return false;
    if (list->Count() == 0) value = nullptr;
  }
  int predictor = kNoPredictor;
  if (const auto* parameters = As<PdfDictionary>(value)) {
    if (!parameters->GetInteger("Predictor", predictor, kNoPredictor).ok()) return false;
  }
  return predictor == kNoPredictor;
}

Status ReportConversionTooLarge(ConfigurableObject* owner, size_t limit) {
  return ReportError(owner, error::kDecompression,
                     Concat("Decompression error: the data grows beyond the ", limit,
                            " bytes that the size of the document allows a conversion to write."));
}

}  // namespace

bool FullDecoder::Undoes(const PdfStream& stream) {
  const PdfDictionary& dictionary = stream.dictionary();
  return dictionary.FindEntry("Filter") && PdfHelpers::HasStandardFilters(dictionary);
}

FullDecoder::FullDecoder(PdfStream& stream, size_t max_size, size_t whole_bound, size_t named_bound)
    : stream_(stream),
      max_size_(max_size),
      whole_bound_(whole_bound),
      named_bound_(named_bound != 0 ? named_bound : max_size) {}

FullDecoder::~FullDecoder() = default;

Status FullDecoder::Start() {
  started_ = true;
  if (IsPlainFlate(stream_)) {
    // The bound is this decoder's own, checked a window at a time below.
    inflater_ = std::make_unique<PdfHelpers::StreamDecoder>(stream_);
    return Status::Ok();
  }
  ByteString raw;
  VM_TRY(stream_.GetRawData(raw));
  if (raw.empty()) return Status::Ok();
  // Each stage is held to what may be decoded whole; what is written is checked as it is read.
  const Status status =
      PdfHelpers::DecodeFilters(raw, stream_.dictionary(), whole_, whole_bound_, stream_.owner());
  if (status != error::kOutOfMemory) return status;
  return PdfHelpers::ReportTooLarge(stream_.owner(), whole_bound_, true);
}

Status FullDecoder::Read(ByteString& out) {
  out.Clear();
  if (!started_) VM_TRY(Start());
  if (inflater_) {
    VM_TRY(inflater_->Read(out));
  } else {
    const size_t count = std::min(PdfHelpers::StreamDecoder::kWindow, whole_.size() - at_);
    out.Assign(whole_.view().substr(at_, count));
    at_ += count;
  }
  if (out.size() > max_size_ - produced_) {
    out.Clear();
    return ReportConversionTooLarge(stream_.owner(), named_bound_);
  }
  produced_ += out.size();
  return Status::Ok();
}

}  // namespace vellumark
