/*
 * Applies the FIPS rules to RSA and DSA requests and passes what they allow to the engines of
 * RsaOperations and DsaOperations. SetRsaKey or SetDsaKey has to come first, because the
 * operations find their object, and with it the key, in algorithm_. The rules depend on the
 * direction: signing is held to a key size, verification is not. Short RSA signatures and
 * ciphertexts are lengthened on their way to the engine, and DSA signatures are converted between
 * DER and r || s. Generating and completing keys and ModPow are static and leave the selection
 * alone.
 */
#include "core/number_util.h"
#include "core/string_util.h"
#include "crypto/bignum/big_integer.h"
#include "crypto/pk/signature_codec.h"
#include "crypto/provider/crypto_provider.h"

namespace vellumark {
namespace {

constexpr int kMinApprovedBits = 2048;
/// FIPS mode signs with DSA keys of kMinApprovedBits or of this size only.
constexpr int kLargeApprovedDsaBits = 3072;

/// Gives back the leading zero bytes that some signers drop. A value longer than the modulus stays
/// as it came, for the engine to refuse: stripping its extra bytes would give one signature or
/// ciphertext many encodings.
ByteString FitToModulus(std::string_view value, const RsaKey& key) {
  ByteString fitted = value;
  // With a modulus of 256 bytes, a value of 255 bytes gets one zero byte in front, and values of
  // 256 or 300 bytes pass by this step.
  if (fitted.size() < key.GetModulusLength()) KeyBase::FitInteger(key.GetModulusLength(), fitted);
  return fitted;
}

}  // namespace

Status CryptoProvider::ModPow(const BigInteger& base, const BigInteger& exponent,
                              const BigInteger& modulus, BigInteger& result) {
  return UsesLibrary() ? base.ModPow(exponent, modulus, result) : error::kUnsupportedAlgorithm;
}

Status CryptoProvider::GenerateRsaKey(int bits, RsaKey& key, ByteString* error_text) {
  if (UsesLibrary()) return RsaOperations().GenerateKey(bits, key);
  // The library is ruled out here, so no key is made in either case. In FIPS mode 1024 bits give
  // kFipsRefused and the text, while 2048 bits give kUnsupportedAlgorithm and leave error_text as
  // it was.
  if (!FipsMode || bits >= kMinApprovedBits) return error::kUnsupportedAlgorithm;
  if (error_text) {
    *error_text = Concat(
        "Could not create RSA parameters: FIPS mode requires that the RSA modulus size must be "
        "2048 bits or more, but the size is only ",
        bits, " bits.");
  }
  return error::kFipsRefused;
}

Status CryptoProvider::CompleteRsaKey(RsaKey& key, Implementation implementation) {
  return UsesLibrary(implementation) ? RsaOperations::CompleteKey(key)
                                     : error::kUnsupportedAlgorithm;
}

Status CryptoProvider::SetRsaKey(const RsaKey& key, Implementation implementation) {
  // After an OK, algorithm_ holds an RsaOperations, so std::get cannot throw. After a failure the
  // earlier selection is already gone.
  VM_TRY(Select<RsaOperations>(Id::kRsa, true, implementation));
  return std::get<RsaOperations>(algorithm_).SetKey(key);
}

const RsaKey* CryptoProvider::GetRsaKey() const {
  const auto* rsa = std::get_if<RsaOperations>(&algorithm_);
  return rsa ? &rsa->GetKey() : nullptr;
}

Status CryptoProvider::RsaSignHash(std::string_view hash, std::string_view hash_name,
                                   ByteString& signature, bool use_pss, int salt_length) {
  const auto* rsa = std::get_if<RsaOperations>(&algorithm_);
  if (!rsa) return error::kUnsupportedAlgorithm;
  if (FipsMode) {
    // The engine counts the modulus in bytes: 128 bytes make 1024 bits and are refused, 256 bytes
    // make 2048 and pass.
    if (const int bits = 8 * rsa->GetKey().GetModulusSize(); bits < kMinApprovedBits) {
      return SetError(
          error::kFipsRefused,
          Concat("Could not generate signature: FIPS mode requires that the RSA modulus size for "
                 "signature generation must be 2048 bits or more, but the size is only ",
                 bits, " bits."));
    }
    // This stands before the general hash test so that SHA1 gets its own text. With
    // FipsAllowSha1Signing set, SHA1 still has to pass the test below.
    if (!FipsAllowSha1Signing && EqualsNoCase(hash_name, "SHA1")) {
      return SetError(error::kFipsRefused,
                      "RSA error: Could not generate signature: SHA1 is disallowed in digital "
                      "signature generation in FIPS compliant mode.");
    }
    if (!IsApprovedSignatureHash(hash_name)) {
      return SetError(error::kFipsRefused,
                      "Could not generate signature with RSA: The signature hash algorithm is not "
                      "supported in FIPS mode.");
    }
  }
  return rsa->engine().SignHash(hash, hash_name, signature, use_pss, salt_length);
}

Status CryptoProvider::RsaVerifyHash(std::string_view hash, std::string_view signature,
                                     std::string_view hash_name, bool& valid, bool use_pss,
                                     int salt_length, bool strict_digest_info) {
  // Set before the first return, so that a caller who overlooks the status does not read an old
  // true.
  valid = false;
  const auto* rsa = std::get_if<RsaOperations>(&algorithm_);
  if (!rsa) return error::kUnsupportedAlgorithm;
  // Only the hash is tested for verification. The minimum modulus size and FipsAllowSha1Signing
  // bind signing alone, so a signature by a 1024-bit key can still be checked in FIPS mode.
  if (FipsMode && !IsApprovedSignatureHash(hash_name)) {
    return SetError(error::kFipsRefused,
                    "Could not verify signature with RSA: The signature hash algorithm is not "
                    "supported in FIPS mode.");
  }
  return rsa->engine().VerifyHash(hash, hash_name, FitToModulus(signature, rsa->GetKey()), valid,
                                  use_pss, salt_length, strict_digest_info);
}

Status CryptoProvider::CheckOaepHashes(bool encrypting, const OaepParams& oaep) {
  const bool hash_approved = IsApprovedSignatureHash(oaep.hash_name);
  // Outside FIPS mode the names do not matter. In it, both the OAEP hash and the MGF1 hash must be
  // approved.
  if (!FipsMode || (hash_approved && IsApprovedSignatureHash(oaep.mgf_hash_name))) {
    return Status::Ok();
  }
  // [encrypting][the RSA hash is approved, so the MGF1 hash is not]
  static constexpr std::string_view kRefusals[2][2] = {
      {"Could not decrypt with RSA: The OAEP RSA hash algorithm is not supported in FIPS mode.",
       "Could not decrypt with RSA: The OAEP MGF1 hash algorithm is not supported in FIPS mode."},
      {"Could not encrypt with RSA: The OAEP RSA hash algorithm is not supported in FIPS mode.",
       "Could not encrypt with RSA: The OAEP MGF1 hash algorithm is not supported in FIPS mode."},
  };
  // The flags serve as indexes: encrypting with an approved RSA hash reads [1][1], the MGF1 text.
  // When neither hash is approved, the text names the RSA hash.
  return SetError(error::kFipsRefused, kRefusals[encrypting][hash_approved]);
}

Status CryptoProvider::RsaEncrypt(std::string_view data, ByteString& out, bool use_oaep,
                                  const OaepParams& oaep) {
  const auto* rsa = std::get_if<RsaOperations>(&algorithm_);
  if (!rsa) return error::kUnsupportedAlgorithm;
  VM_TRY(CheckOaepHashes(/*encrypting=*/true, oaep));
  // Only encryption has this rule. RsaDecrypt takes PKCS #1 v1.5 data in FIPS mode whatever
  // FipsAllowPkcs1v15Encryption says.
  if (FipsMode && !use_oaep && !FipsAllowPkcs1v15Encryption) {
    return SetError(error::kFipsRefused,
                    "Could not encrypt with RSA: PKCS #1 v1.5 padding scheme is disallowed in FIPS "
                    "compliance mode.");
  }
  return rsa->engine().Encrypt(data, out, use_oaep, oaep);
}

Status CryptoProvider::RsaDecrypt(std::string_view data, ByteString& out, bool use_oaep,
                                  const OaepParams& oaep) {
  const auto* rsa = std::get_if<RsaOperations>(&algorithm_);
  if (!rsa) return error::kUnsupportedAlgorithm;
  VM_TRY(CheckOaepHashes(/*encrypting=*/false, oaep));
  // A ciphertext that begins with a zero byte may arrive one byte short, so it is lengthened as
  // signatures are.
  return rsa->engine().Decrypt(FitToModulus(data, rsa->GetKey()), out, use_oaep, oaep);
}

Status CryptoProvider::RsaPublicRaw(std::string_view data, ByteString& out) {
  return RsaRaw(false, data, out);
}

Status CryptoProvider::RsaPrivateRaw(std::string_view data, ByteString& out) {
  return RsaRaw(true, data, out);
}

Status CryptoProvider::RsaRaw(bool use_private_key, std::string_view data, ByteString& out) {
  // This comes before the search for a key because a selection that was refused leaves no
  // RsaOperations but does record its implementation_. The caller then gets the text with the
  // reason and not a bare kUnsupportedAlgorithm.
  if (!UsesLibrary(implementation_)) {
    // [with the private key][in FIPS mode]
    static constexpr std::string_view kRefusals[2][2] = {
        {"Could not encrypt with RSA: Primitive RSA is not supported in the platform "
         "implementation.",
         "Could not encrypt with RSA: Primitive RSA is not supported in FIPS mode."},
        {"Could not decrypt with RSA: Primitive RSA is not supported in the platform "
         "implementation.",
         "Could not decrypt with RSA: Primitive RSA is not supported in FIPS mode."},
    };
    return SetError(error::kFipsRefused, kRefusals[use_private_key][FipsMode ? 1 : 0]);
  }
  const auto* rsa = std::get_if<RsaOperations>(&algorithm_);
  if (!rsa) return error::kUnsupportedAlgorithm;
  // The engine writes to a string of its own, so a failure leaves the caller's output as it was,
  // and data may be a view of that output.
  ByteString result;
  VM_TRY(use_private_key ? rsa->engine().PrivateOperation(data, result)
                         : rsa->engine().PublicOperation(data, result));
  // The result takes the form of a number here, so callers must not count on it being as long as
  // the modulus.
  out = BigInteger::FromBytes(result).ToBytes();
  return Status::Ok();
}

Status CryptoProvider::GenerateDsaKey(int bits, DsaKey& key, ByteString* error_text) {
  if (UsesLibrary()) return DsaOperations().GenerateKey(bits, key);
  // The split is as for RSA keys: below 2048 bits FIPS mode explains its refusal, and from there
  // on the status is kUnsupportedAlgorithm.
  if (!FipsMode || bits >= kMinApprovedBits) return error::kUnsupportedAlgorithm;
  if (error_text) {
    *error_text = Concat(
        "Could not create DSA parameters: FIPS mode requires that the DSA key size must be 2048 or "
        "3072 bits, but the size is ",
        bits, " bits.");
  }
  return error::kFipsRefused;
}

Status CryptoProvider::SetDsaKey(const DsaKey& key, Implementation implementation) {
  VM_TRY(Select<DsaOperations>(Id::kDsa, true, implementation));
  return std::get<DsaOperations>(algorithm_).SetKey(key);
}

Status CryptoProvider::DsaSignHash(std::string_view hash, ByteString& signature, bool der_encode) {
  const auto* dsa = std::get_if<DsaOperations>(&algorithm_);
  if (!dsa) return error::kUnsupportedAlgorithm;
  // Unlike the RSA rule this is no minimum: 256 and 384 bytes pass, as 2048 and 3072 bits, and a
  // larger key is refused like a smaller one. Outside FIPS mode the size is not tested.
  if (const int bits = 8 * dsa->GetKey().GetSize();
      FipsMode && bits != kMinApprovedBits && bits != kLargeApprovedDsaBits) {
    return SetError(
        error::kFipsRefused,
        Concat("DSA error: Could not generate signature: FIPS mode requires that the DSA key size "
               "for signature generation must be 2048 or 3072 bits, but the size is ",
               bits, " bits."));
  }
  VM_TRY(dsa->engine().SignHash(hash, signature));
  // The engine has left r || s in signature, which the codec replaces by its DER form when that is
  // wanted.
  return der_encode ? EcdsaSignatureCodec::RawToDer(signature, signature) : Status::Ok();
}

Status CryptoProvider::DsaVerifyHash(std::string_view hash, std::string_view signature,
                                     bool& valid) {
  valid = false;
  const auto* dsa = std::get_if<DsaOperations>(&algorithm_);
  if (!dsa) return error::kUnsupportedAlgorithm;
  ByteString raw;
  // r and s are below q, so the length of q is the width of each half. Zero bytes in front of q
  // must not count: a 256-bit q stored in 33 bytes still gives 32, and raw then takes 64 bytes.
  VM_TRY(EcdsaSignatureCodec::DerToRaw(signature, StripLeadingZeros(dsa->GetKey().q).size(), raw));
  // The engine gets the converted r || s here, while EcdsaVerifyHash passes on the signature as it
  // came.
  return dsa->engine().VerifyHash(hash, raw, valid);
}

}  // namespace vellumark
