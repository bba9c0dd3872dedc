/*
 * Inspects, completes, copies, compares and generates keys of several families, with `kind`
 * selecting which of the embedded key structures is in use. The getters work on the caller's copy
 * and leave the stored key as it was, whereas CompleteKey changes it in place. ExtractPublicKey
 * relies on those getters to drop the private parts. Attributes are a separate list of names and
 * values that takes no part in comparison or extraction.
 */
#include "x509/asymmetric_key.h"

#include <algorithm>
#include <initializer_list>

#include "core/number_util.h"
#include "core/string_util.h"
#include "crypto/errors.h"
#include "crypto/provider/crypto_provider.h"

namespace vellumark {
namespace {

using Kind = AsymmetricKey::Kind;

template <typename Key>
bool SameNumbers(const Key& a, const Key& b, std::initializer_list<ByteString Key::*> values) {
  // Numbers are compared by value, so 00 A1 equals A1: encodings differ in whether they pad. The
  // list may name private fields, hence the constant-time comparison.
  return std::all_of(values.begin(), values.end(), [&](ByteString Key::*value) {
    return ConstantTimeEquals(StripLeadingZeros(a.*value), StripLeadingZeros(b.*value));
  });
}

constexpr struct {
  // Matched without regard to case by GenerateKey.
  std::string_view name;
  CurveId curve;
} kKeyAlgorithms[] = {
    {"ECDSA_P256", CurveId::kSecp256r1},
    {"ECDSA_P384", CurveId::kSecp384r1},
    {"ECDSA_P521", CurveId::kSecp521r1},
    {"ECDSA_SECP160K1", CurveId::kSecp160k1},
    {"ECDSA_SECP192K1", CurveId::kSecp192k1},
    {"ECDSA_SECP224K1", CurveId::kSecp224k1},
    {"ECDSA_SECP256K1", CurveId::kSecp256k1},
    {"ECDSA_BRAINPOOLP160R1", CurveId::kBrainpoolP160r1},
    {"ECDSA_BRAINPOOLP192R1", CurveId::kBrainpoolP192r1},
    {"ECDSA_BRAINPOOLP224R1", CurveId::kBrainpoolP224r1},
    {"ECDSA_BRAINPOOLP256R1", CurveId::kBrainpoolP256r1},
    {"ECDSA_BRAINPOOLP320R1", CurveId::kBrainpoolP320r1},
    {"ECDSA_BRAINPOOLP384R1", CurveId::kBrainpoolP384r1},
    {"ECDSA_BRAINPOOLP512R1", CurveId::kBrainpoolP512r1},
    {"ECDSA_BRAINPOOLP160T1", CurveId::kBrainpoolP160t1},
    {"ECDSA_BRAINPOOLP192T1", CurveId::kBrainpoolP192t1},
    {"ECDSA_BRAINPOOLP224T1", CurveId::kBrainpoolP224t1},
    {"ECDSA_BRAINPOOLP256T1", CurveId::kBrainpoolP256t1},
    {"ECDSA_BRAINPOOLP320T1", CurveId::kBrainpoolP320t1},
    {"ECDSA_BRAINPOOLP384T1", CurveId::kBrainpoolP384t1},
    {"ECDSA_BRAINPOOLP512T1", CurveId::kBrainpoolP512t1},
    {"Ed25519", CurveId::kEd25519},
    {"Ed448", CurveId::kEd448},
};

}  // namespace

bool AsymmetricKey::HasPrivateKey() const {
  switch (kind) {
    case Kind::kRsa:
      return rsa_key.HasPrivateKey();
    case Kind::kDsa:
      return dsa_key.HasPrivateKey();
    case Kind::kEc:
      return ec_key.HasPrivateKey();
    case Kind::kEdwards:
      return ed_key.HasPrivateKey();
    default:
      return false;
  }
}

// A key of no known kind has nothing to complete, which counts as success.
Status AsymmetricKey::CompleteKey() {
  switch (kind) {
    case Kind::kRsa:
      return CryptoProvider::CompleteRsaKey(rsa_key);
    case Kind::kDsa:
      return dsa_key.CompletePublicKey();
    case Kind::kEc:
      return CryptoProvider::CompleteEcKey(ec_key);
    case Kind::kEdwards:
      return CryptoProvider::CompleteEcKey(ed_key);
    default:
      return Status::Ok();
  }
}

Status AsymmetricKey::GetRsaKey(RsaKey& out, bool public_only) const {
  if (kind != Kind::kRsa) return error::kFailed;
  // The assignment runs first, so it is the copy in `out` that gets completed.
  if (!public_only) return CryptoProvider::CompleteRsaKey(out = rsa_key);
  // Removes private numbers that `out` may hold from earlier use; only the modulus and exponent
  // are then filled in.
  out.Clear();
  out.n = rsa_key.n;
  out.e = rsa_key.e;
  return Status::Ok();
}

Status AsymmetricKey::GetDsaKey(DsaKey& out, bool public_only) const {
  if (kind != Kind::kDsa) return error::kFailed;
  out = dsa_key;
  // Must come before `x` is cleared, since the public value can be computed from it. A key stored
  // with only its private number thus still yields a public one.
  const Status status = out.CompletePublicKey();
  // Done even when completion failed, so a caller who asked for the public part never receives
  // `x`.
  if (public_only) out.x.Clear();
  return status;
}

// Serves both curve families, which share the EcKey type but are stored in separate members.
Status AsymmetricKey::GetEcKey(EcKey& out, bool public_only) const {
  if (kind != Kind::kEc && kind != Kind::kEdwards) return error::kFailed;
  out = kind == Kind::kEc ? ec_key : ed_key;
  const Status status = CryptoProvider::CompleteEcKey(out);
  // The private key can be held in two forms, as a scalar and as raw bytes, and both have to go.
  // As with DSA, this follows completion and does not depend on its success.
  if (public_only) {
    out.private_scalar.Clear();
    out.raw_private_key.Clear();
  }
  return status;
}

Status AsymmetricKey::ExtractPublicKey(AsymmetricKey& out) const {
  // Set even if the extraction then fails. Key structures of other kinds and the attributes in
  // `out` are left untouched.
  out.kind = kind;
  switch (kind) {
    case Kind::kRsa:
      return GetRsaKey(out.rsa_key, /*public_only=*/true);
    case Kind::kDsa:
      return GetDsaKey(out.dsa_key, /*public_only=*/true);
    case Kind::kEc:
      return GetEcKey(out.ec_key, /*public_only=*/true);
    case Kind::kEdwards:
      return GetEcKey(out.ed_key, /*public_only=*/true);
    default:
      return Status::Ok();
  }
}

// Private numbers count too, so a key pair differs from its own public half; to compare only
// public parts, run ExtractPublicKey on both first. Nothing is completed beforehand: an RSA key
// stored without its CRT values differs from the same key with them.
bool AsymmetricKey::Equals(const AsymmetricKey& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case Kind::kRsa:
      return SameNumbers(rsa_key, other.rsa_key,
                         {&RsaKey::n, &RsaKey::e, &RsaKey::d, &RsaKey::p, &RsaKey::q, &RsaKey::dp,
                          &RsaKey::dq, &RsaKey::q_inv});
    case Kind::kDsa:
      return SameNumbers(dsa_key, other.dsa_key,
                         {&DsaKey::p, &DsaKey::q, &DsaKey::g, &DsaKey::y, &DsaKey::x});
    case Kind::kEc:
      return ec_key.curve_id == other.ec_key.curve_id &&
             SameNumbers(ec_key, other.ec_key,
                         {&EcKey::public_x, &EcKey::public_y, &EcKey::private_scalar});
    case Kind::kEdwards:
      // Raw Edwards keys are fixed-length strings and not padded numbers, so no zeros are
      // stripped.
      return ed_key.curve_id == other.ed_key.curve_id &&
             ed_key.raw_public_key == other.ed_key.raw_public_key &&
             ConstantTimeEquals(ed_key.raw_private_key, other.ed_key.raw_private_key);
    default:
      // Two keys of no known kind are not equal, even to themselves.
      return false;
  }
}

// The first match wins. A missing attribute and an empty one look the same to the caller.
std::string_view AsymmetricKey::GetAttribute(std::string_view name) const {
  for (const Attribute& attribute : attributes) {
    if (attribute.name == name) return attribute.value;
  }
  return "";
}

// Does not look for an existing entry, so a name can occur more than once.
void AsymmetricKey::AddAttribute(std::string_view name, std::string_view value) {
  attributes.push_back({name, value});
}

void AsymmetricKey::SetAttribute(std::string_view name, std::string_view value) {
  for (Attribute& attribute : attributes) {
    // Only the first entry of that name changes; later ones keep their values, but GetAttribute
    // does not reach them.
    if (attribute.name == name) return attribute.value.Assign(value);
  }
  AddAttribute(name, value);
}

// `bits` matters for RSA and DSA only, as a curve name fixes the size.
Status X509Codec::GenerateKey(std::string_view algorithm, int bits, AsymmetricKey& key) {
  if (EqualsNoCase(algorithm, "RSA")) {
    VM_TRY(CryptoProvider::GenerateRsaKey(bits, key.rsa_key));
    // Set after generation succeeds, here and below, so a failure leaves the previous `kind` in
    // place.
    key.kind = Kind::kRsa;
    return Status::Ok();
  }
  if (EqualsNoCase(algorithm, "DSA")) {
    VM_TRY(CryptoProvider::GenerateDsaKey(bits, key.dsa_key));
    key.kind = Kind::kDsa;
    return Status::Ok();
  }
  for (const auto& row : kKeyAlgorithms) {
    if (!EqualsNoCase(algorithm, row.name)) continue;
    // The two Edwards curves share the table with the others but need their own member and `kind`,
    // by which all the methods above find the key.
    const bool edwards = row.curve == CurveId::kEd25519 || row.curve == CurveId::kEd448;
    VM_TRY(CryptoProvider::GenerateEcKey(row.curve, edwards ? key.ed_key : key.ec_key));
    key.kind = edwards ? Kind::kEdwards : Kind::kEc;
    return Status::Ok();
  }
  return error::kUnknownAlgorithm;
}

}  // namespace vellumark
