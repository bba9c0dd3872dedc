#pragma once

#include <string_view>

#include "certs/errors.h"
#include "x509/certificate.h"

namespace vellumark {

/// The names of the items of a SecurityKeyDescriptor.
namespace pkcs11_item {
inline constexpr std::string_view kDllPath = "PKCS11_DLL_PATH";
inline constexpr std::string_view kSlotId = "PKCS11_SLOT_ID";
inline constexpr std::string_view kSlotDescription = "PKCS11_SLOT_DESC";
inline constexpr std::string_view kManufacturerId = "PKCS11_MANUFACTURER_ID";
inline constexpr std::string_view kHardwareVersion = "PKCS11_HARDWARE_VERSION";
inline constexpr std::string_view kFirmwareVersion = "PKCS11_FIRMWARE_VERSION";
inline constexpr std::string_view kTokenLabel = "PKCS11_TOKEN_LABEL";
inline constexpr std::string_view kTokenManufacturerId = "PKCS11_TOKEN_MANUFACTURER_ID";
inline constexpr std::string_view kTokenModel = "PKCS11_TOKEN_MODEL";
inline constexpr std::string_view kSerialNumber = "PKCS11_SERIAL_NUMBER";
inline constexpr std::string_view kPublicKeyPem = "PKCS11_PUBLIC_KEY_PEM";
inline constexpr std::string_view kKeyId = "PKCS11_KEY_ID";
inline constexpr std::string_view kCertName = "PKCS11_CERT_NAME";
inline constexpr std::string_view kPrivateKeyHandle = "PKCS11_PRIVATE_KEY_HANDLE";
inline constexpr std::string_view kPublicKeyHandle = "PKCS11_PUBLIC_KEY_HANDLE";
inline constexpr std::string_view kCertSubject = "PKCS11_CERT_SUBJECT";
}  // namespace pkcs11_item

/// Stands in a store for a key on a PKCS#11 token. Its text is the path of the module on one line,
/// and a "SECURITY KEY" block that names the token and its objects.
struct SecurityKeyDescriptor {
  /// kInvalidParameter when an item is missing.
  Status Parse(std::string_view text);
  Status Write(ByteString& out) const;

  void AddValue(std::string_view name, std::string_view value) { key.AddAttribute(name, value); }
  Status GetValue(std::string_view name, ByteString& out) const;

  /// Empty when the token holds only a key pair.
  X509Certificate certificate;
  /// The public key. The items are its attributes, so they travel with it.
  AsymmetricKey key;
};

}  // namespace vellumark
