#include "pdf/filters.h"

#include <atomic>
#include <cstdlib>

#include "core/configurable_object.h"
#include "core/owned_object.h"
#include "core/zlib_codec.h"
#include "pdf/file.h"
#include "pdf/filter_chain.h"
#include "pdf/objects/array.h"
#include "pdf/objects/dictionary.h"
#include "pdf/objects/scalars.h"
#include "pdf/objects/stream.h"

namespace vellumark::PdfHelpers {
namespace {

constexpr int kNoPredictor = 1;

enum PngFilter : uint8_t { kNone, kSub, kUp, kAverage, kPaeth };

int PaethPredictor(int left, int up, int up_left) {
  const int estimate = left + up - up_left;
  const int to_left = std::abs(estimate - left);
  const int to_up = std::abs(estimate - up);
  const int to_up_left = std::abs(estimate - up_left);
  if (to_left <= to_up && to_left <= to_up_left) return left;
  return to_up <= to_up_left ? up : up_left;
}

/// The bytes of a row of the layout, or 0 when it has no such rows.
size_t RowBytes(const PngLayout& layout) {
  const int bits = layout.bits_per_component;
  // Colors may be any count from 1, and BitsPerComponent 1, 2, 4, 8 or 16 (ISO 32000-1, 7.4.4.4,
  // table 8): DeviceN has up to 32 colours, and a PNG filter works on the bytes of 16-bit samples
  // as on any others (ISO/IEC 15948, 9.2).
  if (layout.colors < 1 || layout.columns < 1 ||
      (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)) {
    return 0;
  }
  const size_t pixel_bits = static_cast<size_t>(layout.colors) * static_cast<size_t>(bits);
  if (static_cast<size_t>(layout.columns) > INT32_MAX / pixel_bits) return 0;
  return (pixel_bits * static_cast<size_t>(layout.columns) + 7) / 8;
}

/// TIFF 6.0 section 14: each component is stored as its difference from the same component of
/// the pixel to its left, modulo 2^bits.
void UndoHorizontalDifferences(const PngLayout& layout, MutableByteSpan row) {
  const auto colors = static_cast<size_t>(layout.colors);
  const int bits = layout.bits_per_component;
  if (bits == 8) {
    for (size_t i = colors; i < row.size(); ++i)
      row[i] = static_cast<uint8_t>(row[i] + row[i - colors]);
    return;
  }
  if (bits == 16) {
    for (size_t i = 2 * colors; i + 1 < row.size(); i += 2) {
      const unsigned sum =
          (row[i] << 8 | row[i + 1]) + (row[i - 2 * colors] << 8 | row[i + 1 - 2 * colors]);
      row[i] = static_cast<uint8_t>(sum >> 8);
      row[i + 1] = static_cast<uint8_t>(sum);
    }
    return;
  }
  // Components of 1, 2 or 4 bits, packed from the high bit down.
  const unsigned mask = (1u << bits) - 1;
  const auto get = [&](size_t k) {
    const size_t bit = k * static_cast<size_t>(bits);
    return row[bit / 8] >> (8 - bits - bit % 8) & mask;
  };
  const size_t count = colors * static_cast<size_t>(layout.columns);
  for (size_t k = colors; k < count; ++k) {
    const size_t bit = k * static_cast<size_t>(bits);
    const unsigned shift = 8 - static_cast<unsigned>(bits) - bit % 8;
    const unsigned value = (get(k) + get(k - colors)) & mask;
    row[bit / 8] = static_cast<uint8_t>((row[bit / 8] & ~(mask << shift)) | value << shift);
  }
  // The bits that fill up the last byte belong to no component.
  if (const size_t used = count * static_cast<size_t>(bits) % 8; used != 0) {
    row[row.size() - 1] &= static_cast<uint8_t>(0xFF << (8 - used));
  }
}

/// `above` is empty for the first row.
void UnfilterRow(uint8_t filter, size_t pixel_bytes, ByteSpan above, MutableByteSpan row) {
  const auto up_at = [above](size_t i) { return above.empty() ? 0 : above[i]; };
  for (size_t i = 0; filter != kNone && i < row.size(); ++i) {
    const bool first = i < pixel_bytes;
    const int left = first ? 0 : row[i - pixel_bytes];
    const int up = up_at(i);
    const int predicted = filter == kSub  ? left
                          : filter == kUp ? up
                          : filter == kAverage
                              ? (left + up) / 2
                              : PaethPredictor(left, up, first ? 0 : up_at(i - pixel_bytes));
    row[i] = static_cast<uint8_t>(row[i] + predicted);
  }
}

}  // namespace

Status Deflate(std::string_view data, ByteString& out) {
  ByteString result;
  VM_TRY(ZlibCodec({.level = kDeflateLevel, .finish = true}).Deflate(data, result));
  out = std::move(result);
  return Status::Ok();
}

Status Inflate(std::string_view data, ByteString& out, size_t max_size, size_t* inflated,
               ByteString* fault) {
  constexpr size_t kStep = 16 * 1024;
  // A byte of deflate data gives at most 1,032 bytes (RFC 1951: four matches of 258 bytes, of two
  // bits each). Near the limit the steps shrink with the room left, so that the limit is overshot
  // by a kilobyte or so rather than a thousand steps' worth: a call whose allowance is spent then
  // pays little for each stream that it still meets.
  constexpr size_t kMaxGrowth = 1032;
  // A stream whose Adler-32 is wrong still holds its data whole, and readers take it.
  ZlibCodec codec({.check = false});
  ByteString result;
  for (size_t at = 0; at < data.size();) {
    const size_t room = max_size - std::min(max_size, result.size());
    const size_t step = std::min(kStep, room / kMaxGrowth + 1);
    const Status status = codec.Inflate(data.substr(at, step), result);
    at += step;
    if (inflated) *inflated = result.size();
    if (fault && !status.ok()) fault->Assign(codec.InflateFault());
    VM_TRY(status);
    if (result.size() > max_size) return error::kOutOfMemory;
  }
  if (inflated) *inflated = result.size();
  out = std::move(result);
  return Status::Ok();
}

Status FlateDecode(std::string_view data, const PdfDictionary& stream_dictionary, ByteString& out,
                   size_t max_size, bool document_limit, bool* overran, size_t* inflated_size) {
  ConfigurableObject* owner = stream_dictionary.owner();
  ByteString inflated, fault;
  if (const Status status = Inflate(data, inflated, max_size, inflated_size, &fault);
      !status.ok()) {
    if (status == error::kOutOfMemory) {
      if (overran) *overran = true;
      return ReportTooLarge(owner, max_size, document_limit);
    }
    return ReportBadData(owner, stream_dictionary, "FlateDecode", fault.view());
  }

  PdfObject* value = nullptr;
  VM_TRY(stream_dictionary.GetValue("DecodeParms", value));
  if (const auto* list = As<PdfArray>(value)) VM_TRY(list->GetItem(0, value));
  const Status status =
      UndoPredictor(std::move(inflated), As<PdfDictionary>(value), out, owner, max_size);
  if (status != error::kOutOfMemory) return NameStreamOfRefusal(owner, stream_dictionary, status);
  if (overran) *overran = true;
  return ReportTooLarge(owner, max_size, document_limit);
}

namespace {

/// The bytes that a DER element takes, header and contents, from its first bytes (X.690, 8.1.2
/// and 8.1.3); 0 while too few bytes are there, and SIZE_MAX for a length that is indefinite
/// (BER) or does not fit.
size_t DerElementSize(std::string_view data) {
  if (data.size() < 2) return 0;
  const auto first = static_cast<uint8_t>(data[1]);
  if (first < 0x80) return 2 + first;
  const size_t count = first & 0x7F;
  if (count == 0 || count > sizeof(size_t) - 1) return SIZE_MAX;
  if (data.size() < 2 + count) return 0;
  size_t length = 0;
  for (size_t i = 0; i < count; ++i) length = length << 8 | static_cast<uint8_t>(data[2 + i]);
  return length > SIZE_MAX / 2 ? SIZE_MAX : 2 + count + length;
}

}  // namespace

Status DecodeDerStream(PdfStream& stream, ByteString& out) {
  constexpr size_t kMaxGrowth = 100;
  // Room for bytes after the element, which a parser may pass over, and for padding.
  constexpr size_t kSlack = size_t{64} << 10;
  constexpr uint8_t kSequence = 0x30;
  const auto stored = static_cast<size_t>(stream.GetDataLength());
  PdfHelpers::InflateBudget& budget = stream.file().inflate_budget();
  const size_t limit =
      std::min({kMaxGrowth * stored, budget.LimitFor(stream), StringBase::kMaxSize});
  StreamDecoder decoder(stream, limit);
  ByteString data, window;
  size_t bound = limit;
  do {
    const Status status = decoder.Read(window);
    if (decoder.inflating()) budget.SpendWork(window.size(), &stream);
    VM_TRY(status);
    data.Append(window);
    if (!data.empty() && static_cast<uint8_t>(data[0]) != kSequence) {
      bound = std::min(bound, StreamDecoder::kWindow);
    } else if (const size_t size = DerElementSize(data.view()); size != 0 && size != SIZE_MAX) {
      bound = std::min(bound, size + kSlack);
    }
    if (data.size() > bound) return ReportTooLarge(stream.dictionary().owner(), bound, false);
  } while (!window.empty());
  out = std::move(data);
  return Status::Ok();
}

std::string_view FullFilterName(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kAbbreviations[] = {
      {"AHx", "ASCIIHexDecode"}, {"A85", "ASCII85Decode"},  {"LZW", "LZWDecode"},
      {"Fl", "FlateDecode"},     {"RL", "RunLengthDecode"}, {"CCF", "CCITTFaxDecode"},
      {"DCT", "DCTDecode"},
  };
  for (const auto& [abbreviation, full] : kAbbreviations) {
    if (name == abbreviation) return full;
  }
  return name;
}

bool NamesFilter(const PdfDictionary& stream_dictionary, std::string_view filter) {
  PdfObject* value = stream_dictionary.Find("Filter");
  if (const auto* name = As<PdfName>(value)) return FullFilterName(name->GetText()) == filter;
  const auto* names = As<PdfArray>(value);
  for (int i = 0; names && i < names->Count(); ++i) {
    const auto* name = names->Find<PdfName>(i);
    if (name && FullFilterName(name->GetText()) == filter) return true;
  }
  return false;
}

Status ReportTooLarge(ConfigurableObject* owner, size_t limit, bool document_limit) {
  if (!document_limit) {
    return ReportError(owner, error::kDecompression,
                       Concat("Decompression error: the data grows beyond ", limit, " bytes."));
  }
  return ReportError(owner, error::kDecompression,
                     Concat("Decompression error: the data grows beyond the ", limit,
                            " bytes that the size of the document allows."));
}

ByteString BadDataText(const PdfDictionary& stream_dictionary, std::string_view filter,
                       std::string_view reason) {
  const PdfIndirectObject* holder = HolderOf(stream_dictionary.parent());
  ByteString text("Decompression error: the data");
  if (holder) text.Append(Concat(" of object ", holder->number(), ' ', holder->generation()));
  text.Append(Concat(" is no ", filter, " data"));
  if (!reason.empty()) text.Append(Concat(" (", reason, ")"));
  text.AppendChar('.');
  return text;
}

Status ReportBadData(ConfigurableObject* owner, const PdfDictionary& stream_dictionary,
                     std::string_view filter, std::string_view reason) {
  return ReportError(owner, error::kDecompression, BadDataText(stream_dictionary, filter, reason));
}

Status NameStreamOfRefusal(ConfigurableObject* owner, const PdfDictionary& stream_dictionary,
                           Status status) {
  const PdfIndirectObject* holder = HolderOf(stream_dictionary.parent());
  if (status != error::kBadPredictor || !owner || !holder) return status;
  std::string_view text = owner->last_error_text().view();
  if (text.ends_with('.')) text.remove_suffix(1);
  return ReportError(owner, status,
                     Concat(text, " in object ", holder->number(), ' ', holder->generation(), '.'));
}

Status ReportWorkSpent(ConfigurableObject* owner, size_t allowance) {
  return ReportError(owner, error::kDecompression,
                     Concat("Decompression error: the data grows beyond the ", allowance,
                            " bytes that the size of the document allows one call to decode."));
}

Status DecodedHold::Add(size_t bytes, ConfigurableObject* owner) {
  if (bytes > budget_.left_) return ReportTooLarge(owner, held_ + budget_.left_, true);
  budget_.left_ -= bytes;
  held_ += bytes;
  return Status::Ok();
}

StreamDecoder::StreamDecoder(PdfStream& stream, size_t max_size)
    : stream_(stream), max_size_(max_size) {}

StreamDecoder::~StreamDecoder() = default;

Status StreamDecoder::Start() {
  started_ = true;
  std::string_view filter;
  VM_TRY(stream_.GetFirstFilter(filter));
  PdfObject* value = nullptr;
  if (filter == "FlateDecode") VM_TRY(stream_.dictionary().GetValue("DecodeParms", value));
  if (const auto* list = As<PdfArray>(value)) VM_TRY(list->GetItem(0, value));
  int predictor = kNoPredictor;
  if (const auto* parameters = As<PdfDictionary>(value)) {
    VM_TRY(parameters->GetInteger("Predictor", predictor, kNoPredictor));
  }
  if (filter != "FlateDecode" || predictor != kNoPredictor) {
    return stream_.GetDecodedData(source_, max_size_);
  }
  VM_TRY(stream_.GetRawData(source_));
  inflating_ = true;
  codec_ = std::make_unique<ZlibCodec>(ZlibCodec::Options{.check = false});
  return Status::Ok();
}

Status StreamDecoder::Read(ByteString& out) {
  out.Clear();
  if (!started_) VM_TRY(Start());
  if (!inflating_) {
    const size_t count = std::min(kWindow, source_.size() - at_);
    out.Assign(source_.view().substr(at_, count));
    at_ += count;
    produced_ += count;
    return Status::Ok();
  }
  // A step grows at most a thousandfold, so a window overshoots by a megabyte at most.
  constexpr size_t kStep = 1024;
  while (at_ < source_.size() && out.size() < kWindow) {
    if (!codec_->Inflate(source_.view().substr(at_, kStep), out).ok()) {
      const PdfDictionary& dictionary = stream_.dictionary();
      return ReportBadData(dictionary.owner(), dictionary, "FlateDecode", codec_->InflateFault());
    }
    at_ += kStep;
    if (produced_ + out.size() > max_size_) {
      return ReportTooLarge(stream_.dictionary().owner(), max_size_, false);
    }
  }
  produced_ += out.size();
  return Status::Ok();
}

void InflateBudget::Reset(int64_t input_size) {
  const auto size = static_cast<size_t>(std::max<int64_t>(input_size, 0));
  whole_reads_.clear();
  kept_ = 0;
  left_ = kFloor + std::min(size, (SIZE_MAX / 2 - kFloor) / kGrowth) * kGrowth;
  memory_bound_ = left_;
  work_allowance_ = 2 * left_;
  work_left_ = work_allowance_;
  // Page content is read into strings, which hold no more than this.
  first_read_allowance_ = std::min(WriteBoundFor(input_size), StringBase::kMaxSize);
  first_read_left_ = first_read_allowance_;
  first_readers_.clear();
  structure_left_ = kStructureBound;
  reads_.clear();
  gathering_ended_ = false;
  ++operation_;
  // Unique across files, as a file loaded again may be another object at the same address.
  static std::atomic<uint64_t> loads{0};
  load_ = ++loads;
}

size_t InflateBudget::WriteBoundFor(int64_t stored) {
  const auto size = static_cast<size_t>(std::max<int64_t>(stored, 0));
  // A conversion writes its streams a piece at a time, so no string bounds what it writes; the
  // half of the range only keeps the sums of callers from wrapping.
  constexpr size_t kMost = SIZE_MAX / 2;
  return kWriteFloor + std::min(size, (kMost - kWriteFloor) / kWriteGrowth) * kWriteGrowth;
}

bool InflateBudget::IsFirstReading(const PdfStream& stream, const void* reader) const {
  const auto found = first_readers_.find(&stream);
  return found != first_readers_.end() && found->second == reader;
}

size_t InflateBudget::ReadLimitFor(const PdfStream& stream, const void* reader) const {
  if (!IsFirstReading(stream, reader)) return WorkLimitFor(stream);
  if (!stream.HasInlineData()) return first_read_left_;
  return std::max(first_read_left_, OwnRoom(stream));
}

void InflateBudget::SpendRead(size_t bytes, const PdfStream& stream, const void* reader) {
  if (!IsFirstReading(stream, reader)) return SpendWork(bytes, &stream);
  first_read_left_ -= std::min(bytes, first_read_left_);
  SpendOwnRoom(bytes, stream);
}

size_t InflateBudget::ReadAllowanceFor(const PdfStream& stream, const void* reader) const {
  return IsFirstReading(stream, reader) ? first_read_allowance_ : work_allowance_;
}

void InflateBudget::NoteWholeRead(const PdfStream& stream, const void* reader, size_t size) {
  WholeRead& read = whole_reads_[&stream];
  if (read.reader) return;
  read.reader = reader;
  read.size = size;
}

std::shared_ptr<const ByteString> InflateBudget::SharedRead(const PdfStream& stream) const {
  const auto found = whole_reads_.find(&stream);
  return found == whole_reads_.end() ? nullptr : found->second.kept;
}

size_t InflateBudget::SharedRoom() const {
  return std::min(left_, memory_bound_ / 2 - std::min(kept_, memory_bound_ / 2));
}

bool InflateBudget::ShouldKeep(const PdfStream& stream, const void* reader) const {
  const auto found = whole_reads_.find(&stream);
  if (found == whole_reads_.end()) return false;
  const WholeRead& read = found->second;
  return read.reader && read.reader != reader && !read.kept && read.size <= SharedRoom();
}

void InflateBudget::KeepSharedRead(const PdfStream& stream, ByteString data) {
  if (data.size() > SharedRoom()) return;
  left_ -= data.size();
  kept_ += data.size();
  whole_reads_[&stream].kept = std::make_shared<const ByteString>(std::move(data));
}

bool InflateBudget::SpendSharedRead(size_t bytes) {
  const size_t cost = bytes / kSharedReadShare + (bytes % kSharedReadShare != 0 ? 1 : 0);
  if (cost > work_left_) {
    work_left_ = 0;
    return false;
  }
  work_left_ -= cost;
  return true;
}

void InflateBudget::ForgetSharedRead(const PdfStream& stream) {
  const auto found = whole_reads_.find(&stream);
  if (found == whole_reads_.end()) return;
  if (found->second.kept) {
    left_ += found->second.kept->size();
    kept_ -= found->second.kept->size();
  }
  whole_reads_.erase(found);
}

void InflateBudget::DropSharedReads() {
  whole_reads_.clear();
  left_ += kept_;
  kept_ = 0;
}

size_t InflateBudget::OwnRoom(const PdfStream& stream) const {
  // A stream that a page copy brought with its stored bytes may inflate as those bytes would in a
  // file of their own, however small the file that it is in now: the allowance still follows the
  // bytes that are there, in all and in each stream. That room is the stream's, in one operation,
  // so that pages that share it cannot each decode it again at no cost.
  const size_t once = OwnRoomOf(stream);
  const auto spent = reads_.find({&stream, nullptr});
  const size_t left = 2 * once - std::min(spent == reads_.end() ? 0 : spent->second, 2 * once);
  return std::min(once, left);
}

size_t InflateBudget::OwnRoomOf(const PdfStream& stream) {
  if (!stream.HasInlineData()) return 0;
  const auto stored = static_cast<size_t>(std::max<int64_t>(stream.GetDataLength(), 0));
  return std::min(stored, SIZE_MAX / 2 / kGrowth) * kGrowth;
}

void InflateBudget::SpendWork(size_t bytes, const PdfStream* stream) {
  work_left_ -= std::min(bytes, work_left_);
  if (stream) SpendOwnRoom(bytes, *stream);
}

void InflateBudget::SpendOwnRoom(size_t bytes, const PdfStream& stream) {
  if (!stream.HasInlineData()) return;
  size_t& spent = reads_[{&stream, nullptr}];
  spent += std::min(bytes, SIZE_MAX - spent);
}

size_t InflateBudget::LimitFor(const PdfStream& stream) const {
  if (!stream.HasInlineData()) return std::min({left_, work_left_, StringBase::kMaxSize});
  return std::min(std::max(work_left_, OwnRoom(stream)), StringBase::kMaxSize);
}

size_t InflateBudget::WorkLimitFor(const PdfStream& stream) const {
  if (!stream.HasInlineData()) return work_left_;
  return std::max(work_left_, OwnRoom(stream));
}

size_t InflateBudget::LimitForStructure(const PdfStream& stream) const {
  return std::min(LimitFor(stream), structure_left_);
}

void InflateBudget::SpendOnStructure(bool overran, size_t limit, size_t produced) {
  // What overran is let go: it uses up the bound of the structure, not the memory of the file.
  if (!overran) left_ -= std::min(produced, left_);
  const size_t spent = overran ? limit : produced;
  structure_left_ -= std::min(spent, structure_left_);
}

Status FlateEncodeStream(PdfStream& stream, bool append_crlf) {
  if (stream.dictionary().HasKey("Filter")) return Status::Ok();
  ByteString data;
  VM_TRY(stream.GetRawData(data));
  if (append_crlf) data.Append("\r\n");
  VM_TRY(Deflate(data, data));
  VM_TRY(stream.SetData(std::move(data)));
  stream.dictionary().SetName("Filter", "FlateDecode");
  return Status::Ok();
}

size_t PredictorRowBytes(const PngLayout& layout) { return RowBytes(layout); }

Status DecodeTiffPredictor(std::string_view data, PngLayout layout, ByteString& out,
                           ConfigurableObject* owner, size_t max_size) {
  const size_t row_bytes = RowBytes(layout);
  if (row_bytes == 0) return ReportError(owner, error::kBadPredictor, "Invalid TIFF data.");
  // A last row cut short is completed with zeros, as other readers take it.
  const size_t cut = data.size() % row_bytes;
  if (cut != 0 && data.size() + (row_bytes - cut) > max_size) return error::kOutOfMemory;
  ByteString rows(data);
  if (cut != 0) rows.AppendRepeated(row_bytes - cut, '\0');
  for (size_t start = 0; start < rows.size(); start += row_bytes) {
    UndoHorizontalDifferences(layout, rows.mutable_bytes().subspan(start, row_bytes));
  }
  out = std::move(rows);
  return Status::Ok();
}

Status DecodePngPredictor(std::string_view data, PngLayout layout, ByteString& out,
                          ConfigurableObject* owner, size_t max_size, ByteSpan above_first) {
  const size_t row_bytes = RowBytes(layout);
  if (row_bytes == 0) return ReportError(owner, error::kBadPredictor, "Invalid PNG data.");
  const size_t pixel_bits =
      static_cast<size_t>(layout.colors) * static_cast<size_t>(layout.bits_per_component);

  ByteString rows;
  rows.Reserve(data.size());
  const auto undo_row = [&](std::string_view row, bool last) {
    uint8_t filter = ByteAt(row, 0);
    // The bytes left after the last whole row, a line break for one, were never refused for their
    // first byte, and other readers take them as they stand.
    if (filter > kPaeth && last) filter = kNone;
    if (filter > kPaeth) {
      return ReportError(owner, error::kBadPredictor,
                         Concat("Unsupported PNG predictor: ", int{static_cast<int8_t>(filter)}));
    }
    const size_t start = rows.size();
    rows.Append(row.substr(1));
    const ByteSpan above = start == 0 ? above_first : rows.bytes().subspan(start - row_bytes);
    UnfilterRow(filter, (pixel_bits + 7) / 8, above, rows.mutable_bytes().subspan(start));
    return Status::Ok();
  };
  for (; data.size() > row_bytes; data.remove_prefix(row_bytes + 1)) {
    VM_TRY(undo_row(data.substr(0, row_bytes + 1), false));
  }
  // A last row cut short, even to its filter-type byte, is completed with zeros before its filter
  // is undone, as other readers take it.
  if (!data.empty()) {
    if (rows.size() + row_bytes > max_size) return error::kOutOfMemory;
    ByteString last(data);
    last.AppendRepeated(row_bytes + 1 - data.size(), '\0');
    VM_TRY(undo_row(last.view(), true));
  }
  out = std::move(rows);
  return Status::Ok();
}

}  // namespace vellumark::PdfHelpers
