/*
 * Derives an absent public value as g^x mod p and evens out number widths.
 */
#include "crypto/pk/dsa_key.h"

#include "crypto/bignum/big_integer.h"

namespace vellumark {

Status DsaKey::CompletePublicKey() {
  if (!HasPrivateKey() || !y.empty()) return Status::Ok();
  BigInteger value;
  VM_TRY(
      BigInteger::FromBytes(g).ModPow(BigInteger::FromBytes(x), BigInteger::FromBytes(p), value));
  y = value.ToBytes();
  return Status::Ok();
}

void DsaKey::NormalizeLengths() {
  // Absorbs one sign byte or one dropped zero: 129 and 127 both give 128.
  const size_t p_size = (p.size() + 1) / 8 * 8;
  size_t q_size = 32;
  if (p.size() < 255) {
    q_size = 20;
  } else if (p.size() < 383 && (q.size() < 31 || q.size() > 33)) {
    // With a 256-byte p, a 32-byte q keeps 32.
    q_size = 28;
  }
  for (ByteString* value : {&p, &g, &y}) FitInteger(p_size, *value);
  for (ByteString* value : {&q, &x}) FitInteger(q_size, *value);
}

}  // namespace vellumark
