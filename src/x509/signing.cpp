/*
 * Makes and checks signatures by turning a key kind and an algorithm identifier into a digest name
 * and a call of CryptoProvider. Signing and verifying take the same path: SelectKey loads the key
 * into a fresh provider, an Edwards key then gets the message itself, and the other kinds get its
 * digest. VerifySignature first asks SuitsKey whether algorithm and key belong together, so that
 * Verify can branch on the key kind alone.
 */
#include "x509/signing.h"

#include "asn1/algorithm_ids.h"
#include "asn1/der/oids.h"
#include "core/string_util.h"
#include "crypto/provider/crypto_provider.h"
#include "x509/oid_names.h"

namespace vellumark {
namespace {

using Kind = AsymmetricKey::Kind;

/// The digest grows with the field.
constexpr struct {
  // Rows must stay in ascending order, because the lookup takes the first that is large enough. A
  // field of 521 bits needs 66 bytes, as 65 * 8 is only 520.
  int max_field_bytes;
  std::string_view oid;
} kEcdsaSignatures[] = {
    {32, oid::kEcdsaWithSha256}, {48, oid::kEcdsaWithSha384}, {66, oid::kEcdsaWithSha512}};

std::string_view RsaSignatureOid(std::string_view hash_name) {
  ByteString name = StringUtil::ToUpper(hash_name);
  name.ReplaceAll("SHA-", "SHA");
  if (name.Contains("MD2")) return oid::kMd2WithRsa;
  for (const AlgorithmIds::DigestIds& digest : AlgorithmIds::kDigests) {
    if (name.Contains(digest.name)) return digest.rsa_oid;
  }
  // Text that names no known digest is itself the result, which then views the caller's memory and
  // must not outlive it.
  return hash_name;
}

std::string_view EcdsaSignatureOidForCurve(const EcKey& key) {
  for (const auto& row : kEcdsaSignatures) {
    if (key.GetSize() <= row.max_field_bytes) return row.oid;
  }
  return {};
}

std::string_view DigestNameFor(Kind kind, const AlgorithmIdentifier& algorithm) {
  // DSA with any other OID is DSA with SHA-1.
  if (kind == Kind::kDsa) {
    const auto* digest = AlgorithmIds::DigestFromOid(algorithm.oid, AlgorithmIds::kDsaOid);
    return digest ? digest->name : "SHA1";
  }
  // The OID of a PSS signature names no digest, so the hash OID in its parameters is looked up
  // instead.
  return X509Codec::DigestNameFromSignatureOid(
      algorithm.pss_params ? algorithm.pss_params->hash_algorithm.view() : algorithm.oid.view());
}

/// The RSA engine masks with MGF1 over the digest of the message, as RFC 4055 recommends.
bool IsSupported(const PssParams& pss) {
  // An absent mask hash means SHA-1, so parameters with SHA-256 as the hash and no mask hash are
  // refused below.
  const std::string_view mask_hash =
      pss.mask_gen_hash.empty() ? oid::kSha1 : pss.mask_gen_hash.view();
  return pss.mask_gen_algorithm == oid::kMgf1 && pss.hash_algorithm == mask_hash &&
         pss.salt_length >= 0 && pss.trailer_field == 1;
}

bool SuitsKey(const AlgorithmIdentifier& algorithm, const AsymmetricKey& key) {
  if (key.kind == Kind::kEdwards) return algorithm.oid == key.ed_key.GetOid();
  if (algorithm.pss_params && !IsSupported(*algorithm.pss_params)) return false;
  return key.kind == Kind::kRsa || (key.kind != Kind::kNone && !algorithm.IsRsa());
}

Status SelectKey(const AsymmetricKey& key, CryptoProvider& provider) {
  switch (key.kind) {
    case Kind::kRsa:
      return provider.SetRsaKey(key.rsa_key);
    case Kind::kDsa:
      return provider.SetDsaKey(key.dsa_key);
    case Kind::kEc:
    case Kind::kEdwards: {
      EcKey complete;
      VM_TRY(key.GetEcKey(complete, /*public_only=*/false));
      return provider.SetEcKey(complete);
    }
    // SignData has no check of its own for a missing key and relies on this failure.
    default:
      return error::kFailed;
  }
}

Status Verify(const AsymmetricKey& key, std::string_view signature, std::string_view data,
              const AlgorithmIdentifier& algorithm, bool& valid) {
  CryptoProvider provider;
  VM_TRY(SelectKey(key, provider));
  if (key.kind == Kind::kEdwards) return provider.EdDsaVerify(data, signature, valid);

  const std::string_view hash_name = DigestNameFor(key.kind, algorithm);
  ByteString hash;
  VM_TRY(X509Codec::Digest(data, hash_name, hash));
  if (key.kind == Kind::kDsa) return provider.DsaVerifyHash(hash, signature, valid);
  if (key.kind == Kind::kEc) return provider.EcdsaVerifyHash(hash, signature, valid);
  if (!algorithm.pss_params) return provider.RsaVerifyHash(hash, signature, hash_name, valid);
  return provider.RsaVerifyHash(hash, signature, hash_name, valid, /*use_pss=*/true,
                                algorithm.pss_params->salt_length);
}

}  // namespace

Status X509Codec::SignData(std::string_view data, std::string_view hash_name,
                           const AsymmetricKey& key, ByteString& signature) {
  CryptoProvider provider;
  VM_TRY(SelectKey(key, provider));
  // An unusable key has returned by now and leaves `signature` as it was; a digest that fails
  // below leaves it empty.
  signature.Clear();
  if (key.kind == Kind::kEdwards) return provider.EdDsaSign(data, signature);

  ByteString hash;
  VM_TRY(X509Codec::Digest(data, hash_name, hash));
  if (key.kind == Kind::kDsa) return provider.DsaSignHash(hash, signature, /*der_encode=*/true);
  if (key.kind == Kind::kEc) return provider.EcdsaSignHash(hash, signature, /*der_encode=*/true);
  // PKCS#1 v1.5 puts the digest's identifier inside the signed block, so the engine needs the name
  // as well as the hash.
  return provider.RsaSignHash(hash, hash_name, signature);
}

// For DSA and EC keys `hash_name` has no effect, so the caller must sign with the digest that the
// OID names: a key with a 48-byte field gives ecdsa-with-SHA384 even for "SHA256".
std::string_view X509Codec::SignatureOidForKey(const AsymmetricKey& key,
                                               std::string_view hash_name) {
  switch (key.kind) {
    case Kind::kRsa:
      return RsaSignatureOid(hash_name);
    case Kind::kDsa:
      return oid::kDsaWithSha1;
    case Kind::kEc:
      return EcdsaSignatureOidForCurve(key.ec_key);
    case Kind::kEdwards:
      return key.ed_key.IsEdDsa() ? key.ed_key.GetOid() : "";
    default:
      return {};
  }
}

Status X509Codec::Digest(std::string_view data, std::string_view algorithm, ByteString& digest) {
  return CryptoProvider::HashDataByName(algorithm, data, digest);
}

Status X509Codec::VerifySignature(const AsymmetricKey& key, std::string_view signature,
                                  std::string_view data, const AlgorithmIdentifier& algorithm) {
  if (!SuitsKey(algorithm, key)) return error::kFailed;
  bool valid = false;
  const Status status = Verify(key, signature, data, algorithm, valid);
  // This code is a finished check with a negative outcome, so it becomes kFailed below, while
  // other errors reach the caller unchanged.
  if (status != error::kRsaPssInvalid) VM_TRY(status);
  return status.ok() && valid ? Status::Ok() : error::kFailed;
}

}  // namespace vellumark
