/*
 * Holds one algorithm at a time in the variant algorithm_, beside its id, and passes work on to
 * it. A Select or Init method has to put the algorithm there first; the methods that use it look
 * for the type they need and find nothing if another is held. The one-call functions for hashing,
 * HMAC and HKDF run on a provider of their own. FIPS mode is tested at the entry points, before an
 * approved algorithm is set up or a derivation starts.
 */
#include "crypto/provider/crypto_provider.h"

#include <utility>

#include "crypto/hash/pbkdf2.h"
#include "crypto/random/random_source.h"

namespace vellumark {
namespace {

/// NIST SP 800-132 section 5.1.
constexpr size_t kMinApprovedSaltSize = 16;

// Relies on the enum keeping the digests and the Keccak variants in one unbroken run, as IsHmac
// does for its own ids.
bool IsDigest(CryptoAlgorithmId id) {
  return id >= CryptoAlgorithmId::kSha1 && id <= CryptoAlgorithmId::kKeccak512;
}

bool IsHmac(CryptoAlgorithmId id) {
  return id >= CryptoAlgorithmId::kHmacSha1 && id <= CryptoAlgorithmId::kHmacRipemd160;
}

}  // namespace

// FIPS mode overrides both the request and the default, so the answer is then false.
bool CryptoProvider::UsesLibrary(Implementation requested) {
  if (requested == kDefault) requested = DefaultImplementation;
  return !FipsMode && requested == Implementation::kLibrary;
}

Status CryptoProvider::SelectDigest(Id id, Implementation implementation) {
  // IsApprovedHash alone would let kHmacSha256 through, since it looks at the hash behind an id.
  if (FipsMode && !(IsDigest(id) && IsApprovedHash(id))) return error::kFipsRefused;
  VM_TRY(Select<Digest>(id, IsDigest(id), implementation));
  // std::get throws if another type is held, so this line depends on Select having put a Digest in
  // place when it reports success.
  Digest& digest = std::get<Digest>(algorithm_);
  digest.Init(*GetDigestAlgorithm(id));
  // These ids run the SHA-3 digests, and only the padding tells them apart. HMAC ids are larger
  // still, but IsDigest has kept them out.
  if (id >= Id::kKeccak224) digest.SetKeccakPadding(true);
  return Status::Ok();
}

Status CryptoProvider::InitHmac(Id id, std::string_view key, Implementation implementation) {
  if (FipsMode && !(IsHmac(id) && IsApprovedHash(id))) return error::kFipsRefused;
  VM_TRY(Select<Hmac>(id, IsHmac(id), implementation));
  std::get<Hmac>(algorithm_).Init(*GetDigestAlgorithm(id), key);
  return Status::Ok();
}

Status CryptoProvider::InitCipher(Id id, std::string_view key, std::string_view iv,
                                  CipherDirection direction, CipherMode mode, PaddingMode padding,
                                  Implementation implementation, std::string_view settings) {
  // Tested before Select, so that a refused cipher does not replace the algorithm held so far.
  if (!IsCipherAllowed(id)) {
    return SetError(error::kFipsRefused, Concat("The symmetrical algorithm ", GetCipherName(id),
                                                " is not supported in FIPS mode."));
  }
  const auto engine = GetEngineCipherId(id);
  VM_TRY(Select<SymmetricCipher>(id, engine.has_value(), implementation));
  // `engine` has a value here only because Select was told whether it has one and fails otherwise.
  return cipher()->Init(*engine, key, iv, direction, mode, padding, settings);
}

Status CryptoProvider::InitUmac(std::string_view key, int tag_bits) {
  algorithm_id_ = Id::kUmac;
  return algorithm_.emplace<Umac>().Init(key, tag_bits);
}

// The cipher is built apart and moved in once key and unit length are both accepted. After a
// failure the provider holds no algorithm, and XtsEncryptUnit and XtsDecryptUnit answer
// kUnsupportedAlgorithm.
Status CryptoProvider::InitAesXts(std::string_view key, int data_unit_length) {
  ReleaseAlgorithm();
  algorithm_id_ = Id::kAesXts;
  if (FipsMode) return error::kUnsupportedAlgorithm;
  AesXts xts;
  VM_TRY(xts.Init(key));
  VM_TRY(xts.SetDataUnitLength(data_unit_length));
  algorithm_ = std::move(xts);
  return Status::Ok();
}

Status CryptoProvider::XtsEncryptUnit(MutableByteSpan data, int64_t data_unit_number) {
  auto* xts = std::get_if<AesXts>(&algorithm_);
  return xts ? xts->EncryptDataUnit(data, data_unit_number) : error::kUnsupportedAlgorithm;
}

Status CryptoProvider::XtsDecryptUnit(MutableByteSpan data, int64_t data_unit_number) {
  auto* xts = std::get_if<AesXts>(&algorithm_);
  return xts ? xts->DecryptDataUnit(data, data_unit_number) : error::kUnsupportedAlgorithm;
}

// Null unless an HMAC or a digest is held, so callers either test it, as Reset does, or have just
// selected one.
DigestInterface* CryptoProvider::digest() {
  if (auto* hmac = std::get_if<Hmac>(&algorithm_)) return hmac;
  return std::get_if<Digest>(&algorithm_);
}

void CryptoProvider::Reset() {
  if (DigestInterface* running = digest()) running->Reset();
  if (auto* rsa = std::get_if<RsaOperations>(&algorithm_)) rsa->Reset();
  if (auto* dsa = std::get_if<DsaOperations>(&algorithm_)) dsa->Reset();
}

// Destroys the algorithm held and puts id and implementation back together, so that neither
// describes something that is gone.
void CryptoProvider::ReleaseAlgorithm() {
  algorithm_.emplace<std::monostate>();
  algorithm_id_ = Id::kUnknown;
  implementation_ = Implementation::kLibrary;
}

void CryptoProvider::Assign(const CryptoProvider& other) {
  // Without this test, assigning a provider to itself would release the algorithm before it could
  // be copied.
  if (&other == this) return;
  ReleaseAlgorithm();
  algorithm_id_ = other.algorithm_id_;
  implementation_ = other.implementation_;
  if (const auto* digest = std::get_if<Digest>(&other.algorithm_)) algorithm_ = *digest;
  if (const auto* rsa = std::get_if<RsaOperations>(&other.algorithm_)) algorithm_ = *rsa;
}

Status CryptoProvider::HashData(Id id, std::string_view data, ByteString& digest) {
  CryptoProvider provider;
  VM_TRY(provider.SelectDigest(id));
  digest = provider.digest()->Compute(data);
  return Status::Ok();
}

Status CryptoProvider::HmacData(Id id, std::string_view key, std::string_view data,
                                ByteString& mac) {
  CryptoProvider provider;
  VM_TRY(provider.InitHmac(id, key));
  mac = provider.digest()->Compute(data);
  return Status::Ok();
}

Status CryptoProvider::HkdfExpand(Id hmac_id, std::string_view prk, std::string_view info,
                                  size_t length, ByteString& out) {
  CryptoProvider provider;
  // The pseudorandom key serves as the HMAC key for all blocks, so it is set once.
  VM_TRY(provider.InitHmac(hmac_id, prk));
  // RFC 5869 section 2.3: the block counter is one octet, so L <= 255 HashLen.
  if (length > 255 * provider.digest()->Compute("").size()) return error::kBadKeyLength;
  ByteString key, block;
  for (unsigned counter = 1; key.size() < length; ++counter) {
    // Each block covers the one before it, which is empty in the first round. With SHA256, 42
    // bytes take 32 from the first block and 10 from the second; the most is 255 * 32 = 8160.
    block = provider.digest()->Compute(Concat(block, info, static_cast<char>(counter)));
    key.Append(block.view().substr(0, length - key.size()));
  }
  // `out` is replaced only now, so it keeps its old value on failure, and `info` may point into it
  // during the rounds.
  out = std::move(key);
  return Status::Ok();
}

Status CryptoProvider::Pbkdf2(Id hmac_id, std::string_view password, std::string_view salt,
                              int iterations, size_t length, ByteString& key) {
  if (FipsMode && salt.size() < kMinApprovedSaltSize) return error::kFipsRefused;
  // UsesLibrary is false throughout FIPS mode, so a salt that is long enough gets this code there,
  // and a short one kFipsRefused.
  if (!UsesLibrary()) return error::kUnsupportedAlgorithm;
  // The code that the derivation gives whenever it cannot hold the key.
  if (!IsHmac(hmac_id)) return error::kOutOfMemory;
  // The IsHmac test above is what makes this dereference valid, as each id in that range has a row
  // in kHmacs.
  return vellumark::Pbkdf2::Derive(*GetDigestAlgorithm(hmac_id), password, salt, iterations, length,
                                   key);
}

Status CryptoProvider::Argon2(const vellumark::Argon2& parameters, std::string_view password,
                              ByteString& tag) {
  return FipsMode ? error::kFipsRefused : parameters.Hash(password, tag);
}

Status CryptoProvider::RandomBytes(MutableByteSpan out) {
  return FipsMode ? error::kUnsupportedAlgorithm : RandomSource::Shared().Fill(out);
}

}  // namespace vellumark
