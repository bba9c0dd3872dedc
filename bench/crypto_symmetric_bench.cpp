/*
 * Measures hashing, AES and ChaCha20-Poly1305 over 16384-byte buffers and reports throughput and
 * the ratio to openssl speed on the same algorithm and size. Each benchmark prepares its cipher
 * first, makes a PeerTurn, loops, and then hands that turn to the reporting function, which runs
 * the peer or reuses its last output. A failed status is carried through the loop and reported
 * after it, in place of any figures.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "crypto/cipher/symmetric_cipher.h"
#include "crypto/hash/digest.h"
#include "openssl_rates.h"

namespace vellumark {
namespace {

const ByteString kData(16384, 'x');

/// Compares with the bytes a second that end the result line of openssl.
void ReportThroughput(benchmark::State& state, const PeerTurn& turn, const std::string& peer) {
  const std::string& out = turn.Speed("-bytes " + std::to_string(kData.size()) + " -evp " + peer);
  // ReportRatio counts iterations, so the peer's bytes must become buffers: 1,638,400,000 bytes a
  // second over 16384 is 100,000 buffers a second.
  const double bytes_per_second = std::stod(out.substr(out.rfind(':') + 1));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kData.size()));
  ReportRatio(state, bytes_per_second / static_cast<double>(kData.size()));
}

void Hash(benchmark::State& state, DigestAlgorithm algorithm, const char* peer) {
  const PeerTurn turn;
  for (auto _ : state) benchmark::DoNotOptimize(Digest::Hash(algorithm, kData));
  ReportThroughput(state, turn, peer);
}

void Cipher(benchmark::State& state, CipherEngineAlgorithm algorithm, CipherDirection direction,
            const char* peer, size_t key_size = 32) {
  SymmetricCipher cipher;
  // Set up once, outside the loop, so key expansion is not timed and the turns run on as one long
  // message whose end is never processed.
  Status status = cipher.Init(algorithm, ByteString(key_size, 'k'), ByteString(16, 'i'), direction);
  ByteString out;
  const PeerTurn turn;
  for (auto _ : state) {
    std::string_view data = kData;
    // Emptied each turn, or the output would grow by a buffer with every iteration.
    out.Resize(0);
    if (status.ok()) status = cipher.ProcessPartial(data, out);
  }
  if (!status.ok()) return state.SkipWithError("The cipher failed.");
  ReportThroughput(state, turn, peer);
}

/// A whole message a turn, with its tag.
void Aead(benchmark::State& state, CipherEngineAlgorithm algorithm, CipherDirection direction,
          const char* peer) {
  const ByteString key(32, 'k');
  const ByteString nonce(12, 'n');
  ByteString sealed;
  SymmetricCipher sealer;
  // Sealing is done for both directions, because decryption needs a genuine message and tag as its
  // input.
  Status status = sealer.Init(algorithm, key, nonce, CipherDirection::kEncrypt);
  if (status.ok()) status = sealer.InitAead(nonce, 16, {});
  if (status.ok()) status = sealer.EncryptAead(kData, sealed, true);
  const std::string_view in = direction == CipherDirection::kEncrypt ? kData.view() : sealed.view();
  SymmetricCipher cipher;
  if (status.ok()) status = cipher.Init(algorithm, key, nonce, direction);
  ByteString out;
  const PeerTurn turn;
  for (auto _ : state) {
    out.Resize(0);
    // Starts a new message each turn, since the one before was finished by the final flag. The key
    // is set outside the loop, so its setup is not timed.
    if (status.ok()) status = cipher.InitAead(nonce, 16, {});
    if (status.ok()) {
      status = direction == CipherDirection::kEncrypt ? cipher.EncryptAead(in, out, true)
                                                      : cipher.DecryptAead(in, out, true);
    }
  }
  if (!status.ok()) return state.SkipWithError("The cipher failed.");
  ReportThroughput(state, turn, peer);
}

using enum CipherDirection;
using enum CipherEngineAlgorithm;

BENCHMARK_CAPTURE(Hash, Sha1, DigestAlgorithm::kSha1, "sha1");
BENCHMARK_CAPTURE(Hash, Sha256, DigestAlgorithm::kSha256, "sha256");
BENCHMARK_CAPTURE(Hash, Sha512, DigestAlgorithm::kSha512, "sha512");
BENCHMARK_CAPTURE(Cipher, Aes256CbcEncrypt, kAes, kEncrypt, "aes-256-cbc");
BENCHMARK_CAPTURE(Cipher, Aes256CbcDecrypt, kAes, kDecrypt, "aes-256-cbc -decrypt");
// The engine is the same for both AES sizes: the 16 here makes a 16-byte key, where the default of
// 32 gives AES-256.
BENCHMARK_CAPTURE(Cipher, Aes128GcmEncrypt, kAesGcm, kEncrypt, "aes-128-gcm", 16);
BENCHMARK_CAPTURE(Cipher, Aes128GcmDecrypt, kAesGcm, kDecrypt, "aes-128-gcm -decrypt", 16);
BENCHMARK_CAPTURE(Cipher, Aes256GcmEncrypt, kAesGcm, kEncrypt, "aes-256-gcm");
BENCHMARK_CAPTURE(Cipher, Aes256GcmDecrypt, kAesGcm, kDecrypt, "aes-256-gcm -decrypt");
BENCHMARK_CAPTURE(Aead, ChaCha20Poly1305Encrypt, kChaCha20Poly1305, kEncrypt, "chacha20-poly1305");
BENCHMARK_CAPTURE(Aead, ChaCha20Poly1305Decrypt, kChaCha20Poly1305, kDecrypt,
                  "chacha20-poly1305 -decrypt");

}  // namespace
}  // namespace vellumark
