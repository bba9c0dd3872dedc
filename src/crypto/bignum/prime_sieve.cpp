/*
 * Marks the indices of first + index * step whose number has a small odd prime factor, then hands
 * out the numbers left, in order. The constructor divides first and step once by each prime, and
 * the remainders give the first index to mark; from there each multiple lies prime places on.
 * Parity is left to first and step, since two is not sieved.
 */
#include "crypto/bignum/prime_sieve.h"

namespace vellumark {
namespace {

constexpr size_t kSmallPrimeLimit = 32720;

const std::vector<uint16_t>& SmallOddPrimes() {
  static const std::vector<uint16_t> primes = [] {
    std::vector<uint16_t> found;
    std::vector<bool> composite(kSmallPrimeLimit);
    for (size_t n = 3; n < kSmallPrimeLimit; n += 2) {
      if (composite[n]) continue;
      found.push_back(static_cast<uint16_t>(n));
      // Smaller multiples of n have a smaller prime factor, so an earlier turn marked the odd
      // ones.
      for (size_t multiple = n * n; multiple < kSmallPrimeLimit; multiple += n) {
        composite[multiple] = true;
      }
    }
    return found;
  }();
  return primes;
}

/// By Fermat's little theorem.
Word InverseModSmallPrime(Word value, Word prime) {
  Word inverse = 1;
  for (Word exponent = prime - 2; exponent != 0; exponent >>= 1) {
    if ((exponent & 1) != 0) inverse = inverse * value % prime;
    value = value * value % prime;
  }
  return inverse;
}

}  // namespace

PrimeSieve::PrimeSieve(const BigInteger& first, const BigInteger& step, size_t length)
    : first_(first), step_(step), composite_(length) {
  for (const Word prime : SmallOddPrimes()) SieveSingle(prime);
}

void PrimeSieve::SieveSingle(Word prime) {
  BigInteger quotient;
  const Word step = step_.DivideBySmall(prime, quotient);
  // Here no inverse exists, and all the numbers leave the same remainder.
  if (step == 0) return;
  const Word first = first_.DivideBySmall(prime, quotient);

  // Solves first + index * step = 0 modulo prime. For 101, 6 and 7: (7 - 3) * 6 % 7 = 3, and 101 +
  // 18 = 7 * 17.
  size_t index = (prime - first) * InverseModSmallPrime(step, prime) % prime;
  const bool may_be_the_prime = first_.words().size() == 1 && first_.GetWord(0) <= prime;
  // The prime itself stays a candidate: from 3 in steps of 2, prime 5 starts at index 6, not 1.
  if (may_be_the_prime && first_.GetWord(0) + step * index == prime) index += prime;
  for (; index < composite_.size(); index += prime) composite_[index] = true;
}

bool PrimeSieve::NextCandidate(BigInteger& candidate) {
  while (next_ < composite_.size() && composite_[next_]) ++next_;
  if (next_ == composite_.size()) return false;
  candidate = first_.Add(step_.Multiply(BigInteger(static_cast<int64_t>(next_++))));
  return true;
}

}  // namespace vellumark
