#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

#include "core/inline_string.h"

namespace vellumark {

/// Reads and builds binary records of big-endian numbers and counted strings. Reads take bytes at
/// the position and give kNotEnoughData, consuming nothing, when too few remain. Writes append.
class ByteCursor {
 public:
  ByteCursor() = default;
  explicit ByteCursor(ByteString data) : data_(std::move(data)) {}

  void SetData(std::string_view data);
  const ByteString& data() const { return data_; }
  size_t position() const { return position_; }
  /// The bytes not read yet.
  std::string_view rest() const { return data_.view().substr(position_); }

  Status CheckAvailable(size_t count) const;
  Status Skip(size_t count);
  /// 0 to 255, or -1 at the end.
  int ReadByte();
  /// The byte as a two's complement number, -128 to 127; kFailed at the end.
  Status ReadSignedByte(int& value);
  Status ReadUInt16(uint32_t& value) { return ReadNumber(2, value); }
  Status ReadUInt24(uint32_t& value) { return ReadNumber(3, value); }
  Status ReadUInt32(uint32_t& value) { return ReadNumber(4, value); }
  /// Takes what remains when that is less than `count`, so check first. Fails only at the end.
  Status ReadBytes(size_t count, StringBase& out);
  /// A 32-bit byte count and the bytes; kFailed when they are not all there.
  Status ReadLengthPrefixed(StringBase& out);
  /// A 32-bit bit count and the bytes that hold them.
  Status ReadBitCountPrefixed(StringBase& out);
  /// The big-endian number at `offset` of the data, whatever the position; -1 when it does not fit.
  int64_t PeekUInt16At(size_t offset) const { return PeekNumberAt(offset, 2); }
  int64_t PeekUInt24At(size_t offset) const { return PeekNumberAt(offset, 3); }

  void WriteUInt8(uint8_t value) { WriteNumber(1, value); }
  void WriteUInt16(uint32_t value) { WriteNumber(2, value); }
  void WriteUInt24(uint32_t value) { WriteNumber(3, value); }
  void WriteUInt32(uint32_t value) { WriteNumber(4, value); }
  void WriteUInt64(uint64_t value) { WriteNumber(8, value); }
  void WriteBytes(std::string_view bytes);
  void WriteLengthPrefixed(std::string_view bytes);
  void WriteBitCountPrefixed(std::string_view bytes);

  /// These overwrite, growing the data if need be, and leave the position alone. They fill in a
  /// length after the body that it measures.
  void WriteAt(size_t offset, std::string_view bytes);
  void WriteUInt16At(size_t offset, uint32_t value) { WriteNumberAt(offset, 2, value); }
  void WriteUInt24At(size_t offset, uint32_t value) { WriteNumberAt(offset, 3, value); }
  void WriteUInt32At(size_t offset, uint32_t value) { WriteNumberAt(offset, 4, value); }

 private:
  Status ReadNumber(size_t width, uint32_t& value);
  int64_t PeekNumberAt(size_t offset, size_t width) const;
  void WriteNumber(size_t width, uint64_t value);
  void WriteNumberAt(size_t offset, size_t width, uint64_t value);

  ByteString data_;
  size_t position_ = 0;
};

}  // namespace vellumark
