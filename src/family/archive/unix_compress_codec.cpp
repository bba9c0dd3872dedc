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

/// The three bytes that open a .Z file: the magic, then the largest width and block mode.
Status ReadHeader(ArchiveSink& source, ArchiveBase& archive, int& max_width, bool& block_mode) {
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
  max_width = flags & 0x1F;
  if (max_width > kMaxWidth) {
    return archive.SetError(error::kArchiveHeader, "Data compressed with maxBits > 16.");
  }
  if (flags & 0x20) return archive.SetError(error::kArchiveHeader, "Header extension bit set.");
  if (flags & 0x40) return archive.SetError(error::kArchiveHeader, "Header bit 6 set.");
  // Codes start at 9 bits, so a smaller maximum cannot describe any stream.
  if (max_width < kInitialWidth) {
    return archive.SetError(error::kArchiveHeader, "Data compressed with maxBits < 9.");
  }
  block_mode = (flags & 0x80) != 0;
  return Status::Ok();
}

/// The decoding of one stream of codes: the dictionary, in which each code is its prefix code and
/// its last byte, the output gathered a buffer at a time, and the widths.
class LzwDecoder {
 public:
  LzwDecoder(ArchiveSink& source, ArchiveSink& destination, ArchiveBase& archive,
             std::string_view output_name, int max_width, bool block_mode)
      : destination_(destination),
        archive_(archive),
        output_name_(output_name),
        reader_(source, archive),
        max_width_(max_width),
        block_mode_(block_mode),
        first_free_(block_mode ? 257 : 256),
        table_size_(1u << max_width),
        prefixes_(table_size_),
        suffixes_(table_size_),
        stack_(table_size_ + 1),
        free_code_(first_free_) {
    out_.Reserve(kBufferSize);
  }

  Status Run() {
    for (;;) {
      bool more = true;
      if (widths_.width < max_width_ && free_code_ > limit_) {
        VM_TRY(SkipGroup(more));
        if (!more) break;
        ++widths_.width;
        widths_.codes_in_width = 0;
        limit_ = 2 * limit_ + 1;
      }
      uint32_t code = 0;
      VM_TRY(reader_.Next(widths_.width, code, more));
      if (!more) break;
      ++widths_.codes_in_width;
      // The first code of a stream is a literal byte; a stream that opens with a clear code (or
      // holds nothing else) was not made by compress, and would otherwise pass as empty.
      if (!started_ && code >= 256) return InvalidCode();
      started_ = true;
      if (block_mode_ && code == kClearCode) {
        VM_TRY(SkipGroup(more));
        if (!more) break;
        widths_ = {};
        limit_ = 511;
        free_code_ = first_free_;
        have_previous_ = false;
        continue;
      }
      VM_TRY(Expand(code));
    }
    return Flush();
  }

 private:
  Status InvalidCode() {
    return archive_.SetError(error::kArchiveHeader, "Invalid code in compressed data.");
  }

  /// Writes the string of `code`, unwound through the stack, and enters the previous code
  /// followed by that string's first byte.
  Status Expand(uint32_t code) {
    size_t depth = 0;
    uint32_t walk = code;
    if (code >= 256 && code >= free_code_) {
      // Only the code that the next entry will hold may be used before it exists (KwKwK).
      if (code != free_code_ || !have_previous_) return InvalidCode();
      stack_[depth++] = previous_first_;
      walk = previous_;
    }
    while (walk >= 256) {
      stack_[depth++] = suffixes_[walk];
      walk = prefixes_[walk];
    }
    stack_[depth++] = static_cast<uint8_t>(walk);
    const uint8_t first = stack_[depth - 1];

    if (out_.size() + depth > kBufferSize) VM_TRY(Flush());
    const MutableByteSpan target = out_.Extend(depth);
    for (size_t i = 0; i < depth; ++i) target[i] = stack_[depth - 1 - i];

    if (have_previous_ && free_code_ < table_size_) {
      prefixes_[free_code_] = static_cast<uint16_t>(previous_);
      suffixes_[free_code_] = first;
      ++free_code_;
    }
    previous_ = code;
    previous_first_ = first;
    have_previous_ = true;
    return Status::Ok();
  }

  Status Flush() {
    if (out_.empty()) return Status::Ok();
    archive_.ReportProgress(archive_.archive_file(), reader_.bytes_read, 0, out_).Ignore();
    if (!archive_.CheckContinue()) return error::kInterrupted;
    if (!destination_.Write(out_).ok()) {
      return archive_.SetErrorFor(error::kArchiveWrite, "Could not write to decompressed file",
                                  output_name_);
    }
    out_.Clear();
    return Status::Ok();
  }

  /// Moves to the end of the current group of eight codes; `more` is false when the data ends
  /// first.
  Status SkipGroup(bool& more) {
    more = true;
    for (uint32_t pad = widths_.PaddingCodes(); pad > 0 && more; --pad) {
      uint32_t ignored = 0;
      VM_TRY(reader_.Next(widths_.width, ignored, more));
    }
    return Status::Ok();
  }

  ArchiveSink& destination_;
  ArchiveBase& archive_;
  std::string_view output_name_;
  CodeReader reader_;
  const int max_width_;
  const bool block_mode_;
  const uint32_t first_free_;
  const uint32_t table_size_;
  std::vector<uint16_t> prefixes_;
  std::vector<uint8_t> suffixes_;
  std::vector<uint8_t> stack_;
  ByteString out_;
  Widths widths_;
  uint32_t limit_ = 511;
  uint32_t free_code_;
  bool have_previous_ = false;
  bool started_ = false;
  uint32_t previous_ = 0;
  uint8_t previous_first_ = 0;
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
  int max_width = 0;
  bool block_mode = false;
  VM_TRY(ReadHeader(source, archive, max_width, block_mode));
  LzwDecoder decoder(source, destination, archive, output_name, max_width, block_mode);
  return decoder.Run();
}

}  // namespace vellumark
