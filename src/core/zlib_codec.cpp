/*
 * Runs zlib streams over strings and keeps the checksums that framings need. ZlibCodec creates its
 * deflate and inflate streams on first use and keeps them until End, so successive calls continue
 * one stream. DeflateCompressor needs a successful Reset before Compress, writes raw deflate and
 * sums its input on the side. The calls that want the whole output share Pump, while InflateSome
 * makes a single bounded zlib call. FrameAsZlib joins a late prefix to finished data by combining
 * checksums, so the sums must still describe exactly that data.
 */
#include "core/zlib_codec.h"

#define ZLIB_CONST
#include <zlib.h>

#include <algorithm>
#include <ctime>

namespace vellumark {
namespace {

constexpr int kMemoryLevel = 8;

// zlib chooses the framing by the sign of the window bits, and gzip by 16 more.
int WindowBits(ZlibCodec::Framing framing) {
  // With zlib's usual MAX_WBITS of 15 this gives -15 for raw, 31 for gzip and 15 for zlib.
  switch (framing) {
    case ZlibCodec::Framing::kRaw:
      return -MAX_WBITS;
    case ZlibCodec::Framing::kGzip:
      return MAX_WBITS + 16;
    case ZlibCodec::Framing::kZlib:
      break;
  }
  return MAX_WBITS;
}

// Feeds all of `data` to `step`, which is deflate or inflate, and repeats while the output room is
// used up, since a full buffer may mean that more is waiting. Output made before a failure stays
// in `out`. Input after the end of the stream is left unread and is no failure.
Status Pump(z_stream& stream, int (*step)(z_stream*, int), int flush, std::string_view data,
            StringBase& out) {
  constexpr size_t kMinRoom = 256;
  if (data.size() > StringBase::kMaxSize) return error::kOutOfMemory;
  stream.next_in = AsBytes(data).data();
  stream.avail_in = static_cast<uInt>(data.size());
  size_t produced = 0;
  do {
    // The room grows with what was already offered, so long output takes few rounds: 10 bytes of
    // input get 256, 256, 512, then 1024 bytes, within what the string can still hold.
    const size_t room =
        std::min(std::max({kMinRoom, data.size(), produced}), StringBase::kMaxSize - out.size());
    if (room == 0) return error::kOutOfMemory;
    stream.next_out = out.Extend(room).data();
    stream.avail_out = static_cast<uInt>(room);
    const int result = step(&stream, flush);
    // Extend added the full room, so the part zlib left unwritten is cut off again, before the
    // result is judged.
    out.Resize(out.size() - stream.avail_out);
    produced += room;
    if (result == Z_STREAM_END) break;
    // Z_BUF_ERROR only says that no progress was possible, as when the previous round filled its
    // room exactly and nothing was left. The room then stays unused and the loop ends.
    if (result != Z_OK && result != Z_BUF_ERROR) return error::kZlibData;
  } while (stream.avail_out == 0);
  return Status::Ok();
}

}  // namespace

ZlibCodec::ZlibCodec() = default;

ZlibCodec::ZlibCodec(Options options) : options_(options) {}

ZlibCodec::~ZlibCodec() { End(); }

Status ZlibCodec::StartDeflater() {
  if (!deflater_) {
    // make_unique zeroes the structure, which makes zlib use its default allocators.
    auto stream = std::make_unique<z_stream>();
    if (deflateInit2(stream.get(), options_.level, Z_DEFLATED, WindowBits(options_.framing),
                     kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
      return error::kZlibInit;
    }
    if (options_.framing == Framing::kGzip) {
      // RFC 1952 2.3.1: MTIME is the time of the compression, and OS 255 "unknown".
      constexpr int kUnknownSystem = 255;
      gzip_header_ = std::make_unique<gz_header>();
      gzip_header_->time = static_cast<uLong>(std::time(nullptr));
      gzip_header_->os = kUnknownSystem;
      if (deflateSetHeader(stream.get(), gzip_header_.get()) != Z_OK) {
        deflateEnd(stream.get());
        return error::kZlibInit;
      }
    }
    // Stored only once it is fully set up, so a failed start leaves the member null and the next
    // call tries again. Moving the pointer keeps the z_stream at its address, which zlib's
    // internal state refers back to.
    deflater_ = std::move(stream);
  }
  return Status::Ok();
}

Status ZlibCodec::Deflate(std::string_view data, StringBase& out) {
  VM_TRY(StartDeflater());
  // A full flush also forgets the history, so later output does not refer back past it. With
  // `finish` the stream is over after one call, and End must come before new data.
  return Pump(*deflater_, deflate, options_.finish ? Z_FINISH : Z_FULL_FLUSH, data, out);
}

Status ZlibCodec::DeflatePart(std::string_view data, bool last, StringBase& out) {
  VM_TRY(StartDeflater());
  return Pump(*deflater_, deflate, last ? Z_FINISH : Z_NO_FLUSH, data, out);
}

Status ZlibCodec::StartInflater() {
  if (!inflater_) {
    auto stream = std::make_unique<z_stream>();
    if (inflateInit2(stream.get(), WindowBits(options_.framing)) != Z_OK) return error::kZlibInit;
    if (!options_.check && inflateValidate(stream.get(), 0) != Z_OK) {
      inflateEnd(stream.get());
      return error::kZlibInit;
    }
    inflater_ = std::move(stream);
  }
  return Status::Ok();
}

std::string_view ZlibCodec::InflateFault() const {
  return inflater_ && inflater_->msg ? std::string_view(inflater_->msg) : std::string_view();
}

Status ZlibCodec::Inflate(std::string_view data, StringBase& out) {
  VM_TRY(StartInflater());
  return Pump(*inflater_, inflate, Z_SYNC_FLUSH, data, out);
}

Status ZlibCodec::InflateSome(std::string_view data, size_t max_out, StringBase& out, size_t& used,
                              bool& ended) {
  used = 0;
  ended = false;
  VM_TRY(StartInflater());
  const size_t room = std::min(max_out, StringBase::kMaxSize - out.size());
  // Asking for nothing succeeds without touching the stream, but a string that is already full is
  // an error.
  if (room == 0) return max_out == 0 ? Status::Ok() : error::kOutOfMemory;
  // avail_in and avail_out are 32 bits wide; a larger call takes what fits and is called again.
  constexpr size_t kMaxCall = size_t{1} << 30;
  z_stream& stream = *inflater_;
  stream.next_in = AsBytes(data).data();
  stream.avail_in = static_cast<uInt>(std::min(data.size(), kMaxCall));
  const size_t size = std::min(room, kMaxCall);
  stream.next_out = out.Extend(size).data();
  stream.avail_out = static_cast<uInt>(size);
  const int result = inflate(&stream, Z_SYNC_FLUSH);
  out.Resize(out.size() - stream.avail_out);
  // zlib counts avail_in down from what it was offered, not from data.size(), so the same limit is
  // applied here.
  used = std::min(data.size(), kMaxCall) - stream.avail_in;
  ended = result == Z_STREAM_END;
  if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return error::kZlibData;
  return Status::Ok();
}

// Calls inflate with neither input nor room, so nothing can be written. Any result but
// Z_STREAM_END, including an error, counts as not ended.
bool ZlibCodec::InflateEnded() {
  if (!inflater_) return false;
  // A stream that has ended says so again on every call.
  inflater_->avail_in = 0;
  inflater_->avail_out = 0;
  return inflate(inflater_.get(), Z_SYNC_FLUSH) == Z_STREAM_END;
}

// The unique_ptrs free only the z_stream structures, so zlib must release its own state first. The
// next call after this starts a new stream with the same options.
void ZlibCodec::End() {
  if (deflater_) deflateEnd(deflater_.get());
  if (inflater_) inflateEnd(inflater_.get());
  deflater_.reset();
  inflater_.reset();
  gzip_header_.reset();
}

void ZlibCodec::StripSyncMarker(std::string_view data, ByteString& out) {
  // The length is given because the marker starts with zero bytes, at which a plain literal would
  // end.
  constexpr std::string_view kMarker("\0\0\xFF\xFF", 4);
  out = data;
  if (data.size() < kMarker.size() + 1) return;
  if (data.ends_with(kMarker)) {
    out.Resize(data.size() - kMarker.size());
  } else {
    out.AppendChar('\0');
  }
}

void ZlibCodec::AppendSyncMarker(StringBase& data) {
  constexpr std::string_view kMarker("\0\0\xFF\xFF", 4);
  if (!data.empty() && !data.EndsWith(kMarker)) data.Append(kMarker);
}

// Each entry is the effect of shifting one byte value through eight steps of the polynomial. For
// 128, seven shifts leave 1 and the eighth turns it into 0xEDB88320.
void Crc32::InitTable() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t entry = n;
    for (int bit = 0; bit < 8; ++bit) entry = entry & 1 ? 0xEDB88320 ^ (entry >> 1) : entry >> 1;
    table_[n] = entry;
  }
}

// The inversions on entry and exit cancel between calls, so summing two parts in turn equals
// summing them joined, and empty data returns `crc` unchanged.
uint32_t Crc32::Update(uint32_t crc, std::string_view data) const {
  crc = ~crc;
  for (const uint8_t byte : AsBytes(data)) crc = (crc >> 8) ^ table_[(byte ^ crc) & 0xFF];
  return ~crc;
}

DeflateCompressor::DeflateCompressor(int level) : level_(level) {}

DeflateCompressor::~DeflateCompressor() {
  if (stream_) deflateEnd(stream_.get());
}

Status DeflateCompressor::Reset() {
  if (stream_) deflateEnd(stream_.get());
  stream_ = std::make_unique<z_stream>();
  crc32_ = 0;
  byte_count_ = 0;
  // With a null buffer zlib returns the initial Adler-32, which is 1, not 0.
  adler32_ = static_cast<uint32_t>(::adler32(0, nullptr, 0));
  if (deflateInit2(stream_.get(), level_, Z_DEFLATED, -MAX_WBITS, kMemoryLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    // Dropping the stream makes Compress report kCompressorInit until a Reset succeeds.
    stream_.reset();
    return error::kCompressorInit;
  }
  return Status::Ok();
}

void DeflateCompressor::UpdateChecksums(std::string_view data) {
  if (data.empty()) return;
  crc32_ = table_.Update(crc32_, data);
  // zlib takes at most a uInt at a time.
  for (std::string_view rest = data; !rest.empty();) {
    const std::string_view part = rest.substr(0, UINT32_MAX);
    adler32_ = static_cast<uint32_t>(
        ::adler32(adler32_, AsBytes(part).data(), static_cast<uInt>(part.size())));
    rest.remove_prefix(part.size());
  }
  byte_count_ += data.size();
}

Status DeflateCompressor::Compress(std::string_view data, bool finish, StringBase& out) {
  if (!stream_) return error::kCompressorInit;
  // Data given to Compress must not also be given to UpdateChecksums, or it is counted twice.
  UpdateChecksums(data);
  return Pump(*stream_, deflate, finish ? Z_FINISH : Z_NO_FLUSH, data, out);
}

void DeflateCompressor::FrameAsZlib(std::string_view prefix, std::string_view deflated,
                                    StringBase& out) const {
  // Deflate with a 32 KB window, and the check bits that make the header a multiple of 31.
  out.AppendChar('\x78');
  // 0x7801 is 30721, or 31 times 991.
  out.AppendChar('\x01');
  constexpr size_t kMaxStored = 65535;
  for (std::string_view rest = prefix; !rest.empty();) {
    const std::string_view part = rest.substr(0, kMaxStored);
    const auto length = static_cast<uint16_t>(part.size());
    // Not the last block, stored: the three header bits and the padding to the byte.
    out.AppendChar('\0');
    // The length and its complement, low byte first: a part of 5 bytes gives 05 00 FA FF. A prefix
    // of 70000 bytes takes two blocks, of 65535 and 4465.
    for (const uint16_t value : {length, static_cast<uint16_t>(~length)}) {
      out.AppendChar(static_cast<char>(value & 0xFF));
      out.AppendChar(static_cast<char>(value >> 8));
    }
    out.Append(part);
    rest.remove_prefix(part.size());
  }
  // A back reference of the deflated data reaches no further back than the data's own start.
  out.Append(deflated);
  auto adler =
      static_cast<uint32_t>(::adler32(1, AsBytes(prefix).data(), static_cast<uInt>(prefix.size())));
  // Joins the prefix's sum with the one kept for the data, without reading the data again. This
  // needs the data's exact length, so byte_count_ must cover just what `deflated` holds.
  adler =
      static_cast<uint32_t>(adler32_combine(adler, adler32_, static_cast<z_off_t>(byte_count_)));
  // Unlike the block lengths above, the checksum goes high byte first.
  for (int shift = 24; shift >= 0; shift -= 8) out.AppendChar(static_cast<char>(adler >> shift));
}

}  // namespace vellumark
