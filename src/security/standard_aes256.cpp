// The password algorithms of revisions 5 and 6 (ISO 32000-2, 7.6.4.3 and 7.6.4.4).

#include <numeric>

#include "core/string_util.h"
#include "crypto/hash/digest.h"
#include "crypto/random/random_source.h"
#include "security/ciphers.h"
#include "security/standard_handler.h"

namespace vellumark {
namespace {

// O and U are a hash, a validation salt and a key salt.
constexpr size_t kHashSize = 32;
constexpr size_t kSaltSize = 8;
constexpr size_t kEntrySize = kHashSize + 2 * kSaltSize;
constexpr size_t kMaxPasswordSize = 127;
using PdfCiphers::kAesBlockSize;

// Perms (algorithm 10): P in four bytes and four of 0xFF, T or F for EncryptMetadata, "adb", and
// four random bytes.
constexpr size_t kPermsMetadataAt = 8;
constexpr size_t kPermsMarkerAt = kPermsMetadataAt + 1;
constexpr std::string_view kPermsMarker = "adb";
constexpr size_t kPermsRandomSize = 4;

std::string_view ValidationSalt(std::string_view entry) {
  return entry.substr(kHashSize, kSaltSize);
}
std::string_view KeySalt(std::string_view entry) {
  return entry.substr(kHashSize + kSaltSize, kSaltSize);
}

/// With a zero IV, which for a single block is ECB.
Status Aes256(CipherDirection direction, std::string_view key, std::string_view data,
              ByteString& out) {
  out.Clear();
  return PdfCiphers::AesCbc(direction, key, "", PaddingMode::kNoPadding, data, out);
}

// The rounds of algorithm 2.B: at least 64, and on while the last byte of E exceeds the round
// number less 32. Each encrypts 64 copies of the password, K and the extra bytes.
Status Harden(std::string_view password, std::string_view extra, ByteString& k) {
  constexpr DigestAlgorithm kDigests[] = {DigestAlgorithm::kSha256, DigestAlgorithm::kSha384,
                                          DigestAlgorithm::kSha512};
  constexpr int kMinRounds = 64;
  constexpr int kLastByteMargin = 32;
  constexpr int kDoublings = 6;
  for (int round = 0, last_byte = 0; round < kMinRounds || round < last_byte + kLastByteMargin;
       ++round) {
    ByteString input = Concat(password, k, extra), e;
    for (int doubling = 0; doubling < kDoublings; ++doubling) input.Append(input);
    VM_TRY(PdfCiphers::AesCbc(CipherDirection::kEncrypt, k.view().substr(0, kAesBlockSize),
                              k.view().substr(kAesBlockSize, kAesBlockSize),
                              PaddingMode::kNoPadding, input, e));
    // As 256 is 1 modulo 3, the bytes add up to the same remainder as the number that they make.
    const ByteSpan head = e.bytes().first(kAesBlockSize);
    k = Digest::Hash(kDigests[std::accumulate(head.begin(), head.end(), 0) % 3], e);
    last_byte = e.bytes().back();
  }
  k.Resize(kHashSize);
  return Status::Ok();
}

}  // namespace

Status StandardSecurityHandler::ComputeHash(std::string_view password, std::string_view salt,
                                            std::string_view extra, ByteString& out) const {
  password = StringUtil::UpToNul(password).substr(0, kMaxPasswordSize);
  extra = extra.substr(0, kEntrySize);
  out = Digest::Hash(DigestAlgorithm::kSha256, {password, salt, extra});
  return entries_.revision == kRevisionHardened ? Harden(password, extra, out) : Status::Ok();
}

// Algorithms 11 and 12.
Status StandardSecurityHandler::CheckPasswordHash(std::string_view password, std::string_view entry,
                                                  std::string_view extra, bool& match) const {
  if (entry.size() < kEntrySize || (!extra.empty() && extra.size() < kEntrySize))
    return Status::Ok();
  ByteString hash;
  VM_TRY(ComputeHash(password, ValidationSalt(entry), extra, hash));
  match = ConstantTimeEquals(hash, entry.substr(0, kHashSize));
  return Status::Ok();
}

// Algorithm 2.A, for a password that has passed its check.
Status StandardSecurityHandler::DecryptFileKey(bool as_user, ByteString& key) const {
  const ByteString& wrapped = as_user ? entries_.user_key : entries_.owner_key;
  if (wrapped.size() != kHashSize)
    return SetError(error::kBadPasswordInfo, "Invalid password information.");
  ByteString hash;
  VM_TRY(as_user ? ComputeHash(user_password_, KeySalt(entries_.user), "", hash)
                 : ComputeHash(owner_password_, KeySalt(entries_.owner), entries_.user, hash));
  return Aes256(CipherDirection::kDecrypt, hash, wrapped, key);
}

// Algorithm 13.
Status StandardSecurityHandler::CheckPerms(std::string_view key) const {
  ByteString perms;
  const bool readable =
      entries_.perms.size() >= kAesBlockSize &&
      Aes256(CipherDirection::kDecrypt, key, entries_.perms.view().substr(0, kAesBlockSize), perms)
          .ok();
  const bool matches =
      readable && perms.view().substr(kPermsMarkerAt, kPermsMarker.size()) == kPermsMarker &&
      LoadLe<uint32_t>(perms.data()) == static_cast<uint32_t>(entries_.permissions) &&
      (settings().encrypt_metadata ? perms[kPermsMetadataAt] == 'T' || !metadata_stream()
                                   : perms[kPermsMetadataAt] == 'F');
  return matches ? Status::Ok() : SetError(error::kBadPermissions, "Failed to verify permissions.");
}

// Algorithms 8 and 9.
Status StandardSecurityHandler::ComputePasswordEntries(std::string_view password,
                                                       std::string_view extra,
                                                       ByteString& key_entry,
                                                       ByteString& hash_entry) const {
  ByteString salts, hash;
  VM_TRY(RandomSource::Shared().Generate(2 * kSaltSize, salts));
  VM_TRY(ComputeHash(password, salts.view().substr(0, kSaltSize), extra, hash));
  hash_entry = Concat(hash, salts);
  VM_TRY(ComputeHash(password, KeySalt(hash_entry), extra, hash));
  return Aes256(CipherDirection::kEncrypt, hash, file_key_, key_entry);
}

Status StandardSecurityHandler::MakeAes256Entries() {
  VM_TRY(RandomSource::Shared().Generate(kHashSize, file_key_));
  VM_TRY(ComputePasswordEntries(user_password_, "", entries_.user_key, entries_.user));
  const ByteString& owner_password = owner_password_.empty() ? user_password_ : owner_password_;
  VM_TRY(ComputePasswordEntries(owner_password, entries_.user, entries_.owner_key, entries_.owner));

  // Algorithm 10.
  ByteString perms(kPermsMetadataAt, '\xFF');
  StoreLe(perms.data(), static_cast<uint32_t>(entries_.permissions));
  perms.AppendChar(settings().encrypt_metadata ? 'T' : 'F');
  perms.Append(kPermsMarker);
  VM_TRY(RandomSource::Shared().Fill(perms.Extend(kPermsRandomSize)));
  return Aes256(CipherDirection::kEncrypt, file_key_, perms, entries_.perms);
}

}  // namespace vellumark
