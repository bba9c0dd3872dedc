/*
 * Converts certificate extensions between DER and text: general names, key usage and extended key
 * usage. GeneralNameKind holds the context tag numbers, so a tag gives the kind when reading and
 * the kind gives the tag when writing, while one prefix table serves both directions.
 * EncodeKeyUsage and EncodeExtendedKeyUsage return a complete OCTET STRING for
 * X509Extension::value, which EncodeExtension copies in unchanged; EncodeSubjectAltName goes all
 * the way to the finished extension. The readers of these values start inside that OCTET STRING
 * instead.
 */
#include "x509/extensions.h"

#include <algorithm>

#include "asn1/der/der_buffer.h"
#include "asn1/der/der_fields.h"
#include "asn1/der/oids.h"
#include "core/number_util.h"
#include "core/string_util.h"
#include "core/unicode.h"
#include "x509/distinguished_name.h"

namespace vellumark::X509Codec {
namespace {

// Reading looks up the prefix by kind and writing looks up the kind by prefix. An otherName has no
// row, so it is shown without a prefix and cannot be asked for by one.
constexpr struct {
  GeneralNameKind kind;
  std::string_view prefix;
} kPrefixes[] = {
    {GeneralNameKind::kEmail, "email:"},  {GeneralNameKind::kDns, "dns:"},
    {GeneralNameKind::kUri, "uri:"},      {GeneralNameKind::kDirectoryName, "dirname:"},
    {GeneralNameKind::kIpAddress, "ip:"}, {GeneralNameKind::kRegisteredId, "rid:"},
};

/// id-on-SmtpUTF8Mailbox (RFC 8398 section 3).
constexpr std::string_view kSmtpUtf8Mailbox = "1.3.6.1.5.5.7.8.9";

// The names are printed as well as searched for in free text. None is part of another, which keeps
// a search from setting a second bit by accident; a new name has to keep to that. The order here
// is the order of the printed list.
constexpr struct {
  int bit;
  std::string_view name;
} kKeyUsages[] = {
    {key_usage::kDigitalSignature, "Digital Signature"},
    {key_usage::kNonRepudiation, "Non-Repudiation"},
    {key_usage::kKeyEncipherment, "Key Encipherment"},
    {key_usage::kDataEncipherment, "Data Encipherment"},
    {key_usage::kKeyAgreement, "Key Agreement"},
    {key_usage::kCertificateSigning, "Certificate Signing"},
    {key_usage::kCrlSigning, "CRL Signing"},
    {key_usage::kEncipherOnly, "Encipher Only"},
};

constexpr size_t kIpv4Size = 4;
constexpr size_t kIpv6Size = 16;

// IPv6 is written as eight groups without shortening a run of zeros, so the loopback address reads
// 0:0:0:0:0:0:0:1. Any other length, such as the 8 octets of an IPv4 address with its mask, gives
// empty text.
ByteString IpAddressToText(std::string_view address) {
  ByteString text;
  if (address.size() == kIpv4Size) {
    const ByteSpan bytes = AsBytes(address);
    text.Format("%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
  } else if (address.size() == kIpv6Size) {
    for (size_t i = 0; i < kIpv6Size; i += 2) {
      text.AppendFormat("%s%x", i > 0 ? ":" : "", LoadBe<uint16_t>(&address[i]));
    }
  }
  return text;
}

/// Empty unless the name is an OID and a [0] with a value in it.
std::string_view OtherNameValue(std::string_view der) {
  DerFields name, wrapper;
  std::string_view value;
  // An otherName is a type OID followed by an explicit [0], so the tag is checked only after the
  // OID has been skipped.
  if (name.Open(der).ok() && name.size() == 2 && name.Skip().ok() &&
      name.NextTag() == der_tag::Context(0) && name.Enter(wrapper).ok()) {
    wrapper.ReadContent(value).Ignore();
  }
  return value;
}

// Takes one name off the front of `names`. A kind without a text form is consumed too and leaves
// `text` empty, so the loop in GeneralNamesToText still moves on.
Status ReadGeneralName(DerFields& names, GeneralNameKind kind, ByteString& text) {
  if (kind == GeneralNameKind::kRegisteredId) return names.ReadOid(text);
  std::string_view value;
  if (kind == GeneralNameKind::kOtherName) {
    VM_TRY(names.ReadEncoded(value));
    text = OtherNameValue(value);
    return Status::Ok();
  }
  VM_TRY(names.ReadContent(value));
  switch (kind) {
    // Name is a CHOICE, which makes the [4] around it an explicit tag: the content is a complete
    // Name with its own SEQUENCE.
    case GeneralNameKind::kDirectoryName:
      return NameDerToText(value, text);
    case GeneralNameKind::kIpAddress:
      text = IpAddressToText(value);
      break;
    case GeneralNameKind::kEmail:
    case GeneralNameKind::kDns:
    case GeneralNameKind::kUri:
      text = value;
      break;
    default:
      break;
  }
  return Status::Ok();
}

// Appends to `address`, which therefore has to come in empty. Only the dotted IPv4 form is read,
// although IpAddressToText also prints IPv6.
Status TextToIpv4(std::string_view text, ByteString& address) {
  const StringList parts = StringList::Split(text, ".", {.skip_empty = true, .trim_blanks = true});
  if (parts.size() != kIpv4Size) return error::kFailed;
  for (const ShortString& part : parts) {
    // At most three digits reach TextToInt, so the number stays below 1000 and cannot overflow;
    // 256 to 999 then fail the comparison.
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), IsDigit) ||
        TextToInt(part) > UINT8_MAX) {
      return error::kFailed;
    }
    address.AppendChar(static_cast<char>(TextToInt(part)));
  }
  return Status::Ok();
}

Status EncodeGeneralName(GeneralNameKind kind, std::string_view value, DerBuffer& out) {
  const uint8_t tag = GeneralNameTag(kind);
  if (kind == GeneralNameKind::kRegisteredId) return out.AppendOid(value, tag);
  if (kind == GeneralNameKind::kDirectoryName) {
    // The tag goes around the whole Name here, while in the other branches it replaces the tag of
    // the value.
    out.BeginConstructed(tag);
    VM_TRY(DnTextToDer(value, out));
    out.EndConstructed();
  } else if (kind == GeneralNameKind::kIpAddress) {
    ByteString address;
    VM_TRY(TextToIpv4(value, address));
    out.AppendPrimitive(address, tag);
  } else {
    // The bytes are written as they come. These types are IA5Strings, so text beyond ASCII has to
    // be converted or refused before this call, as EncodeMailbox and EncodeAltName do.
    out.AppendPrimitive(value, tag);
  }
  return Status::Ok();
}

/// RFC 8398 section 3: a mailbox with a local part beyond ASCII is an SmtpUTF8Mailbox, an otherName
/// holding it in UTF-8; one with an ASCII local part is an rfc822Name, its domain in A-labels
/// (RFC 5280 section 7.5).
Status EncodeMailbox(std::string_view mailbox, DerBuffer& out, ByteString& why) {
  // The last @ counts, because a quoted local part may contain one itself.
  const size_t at = mailbox.rfind('@');
  const std::string_view local = mailbox.substr(0, at == std::string_view::npos ? 0 : at);
  if (!Has8Bit(mailbox)) return EncodeGeneralName(GeneralNameKind::kEmail, mailbox, out);
  if (at == std::string_view::npos || local.empty() || !IsValidUtf8(mailbox)) {
    why = Concat("The mailbox \"", mailbox, "\" cannot be written: it is no UTF-8 address.");
    return error::kInvalidEncoding;
  }
  if (!Has8Bit(local)) {
    ByteString ascii = Concat(local, "@");
    if (!ascii.AppendIdnaHost(mailbox.substr(at + 1)).ok()) {
      why = Concat("The mailbox \"", mailbox, "\" cannot be written: its domain has no A-label.");
      return error::kInvalidEncoding;
    }
    return EncodeGeneralName(GeneralNameKind::kEmail, ascii, out);
  }
  // The [0] tag of otherName stands in place of its SEQUENCE tag; the second [0] is the explicit
  // one around the value. OtherNameValue reads the same layout back.
  out.BeginConstructed(GeneralNameTag(GeneralNameKind::kOtherName));
  VM_TRY(out.AppendOid(kSmtpUtf8Mailbox));
  out.BeginConstructed(der_tag::Context(0));
  out.AppendPrimitive(mailbox, der_tag::kUtf8String);
  out.EndConstructed();
  out.EndConstructed();
  return Status::Ok();
}

/// One entry of a subjectAltName text, its prefix taken in any case. `why` says in words what
/// cannot be written.
Status EncodeAltName(std::string_view entry, DerBuffer& out, ByteString& why) {
  for (const auto& row : kPrefixes) {
    if (!StartsWithNoCase(entry, row.prefix)) continue;
    const std::string_view value = entry.substr(row.prefix.size());
    // Returns before the general message below, so that the more exact reason from EncodeMailbox
    // is kept.
    if (row.kind == GeneralNameKind::kEmail) return EncodeMailbox(value, out, why);
    Status status;
    if (row.kind == GeneralNameKind::kDns && Has8Bit(value)) {
      // RFC 5280 section 7.2: a dNSName holds the A-labels of an internationalized name, mapped
      // as UTS 46 maps a host.
      ByteString a_labels;
      status = a_labels.AppendIdnaHost(value);
      // When the conversion fails, `status` keeps the error and control falls through to the
      // message below.
      if (status.ok()) return EncodeGeneralName(row.kind, a_labels, out);
    } else if (row.kind == GeneralNameKind::kUri && Has8Bit(value)) {
      status = error::kInvalidEncoding;  // RFC 5280 section 7.4: an IRI is mapped to a URI first.
    } else {
      status = EncodeGeneralName(row.kind, value, out);
    }
    if (!status.ok()) {
      why = Concat("The subject alternative name \"", entry, "\" cannot be written.");
    }
    return status;
  }
  why = Concat("The subject alternative name \"", entry,
               "\" has none of the prefixes email:, dns:, uri:, ip:, rid: and dirname:.");
  return error::kInvalidParameter;
}

}  // namespace

uint8_t GeneralNameTag(GeneralNameKind kind) {
  const auto number = static_cast<uint8_t>(kind);
  const bool constructed =
      kind == GeneralNameKind::kOtherName || kind == GeneralNameKind::kDirectoryName;
  // The constructed bit is set for the two kinds that hold further elements: a dNSName gets 82, a
  // directoryName A4.
  return constructed ? der_tag::Context(number) : der_tag::ContextPrimitive(number);
}

Status ParseExtension(std::string_view der, X509Extension& out) {
  DerFields fields;
  VM_TRY(fields.Open(der));
  VM_TRY(fields.ReadOid(out.oid));
  std::string_view critical;
  // The BOOLEAN may be absent, since FALSE is its default. `critical` then stays empty and the
  // flag comes out false.
  if (fields.NextTag() == der_tag::kBoolean) VM_TRY(fields.ReadContent(critical));
  out.critical = !critical.empty() && critical[0] != 0;
  return fields.ReadEncoded(out.value);
}

Status EncodeExtension(const X509Extension& extension, DerBuffer& out) {
  out.BeginConstructed(der_tag::kSequence);
  VM_TRY(out.AppendOid(extension.oid));
  // DER leaves out a value equal to the default, so FALSE is not written, and it encodes TRUE as
  // FF.
  if (extension.critical) out.AppendPrimitive("\xFF", der_tag::kBoolean);
  // The value brings its own tag and length. An empty one, as EncodeKeyUsage returns for no bits,
  // would leave the extension without its extnValue, so callers have to skip the extension in that
  // case.
  out.Append(extension.value);
  out.EndConstructed();
  return Status::Ok();
}

Status GeneralNamesToText(std::string_view der, ByteString& text, bool with_prefixes) {
  text.Clear();
  DerFields names;
  VM_TRY(names.Open(der));
  while (!names.empty()) {
    // The mask strips the class and constructed bits: 82 gives 2, a DNS name, and A4 gives 4, a
    // directory name.
    const auto kind = static_cast<GeneralNameKind>(names.NextTag() & 0x0F);
    ByteString name;
    VM_TRY(ReadGeneralName(names, kind, name));
    if (!text.empty()) text.Append(with_prefixes ? "," : ", ");
    for (const auto& row : kPrefixes) {
      if (with_prefixes && row.kind == kind) text.Append(row.prefix);
    }
    text.Append(EscapeZeroBytes(name));
  }
  return Status::Ok();
}

// Reads a single name, so a comma stays part of the value and "dirname:CN=a,O=b" gives a Name of
// two RDNs. The prefix has to be in lower case here, unlike in EncodeSubjectAltName.
Status EncodeGeneralNameText(std::string_view text, DerBuffer& out) {
  text = StringUtil::Trim(text, " ");
  if (text.empty()) return Status::Ok();
  for (const auto& row : kPrefixes) {
    if (text.starts_with(row.prefix)) {
      return EncodeGeneralName(row.kind, text.substr(row.prefix.size()), out);
    }
  }
  return error::kFailed;
}

Status EncodeSubjectAltName(std::string_view text, DerBuffer& out, ByteString* why) {
  ByteString fault;
  // The names are collected apart from `out`, so an entry that fails leaves nothing of the others
  // in the caller's buffer.
  DerBuffer names;
  while (!text.empty()) {
    const std::string_view entry = StringUtil::Trim(CutAtChar(text, ','), " ");
    if (entry.empty()) continue;
    if (const Status status = EncodeAltName(entry, names, fault); !status.ok()) {
      if (why) *why = std::move(fault);
      return status;
    }
  }
  // RFC 5280 section 4.2.1.6: the extension holds at least one name.
  if (names.empty()) {
    if (why) *why = "The subject alternative names give no name.";
    return error::kInvalidParameter;
  }
  // The SEQUENCE is the GeneralNames value; the OCTET STRING around it is the form
  // X509Extension::value requires.
  names.Wrap(der_tag::kSequence);
  names.Wrap(der_tag::kOctetString);
  return EncodeExtension({.oid = oid::kSubjectAltName, .value = names.view()}, out);
}

// Searches for the names instead of splitting the text, so any separator will do and unknown words
// are ignored. "digital signature; crl signing" gives 0x80 | 0x02 = 0x82.
int KeyUsageFromNames(std::string_view text) {
  int bits = 0;
  for (const auto& usage : kKeyUsages) {
    if (FindNoCase(text, usage.name) != std::string_view::npos) bits |= usage.bit;
  }
  return bits;
}

ByteString KeyUsageToText(int bits) {
  ByteString text;
  for (const auto& usage : kKeyUsages) {
    if (bits & usage.bit) text.Append(Concat(text.empty() ? "" : ", ", usage.name));
  }
  return text;
}

// Expects the BIT STRING itself, without the OCTET STRING that EncodeKeyUsage puts around it.
// Empty input leaves the caller's default in place, while a BIT STRING without octets sets `bits`
// to 0.
Status ParseKeyUsage(std::string_view der, int& bits) {
  if (der.empty()) return Status::Ok();
  DerFields fields;
  ByteString octets;
  VM_TRY(fields.OpenContent(der));
  VM_TRY(fields.ReadBitString(octets));
  bits = octets.empty() ? 0 : ByteAt(octets, 0);
  return Status::Ok();
}

ByteString EncodeKeyUsage(int bits) {
  if (bits < 1) return {};
  DerBuffer value;
  // One octet is written, so bits above 0xFF would be lost in the cast.
  value.AppendBitString(ByteString(1, static_cast<char>(bits)));
  value.Wrap(der_tag::kOctetString);
  return value.view();
}

Status ExtendedKeyUsageToText(std::string_view der, ByteString& text) {
  text.Clear();
  if (der.empty()) return Status::Ok();
  DerFields purposes;
  VM_TRY(purposes.Open(der));
  // Empty input counts as no extension and succeeds with empty text, but a SEQUENCE that is
  // present has to name at least one purpose.
  if (purposes.empty()) return error::kOutOfRange;
  while (!purposes.empty()) {
    ByteString purpose;
    VM_TRY(purposes.ReadOid(purpose));
    text.Append(Concat(text.empty() ? "" : ", ", purpose));
  }
  return Status::Ok();
}

Status EncodeExtendedKeyUsage(std::string_view oids, ByteString& value) {
  value.Clear();
  if (oids.empty()) return Status::Ok();
  DerBuffer der;
  for (const ShortString& purpose :
       StringList::Split(oids, ",", {.skip_empty = true, .trim_blanks = true})) {
    // `value` is filled only after the loop, so a bad OID leaves it empty.
    VM_TRY(der.AppendOid(purpose));
  }
  der.Wrap(der_tag::kSequence);
  der.Wrap(der_tag::kOctetString);
  value = der.view();
  return Status::Ok();
}

}  // namespace vellumark::X509Codec
