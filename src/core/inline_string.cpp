#include "core/inline_string.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "core/number_util.h"
#include "core/string_util.h"

namespace vellumark {
namespace {

int PositionOrMinusOne(size_t position) {
  return position == std::string_view::npos ? -1 : static_cast<int>(position);
}

size_t CheckedSum(size_t size, size_t extra) {
  if (extra > StringBase::kMaxSize - size) throw std::bad_alloc();
  return size + extra;
}

// Half again as much keeps a long run of appends linear.
size_t WithHeadroom(size_t size) { return std::min(size + size / 2, StringBase::kMaxSize); }

/// Runs printf into a string of its own, since an argument may point into the target.
ByteString Printf(const char* format, va_list arguments) {
  va_list measuring;
  va_copy(measuring, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);

  ByteString text(static_cast<size_t>(std::max(length, 0)), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  return text;
}

}  // namespace

void StringBase::ReleaseStorage() noexcept {
  const bool on_heap = data_ != inline_buffer_;
  if (ShouldWipe()) {
    SecureZero(inline_buffer_, inline_capacity_);
    if (on_heap) SecureZero(data_, capacity_);
  }
  if (on_heap) delete[] data_;
  data_ = inline_buffer_;
  capacity_ = inline_capacity_;
}

// The old block is released last, so `head` and `tail` may lie in it.
void StringBase::Reallocate(size_t capacity, std::string_view head, std::string_view tail) {
  char* block = new char[CheckedSum(0, capacity) + 1];
  std::copy(tail.begin(), tail.end(), std::copy(head.begin(), head.end(), block));
  ReleaseStorage();
  data_ = block;
  capacity_ = static_cast<uint32_t>(capacity);
  SetSize(head.size() + tail.size());
}

void StringBase::Grow(size_t needed) {
  Reallocate(WithHeadroom(CheckedSum(0, needed)), view(), {});
}

void StringBase::MoveFrom(StringBase& other) noexcept {
  if (this == &other) return;
  ReleaseStorage();
  if (other.data_ == other.inline_buffer_) {
    std::memcpy(data_, other.data_, other.size_);
  } else {
    data_ = other.data_;
    capacity_ = other.capacity_;
    other.data_ = other.inline_buffer_;
  }
  SetSize(other.size_);
  other.Clear();
}

void StringBase::Assign(std::string_view text) {
  if (text.size() > capacity_) return Reallocate(text.size(), text, {});
  if (!text.empty()) std::memmove(data_, text.data(), text.size());
  SetSize(text.size());
}

void StringBase::Clear() {
  ReleaseStorage();
  SetSize(0);
}

void StringBase::Reserve(size_t capacity) {
  if (capacity > capacity_) Reallocate(capacity, view(), {});
}

void StringBase::Resize(size_t size) {
  if (size <= size_) return SetSize(size);
  // A buffer that is sized in one step needs no headroom.
  if (empty()) Reserve(size);
  AppendRepeated(size - size_, '\0');
}

MutableByteSpan StringBase::Extend(size_t count) {
  const size_t size = CheckedSum(size_, count);
  if (size > capacity_) Grow(size);
  SetSize(size);
  return mutable_bytes().last(count);
}

void StringBase::Append(std::string_view text) {
  if (text.empty()) return;
  const size_t size = CheckedSum(size_, text.size());
  if (size > capacity_) return Reallocate(WithHeadroom(size), view(), text);
  std::memcpy(data_ + size_, text.data(), text.size());
  SetSize(size);
}

void StringBase::AppendRepeated(size_t count, char c) {
  std::memset(Extend(count).data(), c, count);
}

void StringBase::AppendQuoted(std::string_view text) { Append(Concat('"', text, '"')); }

void StringBase::AppendInt(int64_t value) {
  char digits[20];
  Append({digits, std::to_chars(digits, std::end(digits), value).ptr});
}

void StringBase::AppendHexNumber(uint32_t value) { AppendFormat("0x%x", value); }

Status StringBase::AppendNumber(double value) {
  constexpr size_t kDecimals = 8;
  constexpr uint64_t kScale = 100'000'000;
  const double magnitude = std::fabs(value);
  if (!(magnitude < 0x1p63)) return error::kNumberTooLarge;

  double whole = 0;
  const auto nine_digits = static_cast<uint64_t>(std::modf(magnitude, &whole) * (10 * kScale));
  const uint64_t rounded = (nine_digits + 5) / 10;

  if (value < 0) AppendChar('-');
  AppendInt(static_cast<int64_t>(whole) + static_cast<int64_t>(rounded / kScale));
  if (rounded % kScale != 0) {
    AppendChar('.');
    WritePaddedNumber(*this, rounded % kScale, kDecimals);
    SetSize(view().find_last_not_of('0') + 1);
  }
  return Status::Ok();
}

void StringBase::Insert(size_t position, std::string_view text) {
  const size_t old_size = size_;
  Append(text);
  std::rotate(begin() + std::min(position, old_size), begin() + old_size, end());
}

void StringBase::Format(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Assign(Printf(format, arguments));
  va_end(arguments);
}

void StringBase::AppendFormat(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Append(Printf(format, arguments));
  va_end(arguments);
}

void StringBase::RemoveFirst(size_t count) { Assign(view().substr(std::min(count, size()))); }

Status StringBase::RemoveLeft(size_t count) { return EraseRange(0, count); }

Status StringBase::EraseRange(size_t start, size_t count) {
  if (start > size_ || count > size_ - start) return error::kOutOfRange;
  std::memmove(data_ + start, data_ + start + count, size_ - start - count);
  SetSize(size_ - count);
  return Status::Ok();
}

Status StringBase::KeepRange(size_t start, size_t end) {
  if (start >= size_) return error::kOutOfRange;
  Assign(view().substr(start, std::max(start, end) - start));
  return Status::Ok();
}

void StringBase::Trim() { Assign(StringUtil::Trim(view())); }

void StringBase::TrimChars(std::string_view set) { Assign(StringUtil::Trim(view(), set)); }

void StringBase::ReplaceAll(std::string_view find, std::string_view replacement) {
  if (find.empty() || !Contains(find)) return;
  ByteString result;
  std::string_view rest = view();
  for (size_t at; (at = rest.find(find)) != std::string_view::npos;) {
    result.Append(rest.substr(0, at));
    result.Append(replacement);
    rest.remove_prefix(at + find.size());
  }
  result.Append(rest);
  Assign(result);
}

void StringBase::ToUpper() { std::transform(begin(), end(), begin(), ToUpperAscii); }

void StringBase::ToLower() { std::transform(begin(), end(), begin(), ToLowerAscii); }

bool StringBase::EqualsNoCase(std::string_view text) const {
  return vellumark::EqualsNoCase(view(), text);
}

int StringBase::IndexOf(std::string_view text, size_t from) const {
  return PositionOrMinusOne(view().find(text, from));
}

int StringBase::LastIndexOf(std::string_view text) const {
  return text.empty() ? 0 : PositionOrMinusOne(view().rfind(text));
}

}  // namespace vellumark
