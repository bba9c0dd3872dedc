#include "tls/handshake/session_ticket.h"

#include <cstring>
#include <ctime>
#include <mutex>

#include "core/byte_cursor.h"
#include "crypto/cipher/symmetric_cipher.h"
#include "crypto/hash/hmac.h"
#include "crypto/random/random_source.h"

namespace vellumark {
namespace {

constexpr std::string_view kMarker = "TLS13 Ticket Key";
constexpr size_t kIvSize = 16;
constexpr size_t kCipherKeySize = 16;
constexpr size_t kMacSize = 32;
/// The plain state without the secret: version, suite, secret length, time, early-data limit.
constexpr size_t kFixedStateSize = 14;

/// The key of every ticket of the process: AES-128 key, then HMAC-SHA256 key. It is made once,
/// under the lock, so that two threads sealing their first tickets at the same moment share one
/// key. A failed draw leaves it unmade for the next use to try again.
Status GetTicketKey(WipedByteString& out) {
  static std::mutex mutex;
  static WipedByteString key;
  const std::lock_guard lock(mutex);
  if (key.empty()) VM_TRY(RandomSource::Shared().Generate(kCipherKeySize + kMacSize, key));
  out.Assign(key);
  return Status::Ok();
}

Status ApplyCtr(std::string_view key, std::string_view iv, std::string_view in, StringBase& out) {
  SymmetricCipher cipher;
  VM_TRY(cipher.Init(CipherEngineAlgorithm::kAes, key.substr(0, kCipherKeySize), iv,
                     CipherDirection::kEncrypt, CipherMode::kCtr, PaddingMode::kNoPadding));
  return cipher.ProcessFinal(in, out);
}

ByteString Mac(std::string_view key, std::string_view data) {
  return Hmac(DigestAlgorithm::kSha256, key.substr(kCipherKeySize)).Compute(data);
}

}  // namespace

SessionTicket::SessionTicket() : created(std::time(nullptr)) {}

SessionTicket::SessionTicket(int version, int cipher_suite, std::string_view secret)
    : version(version), cipher_suite(cipher_suite), secret(secret), created(std::time(nullptr)) {}

Status SessionTicket::Write(ByteString& sealed) const {
  WipedByteString key;
  VM_TRY(GetTicketKey(key));
  ByteString iv;
  VM_TRY(RandomSource::Shared().Generate(kIvSize, iv));

  WipedByteString state(kFixedStateSize + secret.size(), '\0');
  uint8_t* at = reinterpret_cast<uint8_t*>(state.data());
  StoreBe(at, static_cast<uint16_t>(version));
  StoreBe(at + 2, static_cast<uint16_t>(cipher_suite));
  StoreBe(at + 4, static_cast<uint16_t>(secret.size()));
  std::memcpy(at + 6, secret.data(), secret.size());
  StoreBe(at + 6 + secret.size(), static_cast<uint32_t>(created));
  StoreBe(at + 10 + secret.size(), static_cast<uint32_t>(max_early_data));

  ByteCursor out;
  out.WriteBytes(kMarker);
  out.WriteBytes(iv);
  out.WriteUInt16(static_cast<uint32_t>(state.size()));
  ByteString encrypted;
  VM_TRY(ApplyCtr(key, iv, state, encrypted));
  out.WriteBytes(encrypted);
  out.WriteBytes(Mac(key, out.data()));
  sealed.Assign(out.data());
  return Status::Ok();
}

Status SessionTicket::Read(std::string_view sealed) {
  ByteCursor in{ByteString(sealed)};
  ByteString marker, iv, encrypted, mac;
  uint32_t length = 0;
  VM_TRY(in.ReadBytes(kMarker.size(), marker));
  VM_TRY(in.ReadBytes(kIvSize, iv));
  VM_TRY(in.ReadUInt16(length));
  const size_t covered = in.position() + length;
  VM_TRY(in.ReadBytes(length, encrypted));
  VM_TRY(in.ReadBytes(kMacSize, mac));
  // A short read above takes what is there; the MAC then cannot match.
  if (sealed.size() < covered + kMacSize) return error::kFailed;

  WipedByteString key;
  VM_TRY(GetTicketKey(key));
  if (!ConstantTimeEquals(Mac(key, sealed.substr(0, covered)), mac)) return error::kFailed;

  WipedByteString state;
  VM_TRY(ApplyCtr(key, iv, encrypted, state));
  // Only our own key makes a MAC that matches, so a short state means a fault of our own.
  if (state.size() < kFixedStateSize) return error::kNotEnoughData;
  const auto* at = reinterpret_cast<const uint8_t*>(state.data());
  const size_t secret_length = LoadBe<uint16_t>(at + 4);
  if (state.size() < kFixedStateSize + secret_length) return error::kNotEnoughData;

  version = LoadBe<uint16_t>(at);
  cipher_suite = LoadBe<uint16_t>(at + 2);
  secret.Assign(state.view().substr(6, secret_length));
  created = LoadBe<uint32_t>(at + 6 + secret_length);
  max_early_data = LoadBe<uint32_t>(at + 10 + secret_length);
  return Status::Ok();
}

Status SessionTicket::AgeAdd(std::string_view sealed, uint32_t& age_add) {
  if (sealed.size() < kMarker.size() + kIvSize) return error::kNotEnoughData;
  WipedByteString key;
  VM_TRY(GetTicketKey(key));
  const ByteString mac = Mac(key, Concat("ticket age add", sealed.substr(kMarker.size(), kIvSize)));
  age_add = LoadBe<uint32_t>(reinterpret_cast<const uint8_t*>(mac.data()));
  return Status::Ok();
}

void SessionTicket::Reset() {
  version = 0;
  cipher_suite = 0;
  SecureZero(secret.data(), secret.size());
  secret.Clear();
  created = 0;
  max_early_data = 0;
}

}  // namespace vellumark
