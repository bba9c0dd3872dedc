// The kernel of two exponentiations at once in limbs of 52 bits: built over portable lanes on every
// processor, and on AVX-512 IFMA where this one has it, each checked against Montgomery::Pow, the
// Wycheproof vectors and signatures that openssl makes with the same keys.

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <climits>
#include <map>
#include <ostream>
#include <random>
#include <string>

#include "core/debug_log.h"
#include "crypto/bignum/big_integer.h"
#include "crypto/bignum/montgomery.h"
#include "crypto/provider/crypto_provider.h"
#include "kernels/portable_pair_kernel.h"
#include "platform/cpu_features.h"
#include "support/expect.h"
#include "support/rsa_key_file.h"
#include "support/tools.h"
#include "support/vectors.h"

namespace vellumark {
namespace {

struct KernelCase {
  const char* name;
  Montgomery::PairKernel kernel;
  /// Whether the kernel is the processor's own, which only some have.
  bool native = false;
};

void PrintTo(const KernelCase& kernel, std::ostream* out) { *out << kernel.name; }

#ifdef VM_X86_KERNELS
constexpr KernelCase kNative = {"native", lanes52::PowPairNative, true};
#else
constexpr KernelCase kNative = {"native", nullptr, true};
#endif

class PairKernel : public testing::TestWithParam<KernelCase> {
 protected:
  void SetUp() override {
    if (GetParam().native && !platform::GetCpuFeatures().multiply_52) {
      GTEST_SKIP() << "this processor has no AVX-512 IFMA";
    }
    // Without a kernel, PowPair runs on the products beside it.
    platform::HideMultiply52ForTesting(GetParam().kernel == nullptr);
    Montgomery::UsePairKernelForTesting(GetParam().kernel);
  }
  void TearDown() override {
    Montgomery::UsePairKernelForTesting(nullptr);
    platform::HideMultiply52ForTesting(false);
  }
};

WordArray Words(size_t n, Word fill) { return WordArray(n, fill); }

/// Both results of the kernel against Pow's, for moduli a and b.
void ExpectAgrees(Montgomery::PairKernel kernel, const WordArray& a, const WordArray& base_a,
                  const WordArray& exponent_a, const WordArray& b, const WordArray& base_b,
                  const WordArray& exponent_b, const std::string& where) {
  const Montgomery ring_a{BigInteger(a)};
  const Montgomery ring_b{BigInteger(b)};
  WordArray out_a, out_b;
  if (kernel == nullptr) {
    Montgomery::PowPair(ring_a, base_a, exponent_a, out_a, ring_b, base_b, exponent_b, out_b);
  } else {
    Montgomery::PowPairOn(kernel, ring_a, base_a, exponent_a, out_a, ring_b, base_b, exponent_b,
                          out_b);
  }
  EXPECT_EQ(out_a, ring_a.Pow(base_a, exponent_a)) << where;
  EXPECT_EQ(out_b, ring_b.Pow(base_b, exponent_b)) << where;
}

// The moduli at the ends of each length, the bases at the ends of each ring, and exponents whose
// windows are all zeros or all ones: the carries of the products run through every limb.
TEST_P(PairKernel, AgreesWithPowAtTheEdges) {
  for (const size_t n : {16, 24, 32}) {
    WordArray top_only = Words(n, 0);
    top_only[0] = 1;
    top_only[n - 1] = Word{1} << 63;
    WordArray short_top = Words(n, ~Word{0});
    short_top[n - 1] = 1;
    const WordArray moduli[] = {Words(n, ~Word{0}), top_only, short_top};
    // The empty exponent gives 1, as Pow does, and with the other side's it is its top windows.
    const WordArray exponents[] = {Words(0, 0), Words(1, 1), Words(n, ~Word{0}), Words(2, 2),
                                   Words(1, 0)};
    for (size_t i = 0; i < 3; ++i) {
      const WordArray& a = moduli[i];
      const WordArray& b = moduli[(i + 1) % 3];
      WordArray below_a = a, below_b = b, one = Words(n, 0);
      below_a[0] -= 1;
      below_b[0] -= 1;
      one[0] = 1;
      for (const WordArray* base : {&one, &below_a}) {
        for (size_t e = 0; e < 5; ++e) {
          ExpectAgrees(GetParam().kernel, a, *base, exponents[e], b,
                       base == &one ? below_b : Words(n, 0), exponents[(5 - e) % 5],
                       "n=" + std::to_string(n) + " modulus " + std::to_string(i) + " exponent " +
                           std::to_string(e));
        }
      }
    }
  }
}

/// The kernels alone: without one, PowPair runs on the products of Pow, which a comparison with
/// Pow would hold against themselves.
class PairKernelOnly : public PairKernel {};

// Random moduli, odd and of any top word, random bases below them and random exponents of one word
// or of the modulus's length.
TEST_P(PairKernelOnly, AgreesWithPowOnTenThousandRandomExponentiations) {
  std::mt19937_64 random(GetParam().native ? 52 : 25);
  const auto number = [&](size_t n) {
    WordArray x(n);
    for (Word& word : x) word = random();
    return x;
  };
  for (int i = 0; i < 10000; ++i) {
    const size_t n = i % 10 < 6 ? 16 : i % 10 < 9 ? 24 : 32;
    WordArray moduli[2], bases[2], exponents[2];
    for (size_t s = 0; s < 2; ++s) {
      moduli[s] = number(n);
      moduli[s][0] |= 1;
      moduli[s][n - 1] >>= random() % 64;
      moduli[s][n - 1] |= 1;
      bases[s] = number(n);
      bases[s][n - 1] %= moduli[s][n - 1];
      exponents[s] = number(i % 100 == 0 ? n : 1);
    }
    ExpectAgrees(GetParam().kernel, moduli[0], bases[0], exponents[0], moduli[1], bases[1],
                 exponents[1], "exponentiation " + std::to_string(i));
    if (HasFailure()) break;
  }
}

ByteString Sign(const RsaKey& key, std::string_view hash) {
  CryptoProvider provider;
  ByteString signature;
  if (provider.SetRsaKey(key).ok()) provider.RsaSignHash(hash, "SHA256", signature).Ignore();
  return signature;
}

// PKCS #1 v1.5 signatures are determined by the key and the hash: ours must be openssl's, byte for
// byte, at each length whose primes the kernels take. With a damaged CRT value the check with the
// public exponent turns to d, and without d the operation fails.
TEST_P(PairKernel, SignsAsOpensslDoes) {
  for (const int bits : {2048, 3072, 4096}) {
    SCOPED_TRACE(bits);
    RsaKey key;
    ASSERT_OK(CryptoProvider::GenerateRsaKey(bits, key));
    const test::TempDir dir;
    test::WriteRsaKeyDer(dir, key);
    const std::string tool = "openssl pkeyutl -inkey key.der ";
    ByteString hash;
    ASSERT_OK(CryptoProvider::HashDataByName("SHA256", "text " + std::to_string(bits), hash));
    const std::string expected = dir.Run(tool + "-sign -pkeyopt digest:SHA256", hash);
    ASSERT_EQ(expected.size(), static_cast<size_t>(bits / 8));
    EXPECT_EQ(Sign(key, hash), expected);
    key.dq[key.dq.size() / 2] ^= 4;
    EXPECT_EQ(Sign(key, hash), expected);
    key.d.Clear();
    EXPECT_EQ(Sign(key, hash), "");
  }
}

/// A key of each size, made once for all the kernels.
const RsaKey& KeyOfBits(int bits) {
  static std::map<int, RsaKey> keys;
  auto [entry, fresh] = keys.try_emplace(bits);
  if (fresh) CryptoProvider::GenerateRsaKey(bits, entry->second).Ignore();
  return entry->second;
}

/// `Sign` on a thread of its own with a stack of `stack_size` bytes.
ByteString SignOnThread(const RsaKey& key, std::string_view hash, size_t stack_size) {
  struct Job {
    const RsaKey& key;
    std::string_view hash;
    ByteString signature;
  } job{key, hash, {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  const bool sized = pthread_attr_setstacksize(&attributes, stack_size) == 0;
  pthread_t thread;
  const auto run = [](void* argument) -> void* {
    auto& job = *static_cast<Job*>(argument);
    job.signature = Sign(job.key, job.hash);
    return nullptr;
  };
  if (sized && pthread_create(&thread, &attributes, run, &job) == 0) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  return job.signature;
}

// Hosts sign on threads of the least stack that the system allows, or on fibers of as little:
// whichever kernel serves, a signature needs no more than 16 KB of it. The thread runs in a child
// process, so that an overflow fails this test alone.
TEST_P(PairKernel, SignsOnAThreadOfSixteenKilobytes) {
  if (test::kUnderSanitizer) GTEST_SKIP() << "a sanitizer's frames are larger than a host's";
  const size_t stack_size = std::max<size_t>(16384, PTHREAD_STACK_MIN);
  for (const int bits : {2048, 3072, 4096}) {
    SCOPED_TRACE(bits);
    const RsaKey& key = KeyOfBits(bits);
    const std::string hash(32, 'h');
    const ByteString expected = Sign(key, hash);
    ASSERT_EQ(expected.size(), static_cast<size_t>(bits / 8));
    EXPECT_EXIT(std::exit(SignOnThread(key, hash, stack_size) == expected ? 0 : 1),
                testing::ExitedWithCode(0), "");
  }
}

TEST_P(PairKernel, DecryptsAsWycheproofDoes) {
  REQUIRE_TEST_DATA();
  for (const bool oaep : {false, true}) {
    const char* file =
        oaep ? "rsa_oaep_2048_sha256_mgf1sha256_test.json" : "rsa_pkcs1_2048_test.json";
    for (const auto& v : test::ReadWycheproof(file)) {
      SCOPED_TRACE(v.where);
      RsaKey key;
      key.n = v.Bytes("privateKey.modulus");
      key.e = v.Bytes("privateKey.publicExponent");
      key.d = v.Bytes("privateKey.privateExponent");
      key.p = v.Bytes("privateKey.prime1");
      key.q = v.Bytes("privateKey.prime2");
      CryptoProvider provider;
      ASSERT_OK(provider.SetRsaKey(key));
      ByteString message;
      const Status status = provider.RsaDecrypt(v.Bytes("ct"), message, oaep,
                                                {oaep ? v.Bytes("label") : "", "SHA256", "SHA256"});
      const bool good = v.Text("result") == "valid";
      EXPECT_EQ(status.ok(), good);
      EXPECT_EQ(message, good ? v.Bytes("msg") : "");
    }
  }
}

const auto kKernelName = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(, PairKernel,
                         testing::Values(KernelCase{"portable", test::PowPairPortable}, kNative,
                                         KernelCase{"without", nullptr}),
                         kKernelName);
INSTANTIATE_TEST_SUITE_P(, PairKernelOnly,
                         testing::Values(KernelCase{"portable", test::PowPairPortable}, kNative),
                         kKernelName);

/// The portable kernel with one bit of its first result wrong.
void PowPairWrong(const lanes52::PowSide (&sides)[2], size_t n, size_t exponent_words) {
  test::PowPairPortable(sides, n, exponent_words);
  sides[0].out[n / 2] ^= 1;
}

TEST(PairKernelCheck, KeepsOffAKernelThatErrs) {
  EXPECT_TRUE(Montgomery::PairKernelAgrees(test::PowPairPortable));
  EXPECT_FALSE(Montgomery::PairKernelAgrees(PowPairWrong));
}

// On a processor with AVX-512 IFMA, the first private operation of the process checks the kernel,
// and the next line of a debug log tells which code serves; without it, nothing is chosen.
TEST(PairKernelCheck, LogsTheChoice) {
  RsaKey key;
  ASSERT_OK(CryptoProvider::GenerateRsaKey(2048, key));
  EXPECT_EQ(Sign(key, std::string(32, 'h')).size(), 256u);
  const test::TempDir dir;
  DebugLog log;
  log.file.Assign(dir.Path("log"));
  log.Line("after");
  const std::string written = test::ReadFile(dir.Path("log"));
  const bool chosen = written.find("RSA: the CRT halves on AVX-512 IFMA") != std::string::npos;
  EXPECT_EQ(chosen, platform::GetCpuFeatures().multiply_52) << written;
  EXPECT_NE(written.find("after"), std::string::npos);
}

}  // namespace
}  // namespace vellumark
