/*
 * Turns DER and PEM into AsymmetricKey values and back, in the PKCS#8, SubjectPublicKeyInfo and
 * traditional layouts. The readers decode into a local object and move the result to the caller's
 * key as the last step, so a failed read leaves that key as it was. The traditional private
 * readers share one template, which hands over to the PKCS#8 reader when the content turns out to
 * be a PrivateKeyInfo. The writers finish the DER first, and encryption or PEM wrapping is then
 * applied to those bytes.
 */
#include "keys/der_keys.h"

#include "asn1/der/der_buffer.h"
#include "asn1/der/der_fields.h"
#include "keys/key_encryption.h"
#include "x509/key_codec.h"

namespace vellumark::CertKeyUtil {
namespace {

using Kind = AsymmetricKey::Kind;

// The order of the pointers is the order of the INTEGERs in the DER. A failure stops the loop with
// the earlier values already filled in, so callers pass the fields of a temporary key.
Status ReadIntegers(DerFields& fields, std::initializer_list<ByteString*> values) {
  for (ByteString* value : values) VM_TRY(fields.ReadUnsignedInteger(*value));
  return Status::Ok();
}

// The values go out in list order inside one SEQUENCE, so the list must follow the layout of the
// format being written.
Status WriteIntegers(std::initializer_list<std::string_view> values, DerBuffer& out) {
  out.BeginConstructed(der_tag::kSequence);
  for (const std::string_view value : values) VM_TRY(out.AppendUnsignedInteger(value));
  out.EndConstructed();
  return Status::Ok();
}

/// Reads a traditional private key, which starts with a version. `read` takes the other fields.
template <typename Read>
Status ReadTraditional(std::string_view der, Kind kind, AsymmetricKey& key, Read read) {
  DerFields fields;
  VM_TRY(fields.Open(der));
  VM_TRY(fields.Skip());
  // A PrivateKeyInfo has its algorithm SEQUENCE after the version, where a traditional RSA or DSA
  // key has an INTEGER and an EC key an OCTET STRING. The whole of der is then parsed again from
  // its start, and the argument `kind` plays no part in the result.
  if (fields.NextTag() == der_tag::kSequence) return ReadPkcs8Key(der, false, "", key);
  AsymmetricKey result;
  result.kind = kind;
  VM_TRY(read(fields, result));
  key = std::move(result);
  return Status::Ok();
}

// RFC 5915 section 3.
Status ReadEcFields(DerFields& fields, EcKey& key) {
  DerFields wrapper;
  VM_TRY(fields.ReadContent(key.private_scalar));
  // RFC 5915 makes the parameters optional, but here they are the sole source of the curve, so a
  // key without them is refused.
  if (fields.NextTag() != der_tag::Context(0)) return error::kDerIncomplete;
  VM_TRY(fields.Enter(wrapper));
  VM_TRY(X509Codec::ParseEcParameters(wrapper.Peek(), key));
  // The public point is optional. Both ways of getting it come after ParseEcParameters, since a
  // point can be neither computed nor interpreted without the curve.
  if (fields.NextTag() != der_tag::Context(1)) return key.CompletePublicKey();
  ByteString point;
  VM_TRY(fields.Enter(wrapper));
  VM_TRY(wrapper.ReadBitString(point));
  return key.SetPublicPoint(point);
}

ByteString Encoded(const DerBuffer& der, KeyEncoding encoding, std::string_view label) {
  return encoding == KeyEncoding::kPem ? EncodePem(der.view(), label) : ByteString(der.view());
}

}  // namespace

// A private block wins even when a public one stands before it, because the search covers the
// whole text. DecodePem passes binary input through unchanged, so DER that does not contain the
// private label ends up in ReadPublicKeyInfo.
Status ReadPemKey(std::string_view text, AsymmetricKey& key) {
  const bool is_private = text.find(pem_label::kPrivateKey) != std::string_view::npos;
  ByteString der;
  VM_TRY(DecodePem(text, is_private ? pem_label::kPrivateKey : pem_label::kPublicKey, der));
  return is_private ? ReadPkcs8Key(der, false, "", key) : ReadPublicKeyInfo(der, key);
}

Status ReadPkcs8Key(std::string_view der, bool encrypted, std::string_view password,
                    AsymmetricKey& key) {
  ByteString decrypted;
  if (encrypted) VM_TRY(KeyEncryption::DecryptPkcs8(der, password, decrypted));
  PrivateKeyInfo info;
  // The parser gets a view of `decrypted`, which is why that buffer is declared outside the
  // branch. It can end in cipher padding, which decryption leaves on and which counts as bytes
  // after the structure.
  VM_TRY(X509Codec::ParsePrivateKeyInfo(encrypted ? decrypted.view() : der, info));
  key = std::move(info.key);
  return Status::Ok();
}

Status ReadPublicKeyInfo(std::string_view der, AsymmetricKey& key) {
  PublicKeyInfo info;
  VM_TRY(X509Codec::ParsePublicKeyInfo(der, info));
  key = std::move(info.key);
  return Status::Ok();
}

Status ReadRsaKeyDer(std::string_view der, AsymmetricKey& key) {
  return ReadTraditional(der, Kind::kRsa, key, [](DerFields& fields, AsymmetricKey& out) {
    RsaKey& k = out.rsa_key;
    // PKCS#1 order: modulus, exponents, primes, then the CRT values. ReadTraditional has already
    // skipped the version before them.
    return ReadIntegers(fields, {&k.n, &k.e, &k.d, &k.p, &k.q, &k.dp, &k.dq, &k.q_inv});
  });
}

Status ReadDsaKeyDer(std::string_view der, AsymmetricKey& key) {
  return ReadTraditional(der, Kind::kDsa, key, [](DerFields& fields, AsymmetricKey& out) {
    DsaKey& k = out.dsa_key;
    // The public y stands before the private x.
    return ReadIntegers(fields, {&k.p, &k.q, &k.g, &k.y, &k.x});
  });
}

Status ReadEcKeyDer(std::string_view der, AsymmetricKey& key) {
  return ReadTraditional(der, Kind::kEc, key, [](DerFields& fields, AsymmetricKey& out) {
    return ReadEcFields(fields, out.ec_key);
  });
}

Status ReadRsaPublicKeyDer(std::string_view der, AsymmetricKey& key) {
  DerFields fields;
  AsymmetricKey result;
  result.kind = Kind::kRsa;
  VM_TRY(fields.Open(der));
  // This form has no version, so n is the first field and nothing is skipped.
  VM_TRY(ReadIntegers(fields, {&result.rsa_key.n, &result.rsa_key.e}));
  key = std::move(result);
  return Status::Ok();
}

Status ReadDsaPublicKeyDer(std::string_view der, AsymmetricKey& key) {
  DerFields fields;
  AsymmetricKey result;
  result.kind = Kind::kDsa;
  DsaKey& k = result.dsa_key;
  VM_TRY(fields.Open(der));
  VM_TRY(ReadIntegers(fields, {&k.p, &k.q, &k.g, &k.y}));
  key = std::move(result);
  return Status::Ok();
}

// `out` is overwritten at once, so after a failure it holds an incomplete key. Whatever stops
// CompleteKey is reported as kNoPrivateKey.
Status CompletePrivateKey(const AsymmetricKey& key, AsymmetricKey& out) {
  out = key;
  if (!out.HasPrivateKey() || !out.CompleteKey().ok()) return error::kNoPrivateKey;
  const RsaKey& rsa = out.rsa_key;
  // CompleteKey can succeed for an RSA key that has d but no primes. Such a key has no q_inv, and
  // the forms that need the CRT values cannot hold it.
  const bool lacks_value =
      out.kind == Kind::kRsa && (rsa.e.empty() || rsa.d.empty() || rsa.q_inv.empty());
  return lacks_value ? error::kNoPrivateKey : Status::Ok();
}

Status ExportPublicKey(const AsymmetricKey& key, KeyEncoding encoding, ByteString& out) {
  if (key.kind == Kind::kNone) return error::kUnsupportedKeyFormat;
  DerBuffer der;
  VM_TRY(X509Codec::EncodePublicKeyInfo(key, der));
  out = Encoded(der, encoding, pem_label::kPublicKey);
  return Status::Ok();
}

Status ExportPrivateKeyPkcs8(const AsymmetricKey& key, KeyEncoding encoding, ByteString& out) {
  DerBuffer der;
  VM_TRY(X509Codec::EncodePrivateKeyInfo(key, der));
  out = Encoded(der, encoding, pem_label::kPrivateKey);
  return Status::Ok();
}

Status WritePkcs8Pem(const AsymmetricKey& key, std::string_view password, ByteString& out) {
  if (password.empty()) return ExportPrivateKeyPkcs8(key, KeyEncoding::kPem, out);
  ByteString der;
  // Encryption covers the binary PrivateKeyInfo, and its result is what goes into PEM, so the
  // inner export is DER although the output is text.
  VM_TRY(ExportPrivateKeyPkcs8(key, KeyEncoding::kDer, der));
  return WriteEncryptedPkcs8(der, password, out);
}

Status WriteTraditionalPem(const AsymmetricKey& key, std::string_view password, ByteString& out) {
  AsymmetricKey complete;
  // Completion comes before the choice of format, so missing private values are reported first. An
  // Edwards key that is complete gets as far as the last branch and gives kUnsupportedKeyFormat.
  VM_TRY(CompletePrivateKey(key, complete));
  DerBuffer der;
  std::string_view label;
  if (key.kind == Kind::kRsa) {
    label = pem_label::kRsaPrivateKey;
    VM_TRY(X509Codec::EncodeRsaPrivateKey(complete.rsa_key, der));
  } else if (key.kind == Kind::kDsa) {
    label = pem_label::kDsaPrivateKey;
    const DsaKey& k = complete.dsa_key;
    // The first value is the version, 0. Its length is given because a string_view made from the
    // literal alone would stop at the zero byte and be empty.
    VM_TRY(WriteIntegers({std::string_view("\0", 1), k.p, k.q, k.g, k.y, k.x}, der));
  } else if (key.kind == Kind::kEc) {
    label = pem_label::kEcPrivateKey;
    VM_TRY(X509Codec::EncodeEcPrivateKey(complete.ec_key, /*name_curve=*/true, der));
  } else {
    return error::kUnsupportedKeyFormat;
  }
  if (!password.empty()) return WriteEncryptedTraditional(der.view(), label, password, out);
  out = EncodePem(der.view(), label);
  return Status::Ok();
}

Status WriteTraditionalPublicPem(const AsymmetricKey& key, ByteString& out) {
  DerBuffer der;
  if (key.kind == Kind::kRsa) {
    VM_TRY(X509Codec::EncodeRsaPublicKey(key.rsa_key, der));
    out = EncodePem(der.view(), pem_label::kRsaPublicKey);
    return Status::Ok();
  }
  if (key.kind != Kind::kDsa) return error::kUnsupportedKeyFormat;
  DsaKey k;
  // The values come through GetDsaKey and not straight from key.dsa_key, and its failure returns
  // before `out` is touched.
  VM_TRY(key.GetDsaKey(k, /*public_only=*/true));
  VM_TRY(WriteIntegers({k.p, k.q, k.g, k.y}, der));
  out = EncodePem(der.view(), pem_label::kDsaPublicKey);
  return Status::Ok();
}

}  // namespace vellumark::CertKeyUtil
