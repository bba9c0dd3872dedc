#include "content/model/content_source.h"

#include <algorithm>

#include "content/model/content_parser.h"
#include "pdf/errors.h"
#include "pdf/file.h"
#include "pdf/filter_chain.h"
#include "pdf/filters.h"
#include "pdf/objects/stream.h"

namespace vellumark {
namespace {

// The stored bytes given to the decoder at a time: deflate grows a byte at most about a
// thousandfold, so a step adds no more than half a megabyte to the window.
constexpr size_t kRawStep = 512;
// What one stream of a file may decode to when it is read through: 64 MB, and 8 times the size
// of the file on top. A reader spends some 30 to 60 ns on each byte of content, so that a
// compression bomb in a file of a few megabytes costs it a few seconds at most, while a
// legitimate page of a file of 100 KB that inflates 500-fold is read in full.
constexpr size_t kFloor = size_t{64} << 20;
constexpr size_t kGrowth = 8;

/// How many filters the stream names.
int FilterCount(const PdfStream& stream) {
  PdfObject* filter = stream.dictionary().Find("Filter");
  if (const auto* list = As<PdfArray>(filter)) return list->Count();
  return filter && filter->kind() != PdfKind::kNull ? 1 : 0;
}

/// Whether Flate data comes with a predictor, which is undone on the whole of it.
bool HasPredictor(const PdfStream& stream) {
  PdfObject* value = stream.dictionary().Find("DecodeParms");
  if (const auto* list = As<PdfArray>(value)) value = list->Count() > 0 ? list->Find(0) : nullptr;
  const auto* parameters = As<PdfDictionary>(value);
  const auto* predictor = parameters ? parameters->Find<PdfNumber>("Predictor") : nullptr;
  return predictor && predictor->GetInteger() != 1;
}

/// Whether the stream is FlateDecode alone, which is inflated as it is read.
Status IsFlateAlone(const PdfStream& stream, bool& out) {
  std::string_view filter;
  VM_TRY(stream.GetFirstFilter(filter));
  out = FilterCount(stream) == 1 && filter == "FlateDecode";
  return Status::Ok();
}

}  // namespace

Status DecodeContentStream(PdfStream& stream, ByteString& out, size_t max_size,
                           const void* reader) {
  bool flate = false;
  VM_TRY(IsFlateAlone(stream, flate));
  // GetDecodedData charges what it inflates itself, and holds it to the memory of the file. A
  // page's own reading is bounded by `max_size` instead, and charged below like a chain.
  if (flate && !reader) return stream.GetDecodedData(out, max_size);
  PdfHelpers::InflateBudget& budget = stream.file().inflate_budget();
  size_t unshared = 0;
  size_t& charged = reader ? budget.ChargedRead(stream, reader) : unshared;
  const size_t allowed =
      charged + std::min(budget.ReadLimitFor(stream, reader), SIZE_MAX - charged);
  const size_t allowance = budget.ReadAllowanceFor(stream, reader);
  ConfigurableObject* owner = stream.dictionary().owner();
  const auto charge = [&](size_t worked) {
    if (worked > charged) budget.SpendRead(worked - charged, stream, reader);
    charged = std::max(charged, worked);
  };
  ByteString raw;
  VM_TRY(stream.GetRawData(raw));
  if (FilterCount(stream) == 0) {
    // Stored bytes cost their reading: pages that share them are charged each time.
    charge(raw.size());
    if (raw.size() > allowed) return PdfHelpers::ReportWorkSpent(owner, allowance);
    out = std::move(raw);
    return Status::Ok();
  }
  size_t worked = 0;
  const Status status =
      PdfHelpers::DecodeFilters(raw, stream.dictionary(), out, max_size, owner, allowed, &worked);
  charge(worked);
  if (status == error::kOutOfMemory && worked >= allowed) {
    return PdfHelpers::ReportWorkSpent(owner, allowance);
  }
  return status;
}

Status ListContentStreams(PdfDictionary& page, std::vector<PdfStream*>& streams) {
  PdfObject* contents = nullptr;
  VM_TRY(page.GetValue("Contents", contents));
  if (auto* stream = As<PdfStream>(contents)) {
    streams.push_back(stream);
  } else if (auto* array = As<PdfArray>(contents)) {
    for (int i = 0; i < array->Count(); ++i) {
      PdfStream* part = nullptr;
      VM_TRY(array->GetItem(i, part));
      if (part) streams.push_back(part);
    }
  }
  return Status::Ok();
}

size_t ContentSource::ReadBoundFor(int64_t size) {
  const auto bytes = static_cast<size_t>(std::max<int64_t>(size, 0));
  return kFloor + std::min(bytes, (StringBase::kMaxSize - kFloor) / kGrowth) * kGrowth;
}

Status ContentSource::Open(PdfDictionary* page, bool* decodable, const void* reader) {
  streams_.clear();
  from_bytes_ = false;
  deflated_bytes_ = false;
  page_ = page;
  reader_ = reader ? reader : page;
  budget_ = nullptr;
  decoded_before_ = 0;
  if (decodable) *decodable = true;
  bool input_bound = false;
  if (page) {
    VM_TRY(ListContentStreams(*page, streams_));
    PdfDataStream* input = page->file().input();
    input_bound = input != nullptr;
    read_bound_ = input ? ReadBoundFor(input->GetSize()) : StringBase::kMaxSize;
    budget_ = &page->file().inflate_budget();
  }
  for (const PdfStream* stream : streams_) {
    // A stream that a page copy brought reads as it would in a file of its own.
    if (input_bound)
      read_bound_ = std::max(read_bound_, PdfHelpers::InflateBudget::OwnRoomOf(*stream));
    if (ContentParser::IsDecodable(*stream)) continue;
    if (decodable) *decodable = false;
    streams_.clear();
    break;
  }
  return Rewind();
}

Status ContentSource::OpenPart(PdfDictionary* page, PdfStream& stream, const void* reader,
                               size_t before) {
  VM_TRY(Open(page, nullptr, reader));
  // Open has the bound of all the page's streams.
  streams_ = {&stream};
  decoded_before_ = before;
  return Rewind();
}

void ContentSource::OpenBytes(std::string_view bytes) {
  streams_.clear();
  bytes_ = bytes;
  from_bytes_ = true;
  deflated_bytes_ = false;
  page_ = nullptr;
  budget_ = nullptr;
  decoded_before_ = 0;
  read_bound_ = StringBase::kMaxSize;
  Rewind().Ignore();
}

void ContentSource::OpenDeflated(std::string_view bytes) {
  OpenBytes(bytes);
  from_bytes_ = false;
  deflated_bytes_ = true;
  Rewind().Ignore();
}

Status ContentSource::Rewind() {
  buffer_.Clear();
  start_ = 0;
  decoded_ = decoded_before_;
  next_stream_ = 0;
  raw_.Clear();
  raw_at_ = 0;
  flate_ = false;
  charged_ = nullptr;
  current_ = nullptr;
  shared_.reset();
  keeping_ = false;
  keep_.Clear();
  codec_.End();
  if (from_bytes_) {
    // Bytes in memory are their own window.
    at_end_ = true;
    return Status::Ok();
  }
  // Deflated bytes in memory are read as the one stream, inflated as it goes.
  flate_ = deflated_bytes_;
  at_end_ = streams_.empty() && !deflated_bytes_;
  return Status::Ok();
}

Status ContentSource::TooLarge() const {
  const ByteString text =
      Concat("Decompression error: the data grows beyond the ", read_bound_,
             " bytes that the size of the document allows a page's content to be read through.");
  return page_ ? page_->SetError(error::kDecompression, text)
               : ReportError(nullptr, error::kDecompression, text);
}

Status ContentSource::WorkSpent() const {
  // Past the pool that the stream under way drew on.
  const size_t allowance = !budget_   ? 0
                           : current_ ? budget_->ReadAllowanceFor(*current_, reader_)
                                      : budget_->work_allowance();
  return PdfHelpers::ReportWorkSpent(page_ ? page_->owner() : nullptr, allowance);
}

Status ContentSource::StartStream() {
  PdfStream& stream = *streams_[next_stream_];
  // The parts of an array are one stream, and a token ends where a part ends.
  if (next_stream_ > 0) {
    buffer_.AppendChar('\n');
    ++decoded_;
  }
  ++next_stream_;
  raw_at_ = 0;
  codec_.End();
  current_ = &stream;
  charged_ = budget_ ? &budget_->ChargedRead(stream, reader_) : nullptr;
  if (budget_) operation_ = budget_->operation();
  work_room_ =
      charged_ ? *charged_ + std::min(budget_->ReadLimitFor(stream, reader_), SIZE_MAX - *charged_)
               : SIZE_MAX;
  stream_work_ = 0;
  stream_size_ = 0;
  keeping_ = false;
  keep_.Clear();
  raw_.Clear();
  flate_ = false;
  if (budget_) {
    shared_ = budget_->SharedRead(stream);
    if (shared_) return Status::Ok();
    keeping_ = budget_->ShouldKeep(stream, reader_);
  }
  VM_TRY(IsFlateAlone(stream, flate_));
  if (flate_ && !HasPredictor(stream)) return stream.GetRawData(raw_);
  flate_ = false;
  if (FilterCount(stream) == 0) return stream.GetRawData(raw_);
  // Rows of a predictor span the data, and the other filters are read whole too: the stream is
  // decoded at once, within the bound.
  ByteString data;
  const Status status =
      DecodeContentStream(stream, data, read_bound_ - std::min(decoded_, read_bound_), reader_);
  if (status == error::kOutOfMemory) return TooLarge();
  VM_TRY(status);
  buffer_.Append(data);
  decoded_ += data.size();
  stream_size_ = data.size();
  if (keeping_) keep_ = std::move(data);
  return Status::Ok();
}

Status ContentSource::DecodeSome() {
  if (raw_at_ >= plain().size()) {
    // The second reader of a stream read whole keeps what it gave, for the readers after it.
    if (current_ && keeping_) {
      budget_->KeepSharedRead(*current_, std::move(keep_));
    } else if (current_ && budget_ && !shared_) {
      budget_->NoteWholeRead(*current_, reader_, stream_size_);
    }
    current_ = nullptr;
    keeping_ = false;
    keep_.Clear();
    if (next_stream_ >= streams_.size()) {
      at_end_ = true;
      raw_.Clear();
      shared_.reset();
      return Status::Ok();
    }
    return StartStream();
  }
  const size_t before = buffer_.size();
  if (!flate_) {
    const std::string_view rest = plain().substr(raw_at_);
    const std::string_view part = rest.substr(0, std::max<size_t>(kRawStep * 128, 1));
    buffer_.Append(part);
    raw_at_ += part.size();
  } else {
    // Near the end of what the call may decode, smaller steps keep what is inflated past it to a
    // kilobyte or so (a byte of deflate data gives at most 1,032, RFC 1951).
    constexpr size_t kMaxGrowth = 1032;
    const size_t room = charged_ ? work_room_ - std::min(work_room_, stream_work_) : SIZE_MAX;
    const std::string_view part =
        stored().substr(raw_at_, std::min(kRawStep, room / kMaxGrowth + 1));
    raw_at_ += part.size();
    if (const Status status = codec_.Inflate(part, buffer_); !status.ok()) {
      const ByteString text =
          current_ ? PdfHelpers::BadDataText(current_->dictionary(), "FlateDecode",
                                             codec_.InflateFault())
                   : ByteString(Concat("Decompression error: ", codec_.InflateFault()));
      return page_ ? page_->SetError(error::kDecompression, text)
                   : ReportError(nullptr, error::kDecompression, text);
    }
    // Data after the end of the deflate stream is no part of it.
    if (raw_at_ < stored().size() && codec_.InflateEnded()) raw_at_ = stored().size();
  }
  const size_t grown = buffer_.size() - before;
  decoded_ += grown;
  stream_size_ += grown;
  if (decoded_ > read_bound_) return TooLarge();
  if (keeping_ && grown > 0) {
    keeping_ = keep_.size() + grown <= budget_->SharedRoom();
    if (keeping_) {
      keep_.Append(buffer_.view().substr(before));
    } else {
      keep_.Clear();
    }
  }
  if (charged_) {
    // A host's event may start another operation while the source is open.
    if (budget_->operation() != operation_) {
      charged_ = &budget_->ChargedRead(*current_, reader_);
      operation_ = budget_->operation();
    }
    stream_work_ += grown;
    if (stream_work_ > *charged_) {
      const size_t more = stream_work_ - *charged_;
      *charged_ = stream_work_;
      // Kept bytes cost their reader a share of them, once however often it reads them.
      if (shared_) return budget_->SpendSharedRead(more) ? Status::Ok() : WorkSpent();
      budget_->SpendRead(more, *current_, reader_);
    }
    if (!shared_ && stream_work_ > work_room_) return WorkSpent();
  }
  return Status::Ok();
}

Status ContentSource::Fill(size_t size) {
  while (!at_end_ && buffer_.size() - start_ < size) VM_TRY(DecodeSome());
  return Status::Ok();
}

void ContentSource::Discard(size_t count) {
  if (from_bytes_) {
    start_ += std::min(count, bytes_.size() - start_);
    return;
  }
  start_ += std::min(count, buffer_.size() - start_);
  // The kept bytes move to the front once they are fewer than those dropped.
  if (start_ > 0 && start_ >= buffer_.size() - start_) {
    buffer_.EraseRange(0, start_).Ignore();
    start_ = 0;
  }
}

}  // namespace vellumark
