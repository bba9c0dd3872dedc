/*
 * Strips the gzip or zlib header from a body that arrives in pieces, then inflates the rest.
 * Decode gathers bytes in header_ until the header can be judged, starts the inflater once, and
 * from then on passes each piece straight to it. Reset must come between two bodies, since the
 * header state and the inflater carry over from call to call.
 */
#include "http/inflater.h"

#include "http/errors.h"

namespace vellumark {

bool IsGzipHeaderComplete(std::string_view data, size_t& length) {
  if (data.size() < 5) return false;
  const auto flags = static_cast<uint8_t>(data[3]);
  // The fixed part is 10 bytes. With flags 0x08 and the name "a.txt", the name and its zero byte
  // bring the length to 16.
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
  // Catches what was only added up so far: 7 bytes without flags give position 10, so the header
  // is incomplete.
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
      // Checked as soon as three bytes are in, so that a wrong body fails at once instead of
      // waiting for a whole header.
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
      // 0x78 0x9C passes: 120 * 256 + 156 = 30876 = 31 * 996. If the test fails, header_length
      // stays 0 and both bytes are inflated as raw deflate.
      if ((cmf & 0x0F) == 8 && (cmf >> 4) <= 7 && !(flg & 0x20) && (cmf * 256 + flg) % 31 == 0) {
        header_length = 2;
      }
    }
    if (!inflater_.Init()) {
      error_text = "Could not initialize decompressor.";
      return error::kHttpProtocol;
    }
    header_done_ = true;
    // gathered outlives this block because data views it throughout the loop below.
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
    // With a limit of 100000 and two full areas, the second adds only 34464 bytes.
    out.Append({area, limit == 0 ? produced : std::min(produced, limit - made)});
    made += produced;
    // A full area may mean that more output is waiting, so the loop goes on even without input.
    if (data.empty() && produced < sizeof(area)) break;
  }
  return Status::Ok();
}

}  // namespace vellumark
