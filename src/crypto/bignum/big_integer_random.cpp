/*
 * Draws random integers from a range by rejection and builds the search for random primes on that.
 * A prime search picks a random start, walks the members of a residue class from there through a
 * PrimeSieve, and puts the candidates it yields to a Miller-Rabin test whose bases come from the
 * same range draw. When the walk returns kFailed, its stretch held no prime and another start is
 * tried; other errors end the call at once.
 */
#include <utility>

#include "crypto/bignum/big_integer.h"
#include "crypto/bignum/prime_sieve.h"
#include "crypto/random/random_source.h"

namespace vellumark {
namespace {

constexpr int64_t kMaxSieveLength = 32768;
/// The attempt before which a search makes sure that it can succeed at all.
constexpr int kAttemptToCheckRange = 16;

/// The larger a random composite, the fewer bases it fools.
int RoundsForSize(int bits) {
  // The first row whose limit lies above the size decides: 512 bits is not below 512 and so takes
  // 16 rounds, while sizes from 1024 up fall through to 4.
  constexpr struct {
    int below_bits;
    int rounds;
  } kRounds[] = {{100, 100}, {256, 43}, {512, 30}, {768, 16}, {1024, 8}};
  for (const auto& row : kRounds) {
    if (bits < row.below_bits) return row.rounds;
  }
  return 4;
}

}  // namespace

Status BigInteger::RandomBits(int bits, RandomSource& random, BigInteger& result) {
  return RandomInRange(PowerOfTwo(bits - 1), PowerOfTwo(bits).Subtract(One()), random, result);
}

Status BigInteger::RandomInRange(const BigInteger& min, const BigInteger& max, RandomSource& random,
                                 BigInteger& result) {
  const BigInteger range = max.Subtract(min);
  if (range.negative_) return error::kOutOfRange;

  const size_t bits = words::BitLength(range.words_);
  WordArray offset(bits / kWordBits + 1);
  do {
    VM_TRY(random.Fill({reinterpret_cast<uint8_t*>(offset.data()), offset.size() * sizeof(Word)}));
    // Cuts the draw to the bit length of the range, so that more than half of the possible draws
    // are accepted: a range of 5 has 3 bits, and only 6 and 7 are drawn again. Reducing the draw
    // instead would favour some values.
    offset.back() &= (Word{1} << bits % kWordBits) - 1;
  } while (words::Compare(offset, range.words_) > 0);
  result = min.Add(BigInteger(std::move(offset)));
  return Status::Ok();
}

// FIPS 186-4 appendix C.3.1.
Status BigInteger::TestProbablePrime(int certainty, RandomSource& random, bool& prime) const {
  prime = false;
  if (!IsOdd() || CompareTo(One()) <= 0) return Status::Ok();

  const BigInteger two(2);
  const BigInteger minus_one = Subtract(One());
  const int twos = minus_one.LowestSetBit();
  const BigInteger odd_part = minus_one.ShiftRight(twos);
  // Three has no base but 1 and -1 to test with.
  const int rounds = minus_one.Equals(two) ? 0 : certainty;
  for (int round = 0; round < rounds; ++round) {
    BigInteger z;
    VM_TRY(RandomInRange(two, Subtract(two), random, z));
    VM_TRY(z.ModPow(odd_part, *this, z));
    if (z.Equals(One())) continue;
    // Modulo a prime only 1 and -1 square to 1, so the chain must meet -1. For 13 and base 2, 2^3
    // = 8 and 8^2 mod 13 = 12 passes; for 9, the chain 2, 4, 7 misses 8 and shows a composite.
    for (int i = 1; i < twos && !z.Equals(minus_one); ++i) z = z.Square().Remainder(*this);
    if (!z.Equals(minus_one)) return Status::Ok();
  }
  prime = true;
  return Status::Ok();
}

Status BigInteger::FindFirstPrime(const BigInteger& min, const BigInteger& max,
                                  const BigInteger& equiv, const BigInteger& mod,
                                  RandomSource& random, BigInteger& result) {
  const BigInteger& lowest = min.sign() > 0 ? min : One();
  BigInteger first;
  // Relies on Mod giving 0 to mod - 1 for a negative difference too: with lowest 10, equiv 1 and
  // mod 6, -9 gives 3, so the class starts at 13.
  VM_TRY(equiv.Subtract(lowest).Mod(mod, first));
  first = first.Add(lowest);

  // With an odd modulus, every other member of the class is even.
  const BigInteger step = mod.IsOdd() ? mod.ShiftLeft(1) : mod;
  if (!first.IsOdd()) first = first.Add(mod);
  if (!first.IsOdd()) return error::kFailed;

  const BigInteger longest(kMaxSieveLength);
  for (; first.CompareTo(max) <= 0; first = first.Add(step.Multiply(longest))) {
    // Counts the members up to and including max: from 11 to 30 by 6 there are 19 / 6 + 1 = 4.
    const BigInteger left = max.Subtract(first).Divide(step).Add(One());
    PrimeSieve sieve(first, step, (left.CompareTo(longest) < 0 ? left : longest).GetWord(0));
    for (BigInteger candidate; sieve.NextCandidate(candidate);) {
      bool prime = false;
      VM_TRY(candidate.TestProbablePrime(RoundsForSize(candidate.BitLength()), random, prime));
      if (!prime) continue;
      result = std::move(candidate);
      return Status::Ok();
    }
  }
  return error::kFailed;
}

Status BigInteger::GenerateRandomPrime(const BigInteger& min, const BigInteger& max,
                                       const BigInteger& equiv, const BigInteger& mod,
                                       RandomSource& random, BigInteger& result) {
  // Searching only a short way from each start keeps a prime after a long gap from being favoured.
  const BigInteger reach = mod.Multiply(BigInteger(max.BitLength()));
  for (int attempt = 1;; ++attempt) {
    BigInteger start;
    // A range without a prime would keep this loop going for ever, so one search of the whole
    // range returns kFailed then. A prime found here is discarded, since the first one above min
    // is no random choice.
    if (attempt == kAttemptToCheckRange) {
      VM_TRY(FindFirstPrime(min, max, equiv, mod, random, start));
    }
    VM_TRY(RandomInRange(min, max, random, start));
    const BigInteger end = start.Add(reach);
    const Status found =
        FindFirstPrime(start, end.CompareTo(max) < 0 ? end : max, equiv, mod, random, result);
    if (found != error::kFailed) return found;
  }
}

Status BigInteger::GenerateRandomPrime(int bits, RandomSource& random, BigInteger& result) {
  return GenerateRandomPrime(PowerOfTwo(bits - 1), PowerOfTwo(bits).Subtract(One()), Zero(), One(),
                             random, result);
}

}  // namespace vellumark
