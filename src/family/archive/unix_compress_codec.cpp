#include "family/archive/unix_compress_codec.h"

#include <algorithm>
#include <vector>

#include "family/archive/archive_base.h"
#include "family/errors.h"

namespace vellumark {

namespace {

constexpr int kInitialWidth = 9;
constexpr int kMaxWidth = 16;
constexpr uint32_t kClearCode = 256;
constexpr size_t kBufferSize = 65536;
// A prime above the 2^16 codes, so that the probe sequence visits every slot.
constexpr int32_t kHashSize = 69019;
constexpr uint32_t kEmptyKey = 0xFFFFFFFF;

/// Packs codes least significant bit first and hands the bytes on a buffer at a time.
class CodeWriter {
 public:
  CodeWriter(ArchiveSink& destination, ArchiveBase& archive)
      : destination_(destination), archive_(archive) {
    out_.Reserve(kBufferSize);
  }

  Status Put(uint32_t code, int width) {
    bits_ |= static_cast<uint64_t>(code) << count_;
    count_ += width;
    while (count_ >= 32) {
      for (int i = 0; i < 4; ++i) out_.AppendChar(static_cast<char>(bits_ >> (8 * i)));
      bits_ >>= 32;
      count_ -= 32;
      if (out_.size() > kBufferSize - 4) VM_TRY(Drain());
    }
    return Status::Ok();
  }

  Status Finish() {
    for (; count_ > 0; count_ -= 8, bits_ >>= 8) out_.AppendChar(static_cast<char>(bits_));
    count_ = 0;
    return Drain();
  }

  int64_t consumed = 0;

 private:
  Status Drain() {
    if (out_.empty()) return Status::Ok();
    archive_.ReportProgress(archive_.archive_file(), consumed, 0, out_).Ignore();
    if (!archive_.CheckContinue()) return error::kInterrupted;
    VM_TRY(destination_.Write(out_));
    out_.Clear();
    return Status::Ok();
  }

  ArchiveSink& destination_;
  ArchiveBase& archive_;
  ByteString out_;
  uint64_t bits_ = 0;
  int count_ = 0;
};

/// The code width and its groups: each widening pads to the end of the current group of eight.
struct Widths {
  int width = kInitialWidth;
  uint32_t codes_in_width = 0;

  uint32_t PaddingCodes() const { return (8 - codes_in_width % 8) % 8; }
};

/// Reads codes least significant bit first from a window of the source.
class CodeReader {
 public:
  CodeReader(ArchiveSink& source, ArchiveBase& archive) : source_(source), archive_(archive) {}

  /// False at the end of the data, when fewer bits than `width` remain.
  Status Next(int width, uint32_t& code, bool& got) {
    got = false;
    if (bit_ + static_cast<size_t>(width) > held_.size() * 8) {
      VM_TRY(Refill());
      if (bit_ + static_cast<size_t>(width) > held_.size() * 8) return Status::Ok();
    }
    uint32_t value = 0;
    for (int taken = 0; taken < width;) {
      const size_t byte = bit_ / 8;
      const int offset = static_cast<int>(bit_ % 8);
      const int take = std::min(8 - offset, width - taken);
      const uint32_t bits = (static_cast<uint8_t>(held_[byte]) >> offset) & ((1u << take) - 1);
      value |= bits << taken;
      taken += take;
      bit_ += static_cast<size_t>(take);
    }
    code = value;
    got = true;
    return Status::Ok();
  }

  int64_t bytes_read = 3;

 private:
  Status Refill() {
    held_.RemoveFirst(bit_ / 8);
    bit_ %= 8;
    const int64_t left = source_.GetSize() - source_.Tell();
    const size_t room = kBufferSize - 1 - held_.size();
    const size_t count = static_cast<size_t>(std::clamp<int64_t>(left, 0, room));
    if (count == 0) return Status::Ok();
    const size_t at = held_.size();
    held_.Resize(at + count);
    if (!source_.Read({held_.data() + at, count}).ok()) {
      return archive_.SetErrorFor(error::kArchiveRead, "Can't read from archive file",
                                  archive_.archive_file());
    }
    bytes_read += static_cast<int64_t>(count);
    return Status::Ok();
  }

  ArchiveSink& source_;
  ArchiveBase& archive_;
  ByteString held_;
  size_t bit_ = 0;
};

}  // namespace

Status UnixCompressCodec::Encode(ArchiveSink& source, ArchiveSink& destination,
                                 ArchiveBase& archive) {
  if (!destination.Write("\x1F\x9D\x90").ok()) {
    return archive.SetErrorFor(error::kArchiveWrite, "Unable to write to output file", "");
  }
  // Each key is the byte in bits 16-23 and the prefix code below it.
  std::vector<uint32_t> keys(kHashSize, kEmptyKey);
  std::vector<uint16_t> codes(kHashSize);
  CodeWriter writer(destination, archive);
  Widths widths;
  uint32_t limit = 512;
  uint32_t free_code = 257;

  auto put = [&](uint32_t code) -> Status {
    if (free_code > limit && widths.width < kMaxWidth) {
      for (uint32_t pad = widths.PaddingCodes(); pad > 0; --pad) {
        VM_TRY(writer.Put(0, widths.width));
      }
      ++widths.width;
      limit = widths.width == kMaxWidth ? 65535 : 1u << widths.width;
      widths.codes_in_width = 0;
    }
    ++widths.codes_in_width;
    return writer.Put(code, widths.width);
  };

  const int64_t size = source.GetSize();
  ByteString block;
  bool have_prefix = false;
  uint32_t prefix = 0;
  for (int64_t position = source.Tell(); position < size; position = source.Tell()) {
    const size_t count = static_cast<size_t>(std::min<int64_t>(kBufferSize, size - position));
    block.Resize(count);
    VM_TRY(source.Read({block.data(), count}));
    writer.consumed += static_cast<int64_t>(count);
    for (const uint8_t c : block.bytes()) {
      if (!have_prefix) {
        prefix = c;
        have_prefix = true;
        continue;
      }
      const uint32_t key = static_cast<uint32_t>(c) << 16 | prefix;
      const int32_t first = static_cast<int32_t>((static_cast<uint32_t>(c) << 8) ^ prefix);
      int32_t index = first;
      while (keys[index] != kEmptyKey && keys[index] != key) {
        index -= kHashSize - 1 - first;
        if (index < 0) index += kHashSize;
      }
      if (keys[index] == key) {
        prefix = codes[index];
        continue;
      }
      VM_TRY(put(prefix));
      if (free_code <= 65535) {
        keys[index] = key;
        codes[index] = static_cast<uint16_t>(free_code++);
      }
      prefix = c;
    }
  }
  if (have_prefix) VM_TRY(put(prefix));
  return writer.Finish();
}

Status UnixCompressCodec::Decode(ArchiveSink& source, ArchiveSink& destination,
                                 ArchiveBase& archive, std::string_view output_name) {
  char header[3];
  if (!source.Read({header, 2}).ok()) {
    return archive.SetError(error::kArchiveHeader, "Unable to read magic number.");
  }
  if (header[0] != '\x1F' || header[1] != '\x9D') {
    return archive.SetError(error::kArchiveHeader, "Invalid input magic number.");
  }
  if (!source.Read({header + 2, 1}).ok()) {
    return archive.SetError(error::kArchiveHeader, "Unable to read header.");
  }
  const auto flags = static_cast<uint8_t>(header[2]);
  const int max_width = flags & 0x1F;
  if (max_width > kMaxWidth) {
    return archive.SetError(error::kArchiveHeader, "Data compressed with maxBits > 16.");
  }
  if (flags & 0x20) return archive.SetError(error::kArchiveHeader, "Header extension bit set.");
  if (flags & 0x40) return archive.SetError(error::kArchiveHeader, "Header bit 6 set.");
  // Codes start at 9 bits, so a smaller maximum cannot describe any stream.
  if (max_width < kInitialWidth) {
    return archive.SetError(error::kArchiveHeader, "Data compressed with maxBits < 9.");
  }
  const bool block_mode = (flags & 0x80) != 0;
  const uint32_t first_free = block_mode ? 257 : 256;
  const uint32_t table_size = 1u << max_width;

  // Each code is its prefix code and its last byte; a string is unwound through a stack.
  std::vector<uint16_t> prefixes(table_size);
  std::vector<uint8_t> suffixes(table_size);
  std::vector<uint8_t> stack(table_size + 1);
  ByteString out;
  out.Reserve(kBufferSize);
  CodeReader reader(source, archive);
  Widths widths;
  uint32_t limit = 511;
  uint32_t free_code = first_free;
  bool have_previous = false;
  bool started = false;
  uint32_t previous = 0;
  uint8_t previous_first = 0;

  auto flush = [&]() -> Status {
    if (out.empty()) return Status::Ok();
    archive.ReportProgress(archive.archive_file(), reader.bytes_read, 0, out).Ignore();
    if (!archive.CheckContinue()) return error::kInterrupted;
    if (!destination.Write(out).ok()) {
      return archive.SetErrorFor(error::kArchiveWrite, "Could not write to decompressed file",
                                 output_name);
    }
    out.Clear();
    return Status::Ok();
  };
  // Moves to the end of the current group of eight codes; false when the data ends first.
  auto skip_group = [&](bool& more) -> Status {
    more = true;
    for (uint32_t pad = widths.PaddingCodes(); pad > 0 && more; --pad) {
      uint32_t ignored = 0;
      VM_TRY(reader.Next(widths.width, ignored, more));
    }
    return Status::Ok();
  };

  for (;;) {
    bool more = true;
    if (widths.width < max_width && free_code > limit) {
      VM_TRY(skip_group(more));
      if (!more) break;
      ++widths.width;
      widths.codes_in_width = 0;
      limit = 2 * limit + 1;
    }
    uint32_t code = 0;
    VM_TRY(reader.Next(widths.width, code, more));
    if (!more) break;
    ++widths.codes_in_width;
    // The first code of a stream is a literal byte; a stream that opens with a clear code (or
    // holds nothing else) was not made by compress, and would otherwise pass as empty.
    if (!started && code >= 256) {
      return archive.SetError(error::kArchiveHeader, "Invalid code in compressed data.");
    }
    started = true;
    if (block_mode && code == kClearCode) {
      VM_TRY(skip_group(more));
      if (!more) break;
      widths = {};
      limit = 511;
      free_code = first_free;
      have_previous = false;
      continue;
    }

    size_t depth = 0;
    uint32_t walk = code;
    if (code >= 256 && code >= free_code) {
      // Only the code that the next entry will hold may be used before it exists (KwKwK).
      if (code != free_code || !have_previous) {
        return archive.SetError(error::kArchiveHeader, "Invalid code in compressed data.");
      }
      stack[depth++] = previous_first;
      walk = previous;
    }
    while (walk >= 256) {
      stack[depth++] = suffixes[walk];
      walk = prefixes[walk];
    }
    stack[depth++] = static_cast<uint8_t>(walk);
    const uint8_t first = stack[depth - 1];

    if (out.size() + depth > kBufferSize) VM_TRY(flush());
    const MutableByteSpan target = out.Extend(depth);
    for (size_t i = 0; i < depth; ++i) target[i] = stack[depth - 1 - i];

    if (have_previous && free_code < table_size) {
      prefixes[free_code] = static_cast<uint16_t>(previous);
      suffixes[free_code] = first;
      ++free_code;
    }
    previous = code;
    previous_first = first;
    have_previous = true;
  }
  return flush();
}

}  // namespace vellumark
