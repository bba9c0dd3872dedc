#pragma once

#include <string_view>

#include "core/inline_string.h"
#include "crypto/ec/curve_params.h"
#include "crypto/pk/key_base.h"

namespace vellumark {

/// The curves that a key can name.
enum class CurveId {
  kUnknown = -1,
  kSecp256r1,
  kSecp384r1,
  kSecp521r1,
  kEd25519,
  kEd448,
  kX25519,
  kX448,
  kSecp160k1,
  kSecp192k1,
  kSecp224k1,
  kSecp256k1,
  kBrainpoolP160r1,
  kBrainpoolP192r1,
  kBrainpoolP224r1,
  kBrainpoolP256r1,
  kBrainpoolP320r1,
  kBrainpoolP384r1,
  kBrainpoolP512r1,
  kBrainpoolP160t1,
  kBrainpoolP192t1,
  kBrainpoolP224t1,
  kBrainpoolP256t1,
  kBrainpoolP320t1,
  kBrainpoolP384t1,
  kBrainpoolP512t1,
};

inline constexpr int kCurveCount = static_cast<int>(CurveId::kBrainpoolP512t1) + 1;

/// A key on any curve. On a Weierstrass curve it is a scalar and two coordinates, all big-endian;
/// on the raw-key curves it is the byte strings of RFC 8032 or RFC 7748. The fields of the other
/// family are ignored.
class EcKey : public KeyBase {
 public:
  EcKey() : KeyBase(KeyKind::kEc) {}

  // The catalogue. What is not in it gives -1, "" or kUnknown.

  /// The bytes of a coordinate or a raw key.
  static int GetCurveSize(CurveId id);
  static int GetBits(CurveId id);
  /// The index of the curve's CurveParams.
  static int GetInternalIndex(CurveId id);
  /// Weierstrass curves only.
  static CurveId GetCurveIdFromInternalIndex(int index);
  static std::string_view GetCurveName(CurveId id);
  static std::string_view GetCurveOid(CurveId id);
  static CurveId GetCurveIdFromOid(std::string_view oid);
  /// Ignores case, and also knows the SSH names "nistp256", "nistp384" and "nistp521".
  static CurveId GetCurveIdFromName(std::string_view name);

  /// Adds or drops leading zero bytes to reach `size`. A value that needs more stays longer.
  static ByteString FitInteger(std::string_view value, size_t size);

  /// Replaces `key` by a new pair.
  static Status Generate(CurveId id, EcKey& key);

  bool IsEd25519() const { return curve_id == CurveId::kEd25519; }
  bool IsEd448() const { return curve_id == CurveId::kEd448; }
  bool IsX25519() const { return curve_id == CurveId::kX25519; }
  bool IsX448() const { return curve_id == CurveId::kX448; }
  bool IsEdDsa() const { return IsEd25519() || IsEd448(); }
  bool IsCurve25519Family() const { return IsEd25519() || IsX25519(); }
  bool IsCurve448Family() const { return IsEd448() || IsX448(); }
  bool IsRawKeyCurve() const { return IsCurve25519Family() || IsCurve448Family(); }
  bool IsSecCurve() const;
  bool IsBrainpool() const;
  int GetSize() const { return GetCurveSize(curve_id); }
  int GetBits() const { return GetBits(curve_id); }
  int GetInternalIndex() const { return GetInternalIndex(curve_id); }
  std::string_view GetOid() const { return GetCurveOid(curve_id); }
  /// An unknown OID gives kFailed and leaves the curve kUnknown.
  Status SetCurveByOid(std::string_view oid);
  /// Null for an unknown curve.
  const CurveParams* GetCurveParams() const;

  void Reset() { *this = EcKey(); }
  /// Without `include_private`, this key's own private part stays as it is.
  void Assign(const EcKey& other, bool include_private);

  bool HasPrivateKey() const { return !GetPrivateKeyBytes().empty(); }
  bool HasPublicKey() const;
  const ByteString& GetPrivateKeyBytes() const {
    return IsRawKeyCurve() ? raw_private_key : private_scalar;
  }

  /// The SEC 1 encodings. Anything but a point on the curve, or the point at infinity, is refused
  /// with kEcInvalidKey.
  Status EncodePublicPoint(bool compressed, ByteString& out) const;
  Status SetPublicPoint(std::string_view encoded);

  /// BCRYPT_ECCKEY_BLOB, for the three NIST curves.
  Status ExportCngBlob(bool include_private, bool for_key_agreement, ByteString& out) const;
  Status ImportCngBlob(std::string_view blob);

  /// Whether a part is present and raw keys have their size. `full` also checks the ranges, the
  /// curve equation, and that the two parts belong together.
  bool Validate(bool full) const;
  /// Derives a missing public part from the private one, if there is one.
  Status CompletePublicKey();

  /// The maps of RFC 7748 section 4, from an Ed25519 and an Ed448 key.
  Status ToX25519(EcKey& out) const;
  Status ToX448(EcKey& out) const;

  CurveId curve_id = CurveId::kSecp256r1;
  ByteString private_scalar;
  ByteString public_x;
  ByteString public_y;
  ByteString raw_public_key;
  ByteString raw_private_key;
};

}  // namespace vellumark
