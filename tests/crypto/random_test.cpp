/*
 * Checks the hash DRBG against a published case, and the random source for failing entropy, long
 * requests, threads and copies. The entropy function and the random mode are global, so tests
 * replace them freely and rely on the fixture to put them back.
 */
#include <set>
#include <thread>

#include "crypto/cipher/symmetric_cipher.h"
#include "crypto/random/hash_drbg.h"
#include "crypto/random/random_source.h"
#include "platform/entropy.h"
#include "support/expect.h"

namespace vellumark {
namespace {

constexpr int kRandomModeDrbg = 2;

// The destructor runs after each test, also one that an ASSERT cut short, so no failing entropy
// function reaches the next test.
class Random : public testing::Test {
 protected:
  ~Random() override {
    platform::SetEntropyFunctionForTesting(nullptr);
    RandomMode = kRandomModePlatform;
  }
};

TEST_F(Random, DrbgMatchesNist) {
  // The first SHA-256 case of the CAVP file without reseeding.
  platform::SetEntropyFunctionForTesting([](MutableByteSpan out) {
    const std::string entropy =
        test::FromHex("a65ad0f345db4e0effe875c3a2e71f42c7129d620ff5c119a9ef55f05185e0fb");
    std::copy(entropy.begin(), entropy.end(), out.begin());
    return out.size() == entropy.size();
  });
  HashDrbg drbg;
  uint8_t out[128];
  EXPECT_EQ(drbg.Generate(out), error::kFailed);
  ASSERT_OK(drbg.Instantiate(DigestAlgorithm::kSha256,
                             test::FromHex("8581f9317517276e06e9607ddbcbcc2e")));
  // The published case prints only the output of the second request, so the first one is
  // overwritten.
  ASSERT_OK(drbg.Generate(out));
  ASSERT_OK(drbg.Generate(out));
  EXPECT_EQ(test::ToHex(AsText(out).substr(0, 32)),
            "d3e160c35b99f340b2628264d1751060e0045da383ff57a57d73a673d2b8d80d");
}

TEST_F(Random, ReportsAFailingGeneratorAndRecovers) {
  for (const int mode : {kRandomModePlatform, kRandomModeDrbg}) {
    RandomMode = mode;
    RandomSource random;
    ByteString out(16, 'x');
    platform::SetEntropyFunctionForTesting([](MutableByteSpan) { return false; });
    EXPECT_EQ(random.FillNonZero(out.mutable_bytes()), error::kFailed);
    EXPECT_EQ(random.Generate(16, out), error::kFailed);
    // The 'x' bytes must be gone: a caller who overlooks the status finds no bytes instead of
    // stale ones.
    EXPECT_EQ(out, "");
    platform::SetEntropyFunctionForTesting(nullptr);
    EXPECT_OK(random.Generate(16, out));
  }
}

TEST_F(Random, RandomPaddingPassesOnTheFailure) {
  platform::SetEntropyFunctionForTesting([](MutableByteSpan) { return false; });
  SymmetricCipher cipher;
  ByteString out;
  // "text" leaves 4 bytes of the 8-byte DES block to pad, which ISO 10126 fills with random bytes
  // before a length byte.
  ASSERT_OK(cipher.Init(CipherEngineAlgorithm::kDes, "8 bytes!", "", CipherDirection::kEncrypt,
                        CipherMode::kCbc, PaddingMode::kIso10126));
  EXPECT_EQ(cipher.ProcessFinal("text", out), error::kFailed);
}

TEST_F(Random, FillsLongRequestsWithoutZeros) {
  for (const int mode : {kRandomModePlatform, kRandomModeDrbg}) {
    RandomMode = mode;
    RandomSource random;
    ByteString out;
    ASSERT_OK(random.Generate(2 * HashDrbg::kMaxRequest + 100, out));
    EXPECT_FALSE(out.Contains(std::string(16, '\0')));
    ASSERT_OK(random.FillNonZero(out.mutable_bytes()));
    // The count is needed, as the literal "\0" alone would convert to an empty string.
    EXPECT_FALSE(out.Contains(std::string(1, '\0')));
  }
}

TEST_F(Random, NeitherThreadsNorCopiesGetTheSameBytes) {
  RandomMode = kRandomModeDrbg;
  constexpr size_t kDraws = 2000;
  RandomSource original;
  ByteString first;
  ASSERT_OK(original.Generate(16, first));
  // Copied after a draw, when the generator already has a state that a plain copy would repeat.
  RandomSource copy = original;

  // Sized in advance, so that the threads write to separate elements and nothing is reallocated
  // under them.
  std::vector<ByteString> draws(3 * kDraws);
  const auto draw = [&](RandomSource* source, size_t start) {
    for (size_t i = 0; i < kDraws; ++i) EXPECT_OK(source->Generate(16, draws[start + i]));
  };
  std::thread other(draw, &original, kDraws);
  draw(&original, 0);
  other.join();
  draw(&copy, 2 * kDraws);
  EXPECT_EQ(std::set(draws.begin(), draws.end()).size(), draws.size());
}

}  // namespace
}  // namespace vellumark
