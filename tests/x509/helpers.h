#pragma once

#include <string>

#include "asn1/der/der_buffer.h"
#include "support/expect.h"
#include "support/pki.h"
#include "x509/certificate.h"

namespace vellumark::test {

inline constexpr KeyKind kAllKeyKinds[] = {
    KeyKind::kRsa1024, KeyKind::kDsa,           KeyKind::kP256,    KeyKind::kP384,
    KeyKind::kP521,    KeyKind::kBrainpoolP256, KeyKind::kEd25519, KeyKind::kEd448};

/// What one of the codec's writers makes of `value`.
template <typename Writer, typename Value>
std::string Encoded(Writer write, const Value& value) {
  DerBuffer out;
  EXPECT_OK(write(value, out));
  return std::string(out.view());
}

/// An element of fewer than 128 content octets.
inline std::string Tlv(int tag, const std::string& content) {
  return std::string{static_cast<char>(tag), static_cast<char>(content.size())} + content;
}

inline X509Certificate Parsed(std::string_view der) {
  X509Certificate certificate;
  EXPECT_OK(X509Codec::ParseCertificate(der, certificate));
  return certificate;
}

inline std::string Pkcs8Der(const Pki& pki, const std::string& name) {
  return pki.Run("openssl pkcs8 -topk8 -nocrypt -outform DER -in " + name + ".key");
}

inline AsymmetricKey KeyOf(const Pki& pki, const std::string& name) {
  PrivateKeyInfo info;
  EXPECT_OK(X509Codec::ParsePrivateKeyInfo(Pkcs8Der(pki, name), info));
  return info.key;
}

/// Calls `read` with each proper prefix of `der`, which must fail, and with each byte changed,
/// which must merely return.
template <typename Reader>
void ExpectSurvivesDamage(const std::string& der, Reader read) {
  for (size_t i = 0; i < der.size(); ++i) {
    EXPECT_FALSE(read(der.substr(0, i)).ok()) << "cut at " << i;
    for (const int value : {0x00, 0x80, der[i] ^ 0x01}) {
      std::string changed = der;
      changed[i] = static_cast<char>(value);
      read(changed).Ignore();
    }
  }
}

}  // namespace vellumark::test
