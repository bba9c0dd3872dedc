/*
 * Encrypts or decrypts a whole string in place with AES in CFB or ECB mode; the entry points
 * differ only in what they pass to Run, which sets up a cipher, feeds it everything at once and
 * replaces the data.
 */
#include "crypto/cipher/aes.h"
#include "crypto/cipher/symmetric_cipher.h"

namespace vellumark {
namespace {

/// A failure leaves `data` as it was.
Status Run(StringBase& data, std::string_view key, std::string_view iv, CipherDirection direction,
           CipherMode mode) {
  const PaddingMode padding =
      mode == CipherMode::kEcb ? PaddingMode::kPkcs7 : PaddingMode::kNoPadding;
  SymmetricCipher cipher;
  WipedByteString out;
  VM_TRY(cipher.Init(CipherEngineAlgorithm::kAes, key, iv, direction, mode, padding));
  VM_TRY(cipher.ProcessFinal(data, out));
  // The result stays in its own buffer until both calls have succeeded, which is what keeps the
  // input intact on an early return.
  data.Assign(out);
  return Status::Ok();
}

}  // namespace

Status Aes::CfbEncrypt(StringBase& data, std::string_view key, const Block128& iv) {
  return Run(data, key, AsText(iv), CipherDirection::kEncrypt, CipherMode::kCfb);
}

Status Aes::CfbDecrypt(StringBase& data, std::string_view key, const Block128& iv) {
  return Run(data, key, AsText(iv), CipherDirection::kDecrypt, CipherMode::kCfb);
}

Status Aes::EcbEncryptPadded(StringBase& data, std::string_view key) {
  return Run(data, key, {}, CipherDirection::kEncrypt, CipherMode::kEcb);
}

Status Aes::EcbDecryptPadded(StringBase& data, std::string_view key) {
  return Run(data, key, {}, CipherDirection::kDecrypt, CipherMode::kEcb);
}

}  // namespace vellumark
