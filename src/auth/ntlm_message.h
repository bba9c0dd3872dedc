#pragma once

#include <cstdint>
#include <string_view>

#include "core/inline_string.h"

namespace vellumark {

/// The NTLM flags of MS-NLMP section 2.2.2.5 that this client reads or sends.
namespace ntlm_flag {
inline constexpr uint32_t kUnicode = 0x00000001;
inline constexpr uint32_t kOem = 0x00000002;
inline constexpr uint32_t kRequestTarget = 0x00000004;
inline constexpr uint32_t kNtlm = 0x00000200;
/// Set by this client only when the Challenge is handled without a Negotiate message of its own:
/// the LM response then repeats the NT response.
inline constexpr uint32_t kLmFromNt = 0x00000400;
inline constexpr uint32_t kOemDomainSupplied = 0x00001000;
inline constexpr uint32_t kOemWorkstationSupplied = 0x00002000;
inline constexpr uint32_t kTargetTypeServer = 0x00004000;
inline constexpr uint32_t kExtendedSessionSecurity = 0x00080000;
inline constexpr uint32_t kTargetInfo = 0x00800000;
inline constexpr uint32_t kVersion = 0x02000000;
/// 56 and 128-bit, version, extended session security, always sign, NTLM, request target, OEM
/// and Unicode: what the Negotiate message offers.
inline constexpr uint32_t kNegotiate = 0xA2088207;
}  // namespace ntlm_flag

/// The length, maximum length and offset of a payload item (MS-NLMP section 2.2.1).
struct NtlmSecurityBuffer {
  uint32_t length = 0;
  uint32_t maximum_length = 0;
  uint32_t offset = 0;
};

/// One NTLM message while it is written or read: little-endian numbers, security buffers and
/// payload. Reads never pass the end of the loaded message; they fail with kNotEnoughData and
/// consume nothing.
class NtlmMessageBuffer {
 public:
  static constexpr std::string_view kSignature{"NTLMSSP\0", 8};

  const ByteString& data() const { return data_; }
  size_t size() const { return data_.size(); }

  void AppendInt(uint32_t value, int size);
  void AppendBytes(std::string_view bytes) { data_.Append(bytes); }
  /// The version field: 0.0 build 0, NTLM revision 15.
  void AppendVersion();
  /// kNtlmWriteOverflow when the bytes would not lie inside the message.
  Status WriteIntAt(size_t offset, uint32_t value, int size);
  /// Points the field at `field_offset` to `bytes`, appended as payload; an empty item leaves the
  /// field all zero.
  Status SetSecurityBuffer(size_t field_offset, std::string_view bytes);

  void Load(std::string_view message);
  size_t position() const { return position_; }
  size_t remaining() const { return data_.size() - position_; }
  Status ReadInt(int size, uint32_t& value);
  Status ReadBytes(size_t count, ByteString& out);
  /// Up to the next zero byte, which is consumed but not returned.
  Status ReadCString(ByteString& out);
  Status ReadSecurityBuffer(NtlmSecurityBuffer& field);
  /// The item's bytes; kNotEnoughData when it runs past the message.
  Status Payload(const NtlmSecurityBuffer& field, std::string_view& bytes) const;
  /// The item's bytes as far as the message holds them, for descriptions.
  std::string_view ClippedPayload(const NtlmSecurityBuffer& field) const;

 private:
  ByteString data_;
  size_t position_ = 0;
};

/// The UTF-16LE form of a UTF-8 text, as NTLM sends names and hashes passwords (MS-NLMP section
/// 2.2.2.8's UNICODE()). Bytes that are not UTF-8 are taken as Latin-1, a code unit each, which is
/// what callers from before UTF-8 pass. With `upper`, each character is first given its simple
/// uppercase mapping, as NTOWFv2 upper-cases the user name.
ByteString NtlmUnicode(std::string_view text, bool upper = false);

}  // namespace vellumark
