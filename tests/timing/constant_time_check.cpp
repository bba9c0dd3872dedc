// Runs the secret operations named on the command line with their secrets marked undefined, for
// valgrind's memcheck to report every branch and every memory address that depends on them. Run
// alone it checks nothing; constant_time_test runs it under valgrind and reads the report.
//
// Exit codes: 0 when every operation ran, 1 when one failed, 2 for an unknown name, 77 when the
// build had no valgrind/memcheck.h to mark with.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

#if VELLUMARK_HAVE_MEMCHECK
#include <valgrind/memcheck.h>
#endif

#include "core/declassify.h"
#include "core/string_util.h"
#include "crypto/bignum/big_integer.h"
#include "crypto/bignum/montgomery.h"
#include "crypto/cipher/aes.h"
#include "crypto/cipher/symmetric_cipher.h"
#include "crypto/ec/ec_arithmetic.h"
#include "crypto/ec/ec_key.h"
#include "crypto/ec/ecc_engine.h"
#include "crypto/ec/ecdsa.h"
#include "crypto/ec/eddsa.h"
#include "crypto/ec/montgomery_curve.h"
#include "crypto/ec/p256_field.h"
#include "crypto/hash/hmac.h"
#include "crypto/pk/rsa_engine.h"
#include "crypto/random/random_source.h"
#include "kernels/portable_pair_kernel.h"
#include "platform/cpu_features.h"

namespace vellumark {

// The library's finite-field groups and the powers of 2 made for them, as data alone.
namespace dh {
struct DhPrime {
  int bits;
  std::string_view hex;
};
#include "tls/handshake/dh_powers.inc"
#include "tls/handshake/dh_primes.inc"
}  // namespace dh

namespace {

/// Valgrind sees a secret as bytes that were never written: whatever depends on them is reported
/// where it decides a branch or an address.
void MarkSecret(const void* data, size_t size) {
#if VELLUMARK_HAVE_MEMCHECK
  (void)VALGRIND_MAKE_MEM_UNDEFINED(data, size);
#else
  (void)data;
  (void)size;
#endif
}

void MarkSecret(const StringBase& secret) { MarkSecret(secret.data(), secret.size()); }

/// Outputs may be looked at; the library must have made them without looking at the secret.
void Publish(const StringBase& output) { Declassify(output.data(), output.size()); }

bool Check(Status status, const char* what) {
  if (status.ok()) return true;
  std::fprintf(stderr, "%s failed with %d\n", what, status.code());
  return false;
}

// Two primes of 1024 bits, made by `openssl genrsa 2048`.
constexpr std::string_view kRsaP =
    "fcfdbcbfca613510eb0b2dbf9bb94ebc548995d01dec4a397ee5071fcb37c387e897d1602764b456eedfea2a174b1a"
    "4ad0595717a5fca41f214ac0bb1c4cc28f9aa3dba6bd532a2e73990ee1fbda2275bca661baddbab1df201061125242"
    "f80a893af78d9feef6f3145076e1c47f548adb7af7ca2647528e79af6a3f2c384bd7";
constexpr std::string_view kRsaQ =
    "ee501679ef310dc4ec8edafde46253a8eb5cd186de1bf68457b53eab2b52b502612771a9d28b6b1d1e17d79d9cf9a3"
    "e959079602b3592d6e35f23a5a28d684817468f63d93c3fdae3a0deb772d75c64ae29c9faaf882fb12805abd885778"
    "bbd5797d5f8ce3ca767e0b89e46ffbe53a407023ea94f55f5d61b05ff46d3b0b40b9";

/// Without the CRT exponents and coefficient, as some key formats allow.
RsaKey MakeRsaKey() {
  const BigInteger p = BigInteger::FromBytes(StringUtil::HexDecode(kRsaP));
  const BigInteger q = BigInteger::FromBytes(StringUtil::HexDecode(kRsaQ));
  const BigInteger e(65537);
  BigInteger d;
  e.ModInverse(p.Subtract(BigInteger::One()).Multiply(q.Subtract(BigInteger::One())), d).Ignore();
  RsaKey key;
  key.n = p.Multiply(q).ToUnsignedBytes();
  key.e = e.ToUnsignedBytes();
  key.p = p.ToUnsignedBytes();
  key.q = q.ToUnsignedBytes();
  key.d = d.ToUnsignedBytes();
  return key;
}

bool RsaPrivateOnce() {
  RsaKey key = MakeRsaKey();
  RsaEngine public_engine;
  RsaKey public_key;
  public_key.n = key.n;
  public_key.e = key.e;
  if (!Check(public_engine.SetKey(public_key), "SetKey (public)")) return false;
  ByteString ciphertext, oaep_ciphertext;
  if (!Check(public_engine.Encrypt("a secret", ciphertext), "Encrypt") ||
      !Check(public_engine.Encrypt("a secret", oaep_ciphertext, true), "Encrypt (OAEP)")) {
    return false;
  }

  // The key has no dp, dq or q_inv: SetKey computes them from these.
  for (ByteString* secret : {&key.d, &key.p, &key.q}) MarkSecret(*secret);
  RsaEngine engine;
  if (!Check(engine.SetKey(key), "SetKey")) return false;
  const std::string_view hash = "thirty-two bytes, as SHA-256 has";
  ByteString pkcs1, pss, raw, plaintext, oaep_plaintext;
  if (!Check(engine.SignHash(hash, "SHA256", pkcs1), "SignHash") ||
      !Check(engine.SignHash(hash, "SHA256", pss, true), "SignHash (PSS)") ||
      !Check(engine.PrivateOperation(ciphertext, raw), "PrivateOperation") ||
      !Check(engine.Decrypt(ciphertext, plaintext), "Decrypt") ||
      !Check(engine.Decrypt(oaep_ciphertext, oaep_plaintext, true), "Decrypt (OAEP)")) {
    return false;
  }
  // Without e, which SetKey then finds from d and the primes, to check each CRT result with.
  RsaKey without_e = key;
  without_e.e.Clear();
  RsaEngine private_engine;
  ByteString pkcs1_without_e;
  if (!Check(private_engine.SetKey(without_e), "SetKey (without e)") ||
      !Check(private_engine.SignHash(hash, "SHA256", pkcs1_without_e), "SignHash (without e)")) {
    return false;
  }
  Publish(pkcs1);
  Publish(pkcs1_without_e);
  Publish(plaintext);
  Publish(oaep_plaintext);
  return plaintext == "a secret" && oaep_plaintext == "a secret" && pkcs1 == pkcs1_without_e;
}

/// On the MULX, ADCX and ADOX kernels and on the portable code. Valgrind runs those instructions
/// but does not announce them, so they are assumed.
bool OnBothMultiplyPaths(bool (*once)()) {
#if VELLUMARK_HAVE_MEMCHECK
  platform::AssumeMultiplyCarryForTesting(RUNNING_ON_VALGRIND != 0);
#endif
  const bool native = once();
  platform::AssumeMultiplyCarryForTesting(false);
  platform::HideCpuFeaturesForTesting(true);
  const bool portable = once();
  platform::HideCpuFeaturesForTesting(false);
  return native && portable;
}

/// Also with the CRT halves on the kernel of 52-bit limbs that AVX-512 IFMA runs, built over the
/// portable lanes: valgrind runs no AVX-512, and the kernel's data flow is the same on both.
bool RsaPrivate() {
  const bool others = OnBothMultiplyPaths(RsaPrivateOnce);
  Montgomery::UsePairKernelForTesting(test::PowPairPortable);
  const bool lanes = RsaPrivateOnce();
  Montgomery::UsePairKernelForTesting(nullptr);
  return others && lanes;
}

/// A Diffie-Hellman share and agreement with an exponent of the length that RFC 7919 section 5.2
/// allows ffdhe2048: the generator 2 by squares and doublings and by the table of its powers, the
/// peer's value by the fixed window. The squares and the window run modulo an odd number of 2048
/// bits, as the group's prime is; the table, made for ffdhe2048, modulo that prime.
bool DiffieHellmanOnce() {
  const RsaKey key = MakeRsaKey();
  const Montgomery ring(BigInteger::FromBytes(key.n));
  constexpr size_t kExponentBits = 225;
  WordArray exponent(4);
  words::FromBytes(
      StringUtil::HexDecode("01c3d5a1f2e4b6978899aabbccddeeff00112233445566778899aabbcc"),
      exponent);
  MarkSecret(exponent.data(), exponent.size() * sizeof(Word));
  const WordArray own = ring.PowOfTwo(exponent);
  const WordArray two = ring.Enter(BigInteger(2).words());
  const WordArray general = ring.Pow(two, exponent);
  const WordArray shared = ring.Pow(ring.Enter(BigInteger(3).words()), exponent);
  const Montgomery group(BigInteger::FromText(dh::kNamedPrimes[0].hex, 16));
  const WordArray from_table = group.PowFromTable(dh::kFfdhe2048Powers, exponent, kExponentBits);
  const WordArray by_squares = group.PowOfTwo(exponent);
  for (const WordArray* output : {&own, &general, &shared, &from_table, &by_squares}) {
    Declassify(output->data(), output->size() * sizeof(Word));
  }
  return std::equal(own.begin(), own.end(), general.begin(), general.end()) &&
         std::equal(from_table.begin(), from_table.end(), by_squares.begin(), by_squares.end());
}

bool DiffieHellman() { return OnBothMultiplyPaths(DiffieHellmanOnce); }

bool AesBlocks() {
  bool ok = true;
  for (const std::string_view hex :
       {"000102030405060708090a0b0c0d0e0f", "000102030405060708090a0b0c0d0e0f1011121314151617",
        "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"}) {
    const ByteString key = StringUtil::HexDecode(hex);
    ByteString block = StringUtil::HexDecode("00112233445566778899aabbccddeeff");
    const ByteString original = block;
    MarkSecret(key);
    MarkSecret(block);
    const Aes encrypt(key, CipherDirection::kEncrypt);
    const Aes decrypt(key, CipherDirection::kDecrypt);
    uint8_t sealed[16 * 9], opened[16 * 9], eight[16 * 9] = {};
    std::memcpy(eight, block.data(), 16);
    MarkSecret(eight, sizeof eight);
    // One block and a run of several, which the kernels take in another loop.
    encrypt.ProcessBlocks(eight, sealed, 9);
    decrypt.ProcessBlocks(sealed, opened, 9);
    Declassify(opened, 16);
    ok &= std::memcmp(opened, original.data(), 16) == 0;

    // CBC chains side by side, of lengths that end at different turns.
    uint8_t chains[3][16] = {}, chained[16 * 9];
    MarkSecret(chains, sizeof chains);
    const CbcMessage messages[] = {{chains[0], eight, chained, 9},
                                   {chains[1], eight, sealed, 2},
                                   {chains[2], eight + 16 * 2, opened, 5}};
    encrypt.CbcEncryptMessages(messages);
    uint8_t single[16] = {}, alone[16 * 9];
    encrypt.CbcEncrypt(single, eight, alone, 9);
    Declassify(chained, sizeof chained);
    Declassify(alone, sizeof alone);
    ok &= std::memcmp(chained, alone, sizeof alone) == 0;
  }
  return ok;
}

bool Aead(CipherEngineAlgorithm algorithm) {
  const ByteString key =
      StringUtil::HexDecode("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
  const std::string_view nonce = "twelve bytes";
  const std::string_view aad = "header";
  // Long enough for the kernels that take eight blocks a turn.
  ByteString message(std::string(600, 'm'));
  MarkSecret(key);
  MarkSecret(message);
  // Two messages, as a TLS connection's records go: the second under the key kept from the first.
  const auto run = [&](CipherDirection direction, std::string_view in, ByteString& out) {
    SymmetricCipher cipher;
    if (!Check(cipher.Init(algorithm, key, nonce, direction), "Init")) return false;
    for (int message = 0; message < 2; ++message) {
      out.Clear();
      if (!Check(cipher.InitAead(nonce, 16, aad), "InitAead") ||
          !(direction == CipherDirection::kEncrypt
                ? Check(cipher.EncryptAead(in, out, true), "EncryptAead")
                : Check(cipher.DecryptAead(in, out, true), "DecryptAead"))) {
        return false;
      }
    }
    return true;
  };
  ByteString sealed, opened;
  if (!run(CipherDirection::kEncrypt, message, sealed)) return false;
  // The ciphertext and the tag go out; the message that comes back is again a secret.
  Publish(sealed);
  if (!run(CipherDirection::kDecrypt, sealed, opened)) return false;
  Publish(opened);
  return opened == std::string(600, 'm');
}

bool HmacDigests() {
  bool ok = true;
  for (const DigestAlgorithm algorithm :
       {DigestAlgorithm::kSha1, DigestAlgorithm::kSha256, DigestAlgorithm::kSha512}) {
    ByteString key(std::string(20, 'k'));
    ByteString long_key(std::string(200, 'K'));
    // Long enough that one call brings the SHA-512 kernel the blocks it schedules ahead for.
    ByteString message(std::string(1000, 'm'));
    MarkSecret(key);
    MarkSecret(long_key);
    MarkSecret(message);
    for (const ByteString* k : {&key, &long_key}) {
      Hmac mac(algorithm, *k);
      mac.Update(message);
      ByteString tag = mac.Final();
      Publish(tag);
      ok &= !tag.empty();
    }
  }
  return ok;
}

/// A private key: P-256's from RFC 6979 A.2.5, or P-384's from A.2.6.
EcKey PrivateKey(CurveId curve) {
  EcKey key;
  key.curve_id = curve;
  key.private_scalar =
      StringUtil::HexDecode(curve == CurveId::kSecp256r1
                                ? "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721"
                                : "6b9d3dad2e1b8c1c05b19875b6659f4de23c3b667bf297ba9aa47740787137d8"
                                  "96d5724e4c70a825f872c9ea6"
                                  "0d2edf5");
  return key;
}

/// The nonce's inverse modulo n, in its own field's arithmetic: 1 when multiplied back.
template <typename Scalars>
bool InvertsSecretly(const Scalars& scalars, std::string_view nonce) {
  const auto k = scalars.FromBytes(nonce);
  ByteString product = scalars.ToBytes(scalars.Mul(k, scalars.Invert(k)));
  Publish(product);
  return product == scalars.ToBytes(scalars.One());
}

/// The nonce's point and its inverse, which are where signing spends its time, and then the
/// signature with the key secret (the nonce comes from the system, which valgrind cannot mark).
bool EcdsaSignOnce(CurveId curve_id) {
  const EcKey key = PrivateKey(curve_id);
  const CurveParams& curve = *key.GetCurveParams();
  // RFC 6979 A.2.5 and A.2.6: the nonce of SHA-256 and "sample", and the r that its point gives.
  const bool p256 = curve_id == CurveId::kSecp256r1;
  ByteString nonce = StringUtil::HexDecode(
      p256
          ? "a6e3c57dd01abe90086538398355dd4c3b17aa873382b0f24d6129493d8aad60"
          : "180ae9f9aec5438a44bc159a1fcb277c7be54fa20e7cf404b490650a8acc414e375572342863c899f9f2ed"
            "f9747a9b60");
  const ByteString r = StringUtil::HexDecode(
      p256
          ? "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"
          : "21b13d1e013c7fa1392d03c5f99af8b30c570c6f98d4ea8e354b63a21d3daa33bde1e888e63355d92fa2b3"
            "c36d8fb2cd");
  MarkSecret(nonce);
  std::optional<EcPoint> point = EcArithmetic::For(curve)->ScalarMultiplyBase(nonce);
  if (!point) return false;
  Publish(point->x);
  if (point->x != r) {
    std::fputs("ScalarMultiplyBase gave a point whose x is not r\n", stderr);
    return false;
  }
  if (!(p256 ? InvertsSecretly(P256OrderField(), nonce)
             : InvertsSecretly(PrimeField<6>(curve.n), nonce))) {
    return false;
  }
  ByteString d = key.private_scalar;
  MarkSecret(d);
  ByteString signature;
  if (!Check(Ecdsa::Sign(curve, d, "thirty-two bytes, as SHA-256 has", RandomSource::Shared(),
                         signature),
             "Ecdsa::Sign")) {
    return false;
  }
  Publish(signature);
  return signature.size() == 2 * curve.GetFieldSize();
}

/// On both paths of the table reads of the base-point multiplication. The library's curve takes its
/// field when first used: the MULX, ADCX and ADOX one here, which valgrind runs but does not
/// announce (ECDH checks the portable field on a curve of its own). P-256's first multiplications
/// of the base point go without the table, and later ones with it: both are checked. P-384's table
/// is made ahead of time and read from the first.
bool EcdsaSign(CurveId curve_id) {
#if VELLUMARK_HAVE_MEMCHECK
  platform::AssumeMultiplyCarryForTesting(RUNNING_ON_VALGRIND != 0);
#endif
  const bool first = EcdsaSignOnce(curve_id);
  const auto arithmetic = EcArithmetic::For(*PrivateKey(curve_id).GetCurveParams());
  for (unsigned i = 0; i < EcArithmetic::kBaseUsesBeforeTable; ++i) {
    arithmetic->ScalarMultiplyBase("\x01").reset();
  }
  const bool native = first && EcdsaSignOnce(curve_id);
  platform::AssumeMultiplyCarryForTesting(false);
  platform::HideCpuFeaturesForTesting(true);
  const bool portable = EcdsaSignOnce(curve_id);
  platform::HideCpuFeaturesForTesting(false);
  return native && portable;
}

bool EcdhOnce(CurveId curve_id) {
  const EcKey key = PrivateKey(curve_id);
  EcKey peer;
  peer.curve_id = key.curve_id;
  peer.public_x = key.GetCurveParams()->gx;
  peer.public_y = key.GetCurveParams()->gy;
  ByteString d = key.private_scalar;
  MarkSecret(d);
  ByteString x, y;
  if (!Check(EccEngine::EcdhCompute(d, peer, false, x, y), "EcdhCompute")) return false;
  Publish(x);
  Publish(y);
  return x.size() == key.GetCurveParams()->GetFieldSize();
}

/// The agreement on the curve that the library keeps, made first with the MULX, ADCX and ADOX
/// kernels assumed, then on a copy of the curve's parameters, which gets arithmetic of its own,
/// with the portable code.
bool Ecdh(CurveId curve_id) {
#if VELLUMARK_HAVE_MEMCHECK
  platform::AssumeMultiplyCarryForTesting(RUNNING_ON_VALGRIND != 0);
#endif
  const bool native = EcdhOnce(curve_id);
  platform::AssumeMultiplyCarryForTesting(false);
  platform::HideCpuFeaturesForTesting(true);
  const EcKey key = PrivateKey(curve_id);
  const CurveParams curve = *key.GetCurveParams();
  ByteString d = key.private_scalar;
  MarkSecret(d);
  const auto point = EcArithmetic::For(curve)->ScalarMultiply(d, {curve.gx, curve.gy});
  platform::HideCpuFeaturesForTesting(false);
  if (!point) return false;
  Publish(point->x);
  Publish(point->y);
  return native && point->x.size() == curve.GetFieldSize();
}

bool X25519Agreement() {
  // RFC 7748 section 5.2, the first vector.
  ByteString scalar =
      StringUtil::HexDecode("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
  const ByteString u =
      StringUtil::HexDecode("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c");
  MarkSecret(scalar);
  ByteString out;
  if (!Check(EdwardsMath::X25519(scalar, u, out), "X25519")) return false;
  Publish(out);
  return out ==
         StringUtil::HexDecode("c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
}

bool Ed25519Sign() {
  // RFC 8032 section 7.1, TEST 1.
  ByteString private_key =
      StringUtil::HexDecode("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  const ByteString public_key =
      StringUtil::HexDecode("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  MarkSecret(private_key);
  ByteString signature;
  if (!Check(EdDsa::SignEd25519("", public_key, private_key, signature), "SignEd25519")) {
    return false;
  }
  Publish(signature);
  return signature.size() == 64;
}

bool X448Agreement() {
  // RFC 7748 section 5.2, the first X448 vector.
  ByteString scalar = StringUtil::HexDecode(
      "3d262fddf9ec8e88495266fea19a34d28882acef045104d0d1aae121700a779c984c24f8cdd78fbff44943eba368"
      "f5"
      "4b29259a4f1c600ad3");
  const ByteString u = StringUtil::HexDecode(
      "06fce640fa3487bfda5f6cf2d5263f8aad88334cbd07437f020f08f9814dc031ddbdc38c19c6da2583fa5429db94"
      "ad"
      "a18aa7a7fb4ef8a086");
  MarkSecret(scalar);
  ByteString out;
  if (!Check(EdwardsMath::X448(scalar, u, out), "X448")) return false;
  Publish(out);
  return out == StringUtil::HexDecode(
                    "ce3e4ff95a60dc6697da1db1d85e6afbdf79b50a2412d7546d5f239fe14fbaadeb445fc66a01b0"
                    "779d98223961111e21766282f73dd96b6f");
}

bool Ed448Sign() {
  // RFC 8032 section 7.4, the blank message.
  ByteString private_key = StringUtil::HexDecode(
      "6c82a562cb808d10d632be89c8513ebf6c929f34ddfa8c9f63c9960ef6e348a3528c8a3fcc2f044e39a3fc5b944"
      "92f8f032e7549a20098f95b");
  const ByteString public_key = StringUtil::HexDecode(
      "5fd7449b59b461fd2ce787ec616ad46a1da1342485a70e1f8a0ea75d80e96778edf124769b46c7061bd6783df1e"
      "50f6cd1fa1abeafe8256180");
  MarkSecret(private_key);
  ByteString signature;
  if (!Check(EdDsa::SignEd448("", "", public_key, private_key, signature), "SignEd448")) {
    return false;
  }
  Publish(signature);
  return signature.size() == 114;
}

struct Operation {
  std::string_view name;
  std::function<bool()> run;
};

const Operation kOperations[] = {
    {"rsa", RsaPrivate},
    {"dh", DiffieHellman},
    {"aes", AesBlocks},
    {"aes-gcm", [] { return Aead(CipherEngineAlgorithm::kAesGcm); }},
    {"chacha20-poly1305", [] { return Aead(CipherEngineAlgorithm::kChaCha20Poly1305); }},
    {"hmac", HmacDigests},
    {"ecdsa-sign", [] { return EcdsaSign(CurveId::kSecp256r1); }},
    {"ecdsa-sign-p384", [] { return EcdsaSign(CurveId::kSecp384r1); }},
    {"ecdh", [] { return Ecdh(CurveId::kSecp256r1); }},
    {"ecdh-p384", [] { return Ecdh(CurveId::kSecp384r1); }},
    {"x25519", [] { return OnBothMultiplyPaths(X25519Agreement); }},
    {"x448", X448Agreement},
    {"ed25519-sign", Ed25519Sign},
    {"ed448-sign", Ed448Sign},
};

}  // namespace
}  // namespace vellumark

int main(int argc, char** argv) {
  using vellumark::kOperations;
  if (!VELLUMARK_HAVE_MEMCHECK || !vellumark::CanDeclassify()) {
    std::fputs("built without valgrind/memcheck.h\n", stderr);
    return 77;
  }
  if (argc < 2) {
    for (const auto& operation : kOperations) std::printf("%s\n", operation.name.data());
    return 0;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const auto* operation = std::find_if(std::begin(kOperations), std::end(kOperations),
                                         [&](const auto& o) { return o.name == argv[i]; });
    if (operation == std::end(kOperations)) {
      std::fprintf(stderr, "unknown operation %s\n", argv[i]);
      return 2;
    }
    if (!operation->run()) {
      std::fprintf(stderr, "%s gave a wrong result\n", argv[i]);
      status = 1;
    }
  }
  return status;
}
