/*
 * Makes, checks, completes and converts keys along two paths: byte strings on the raw-key curves,
 * a scalar and a point on the Weierstrass curves. curve_id selects the path and with it the fields
 * that count, so it must be set before the others are used. Generation and the conversions to
 * Montgomery form build a separate key and move it out only on success, so a failure leaves the
 * caller's key as it was.
 */
#include "crypto/ec/ec_key.h"

#include <algorithm>

#include "crypto/ec/ec_arithmetic.h"
#include "crypto/ec/ecdsa.h"
#include "crypto/ec/eddsa.h"
#include "crypto/ec/montgomery_curve.h"
#include "crypto/errors.h"

namespace vellumark {
namespace {

/// In the order of the digit in their magic.
constexpr CurveId kCngCurves[] = {CurveId::kSecp256r1, CurveId::kSecp384r1, CurveId::kSecp521r1};
// Four bytes of magic, then the coordinate size as four little-endian bytes.
constexpr size_t kCngHeaderSize = 8;

// The last branch takes any curve not named before it as X448, so a caller must first know that
// the key is on a raw-key curve.
Status DeriveRawPublicKey(const EcKey& key, ByteString& out) {
  const auto derive = key.IsEd25519()  ? EdDsa::Ed25519PublicFromPrivate
                      : key.IsEd448()  ? EdDsa::Ed448PublicFromPrivate
                      : key.IsX25519() ? EdwardsMath::X25519PublicFromPrivate
                                       : EdwardsMath::X448PublicFromPrivate;
  return derive(key.raw_private_key, out);
}

Status ComputePublicPoint(EcKey& key) {
  const CurveParams* curve = key.GetCurveParams();
  if (!curve) return error::kEcInvalidKey;
  const auto point = EcArithmetic::For(*curve)->ScalarMultiplyBase(key.private_scalar);
  // A scalar that is a multiple of the group order gives the point at infinity, which has no
  // coordinates to store.
  if (!point) return error::kEcInvalidKey;
  key.public_x = point->x;
  key.public_y = point->y;
  return Status::Ok();
}

// An empty part counts as absent and passes. The costly derivation runs only when `full` is asked
// for and both parts are there to compare.
bool ValidateRawKey(const EcKey& key, bool full) {
  for (const ByteString* part : {&key.raw_private_key, &key.raw_public_key}) {
    if (!part->empty() && std::ssize(*part) != key.GetSize()) return false;
  }
  if (!full || !key.HasPrivateKey() || !key.HasPublicKey()) return true;
  ByteString derived;
  return DeriveRawPublicKey(key, derived).ok() && derived == key.raw_public_key;
}

bool ValidatePointKey(const EcKey& key) {
  const CurveParams* curve = key.GetCurveParams();
  if (!curve) return false;
  if (key.HasPrivateKey() && !Ecdsa::IsScalar(*curve, key.private_scalar)) return false;
  if (!key.HasPublicKey()) return true;
  const auto arithmetic = EcArithmetic::For(*curve);
  // Only a lone public point needs the curve equation. With a scalar present, the point must equal
  // that multiple of the base point, which lies on the curve anyway.
  if (!key.HasPrivateKey()) return arithmetic->IsOnCurve({key.public_x, key.public_y});
  const auto point = arithmetic->ScalarMultiplyBase(key.private_scalar);
  return point && CurveParams::EqualIntegers(point->x, key.public_x) &&
         CurveParams::EqualIntegers(point->y, key.public_y);
}

Status GenerateRawKey(RandomSource& random, EcKey& key) {
  ByteString& secret = key.raw_private_key;
  VM_TRY(random.Generate(key.GetSize(), secret));
  // X25519 and X448 secrets are stored already clamped. An Ed25519 or Ed448 secret stays as drawn,
  // because RFC 8032 clamps its hash and not the secret itself.
  if (key.IsX25519()) secret = EdwardsMath::Clamp25519(secret);
  if (key.IsX448()) secret = EdwardsMath::Clamp448(secret);
  return DeriveRawPublicKey(key, key.raw_public_key);
}

Status GeneratePointKey(RandomSource& random, EcKey& key) {
  const CurveParams* curve = key.GetCurveParams();
  if (!curve) return error::kEcInvalidKey;
  VM_TRY(Ecdsa::RandomScalar(*curve, random, key.private_scalar));
  return ComputePublicPoint(key);
}

// Converts each part that is present, so a public key alone will do. `out` is written last, which
// lets it be the same object as `key` and leaves it unchanged when the point has no image.
Status ToMontgomery(const EcKey& key, CurveId id, ByteString (*secret_scalar)(std::string_view),
                    Status (*point_to_u)(std::string_view, ByteString&), EcKey& out) {
  EcKey converted;
  converted.curve_id = id;
  if (key.HasPrivateKey()) converted.raw_private_key = secret_scalar(key.raw_private_key);
  if (key.HasPublicKey()) VM_TRY(point_to_u(key.raw_public_key, converted.raw_public_key));
  out = std::move(converted);
  return Status::Ok();
}

}  // namespace

ByteString EcKey::FitInteger(std::string_view value, size_t size) {
  // An empty value is taken as zero and becomes `size` zero bytes, so that the fields after it
  // keep their offsets in a fixed layout.
  ByteString out = value.empty() ? ByteString(size, '\0') : ByteString(value);
  KeyBase::FitInteger(size, out);
  return out;
}

Status EcKey::Generate(CurveId id, EcKey& key) {
  RandomSource& random = RandomSource::Shared();
  EcKey pair;
  pair.curve_id = id;
  VM_TRY(pair.IsRawKeyCurve() ? GenerateRawKey(random, pair) : GeneratePointKey(random, pair));
  key = std::move(pair);
  return Status::Ok();
}

// Empty fields are copied too, so a public part that `other` lacks is cleared here.
void EcKey::Assign(const EcKey& other, bool include_private) {
  curve_id = other.curve_id;
  public_x = other.public_x;
  public_y = other.public_y;
  raw_public_key = other.raw_public_key;
  if (!include_private) return;
  private_scalar = other.private_scalar;
  raw_private_key = other.raw_private_key;
}

bool EcKey::HasPublicKey() const {
  // One coordinate without the other counts as no public key, and CompletePublicKey then derives
  // both.
  return IsRawKeyCurve() ? !raw_public_key.empty() : !public_x.empty() && !public_y.empty();
}

Status EcKey::EncodePublicPoint(bool compressed, ByteString& out) const {
  const CurveParams* curve = GetCurveParams();
  if (!curve || public_x.empty() || public_y.empty()) return error::kEcInvalidKey;
  // Stored coordinates may lack leading zeros or have extra ones, so both are brought to the field
  // size before they are encoded.
  const size_t size = curve->GetFieldSize();
  return curve->EncodePoint(FitInteger(public_x, size), FitInteger(public_y, size), compressed,
                            /*hybrid=*/false, out);
}

Status EcKey::SetPublicPoint(std::string_view encoded) {
  const CurveParams* curve = GetCurveParams();
  // The encoding does not name its curve, so curve_id must already be right.
  if (!curve || !curve->DecodePoint(encoded, public_x, public_y)) return error::kEcInvalidKey;
  return Status::Ok();
}

Status EcKey::ExportCngBlob(bool include_private, bool for_key_agreement, ByteString& out) const {
  if (include_private && !HasPrivateKey()) return error::kEcNoPrivateKey;
  const CurveId* row = std::find(std::begin(kCngCurves), std::end(kCngCurves), curve_id);
  if (row == std::end(kCngCurves)) return error::kEcUnsupportedCurve;
  // Odd digits are public keys and even ones private, two for each curve: a private secp384r1 key
  // is in row 1 and gives '1' + 2 + 1 = '4', so its magic is ECS4 or ECK4.
  const auto digit = static_cast<char>('1' + 2 * (row - kCngCurves) + include_private);
  const uint32_t size = GetSize();
  out = Concat("EC", for_key_agreement ? 'K' : 'S', digit);
  StoreLe(out.Extend(sizeof size).data(), size);
  out.Append(FitInteger(public_x, size));
  out.Append(FitInteger(public_y, size));
  if (include_private) out.Append(FitInteger(private_scalar, size));
  return Status::Ok();
}

Status EcKey::ImportCngBlob(std::string_view blob) {
  if (blob.size() < kCngHeaderSize) return error::kEcInvalidParameter;
  // The parity of the digit character is that of the digit: '2' is 50, even, hence private.
  const bool is_private = ByteAt(blob, 3) % 2 == 0;
  blob.remove_prefix(kCngHeaderSize);
  // The curve comes from the length of the body, three numbers for a private key and two for a
  // public one: 96 private bytes give 96 / 3 = 32, which is secp256r1.
  const size_t size = blob.size() / (is_private ? 3 : 2);
  for (const CurveId id : kCngCurves) {
    if (static_cast<size_t>(GetCurveSize(id)) != size) continue;
    curve_id = id;
    public_x = blob.substr(0, size);
    public_y = blob.substr(size, size);
    if (is_private) private_scalar = blob.substr(2 * size, size);
    return Status::Ok();
  }
  return error::kEcInvalidParameter;
}

bool EcKey::Validate(bool full) const {
  if (curve_id == CurveId::kUnknown || (!HasPrivateKey() && !HasPublicKey())) return false;
  // On a Weierstrass curve the light check ends with a part being present; scalar and point are
  // examined only when `full` is set.
  return IsRawKeyCurve() ? ValidateRawKey(*this, full) : !full || ValidatePointKey(*this);
}

Status EcKey::CompletePublicKey() {
  // Having nothing to derive is a success, so a public key alone, or an empty key, passes through
  // unchanged.
  if (!HasPrivateKey() || HasPublicKey()) return Status::Ok();
  return IsRawKeyCurve() ? DeriveRawPublicKey(*this, raw_public_key) : ComputePublicPoint(*this);
}

Status EcKey::ToX25519(EcKey& out) const {
  if (!IsEd25519()) return error::kEcUnsupportedCurve;
  return ToMontgomery(*this, CurveId::kX25519, EdDsa::Ed25519SecretScalar,
                      EdwardsMath::Ed25519PointToU, out);
}

Status EcKey::ToX448(EcKey& out) const {
  if (!IsEd448()) return error::kEcUnsupportedCurve;
  return ToMontgomery(*this, CurveId::kX448, EdDsa::Ed448SecretScalar, EdwardsMath::Ed448PointToU,
                      out);
}

}  // namespace vellumark
