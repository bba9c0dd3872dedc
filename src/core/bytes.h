#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace vellumark {

// Borrowed bytes cross interfaces as std::string_view. Code that computes with them looks at them
// as unsigned, since the sign of char differs between x86 and arm64.
using ByteSpan = std::span<const uint8_t>;
using MutableByteSpan = std::span<uint8_t>;

inline ByteSpan AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string_view AsText(ByteSpan bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

constexpr uint8_t ByteAt(std::string_view text, size_t index) {
  return static_cast<uint8_t>(text[index]);
}

template <std::unsigned_integral T>
constexpr T ByteSwap(T value) {
  if constexpr (sizeof(T) == 2) return __builtin_bswap16(value);
  if constexpr (sizeof(T) == 4) return __builtin_bswap32(value);
  if constexpr (sizeof(T) == 8) return static_cast<T>(__builtin_bswap64(value));
  return value;
}

template <std::unsigned_integral T>
T LoadLe(const void* from) {
  T value;
  std::memcpy(&value, from, sizeof value);
  return std::endian::native == std::endian::little ? value : ByteSwap(value);
}

template <std::unsigned_integral T>
T LoadBe(const void* from) {
  return ByteSwap(LoadLe<T>(from));
}

template <std::unsigned_integral T>
void StoreLe(void* to, T value) {
  if (std::endian::native != std::endian::little) value = ByteSwap(value);
  std::memcpy(to, &value, sizeof value);
}

template <std::unsigned_integral T>
void StoreBe(void* to, T value) {
  StoreLe(to, ByteSwap(value));
}

/// Compares in a time that depends only on the lengths. For tags, MACs and password hashes.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

/// Zeroes memory in a way that the optimiser cannot drop.
void SecureZero(void* memory, size_t size);

/// The process-wide ZeroMemory setting: while it is on, strings and containers zero their memory
/// before they release it.
bool WipeFlag();
void SetWipeFlag(bool on);

}  // namespace vellumark
