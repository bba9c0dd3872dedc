#include "pdf/filter_chain.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "core/owned_object.h"
#include "core/string_util.h"
#include "pdf/errors.h"
#include "pdf/filters.h"
#include "pdf/objects/array.h"
#include "pdf/objects/dictionary.h"
#include "pdf/objects/scalars.h"

namespace vellumark::PdfHelpers {
namespace {

constexpr int kNoPredictor = 1;
constexpr int kTiffPredictor = 2;
constexpr int kFirstPngPredictor = 10;

enum class Filter { kAsciiHex, kAscii85, kLzw, kFlate, kRunLength, kCrypt };

constexpr struct {
  std::string_view name;
  Filter filter;
} kFilters[] = {
    {"ASCIIHexDecode", Filter::kAsciiHex},
    {"ASCII85Decode", Filter::kAscii85},
    {"LZWDecode", Filter::kLzw},
    {"FlateDecode", Filter::kFlate},
    {"RunLengthDecode", Filter::kRunLength},
    {"Crypt", Filter::kCrypt},
};

/// The white-space characters of ISO 32000-1, 7.2.2.
bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

const std::string_view* FindFilter(std::string_view name, Filter& out) {
  for (const auto& known : kFilters) {
    if (known.name != name) continue;
    out = known.filter;
    return &known.name;
  }
  return nullptr;
}

/// A filter of the chain with the parameters that DecodeParms gives it.
struct Stage {
  Filter filter;
  std::string_view name;
  const PdfDictionary* parameters;
};

/// The stages of Filter, in order; false when one of them is not a standard filter of text.
bool ListStages(const PdfDictionary& dictionary, std::vector<Stage>& out) {
  PdfObject* filter = dictionary.Find("Filter");
  PdfObject* parameters = dictionary.Find("DecodeParms");
  const auto* names = As<PdfArray>(filter);
  const auto* parameter_list = As<PdfArray>(parameters);
  const int count = names ? names->Count() : filter && filter->kind() != PdfKind::kNull ? 1 : 0;
  for (int i = 0; i < count; ++i) {
    const auto* name = names ? names->Find<PdfName>(i) : As<PdfName>(filter);
    Filter kind{};
    const std::string_view* known =
        name ? FindFilter(FullFilterName(name->GetText()), kind) : nullptr;
    if (!known) return false;
    // A single filter takes a dictionary; an array takes an array of the same length, with null
    // for a filter that has no parameters (ISO 32000-1, 7.3.8.2, table 5).
    const PdfDictionary* own = parameter_list ? parameter_list->Find<PdfDictionary>(i)
                                              : (i == 0 ? As<PdfDictionary>(parameters) : nullptr);
    // Of the crypt filters, only Identity, the one that a Name left out stands for, passes the
    // data on as it is (ISO 32000-1, 7.4.10 and 7.6.5); the others need the document's keys.
    if (kind == Filter::kCrypt) {
      const std::string_view crypt = own ? own->FindName("Name") : std::string_view();
      if (!crypt.empty() && crypt != "Identity") return false;
    }
    out.push_back({kind, *known, own});
  }
  return true;
}

Status TooLarge() { return error::kOutOfMemory; }

char TakeFront(std::string_view& input) {
  const char c = input.front();
  input.remove_prefix(1);
  return c;
}

/// `produced` receives what LZW or Flate decoded before its predictor, on failure too: before the
/// data or its predictor failed. The other filters give at most 64 times what they read, which the
/// stage before them was charged for, and leave it 0. `fault` receives what zlib said of data that
/// it could not inflate.
Status DecodeStage(const Stage& stage, std::string_view data, ByteString& out, size_t max_size,
                   ConfigurableObject* owner, size_t& produced, ByteString& fault) {
  produced = 0;
  switch (stage.filter) {
    case Filter::kAsciiHex:
      return AsciiHexDecode(data, out, max_size);
    case Filter::kAscii85:
      return Ascii85Decode(data, out, max_size);
    case Filter::kRunLength:
      return RunLengthDecode(data, out, max_size);
    case Filter::kCrypt:
      if (data.size() > max_size) return TooLarge();
      out = data;
      return Status::Ok();
    case Filter::kLzw:
    case Filter::kFlate:
      break;
  }
  ByteString decoded;
  if (stage.filter == Filter::kLzw) {
    int early_change = 1;
    if (stage.parameters) VM_TRY(stage.parameters->GetInteger("EarlyChange", early_change, 1));
    VM_TRY(LzwDecode(data, early_change, decoded, max_size, &produced));
  } else {
    VM_TRY(Inflate(data, decoded, max_size, &produced, &fault));
  }
  return UndoPredictor(std::move(decoded), stage.parameters, out, owner, max_size);
}

}  // namespace

bool HasStandardFilters(const PdfDictionary& stream_dictionary) {
  std::vector<Stage> stages;
  return ListStages(stream_dictionary, stages);
}

bool ListFilterStages(const PdfDictionary& stream_dictionary, std::vector<FilterStage>& out) {
  std::vector<Stage> stages;
  if (!ListStages(stream_dictionary, stages)) return false;
  for (const Stage& stage : stages) out.push_back({stage.name, stage.parameters});
  return true;
}

Status DecodeFilters(std::string_view data, const PdfDictionary& stream_dictionary, ByteString& out,
                     size_t max_size, ConfigurableObject* owner, size_t max_work, size_t* worked) {
  size_t spent = 0;
  if (worked) *worked = 0;
  std::vector<Stage> stages;
  if (!ListStages(stream_dictionary, stages)) {
    return ReportError(owner, error::kUnsupportedFilter, "Unsupported Encoding filter.");
  }
  ByteString current(data);
  for (const Stage& stage : stages) {
    // Identity passes the data on and costs nothing.
    if (stage.filter == Filter::kCrypt) continue;
    // Every stage's output counts towards the chain's work, so that a filter that gives back its
    // own input, repeated, cannot multiply the cost of one stream.
    const size_t room = std::min(max_size, max_work - std::min(spent, max_work));
    ByteString next, fault;
    size_t produced = 0;
    const Status status = DecodeStage(stage, current, next, room, owner, produced, fault);
    if (status == error::kOutOfMemory) {
      if (worked) *worked = spent + room;
      return status;
    }
    if (worked && !status.ok()) *worked = spent + produced;
    if (status == error::kBadPredictor)
      return NameStreamOfRefusal(owner, stream_dictionary, status);
    if (!status.ok()) return ReportBadData(owner, stream_dictionary, stage.name, fault.view());
    // What LZW or Flate decoded counts, however little its predictor made of it: rows that never
    // end give nothing.
    spent += std::max(next.size(), produced);
    if (worked) *worked = spent;
    current = std::move(next);
  }
  if (current.size() > max_size) return TooLarge();
  out = std::move(current);
  return Status::Ok();
}

namespace {

class AsciiHexDecoder final : public PieceDecoder {
 public:
  Status Decode(std::string_view& input, StringBase& out, size_t stop_at, bool& ended) override {
    while (!input.empty() && out.size() < stop_at) {
      const char c = TakeFront(input);
      if (c == '>') {
        ended = true;
        return Status::Ok();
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
  Status Finish(StringBase& out) override {
    if (high_ >= 0) out.AppendChar(static_cast<char>(high_ << 4));
    high_ = -1;
    return Status::Ok();
  }

 private:
  int high_ = -1;
};

class Ascii85Decoder final : public PieceDecoder {
 public:
  Status Decode(std::string_view& input, StringBase& out, size_t stop_at, bool& ended) override {
    while (!input.empty() && out.size() < stop_at) {
      const char c = TakeFront(input);
      if (c == '~') {
        ended = true;
        return Status::Ok();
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

  // A last group of n digits gives n - 1 bytes: it is completed with the highest digit. One digit
  // alone gives none, and is passed over as other readers do.
  Status Finish(StringBase& out) override {
    if (digits_ > 1) {
      const int bytes = digits_ - 1;
      for (; digits_ < 5; ++digits_) group_ = group_ * 85 + 84;
      if (group_ > UINT32_MAX) return error::kDecompression;
      Emit(bytes, out);
    }
    group_ = 0;
    digits_ = 0;
    return Status::Ok();
  }

 private:
  void Emit(int bytes, StringBase& out) {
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

class LzwDecoder final : public PieceDecoder {
 public:
  explicit LzwDecoder(int early_change)
      : table_(kMaxCodes), early_change_(early_change != 0 ? 1 : 0) {
    for (int i = 0; i < 256; ++i)
      table_[i] = {-1, static_cast<uint8_t>(i), static_cast<uint8_t>(i), 1};
  }

  Status Decode(std::string_view& input, StringBase& out, size_t stop_at, bool& ended) override {
    int code = 0;
    while (out.size() < stop_at && NextCode(input, code)) {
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
  /// there, which may take the next piece of the data.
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

  void Write(int code, StringBase& out) {
    const size_t start = out.size();
    out.Extend(table_[code].length);
    for (int at = code, i = static_cast<int>(table_[code].length) - 1; at >= 0;
         at = table_[at].prefix, --i)
      out[start + static_cast<size_t>(i)] = static_cast<char>(table_[at].last);
  }

  std::vector<Entry> table_;
  int early_change_;
  int next_ = kFirstCode;
  int bits_ = 9;
  int previous_ = -1;
  uint32_t held_ = 0;
  int held_bits_ = 0;
};

class RunLengthDecoder final : public PieceDecoder {
 public:
  // Written through a pointer into room made ahead, a batch at a time: runs are short, and a
  // chain of these may pass much data.
  Status Decode(std::string_view& input, StringBase& out, size_t stop_at, bool& ended) override {
    constexpr size_t kBatch = size_t{64} << 10;
    // What one length byte gives at most: 128 repeated or 128 literal bytes.
    constexpr size_t kMostOfOne = 128;
    const char* at = input.data();
    const char* const end = at + input.size();
    while (at < end && out.size() < stop_at && !ended) {
      const size_t start = out.size();
      const size_t batch = std::min(kBatch, stop_at - start);
      char* const base = reinterpret_cast<char*>(out.Extend(batch + kMostOfOne).data());
      size_t made = 0;
      while (at < end && made < batch) {
        if (literal_left_ > 0) {
          // The next length + 1 bytes, as they stand; a run cut short gives what there is.
          const size_t count = std::min(literal_left_, static_cast<size_t>(end - at));
          std::memcpy(base + made, at, count);
          made += count;
          at += count;
          literal_left_ -= count;
          continue;
        }
        if (repeat_ > 0) {
          std::memset(base + made, *at++, repeat_);
          made += repeat_;
          repeat_ = 0;
          continue;
        }
        const auto length = static_cast<uint8_t>(*at++);
        if (length == 128) {
          ended = true;
          break;
        }
        if (length < 128) {
          literal_left_ = length + 1u;
        } else {
          repeat_ = 257u - length;
        }
      }
      out.Resize(start + made);
    }
    input.remove_prefix(static_cast<size_t>(at - input.data()));
    return Status::Ok();
  }

 private:
  size_t literal_left_ = 0;
  size_t repeat_ = 0;
};

/// The whole data through `decoder`, its result held to `max_size`. `decoded`, when given,
/// receives what was decoded, on failure too.
Status DecodeWhole(PieceDecoder& decoder, std::string_view data, ByteString& out, size_t max_size,
                   size_t* decoded = nullptr) {
  ByteString result;
  bool ended = false;
  const size_t stop_at = max_size == SIZE_MAX ? max_size : max_size + 1;
  Status status = decoder.Decode(data, result, stop_at, ended);
  if (status.ok() && result.size() <= max_size) status = decoder.Finish(result);
  if (decoded) *decoded = result.size();
  VM_TRY(status);
  if (result.size() > max_size) return TooLarge();
  out = std::move(result);
  return Status::Ok();
}

}  // namespace

Status NewPieceDecoder(std::string_view filter, const PdfDictionary* parameters,
                       std::unique_ptr<PieceDecoder>& out) {
  out.reset();
  if (filter == "ASCIIHexDecode") {
    out = std::make_unique<AsciiHexDecoder>();
  } else if (filter == "ASCII85Decode") {
    out = std::make_unique<Ascii85Decoder>();
  } else if (filter == "RunLengthDecode") {
    out = std::make_unique<RunLengthDecoder>();
  } else if (filter == "LZWDecode") {
    int early_change = 1;
    if (parameters) VM_TRY(parameters->GetInteger("EarlyChange", early_change, 1));
    out = std::make_unique<LzwDecoder>(early_change);
  }
  return Status::Ok();
}

Status AsciiHexDecode(std::string_view data, ByteString& out, size_t max_size) {
  AsciiHexDecoder decoder;
  return DecodeWhole(decoder, data, out, max_size);
}

Status Ascii85Decode(std::string_view data, ByteString& out, size_t max_size) {
  Ascii85Decoder decoder;
  return DecodeWhole(decoder, data, out, max_size);
}

Status LzwDecode(std::string_view data, int early_change, ByteString& out, size_t max_size,
                 size_t* decoded) {
  LzwDecoder decoder(early_change);
  return DecodeWhole(decoder, data, out, max_size, decoded);
}

Status RunLengthDecode(std::string_view data, ByteString& out, size_t max_size) {
  RunLengthDecoder decoder;
  return DecodeWhole(decoder, data, out, max_size);
}

Status ReadPredictor(const PdfDictionary* parameters, int& predictor, PngLayout& layout,
                     ConfigurableObject* owner) {
  predictor = kNoPredictor;
  layout = PngLayout();
  if (parameters) VM_TRY(parameters->GetInteger("Predictor", predictor, kNoPredictor));
  if (predictor == kNoPredictor) return Status::Ok();
  if (predictor < kFirstPngPredictor && predictor != kTiffPredictor) {
    return ReportError(owner, error::kBadPredictor,
                       Concat("Unsupported predictor algorithm: ", predictor));
  }
  PdfNumber* columns = nullptr;
  VM_TRY(parameters->GetValue("Columns", columns));
  if (columns) {
    layout.columns = columns->GetInteger() == columns->GetInteger64() ? columns->GetInteger() : 0;
  }
  VM_TRY(parameters->GetInteger("Colors", layout.colors, layout.colors));
  return parameters->GetInteger("BitsPerComponent", layout.bits_per_component,
                                layout.bits_per_component);
}

Status UndoPredictor(ByteString data, const PdfDictionary* parameters, ByteString& out,
                     ConfigurableObject* owner, size_t max_size) {
  int predictor = kNoPredictor;
  PngLayout layout;
  VM_TRY(ReadPredictor(parameters, predictor, layout, owner));
  if (predictor == kNoPredictor) {
    out = std::move(data);
    return Status::Ok();
  }
  if (predictor == kTiffPredictor) return DecodeTiffPredictor(data, layout, out, owner, max_size);
  return DecodePngPredictor(data, layout, out, owner, max_size);
}

}  // namespace vellumark::PdfHelpers
