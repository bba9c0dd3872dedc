#pragma once

#include <cstdint>

/// Identifier octets (X.690 section 8.1.2). Tag numbers from 31 on are not supported.
namespace vellumark::der_tag {

inline constexpr uint8_t kBoolean = 0x01;
inline constexpr uint8_t kInteger = 0x02;
inline constexpr uint8_t kBitString = 0x03;
inline constexpr uint8_t kOctetString = 0x04;
inline constexpr uint8_t kNull = 0x05;
inline constexpr uint8_t kOid = 0x06;
inline constexpr uint8_t kEnumerated = 0x0A;
inline constexpr uint8_t kUtf8String = 0x0C;
inline constexpr uint8_t kPrintableString = 0x13;
inline constexpr uint8_t kTeletexString = 0x14;
inline constexpr uint8_t kIa5String = 0x16;
inline constexpr uint8_t kUtcTime = 0x17;
inline constexpr uint8_t kGeneralizedTime = 0x18;
inline constexpr uint8_t kVisibleString = 0x1A;
inline constexpr uint8_t kBmpString = 0x1E;
inline constexpr uint8_t kSequence = 0x30;
inline constexpr uint8_t kSet = 0x31;

/// The bit of an element that holds elements.
inline constexpr uint8_t kConstructed = 0x20;
/// The bits that, all set, announce a tag number in further octets.
inline constexpr uint8_t kHighNumber = 0x1F;

/// [number], constructed and primitive.
constexpr uint8_t Context(int number) { return static_cast<uint8_t>(0xA0 | number); }
constexpr uint8_t ContextPrimitive(int number) { return static_cast<uint8_t>(0x80 | number); }

}  // namespace vellumark::der_tag
