/*
 * Undoes a stream's filters one piece per Read, so a caller loops until a piece comes back empty.
 * The first Read fetches the raw data and sets up the pipeline; every piece after that is pulled
 * from it, checked against the bounds and added to produced_. An error from the pipeline is turned
 * into the text of the bound that was passed.
 */
#include "pdf/full_decoder.h"

#include "core/configurable_object.h"
#include "core/errors.h"
#include "core/owned_object.h"
#include "pdf/errors.h"
#include "pdf/filter_chain.h"
#include "pdf/filter_pipeline.h"
#include "pdf/filters.h"
#include "pdf/objects/stream.h"

namespace vellumark {

bool FullDecoder::Undoes(const PdfStream& stream) {
  const PdfDictionary& dictionary = stream.dictionary();
  return dictionary.FindEntry("Filter") && PdfHelpers::HasStandardFilters(dictionary);
}

FullDecoder::FullDecoder(PdfStream& stream, Bounds bounds) : stream_(stream), bounds_(bounds) {
  if (bounds_.named_size == 0) bounds_.named_size = bounds_.max_size;
  if (bounds_.named_work == 0) bounds_.named_work = bounds_.max_work;
}

// Defined here because the header only declares FilterPipeline, and unique_ptr needs the full type
// to delete it.
FullDecoder::~FullDecoder() = default;

size_t FullDecoder::work() const { return pipeline_ ? pipeline_->work() : 0; }

Status FullDecoder::Start() {
  // Set before a step can fail, so Start runs once. Callers must stop at the first error: with
  // pipeline_ still null, another Read would look like the end of the data.
  started_ = true;
  VM_TRY(stream_.GetRawData(raw_));
  // Stored data of no bytes is no data, whatever its filters say (as GetDecodedData takes it).
  if (raw_.empty()) return Status::Ok();
  // The pipeline gets a view of raw_, so raw_ must stay unchanged from here on. It is declared
  // before pipeline_ and so is destroyed after it.
  pipeline_ = std::make_unique<PdfHelpers::FilterPipeline>(
      raw_.view(), stream_.dictionary(), bounds_.max_work, bounds_.max_held, stream_.owner());
  return Status::Ok();
}

Status FullDecoder::Read(ByteString& out) {
  out.Clear();
  if (!started_) VM_TRY(Start());
  if (!pipeline_) return Status::Ok();
  const Status status = pipeline_->Read(out);
  // One status stands for two bounds, the work of all stages and what one stage holds;
  // overran_work tells which text applies.
  if (status == error::kOutOfMemory) {
    out.Clear();
    if (!pipeline_->overran_work()) {
      return PdfHelpers::ReportTooLarge(stream_.owner(), bounds_.max_held, true);
    }
    return ReportError(
        stream_.owner(), error::kDecompression,
        Concat("Decompression error: the stages of the filters give more than the ",
               bounds_.named_work,
               " bytes that the size of the document allows a conversion to decode."));
  }
  VM_TRY(status);
  // produced_ never exceeds max_size, so the subtraction cannot wrap, while a sum could. With a
  // bound of 100 and 90 handed out, 10 more bytes pass and 11 fail.
  if (out.size() > bounds_.max_size - produced_) {
    out.Clear();
    return ReportError(
        stream_.owner(), error::kDecompression,
        Concat("Decompression error: the data grows beyond the ", bounds_.named_size,
               " bytes that the size of the document allows a conversion to write."));
  }
  produced_ += out.size();
  return Status::Ok();
}

}  // namespace vellumark
