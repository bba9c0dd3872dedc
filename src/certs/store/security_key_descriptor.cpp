#include "certs/store/security_key_descriptor.h"

#include <algorithm>

#include "asn1/der/der_buffer.h"
#include "asn1/der/der_fields.h"
#include "core/string_util.h"
#include "keys/der_keys.h"
#include "keys/key_encryption.h"

namespace vellumark {
namespace {

using namespace pkcs11_item;

/// In the order of the SEQUENCE. Older texts lack the last one.
constexpr std::string_view kItems[] = {
    kSlotId,
    kSlotDescription,
    kManufacturerId,
    kHardwareVersion,
    kFirmwareVersion,
    kTokenLabel,
    kTokenManufacturerId,
    kTokenModel,
    kSerialNumber,
    kPublicKeyPem,
    kKeyId,
    kCertName,
    kPrivateKeyHandle,
    kPublicKeyHandle,
    kCertSubject,
};

}  // namespace

Status SecurityKeyDescriptor::GetValue(std::string_view name, ByteString& out) const {
  const auto item =
      std::ranges::find(key.attributes, ShortString(name), &AsymmetricKey::Attribute::name);
  if (item == key.attributes.end()) return error::kInvalidParameter;
  out = item->value;
  return Status::Ok();
}

Status SecurityKeyDescriptor::Write(ByteString& out) const {
  ByteString value, fields, path;
  for (const std::string_view name : kItems) {
    VM_TRY(GetValue(name, value));
    fields.Append(DerElement(der_tag::kOctetString, value));
  }
  VM_TRY(GetValue(kDllPath, path));
  out = Concat(path, "\r\n-----BEGIN SECURITY KEY-----\n");
  out.AppendBase64(DerElement(der_tag::kSequence, fields),
                   {.line_length = Base64Format::kPemLineLength});
  out.Append("\n-----END SECURITY KEY-----");
  return Status::Ok();
}

Status SecurityKeyDescriptor::Parse(std::string_view text) {
  std::string_view path;
  if (SplitAtAny(text, "\r\n", path) == 0) return error::kInvalidParameter;
  ByteString der;
  VM_TRY(CertKeyUtil::DecodePem(text, pem_label::kSecurityKey, der));
  DerFields fields;
  VM_TRY(fields.Open(der));

  AsymmetricKey items;
  items.AddAttribute(kDllPath, path);
  for (const std::string_view name : kItems) {
    if (fields.empty() && name == kCertSubject) break;
    if (fields.empty()) return error::kInvalidParameter;
    std::string_view value;
    VM_TRY(fields.ReadContent(value));
    items.AddAttribute(name, value);
  }

  const std::string_view pem = items.GetAttribute(kPublicKeyPem);
  if (pem.starts_with("-----BEGIN CERTIFICATE-----")) {
    VM_TRY(CertKeyUtil::DecodePem(pem, pem_label::kCertificate, certificate.encoded));
    VM_TRY(certificate.Parse());
    key = certificate.public_key();
  } else {
    VM_TRY(CertKeyUtil::ReadPemKey(pem, key));
  }
  key.attributes = std::move(items.attributes);
  return Status::Ok();
}

}  // namespace vellumark
