#include "pdf/filter_chain.h"

#include <array>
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
    const std::string_view* known = name ? FindFilter(name->GetText(), kind) : nullptr;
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

/// Appends `count` copies of a byte, or the bytes, held to `max_size`.
class BoundedOutput {
 public:
  BoundedOutput(ByteString& out, size_t max_size) : out_(out), max_size_(max_size) {}
  Status Append(std::string_view bytes) {
    if (bytes.size() > max_size_ - std::min(max_size_, out_.size())) return TooLarge();
    out_.Append(bytes);
    return Status::Ok();
  }
  Status AppendRepeated(char c, size_t count) {
    if (count > max_size_ - std::min(max_size_, out_.size())) return TooLarge();
    out_.AppendRepeated(count, c);
    return Status::Ok();
  }

 private:
  ByteString& out_;
  size_t max_size_;
};

/// The codes of LZW data, most significant bit first (ISO 32000-1, 7.4.4.2).
class CodeReader {
 public:
  explicit CodeReader(std::string_view data) : data_(data) {}
  /// False when fewer than `bits` bits are left.
  bool Next(int bits, int& code) {
    while (held_bits_ < bits) {
      if (at_ >= data_.size()) return false;
      held_ = (held_ << 8) | static_cast<uint8_t>(data_[at_++]);
      held_bits_ += 8;
    }
    held_bits_ -= bits;
    code = static_cast<int>((held_ >> held_bits_) & ((1u << bits) - 1));
    return true;
  }

 private:
  std::string_view data_;
  size_t at_ = 0;
  uint32_t held_ = 0;
  int held_bits_ = 0;
};

Status DecodeStage(const Stage& stage, std::string_view data, ByteString& out, size_t max_size,
                   ConfigurableObject* owner) {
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
    VM_TRY(LzwDecode(data, early_change, decoded, max_size));
  } else {
    VM_TRY(Inflate(data, decoded, max_size));
  }
  return UndoPredictor(std::move(decoded), stage.parameters, out, owner);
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
    ByteString next;
    const Status status = DecodeStage(stage, current, next, room, owner);
    if (status == error::kOutOfMemory) {
      if (worked) *worked = spent + room;
      return status;
    }
    if (status == error::kBadPredictor) return status;
    if (!status.ok()) {
      return ReportError(owner, error::kDecompression,
                         Concat("Decompression error: the data is no ", stage.name, " data."));
    }
    spent += next.size();
    if (worked) *worked = spent;
    current = std::move(next);
  }
  if (current.size() > max_size) return TooLarge();
  out = std::move(current);
  return Status::Ok();
}

Status AsciiHexDecode(std::string_view data, ByteString& out, size_t max_size) {
  ByteString result;
  BoundedOutput output(result, max_size);
  int high = -1;
  for (const char c : data) {
    if (c == '>') break;
    if (IsWhiteSpace(c)) continue;
    const int value = HexDigitValue(c);
    if (value < 0) return error::kDecompression;
    if (high < 0) {
      high = value;
      continue;
    }
    const char byte = static_cast<char>(high << 4 | value);
    VM_TRY(output.Append({&byte, 1}));
    high = -1;
  }
  // An odd last digit is followed by a 0.
  if (high >= 0) {
    const char byte = static_cast<char>(high << 4);
    VM_TRY(output.Append({&byte, 1}));
  }
  out = std::move(result);
  return Status::Ok();
}

Status Ascii85Decode(std::string_view data, ByteString& out, size_t max_size) {
  ByteString result;
  BoundedOutput output(result, max_size);
  uint64_t group = 0;
  int digits = 0;
  const auto emit = [&](int bytes) {
    const std::array<char, 4> word = {static_cast<char>(group >> 24),
                                      static_cast<char>(group >> 16), static_cast<char>(group >> 8),
                                      static_cast<char>(group)};
    return output.Append({word.data(), static_cast<size_t>(bytes)});
  };
  for (size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    if (c == '~') break;
    if (IsWhiteSpace(c)) continue;
    if (c == 'z' && digits == 0) {
      VM_TRY(output.AppendRepeated('\0', 4));
      continue;
    }
    if (c < '!' || c > 'u') return error::kDecompression;
    group = group * 85 + static_cast<uint64_t>(c - '!');
    if (++digits < 5) continue;
    if (group > UINT32_MAX) return error::kDecompression;
    VM_TRY(emit(4));
    group = 0;
    digits = 0;
  }
  // A last group of n digits gives n - 1 bytes: it is completed with the highest digit. One digit
  // alone gives none, and is passed over as other readers do.
  if (digits > 1) {
    const int bytes = digits - 1;
    for (; digits < 5; ++digits) group = group * 85 + 84;
    if (group > UINT32_MAX) return error::kDecompression;
    VM_TRY(emit(bytes));
  }
  out = std::move(result);
  return Status::Ok();
}

Status LzwDecode(std::string_view data, int early_change, ByteString& out, size_t max_size) {
  constexpr int kClearTable = 256;
  constexpr int kEndOfData = 257;
  constexpr int kFirstCode = 258;
  constexpr int kMaxCodes = 4096;
  // Each code stands for its prefix code and one last byte; the bytes are found walking back.
  struct Entry {
    int prefix;
    uint8_t last;
    uint8_t first;
    uint32_t length;
  };
  std::vector<Entry> table(kMaxCodes);
  for (int i = 0; i < 256; ++i)
    table[i] = {-1, static_cast<uint8_t>(i), static_cast<uint8_t>(i), 1};
  early_change = early_change != 0 ? 1 : 0;

  ByteString result;
  BoundedOutput output(result, max_size);
  ByteString sequence;
  const auto write = [&](int code) {
    sequence.Resize(table[code].length);
    for (int at = code, i = static_cast<int>(table[code].length) - 1; at >= 0;
         at = table[at].prefix, --i)
      sequence[i] = static_cast<char>(table[at].last);
    return output.Append(sequence);
  };

  CodeReader reader(data);
  int next = kFirstCode;
  int bits = 9;
  int previous = -1;
  int code = 0;
  while (reader.Next(bits, code)) {
    if (code == kClearTable) {
      next = kFirstCode;
      bits = 9;
      previous = -1;
      continue;
    }
    if (code == kEndOfData) break;
    if (previous < 0) {
      if (code >= 256) return error::kDecompression;
      VM_TRY(write(code));
      previous = code;
      continue;
    }
    if (code > next || (code == next && next >= kMaxCodes)) return error::kDecompression;
    const uint8_t first = code < next ? table[code].first : table[previous].first;
    if (next < kMaxCodes) {
      table[next] = {previous, first, table[previous].first, table[previous].length + 1};
      ++next;
    }
    VM_TRY(write(code));
    previous = code;
    if (next + early_change >= (1 << bits) && bits < 12) ++bits;
  }
  out = std::move(result);
  return Status::Ok();
}

Status RunLengthDecode(std::string_view data, ByteString& out, size_t max_size) {
  ByteString result;
  BoundedOutput output(result, max_size);
  for (size_t i = 0; i < data.size();) {
    const auto length = static_cast<uint8_t>(data[i++]);
    if (length == 128) break;
    if (length < 128) {
      // The next length + 1 bytes, as they stand; a run cut short gives what there is.
      const size_t count = std::min<size_t>(length + 1u, data.size() - i);
      VM_TRY(output.Append(data.substr(i, count)));
      i += count;
    } else if (i < data.size()) {
      VM_TRY(output.AppendRepeated(data[i++], 257u - length));
    }
  }
  out = std::move(result);
  return Status::Ok();
}

Status UndoPredictor(ByteString data, const PdfDictionary* parameters, ByteString& out,
                     ConfigurableObject* owner) {
  int predictor = kNoPredictor;
  if (parameters) VM_TRY(parameters->GetInteger("Predictor", predictor, kNoPredictor));
  if (predictor == kNoPredictor) {
    out = std::move(data);
    return Status::Ok();
  }
  if (predictor < kFirstPngPredictor && predictor != kTiffPredictor) {
    return ReportError(owner, error::kBadPredictor,
                       Concat("Unsupported predictor algorithm: ", predictor));
  }

  PngLayout layout;
  PdfNumber* columns = nullptr;
  VM_TRY(parameters->GetValue("Columns", columns));
  if (columns) {
    layout.columns = columns->GetInteger() == columns->GetInteger64() ? columns->GetInteger() : 0;
  }
  VM_TRY(parameters->GetInteger("Colors", layout.colors, layout.colors));
  VM_TRY(parameters->GetInteger("BitsPerComponent", layout.bits_per_component,
                                layout.bits_per_component));
  if (predictor == kTiffPredictor) return DecodeTiffPredictor(data, layout, out, owner);
  return DecodePngPredictor(data, layout, out, owner);
}

}  // namespace vellumark::PdfHelpers
