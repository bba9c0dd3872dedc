#include "core/byte_cursor.h"

#include <algorithm>

namespace vellumark {
namespace {

uint32_t FromBigEndian(std::string_view bytes) {
  uint32_t value = 0;
  for (const uint8_t byte : AsBytes(bytes)) value = value << 8 | byte;
  return value;
}

ShortString ToBigEndian(size_t width, uint64_t value) {
  ShortString bytes(sizeof value, '\0');
  StoreBe(bytes.data(), value);
  bytes.RemoveFirst(sizeof value - width);
  return bytes;
}

}  // namespace

void ByteCursor::SetData(std::string_view data) {
  data_.Assign(data);
  position_ = 0;
}

Status ByteCursor::CheckAvailable(size_t count) const {
  return count <= rest().size() ? Status::Ok() : error::kNotEnoughData;
}

Status ByteCursor::Skip(size_t count) {
  VM_TRY(CheckAvailable(count));
  position_ += count;
  return Status::Ok();
}

int ByteCursor::ReadByte() { return rest().empty() ? -1 : ByteAt(data_, position_++); }

Status ByteCursor::ReadSignedByte(int& value) {
  if (rest().empty()) return error::kFailed;
  value = static_cast<int8_t>(ByteAt(data_, position_++));
  return Status::Ok();
}

int64_t ByteCursor::PeekNumberAt(size_t offset, size_t width) const {
  if (offset > data_.size() || width > data_.size() - offset) return -1;
  return FromBigEndian(data_.view().substr(offset, width));
}

Status ByteCursor::ReadNumber(size_t width, uint32_t& value) {
  VM_TRY(CheckAvailable(width));
  value = FromBigEndian(rest().substr(0, width));
  return Skip(width);
}

Status ByteCursor::ReadBytes(size_t count, StringBase& out) {
  if (count == 0) return Status::Ok();
  if (rest().empty()) return error::kEndOfData;
  out.Assign(rest().substr(0, count));
  return Skip(out.size());
}

Status ByteCursor::ReadLengthPrefixed(StringBase& out) {
  out.Clear();
  uint32_t length = 0;
  VM_TRY(ReadUInt32(length));
  return CheckAvailable(length).ok() ? ReadBytes(length, out) : error::kFailed;
}

Status ByteCursor::ReadBitCountPrefixed(StringBase& out) {
  out.Clear();
  uint32_t bits = 0;
  VM_TRY(ReadUInt32(bits));
  const size_t length = bits / 8 + (bits % 8 != 0);
  VM_TRY(CheckAvailable(length));
  return ReadBytes(length, out);
}

void ByteCursor::WriteNumber(size_t width, uint64_t value) {
  WriteBytes(ToBigEndian(width, value));
}

void ByteCursor::WriteBytes(std::string_view bytes) {
  data_.Append(bytes);
  position_ += bytes.size();
}

void ByteCursor::WriteLengthPrefixed(std::string_view bytes) {
  WriteBytes(Concat(ToBigEndian(4, bytes.size()), bytes));
}

void ByteCursor::WriteBitCountPrefixed(std::string_view bytes) {
  WriteBytes(Concat(ToBigEndian(4, bytes.size() * 8), bytes));
}

void ByteCursor::WriteAt(size_t offset, std::string_view bytes) {
  data_.Resize(std::max(data_.size(), offset + bytes.size()));
  std::copy(bytes.begin(), bytes.end(), data_.begin() + offset);
}

void ByteCursor::WriteNumberAt(size_t offset, size_t width, uint64_t value) {
  WriteAt(offset, ToBigEndian(width, value));
}

}  // namespace vellumark
