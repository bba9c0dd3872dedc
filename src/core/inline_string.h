#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/bytes.h"
#include "core/errors.h"

namespace vellumark {

/// How AppendBase64 writes.
struct Base64Format {
  /// The line length of PEM text (RFC 7468 section 2), which other armoured formats share.
  static constexpr int kPemLineLength = 64;
  /// Characters between two CR LF, or 0 for one line. A length that is no multiple of 4 means
  /// kPemLineLength.
  int line_length = 0;
  /// RFC 4648 section 5, without padding.
  bool url_safe = false;
};

/// What DecodeBase64 accepts. Lenient decoding skips foreign bytes and never fails.
struct Base64Syntax {
  bool url_safe = false;
  bool strict = false;
  bool skip_whitespace = true;
};

/// The operations of every InlineString, whatever its inline capacity.
///
/// The contents are any bytes, always followed by a NUL. A string holds at most kMaxSize bytes, so
/// its length fits the int of the C interface; growing past that, like any failed allocation,
/// throws std::bad_alloc and leaves the string as it was. An argument may point into the string.
class StringBase {
 public:
  static constexpr size_t kMaxSize = INT32_MAX;

  StringBase(const StringBase&) = delete;
  StringBase& operator=(const StringBase&) = delete;

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  char* data() { return data_; }
  const char* data() const { return data_; }
  const char* c_str() const { return data_; }
  char* begin() { return data_; }
  char* end() { return data_ + size_; }
  const char* begin() const { return data_; }
  const char* end() const { return data_ + size_; }
  char& operator[](size_t index) { return data_[index]; }
  char operator[](size_t index) const { return data_[index]; }

  std::string_view view() const { return {data_, size_}; }
  operator std::string_view() const { return view(); }
  ByteSpan bytes() const { return AsBytes(view()); }
  MutableByteSpan mutable_bytes() { return {reinterpret_cast<uint8_t*>(data_), size_}; }

  /// Whether the string zeroes its memory before releasing it: while WipeFlag is on, and always
  /// for a string that holds secrets.
  bool ShouldWipe() const { return always_wipe_ || WipeFlag(); }

  void Assign(std::string_view text);
  /// Empties the string and releases its heap block.
  void Clear();
  void Reserve(size_t capacity);
  /// Bytes added at the end are zero. Shrinking keeps the storage.
  void Resize(size_t size);
  /// Grows by `count` bytes of unspecified value and returns them for the caller to fill.
  MutableByteSpan Extend(size_t count);

  void Append(std::string_view text);
  void AppendChar(char c) {
    if (size_ == capacity_) Grow(size_t{size_} + 1);
    data_[size_++] = c;
    data_[size_] = '\0';
  }
  void AppendRepeated(size_t count, char c);
  void AppendQuoted(std::string_view text);
  void AppendInt(int64_t value);
  /// "0x" and lower-case digits.
  void AppendHexNumber(uint32_t value);
  /// Fixed-point text with at most 8 decimals; kNumberTooLarge from 2^63 on and for NaN.
  Status AppendNumber(double value);
  void Insert(size_t position, std::string_view text);
  [[gnu::format(printf, 2, 3)]] void Format(const char* format, ...);
  [[gnu::format(printf, 2, 3)]] void AppendFormat(const char* format, ...);

  /// Removes up to `count` bytes from the front.
  void RemoveFirst(size_t count);
  /// These three give kOutOfRange, and change nothing, for a range outside the string.
  Status RemoveLeft(size_t count);
  Status EraseRange(size_t start, size_t count);
  Status KeepRange(size_t start, size_t end);
  /// Removes the bytes 0 to 32 from both ends.
  void Trim();
  void TrimChar(char c) { TrimChars({&c, 1}); }
  void TrimChars(std::string_view set);
  void ReplaceAll(std::string_view find, std::string_view replacement);
  /// ASCII letters only.
  void ToUpper();
  void ToLower();

  bool EqualsNoCase(std::string_view text) const;
  bool StartsWith(std::string_view text) const { return view().starts_with(text); }
  bool EndsWith(std::string_view text) const { return view().ends_with(text); }
  bool Contains(std::string_view text) const { return view().find(text) != std::string_view::npos; }
  /// A position, or -1.
  int IndexOf(std::string_view text, size_t from = 0) const;
  int LastIndexOf(std::string_view text) const;

  // Codecs. Encoders append; decoders work in place.

  /// Two lower-case digits a byte.
  void AppendHex(std::string_view data);
  void HexEncodeInPlace(bool lower_case);
  /// A pair that is not two digits, and a lone last digit, give 0xFF.
  void AppendHexDecoded(std::string_view hex);
  /// Upper-case pairs, each followed by a blank, or by CR LF after every 32nd.
  void AppendSpacedHex(std::string_view data);
  /// Lines of offset, 16 pairs and the printable characters.
  void AppendHexDump(std::string_view data, std::string_view line_prefix = {});
  void AppendBase64(std::string_view data, Base64Format format = {});
  /// Strict decoding gives kFailed, and leaves the string unchanged, for a foreign byte or wrong
  /// padding.
  Status DecodeBase64(Base64Syntax syntax = {});
  /// Decodes "=XX" escapes. Knows no soft line breaks.
  void DecodeQuotedPrintable();
  /// Writes "%XX" for every byte but the ASCII ones that `allowed` accepts.
  void AppendPercentEncoded(std::string_view text, bool (*allowed)(char));
  /// The conversions give kInvalidEncoding and leave the string unchanged for broken input.
  Status Utf16LeToUtf8();
  /// From UTF-8 to UTF-16BE, without byte-order mark or terminator.
  Status ToUtf16Text();
  /// UTF-16LE to UTF-16BE and back. Does nothing when the length is odd.
  void SwapBytePairs();
  bool IsValidUtf8() const;
  /// Appends the ASCII form of a UTF-8 host name; kInvalidEncoding when DNS cannot carry it.
  Status AppendIdnaHost(std::string_view host);
  /// Converts from a code page of platform/charset.h, 0 being ASCII. An unknown code page or bytes
  /// that are not valid in it leave the string unchanged.
  void ConvertToUtf8(int code_page);

  friend bool operator==(const StringBase& a, const StringBase& b) { return a.view() == b.view(); }
  friend bool operator==(const StringBase& a, std::string_view b) { return a.view() == b; }
  friend auto operator<=>(const StringBase& a, const StringBase& b) {
    return a.view() <=> b.view();
  }
  friend auto operator<=>(const StringBase& a, std::string_view b) { return a.view() <=> b; }

 protected:
  StringBase(char* inline_buffer, uint32_t inline_capacity)
      : data_(inline_buffer),
        inline_buffer_(inline_buffer),
        capacity_(inline_capacity),
        inline_capacity_(inline_capacity) {}
  ~StringBase() = default;

  /// Takes the contents of a string with the same inline capacity and leaves it empty.
  void MoveFrom(StringBase& other) noexcept;
  /// From now on the string wipes whatever it releases, whatever WipeFlag says.
  void SetAlwaysWipe() { always_wipe_ = true; }

 private:
  void Grow(size_t needed);
  void Reallocate(size_t capacity, std::string_view head, std::string_view tail);
  void ReleaseStorage() noexcept;
  void SetSize(size_t size) {
    size_ = static_cast<uint32_t>(size);
    data_[size_] = '\0';
  }

  char* data_;
  char* inline_buffer_;
  uint32_t size_ = 0;
  uint32_t capacity_;
  uint32_t inline_capacity_;
  bool always_wipe_ = false;
};

/// The library's byte string: texts, keys, digests and whole files. Up to N bytes live inside the
/// object. While WipeFlag is on, it zeroes its memory before releasing it.
template <size_t N>
class InlineString : public StringBase {
 public:
  InlineString() : StringBase(buffer_, N) { buffer_[0] = '\0'; }
  /// A null text counts as empty.
  InlineString(const char* text) : InlineString() { Assign(text ? text : ""); }
  template <std::convertible_to<std::string_view> Text>
  requires(!std::convertible_to<Text, const char*>) InlineString(const Text& text)
      : InlineString() {
    Assign(text);
  }
  InlineString(size_t count, char c) : InlineString() { AppendRepeated(count, c); }
  InlineString(const InlineString& other) : InlineString() { Assign(other); }
  InlineString(InlineString&& other) noexcept : InlineString() { MoveFrom(other); }
  ~InlineString() { Clear(); }

  InlineString& operator=(const InlineString& other) {
    if (this != &other) Assign(other);
    return *this;
  }
  InlineString& operator=(InlineString&& other) noexcept {
    MoveFrom(other);
    return *this;
  }

 private:
  char buffer_[N + 1];
};

using ByteString = InlineString<99>;
using ShortString = InlineString<20>;

/// Joins texts and integers: Concat("Object ", number, " is missing.").
template <typename... Parts>
ByteString Concat(const Parts&... parts) {
  ByteString out;
  const auto append = [&out]<typename Part>(const Part& part) {
    if constexpr (std::same_as<Part, char>) {
      out.AppendChar(part);
    } else if constexpr (std::integral<Part>) {
      out.AppendInt(static_cast<int64_t>(part));
    } else {
      out.Append(part);
    }
  };
  (append(parts), ...);
  return out;
}

}  // namespace vellumark

template <size_t N>
struct std::hash<vellumark::InlineString<N>> : std::hash<std::string_view> {};
