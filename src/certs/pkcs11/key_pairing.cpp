// Pkcs11Session: the private key that belongs to a certificate. A token may keep several keys under
// one CKA_ID, subject or label, and in no particular order; only the key whose public half is the
// certificate's makes signatures that its certificate verifies.

#include "asn1/der/der_node.h"
#include "certs/pkcs11/session.h"
#include "certs/public_key_ops.h"
#include "keys/der_keys.h"
#include "keys/pem.h"
#include "x509/certificate.h"
#include "x509/signing.h"

namespace vellumark {

using namespace cryptoki;

Status Pkcs11Session::ReadCertifiedKey(std::string_view pem, AsymmetricKey& key) {
  const ObjectArray<PemEntry> blocks = CertKeyUtil::ReadPemBlocks(pem);
  if (blocks.empty() || blocks.front().label != pem_label::kCertificate) {
    AsymmetricKey read;
    VM_TRY(CertKeyUtil::ReadPemKey(pem, read));
    return read.ExtractPublicKey(key);
  }
  X509Certificate certificate;
  VM_TRY(X509Codec::ParseCertificate(blocks.front().body, certificate));
  key = certificate.public_key();
  return Status::Ok();
}

Status Pkcs11Session::FindPrivateKeyFor(const KeyNames& names, const AsymmetricKey& certified,
                                        Handle& key, bool& found_any) {
  key = 0;
  found_any = false;
  for (const KeyNames& search :
       {KeyNames{names.id}, KeyNames{{}, names.subject}, KeyNames{{}, {}, names.label}}) {
    ValueArray<Handle> candidates;
    VM_TRY(FindObjectsByIdSubjectLabel(kPrivateKeyClass, search, candidates));
    for (const Handle candidate : candidates) {
      found_any = true;
      bool paired = false;
      VM_TRY(IsPrivateHalfOf(candidate, certified, paired));
      if (paired) {
        key = candidate;
        return Status::Ok();
      }
    }
  }
  return Status::Ok();
}

// RSA private key objects show their modulus and exponent, and many EC ones their point (or a
// SubjectPublicKeyInfo). A key that shows neither is asked for a signature that the certificate's
// key must verify.
Status Pkcs11Session::IsPrivateHalfOf(Handle candidate, const AsymmetricKey& certified,
                                      bool& paired) {
  paired = false;
  AsymmetricKey half;
  if (ReadPublicHalf(candidate, certified, half).ok()) {
    paired = half.Equals(certified);
    return Status::Ok();
  }
  ClearErrorText();
  if (certified.kind != AsymmetricKey::Kind::kEc) return Status::Ok();
  return SignsForKey(candidate, certified, paired);
}

Status Pkcs11Session::ReadPublicHalf(Handle candidate, const AsymmetricKey& certified,
                                     AsymmetricKey& half) {
  Ulong type = 0;
  VM_TRY(GetAttribute(candidate, kKeyType, type));
  if (type == kRsaKeyType && certified.kind == AsymmetricKey::Kind::kRsa) {
    half.kind = AsymmetricKey::Kind::kRsa;
    VM_TRY(GetAttribute(candidate, kModulus, half.rsa_key.n));
    return GetAttribute(candidate, kPublicExponent, half.rsa_key.e);
  }
  if (type != kEcKeyType || certified.kind != AsymmetricKey::Kind::kEc) {
    half.kind = AsymmetricKey::Kind::kNone;  // of another kind: no pair
    return Status::Ok();
  }
  ByteString value;
  if (GetAttribute(candidate, kPublicKeyInfo, value).ok() && !value.empty())
    return CertKeyUtil::ReadPublicKeyInfo(value, half);
  VM_TRY(GetAttribute(candidate, kEcPoint, value));
  DerNode point;
  VM_TRY(point.ParseHeader(value));
  half.kind = AsymmetricKey::Kind::kEc;
  half.ec_key.Assign(certified.ec_key, /*include_private=*/false);
  // A point off the certificate's curve pairs with nothing.
  if (!half.ec_key.SetPublicPoint(point.content).ok()) half.kind = AsymmetricKey::Kind::kNone;
  return Status::Ok();
}

Status Pkcs11Session::SignsForKey(Handle candidate, const AsymmetricKey& certified, bool& paired) {
  ByteString challenge;
  VM_TRY(X509Codec::Digest("the private key of this certificate", "SHA256", challenge));
  const Mechanism ecdsa{kEcdsa, nullptr, 0};
  ByteString signature;
  if (api_.C_SignInit(session_, &ecdsa, candidate) != kOk || !AuthenticateForKey(candidate).ok() ||
      !Transform(api_.C_Sign, "C_Sign", challenge, signature).ok()) {
    ClearErrorText();
    return Status::Ok();
  }
  return PublicKeyOps::VerifyHash(certified, signature, challenge, {.hash_name = "SHA256"}, paired);
}

}  // namespace vellumark
