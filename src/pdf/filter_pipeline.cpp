#include "pdf/filter_pipeline.h"

#include <algorithm>

#include "core/owned_object.h"
#include "core/string_util.h"
#include "core/zlib_codec.h"
#include "pdf/errors.h"
#include "pdf/filter_chain.h"
#include "pdf/filters.h"
#include "pdf/objects/dictionary.h"
#include "pdf/objects/scalars.h"

namespace vellumark::PdfHelpers {

/// One filter of the chain, by the decoder that undoes it whole, fed a piece at a time.
class FilterPipeline::Stage {
 public:
  virtual ~Stage() = default;
  /// About what the stage gives at a time.
  size_t piece = FilterPipeline::kPiece;
  /// Reads the parameters; called before the first data, so that a failure comes in its place.
  virtual Status Start() { return Status::Ok(); }
  /// Takes data from the front of `input` and appends what it decodes to `out`, until `out` holds
  /// about a piece or the input is used up. Sets `ended` at the filter's end-of-data mark.
  virtual Status Decode(std::string_view& input, ByteString& out, bool& ended) = 0;
  /// Once the input has ended, at the mark or not: appends what the stage still holds, a piece at
  /// a time, and sets `done` with the last.
  virtual Status Finish(ByteString& /*out*/, bool& done) {
    done = true;
    return Status::Ok();
  }
  /// After Decode or Finish failed, what is known of the cause, for the text.
  virtual std::string_view Fault() const { return {}; }
};

namespace {

using Stage = FilterPipeline::Stage;

constexpr int kNoPredictor = 1;
constexpr int kTiffPredictor = 2;

/// ASCIIHexDecode, ASCII85Decode, RunLengthDecode and LZWDecode, by the decoders that undo them
/// whole.
class PieceStage final : public Stage {
 public:
  explicit PieceStage(std::unique_ptr<PieceDecoder> decoder) : decoder_(std::move(decoder)) {}
  Status Decode(std::string_view& input, ByteString& out, bool& ended) override {
    return decoder_->Decode(input, out, piece, ended);
  }
  Status Finish(ByteString& out, bool& done) override {
    done = true;
    return decoder_->Finish(out);
  }

 private:
  std::unique_ptr<PieceDecoder> decoder_;
};

class FlateStage final : public Stage {
 public:
  Status Decode(std::string_view& input, ByteString& out, bool& ended) override {
    while (!input.empty() && out.size() < piece) {
      const size_t before = out.size();
      size_t used = 0;
      VM_TRY(codec_.InflateSome(input, piece - out.size(), out, used, ended));
      input.remove_prefix(used);
      if (ended) return Status::Ok();
      // Data that zlib neither takes nor decodes further is passed over, as Inflate passes over
      // the rest of a step.
      if (used == 0 && out.size() == before) input = {};
    }
    return Status::Ok();
  }

  // What zlib still holds of the data that it has taken.
  Status Finish(ByteString& out, bool& done) override {
    const size_t before = out.size();
    size_t used = 0;
    bool ended = false;
    VM_TRY(codec_.InflateSome({}, piece, out, used, ended));
    done = ended || out.size() == before;
    return Status::Ok();
  }

  std::string_view Fault() const override { return codec_.InflateFault(); }

 private:
  // A stream whose Adler-32 is wrong still holds its data whole, as PdfHelpers::Inflate takes it.
  ZlibCodec codec_{ZlibCodec::Options{.check = false}};
};

/// The TIFF or PNG predictor of the filter before it, undone by DecodeTiffPredictor and
/// DecodePngPredictor over the whole rows at hand, each PNG row against the last one undone, and
/// at the end over the row cut short that is left. It holds less than a row of what comes in, and
/// the last row that went out.
class PredictorStage final : public Stage {
 public:
  PredictorStage(const PdfDictionary& parameters, size_t max_held, ConfigurableObject* owner)
      : parameters_(parameters), max_held_(max_held), owner_(owner) {}

  // Parameters that those decoders refuse are refused before any data, with their text.
  Status Start() override {
    int predictor = kNoPredictor;
    VM_TRY(ReadPredictor(&parameters_, predictor, layout_, owner_));
    png_ = predictor != kTiffPredictor;
    row_bytes_ = PredictorRowBytes(layout_);
    ByteString none;
    if (row_bytes_ == 0) return Undo({}, none);
    stored_row_ = row_bytes_ + (png_ ? 1 : 0);
    return Status::Ok();
  }

  Status Decode(std::string_view& input, ByteString& out, bool& /*ended*/) override {
    const size_t count = std::min(input.size(), std::max(piece, stored_row_) - held_.size());
    if (held_.size() + count + above_.size() > max_held_) return error::kOutOfMemory;
    held_.Append(input.substr(0, count));
    input.remove_prefix(count);
    if (held_.size() < stored_row_) return Status::Ok();
    const size_t whole = held_.size() / stored_row_ * stored_row_;
    VM_TRY(Undo(held_.view().substr(0, whole), out));
    held_.RemoveFirst(whole);
    return Status::Ok();
  }

  // The zeros that complete the last row are held with it.
  Status Finish(ByteString& out, bool& done) override {
    done = true;
    if (held_.empty()) return Status::Ok();
    if (stored_row_ + above_.size() > max_held_) return error::kOutOfMemory;
    VM_TRY(Undo(held_.view(), out));
    held_.Clear();
    return Status::Ok();
  }

 private:
  Status Undo(std::string_view rows, ByteString& out) {
    ByteString undone;
    if (png_) {
      VM_TRY(DecodePngPredictor(rows, layout_, undone, owner_, SIZE_MAX, above_.bytes()));
      if (undone.size() >= row_bytes_)
        above_.Assign(undone.view().substr(undone.size() - row_bytes_));
    } else {
      VM_TRY(DecodeTiffPredictor(rows, layout_, undone, owner_));
    }
    out.Append(undone);
    return Status::Ok();
  }

  const PdfDictionary& parameters_;
  size_t max_held_;
  ConfigurableObject* owner_;
  PngLayout layout_;
  bool png_ = false;
  size_t row_bytes_ = 0;
  size_t stored_row_ = 0;
  ByteString held_;
  ByteString above_;
};

/// A stage whose parameters are wrong: it fails when it is first read, as DecodeFilters fails when
/// it comes to it.
class FailedStage final : public Stage {
 public:
  explicit FailedStage(Status status) : status_(status) {}
  Status Start() override { return status_; }
  Status Decode(std::string_view& /*input*/, ByteString& /*out*/, bool& /*ended*/) override {
    return status_;
  }

 private:
  Status status_;
};

bool HasPredictor(const PdfDictionary* parameters) {
  int predictor = kNoPredictor;
  // A Predictor that is no number is for ReadPredictor to refuse.
  return parameters && (!parameters->GetInteger("Predictor", predictor, kNoPredictor).ok() ||
                        predictor != kNoPredictor);
}

}  // namespace

/// A stage with its input: the last piece that the stage before gave, and how far it is taken.
struct FilterPipeline::Link {
  std::unique_ptr<Stage> stage;
  /// The filter named when the stage fails.
  std::string_view name;
  ByteString input;
  size_t at = 0;
  bool started = false;
  bool input_ended = false;
  bool ended = false;
  bool done = false;
};

FilterPipeline::FilterPipeline(std::string_view data, const PdfDictionary& stream_dictionary,
                               size_t max_work, size_t max_held, ConfigurableObject* owner)
    : data_(data),
      dictionary_(stream_dictionary),
      max_work_(max_work),
      max_held_(max_held),
      owner_(owner) {}

FilterPipeline::~FilterPipeline() = default;

Status FilterPipeline::Start() {
  started_ = true;
  std::vector<FilterStage> filters;
  if (!ListFilterStages(dictionary_, filters)) {
    return ReportError(owner_, error::kUnsupportedFilter, "Unsupported Encoding filter.");
  }
  for (const FilterStage& filter : filters) {
    // The Identity crypt filter passes the data on as it is, and costs nothing.
    if (filter.name == "Crypt") continue;
    const auto add = [&](std::unique_ptr<Stage> stage) {
      links_.push_back({std::move(stage), filter.name});
    };
    std::unique_ptr<PieceDecoder> decoder;
    if (const Status status = NewPieceDecoder(filter.name, filter.parameters, decoder);
        !status.ok()) {
      // As DecodeFilters, which meets it when it comes to the stage.
      add(std::make_unique<FailedStage>(status));
      continue;
    }
    if (filter.name == "FlateDecode") {
      add(std::make_unique<FlateStage>());
    } else if (decoder) {
      add(std::make_unique<PieceStage>(std::move(decoder)));
    }
    if ((filter.name == "FlateDecode" || filter.name == "LZWDecode") &&
        HasPredictor(filter.parameters)) {
      add(std::make_unique<PredictorStage>(*filter.parameters, max_held_, owner_));
    }
  }
  // A long chain takes smaller pieces, so that what its stages hold together stays near a few
  // pieces, however many stages there are.
  piece_ = std::clamp(kChainPieces / std::max<size_t>(links_.size(), 1), kSmallestPiece, kPiece);
  for (Link& link : links_) link.stage->piece = piece_;
  return Status::Ok();
}

Status FilterPipeline::Read(ByteString& out) {
  out.Clear();
  if (!started_) VM_TRY(Start());
  return Pull(links_.size(), out);
}

// What the first `index` links give: the data itself for none.
Status FilterPipeline::Pull(size_t index, ByteString& out) {
  // The storage is kept for the next piece.
  out.Resize(0);
  if (index == 0) {
    const size_t count = std::min(piece_, data_.size() - data_at_);
    out.Assign(data_.substr(data_at_, count));
    data_at_ += count;
    return Status::Ok();
  }
  VM_TRY(Fill(index, out));
  if (out.size() > max_work_ - work_) {
    overran_work_ = true;
    return error::kOutOfMemory;
  }
  work_ += out.size();
  return Status::Ok();
}

Status FilterPipeline::Fill(size_t index, ByteString& out) {
  Link& link = links_[index - 1];
  if (!link.started) {
    link.started = true;
    if (const Status status = link.stage->Start(); !status.ok()) return Fail(index, status);
  }
  while (out.size() < link.stage->piece && !link.done) {
    if (link.at == link.input.size()) {
      if (!link.input_ended) {
        VM_TRY(Pull(index - 1, link.input));
        link.at = 0;
        link.input_ended = link.input.empty();
      } else if (const Status status = link.stage->Finish(out, link.done); !status.ok()) {
        return Fail(index, status);
      }
      continue;
    }
    // After the end-of-data mark the rest is passed over, but what comes before is decoded still.
    if (link.ended) {
      link.at = link.input.size();
      continue;
    }
    std::string_view rest = link.input.view().substr(link.at);
    if (const Status status = link.stage->Decode(rest, out, link.ended); !status.ok()) {
      return Fail(index, status);
    }
    link.at = link.input.size() - rest.size();
  }
  return Status::Ok();
}

// Decoding whole, the stages before would have been decoded to their end first, and a failure of
// theirs met before this one.
Status FilterPipeline::Fail(size_t index, Status status) {
  if (status == error::kOutOfMemory) return status;
  ByteString rest;
  do {
    VM_TRY(Pull(index - 1, rest));
  } while (!rest.empty());
  if (status == error::kBadPredictor) return NameStreamOfRefusal(owner_, dictionary_, status);
  const Link& failed = links_[index - 1];
  return ReportBadData(owner_, dictionary_, failed.name, failed.stage->Fault());
}

}  // namespace vellumark::PdfHelpers
