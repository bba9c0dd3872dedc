#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "asn1/der/der_buffer.h"
#include "asn1/der/der_fields.h"
#include "core/configurable_object.h"
#include "core/inline_string.h"

namespace vellumark {

/// The in-memory forms of the Kerberos EncryptedData, EncryptionKey and PrincipalName (RFC 4120
/// sections 5.2.9 and 5.2.2).
struct KerberosEncryptedData {
  int etype = 0;
  int kvno = -1;
  ByteString cipher;
};

struct KerberosEncryptionKey {
  int key_type = -1;
  ByteString key_value;
};

struct KerberosPrincipalName {
  int name_type = 0;
  std::vector<ByteString> components;

  bool operator==(const KerberosPrincipalName& other) const {
    return components == other.components;
  }
};

/// A principal's name as text, read as RFC 1964 section 2.1.1 writes it and krb5 reads it: the
/// components at each '/', the realm after the first '@', each where no '\\' escapes it; "\\n",
/// "\\t", "\\b" and "\\0" stand for their controls and '\\' before any other character for the
/// character itself.
struct PrincipalText {
  std::vector<ByteString> components;
  ByteString realm;
  bool has_realm = false;
  /// The length of the text before the realm's '@' (all of it without one).
  size_t name_length = 0;
};
PrincipalText ParsePrincipalText(std::string_view text);

/// The DER shapes that every Kerberos message shares: RFC 4120 tags the fields of its sequences
/// explicitly, and wraps each message in an [APPLICATION n] tag.
namespace KerberosDer {

inline constexpr uint8_t kGeneralString = 0x1B;
inline constexpr uint8_t kSequence = 0x30;
/// RFC 1964 section 1.1 and RFC 4121 section 4.1: the Kerberos V5 mechanism.
inline constexpr std::string_view kKerberosMechanism = "1.2.840.113554.1.2.2";

constexpr uint8_t Context(int number) { return static_cast<uint8_t>(0xA0 | number); }
constexpr uint8_t Application(int number) { return static_cast<uint8_t>(0x60 | number); }

void AppendExplicitInt(DerBuffer& der, int number, int64_t value);
void AppendExplicit(DerBuffer& der, int number, std::string_view content, uint8_t tag);
void AppendEncryptedData(DerBuffer& der, const KerberosEncryptedData& data);

Status ReadExplicitInt(DerFields& fields, int& value);
Status ReadExplicitContent(DerFields& fields, std::string_view& content);
Status ReadExplicitEncoded(DerFields& fields, std::string_view& encoded);
/// Enters the SEQUENCE inside an [APPLICATION n] element, whatever n is.
Status OpenApplicationSequence(std::string_view der, DerFields& fields);
Status ParseEncryptedData(std::string_view der, KerberosEncryptedData& out);
/// A PrincipalName SEQUENCE: [0] name-type, [1] SEQUENCE OF GeneralString, and nothing else; a
/// SEQUENCE of another count says so in the error text of `errors` when one is given.
Status ParsePrincipalName(std::string_view der, KerberosPrincipalName& out,
                          ConfigurableObject* errors = nullptr);
/// An EncryptionKey SEQUENCE: [0] keytype, [1] keyvalue.
Status ParseEncryptionKey(std::string_view der, KerberosEncryptionKey& out);

}  // namespace KerberosDer
}  // namespace vellumark
