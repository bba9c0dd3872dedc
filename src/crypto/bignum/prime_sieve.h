#pragma once

#include <vector>

#include "crypto/bignum/big_integer.h"

namespace vellumark {

/// Which of the numbers first, first + step, first + 2 * step, ... have no small prime factor other
/// than themselves. This spares most candidates of a prime search an exponentiation.
class PrimeSieve {
 public:
  /// Sieves `length` numbers. `first` and `step` are positive.
  PrimeSieve(const BigInteger& first, const BigInteger& step, size_t length);

  /// False when none is left.
  bool NextCandidate(BigInteger& candidate);

 private:
  void SieveSingle(Word prime);

  BigInteger first_;
  BigInteger step_;
  std::vector<bool> composite_;
  size_t next_ = 0;
};

}  // namespace vellumark
