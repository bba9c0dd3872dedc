/*
 * Signs and verifies with a key in memory, encrypts and decrypts with RSA, and signs data with a
 * key on a PKCS#11 token. For a key in memory, a fresh CryptoProvider is loaded with it and the
 * key's kind picks the operation; the certificate overloads check that there is a key and, for
 * private operations, pass on the certificate's PreparedKey. Data is hashed here before signing or
 * verifying, except for Edwards keys and for RSA on a token, which take it whole.
 */
#include "certs/public_key_ops.h"

#include <algorithm>

#include "certs/pkcs11/session.h"
#include "certs/prepared_key.h"
#include "core/string_util.h"
#include "crypto/errors.h"
#include "crypto/pk/signature_codec.h"
#include "crypto/provider/crypto_provider.h"
#include "x509/signing.h"

namespace vellumark::PublicKeyOps {
namespace {

using Kind = AsymmetricKey::Kind;

/// The PKCS#11 numbers that go with a digest. A PSS salt is as long as the digest.
constexpr struct TokenDigest {
  std::string_view name;
  cryptoki::Ulong pkcs1_mechanism;
  // 0 where there is no PSS mechanism, as for MD5; SignRsaOnToken then refuses PSS.
  cryptoki::Ulong pss_mechanism;
  // Handed to the session as raw bytes, so its member order and padding have to match the
  // parameter structure that PKCS#11 defines.
  cryptoki::RsaPssParameters pss;
} kTokenDigests[] = {
    {"SHA1",
     cryptoki::kSha1RsaPkcs,
     cryptoki::kSha1RsaPkcsPss,
     {cryptoki::kSha1, cryptoki::kMgf1Sha1, 20}},
    {"SHA224",
     cryptoki::kSha224RsaPkcs,
     cryptoki::kSha224RsaPkcsPss,
     {cryptoki::kSha224, cryptoki::kMgf1Sha224, 28}},
    {"SHA256",
     cryptoki::kSha256RsaPkcs,
     cryptoki::kSha256RsaPkcsPss,
     {cryptoki::kSha256, cryptoki::kMgf1Sha256, 32}},
    {"SHA384",
     cryptoki::kSha384RsaPkcs,
     cryptoki::kSha384RsaPkcsPss,
     {cryptoki::kSha384, cryptoki::kMgf1Sha384, 48}},
    {"SHA512",
     cryptoki::kSha512RsaPkcs,
     cryptoki::kSha512RsaPkcsPss,
     {cryptoki::kSha512, cryptoki::kMgf1Sha512, 64}},
    {"MD5", cryptoki::kMd5RsaPkcs, 0, {}},
};

// Parses the key anew at each call. With `public_only` false, an RSA, EC or Edwards key without
// its private half is refused here, so the provider is not loaded with a key that cannot sign or
// decrypt.
Status LoadKey(const AsymmetricKey& key, bool public_only, CryptoProvider& provider) {
  switch (key.kind) {
    case Kind::kRsa: {
      RsaKey rsa;
      VM_TRY(key.GetRsaKey(rsa, public_only));
      if (!public_only && !rsa.HasPrivateKey()) return error::kRsaNoPrivateKey;
      return provider.SetRsaKey(rsa);
    }
    // There is no test for a private half here: a DSA key comes for signing only through
    // SignHashWith, which has made that test already.
    case Kind::kDsa: {
      DsaKey dsa;
      VM_TRY(key.GetDsaKey(dsa, public_only));
      return provider.SetDsaKey(dsa);
    }
    case Kind::kEc:
    case Kind::kEdwards: {
      if (!public_only && !key.HasPrivateKey()) return error::kEcNoPrivateKey;
      EcKey ec;
      VM_TRY(key.GetEcKey(ec, public_only));
      return provider.SetEcKey(ec);
    }
    case Kind::kNone:
      break;
  }
  return error::kNoCertificate;
}

/// A private key into `provider`: an RSA one through `prepared` where the caller keeps one.
Status LoadPrivateKey(const AsymmetricKey& key, PreparedKey* prepared, CryptoProvider& provider) {
  // Only RSA keys have costly preparation to share; the other kinds are loaded from scratch.
  if (prepared && key.kind == Kind::kRsa) return prepared->LoadRsaKey(key, provider);
  return LoadKey(key, false, provider);
}

Status SignHashWith(const AsymmetricKey& key, PreparedKey* prepared, std::string_view hash,
                    const SignatureScheme& scheme, ByteString& signature) {
  if (key.kind == Kind::kNone) return error::kNoCertificate;
  // Ed25519 and its kin sign the data itself, not a finished hash, so they must come through
  // SignDataWith.
  if (key.kind == Kind::kEdwards) return error::kEcUnsupportedCurve;
  if (!key.HasPrivateKey())
    return key.kind == Kind::kRsa ? error::kRsaNoPrivateKey : error::kEcNoPrivateKey;
  // An empty hash name counts as SHA1, so leaving the name out does not get round the FIPS refusal
  // below. The test covers DSA and ECDSA as well as RSA, and comes before the key is loaded.
  const bool is_sha1 = scheme.hash_name.empty() || EqualsNoCase(scheme.hash_name, "SHA1");
  if (is_sha1 && FipsMode && !FipsAllowSha1Signing) return error::kFipsRefused;

  CryptoProvider provider;
  VM_TRY(LoadPrivateKey(key, prepared, provider));
  signature.Clear();
  if (key.kind == Kind::kEc) return provider.EcdsaSignHash(hash, signature, scheme.der_encode);
  if (key.kind == Kind::kDsa) return provider.DsaSignHash(hash, signature, scheme.der_encode);
  return provider.RsaSignHash(hash, scheme.hash_name, signature, scheme.use_pss);
}

Status SignDataWith(const AsymmetricKey& key, PreparedKey* prepared, std::string_view data,
                    const SignatureScheme& scheme, ByteString& signature) {
  // The hash and the scheme are skipped, since EdDSA does its own hashing. LoadKey makes the
  // private-key test that SignHashWith makes for the other kinds.
  if (key.kind == Kind::kEdwards) {
    CryptoProvider provider;
    VM_TRY(LoadKey(key, false, provider));
    return provider.EdDsaSign(data, signature);
  }
  ByteString hash;
  VM_TRY(X509Codec::Digest(data, scheme.hash_name, hash));
  return SignHashWith(key, prepared, hash, scheme, signature);
}

// The mechanisms in the table hash and sign in one step, so the token gets the whole data. For PSS
// with SHA256, the row gives the PSS mechanism and a parameter block with a salt of 32 bytes. The
// current key must have been chosen in the session beforehand.
Status SignRsaOnToken(Pkcs11Session& session, std::string_view data, const SignatureScheme& scheme,
                      ByteString& signature) {
  const auto* digest = std::ranges::find_if(kTokenDigests, [&](const TokenDigest& row) {
    return EqualsNoCase(row.name, scheme.hash_name);
  });
  // An empty hash name matches no row and is refused, although SignHashWith would take it for
  // SHA1.
  if (digest == std::end(kTokenDigests) || (scheme.use_pss && !digest->pss_mechanism)) {
    return error::kUnsupportedAlgorithm;
  }
  session.SetMechanism(scheme.use_pss ? digest->pss_mechanism : digest->pkcs1_mechanism);
  if (scheme.use_pss) {
    session.SetAlgorithmParameter(
        {reinterpret_cast<const char*>(&digest->pss), sizeof digest->pss});
  }
  return session.Sign(data, signature);
}

Status SignDataWithSession(Pkcs11Session& session, const Certificate& certificate,
                           std::string_view data, const SignatureScheme& scheme,
                           ByteString& signature) {
  // Must come first: it logs in and sets the current key, which Sign uses and which a new session
  // does not have.
  VM_TRY(session.LoadFromCertificate(certificate));
  if (certificate.IsRsaKey()) return SignRsaOnToken(session, data, scheme, signature);
  if (!certificate.IsEcKey()) return error::kUnsupportedAlgorithm;

  ByteString hash;
  VM_TRY(X509Codec::Digest(data, scheme.hash_name, hash));
  // This mechanism signs a finished hash, unlike the RSA ones, which is why the data was digested
  // above.
  session.SetMechanism(cryptoki::kEcdsa);
  VM_TRY(session.Sign(hash, signature));
  // The token returns r and s side by side, 64 bytes for a P-256 key. The same string is source
  // and target, so RawToDer must have read both numbers before it writes the result.
  return scheme.der_encode ? EcdsaSignatureCodec::RawToDer(signature, signature) : Status::Ok();
}

Status SignDataWithToken(const Certificate& certificate, std::string_view data,
                         const SignatureScheme& scheme, ByteString& signature,
                         ByteString* token_error) {
  Pkcs11Session session;
  const Status status = SignDataWithSession(session, certificate, data, scheme, signature);
  // Taken while the session still exists, since its destructor closes it on return. After a
  // success `token_error` is left untouched.
  if (!status.ok() && token_error) *token_error = session.last_error_text();
  return status;
}

Status LoadRsaKey(const Certificate& certificate, bool public_only, CryptoProvider& provider) {
  if (!certificate.GetKey()) return error::kNoCertificate;
  if (!certificate.IsRsaKey()) return error::kUnsupportedAlgorithm;
  // The public half bypasses the PreparedKey, which refuses a key without a private half.
  if (public_only) return LoadKey(*certificate.GetKey(), true, provider);
  return LoadPrivateKey(*certificate.GetKey(), certificate.prepared_key(), provider);
}

}  // namespace

Status VerifyData(const AsymmetricKey& key, std::string_view signature, std::string_view data,
                  const SignatureScheme& scheme, bool& valid) {
  // Cleared before anything can fail, so an early return on a bad key or an unknown hash does not
  // leave an old true behind.
  valid = false;
  if (key.kind == Kind::kEdwards) {
    CryptoProvider provider;
    VM_TRY(LoadKey(key, true, provider));
    return provider.EdDsaVerify(data, signature, valid);
  }
  ByteString hash;
  VM_TRY(X509Codec::Digest(data, scheme.hash_name, hash));
  return VerifyHash(key, signature, hash, scheme, valid);
}

Status VerifyData(const Certificate& certificate, std::string_view signature, std::string_view data,
                  const SignatureScheme& scheme, bool& valid) {
  valid = false;
  if (!certificate.GetKey()) return error::kNoCertificate;
  return VerifyData(*certificate.GetKey(), signature, data, scheme, valid);
}

Status VerifyHash(const AsymmetricKey& key, std::string_view signature, std::string_view hash,
                  const SignatureScheme& scheme, bool& valid) {
  valid = false;
  if (key.kind == Kind::kEdwards) return error::kEcUnsupportedCurve;
  CryptoProvider provider;
  VM_TRY(LoadKey(key, true, provider));
  // The scheme's `der_encode` is not passed on: it governs signing only.
  if (key.kind == Kind::kEc) return provider.EcdsaVerifyHash(hash, signature, valid);
  if (key.kind == Kind::kDsa) return provider.DsaVerifyHash(hash, signature, valid);
  return provider.RsaVerifyHash(hash, signature, scheme.hash_name, valid, scheme.use_pss,
                                scheme.salt_length, scheme.strict_digest_info);
}

Status VerifyHash(const Certificate& certificate, std::string_view signature, std::string_view hash,
                  const SignatureScheme& scheme, bool& valid) {
  valid = false;
  if (!certificate.GetKey()) return error::kNoCertificate;
  return VerifyHash(*certificate.GetKey(), signature, hash, scheme, valid);
}

// Only a signature that was checked and found bad gets the second try; an error in the first ends
// the call. An RSA PKCS#1 v1.5 signature with an oddly written DigestInfo thus fails first, then
// is checked again with `strict_digest_info` off. PSS, EC and DSA keep their first answer. The
// scheme is taken by value, so the caller's copy stays strict.
Status VerifyLeniently(const Certificate& certificate, std::string_view signature,
                       std::string_view hash, SignatureScheme scheme, bool& valid) {
  VM_TRY(VerifyHash(certificate, signature, hash, scheme, valid));
  if (valid || !certificate.IsRsaKey() || scheme.use_pss) return Status::Ok();
  scheme.strict_digest_info = false;
  return VerifyHash(certificate, signature, hash, scheme, valid);
}

Status SignData(const AsymmetricKey& key, std::string_view data, const SignatureScheme& scheme,
                ByteString& signature) {
  return SignDataWith(key, nullptr, data, scheme, signature);
}

Status SignData(const Certificate& certificate, std::string_view data,
                const SignatureScheme& scheme, ByteString& signature, ByteString* token_error) {
  if (!certificate.GetKey()) return error::kNoCertificate;
  // A certificate that stands for a token key opens a session of its own for each signature, and
  // its PreparedKey is not used.
  if (certificate.store().Current<SecurityKeyDescriptor>()) {
    return SignDataWithToken(certificate, data, scheme, signature, token_error);
  }
  return SignDataWith(*certificate.GetKey(), certificate.prepared_key(), data, scheme, signature);
}

Status SignHash(const AsymmetricKey& key, std::string_view hash, const SignatureScheme& scheme,
                ByteString& signature) {
  return SignHashWith(key, nullptr, hash, scheme, signature);
}

// No token is tried here: a key whose private half is not in memory is refused by SignHashWith.
Status SignHash(const Certificate& certificate, std::string_view hash,
                const SignatureScheme& scheme, ByteString& signature) {
  if (!certificate.GetKey()) return error::kNoCertificate;
  return SignHashWith(*certificate.GetKey(), certificate.prepared_key(), hash, scheme, signature);
}

Status Encrypt(const Certificate& certificate, std::string_view data, ByteString& out) {
  CryptoProvider provider;
  VM_TRY(LoadRsaKey(certificate, true, provider));
  return provider.RsaEncrypt(data, out);
}

// Needs the private half, unlike Encrypt. Where the certificate keeps a PreparedKey, repeated
// calls share the prepared key instead of building it again.
Status Decrypt(const Certificate& certificate, std::string_view data, ByteString& out) {
  CryptoProvider provider;
  VM_TRY(LoadRsaKey(certificate, false, provider));
  return provider.RsaDecrypt(data, out);
}

}  // namespace vellumark::PublicKeyOps
