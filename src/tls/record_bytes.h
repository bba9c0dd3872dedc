/*
 * Writes and reads the big-endian integers of TLS records and builds the TLS 1.3 nonce, keeping no
 * state between calls.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/inline_string.h"

/// The byte work that framing and protecting records share.
namespace vellumark::record_bytes {

inline constexpr size_t kHeaderSize = 5;
inline constexpr size_t kTagSize = 16;
inline constexpr size_t kExplicitNonceSize = 8;

inline void AppendUInt16(ByteString& out, size_t value) {
  out.AppendChar(static_cast<char>((value >> 8) & 0xFF));
  out.AppendChar(static_cast<char>(value & 0xFF));
}

inline void AppendUInt64(ByteString& out, uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8) out.AppendChar(static_cast<char>(value >> shift));
}

// Needs at + 1 < bytes.size(), since the range is not checked here. Going through uint8_t keeps a
// byte such as 0xFF from being sign-extended where char is signed.
inline uint32_t ReadUInt16(std::string_view bytes, size_t at) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 8) |
         static_cast<uint8_t>(bytes[at + 1]);
}

/// RFC 8446 section 5.3: the IV with the sequence number XORed into its last eight bytes.
inline ByteString MakeTls13Nonce(std::string_view iv, uint64_t sequence) {
  ByteString nonce(iv);
  // Sequence 0x0102 XORs 0x02 into the last byte and 0x01 into the one before it; the size test
  // covers an IV shorter than eight bytes.
  for (size_t i = 0; i < 8 && i < nonce.size(); ++i) {
    nonce[nonce.size() - 1 - i] =
        static_cast<char>(static_cast<uint8_t>(nonce[nonce.size() - 1 - i]) ^
                          static_cast<uint8_t>(sequence >> (8 * i)));
  }
  return nonce;
}

inline bool HasExplicitIv(uint16_t version) { return version >= 0x0302 || version == 0xFEFD; }

}  // namespace vellumark::record_bytes
