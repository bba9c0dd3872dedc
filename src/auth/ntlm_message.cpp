#include "auth/ntlm_message.h"

#include <algorithm>

#include "auth/errors.h"
#include "core/unicode.h"

namespace vellumark {
namespace {

#include "auth/ntlm_upper_case.inc"

}  // namespace

void NtlmMessageBuffer::AppendInt(uint32_t value, int size) {
  for (int i = 0; i < size; ++i) data_.AppendChar(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void NtlmMessageBuffer::AppendVersion() {
  data_.AppendRepeated(7, '\0');
  data_.AppendChar(0x0F);
}

Status NtlmMessageBuffer::WriteIntAt(size_t offset, uint32_t value, int size) {
  if (offset > data_.size() || static_cast<size_t>(size) > data_.size() - offset) {
    return error::kNtlmWriteOverflow;
  }
  for (int i = 0; i < size; ++i) {
    data_[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  return Status::Ok();
}

Status NtlmMessageBuffer::SetSecurityBuffer(size_t field_offset, std::string_view bytes) {
  if (bytes.empty()) return Status::Ok();
  if (bytes.size() > 0xFFFF) return error::kNtlmWriteOverflow;
  const auto length = static_cast<uint32_t>(bytes.size());
  VM_TRY(WriteIntAt(field_offset, length, 2));
  VM_TRY(WriteIntAt(field_offset + 2, length, 2));
  VM_TRY(WriteIntAt(field_offset + 4, static_cast<uint32_t>(data_.size()), 4));
  data_.Append(bytes);
  return Status::Ok();
}

void NtlmMessageBuffer::Load(std::string_view message) {
  data_.Assign(message);
  position_ = 0;
}

Status NtlmMessageBuffer::ReadInt(int size, uint32_t& value) {
  if (remaining() < static_cast<size_t>(size)) return error::kNotEnoughData;
  value = 0;
  for (int i = 0; i < size; ++i) {
    value |= static_cast<uint32_t>(static_cast<uint8_t>(data_[position_ + i])) << (8 * i);
  }
  position_ += static_cast<size_t>(size);
  return Status::Ok();
}

Status NtlmMessageBuffer::ReadBytes(size_t count, ByteString& out) {
  if (remaining() < count) return error::kNotEnoughData;
  out.Assign(data_.view().substr(position_, count));
  position_ += count;
  return Status::Ok();
}

Status NtlmMessageBuffer::ReadCString(ByteString& out) {
  const size_t end = data_.view().find('\0', position_);
  if (end == std::string_view::npos) return error::kNotEnoughData;
  out.Assign(data_.view().substr(position_, end - position_));
  position_ = end + 1;
  return Status::Ok();
}

Status NtlmMessageBuffer::ReadSecurityBuffer(NtlmSecurityBuffer& field) {
  if (remaining() < 8) return error::kNotEnoughData;
  VM_TRY(ReadInt(2, field.length));
  VM_TRY(ReadInt(2, field.maximum_length));
  return ReadInt(4, field.offset);
}

Status NtlmMessageBuffer::Payload(const NtlmSecurityBuffer& field, std::string_view& bytes) const {
  const size_t length = std::min(field.length, field.maximum_length);
  if (field.offset > data_.size() || length > data_.size() - field.offset) {
    return error::kNotEnoughData;
  }
  bytes = data_.view().substr(field.offset, length);
  return Status::Ok();
}

std::string_view NtlmMessageBuffer::ClippedPayload(const NtlmSecurityBuffer& field) const {
  if (field.offset >= data_.size()) return {};
  return data_.view().substr(field.offset, std::min(field.length, field.maximum_length));
}

ByteString NtlmUnicode(std::string_view text, bool upper) {
  ByteString wide;
  wide.Reserve(text.size() * 2);
  const bool utf8 = IsValidUtf8(text);
  while (!text.empty()) {
    char32_t c = static_cast<uint8_t>(text.front());
    if (utf8) {
      c = *TakeUtf8(text);
    } else {
      text.remove_prefix(1);
    }
    // Upper-cased as the peers do it, which is not Unicode's mapping: NTOWFv2 hashes the name
    // upper-cased, and the server hashes its own upper-casing of the name sent.
    AppendUtf16(wide, upper ? UpperCaseBy(kNtlmUpperCaseRuns, c) : c, std::endian::little);
  }
  return wide;
}

}  // namespace vellumark
