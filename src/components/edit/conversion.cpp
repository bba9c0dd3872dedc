// Converting the compression of every stream of the document, as one change.

#include <algorithm>
#include <span>
#include <vector>

#include "components/edit/edit_engine.h"
#include "core/string_util.h"
#include "document/indirect_objects.h"
#include "pdf/file.h"
#include "pdf/filters.h"
#include "pdf/full_decoder.h"
#include "pdf/objects/stream.h"
#include "pdf/parser/data_stream.h"

namespace vellumark {
namespace {

constexpr int kPdfaPolicyEnforce = 2;

/// What the stages of the chains may give together, as many times what may be written: a scan
/// under FlateDecode and a predictor gives its bytes twice (the stages before the last FlateDecode
/// of a chain give its compressed bytes, far fewer), while stages that each give back what they
/// take stop here.
constexpr size_t kStagesPerWrite = 2;

/// What an uncompressing conversion may write (InflateBudget::WriteBoundFor): it decodes every
/// stream by design, so no allowance of a read bounds it. The stored size is that of the input and
/// of the streams held in memory: those that a page copy brought with their stored bytes, which a
/// new document holds alone, and those set since.
size_t WriteBound(const PdfFile& file, std::span<PdfStream* const> streams) {
  int64_t stored = file.input() ? std::max<int64_t>(file.input()->GetSize(), 0) : 0;
  for (const PdfStream* stream : streams) {
    if (stream->HasInlineData()) stored += std::max<int64_t>(stream->GetDataLength(), 0);
  }
  return PdfHelpers::InflateBudget::WriteBoundFor(stored);
}

struct Decoding {
  PdfStream* stream;
  int64_t length;
  size_t work;
};

/// Decodes each stream through to its end, keeping nothing, to learn that it decodes, what it
/// writes and what its stages give, within `bound` written and kStagesPerWrite times that given
/// for all of them together; a stage holds at most `held_bound`.
Status MeasureDecodings(std::span<PdfStream* const> streams, size_t bound, size_t held_bound,
                        std::vector<Decoding>& out) {
  const size_t work_bound = bound > SIZE_MAX / kStagesPerWrite ? SIZE_MAX : bound * kStagesPerWrite;
  size_t size_left = bound;
  size_t work_left = work_bound;
  ByteString piece;
  for (PdfStream* stream : streams) {
    if (stream->writes_decoded() || !FullDecoder::Undoes(*stream)) continue;
    FullDecoder decoder(*stream, {.max_size = size_left,
                                  .max_work = work_left,
                                  .max_held = held_bound,
                                  .named_size = bound,
                                  .named_work = work_bound});
    do {
      VM_TRY(decoder.Read(piece));
    } while (!piece.empty());
    size_left -= decoder.produced();
    work_left -= decoder.work();
    out.push_back({stream, static_cast<int64_t>(decoder.produced()), decoder.work()});
  }
  return Status::Ok();
}

struct Deflation {
  PdfStream* stream;
  int64_t length;
};

/// Deflates each stream without a filter through to its end, keeping nothing, to learn that its
/// data can be read and what it deflates to.
Status MeasureDeflations(std::span<PdfStream* const> streams, std::vector<Deflation>& out) {
  for (PdfStream* stream : streams) {
    PdfDictionary& dictionary = stream->dictionary();
    if (stream->writes_decoded() || dictionary.FindEntry("Filter")) continue;
    PdfObject* length = nullptr;
    VM_TRY(dictionary.GetValue("Length", length));
    if (length && !As<PdfNumber>(length) && !As<PdfReference>(length)) {
      return stream->SetError(error::kBadStreamDictionary, "Invalid stream dictionary.");
    }
    int64_t deflated = 0;
    VM_TRY(stream->MeasureDeflation(deflated));
    out.push_back({stream, deflated});
  }
  return Status::Ok();
}

}  // namespace

// Nothing changes until every stream is known to convert, so that a failure leaves the document
// as it was and a later CLOSE has nothing to write. Neither decoded nor deflated data is kept: each
// stream is decoded or deflated again as the file is written (PdfStream::WriteDecoded and
// WriteDeflated), one at a time.
Status PdfEditEngine::Convert(std::string_view format) {
  const bool decompress = EqualsNoCase(format, "UncompressedPDF");
  if (!decompress && !EqualsNoCase(format, "CompressedPDF")) return Status::Ok();
  PdfFile& file = document().file();
  RootObjectList& roots = file.root_objects();
  std::vector<PdfStream*> streams;
  for (int i = 0; i < roots.Count(); ++i) {
    PdfReference* reference = roots.GetItem(i);
    PdfObject* value = nullptr;
    if (!reference || !reference->GetValue(value).ok()) continue;
    if (auto* stream = As<PdfStream>(value)) streams.push_back(stream);
  }

  std::vector<Decoding> decodings;
  std::vector<Deflation> deflations;
  if (decompress) {
    VM_TRY(MeasureDecodings(streams, WriteBound(file, streams), file.inflate_budget().left(),
                            decodings));
  } else {
    VM_TRY(MeasureDeflations(streams, deflations));
  }

  const IoSettings& io = settings().document;
  if (io.enforce_pdfa && io.pdfa_policy == kPdfaPolicyEnforce) {
    for (PdfStream* stream : streams) stream->set_data_end_text("\n");
  }
  const auto changed = [this](PdfStream& stream) {
    if (PdfIndirectObject* holder = HolderOf(&stream)) holder->MarkChanged();
    SetModified();
  };
  for (PdfStream* stream : streams) {
    // A stream that an earlier compression was to deflate is written as it is stored, unfiltered,
    // and the streams that are left without filters stay so however a save encrypts them.
    if (decompress && stream->writes_deflated()) stream->WriteAsStored();
    // A stream whose decoding is still to be written keeps its stored, compressed form.
    if (!decompress) stream->WriteAsStored();
    stream->set_stays_plain(decompress);
  }
  for (const Decoding& decoding : decodings) {
    decoding.stream->WriteDecoded(decoding.length, decoding.work, file.inflate_budget().left());
    changed(*decoding.stream);
  }
  for (const Deflation& deflation : deflations) {
    deflation.stream->WriteDeflated(deflation.length);
    changed(*deflation.stream);
  }
  // A page edited before or after is written again at CLOSE, and stored as the rest.
  edit_document().set_converted_compression(!decompress);
  return Status::Ok();
}

}  // namespace vellumark
