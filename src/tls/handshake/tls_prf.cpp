/*
 * Derives key material of a requested length from a secret and a seed, for TLS 1.0 to 1.2 and for
 * SSL 3.0. The TLS functions all run through PHash, which chains HMAC blocks; PrfMd5Sha1 combines
 * two such runs. Ssl3KeyDerive has its own loop of plain digests. Each loop produces whole blocks
 * and cuts the surplus at the end.
 */
#include "tls/handshake/tls_prf.h"

#include "crypto/wiped.h"

namespace vellumark {
namespace {

void PrfWithHash(DigestAlgorithm hash, std::string_view secret, std::string_view seed,
                 size_t length, ByteString& out) {
  Hmac keyed(hash, secret);
  TlsPrf::PHash(keyed, seed, length, out);
}

}  // namespace

void TlsPrf::PHash(Hmac& keyed, std::string_view seed, size_t length, ByteString& out) {
  out.Clear();
  // The last block may overshoot `length` by less than one digest, so this leaves room for it.
  out.Reserve(length + keyed.size());
  WipedByteString a;
  a.Assign(seed);
  // `a` starts as the seed and is replaced by its own HMAC each round; the output block is the
  // HMAC of `a` followed by the seed. For 48 bytes with SHA-256, two rounds give 64, cut to 48.
  while (out.size() < length) {
    keyed.Reset();
    a.Assign(keyed.Compute(a));
    keyed.Reset();
    keyed.Update(a);
    keyed.Update(seed);
    out.Append(keyed.Final());
  }
  out.Resize(length);
}

void TlsPrf::PrfMd5Sha1(std::string_view secret, std::string_view seed, size_t length,
                        ByteString& out) {
  // Rounds up, so the halves of an odd secret share the middle byte: of 5 bytes, MD5 gets 0 to 2
  // and SHA-1 gets 2 to 4.
  const size_t half = (secret.size() + 1) / 2;
  WipedByteString md5;
  PrfWithHash(DigestAlgorithm::kMd5, secret.substr(0, half), seed, length, md5);
  PrfWithHash(DigestAlgorithm::kSha1, secret.substr(secret.size() - half), seed, length, out);
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>(out[i] ^ md5[i]);
}

void TlsPrf::PrfSha256(std::string_view secret, std::string_view seed, size_t length,
                       ByteString& out) {
  PrfWithHash(DigestAlgorithm::kSha256, secret, seed, length, out);
}

void TlsPrf::PrfSha384(std::string_view secret, std::string_view seed, size_t length,
                       ByteString& out) {
  PrfWithHash(DigestAlgorithm::kSha384, secret, seed, length, out);
}

void TlsPrf::Ssl3KeyDerive(std::string_view secret, std::string_view seed, size_t length,
                           ByteString& out) {
  out.Clear();
  for (size_t step = 1; out.size() < length; ++step) {
    // The salt is "A", then "BB", then "CCC", which makes each round differ. A round adds 16 bytes
    // of MD5, so 48 bytes take three.
    const ByteString salt(step, static_cast<char>('A' + step - 1));
    const ByteString inner = Digest::Hash(DigestAlgorithm::kSha1, {salt, secret, seed});
    out.Append(Digest::Hash(DigestAlgorithm::kMd5, {secret, inner}));
  }
  out.Resize(length);
}

}  // namespace vellumark
