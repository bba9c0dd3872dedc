/*
 * Reads public and private keys from DER into an AsymmetricKey. The work runs in two steps:
 * ReadKeyAlgorithm sets the kind from the OID and fills in the curve or domain parameters, then a
 * reader chosen by that kind takes the key values. The order matters, because the second step
 * relies on the kind and, for curve keys, on the curve being set. A failed read can leave the
 * output partly filled, and RefusedPrivateKeyType makes use of that.
 */
#include "asn1/der/der_fields.h"
#include "asn1/der/oids.h"
#include "crypto/ec/curve_params.h"
#include "x509/key_codec.h"

namespace vellumark {
namespace {

using Kind = AsymmetricKey::Kind;

// The first octet of a SEC 1 point that is followed by both coordinates in full.
constexpr char kUncompressedPoint = 4;

// X25519 and X448 share the kind of the Ed curves, since their keys are raw octets as well.
// RSASSA-PSS counts as RSA here; ParsePrivateKeyInfo refuses it later by its OID.
Kind KindOf(std::string_view algorithm) {
  if (algorithm == oid::kRsaEncryption || algorithm == oid::kRsaPss) return Kind::kRsa;
  if (algorithm == oid::kDsa) return Kind::kDsa;
  if (algorithm == oid::kEcPublicKey) return Kind::kEc;
  const bool raw = algorithm == oid::kEd25519 || algorithm == oid::kEd448 ||
                   algorithm == oid::kX25519 || algorithm == oid::kX448;
  return raw ? Kind::kEdwards : Kind::kNone;
}

// Fills the values in the order of the list, which has to be their order in the DER. The content
// octets are kept as they stand: a 2048-bit modulus with its top bit set comes out as 257 octets,
// the first of them 00.
Status ReadValues(DerFields& fields, std::initializer_list<ByteString*> values) {
  for (ByteString* value : values) VM_TRY(fields.ReadContent(*value));
  return Status::Ok();
}

/// Reads a key's AlgorithmIdentifier: its OID, and its domain parameters into the key.
Status ReadKeyAlgorithm(DerFields& fields, ByteString& algorithm_oid, AsymmetricKey& key) {
  DerFields algorithm, parameters;
  VM_TRY(fields.Enter(algorithm));
  VM_TRY(algorithm.ReadOid(algorithm_oid));
  key.kind = KindOf(algorithm_oid);
  switch (key.kind) {
    case Kind::kDsa:
      VM_TRY(algorithm.Enter(parameters));
      return ReadValues(parameters, {&key.dsa_key.p, &key.dsa_key.q, &key.dsa_key.g});
    case Kind::kEc:
      // The element is passed on whole, because its tag tells a named curve from explicit
      // parameters.
      return X509Codec::ParseEcParameters(algorithm.Peek(), key.ec_key);
    case Kind::kEdwards:
      // These algorithms have no parameters; the OID itself names the curve.
      return key.ed_key.SetCurveByOid(algorithm_oid);
    default:
      return Status::Ok();
  }
}

// `bits` is what the BIT STRING holds, and its form depends on the kind: a SEQUENCE for RSA, a
// bare INTEGER for DSA, an encoded point for EC and raw octets for the rest. That is why RSA uses
// Open and DSA uses OpenContent. The default branch stands for kEdwards, since ParsePublicKeyInfo
// returns earlier for kNone.
Status ReadPublicValues(std::string_view bits, AsymmetricKey& key) {
  DerFields fields;
  switch (key.kind) {
    case Kind::kRsa:
      VM_TRY(fields.Open(bits));
      return ReadValues(fields, {&key.rsa_key.n, &key.rsa_key.e});
    case Kind::kDsa:
      VM_TRY(fields.OpenContent(bits));
      return fields.ReadUnsignedInteger(key.dsa_key.y);
    case Kind::kEc:
      return key.ec_key.SetPublicPoint(bits);
    default:
      key.ed_key.raw_public_key = bits;
      return Status::Ok();
  }
}

/// prime-field, ANSI X9.62.
constexpr std::string_view kPrimeField = "1.2.840.10045.1.1";

// SpecifiedECDomain, SEC 1 appendix C.2.
Status ReadExplicitCurve(DerFields& domain, EcKey& out) {
  DerFields field, curve;
  ByteString field_type, p, a, b, base, order;
  // The version comes first and is not checked.
  VM_TRY(domain.Skip());
  VM_TRY(domain.Enter(field));
  VM_TRY(field.ReadOid(field_type));
  if (field_type != kPrimeField) return error::kDerMalformed;
  VM_TRY(field.ReadUnsignedInteger(p));
  VM_TRY(domain.Enter(curve));
  // A seed may follow these two in the curve; it is left unread, and SetExplicit below gets an
  // empty one.
  VM_TRY(ReadValues(curve, {&a, &b}));
  VM_TRY(domain.ReadContent(base));
  VM_TRY(domain.ReadUnsignedInteger(order));
  // SEC 1 lets the cofactor be left out, but only a named curve is taken here (RFC 5480 section
  // 2.1.1), so every parameter must be that curve's, the cofactor too: a key that leaves it out
  // or gives another claims a group that it is not in, and an ECDH peer could steer the secret.
  ByteString cofactor;
  if (domain.NextTag() != der_tag::kInteger) return error::kDerMalformed;
  VM_TRY(domain.ReadContent(cofactor));
  if (base.empty() || base[0] != kUncompressedPoint) return error::kDerMalformed;

  // For a 256-bit curve the base point has 65 octets: the 04, then 32 for x and 32 for y. An even
  // length does not split this way: 64 gives a size of 31, and 1 + 62 is not 64, so the point is
  // refused below.
  const size_t size = (base.size() - 1) / 2;
  const std::string_view x = base.view().substr(1, size), y = base.view().substr(1 + size, size);
  if (base.size() != 1 + 2 * size) return error::kDerMalformed;
  CurveParams params;
  params.SetExplicit(p, a, b, x, y, /*curve_seed=*/{}, order, /*cofactor=*/0);
  // The cofactor was passed as 0 above, so params.h does not come from the key and can be compared
  // with what the key states.
  if (cofactor.size() != 1 || params.h <= 0 || ByteAt(cofactor, 0) != params.h) {
    return error::kDerMalformed;
  }
  out.curve_id = EcKey::GetCurveIdFromInternalIndex(params.GetIndex());
  return out.IsSecCurve() ? Status::Ok() : error::kDerMalformed;
}

Status ReadRsaPrivateKey(std::string_view der, RsaKey& key) {
  DerFields fields;
  VM_TRY(fields.Open(der));
  // Skips the version; the eight INTEGERs after it stand in the order of the list.
  VM_TRY(fields.Skip());
  VM_TRY(
      ReadValues(fields, {&key.n, &key.e, &key.d, &key.p, &key.q, &key.dp, &key.dq, &key.q_inv}));
  return key.RecomputeCrt();
}

// RFC 5915. The curve is that of the algorithm, whatever [0] says.
Status ReadEcPrivateKey(std::string_view der, EcKey& key) {
  DerFields fields, wrapper;
  VM_TRY(fields.Open(der));
  VM_TRY(fields.Skip());
  VM_TRY(fields.ReadContent(key.private_scalar));
  while (!fields.empty() && fields.NextTag() != der_tag::Context(1)) VM_TRY(fields.Skip());
  // The public point is optional, so a key without it is accepted and the point stays unset.
  if (fields.empty()) return Status::Ok();
  ByteString point;
  VM_TRY(fields.Enter(wrapper));
  VM_TRY(wrapper.ReadBitString(point));
  return key.SetPublicPoint(point);
}

// `der` is itself the one element to read: the INTEGER x of a DSA key, or the inner OCTET STRING
// of an Edwards key. An Ed25519 key is wrapped twice, 04 22 04 20 and then its 32 octets; the
// caller has removed the outer pair.
Status ReadSingleValue(std::string_view der, ByteString& value) {
  DerFields fields;
  VM_TRY(fields.OpenContent(der));
  return fields.ReadContent(value);
}

/// Reads what follows the private key in a OneAsymmetricKey (RFC 8410 section 7).
Status ReadEdwardsOptions(DerFields& fields, AsymmetricKey& key) {
  while (!fields.empty()) {
    const uint8_t tag = fields.NextTag();
    // The constructed [0] with the attributes is A0 and passes the test; the primitive [1] with
    // the public key is 81, which the mask turns into 80. Peek does not move on, so the
    // ReadContent below consumes the element in either case.
    if ((tag & der_tag::Context(0)) == der_tag::Context(0)) {
      VM_TRY(X509Codec::ParseAttributeValues(fields.Peek(), key.attributes));
    }
    std::string_view content;
    VM_TRY(fields.ReadContent(content));
    if (tag != der_tag::ContextPrimitive(1)) continue;
    // Some writers leave out the unused-bits octet of this BIT STRING.
    const auto size = static_cast<size_t>(key.ed_key.GetSize());
    // With a key size of 32, content of 33 octets loses its first one and content of 32 is taken
    // whole; other lengths are refused.
    if (content.size() == size + 1) content.remove_prefix(1);
    if (content.size() != size) return error::kDerMalformed;
    key.ed_key.raw_public_key = content;
  }
  return Status::Ok();
}

}  // namespace

std::string_view PublicKeyInfo::GetAlgorithmName() const {
  // Indexed by the value of Kind, so the names have to stay in the order of that enum, and a new
  // kind needs an entry here.
  constexpr std::string_view kNames[] = {"Unknown", "RSA", "DSA", "IdEcPublicKey", "EdDSA"};
  return kNames[static_cast<int>(KindOf(algorithm.oid))];
}

Status X509Codec::ParsePublicKeyInfo(std::string_view der, PublicKeyInfo& out) {
  out = {};
  DerFields fields;
  VM_TRY(fields.Open(der));
  if (fields.size() != 2) return error::kDerIncomplete;
  VM_TRY(ReadKeyAlgorithm(fields, out.algorithm.oid, out.key));
  // Succeeds without having read the key bits, so callers have to check the kind before they use
  // the key.
  if (out.key.kind == Kind::kNone) return Status::Ok();
  ByteString bits;
  VM_TRY(fields.ReadBitString(bits));
  return ReadPublicValues(bits, out.key);
}

std::string_view X509Codec::RefusedPrivateKeyType(std::string_view der) {
  PrivateKeyInfo info;
  // Works because ParsePrivateKeyInfo stores the OID in info.algorithm before it refuses the key.
  // Clearing the output on failure there would break this.
  const bool read = ParsePrivateKeyInfo(der, info).ok();
  return !read && info.algorithm == oid::kRsaPss ? "RSASSA-PSS" : "";
}

Status X509Codec::ParsePrivateKeyInfo(std::string_view der, PrivateKeyInfo& out) {
  out = {};
  AsymmetricKey& key = out.key;
  DerFields fields;
  VM_TRY(fields.Open(der));
  VM_TRY(fields.ReadInt(out.version));
  VM_TRY(ReadKeyAlgorithm(fields, out.algorithm, key));
  if (key.kind == Kind::kNone || out.algorithm == oid::kRsaPss) return error::kDerMalformed;

  std::string_view inner;
  VM_TRY(fields.ReadContent(inner));
  if (key.kind == Kind::kRsa) {
    VM_TRY(ReadRsaPrivateKey(inner, key.rsa_key));
    // What is left after an RSA key is taken as its attributes. For EC keys any such fields are
    // not read.
    if (!fields.empty()) VM_TRY(ParseAttributeValues(fields.Peek(), key.attributes));
  } else if (key.kind == Kind::kEc) {
    VM_TRY(ReadEcPrivateKey(inner, key.ec_key));
  } else if (key.kind == Kind::kDsa) {
    VM_TRY(ReadSingleValue(inner, key.dsa_key.x));
    VM_TRY(key.CompleteKey());
  } else {
    VM_TRY(ReadSingleValue(inner, key.ed_key.raw_private_key));
    VM_TRY(ReadEdwardsOptions(fields, key));
    // Runs after ReadEdwardsOptions, so that a public key carried in the file is already in place.
    VM_TRY(key.CompleteKey());
  }
  // The reads above also accept empty values, so this last check is what ensures that a private
  // key is really there.
  return key.HasPrivateKey() ? Status::Ok() : error::kDerIncomplete;
}

Status X509Codec::ParseEcParameters(std::string_view der, EcKey& out) {
  // Has to come first, since the tests below read the first octet.
  if (der.empty()) return error::kDerIncomplete;
  DerFields fields;
  if (ByteAt(der, 0) == der_tag::kSequence) {
    VM_TRY(fields.Open(der));
    return ReadExplicitCurve(fields, out);
  }
  if (ByteAt(der, 0) != der_tag::kOid) return error::kDerMalformed;
  ByteString curve;
  // `der` is the OID element itself with no SEQUENCE around it, hence OpenContent and not Open.
  VM_TRY(fields.OpenContent(der));
  VM_TRY(fields.ReadOid(curve));
  return out.SetCurveByOid(curve);
}

Status X509Codec::ParseAttributeValues(std::string_view der,
                                       ObjectArray<AsymmetricKey::Attribute>& out) {
  DerFields attributes;
  VM_TRY(attributes.Open(der));
  while (!attributes.empty()) {
    DerFields attribute, values;
    AsymmetricKey::Attribute pair;
    VM_TRY(attributes.Enter(attribute));
    VM_TRY(attribute.ReadOid(pair.name));
    VM_TRY(attribute.Enter(values));
    // Further values in the SET are ignored. An empty SET still adds the attribute, with an empty
    // value.
    if (!values.empty()) VM_TRY(values.ReadContent(pair.value));
    out.push_back(std::move(pair));
  }
  return Status::Ok();
}

}  // namespace vellumark
