#pragma once

#include "crypto/cipher/aes.h"
#include "crypto/cipher/symmetric_cipher.h"

/// Whole messages through the two ciphers of PDF. Both append to `out`.
namespace vellumark::PdfCiphers {

/// Also the size of the IV that leads each string or stream under AES.
inline constexpr size_t kAesBlockSize = Aes::kBlockSize;

inline Status Rc4(std::string_view key, std::string_view data, ByteString& out) {
  SymmetricCipher cipher;
  VM_TRY(cipher.Init(CipherEngineAlgorithm::kRc4, key, "", CipherDirection::kEncrypt));
  return cipher.ProcessFinal(data, out);
}

/// An empty IV means zeros.
inline Status AesCbc(CipherDirection direction, std::string_view key, std::string_view iv,
                     PaddingMode padding, std::string_view data, ByteString& out) {
  SymmetricCipher cipher;
  VM_TRY(cipher.Init(CipherEngineAlgorithm::kAes, key, iv, direction, CipherMode::kCbc, padding));
  return cipher.ProcessFinal(data, out);
}

}  // namespace vellumark::PdfCiphers
