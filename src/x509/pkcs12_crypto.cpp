/*
 * Turns a password into keys and runs the ciphers and the MAC that protect a PKCS#12 file. One
 * table maps an OID to a cipher and its sizes, and its `pbes2` flag picks the derivation: PBKDF2
 * over `password`, or the PKCS#12 one over `bmp_password`. Encrypt and Decrypt look the scheme up
 * and hand over to Process, which derives key and IV and then ciphers the data in one call. The
 * MAC key comes from the same PKCS#12 derivation under another ID byte.
 */
#include "x509/pkcs12_crypto.h"

#include "asn1/der/oids.h"
#include "core/unicode.h"
#include "crypto/provider/crypto_provider.h"
#include "x509/distinguished_name.h"
#include "x509/errors.h"

namespace vellumark {
namespace {

using Id = CryptoAlgorithmId;

/// The ID byte of RFC 7292 appendix B.3.
enum class Purpose : char { kKey = 1, kIv = 2, kMacKey = 3 };

struct Scheme {
  std::string_view oid;
  bool pbes2;
  Id cipher;
  size_t key_size;
  size_t iv_size;
};

constexpr Scheme kSchemes[] = {
    {oid::kPkcs12Rc4Bits128, false, Id::kRc4, 16, 0},
    {oid::kPkcs12Rc4Bits40, false, Id::kRc4, 5, 0},
    {oid::kPkcs12TripleDes, false, Id::kTripleDes, 24, 8},
    {oid::kPkcs12TwoKeyTripleDes, false, Id::kTripleDes, 16, 8},
    {oid::kPkcs12Rc2Bits128, false, Id::kRc2, 16, 8},
    {oid::kPkcs12Rc2Bits40, false, Id::kRc2, 5, 8},
    {oid::kAes256Cbc, true, Id::kAes, 32, 16},
    {oid::kAes128Cbc, true, Id::kAes, 16, 16},
    {oid::kDesEde3Cbc, true, Id::kTripleDes, 24, 8},
};

const Scheme* FindScheme(std::string_view oid) {
  for (const Scheme& scheme : kSchemes) {
    if (scheme.oid == oid) return &scheme;
  }
  return nullptr;
}

/// Repeats `text` up to the next multiple of `block_size`.
ByteString FillBlocks(std::string_view text, size_t block_size) {
  // With 64-byte blocks, a salt of 8 bytes gives (8 + 63) / 64 * 64 = 64. An empty text gives 0,
  // which also keeps the loop below from running forever.
  const size_t size = (text.size() + block_size - 1) / block_size * block_size;
  ByteString blocks;
  while (blocks.size() < size) blocks.Append(text.substr(0, size - blocks.size()));
  return blocks;
}

/// Adds `addend` + 1 to each block of `blocks`, as big-endian numbers of its size.
void AddToBlocks(MutableByteSpan blocks, ByteSpan addend) {
  for (; !blocks.empty(); blocks = blocks.subspan(addend.size())) {
    // The + 1 enters as the first carry. A last byte of 0xFF plus 0x00 makes 256: 0 is stored and
    // 1 carries on. The carry out of a block's first byte is dropped.
    unsigned carry = 1;
    for (size_t i = addend.size(); i-- > 0; carry >>= 8) {
      carry += unsigned{blocks[i]} + addend[i];
      blocks[i] = static_cast<uint8_t>(carry);
    }
  }
}

Status Derive(const Pkcs12KeyDerivation& from, Purpose purpose, int iterations, size_t length,
              ByteString& out) {
  if (FipsMode) return error::kFipsRefused;
  Digest digest;
  VM_TRY(digest.InitByName(from.digest_name));
  const size_t block_size = digest.block_size();
  const ByteString diversifier(block_size, static_cast<char>(purpose));
  ByteString input =
      Concat(FillBlocks(from.salt, block_size), FillBlocks(from.bmp_password, block_size));

  out.Clear();
  while (out.size() < length) {
    ByteString hash = digest.Compute(Concat(diversifier, input));
    // The hash above counts as iteration one, so a count below 1 acts as 1.
    for (int i = 1; i < iterations; ++i) hash = digest.Compute(hash);
    // Three-key Triple DES needs 24 bytes and SHA-1 gives 20, so a second round supplies the last
    // 4.
    out.Append(hash.view().substr(0, length - out.size()));
    // Mixes this round's hash into the salt and password blocks, so that the next round has new
    // input.
    AddToBlocks(input.mutable_bytes(), FillBlocks(hash, block_size).bytes());
  }
  return Status::Ok();
}

/// For PBES2, the IV is only derived when `iv` is empty.
Status DeriveKeyAndIv(const Pkcs12Cipher& from, const Scheme& scheme, ByteString& key,
                      ByteString& iv) {
  if (!scheme.pbes2) {
    const Pkcs12KeyDerivation derivation = {.bmp_password = from.bmp_password, .salt = from.salt};
    VM_TRY(derivation.DeriveKey(from.iterations, scheme.key_size, key));
    return derivation.DeriveIv(from.iterations, scheme.iv_size, iv);
  }
  // One PBKDF2 run serves both. Encrypting with AES-256 asks for 32 + 16 = 48 bytes; decrypting
  // brings its own IV and asks for 32, so nothing is appended to it below.
  VM_TRY(CryptoProvider::Pbkdf2(Id::kHmacSha256, from.password, from.salt, from.iterations,
                                scheme.key_size + (iv.empty() ? scheme.iv_size : 0), key));
  // Must come before the key is cut to size, which drops these bytes.
  iv.Append(key.view().substr(scheme.key_size));
  key.Resize(scheme.key_size);
  return Status::Ok();
}

Status Process(const Pkcs12Cipher& from, const Scheme& scheme, CipherDirection direction,
               std::string_view data, ByteString& iv, ByteString& out) {
  ByteString key;
  VM_TRY(DeriveKeyAndIv(from, scheme, key, iv));
  // RC4 is a stream cipher and needs no padding. A PBES2 plaintext comes back unchecked, so a
  // wrong password shows there as senseless bytes and not as a padding error.
  const bool padded =
      scheme.cipher != Id::kRc4 && (!scheme.pbes2 || direction == CipherDirection::kEncrypt);
  CryptoProvider provider;
  VM_TRY(provider.InitCipher(scheme.cipher, key, iv, direction, CipherMode::kDefault,
                             padded ? PaddingMode::kPkcs7 : PaddingMode::kNoPadding));
  out.Clear();
  return provider.cipher()->ProcessFinal(data, out);
}

}  // namespace

ByteString Pkcs12KeyDerivation::PasswordToBmp(std::string_view password) {
  if (password.empty()) return {};
  // The terminator is converted too: "ab" becomes 00 61 00 62 00 00.
  const ByteString terminated = Concat(password, '\0');
  ByteString bmp;
  // Bytes that are not valid UTF-8 fail here and are widened instead, 0xE9 to 00 E9.
  if (Utf8ToUtf16(terminated, std::endian::big, bmp).ok()) return bmp;
  return X509Codec::Latin1ToBmp(terminated);
}

Status Pkcs12KeyDerivation::DeriveKey(int iterations, size_t length, ByteString& out) const {
  return Derive(*this, Purpose::kKey, iterations, length, out);
}

Status Pkcs12KeyDerivation::DeriveIv(int iterations, size_t length, ByteString& out) const {
  return Derive(*this, Purpose::kIv, iterations, length, out);
}

Status Pkcs12KeyDerivation::DeriveMacKey(int iterations, size_t length, ByteString& out) const {
  return Derive(*this, Purpose::kMacKey, iterations, length, out);
}

bool Pkcs12Cipher::IsPkcs12Scheme(std::string_view oid) {
  const Scheme* scheme = FindScheme(oid);
  return scheme && !scheme->pbes2;
}

bool Pkcs12Cipher::IsPbes2Cipher(std::string_view oid) {
  const Scheme* scheme = FindScheme(oid);
  return scheme && scheme->pbes2;
}

Status Pkcs12Cipher::Encrypt(std::string_view plaintext, ByteString& out) {
  const Scheme* scheme = FindScheme(oid);
  if (!scheme) return error::kUnsupportedEncryption;
  // An IV left from an earlier call would stop DeriveKeyAndIv from deriving one. The new IV lands
  // in this member, where the writer picks it up.
  iv.Clear();
  return Process(*this, *scheme, CipherDirection::kEncrypt, plaintext, iv, out);
}

Status Pkcs12Cipher::Decrypt(std::string_view ciphertext, ByteString& out) const {
  const Scheme* scheme = FindScheme(oid);
  if (!scheme) return error::kUnsupportedEncryption;
  // DeriveKeyAndIv would take an empty IV as a request to derive one, so the length is checked
  // first.
  if (scheme->pbes2 && (iv.size() != scheme->iv_size || iterations < 1)) {
    return error::kDerMalformed;
  }
  ByteString used_iv = iv;
  return Process(*this, *scheme, CipherDirection::kDecrypt, ciphertext, used_iv, out);
}

Status X509Codec::Pkcs12Mac(std::string_view data, const Pkcs12KeyDerivation& derivation,
                            int iterations, ByteString& mac) {
  Digest digest;
  ByteString key;
  VM_TRY(digest.InitByName(derivation.digest_name));
  VM_TRY(derivation.DeriveMacKey(iterations, digest.size(), key));
  mac = Hmac(digest.algorithm(), key).Compute(data);
  return Status::Ok();
}

Status X509Codec::RandomBytes(size_t count, ByteString& out) {
  out.Resize(count);
  return CryptoProvider::RandomBytes(out.mutable_bytes());
}

}  // namespace vellumark
