#include "http/inflater.h"

#include <zlib.h>

#include "http/errors.h"

namespace vellumark {

Inflater::Inflater() : stream_(std::make_unique<z_stream_s>()) {}

Inflater::~Inflater() { End(); }

bool Inflater::Init() {
  End();
  *stream_ = {};
  finished_ = false;
  started_ = inflateInit2(stream_.get(), -15) == Z_OK;
  return started_;
}

void Inflater::End() {
  if (started_) inflateEnd(stream_.get());
  started_ = false;
}

Status Inflater::Inflate(std::string_view& input, char* out, size_t size, size_t& produced) {
  produced = 0;
  if (!started_) return error::kHttpProtocol;
  if (finished_) return Status::Ok();
  const bool had_input = !input.empty();
  stream_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream_->avail_in = static_cast<uInt>(input.size());
  stream_->next_out = reinterpret_cast<Bytef*>(out);
  stream_->avail_out = static_cast<uInt>(size);
  const int result = inflate(stream_.get(), Z_SYNC_FLUSH);
  if (result != Z_OK && result != Z_STREAM_END && !(result == Z_BUF_ERROR && !had_input)) {
    return error::kHttpProtocol;
  }
  input.remove_prefix(input.size() - stream_->avail_in);
  produced = size - stream_->avail_out;
  if (result == Z_STREAM_END) finished_ = true;
  return Status::Ok();
}

bool IsGzipHeaderComplete(std::string_view data, size_t& length) {
  if (data.size() < 5) return false;
  const auto flags = static_cast<uint8_t>(data[3]);
  size_t position = 10;
  if (flags & 0x04) {
    if (data.size() < position + 3) return false;
    const size_t extra =
        static_cast<uint8_t>(data[position]) | static_cast<uint8_t>(data[position + 1]) << 8;
    position += 2 + extra;
  }
  for (const uint8_t text_flag : {0x08, 0x10}) {
    if (!(flags & text_flag)) continue;
    if (data.size() <= position) return false;
    const size_t end = data.find('\0', position);
    if (end == std::string_view::npos) return false;
    position = end + 1;
  }
  if (flags & 0x02) position += 2;
  if (position > data.size()) return false;
  length = position;
  return true;
}

Status ParseGzipHeader(std::string_view data, size_t& length) {
  if (data.size() < 3 || static_cast<uint8_t>(data[0]) != 0x1F ||
      static_cast<uint8_t>(data[1]) != 0x8B || data[2] != 8 ||
      !IsGzipHeaderComplete(data, length)) {
    return error::kGzipHeader;
  }
  return Status::Ok();
}

void ContentDecoder::Reset(Coding coding) {
  coding_ = coding;
  inflater_.End();
  header_.Clear();
  header_done_ = false;
}

Status ContentDecoder::Decode(std::string_view data, size_t limit, ByteString& out,
                              ByteString& error_text) {
  if (coding_ == Coding::kNone) {
    out.Append(data);
    return Status::Ok();
  }
  ByteString gathered;
  if (!header_done_) {
    // The header may come in pieces; nothing is decoded until it is whole.
    header_.Append(data);
    size_t header_length = 0;
    if (coding_ == Coding::kGzip) {
      if (header_.size() >= 3 && (static_cast<uint8_t>(header_[0]) != 0x1F ||
                                  static_cast<uint8_t>(header_[1]) != 0x8B || header_[2] != 8)) {
        error_text = "The GZIP header is invalid.";
        return error::kGzipHeader;
      }
      if (!IsGzipHeaderComplete(header_, header_length)) return Status::Ok();
      VM_TRY(ParseGzipHeader(header_, header_length));
    } else {
      if (header_.size() < 2) return Status::Ok();
      // RFC 1950 2.2: deflate method, a window of at most 32 KB, no preset dictionary, and the
      // two bytes a multiple of 31.
      const auto cmf = static_cast<uint8_t>(header_[0]);
      const auto flg = static_cast<uint8_t>(header_[1]);
      if ((cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && !(flg & 0x20) && (cmf * 256 + flg) % 31 == 0) {
        header_length = 2;
      }
    }
    if (!inflater_.Init()) {
      error_text = "Could not initialize decompressor.";
      return error::kHttpProtocol;
    }
    header_done_ = true;
    gathered = std::move(header_);
    header_.Clear();
    data = gathered.view().substr(header_length);
  }
  char area[65536];
  size_t made = 0;
  while (!inflater_.finished() && (limit == 0 || made < limit)) {
    size_t produced = 0;
    if (!inflater_.Inflate(data, area, sizeof(area), produced).ok()) {
      error_text = "Could not decompress content.";
      return error::kHttpProtocol;
    }
    out.Append({area, limit == 0 ? produced : std::min(produced, limit - made)});
    made += produced;
    if (data.empty() && produced < sizeof(area)) break;
  }
  return Status::Ok();
}

}  // namespace vellumark
