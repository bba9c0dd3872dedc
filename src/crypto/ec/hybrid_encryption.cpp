/*
 * Encrypts to an elliptic-curve public key and decrypts with the private one, by ECIES.
 * SetupHybrid checks and stores the settings that HybridEncrypt and HybridDecrypt read later. Both
 * build a HybridMessage on those settings and derive its keys from the shared secret and the
 * ephemeral point, which must happen before Seal or Open reads them. A message is the uncompressed
 * ephemeral point followed by the ciphertext with its tag.
 */
#include <algorithm>

#include "crypto/cipher/symmetric_cipher.h"
#include "crypto/ec/ecc_engine.h"
#include "crypto/errors.h"
#include "crypto/hash/hmac.h"
#include "crypto/wiped.h"

namespace vellumark {
namespace {

constexpr size_t kGcmTagSize = 16;
constexpr size_t kGcmNonceSize = 16;
constexpr size_t kTripleDesKeySize = 24;

/// In the order of HybridHash.
constexpr DigestAlgorithm kDigests[] = {
    DigestAlgorithm::kSha1,   DigestAlgorithm::kSha224, DigestAlgorithm::kSha256,
    DigestAlgorithm::kSha384, DigestAlgorithm::kSha512, DigestAlgorithm::kRipemd160,
};

DigestAlgorithm DigestOf(HybridHash hash) { return kDigests[static_cast<size_t>(hash)]; }

template <typename Enum>
bool IsAtMost(Enum value, Enum last) {
  // As unsigned, a negative value becomes a large one, so a single comparison covers both ends of
  // the range.
  return static_cast<unsigned>(value) <= static_cast<unsigned>(last);
}

bool IsGcm(const HybridSettings& settings) { return settings.cipher_mode == HybridCipher::kAesGcm; }

size_t TagSize(const HybridSettings& settings) {
  return IsGcm(settings) ? kGcmTagSize : Digest::GetDigestSize(DigestOf(settings.mac_hash));
}

/// The cipher and the MAC of one message, whose ephemeral point is `point`.
class HybridMessage {
 public:
  // Keeps a reference, so the settings must outlive the message.
  explicit HybridMessage(const HybridSettings& settings) : settings_(settings) {}

  // To be called once per object, since X963Kdf appends to keys_. The message size counts only in
  // XOR mode, where it sets the length of the cipher key.
  Status DeriveHybridKeys(std::string_view d, const EcKey& peer, std::string_view point,
                          size_t message_size) {
    WipedByteString z;
    VM_TRY(EccEngine::ComputeSharedSecret(d, peer, settings_.cofactor_mode, z));
    const size_t cipher_size = CipherKeySize(message_size);
    const size_t mac_size = MacKeySize();
    if (IsGcm(settings_)) {
      // GCM hashes the point after the counter and leaves shared_info1 out; the other modes put
      // the point, if included, before the secret.
      X963Kdf({}, z, point, cipher_size + mac_size);
    } else {
      X963Kdf(settings_.include_ephemeral ? point : "", z, settings_.shared_info1,
              cipher_size + mac_size);
    }
    const bool mac_first =
        settings_.cipher_mode == HybridCipher::kXor && settings_.include_ephemeral;
    // Both keys are views into keys_, which must not change while they are in use. With XOR, the
    // point included and HMAC-SHA1, a 5-byte message has its MAC key at bytes 0 to 19 and its
    // cipher key at 20 to 24.
    cipher_key_ = keys_.view().substr(mac_first ? mac_size : 0, cipher_size);
    mac_key_ = keys_.view().substr(mac_first ? 0 : cipher_size, mac_size);
    return Status::Ok();
  }

  /// Gives the ciphertext and the tag.
  Status Seal(std::string_view plaintext, ByteString& sealed) const {
    VM_TRY(RunCipher(CipherDirection::kEncrypt, plaintext, sealed));
    // The MAC is computed before the append, so it covers the ciphertext alone.
    if (!IsGcm(settings_)) sealed.Append(Mac(sealed));
    return Status::Ok();
  }

  /// The tag is checked first, or the padding would tell an attacker about the plaintext.
  Status Open(std::string_view sealed, ByteString& plaintext) const {
    if (IsGcm(settings_)) return RunCipher(CipherDirection::kDecrypt, sealed, plaintext);
    // Needs at least a tag's worth of input, or the subtraction wraps; Decrypt checks that
    // beforehand.
    const std::string_view ciphertext = sealed.substr(0, sealed.size() - TagSize(settings_));
    if (!ConstantTimeEquals(Mac(ciphertext), sealed.substr(ciphertext.size()))) {
      return error::kEcBadMessage;
    }
    return RunCipher(CipherDirection::kDecrypt, ciphertext, plaintext);
  }

 private:
  size_t CipherKeySize(size_t message_size) const {
    if (settings_.cipher_mode == HybridCipher::kXor) return message_size;
    if (settings_.cipher_mode == HybridCipher::kTripleDesCbc) return kTripleDesKeySize;
    // A negative size counts as zero rather than turning into a huge size_t.
    return std::max(settings_.key_bits, 0) / 8;
  }

  size_t MacKeySize() const {
    if (settings_.mac_key_bits > 0) return settings_.mac_key_bits / 8;
    return IsGcm(settings_) ? kGcmNonceSize : TagSize(settings_);
  }

  void X963Kdf(std::string_view prefix, std::string_view z, std::string_view shared_info,
               size_t size) {
    // Appends whole digests until there are enough bytes: AES-256 with HMAC-SHA1 needs 32 + 20 =
    // 52, so SHA-1 runs three times and gives 60. The last 8 stay unused, as the key views are cut
    // to length.
    for (uint32_t counter = settings_.counter_starts_at_one; keys_.size() < size; ++counter) {
      uint8_t number[sizeof counter];
      StoreBe(number, counter);
      keys_.Append(
          Digest::Hash(DigestOf(settings_.kdf_hash), {prefix, z, AsText(number), shared_info}));
    }
  }

  ByteString Mac(std::string_view ciphertext) const {
    Hmac hmac(DigestOf(settings_.mac_hash), mac_key_);
    hmac.Update(ciphertext);
    hmac.Update(settings_.shared_info2);
    if (settings_.include_ephemeral) {
      uint8_t bits[sizeof(uint64_t)];
      // The length goes in as bits, in eight big-endian bytes: 80 for ten bytes of shared_info2.
      StoreBe(bits, uint64_t{8} * settings_.shared_info2.size());
      hmac.Update(AsText(bits));
    }
    return hmac.Final();
  }

  Status RunCipher(CipherDirection direction, std::string_view data, ByteString& out) const {
    if (settings_.cipher_mode == HybridCipher::kXor) {
      out = data;
      // The same step encrypts and decrypts, so the direction plays no part. The derived key is as
      // long as the data, which keeps the index in range.
      for (size_t i = 0; i < data.size(); ++i) out.mutable_bytes()[i] ^= ByteAt(cipher_key_, i);
      return Status::Ok();
    }
    SymmetricCipher cipher;
    if (IsGcm(settings_)) {
      // What the derivation gave as MAC key serves as the nonce here, so both sides compute it and
      // it is not sent.
      VM_TRY(cipher.Init(CipherEngineAlgorithm::kAesGcm, cipher_key_, mac_key_, direction));
      VM_TRY(cipher.InitAead(mac_key_, kGcmTagSize, {}));
      return direction == CipherDirection::kEncrypt ? cipher.EncryptAead(data, out)
                                                    : cipher.DecryptAead(data, out);
    }
    const auto algorithm = settings_.cipher_mode == HybridCipher::kAesCbc
                               ? CipherEngineAlgorithm::kAes
                               : CipherEngineAlgorithm::kTripleDes;
    VM_TRY(cipher.Init(algorithm, cipher_key_, settings_.iv, direction, CipherMode::kCbc,
                       settings_.padding));
    return cipher.ProcessFinal(data, out);
  }

  const HybridSettings& settings_;
  WipedByteString keys_;
  std::string_view cipher_key_;
  std::string_view mac_key_;
};

// Must pass before Decrypt, which uses the curve parameters without testing them for null.
Status CheckKey(const EcKey& key, bool encrypt) {
  if (key.IsRawKeyCurve()) return error::kEcUnsupportedCurve;
  if (encrypt && !key.HasPublicKey()) return error::kEcNoPublicKey;
  if (!encrypt && !key.HasPrivateKey()) return error::kEcNoPrivateKey;
  return key.GetCurveParams() ? Status::Ok() : error::kEcInvalidKey;
}

Status Decrypt(const HybridSettings& settings, const EcKey& key, std::string_view data,
               ByteString& plaintext) {
  const size_t point_size = 1 + 2 * key.GetCurveParams()->GetFieldSize();
  // Keeps the later size subtractions from wrapping. With a 32-byte field and HMAC-SHA1 the
  // minimum is 65 + 20 = 85 bytes, which means an empty ciphertext.
  if (data.size() < point_size + TagSize(settings)) return error::kEcBadMessage;
  if (settings.cipher_mode != HybridCipher::kXor && !data.starts_with('\4')) {
    return error::kEcBadMessage;
  }
  const std::string_view point = data.substr(0, point_size);
  const std::string_view sealed = data.substr(point_size);
  EcKey ephemeral;
  ephemeral.curve_id = key.curve_id;
  VM_TRY(ephemeral.SetPublicPoint(point));
  HybridMessage message(settings);
  // The tag is taken off so that an XOR key gets the same length as in HybridEncrypt, which passes
  // the plaintext size.
  VM_TRY(message.DeriveHybridKeys(key.private_scalar, ephemeral, point,
                                  sealed.size() - TagSize(settings)));
  return message.Open(sealed, plaintext);
}

}  // namespace

Status EccEngine::SetupHybrid(const HybridSettings& settings, bool encrypt) {
  VM_TRY(CheckKey(key_, encrypt));
  // GCM makes no use of mac_hash, so its value is not checked in that mode.
  if (!IsGcm(settings) && !IsAtMost(settings.mac_hash, HybridHash::kRipemd160)) {
    return error::kEcBadMacHash;
  }
  // Stopping at kSha512 shuts out kRipemd160, the one value after it.
  if (!IsAtMost(settings.kdf_hash, HybridHash::kSha512)) return error::kEcBadKdfHash;
  if (!IsAtMost(settings.cipher_mode, HybridCipher::kAesGcm)) return error::kEcBadCipher;
  // Stored only after every check, so a refused call leaves the earlier settings in place.
  hybrid_ = settings;
  hybrid_decrypts_ = !encrypt;
  return Status::Ok();
}

Status EccEngine::HybridEncrypt(std::string_view data, ByteString& out) const {
  VM_TRY(CheckKey(key_, /*encrypt=*/true));
  EcKey ephemeral;
  // A new key pair for each message; any failure to generate it is reported as an unsupported
  // curve.
  if (!EcKey::Generate(key_.curve_id, ephemeral).ok()) return error::kEcUnsupportedCurve;
  ByteString point, sealed;
  VM_TRY(ephemeral.EncodePublicPoint(/*compressed=*/false, point));
  HybridMessage message(hybrid_);
  VM_TRY(message.DeriveHybridKeys(ephemeral.private_scalar, key_, point, data.size()));
  VM_TRY(message.Seal(data, sealed));
  // Appended only once everything has succeeded, so on an error `out` keeps what it held.
  out.Append(point);
  out.Append(sealed);
  return Status::Ok();
}

Status EccEngine::HybridDecrypt(std::string_view data, ByteString& out) const {
  // XOR mode may decrypt even after a setup for encryption.
  if (!hybrid_decrypts_ && hybrid_.cipher_mode != HybridCipher::kXor) {
    return error::kEcInvalidParameter;
  }
  VM_TRY(CheckKey(key_, /*encrypt=*/false));
  ByteString plaintext;
  const Status status = Decrypt(hybrid_, key_, data, plaintext);
  if (status.ok()) {
    out.Append(plaintext);
  } else {
    // A failed decryption also discards what `out` held before, unlike the early returns above,
    // which leave it alone.
    out.Clear();
  }
  return status;
}

}  // namespace vellumark
