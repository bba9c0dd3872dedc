#include "tls/handshake/key_exchange.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>

#include "crypto/bignum/montgomery.h"
#include "crypto/errors.h"
#include "crypto/provider/crypto_provider.h"
#include "crypto/random/random_source.h"

namespace vellumark {
namespace {

struct DhPrime {
  int bits;
  std::string_view hex;
};

#include "tls/handshake/dh_powers.inc"
#include "tls/handshake/dh_primes.inc"

static_assert(Montgomery::kTableWindowBits == 4 && Montgomery::kTableInterleave == 4,
              "scripts/generate-dh-powers makes the tables for windows of 4 bits, 4 apart");

/// RFC 7919 section 5.2 and appendix A: a private exponent of at least twice the group's security
/// strength gives a share as good as a full-length one, at a fraction of the cost.
constexpr struct {
  int group;
  int exponent_bits;
} kShortExponents[] = {{256, 225}, {257, 275}, {258, 325}, {259, 375}, {260, 400}};

}  // namespace

/// A built-in group, parsed once for the process, with the arithmetic of its prime once it is
/// used, and the powers of 2 that were made for it ahead of time, if any.
struct KeyExchange::KnownGroup {
  KnownGroup(std::string_view hex, WordSpan powers)
      : prime(BigInteger::FromText(hex, 16)), powers_of_two(powers) {}

  const Montgomery& ring() const {
    std::call_once(ring_made_, [this] { ring_.emplace(prime); });
    return *ring_;
  }

  /// 2^x for a secret x of `bits` bits: from the table when its rows reach that far.
  WordArray PowOfTwo(WordSpan x, size_t bits) const {
    const Montgomery& arithmetic = ring();
    const size_t rows = powers_of_two.size() / (arithmetic.size() << Montgomery::kTableWindowBits);
    if (bits > rows * Montgomery::kTableWindowBits * Montgomery::kTableInterleave) {
      return arithmetic.PowOfTwo(x);
    }
    return arithmetic.PowFromTable(powers_of_two, x, bits);
  }

  BigInteger prime;
  WordSpan powers_of_two;

 private:
  mutable std::once_flag ring_made_;
  mutable std::optional<Montgomery> ring_;
};

namespace {

/// The table of 2's powers that scripts/generate-dh-powers made for a prime: ffdhe2048's and
/// ffdhe3072's, the finite-field shares of a default ClientHello.
WordSpan PowersOfTwoFor(const DhPrime& entry) {
  if (&entry == &kNamedPrimes[0]) return kFfdhe2048Powers;
  if (&entry == &kNamedPrimes[1]) return kFfdhe3072Powers;
  return {};
}

const KeyExchange::KnownGroup& GroupOf(const DhPrime& entry) {
  static std::mutex mutex;
  static std::unordered_map<const DhPrime*, std::unique_ptr<const KeyExchange::KnownGroup>> groups;
  const std::lock_guard lock(mutex);
  auto& group = groups[&entry];
  if (!group) {
    group = std::make_unique<const KeyExchange::KnownGroup>(entry.hex, PowersOfTwoFor(entry));
  }
  return *group;
}

/// Picks the prime of exactly `bits` from the table, or its first entry.
const DhPrime& ChoosePrime(std::span<const DhPrime> table, int bits) {
  for (const DhPrime& entry : table.subspan(1)) {
    if (entry.bits == bits && bits > table.front().bits) return entry;
  }
  return table.front();
}

bool IsAllZero(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

}  // namespace

CurveId KeyExchange::CurveForGroup(int group) {
  switch (group) {
    case 23:
      return CurveId::kSecp256r1;
    case 24:
      return CurveId::kSecp384r1;
    case 25:
      return CurveId::kSecp521r1;
    case 29:
      return CurveId::kX25519;
    case 30:
      return CurveId::kX448;
    default:
      return CurveId::kUnknown;
  }
}

int KeyExchange::GroupForCurve(CurveId curve) {
  switch (curve) {
    case CurveId::kSecp256r1:
      return 23;
    case CurveId::kSecp384r1:
      return 24;
    case CurveId::kSecp521r1:
      return 25;
    case CurveId::kX25519:
    case CurveId::kEd25519:
      return 29;
    case CurveId::kX448:
    case CurveId::kEd448:
      return 30;
    default:
      return 0xFFFF;
  }
}

int KeyExchange::FfdheGroupBits(int group) {
  const int index = group - 256;
  return index >= 0 && index < static_cast<int>(std::size(kNamedPrimes)) ? kNamedPrimes[index].bits
                                                                         : 0;
}

void KeyExchange::Reset() { *this = KeyExchange(); }

Status KeyExchange::GenerateKeys(bool export_grade, int bits_or_group, bool is_named_group) {
  if (is_ec) return GenerateEcKeys();
  int wanted = bits_or_group;
  if (is_named_group) {
    group = bits_or_group;
    wanted = FfdheGroupBits(group);
    if (wanted == 0) return error::kFailed;
  }
  generator = BigInteger(2);
  const DhPrime& chosen = export_grade     ? kExportPrime
                          : is_named_group ? ChoosePrime(kNamedPrimes, wanted)
                                           : ChoosePrime(kDefaultPrimes, wanted);
  known_group_ = &GroupOf(chosen);
  prime = known_group_->prime;
  key_size = chosen.bits;
  exponent_bits = 0;
  if (is_named_group && !export_grade) {
    for (const auto& entry : kShortExponents) {
      if (entry.group == group) exponent_bits = entry.exponent_bits;
    }
  }
  return GenerateKeyPair();
}

Status KeyExchange::GenerateEcKeys() {
  is_ec = true;
  VM_TRY(CryptoProvider::GenerateEcKey(peer_key.curve_id, own_key));
  key_size = 8 * own_key.GetSize();
  return Status::Ok();
}

Status KeyExchange::GenerateKeyPair() {
  if (is_ec) return GenerateEcKeys();
  if (prime.sign() <= 0) return error::kModulusNotPositive;
  const int bits = exponent_bits > 0 ? exponent_bits : 8 * (key_size / 8);
  VM_TRY(BigInteger::RandomBits(std::max(bits, 2), RandomSource::Shared(), private_value));
  shared_value = BigInteger();
  if (known_group_ && generator.Equals(BigInteger(2))) {
    const WordArray power = known_group_->PowOfTwo(private_value.words(), std::max(bits, 2));
    OwnPublic() = BigInteger(known_group_->ring().Leave(power));
    return Status::Ok();
  }
  return generator.ModPow(private_value, prime, OwnPublic());
}

void KeyExchange::SetPrime(std::string_view bytes) {
  prime = BigInteger::FromBytes(bytes);
  key_size = static_cast<int>(8 * bytes.size());
  known_group_ = nullptr;
}

void KeyExchange::SetGenerator(std::string_view bytes) {
  generator = BigInteger::FromBytes(bytes);
  known_group_ = nullptr;
}

bool KeyExchange::IsKnownGroup() const {
  for (const std::span<const DhPrime> table :
       {std::span<const DhPrime>(kDefaultPrimes), std::span<const DhPrime>(kNamedPrimes)}) {
    for (const DhPrime& entry : table) {
      if (prime.Equals(GroupOf(entry).prime)) return true;
    }
  }
  return false;
}

Status KeyExchange::CheckDhGroup(bool& sound) const {
  sound = false;
  if (!prime.IsOdd()) return Status::Ok();
  // The groups that are known to be safe primes need no test; the 512-bit one is refused before.
  if (IsKnownGroup()) {
    sound = true;
    return Status::Ok();
  }
  // The server chooses p, so the test must hold against a number built to pass it: random bases,
  // which a composite passes with a chance of a quarter at most each round (FIPS 186-5 appendix
  // B.3 gives no fewer rounds for a number that was not drawn at random), so 2^-64 for q.
  constexpr int kRounds = 32;
  const BigInteger q = prime.ShiftRight(1);
  bool prime_q = false;
  VM_TRY(q.TestProbablePrime(kRounds, RandomSource::Shared(), prime_q));
  if (!prime_q) return Status::Ok();
  // With q prime, p = 2q + 1 is prime exactly when 2^(p-1) = 1 mod p and 3 does not divide p
  // (Pocklington: q > sqrt(p) is a prime factor of p - 1, and 2^((p-1)/q) - 1 = 3). One power
  // in place of a second series of rounds halves what an unknown group costs.
  BigInteger quotient;
  if (prime.DivideBySmall(3, quotient) == 0) return Status::Ok();
  BigInteger power;
  VM_TRY(BigInteger(2).ModPow(prime.Subtract(BigInteger::One()), prime, power));
  sound = power.Equals(BigInteger::One());
  return Status::Ok();
}

Status KeyExchange::SetPeerPublicKey(std::string_view bytes) {
  if (is_ec && peer_key.IsRawKeyCurve()) {
    if (static_cast<int>(bytes.size()) != peer_key.GetSize()) return error::kFailed;
    peer_key.raw_public_key.Assign(bytes);
    key_size = static_cast<int>(8 * bytes.size());
    return Status::Ok();
  }
  if (is_ec) {
    if (peer_key.curve_id == CurveId::kUnknown) return error::kEcInvalidKey;
    VM_TRY(peer_key.SetPublicPoint(bytes));
    key_size = static_cast<int>(8 * peer_key.public_x.size());
    return Status::Ok();
  }
  const BigInteger value = BigInteger::FromBytes(bytes);
  // RFC 7919 section 5.1 and RFC 8446 section 4.2.8.1: 1 and p - 1 would give away the secret.
  if (value.CompareTo(BigInteger::One()) <= 0 ||
      value.CompareTo(prime.Subtract(BigInteger::One())) >= 0) {
    return error::kFailed;
  }
  (role == kClientRole ? server_public : client_public) = value;
  shared_value = BigInteger();
  return Status::Ok();
}

Status KeyExchange::SetPeerEcKey(const EcKey& key) {
  is_ec = true;
  peer_key.Reset();
  peer_key.Assign(key, false);
  key_size = 8 * peer_key.GetSize();
  return Status::Ok();
}

Status KeyExchange::GetOwnPublicValue(ByteString& out) const {
  if (!is_ec) {
    out = OwnPublic().ToBytes();
    return Status::Ok();
  }
  if (own_key.IsRawKeyCurve()) {
    out = own_key.raw_public_key;
    return Status::Ok();
  }
  return own_key.EncodePublicPoint(false, out);
}

Status KeyExchange::GetKeyShareBytes(ByteString& out) const {
  if (is_ec) return GetOwnPublicValue(out);
  out = OwnPublic().ToUnsignedBytes(static_cast<size_t>(key_size / 8));
  return Status::Ok();
}

Status KeyExchange::ComputeDhSharedValue() {
  if (is_ec || !shared_value.IsZero()) return Status::Ok();
  if (known_group_) {
    // SetPeerPublicKey has put the value below the prime.
    const Montgomery& ring = known_group_->ring();
    shared_value =
        BigInteger(ring.Leave(ring.Pow(ring.Enter(PeerPublic().words()), private_value.words())));
    return Status::Ok();
  }
  return PeerPublic().ModPow(private_value, prime, shared_value);
}

Status KeyExchange::ComputeSharedSecret(ByteString& out) {
  if (!is_ec) {
    VM_TRY(ComputeDhSharedValue());
    out = shared_value.ToBytes();
    return Status::Ok();
  }
  if (own_key.curve_id != peer_key.curve_id) return error::kFailed;
  CryptoProvider provider;
  VM_TRY(provider.SetEcKey(own_key));
  VM_TRY(provider.EcdhAgree(peer_key, out));
  if (own_key.IsRawKeyCurve() && IsAllZero(out)) return error::kFailed;
  return Status::Ok();
}

Status KeyExchange::GetPaddedSharedSecret(ByteString& out) {
  if (is_ec) return ComputeSharedSecret(out);
  VM_TRY(ComputeDhSharedValue());
  out = shared_value.ToUnsignedBytes(static_cast<size_t>(key_size / 8));
  return Status::Ok();
}

}  // namespace vellumark
