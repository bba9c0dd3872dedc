/*
 * Turns a private key and a peer's public key into key material: the raw shared secret, or the
 * result of a hash, an HMAC, the TLS 1.0 PRF or a counter-based KDF. Both Agree methods check the
 * keys, have ComputeSharedSecret fill a WipedByteString and derive the output from that; an error
 * on the way returns before `out` is written. The secret comes from the RFC 7748 ladder for X25519
 * and X448 peers and from EcdhCompute for the others. The derivations take their inputs as
 * arguments and read nothing from the engine.
 */
#include "crypto/ec/ec_arithmetic.h"
#include "crypto/ec/ecc_engine.h"
#include "crypto/ec/montgomery_curve.h"
#include "crypto/errors.h"
#include "crypto/hash/hmac.h"
#include "crypto/wiped.h"

namespace vellumark {
namespace {

constexpr size_t kPrfSeedSize = 64;
constexpr size_t kMasterSecretSize = 48;
constexpr size_t kConcatKeySize = 32;

/// In the order of AgreementKdf.
constexpr DigestAlgorithm kKdfDigests[] = {
    DigestAlgorithm::kSha1,   DigestAlgorithm::kSha256, DigestAlgorithm::kSha384,
    DigestAlgorithm::kSha512, DigestAlgorithm::kMd2,    DigestAlgorithm::kMd4,
    DigestAlgorithm::kMd5,    DigestAlgorithm::kSha1,   DigestAlgorithm::kSha256,
    DigestAlgorithm::kSha384, DigestAlgorithm::kSha512, DigestAlgorithm::kMd5,
};

// The enumerator's value picks the digest and its position relative to kHmacSha1 decides between a
// plain hash and an HMAC, so reordering AgreementKdf changes results unless the table moves with
// it. `hmac_key` matters only on the HMAC path.
ByteString HashSecret(AgreementKdf kdf, std::string_view hmac_key, std::string_view message) {
  const auto row = static_cast<size_t>(kdf);
  if (row >= std::size(kKdfDigests)) return Digest::Hash(DigestAlgorithm::kSha1, message);
  if (kdf < AgreementKdf::kHmacSha1) return Digest::Hash(kKdfDigests[row], message);
  return Hmac(kKdfDigests[row], hmac_key).Compute(message);
}

/// Adds P_hash of RFC 2246 to `out`.
void XorExpansion(Hmac hmac, std::string_view seed, MutableByteSpan out) {
  // The chain starts as the seed and is hashed again before each block, so block i is HMAC(A(i) +
  // seed). Output is XORed in, which lets two digests be mixed in one buffer that starts as zeros.
  ByteString chain = seed;
  for (size_t done = 0; done < out.size();) {
    chain = hmac.Compute(chain);
    const ByteString block = hmac.Compute(Concat(chain, seed));
    for (size_t i = 0; i < block.size() && done < out.size(); ++i) out[done++] ^= ByteAt(block, i);
  }
}

}  // namespace

// ComputeSharedSecret picks its algorithm from the peer alone, so the curve comparison here is
// what ensures that the own scalar belongs to that algorithm. Whether the peer's point lies on the
// curve is checked later, in EcdhCompute.
Status EccEngine::CheckAgreementKeys(const EcKey& peer) const {
  VM_TRY(CheckOwnKey());
  if (!key_.HasPrivateKey()) return error::kEcNoPrivateKey;
  if (!peer.HasPublicKey()) return error::kEcNoPublicKey;
  return peer.curve_id == key_.curve_id ? Status::Ok() : error::kEcCurveMismatch;
}

Status EccEngine::AgreeWithKdf(const EcKey& peer, AgreementKdf kdf, std::string_view prepend,
                               std::string_view append, std::string_view hmac_key,
                               ByteString& out) const {
  // For the PRF, `prepend` serves as the label and `append` as the seed. Both are checked before
  // any key is touched.
  if (kdf == AgreementKdf::kTls1Prf) {
    if (append.size() != kPrfSeedSize) return error::kEcBadPrfSeed;
    if (prepend.empty()) return error::kEcNoPrfLabel;
  }
  VM_TRY(CheckAgreementKeys(peer));
  WipedByteString z;
  VM_TRY(ComputeSharedSecret(key_.GetPrivateKeyBytes(), peer, /*use_cofactor=*/false, z));
  if (kdf == AgreementKdf::kRaw) {
    out.Assign(z);
  } else if (kdf == AgreementKdf::kTls1Prf) {
    out = Tls1Prf(z, prepend, append, kMasterSecretSize);
  } else {
    out = HashSecret(kdf, hmac_key, Concat(prepend, z, append));
  }
  return Status::Ok();
}

Status EccEngine::AgreeWithConcatKdf(const EcKey& peer, std::string_view hash_name,
                                     const ConcatKdfInfo& info, ByteString& out) const {
  VM_TRY(CheckAgreementKeys(peer));
  if (info.algorithm_id.empty()) return error::kEcNoAlgorithmId;
  if (info.party_u_info.empty()) return error::kEcNoPartyUInfo;
  if (info.party_v_info.empty()) return error::kEcNoPartyVInfo;
  WipedByteString z;
  VM_TRY(ComputeSharedSecret(key_.GetPrivateKeyBytes(), peer, /*use_cofactor=*/false, z));
  // SHA-256 is the default, and its one 32-byte digest fills the key. The info fields are joined
  // in this order as given, so both parties must pass identical bytes; only the two supplementary
  // ones may be empty.
  return ConcatKdf(z, hash_name.empty() ? "SHA256" : hash_name, kConcatKeySize,
                   Concat(info.algorithm_id, info.party_u_info, info.party_v_info,
                          info.supp_pub_info, info.supp_priv_info),
                   out);
}

// `use_cofactor` has no effect on X25519 and X448, where clamping already makes the scalar a
// multiple of the cofactor. For other curves the secret is the x coordinate, and y is dropped.
Status EccEngine::ComputeSharedSecret(std::string_view own_private, const EcKey& peer,
                                      bool use_cofactor, ByteString& z) {
  if (peer.IsX25519()) return EdwardsMath::X25519(own_private, peer.raw_public_key, z);
  if (peer.IsX448()) return EdwardsMath::X448(own_private, peer.raw_public_key, z);
  WipedByteString y;
  return EcdhCompute(own_private, peer, use_cofactor, z, y);
}

Status EccEngine::EcdhCompute(std::string_view d, const EcKey& peer, bool use_cofactor,
                              ByteString& x, ByteString& y) {
  const CurveParams* curve = peer.GetCurveParams();
  if (!curve || peer.IsRawKeyCurve() || !peer.HasPublicKey()) return error::kEcInvalidKey;
  const auto arithmetic = EcArithmetic::For(*curve);
  // A point of another curve could have a small order, and the result would give away part of d.
  const EcPoint peer_point{peer.public_x, peer.public_y};
  if (!arithmetic->IsOnCurve(peer_point)) return error::kEcInvalidKey;

  // h (d Q) is d (h Q): the cofactor goes to the peer's point, so that the secret scalar is only
  // ever applied to a public point.
  std::optional<EcPoint> start = peer_point;
  // The cofactor is passed as a one-byte scalar, so it has to fit in a byte. If either
  // multiplication yields no point, the call fails and leaves `x` and `y` as they were.
  if (use_cofactor) start = arithmetic->ScalarMultiply(Concat(static_cast<char>(curve->h)), *start);
  const auto shared = start ? arithmetic->ScalarMultiply(d, *start) : std::nullopt;
  if (!shared) return error::kEcInvalidKey;
  x = shared->x;
  y = shared->y;
  return Status::Ok();
}

ByteString EccEngine::Tls1Prf(std::string_view secret, std::string_view label,
                              std::string_view seed, size_t length) {
  const ByteString label_and_seed = Concat(label, seed);
  // Rounding up makes the halves share the middle byte of an odd-length secret: 33 bytes give
  // bytes 0 to 16 to MD5 and 16 to 32 to SHA-1, while 32 bytes split into 16 and 16.
  const size_t half = (secret.size() + 1) / 2;
  ByteString out(length, '\0');
  XorExpansion(Hmac(DigestAlgorithm::kMd5, secret.substr(0, half)), label_and_seed,
               out.mutable_bytes());
  XorExpansion(Hmac(DigestAlgorithm::kSha1, secret.substr(secret.size() - half)), label_and_seed,
               out.mutable_bytes());
  return out;
}

Status EccEngine::ConcatKdf(std::string_view z, std::string_view hash_name, size_t length,
                            std::string_view other_info, ByteString& out) {
  const auto algorithm = Digest::FindByName(hash_name);
  if (!algorithm) return error::kUnknownAlgorithm;
  ByteString key;
  // The counter starts at 1 and is hashed as four big-endian bytes ahead of z. For 32 bytes of
  // key, SHA-1 needs two rounds, and their 40 bytes are cut to 32 below.
  for (uint32_t counter = 1; key.size() < length; ++counter) {
    uint8_t number[sizeof counter];
    StoreBe(number, counter);
    key.Append(Digest::Hash(*algorithm, {AsText(number), z, other_info}));
  }
  out.Assign(key.view().substr(0, length));
  return Status::Ok();
}

}  // namespace vellumark
