/*
 * Derives key material by PBKDF2, through CryptoProvider, or by a chain of plain digests run here.
 * The upper-cased hash name decides: one that holds "HMAC" goes to PBKDF2, and FIPS mode refuses
 * all others. A key and its IV are cut from a single derivation.
 */
#include "crypto/provider/password_key_derivation.h"

#include <utility>

#include "core/string_util.h"
#include "crypto/provider/crypto_provider.h"

namespace vellumark {

Status PasswordKeyDerivation::Derive(int iterations, size_t length, ByteString& out) const {
  const std::string_view secret = StringUtil::UpToNul(password);
  const ByteString name = StringUtil::ToUpper(hash_name);
  if (name.Contains("HMAC")) {
    const CryptoAlgorithmId hmac = CryptoProvider::GetHmacAlgorithmId(name);
    if (hmac == CryptoAlgorithmId::kUnknown) return error::kUnknownDerivationHash;
    return CryptoProvider::Pbkdf2(hmac, secret, salt, iterations, length, out);
  }

  if (FipsMode) return error::kFipsRefused;
  if (name != "MD5" && name != "SHA1" && name != "MD2") return error::kUnknownDerivationHash;
  CryptoProvider provider;
  VM_TRY(provider.SelectDigestByName(name));
  DigestInterface& digest = *provider.digest();

  ByteString material, block;
  while (material.size() < length) {
    // In the first round block is still empty, so only the password and the salt are hashed. With
    // MD5, whose digest has 16 bytes, a 32-byte key and a 16-byte IV take three rounds.
    block =
        digest.Compute(password_first ? Concat(secret, block, salt) : Concat(block, secret, salt));
    // The hash above is the first iteration, so the count starts at 1.
    for (int i = 1; i < iterations; ++i) block = digest.Compute(block);
    material.Append(block.view().substr(0, length - material.size()));
  }
  out = std::move(material);
  return Status::Ok();
}

Status PasswordKeyDerivation::DeriveKeyAndIv(int iterations, size_t key_length, size_t iv_length,
                                             ByteString& key, ByteString& iv) const {
  ByteString material;
  VM_TRY(Derive(iterations, key_length + iv_length, material));
  key = material.view().substr(0, key_length);
  iv = material.view().substr(key_length);
  return Status::Ok();
}

}  // namespace vellumark
