#include "pdf/filter_pipeline.h"

#include <algorithm>
#include <array>

#include "core/owned_object.h"
#include "core/string_util.h"
#include "core/zlib_codec.h"
#include "pdf/errors.h"
#include "pdf/filter_chain.h"
#include "pdf/filters.h"
#include "pdf/objects/dictionary.h"
#include "pdf/objects/scalars.h"

namespace vellumark::PdfHelpers {

/// One filter of the chain. Each follows the decoder of the same filter in filter_chain.cpp byte
/// for byte (ISO 32000-1, 7.4), but keeps its state from one piece of input to the next.
class FilterPipeline::Stage {
 public:
  virtual ~Stage() = default;
  /// Reads the parameters; called before the first data, so that a failure comes in its place.
  virtual Status Start() { return Status::Ok(); }
  /// Takes data from the front of `input` and appends what it decodes to `out`, until `out` holds
  /// about a piece or the input is used up. Sets `ended` at the filter's end-of-data mark.
  virtual Status Decode(std::string_view& input, ByteString& out, bool& ended) = 0;
  /// Once the input has ended without the mark: appends what the stage still holds, a piece at a
  /// time, and sets `done` with the last.
  virtual Status Finish(ByteString& /*out*/, bool& done) {
    done = true;
    return Status::Ok();
  }
};

namespace {

using Stage = FilterPipeline::Stage;
constexpr size_t kPiece = FilterPipeline::kPiece;

constexpr int kNoPredictor = 1;
constexpr int kTiffPredictor = 2;
constexpr int kFirstPngPredictor = 10;

/// The white-space characters of ISO 32000-1, 7.2.2.
bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

char TakeFront(std::string_view& input) {
  const char c = input.front();
  input.remove_prefix(1);
  return c;
}

class AsciiHexStage final : public Stage {
 public:
  Status Decode(std::string_view& input, ByteString& out, bool& ended) override {
    while (!input.empty() && out.size() < kPiece) {
      const char c = TakeFront(input);
      if (c == '>') {
        ended = true;
        bool done = false;
        return Finish(out, done);
      }
      if (IsWhiteSpace(c)) continue;
      const int value = HexDigitValue(c);
      if (value < 0) return error::kDecompression;
      if (high_ < 0) {
        high_ = value;
        continue;
      }
      out.AppendChar(static_cast<char>(high_ << 4 | value));
      high_ = -1;
    }
    return Status::Ok();
  }

  // An odd last digit is followed by a 0.
  Status Finish(ByteString& out, bool& done) override {
    if (high_ >= 0) out.AppendChar(static_cast<char>(high_ << 4));
    high_ = -1;
    done = true;
    return Status::Ok();
  }

 private:
  int high_ = -1;
};

class Ascii85Stage final : public Stage {
 public:
  Status Decode(std::string_view& input, ByteString& out, bool& ended) override {
    while (!input.empty() && out.size() < kPiece) {
      const char c = TakeFront(input);
      if (c == '~') {
        ended = true;
        bool done = false;
        return Finish(out, done);
      }
      if (IsWhiteSpace(c)) continue;
      if (c == 'z' && digits_ == 0) {
        out.AppendRepeated(4, '\0');
        continue;
      }
      if (c < '!' || c > 'u') return error::kDecompression;
      group_ = group_ * 85 + static_cast<uint64_t>(c - '!');
      if (++digits_ < 5) continue;
      if (group_ > UINT32_MAX) return error::kDecompression;
      Emit(4, out);
    }
    return Status::Ok();
  }

  // A last group of n digits gives n - 1 bytes: it is completed with the highest digit.
  Status Finish(ByteString& out, bool& done) override {
    done = true;
    if (digits_ == 1) return error::kDecompression;
    if (digits_ == 0) return Status::Ok();
    const int bytes = digits_ - 1;
    for (; digits_ < 5; ++digits_) group_ = group_ * 85 + 84;
    if (group_ > UINT32_MAX) return error::kDecompression;
    Emit(bytes, out);
    return Status::Ok();
  }

 private:
  void Emit(int bytes, ByteString& out) {
    const std::array<char, 4> word = {static_cast<char>(group_ >> 24),
                                      static_cast<char>(group_ >> 16),
                                      static_cast<char>(group_ >> 8), static_cast<char>(group_)};
    out.Append({word.data(), static_cast<size_t>(bytes)});
    group_ = 0;
    digits_ = 0;
  }

  uint64_t group_ = 0;
  int digits_ = 0;
};

class RunLengthStage final : public Stage {
 public:
  Status Decode(std::string_view& input, ByteString& out, bool& ended) override {
    while (!input.empty() && out.size() < kPiece) {
      if (literal_left_ > 0) {
        // The next length + 1 bytes, as they stand; a run cut short gives what there is.
        const size_t count = std::min(literal_left_, input.size());
        out.Append(input.substr(0, count));
        input.remove_prefix(count);
        literal_left_ -= count;
        continue;
      }
      if (repeat_ > 0) {
        out.AppendRepeated(repeat_, TakeFront(input));
        repeat_ = 0;
        continue;
      }
      const auto length = static_cast<uint8_t>(TakeFront(input));
      if (length == 128) {
        ended = true;
        return Status::Ok();
      }
      if (length < 128) {
        literal_left_ = length + 1u;
      } else {
        repeat_ = 257u - length;
      }
    }
    return Status::Ok();
  }

 private:
  size_t literal_left_ = 0;
  size_t repeat_ = 0;
};

class LzwStage final : public Stage {
 public:
  explicit LzwStage(const PdfDictionary* parameters) : parameters_(parameters) {}

  Status Start() override {
    int early_change = 1;
    if (parameters_) VM_TRY(parameters_->GetInteger("EarlyChange", early_change, 1));
    early_change_ = early_change != 0 ? 1 : 0;
    table_.resize(kMaxCodes);
    for (int i = 0; i < 256; ++i)
      table_[i] = {-1, static_cast<uint8_t>(i), static_cast<uint8_t>(i), 1};
    return Status::Ok();
  }

  Status Decode(std::string_view& input, ByteString& out, bool& ended) override {
    int code = 0;
    while (out.size() < kPiece && NextCode(input, code)) {
      if (code == kClearTable) {
        next_ = kFirstCode;
        bits_ = 9;
        previous_ = -1;
        continue;
      }
      if (code == kEndOfData) {
        ended = true;
        return Status::Ok();
      }
      if (previous_ < 0) {
        if (code >= 256) return error::kDecompression;
        Write(code, out);
        previous_ = code;
        continue;
      }
      if (code > next_ || (code == next_ && next_ >= kMaxCodes)) return error::kDecompression;
      const uint8_t first = code < next_ ? table_[code].first : table_[previous_].first;
      if (next_ < kMaxCodes) {
        table_[next_] = {previous_, first, table_[previous_].first, table_[previous_].length + 1};
        ++next_;
      }
      Write(code, out);
      previous_ = code;
      if (next_ + early_change_ >= (1 << bits_) && bits_ < 12) ++bits_;
    }
    return Status::Ok();
  }

 private:
  static constexpr int kClearTable = 256;
  static constexpr int kEndOfData = 257;
  static constexpr int kFirstCode = 258;
  static constexpr int kMaxCodes = 4096;

  // Each code stands for its prefix code and one last byte; the bytes are found walking back.
  struct Entry {
    int prefix;
    uint8_t last;
    uint8_t first;
    uint32_t length;
  };

  /// The codes, most significant bit first (ISO 32000-1, 7.4.4.2); false until `bits_` bits are
  /// there, which may take the next piece of input.
  bool NextCode(std::string_view& input, int& code) {
    while (held_bits_ < bits_) {
      if (input.empty()) return false;
      held_ = (held_ << 8) | static_cast<uint8_t>(TakeFront(input));
      held_bits_ += 8;
    }
    held_bits_ -= bits_;
    code = static_cast<int>((held_ >> held_bits_) & ((1u << bits_) - 1));
    return true;
  }

  void Write(int code, ByteString& out) {
    const size_t start = out.size();
    out.Resize(start + table_[code].length);
    for (int at = code, i = static_cast<int>(table_[code].length) - 1; at >= 0;
         at = table_[at].prefix, --i)
      out[start + static_cast<size_t>(i)] = static_cast<char>(table_[at].last);
  }

  const PdfDictionary* parameters_;
  std::vector<Entry> table_;
  int early_change_ = 1;
  int next_ = kFirstCode;
  int bits_ = 9;
  int previous_ = -1;
  uint32_t held_ = 0;
  int held_bits_ = 0;
};

class FlateStage final : public Stage {
 public:
  Status Decode(std::string_view& input, ByteString& out, bool& ended) override {
    while (!input.empty() && out.size() < kPiece) {
      const size_t before = out.size();
      size_t used = 0;
      VM_TRY(codec_.InflateSome(input, kPiece - out.size(), out, used, ended));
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
    VM_TRY(codec_.InflateSome({}, kPiece, out, used, ended));
    done = ended || out.size() == before;
    return Status::Ok();
  }

 private:
  ZlibCodec codec_;
};

/// The TIFF or PNG predictor of the filter before it, undone by UndoPredictor over whole rows at a
/// time. A PNG row is undone against the row above it, which leads each call as a row of filter
/// type None: it comes out as it went in, and is dropped. Parameters of a form that this does not
/// read itself have the data gathered and undone whole at the end, as UndoPredictor would.
class PredictorStage final : public Stage {
 public:
  PredictorStage(const PdfDictionary& parameters, size_t max_held, ConfigurableObject* owner)
      : parameters_(parameters), max_held_(max_held), owner_(owner) {}

  Status Start() override {
    int predictor = kNoPredictor;
    PdfNumber* columns = nullptr;
    PngLayout layout;
    if (!parameters_.GetInteger("Predictor", predictor, kNoPredictor).ok() ||
        !parameters_.GetValue("Columns", columns).ok() ||
        !parameters_.GetInteger("Colors", layout.colors, layout.colors).ok() ||
        !parameters_.GetInteger("BitsPerComponent", layout.bits_per_component,
                                layout.bits_per_component)
             .ok()) {
      return Status::Ok();
    }
    if (columns) {
      layout.columns = columns->GetInteger() == columns->GetInteger64() ? columns->GetInteger() : 0;
    }
    // Past 2^40 bits a row is for UndoPredictor to refuse.
    constexpr uint64_t kMaxRowBits = uint64_t{1} << 40;
    if (layout.columns < 1 || layout.colors < 1 || layout.bits_per_component < 1 ||
        static_cast<uint64_t>(layout.colors) * static_cast<uint64_t>(layout.bits_per_component) *
                static_cast<uint64_t>(layout.columns) >
            kMaxRowBits) {
      return Status::Ok();
    }
    const uint64_t bits = static_cast<uint64_t>(layout.colors) *
                          static_cast<uint64_t>(layout.bits_per_component) *
                          static_cast<uint64_t>(layout.columns);
    row_bytes_ = static_cast<size_t>((bits + 7) / 8);
    if (predictor == kTiffPredictor) {
      stored_row_ = row_bytes_;
    } else if (predictor >= kFirstPngPredictor) {
      png_ = true;
      stored_row_ = row_bytes_ + 1;
    }
    return Status::Ok();
  }

  Status Decode(std::string_view& input, ByteString& out, bool& /*ended*/) override {
    if (held_.size() + input.size() + above_.size() > max_held_) return error::kOutOfMemory;
    held_.Append(input);
    input = {};
    if (stored_row_ == 0 || held_.size() < stored_row_) return Status::Ok();
    const size_t whole = held_.size() / stored_row_ * stored_row_;
    VM_TRY(Undo(held_.view().substr(0, whole), out));
    held_.RemoveFirst(whole);
    return Status::Ok();
  }

  // An incomplete last row is dropped, as UndoPredictor drops it; data that never made a row is
  // still given to it, which tells what it makes of the parameters.
  Status Finish(ByteString& out, bool& done) override {
    done = true;
    if (stored_row_ != 0 && undone_) return Status::Ok();
    return Undo(held_.view(), out);
  }

 private:
  Status Undo(std::string_view rows, ByteString& out) {
    ByteString data;
    const bool leads = png_ && undone_;
    if (leads) {
      data.AppendChar('\0');
      data.Append(above_);
    }
    data.Append(rows);
    ByteString undone;
    VM_TRY(UndoPredictor(std::move(data), &parameters_, undone, owner_));
    undone_ = true;
    const std::string_view fresh = undone.view().substr(leads ? row_bytes_ : 0);
    if (png_ && fresh.size() >= row_bytes_) above_.Assign(fresh.substr(fresh.size() - row_bytes_));
    out.Append(fresh);
    return Status::Ok();
  }

  const PdfDictionary& parameters_;
  size_t max_held_;
  ConfigurableObject* owner_;
  /// 0 when the data is undone whole at the end.
  size_t stored_row_ = 0;
  size_t row_bytes_ = 0;
  bool png_ = false;
  bool undone_ = false;
  ByteString held_;
  ByteString above_;
};

bool HasPredictor(const PdfDictionary* parameters) {
  int predictor = kNoPredictor;
  // A Predictor that is no number is for UndoPredictor to refuse.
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
    const auto add = [&](std::unique_ptr<Stage> stage) {
      links_.push_back({std::move(stage), filter.name});
    };
    if (filter.name == "ASCIIHexDecode") {
      add(std::make_unique<AsciiHexStage>());
    } else if (filter.name == "ASCII85Decode") {
      add(std::make_unique<Ascii85Stage>());
    } else if (filter.name == "RunLengthDecode") {
      add(std::make_unique<RunLengthStage>());
    } else {
      if (filter.name == "LZWDecode") {
        add(std::make_unique<LzwStage>(filter.parameters));
      } else {
        add(std::make_unique<FlateStage>());
      }
      if (HasPredictor(filter.parameters)) {
        add(std::make_unique<PredictorStage>(*filter.parameters, max_held_, owner_));
      }
    }
  }
  return Status::Ok();
}

Status FilterPipeline::Read(ByteString& out) {
  out.Clear();
  if (!started_) VM_TRY(Start());
  return Pull(links_.size(), out);
}

// What the first `index` links give: the data itself for none.
Status FilterPipeline::Pull(size_t index, ByteString& out) {
  out.Clear();
  if (index == 0) {
    const size_t count = std::min(kPiece, data_.size() - data_at_);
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
  while (out.size() < kPiece && !link.done) {
    if (link.at == link.input.size()) {
      if (!link.input_ended) {
        VM_TRY(Pull(index - 1, link.input));
        link.at = 0;
        link.input_ended = link.input.empty();
      } else if (link.ended) {
        link.done = true;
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
  if (status == error::kBadPredictor) return status;
  return ReportError(
      owner_, error::kDecompression,
      Concat("Decompression error: the data is no ", links_[index - 1].name, " data."));
}

}  // namespace vellumark::PdfHelpers
