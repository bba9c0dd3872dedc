/*
 * Carries the elliptic-curve requests of CryptoProvider to the library's own code where the
 * settings allow it. SetEcKey puts the key into algorithm_, and signing, verification and
 * agreement take it from there, so it has to come first. EdDSA and the raw agreement ask the
 * settings again at each call, whereas ECDSA and the agreement with a KDF rely on the selection
 * alone. Generating and completing a key are static and touch no selection.
 */
#include <algorithm>

#include "crypto/ec/ecdsa.h"
#include "crypto/pk/signature_codec.h"
#include "crypto/provider/crypto_provider.h"

namespace vellumark {

Status CryptoProvider::GenerateEcKey(CurveId curve, EcKey& key, Implementation implementation,
                                     ByteString* error_text) {
  if (UsesLibrary() && UsesLibrary(implementation)) return EccEngine(curve).GetKey(true, key);
  // From here on the library is ruled out, and only the refusal is chosen. The range tests rely on
  // the order of CurveId: kSecp256r1 to kSecp521r1 give kUnsupportedAlgorithm and no text, the
  // other curves kEcUnsupportedCurve.
  if (curve >= CurveId::kSecp256r1 && curve <= CurveId::kSecp521r1) {
    return error::kUnsupportedAlgorithm;
  }
  if (error_text && curve >= CurveId::kEd25519 && curve <= CurveId::kX448) {
    *error_text =
        "Could not create EdDSA parameters: EdDSA is not supported in FIPS compliant mode.";
  } else if (error_text) {
    *error_text = Concat("Could not create ECDSA parameters: The curve ",
                         EcKey::GetCurveName(curve), " is not supported in FIPS compliant mode.");
  }
  return error::kEcUnsupportedCurve;
}

Status CryptoProvider::CompleteEcKey(EcKey& key) {
  return UsesLibrary() ? EccOperations::CompleteKey(key) : error::kUnsupportedAlgorithm;
}

Status CryptoProvider::SetEcKey(const EcKey& key, Implementation implementation) {
  const Status selected = Select<EccOperations>(Id::kEc, true, implementation);
  if (selected.ok()) return std::get<EccOperations>(algorithm_).SetKey(key);
  // Select knows this kind, so it fails only when the request is not left to the library, and by
  // then it has dropped the earlier selection. An EdDSA key gets a status and a text of its own.
  if (!key.IsEdDsa()) return selected;
  return SetError(error::kEcUnsupportedCurve, "EdDSA is unsupported in FIPS mode or CNG.");
}

const EcKey* CryptoProvider::GetEcKey() const {
  const auto* ec = std::get_if<EccOperations>(&algorithm_);
  return ec ? &ec->GetKey() : nullptr;
}

Status CryptoProvider::EcdsaSignHash(std::string_view hash, ByteString& signature,
                                     bool der_encode) {
  auto* ec = std::get_if<EccOperations>(&algorithm_);
  if (!ec) return error::kUnsupportedAlgorithm;
  VM_TRY(ec->SignHash(hash, signature));
  // The signature holds r || s at this point, and the codec rewrites it in place.
  return der_encode ? EcdsaSignatureCodec::RawToDer(signature, signature) : Status::Ok();
}

Status CryptoProvider::EcdsaVerifyHash(std::string_view hash, std::string_view signature,
                                       bool& valid) {
  valid = false;
  const auto* ec = std::get_if<EccOperations>(&algorithm_);
  // The size is cast to size_t below, where a negative one would turn into a huge length.
  if (!ec || ec->GetKey().GetSize() < 0) return error::kUnsupportedAlgorithm;

  // Only the lengths are checked here. The engine gets the signature as it came, since it tries
  // both readings of one that could be DER or raw. r and s are below n, which on some curves
  // (secp160k1, secp224k1) takes a byte more than the field.
  const CurveParams* curve = ec->GetKey().GetCurveParams();
  // On secp160k1 the field takes 20 bytes and n has 161 bits, so the size is 21. The field size
  // decides where n is shorter or the key has no curve parameters.
  const size_t size =
      curve ? std::max(Ecdsa::ScalarSize(*curve), static_cast<size_t>(ec->GetKey().GetSize()))
            : static_cast<size_t>(ec->GetKey().GetSize());
  // This only receives the result of the length check and is then dropped.
  ByteString raw;
  VM_TRY(EcdsaSignatureCodec::DerToRaw(signature, size, raw));
  return ec->VerifyHash(hash, signature, valid);
}

// Both EdDSA calls run this before std::get: an OK means that algorithm_ holds an EccOperations,
// so std::get cannot throw. The implementation_ tested is the one the last selection recorded,
// even if that selection failed.
Status CryptoProvider::CheckEdDsa() {
  if (!UsesLibrary() || !UsesLibrary(implementation_)) {
    return SetError(error::kEcUnsupportedCurve,
                    "EdDSA error: EdDSA is not supported in FIPS compliant mode.");
  }
  return GetEcKey() ? Status::Ok() : error::kUnsupportedAlgorithm;
}

Status CryptoProvider::EdDsaSign(std::string_view data, ByteString& signature, bool prehash,
                                 std::string_view context) {
  VM_TRY(CheckEdDsa());
  return std::get<EccOperations>(algorithm_).SignData(data, signature, prehash, context);
}

Status CryptoProvider::EdDsaVerify(std::string_view data, std::string_view signature, bool& valid,
                                   bool prehash, std::string_view context) {
  valid = false;
  VM_TRY(CheckEdDsa());
  return std::get<EccOperations>(algorithm_).VerifyData(data, signature, valid, prehash, context);
}

Status CryptoProvider::EcdhAgree(const EcKey& peer, ByteString& secret) {
  if (!UsesLibrary() || !UsesLibrary(implementation_)) {
    return SetError(error::kUnsupportedAlgorithm,
                    "ECDH error: The raw agreement is not supported in platform implementations.");
  }
  // Without a key this test is passed over, and EcdhAgreeWithKdf then reports the lack of a
  // selection.
  if (const EcKey* key = GetEcKey(); key && key->IsEdDsa()) {
    return SetError(error::kUnsupportedAlgorithm,
                    "ECDH error: The raw agreement is not supported for EdDSA.");
  }
  return EcdhAgreeWithKdf(peer, AgreementKdf::kRaw, secret);
}

Status CryptoProvider::EcdhAgreeWithKdf(const EcKey& peer, AgreementKdf kdf, ByteString& out,
                                        std::string_view prepend, std::string_view append,
                                        std::string_view hmac_key) {
  const auto* ec = std::get_if<EccOperations>(&algorithm_);
  if (!ec) return error::kUnsupportedAlgorithm;
  return ec->AgreeWithKdf(peer, kdf, out, prepend, append, hmac_key);
}

Status CryptoProvider::EcHybridEncrypt(const EcKey& peer, std::string_view hash_name,
                                       const ConcatKdfInfo& info, ByteString& out) {
  const auto* ec = std::get_if<EccOperations>(&algorithm_);
  return ec ? ec->AgreeWithConcatKdf(peer, hash_name, info, out) : error::kUnsupportedAlgorithm;
}

}  // namespace vellumark
