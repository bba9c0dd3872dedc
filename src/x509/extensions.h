#pragma once

#include <string_view>

#include "core/containers.h"

namespace vellumark {

class DerBuffer;

/// One extension of a certificate, a CRL or an OCSP message.
struct X509Extension {
  ByteString oid = {};
  bool critical = false;
  /// The complete extnValue element: the OCTET STRING with its tag and length.
  ByteString value = {};
};

/// The first octet of keyUsage. decipherOnly, in the second, is not represented.
namespace key_usage {
inline constexpr int kDigitalSignature = 0x80;
inline constexpr int kNonRepudiation = 0x40;
inline constexpr int kKeyEncipherment = 0x20;
inline constexpr int kDataEncipherment = 0x10;
inline constexpr int kKeyAgreement = 0x08;
inline constexpr int kCertificateSigning = 0x04;
inline constexpr int kCrlSigning = 0x02;
inline constexpr int kEncipherOnly = 0x01;
}  // namespace key_usage

/// The context tag numbers of GeneralName (RFC 5280 section 4.2.1.6).
enum class GeneralNameKind {
  kOtherName = 0,
  kEmail = 1,
  kDns = 2,
  kDirectoryName = 4,
  kUri = 6,
  kIpAddress = 7,
  kRegisteredId = 8,
};

namespace X509Codec {

/// The identifier octet of a name of this kind.
uint8_t GeneralNameTag(GeneralNameKind kind);

/// Also reads an Attribute, whose SET becomes the value.
Status ParseExtension(std::string_view der, X509Extension& out);
Status EncodeExtension(const X509Extension& extension, DerBuffer& out);

/// "dns:a,ip:10.0.0.1" with prefixes, else "a, 10.0.0.1". For display: the entries are not escaped,
/// so decide nothing by this text.
Status GeneralNamesToText(std::string_view der, ByteString& text, bool with_prefixes);
/// Appends one GeneralName from a text with one of the prefixes below, blanks around it trimmed;
/// empty text appends nothing. kFailed for another prefix or a bad IPv4 address.
Status EncodeGeneralNameText(std::string_view text, DerBuffer& out);
/// Appends a whole subjectAltName Extension from the prefixed text, the prefixes "email:", "uri:",
/// "dns:", "rid:", "ip:" and "dirname:" taken in any case; empty entries are skipped. A host name
/// beyond ASCII is written as its A-labels, a mailbox with a local part beyond ASCII as an
/// SmtpUTF8Mailbox (RFC 8398). An entry without a prefix, one that cannot be written (a bad IPv4
/// address is kFailed) and a text of no names fail, with the reason in `why`.
Status EncodeSubjectAltName(std::string_view text, DerBuffer& out, ByteString* why = nullptr);

/// The bits whose names, such as "digital signature", occur in the text in any case.
int KeyUsageFromNames(std::string_view text);
/// "Digital Signature, Key Encipherment".
ByteString KeyUsageToText(int bits);
/// Reads the BIT STRING; empty input leaves `bits` alone.
Status ParseKeyUsage(std::string_view der, int& bits);
/// An X509Extension::value; empty for no bits.
ByteString EncodeKeyUsage(int bits);

/// The OIDs of the SEQUENCE, joined by ", ".
Status ExtendedKeyUsageToText(std::string_view der, ByteString& text);
/// An X509Extension::value from OIDs with commas between them; empty for an empty list.
Status EncodeExtendedKeyUsage(std::string_view oids, ByteString& value);

}  // namespace X509Codec
}  // namespace vellumark
