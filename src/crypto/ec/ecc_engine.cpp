/*
 * Signs and verifies with the one key that the engine holds, by EdDSA for Edwards keys and by
 * ECDSA for Weierstrass keys. SetKey installs a key after checking it, and GetKey generates one
 * when there is none. For ECDSA the data calls hash their input and continue in the hash calls;
 * for EdDSA they hand over the message itself, since the scheme does its own hashing.
 */
#include "crypto/ec/ecc_engine.h"

#include "crypto/ec/ecdsa.h"
#include "crypto/ec/eddsa.h"
#include "crypto/errors.h"
#include "crypto/pk/signature_codec.h"

namespace vellumark {

EccEngine::EccEngine(CurveId curve_id) : AsymmetricEngine(KeyKind::kEc) {
  key_.curve_id = curve_id;
}

Status EccEngine::SetKey(const EcKey& key) {
  // The public part is checked in full; holding it against the private one would cost as much as
  // a signature.
  EcKey public_part;
  // With no private part in the copy, the full check of a Weierstrass key comes down to IsOnCurve,
  // without a base-point multiplication.
  public_part.Assign(key, /*include_private=*/false);
  if (!key.Validate(/*full=*/false) ||
      (key.HasPublicKey() && !public_part.Validate(/*full=*/true))) {
    return error::kEcInvalidKey;
  }
  key_ = key;
  return Status::Ok();
}

Status EccEngine::GetKey(bool include_private, EcKey& out) {
  if (key_.HasPrivateKey() || key_.HasPublicKey()) {
    // The derived part stays in key_. SignHash and EdDsaSign refuse a key without its public part,
    // so this call makes a key set from a private part alone able to sign.
    VM_TRY(key_.CompletePublicKey());
  } else if (!EcKey::Generate(key_.curve_id, key_).ok()) {
    return error::kEcUnsupportedCurve;
  }
  out.Assign(key_, include_private);
  return Status::Ok();
}

// Must come before GetCurveParams is dereferenced, as it is null for an unknown curve.
Status EccEngine::CheckOwnKey() const {
  return key_.GetCurveParams() && key_.Validate(/*full=*/false) ? Status::Ok()
                                                                : error::kEcInvalidKey;
}

Status EccEngine::SignHash(std::string_view hash, ByteString& signature) const {
  if (key_.IsEdDsa()) return EdDsaSign(hash, signature, /*prehash=*/true);
  if (hash.empty()) return error::kEcEmptyHash;
  // Edwards keys have left by now, so a raw-key curve here is X25519 or X448, which cannot sign.
  if (key_.IsRawKeyCurve() || !key_.HasPublicKey()) return error::kEcNoPublicKey;
  if (!key_.HasPrivateKey()) return error::kEcNoPrivateKey;
  VM_TRY(CheckOwnKey());
  return Ecdsa::Sign(*key_.GetCurveParams(), key_.private_scalar, hash, random_source(), signature);
}

Status EccEngine::VerifyHash(std::string_view hash, std::string_view signature, bool& valid) const {
  if (key_.IsEdDsa()) return EdDsaVerify(hash, signature, valid, /*prehash=*/true);
  // Set before the first check, so that each early return below, error or not, leaves it false.
  valid = false;
  VM_TRY(CheckOwnKey());
  // Anyone can sign the number zero.
  if (hash.empty()) return error::kEcEmptyHash;
  if (signature.empty()) return Status::Ok();
  if (key_.IsRawKeyCurve() || !key_.HasPublicKey()) return error::kEcInvalidKey;

  const CurveParams& curve = *key_.GetCurveParams();
  const EcPoint point{key_.public_x, key_.public_y};
  SignatureParts parts;
  if (EcdsaSignatureCodec::ParseDerSignature(signature, parts)) {
    valid = Ecdsa::Verify(curve, point, hash, parts.r, parts.s);
    // A raw signature may happen to read as DER.
    if (valid || signature.size() != 2 * Ecdsa::ScalarSize(curve)) return Status::Ok();
  }
  // IEEE P1363 gives r and s at the full scalar size; any other length would let one signature
  // have many encodings.
  const size_t half = Ecdsa::ScalarSize(curve);
  if (signature.size() != 2 * half) return Status::Ok();
  valid = Ecdsa::Verify(curve, point, hash, signature.substr(0, half), signature.substr(half));
  return Status::Ok();
}

Status EccEngine::SignData(std::string_view data, DigestAlgorithm algorithm,
                           ByteString& signature) const {
  if (key_.IsEdDsa()) return EdDsaSign(data, signature);
  return SignHash(Digest::Hash(algorithm, data), signature);
}

Status EccEngine::VerifyData(std::string_view data, std::string_view signature,
                             DigestAlgorithm algorithm, bool& valid) const {
  if (key_.IsEdDsa()) return EdDsaVerify(data, signature, valid);
  return VerifyHash(Digest::Hash(algorithm, data), signature, valid);
}

Status EccEngine::EdDsaSign(std::string_view data, ByteString& signature, bool prehash,
                            std::string_view context) const {
  const ByteString& secret = key_.raw_private_key;
  const ByteString& point = key_.raw_public_key;
  // EdDSA hashes the public key into the signature, so both parts are needed. They have equal
  // sizes on either curve, and the comparison also catches a missing public part.
  if (!key_.IsEdDsa() || secret.empty() || secret.size() != point.size()) {
    return error::kEcInvalidKey;
  }
  if (prehash) {
    const auto sign = key_.IsEd448() ? EdDsa::SignEd448ph : EdDsa::SignEd25519ph;
    return sign(data, /*prehashed=*/true, context, point, secret, signature);
  }
  if (key_.IsEd448()) return EdDsa::SignEd448(data, context, point, secret, signature);
  // Ed25519 and Ed25519ctx sign differently even when the context is empty, so EdDsaVerify has to
  // choose between them by this same test.
  return context.empty() ? EdDsa::SignEd25519(data, point, secret, signature)
                         : EdDsa::SignEd25519ctx(data, context, point, secret, signature);
}

Status EccEngine::EdDsaVerify(std::string_view data, std::string_view signature, bool& valid,
                              bool prehash, std::string_view context) const {
  const ByteString& point = key_.raw_public_key;
  // A key of another kind makes the signature invalid and is no error here, whereas EdDsaSign
  // returns kEcInvalidKey for it.
  if (!key_.IsEdDsa()) {
    valid = false;
  } else if (prehash) {
    const auto verify = key_.IsEd448() ? EdDsa::VerifyEd448ph : EdDsa::VerifyEd25519ph;
    valid = verify(data, /*prehashed=*/true, context, point, signature);
  } else if (key_.IsEd448()) {
    valid = EdDsa::VerifyEd448(data, context, point, signature);
  } else {
    valid = context.empty() ? EdDsa::VerifyEd25519(data, point, signature)
                            : EdDsa::VerifyEd25519ctx(data, context, point, signature);
  }
  return Status::Ok();
}

}  // namespace vellumark
