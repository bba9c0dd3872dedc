#include "crypto/pk/rsa_key.h"

#include "core/number_util.h"
#include "crypto/bignum/big_integer.h"

namespace vellumark {
namespace {

/// Sets an absent `exponent` to d mod (prime - 1).
Status CompleteExponent(std::string_view d, std::string_view prime, ByteString& exponent) {
  if (!exponent.empty()) return Status::Ok();
  BigInteger value;
  VM_TRY(BigInteger::FromBytes(d).Mod(BigInteger::FromBytes(prime).Subtract(BigInteger::One()),
                                      value));
  exponent = value.ToBytes();
  return Status::Ok();
}

}  // namespace

size_t RsaKey::GetModulusLength() const { return StripLeadingZeros(n).size(); }

int RsaKey::GetModulusSize() const { return static_cast<int>((GetModulusLength() + 7) / 8 * 8); }

void RsaKey::NormalizeLengths() {
  const auto size = static_cast<size_t>(GetModulusSize());
  for (ByteString* value : {&n, &d}) FitInteger(size, *value);
  for (ByteString* value : {&p, &q, &dp, &dq, &q_inv}) FitInteger(size / 2, *value);
}

Status RsaKey::CompleteCrt() {
  if (d.empty() || p.empty() || q.empty()) return Status::Ok();
  VM_TRY(CompleteExponent(d, p, dp));
  VM_TRY(CompleteExponent(d, q, dq));
  return CompleteCoefficient();
}

Status RsaKey::CompleteCoefficient() {
  if (p.empty() || q.empty() || !q_inv.empty()) return Status::Ok();
  BigInteger inverse;
  VM_TRY(BigInteger::FromBytes(q).ModInverse(BigInteger::FromBytes(p), inverse));
  q_inv = inverse.ToBytes();
  return Status::Ok();
}

Status RsaKey::RecomputeCrt() {
  if (d.empty() || p.empty() || q.empty()) return Status::Ok();
  for (ByteString* value : {&dp, &dq, &q_inv}) value->Clear();
  return CompleteCrt();
}

}  // namespace vellumark
