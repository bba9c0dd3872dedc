/*
 * Implements the older Schnorr scheme over edwards448, in which a point travels as a single
 * 56-byte field element. A key record is derived from a seed, and signing reads scalar, public key
 * and seed back from it by offset. Signer and verifier meet in a doubled equation: commitment and
 * response both carry a factor of two, and the verifier doubles the public key to match.
 */
#include <initializer_list>

#include "crypto/ec/eddsa.h"
#include "crypto/ec/edwards_curve.h"
#include "crypto/errors.h"
#include "crypto/hash/digest.h"

namespace vellumark::EdDsa {
namespace {

using EdwardsMath::Edwards448;
using Point = Ed448Curve::Point;

constexpr size_t kSeedSize = 32;
/// Of a scalar, and of a point.
constexpr size_t kValueSize = 56;
// 56 + 56 + 32 = 144 bytes: the scalar at 0, the public key at 56 and the seed at 112.
constexpr size_t kRecordSize = 2 * kValueSize + kSeedSize;

// The 64-byte hash is read as a little-endian number and reduced modulo the order. Signer and
// verifier must pass the challenge pieces in the same order.
Ed448Curve::Scalar HashToScalar(std::initializer_list<std::string_view> pieces) {
  return Edwards448().ReduceScalar(Digest::Hash(DigestAlgorithm::kSha512, pieces));
}

/// A root of (y - 1) / (y + 1), whose sign goes with that of x.
ByteString Serialize(const Point& point) {
  // The common factor drops out of the ratio, but negating x negates the numerator and leaves the
  // product under the root alone, so the result changes sign with x. A point with x = 0 gives
  // zero.
  const auto& f = Edwards448().field();
  const auto& [x, y, z, t] = point;
  const auto common = f.Mul(f.Sub(y, z), f.Mul(z, x));
  const auto numerator = f.Mul(common, f.Sub(y, z));
  const auto denominator = f.Mul(common, f.Add(y, z));
  return Reversed(f.ToBytes(f.Mul(numerator, f.InvSqrt(f.Mul(numerator, denominator)))));
}

// Solves s^2 = (y - 1) / (y + 1) for y = (1 + s^2) / (1 - s^2), which loses the sign of s. So both
// signs of x are tried, and the one that serializes back to the same bytes wins. That comparison
// also refuses a number not below the field prime.
std::optional<Point> Deserialize(std::string_view bytes) {
  const auto& f = Edwards448().field();
  const auto ss = f.Square(f.FromBytes(Reversed(bytes)));
  const auto y = f.Mul(f.Add(f.One(), ss), f.Invert(f.Sub(f.One(), ss)));
  for (const bool x_is_odd : {false, true}) {
    const auto point = Edwards448().Decompress(y, x_is_odd);
    if (point && Serialize(*point) == bytes) return point;
  }
  return std::nullopt;
}

}  // namespace

Status DeriveLegacyKeyRecord(std::string_view seed, ByteString& record) {
  if (seed.size() != kSeedSize) return error::kEdDsaKeyLength;
  const Ed448Curve& curve = Edwards448();
  // The leading tag keeps this hash apart from the nonce hash, which takes the same seed.
  const auto secret = HashToScalar({"derivepk", seed});
  record = Concat(curve.EncodeScalar(secret), Serialize(curve.MultiplyBase(secret)), seed);
  return Status::Ok();
}

Status GetLegacyPublicKey(std::string_view record, ByteString& public_key) {
  if (record.size() != kRecordSize) return error::kEdDsaRecordLength;
  public_key = record.substr(kValueSize, kValueSize);
  return Status::Ok();
}

Status SignLegacy(std::string_view data, std::string_view record, ByteString& signature) {
  ByteString public_key;
  VM_TRY(GetLegacyPublicKey(record, public_key));
  const Ed448Curve& curve = Edwards448();
  // A scalar at or above the order is refused, not reduced.
  const auto secret = curve.DecodeScalar(record.substr(0, kValueSize));
  if (!secret) return error::kEdDsaRecordScalar;
  const std::string_view seed = record.substr(2 * kValueSize);

  // Depends on seed and data alone, so signing the same data again repeats the signature.
  const auto nonce = HashToScalar({"signonce", seed, data, seed});
  const ByteString commitment = Serialize(curve.Double(curve.MultiplyBase(nonce)));
  const auto challenge = HashToScalar({public_key, commitment, data});
  // The response is 2 * (nonce - challenge * secret). With nonce 7, challenge 2 and secret 3, half
  // is 1 and the response 2; the verifier computes 2 * (2 * 3) + 2 = 14 times the base point,
  // which is the doubled nonce of the commitment.
  const auto half = curve.scalars().Sub(nonce, curve.scalars().Mul(challenge, *secret));
  signature = Concat(commitment, curve.EncodeScalar(curve.scalars().Add(half, half)));
  return Status::Ok();
}

bool VerifyLegacy(std::string_view data, std::string_view public_key, std::string_view signature) {
  if (public_key.size() != kValueSize || signature.size() < 2 * kValueSize) return false;
  const Ed448Curve& curve = Edwards448();
  const std::string_view commitment = signature.substr(0, kValueSize);
  const auto response = curve.DecodeScalar(signature.substr(kValueSize, kValueSize));
  const auto point = Deserialize(public_key);
  if (!response || !point) return false;
  const auto challenge = HashToScalar({public_key, commitment, data});
  // Adding challenge * 2P cancels the secret's share of the response and leaves twice the nonce
  // times the base point.
  return Serialize(curve.Add(curve.Multiply(challenge, curve.Double(*point)),
                             curve.MultiplyBase(*response))) == commitment;
}

}  // namespace vellumark::EdDsa
