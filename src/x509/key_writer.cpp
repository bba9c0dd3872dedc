/*
 * Writes keys as DER: the public and private key containers with their algorithm identifier, and
 * the bare RSA and EC structures that can also be written alone. Each container function first
 * derives a working key from the caller's, then writes the algorithm and the key body, both chosen
 * by the key's kind. Output is appended to the caller's buffer, and an error midway can leave an
 * element open there, so the buffer is of use only after an ok status.
 */
#include <algorithm>

#include "asn1/der/der_buffer.h"
#include "asn1/der/oids.h"
#include "x509/errors.h"
#include "x509/key_codec.h"

namespace vellumark::X509Codec {
namespace {

using Kind = AsymmetricKey::Kind;

constexpr int kEcPrivateKeyVersion = 1;

// The order of the list is the order on the wire, for DSA parameters and RSA key bodies alike.
Status WriteIntegers(std::initializer_list<std::string_view> values, DerBuffer& out) {
  out.BeginConstructed(der_tag::kSequence);
  for (const std::string_view value : values) VM_TRY(out.AppendUnsignedInteger(value));
  out.EndConstructed();
  return Status::Ok();
}

Status WriteKeyAlgorithm(const AsymmetricKey& key, DerBuffer& out) {
  out.BeginConstructed(der_tag::kSequence);
  if (key.kind == Kind::kRsa) {
    VM_TRY(out.AppendOid(oid::kRsaEncryption));
    // RSA carries an explicit NULL as its parameters, whereas the Edwards branch ends after the
    // OID with no parameters at all.
    out.AppendEmpty(der_tag::kNull);
  } else if (key.kind == Kind::kDsa) {
    VM_TRY(out.AppendOid(oid::kDsa));
    VM_TRY(WriteIntegers({key.dsa_key.p, key.dsa_key.q, key.dsa_key.g}, out));
  } else if (key.kind == Kind::kEc) {
    VM_TRY(out.AppendOid(oid::kEcPublicKey));
    VM_TRY(out.AppendOid(key.ec_key.GetOid()));
  } else {
    VM_TRY(out.AppendOid(key.ed_key.GetOid()));
  }
  out.EndConstructed();
  return Status::Ok();
}

Status WritePublicValues(const AsymmetricKey& key, DerBuffer& out) {
  switch (key.kind) {
    case Kind::kRsa:
      return EncodeRsaPublicKey(key.rsa_key, out);
    case Kind::kDsa:
      return out.AppendUnsignedInteger(key.dsa_key.y);
    case Kind::kEc: {
      if (!key.ec_key.HasPublicKey()) return error::kNoPrivateKey;
      ByteString point;
      VM_TRY(key.ec_key.EncodePublicPoint(/*compressed=*/false, point));
      // The point goes in as bare octets, because the BIT STRING added by EncodePublicKeyInfo
      // holds the point itself and no inner DER element.
      out.Append(point);
      return Status::Ok();
    }
    case Kind::kEdwards:
      if (!key.ed_key.IsEdDsa()) return error::kFailed;
      out.Append(key.ed_key.raw_public_key);
      return key.ed_key.raw_public_key.empty() ? error::kNoPrivateKey : Status::Ok();
    default:
      return error::kFailed;
  }
}

Status WritePrivateValues(const AsymmetricKey& key, DerBuffer& out) {
  switch (key.kind) {
    case Kind::kRsa:
      return EncodeRsaPrivateKey(key.rsa_key, out);
    case Kind::kDsa:
      return out.AppendUnsignedInteger(key.dsa_key.x);
    case Kind::kEc:
      // The curve is already named in the algorithm identifier, so it is not repeated inside the
      // key.
      return EncodeEcPrivateKey(key.ec_key, /*name_curve=*/false, out);
    default:
      // Without the public key of RFC 5958, which OpenSSL 3.0 refuses.
      out.AppendPrimitive(key.ed_key.raw_private_key, der_tag::kOctetString);
      return Status::Ok();
  }
}

}  // namespace

Status EncodePublicKeyInfo(const AsymmetricKey& key, DerBuffer& out) {
  AsymmetricKey public_key;
  DerBuffer values;
  VM_TRY(key.ExtractPublicKey(public_key));
  // The body is built in a buffer of its own because AppendBitString takes finished octets. A key
  // that lacks its public values thus fails before anything reaches out.
  VM_TRY(WritePublicValues(public_key, values));
  out.BeginConstructed(der_tag::kSequence);
  VM_TRY(WriteKeyAlgorithm(public_key, out));
  out.AppendBitString(values.view());
  out.EndConstructed();
  return Status::Ok();
}

Status EncodePrivateKeyInfo(const AsymmetricKey& key, DerBuffer& out) {
  AsymmetricKey complete = key;
  // Completion runs on the copy, as the caller's key is const. A key that cannot be completed is
  // reported just like one with no private part.
  if (!complete.HasPrivateKey() || !complete.CompleteKey().ok()) return error::kNoPrivateKey;
  out.BeginConstructed(der_tag::kSequence);
  out.AppendInt32(0);
  VM_TRY(WriteKeyAlgorithm(complete, out));
  // The OCTET STRING is opened like a constructed element so that the nested key structure becomes
  // its content.
  out.BeginConstructed(der_tag::kOctetString);
  VM_TRY(WritePrivateValues(complete, out));
  out.EndConstructed();
  out.EndConstructed();
  return Status::Ok();
}

Status EncodeRsaPublicKey(const RsaKey& key, DerBuffer& out) {
  return WriteIntegers({key.n, key.e}, out);
}

Status EncodeRsaPrivateKey(const RsaKey& key, DerBuffer& out) {
  // The explicit length makes this one zero octet. Without it the view would be empty and the
  // check below would refuse every key.
  constexpr std::string_view kVersion("\0", 1);
  const std::initializer_list<std::string_view> values = {kVersion, key.n,  key.e,  key.d,    key.p,
                                                          key.q,    key.dp, key.dq, key.q_inv};
  // One missing component, such as a CRT value, refuses the key before anything is written.
  if (std::find(values.begin(), values.end(), "") != values.end()) return error::kNoPrivateKey;
  return WriteIntegers(values, out);
}

Status EncodeEcPrivateKey(const EcKey& key, bool name_curve, DerBuffer& out) {
  if (key.private_scalar.empty()) return error::kNoPrivateKey;
  // This must precede the cast below, where a negative size would turn into a huge width.
  if (key.GetSize() < 0) return error::kFailed;
  out.BeginConstructed(der_tag::kSequence);
  out.AppendInt32(kEcPrivateKeyVersion);
  out.AppendPrimitive(EcKey::FitInteger(key.private_scalar, static_cast<size_t>(key.GetSize())),
                      der_tag::kOctetString);
  if (name_curve) {
    out.BeginConstructed(der_tag::Context(0));
    VM_TRY(out.AppendOid(key.GetOid()));
    out.EndConstructed();
  }
  if (key.HasPublicKey()) {
    ByteString point;
    VM_TRY(key.EncodePublicPoint(/*compressed=*/false, point));
    out.BeginConstructed(der_tag::Context(1));
    out.AppendBitString(point);
    out.EndConstructed();
  }
  out.EndConstructed();
  return Status::Ok();
}

}  // namespace vellumark::X509Codec
