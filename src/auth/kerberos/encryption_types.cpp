#include "auth/kerberos/encryption_types.h"

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>
#include <vector>

#include "crypto/cipher/aes.h"
#include "crypto/cipher/block_modes.h"
#include "crypto/errors.h"
#include "crypto/hash/digest.h"
#include "crypto/hash/hmac.h"
#include "crypto/hash/pbkdf2.h"
#include "crypto/provider/crypto_provider.h"
#include "crypto/random/random_source.h"

namespace vellumark::KerberosCrypto {
namespace {

using Id = CryptoAlgorithmId;

constexpr std::string_view kKerberosConstant = "kerberos";
constexpr char kChecksumConstant = static_cast<char>(0x99);
constexpr char kEncryptionConstant = static_cast<char>(0xAA);
constexpr char kIntegrityConstant = 0x55;
constexpr size_t kAesBlock = 16;

/// The AES types: key, Ke, Ki and Kc lengths in bits, MAC length in bytes, checksum type.
struct AesProfile {
  size_t key_bits;
  size_t ke_bits;
  size_t ki_bits;
  size_t mac_size;
  int checksum_type;
  DigestAlgorithm hmac;
  bool rfc8009;
  uint32_t default_iterations;
};

const AesProfile* FindAesProfile(int type) {
  static constexpr AesProfile kProfiles[] = {
      {128, 128, 128, 12, 15, DigestAlgorithm::kSha1, false, 4096},
      {256, 256, 256, 12, 16, DigestAlgorithm::kSha1, false, 4096},
      {128, 128, 128, 16, 19, DigestAlgorithm::kSha256, true, 32768},
      {256, 256, 192, 24, 20, DigestAlgorithm::kSha384, true, 32768},
  };
  if (type < kAes128CtsHmacSha1 || type > kAes256CtsHmacSha384) return nullptr;
  return &kProfiles[type - kAes128CtsHmacSha1];
}

Status Unsupported(ConfigurableObject& errors) {
  return errors.SetError(error::kUnsupportedEncryptionType, "Unsupported encryption type.");
}

Status IntegrityError(ConfigurableObject& errors) {
  return errors.SetError(error::kIntegrityCheck, "Integrity check error.");
}

ByteString UsageConstant(int usage, char constant) {
  ByteString out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.AppendChar(static_cast<char>((static_cast<uint32_t>(usage) >> shift) & 0xFF));
  }
  out.AppendChar(constant);
  return out;
}

ByteString HmacOf(DigestAlgorithm algorithm, std::string_view key,
                  std::initializer_list<std::string_view> pieces) {
  Hmac mac(algorithm, key);
  for (const std::string_view piece : pieces) mac.Update(piece);
  return mac.Final();
}

Status AesCts(std::string_view key, CipherDirection direction, std::string_view data,
              ByteString& out) {
  std::unique_ptr<CipherInterface> cipher;
  VM_TRY(MakeAesCts(key, direction, cipher));
  out.Clear();
  return cipher->Process(AsBytes(data), out, true);
}

// The algorithms of des-cbc-md5 and rc4-hmac go through a provider made for the one computation,
// which refuses MD4, MD5, HMAC-MD5, DES and RC4 in FIPS mode: those types then make no message.

Status ProviderDigest(Id id, std::string_view data, ByteString& out) {
  return CryptoProvider::HashData(id, data, out);
}

Status HmacMd5(std::string_view key, std::string_view data, ByteString& out) {
  return CryptoProvider::HmacData(Id::kHmacMd5, key, data, out);
}

Status DesCbc(std::string_view key, std::string_view iv, CipherDirection direction,
              std::string_view data, ByteString& out) {
  if (key.size() != 8) return error::kBadKeyLength;
  if (data.size() % 8 != 0) return error::kIncompleteBlock;
  CryptoProvider provider;
  VM_TRY(
      provider.InitCipher(Id::kDes, key, iv, direction, CipherMode::kCbc, PaddingMode::kNoPadding));
  out.Clear();
  return provider.cipher()->ProcessFinal(data, out);
}

Status Rc4Crypt(std::string_view key, std::string_view data, ByteString& out) {
  CryptoProvider provider;
  VM_TRY(provider.InitCipher(Id::kRc4, key, "", CipherDirection::kEncrypt));
  out.Clear();
  return provider.cipher()->ProcessFinal(data, out);
}

Status Confounder(std::string_view given, size_t size, ByteString& out) {
  if (given.size() == size) {
    out.Assign(given);
    return Status::Ok();
  }
  return RandomSource::Shared().Generate(size, out);
}

// The DES string-to-key of RFC 3961 section 6.2.

constexpr std::array<uint64_t, 16> kWeakDesKeys = {
    // FIPS PUB 74 section 3.6: the weak keys, then the semi-weak pairs.
    0x0101010101010101, 0xFEFEFEFEFEFEFEFE, 0xE0E0E0E0F1F1F1F1, 0x1F1F1F1F0E0E0E0E,
    0x01FE01FE01FE01FE, 0xFE01FE01FE01FE01, 0x1FE01FE00EF10EF1, 0xE01FE01FF10EF10E,
    0x01E001E001F101F1, 0xE001E001F101F101, 0x1FFE1FFE0EFE0EFE, 0xFE1FFE1FFE0EFE0E,
    0x011F011F010E010E, 0x1F011F010E010E01, 0xE0FEE0FEF1FEF1FE, 0xFEE0FEE0FEF1FEF1,
};

void FixParity(uint8_t* key) {
  for (int i = 0; i < 8; ++i) {
    key[i] &= 0xFE;
    if (std::popcount(key[i]) % 2 == 0) key[i] |= 1;
  }
}

void CorrectWeakKey(uint8_t* key) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = value << 8 | key[i];
  if (std::find(kWeakDesKeys.begin(), kWeakDesKeys.end(), value) != kWeakDesKeys.end()) {
    key[7] ^= 0xF0;
  }
}

Status DesStringToKey(std::string_view password, std::string_view salt, ByteString& key) {
  ByteString s(password);
  s.Append(salt);
  s.AppendRepeated((8 - s.size() % 8) % 8, '\0');
  uint64_t folded = 0;  // 56 bits.
  for (size_t block = 0; block * 8 < s.size(); ++block) {
    uint64_t bits = 0;
    for (size_t i = 0; i < 8; ++i)
      bits = bits << 7 | (static_cast<uint8_t>(s[block * 8 + i]) & 0x7F);
    if (block % 2 == 1) {
      uint64_t reversed = 0;
      for (int i = 0; i < 56; ++i) reversed |= ((bits >> i) & 1) << (55 - i);
      bits = reversed;
    }
    folded ^= bits;
  }
  uint8_t temp[8];
  for (int i = 0; i < 8; ++i)
    temp[i] = static_cast<uint8_t>(((folded >> (49 - 7 * i)) & 0x7F) << 1);
  FixParity(temp);
  CorrectWeakKey(temp);
  const std::string_view temp_key = AsText(temp);
  ByteString mac;
  VM_TRY(DesCbc(temp_key, temp_key, CipherDirection::kEncrypt, s, mac));
  key.Assign(mac.view().substr(mac.size() - 8));
  uint8_t* bytes = key.mutable_bytes().data();
  FixParity(bytes);
  CorrectWeakKey(bytes);
  return Status::Ok();
}

Status AesStringToKey(const AesProfile& profile, int type, std::string_view password,
                      std::string_view salt, std::string_view s2k_params, ByteString& key) {
  uint32_t iterations = profile.default_iterations;
  if (!s2k_params.empty()) {
    // RFC 3962 section 4: a big-endian count; fewer bytes count as the high ones.
    iterations = 0;
    for (size_t i = 0; i < 4; ++i) {
      iterations =
          iterations << 8 | (i < s2k_params.size() ? static_cast<uint8_t>(s2k_params[i]) : 0);
    }
  }
  if (iterations == 0 || iterations > kMaxIterations) return error::kInvalidParameter;
  const size_t length = profile.key_bits / 8;
  ByteString tkey;
  if (!profile.rfc8009) {
    VM_TRY(
        Pbkdf2::Derive(profile.hmac, password, salt, static_cast<int>(iterations), length, tkey));
    key = DeriveKeyDk(tkey, kKerberosConstant, profile.key_bits);
    return Status::Ok();
  }
  ByteString full_salt(GetEncryptionTypeName(type));
  full_salt.AppendChar('\0');
  full_salt.Append(salt);
  VM_TRY(Pbkdf2::Derive(profile.hmac, password, full_salt, static_cast<int>(iterations), length,
                        tkey));
  key = KdfHmacSha2(type, tkey, kKerberosConstant, profile.key_bits);
  return Status::Ok();
}

ByteString DeriveForUsage(int type, const AesProfile& profile, int usage, char constant,
                          std::string_view base_key, size_t bits) {
  const ByteString label = UsageConstant(usage, constant);
  return profile.rfc8009 ? KdfHmacSha2(type, base_key, label, bits)
                         : DeriveKeyDk(base_key, label, bits);
}

ByteString AesMac(const AesProfile& profile, std::string_view ki,
                  std::initializer_list<std::string_view> pieces) {
  ByteString mac = HmacOf(profile.hmac, ki, pieces);
  mac.Resize(profile.mac_size);
  return mac;
}

/// RFC 4757 section 4: the usages that the Windows profile numbers differently.
uint32_t Rc4Usage(int usage) {
  if (usage == 3 || usage == 9) return 8;
  if (usage == 23) return 13;
  return static_cast<uint32_t>(usage);
}

ByteString Rc4UsageBytes(int usage) {
  const uint32_t value = Rc4Usage(usage);
  ByteString out;
  for (int i = 0; i < 4; ++i) out.AppendChar(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

}  // namespace

std::string_view GetEncryptionTypeName(int type) {
  switch (type) {
    case kDesCbcMd5:
      return "des-cbc-md5";
    case kAes128CtsHmacSha1:
      return "aes128-cts-hmac-sha1-96";
    case kAes256CtsHmacSha1:
      return "aes256-cts-hmac-sha1-96";
    case kAes128CtsHmacSha256:
      return "aes128-cts-hmac-sha256-128";
    case kAes256CtsHmacSha384:
      return "aes256-cts-hmac-sha384-192";
    case kRc4Hmac:
      return "rc4-hmac";
    default:
      return "Unknown";
  }
}

bool IsSupported(int type) { return GetEncryptionTypeName(type) != "Unknown"; }

size_t KeySize(int type) {
  if (type == kDesCbcMd5) return 8;
  if (type == kAes256CtsHmacSha1 || type == kAes256CtsHmacSha384) return 32;
  return 16;
}

bool GetAesMacProfile(int type, AesMacProfile& out) {
  const AesProfile* profile = FindAesProfile(type);
  if (!profile) return false;
  out = {profile->hmac, profile->mac_size, profile->rfc8009};
  return true;
}

Status MakeAesCts(std::string_view key, CipherDirection direction,
                  std::unique_ptr<CipherInterface>& cipher) {
  if (!Aes::IsKeyLength(key.size())) return error::kBadKeyLength;
  const ByteString iv(kAesBlock, '\0');
  cipher =
      MakeBlockMode(std::make_unique<Aes>(key, direction), CipherMode::kCts, direction, iv, false);
  return Status::Ok();
}

ByteString NFold(size_t bits, std::string_view input) {
  const size_t out_size = bits / 8;
  const size_t in_bits = input.size() * 8;
  ByteString out(out_size, '\0');
  if (input.empty() || out_size == 0) return out;
  const size_t total = std::lcm(in_bits, bits);
  // The bit at position p of the repeated, rotated input: copy i = p / in_bits is the input
  // rotated right by 13 * i bits.
  const auto bit_at = [&](size_t p) {
    const size_t copy = p / in_bits;
    const size_t j = (p % in_bits + in_bits - (13 * copy) % in_bits) % in_bits;
    return (static_cast<uint8_t>(input[j / 8]) >> (7 - j % 8)) & 1;
  };
  std::vector<uint32_t> sum(out_size, 0);
  for (size_t piece = 0; piece < total / bits; ++piece) {
    for (size_t byte = 0; byte < out_size; ++byte) {
      uint32_t value = 0;
      for (size_t b = 0; b < 8; ++b) value = value << 1 | bit_at(piece * bits + byte * 8 + b);
      sum[byte] += value;
    }
  }
  // Ones'-complement addition: carries travel towards the front and wrap around the end.
  for (bool carried = true; carried;) {
    carried = false;
    uint32_t carry = 0;
    for (size_t i = out_size; i-- > 0;) {
      sum[i] += carry;
      carry = sum[i] >> 8;
      sum[i] &= 0xFF;
    }
    if (carry != 0) {
      sum[out_size - 1] += carry;
      carried = true;
    }
  }
  for (size_t i = 0; i < out_size; ++i) out[i] = static_cast<char>(sum[i]);
  return out;
}

ByteString DeriveKeyDk(std::string_view base_key, std::string_view constant, size_t bits) {
  ByteString block =
      constant.size() == kAesBlock ? ByteString(constant) : NFold(kAesBlock * 8, constant);
  ByteString out;
  if (!Aes::IsKeyLength(base_key.size())) return out;
  const Aes aes(base_key);
  while (out.size() < bits / 8) {
    uint8_t next[kAesBlock];
    aes.ProcessBlock(block.bytes().data(), next);
    block.Assign(AsText(next));
    out.Append(block);
  }
  out.Resize(bits / 8);
  return out;
}

ByteString KdfHmacSha2(int type, std::string_view key, std::string_view label, size_t bits) {
  const DigestAlgorithm hmac =
      type == kAes128CtsHmacSha256 ? DigestAlgorithm::kSha256 : DigestAlgorithm::kSha384;
  const char counter[4] = {0, 0, 0, 1};
  const char length[4] = {static_cast<char>(bits >> 24), static_cast<char>(bits >> 16),
                          static_cast<char>(bits >> 8), static_cast<char>(bits)};
  ByteString out = HmacOf(hmac, key,
                          {std::string_view(counter, 4), label, std::string_view("\0", 1),
                           std::string_view(length, 4)});
  out.Resize(std::min(out.size(), bits / 8));
  return out;
}

ByteString Crc32Checksum(std::string_view data) {
  static const auto kTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
    return table;
  }();
  uint32_t crc = 0;
  for (const char c : data) crc = (crc >> 8) ^ kTable[(crc ^ static_cast<uint8_t>(c)) & 0xFF];
  ByteString out;
  for (int i = 0; i < 4; ++i) out.AppendChar(static_cast<char>((crc >> (8 * i)) & 0xFF));
  return out;
}

namespace {

/// RFC 4757 section 5: K1 from the key and the usage, K3 from K1 and the checksum.
Status Rc4HmacKeys(std::string_view key, int usage, std::string_view checksum, ByteString& k1,
                   ByteString& k3) {
  VM_TRY(HmacMd5(key, Rc4UsageBytes(usage), k1));
  return HmacMd5(k1, checksum, k3);
}

// RFC 3961 section 6.2.1, with eight zero bytes after an aligned message, as peers expect.
Status EncryptDesCbcMd5(std::string_view plaintext, std::string_view key, ByteString& ciphertext,
                        std::string_view confounder) {
  ByteString p;
  VM_TRY(Confounder(confounder, 8, p));
  p.AppendRepeated(16, '\0');
  p.Append(plaintext);
  const size_t rest = p.size() % 8;
  if (rest == 0) {
    p.AppendRepeated(8, '\0');
  } else {
    p.AppendRepeated(8 - rest, static_cast<char>(8 - rest));
  }
  ByteString digest;
  VM_TRY(ProviderDigest(Id::kMd5, p, digest));
  std::copy(digest.begin(), digest.end(), p.begin() + 8);
  return DesCbc(key, ByteString(8, '\0'), CipherDirection::kEncrypt, p, ciphertext);
}

Status DecryptDesCbcMd5(std::string_view ciphertext, std::string_view key, ByteString& plaintext,
                        ConfigurableObject& errors) {
  ByteString p;
  VM_TRY(DesCbc(key, ByteString(8, '\0'), CipherDirection::kDecrypt, ciphertext, p));
  if (p.size() < 24) return IntegrityError(errors);
  const ByteString received(p.view().substr(8, 16));
  std::fill(p.begin() + 8, p.begin() + 24, '\0');
  ByteString digest;
  VM_TRY(ProviderDigest(Id::kMd5, p, digest));
  if (!ConstantTimeEquals(digest, received)) return IntegrityError(errors);
  if (p.size() == 24) return error::kOutOfRange;
  plaintext.Assign(p.view().substr(24));
  return Status::Ok();
}

// RFC 4757 section 5.
Status EncryptRc4Hmac(std::string_view plaintext, std::string_view key, int usage,
                      ByteString& ciphertext, std::string_view confounder) {
  ByteString p;
  VM_TRY(Confounder(confounder, 8, p));
  p.Append(plaintext);
  ByteString k1, checksum, k3, sealed;
  VM_TRY(HmacMd5(key, Rc4UsageBytes(usage), k1));
  VM_TRY(HmacMd5(k1, p, checksum));
  VM_TRY(HmacMd5(k1, checksum, k3));
  VM_TRY(Rc4Crypt(k3, p, sealed));
  ciphertext = checksum;
  ciphertext.Append(sealed);
  return Status::Ok();
}

Status DecryptRc4Hmac(std::string_view ciphertext, std::string_view key, int usage,
                      ByteString& plaintext, ConfigurableObject& errors) {
  if (ciphertext.size() < 16) return error::kOutOfRange;
  const std::string_view checksum = ciphertext.substr(0, 16);
  ByteString k1, k3, p, expected;
  VM_TRY(Rc4HmacKeys(key, usage, checksum, k1, k3));
  VM_TRY(Rc4Crypt(k3, ciphertext.substr(16), p));
  VM_TRY(HmacMd5(k1, p, expected));
  if (!ConstantTimeEquals(expected, checksum) || p.size() < 8) return IntegrityError(errors);
  plaintext.Assign(p.view().substr(8));
  return Status::Ok();
}

}  // namespace

Status StringToKey(int type, std::string_view password, std::string_view salt,
                   std::string_view s2k_params, ByteString& key, ConfigurableObject& errors) {
  if (type == kRc4Hmac) return ProviderDigest(Id::kMd4, password, key);
  if (type == kDesCbcMd5) return DesStringToKey(password, salt, key);
  const AesProfile* profile = FindAesProfile(type);
  if (!profile) return Unsupported(errors);
  if (const Status status = AesStringToKey(*profile, type, password, salt, s2k_params, key);
      !status.ok()) {
    return status == error::kInvalidParameter
               ? errors.SetError(status, "Invalid string-to-key parameters.")
               : status;
  }
  return Status::Ok();
}

Status DeriveEncryptionKeys(int type, int usage, std::string_view base_key, ByteString& ke,
                            ByteString& ki) {
  const AesProfile* profile = FindAesProfile(type);
  if (!profile) return error::kUnsupportedEncryptionType;
  ke = DeriveForUsage(type, *profile, usage, kEncryptionConstant, base_key, profile->ke_bits);
  ki = DeriveForUsage(type, *profile, usage, kIntegrityConstant, base_key, profile->ki_bits);
  return Status::Ok();
}

Status DeriveChecksumKey(int type, int usage, std::string_view base_key, ByteString& kc) {
  const AesProfile* profile = FindAesProfile(type);
  if (!profile) return error::kUnsupportedEncryptionType;
  kc = DeriveForUsage(type, *profile, usage, kChecksumConstant, base_key, profile->ki_bits);
  return Status::Ok();
}

Status Encrypt(int type, std::string_view plaintext, std::string_view key, int usage,
               ByteString& ciphertext, ConfigurableObject& errors, std::string_view confounder) {
  if (type == kDesCbcMd5) return EncryptDesCbcMd5(plaintext, key, ciphertext, confounder);
  if (type == kRc4Hmac) return EncryptRc4Hmac(plaintext, key, usage, ciphertext, confounder);
  const AesProfile* profile = FindAesProfile(type);
  if (!profile) return Unsupported(errors);
  ByteString ke;
  ByteString ki;
  VM_TRY(DeriveEncryptionKeys(type, usage, key, ke, ki));
  ByteString p;
  VM_TRY(Confounder(confounder, kAesBlock, p));
  p.Append(plaintext);
  VM_TRY(AesCts(ke, CipherDirection::kEncrypt, p, ciphertext));
  const ByteString mac = profile->rfc8009
                             ? AesMac(*profile, ki, {ByteString(kAesBlock, '\0'), ciphertext})
                             : AesMac(*profile, ki, {p});
  ciphertext.Append(mac);
  return Status::Ok();
}

Status Decrypt(int type, std::string_view ciphertext, std::string_view key, int usage,
               ByteString& plaintext, ConfigurableObject& errors) {
  if (type == kDesCbcMd5) return DecryptDesCbcMd5(ciphertext, key, plaintext, errors);
  if (type == kRc4Hmac) return DecryptRc4Hmac(ciphertext, key, usage, plaintext, errors);
  const AesProfile* profile = FindAesProfile(type);
  if (!profile) return Unsupported(errors);
  if (ciphertext.size() < profile->mac_size) return IntegrityError(errors);
  ByteString ke;
  ByteString ki;
  VM_TRY(DeriveEncryptionKeys(type, usage, key, ke, ki));
  const std::string_view e = ciphertext.substr(0, ciphertext.size() - profile->mac_size);
  const std::string_view received = ciphertext.substr(e.size());
  ByteString p;
  VM_TRY(AesCts(ke, CipherDirection::kDecrypt, e, p));
  const ByteString mac = profile->rfc8009 ? AesMac(*profile, ki, {ByteString(kAesBlock, '\0'), e})
                                          : AesMac(*profile, ki, {p});
  if (!ConstantTimeEquals(mac, received)) return IntegrityError(errors);
  plaintext.Assign(p.view().substr(kAesBlock));
  return Status::Ok();
}

Status ComputeChecksum(int type, int usage, std::string_view key, std::string_view data,
                       ByteString& checksum, int& checksum_type) {
  if (usage < 1) usage = 6;
  checksum.Clear();
  checksum_type = 0;
  if (type == kRc4Hmac) {
    VM_TRY(ProviderDigest(Id::kMd5, data, checksum));
    checksum_type = 7;
    return Status::Ok();
  }
  if (type == kDesCbcMd5) {
    checksum = Crc32Checksum(data);
    checksum_type = 1;
    return Status::Ok();
  }
  const AesProfile* profile = FindAesProfile(type);
  if (!profile) return Status::Ok();
  ByteString kc;
  VM_TRY(DeriveChecksumKey(type, usage, key, kc));
  checksum = AesMac(*profile, kc, {data});
  checksum_type = profile->checksum_type;
  return Status::Ok();
}

}  // namespace vellumark::KerberosCrypto
