/*
 * Compares the provider and the password key derivation with the openssl command line, Python and
 * published vectors, and pins the status of what they refuse. A test either calls static one-shot
 * functions or selects an algorithm or key on a provider and then works through that selection.
 * Some tests build on what an earlier call left in the provider, so the order of their calls
 * matters. The FIPS switch is global and is set only through a guard object.
 */
#include "crypto/provider/crypto_provider.h"
#include "crypto/provider/password_key_derivation.h"
#include "support/expect.h"
#include "support/vectors.h"

namespace vellumark {
namespace {

using enum CryptoAlgorithmId;
using test::FromHex;
using test::ToHex;

constexpr auto kLibrary = CryptoImplementation::kLibrary;
constexpr auto kPlatform = CryptoImplementation::kPlatform;
constexpr std::string_view kKey = "0123456789abcdef";

// Clears the global switch when the scope ends, also when an ASSERT leaves the test early, so that
// later tests run without it. It does not restore the former value: of two nested guards, the
// inner one would end the mode.
struct ScopedFipsMode {
  ScopedFipsMode() { FipsMode = true; }
  ~ScopedFipsMode() { FipsMode = false; }
};

TEST(Provider, KnowsAlgorithmsByName) {
  EXPECT_EQ(CryptoProvider::GetDigestAlgorithmId("sha-256"), kSha256);
  EXPECT_EQ(CryptoProvider::GetDigestAlgorithmId("MD160"), kRipemd160);
  // Digest names are not trimmed, while the cipher lookup below takes spaces on both sides.
  EXPECT_EQ(CryptoProvider::GetDigestAlgorithmId(" SHA256"), kUnknown);
  EXPECT_EQ(CryptoProvider::GetHmacAlgorithmId("hmacSha224"), kHmacSha224);
  EXPECT_EQ(CryptoProvider::GetHmacAlgorithmId("SHA256-HMAC"), kUnknown);
  EXPECT_EQ(CryptoProvider::GetCipherAlgorithmId(" AES-GCM "), kAesGcm);
  EXPECT_EQ(CryptoProvider::GetCipherAlgorithmId("TripleDES"), kTripleDes);
  EXPECT_EQ(CryptoProvider::GetCipherAlgorithmId(""), kUnknown);
  EXPECT_EQ(CryptoProvider::GetArgon2Type("ARGON2ID"), Argon2Type::kArgon2id);
  EXPECT_EQ(CryptoProvider::GetAlgorithmOutputSize(kHmacSha384), 48);
  EXPECT_EQ(CryptoProvider::GetAlgorithmOutputSize(kUmac), -1);
}

TEST(Provider, HashesAsOpensslDoes) {
  const test::TempDir dir;
  for (const std::string name :
       {"MD5", "SHA1", "SHA224", "SHA256", "SHA384", "SHA512", "RIPEMD160"}) {
    ByteString mac;
    ASSERT_OK(CryptoProvider::HmacDataByName("HMAC-" + name, "key", "text", mac));
    EXPECT_EQ(mac, dir.Run("openssl dgst -binary -hmac key -" + name, "text"));
  }
  for (const std::string name :
       {"SHA1", "SHA384", "SHA3-224", "SHA3-256", "SHA3-384", "SHA3-512"}) {
    ByteString digest;
    ASSERT_OK(CryptoProvider::HashDataByName(name, "text", digest));
    EXPECT_EQ(digest, dir.Run("openssl dgst -binary -" + name, "text"));
  }
}

TEST(Provider, CopiesARunningDigest) {
  CryptoProvider first, second;
  ASSERT_OK(first.SelectDigest(kKeccak256));
  // Assign has to copy the state and not share the digest object, or the text fed to the first
  // provider would reach the second. Reset then drops that text but keeps the selection, so both
  // finish as Keccak-256 of no input.
  second.Assign(first);
  first.digest()->Update("not in the copy");
  first.Reset();
  for (CryptoProvider* provider : {&first, &second}) {
    EXPECT_EQ(ToHex(provider->digest()->Final()),
              "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
  }
}

TEST(Provider, ExpandsKeysAsRfc5869) {
  for (const auto& v : test::ReadRsp("KDF/rfc-5869-HKDF-SHA256.txt", true)) {
    // Blank lines split a case, which is whole when its OKM has the length that it asks for.
    if (!v.Has("OKM") || std::ssize(v.Bytes("OKM")) != v.Int("L")) continue;
    ByteString key;
    ASSERT_OK(
        CryptoProvider::HkdfExpand(kHmacSha256, v.Bytes("PRK"), v.Bytes("info"), v.Int("L"), key));
    EXPECT_EQ(key, v.Bytes("OKM")) << v.where;
  }
  // The longest output that the one-octet block counter reaches, and one byte more.
  ByteString key;
  ASSERT_OK(CryptoProvider::HkdfExpand(kHmacSha256, kKey, "info", 255 * 32, key));
  // EXPAND_ONLY makes the tool take its key as the pseudorandom key, as HkdfExpand does; 8160 is
  // 255 * 32.
  EXPECT_EQ(key, test::TempDir().Run("openssl kdf -binary -keylen 8160 -kdfopt digest:SHA256 "
                                     "-kdfopt mode:EXPAND_ONLY -kdfopt key:0123456789abcdef "
                                     "-kdfopt info:info HKDF"));
  EXPECT_EQ(CryptoProvider::HkdfExpand(kHmacSha256, kKey, "info", 255 * 32 + 1, key),
            error::kBadKeyLength);
}

TEST(Provider, KeepsTheIvOnlyWhenAskedForItsOwnImplementation) {
  CryptoProvider provider;
  const auto encrypt = [&](std::string_view iv, CryptoImplementation implementation) {
    ByteString out;
    EXPECT_OK(provider.InitCipherByName("aes", kKey, iv, CipherDirection::kEncrypt,
                                        CipherMode::kCbc, PaddingMode::kPkcs7, implementation));
    EXPECT_OK(provider.cipher()->ProcessFinal("text", out));
    return out;
  };
  const std::string tool = "openssl enc -aes-128-cbc -K " + ToHex(kKey) + " -iv ";
  const test::TempDir dir;
  EXPECT_EQ(encrypt(kKey, kLibrary), dir.Run(tool + ToHex(kKey), "text"));
  // With kLibrary an empty IV leaves the previous one in place, so this call must come right after
  // the one that set kKey. The default implementation below starts from 16 zero bytes instead,
  // written as 32 hex digits.
  EXPECT_EQ(encrypt("", kLibrary), dir.Run(tool + ToHex(kKey), "text"));
  EXPECT_EQ(encrypt("", CryptoImplementation::kDefault),
            dir.Run(tool + std::string(32, '0'), "text"));
}

TEST(Provider, SelectsUmacAndXts) {
  CryptoProvider provider;
  // The tag length counts bits: 64 gives the 8 bytes, or 16 hex digits, compared below, while 48
  // is refused.
  EXPECT_EQ(provider.InitUmac(kKey, 48), error::kFailed);
  ASSERT_OK(provider.InitUmac("abcdefghijklmnop", 64));
  ByteString tag;
  // The first argument is the nonce. No Update came before, so this is the tag of an empty
  // message.
  ASSERT_OK(provider.umac()->Final("bcdefghi", tag));
  EXPECT_EQ(ToHex(tag), "6e155fad26900be1");  // RFC 4418, appendix

  // IEEE 1619, vector 2.
  ByteString unit(32, '\x44');
  ASSERT_OK(provider.InitAesXts(std::string(16, '\x11') + std::string(16, '\x22'), 32));
  ASSERT_OK(provider.XtsEncryptUnit(unit.mutable_bytes(), 0x3333333333));
  EXPECT_EQ(ToHex(unit), "c454185e6a16936e39334038acef838bfb186fff7480adc4289382ecd6d394f0");
  ASSERT_OK(provider.XtsDecryptUnit(unit.mutable_bytes(), 0x3333333333));
  EXPECT_EQ(unit, std::string(32, '\x44'));
  // XTS splits its key into two AES keys, and 16 bytes would leave halves of 8. The refused call
  // also drops the earlier selection, which is why the next line finds no XTS cipher.
  EXPECT_EQ(provider.InitAesXts(kKey, 512), error::kBadKeyLength);
  EXPECT_EQ(provider.XtsEncryptUnit(unit.mutable_bytes(), 0), error::kUnsupportedAlgorithm);
}

TEST(Provider, RefusesOperationsWithoutASelectionOfTheirKind) {
  CryptoProvider provider;
  EXPECT_EQ(provider.SelectDigest(kHmacSha1), error::kUnsupportedAlgorithm);
  EXPECT_EQ(provider.SelectDigest(kSha256, kPlatform), error::kUnsupportedAlgorithm);
  EXPECT_EQ(provider.digest(), nullptr);
  ASSERT_OK(provider.SelectDigest(kSha256));

  ByteString out;
  // Starts true, so that the last check passes only if a refused verification clears it. A caller
  // who reads the flag alone then does not take a refusal for a match.
  bool valid = true;
  for (const Status status :
       {provider.RsaVerifyHash("h", "s", "SHA1", valid), provider.RsaSignHash("h", "SHA1", out),
        provider.RsaDecrypt("x", out), provider.RsaPublicRaw("x", out),
        provider.DsaVerifyHash("h", "s", valid), provider.EcdsaVerifyHash("h", "s", valid),
        provider.EdDsaSign("x", out), provider.EcdhAgree(EcKey(), out)}) {
    EXPECT_EQ(status, error::kUnsupportedAlgorithm);
  }
  EXPECT_FALSE(valid);
}

TEST(Provider, SignsAndAgreesWithEllipticCurves) {
  EcKey own, peer;
  CryptoProvider provider;
  ASSERT_OK(CryptoProvider::GenerateEcKey(CurveId::kSecp521r1, own));
  ASSERT_OK(CryptoProvider::GenerateEcKey(CurveId::kSecp521r1, peer));
  ASSERT_OK(provider.SetEcKey(own));
  ByteString signature, secret, peers_secret;
  bool valid = false;
  for (const bool der : {false, true}) {
    ASSERT_OK(provider.EcdsaSignHash(kKey, signature, der));
    // 521 bits take 66 bytes, so r and s side by side make 132. DER has a varying length of at
    // most 3 + 2 * (2 + 66) = 139.
    EXPECT_EQ(signature.size() == 132, !der);
    EXPECT_OK(provider.EcdsaVerifyHash(kKey, signature, valid));
    EXPECT_TRUE(valid);
  }
  ASSERT_OK(provider.EcdhAgree(peer, secret));
  ASSERT_OK(provider.SetEcKey(peer));
  // A mismatch is a verdict and not a failure: the status stays OK and only the flag turns false.
  EXPECT_OK(provider.EcdsaVerifyHash(kKey, signature, valid));
  EXPECT_FALSE(valid);
  ASSERT_OK(provider.EcdhAgree(own, peers_secret));
  EXPECT_EQ(secret, peers_secret);

  ASSERT_OK(CryptoProvider::GenerateEcKey(CurveId::kEd25519, own));
  ASSERT_OK(provider.SetEcKey(own));
  ASSERT_OK(provider.EdDsaSign("text", signature));
  EXPECT_OK(provider.EdDsaVerify("text", signature, valid));
  EXPECT_TRUE(valid);
  EXPECT_EQ(provider.EcdhAgree(own, secret), error::kUnsupportedAlgorithm);
  EXPECT_EQ(provider.SetEcKey(own, kPlatform), error::kEcUnsupportedCurve);
}

TEST(Provider, DoesNoWorkOfItsOwnInFipsMode) {
  RsaKey rsa;
  EcKey ec;
  CryptoProvider provider;
  // The key has to be made and selected before the guard below, as a 512-bit key could not be
  // generated under it.
  ASSERT_OK(CryptoProvider::GenerateRsaKey(512, rsa));
  ASSERT_OK(provider.SetRsaKey(rsa));

  const ScopedFipsMode fips;
  ByteString out;
  // Two kinds of refusal are told apart. kFipsRefused means that the mode rules out the algorithm,
  // size or padding itself; the list at the end holds requests that pass those rules but still get
  // no implementation to run on.
  EXPECT_EQ(provider.SelectDigest(kMd5), error::kFipsRefused);
  EXPECT_EQ(provider.InitHmac(kHmacMd5, kKey), error::kFipsRefused);
  EXPECT_EQ(provider.InitCipher(kTripleDes, kKey, "", CipherDirection::kEncrypt),
            error::kFipsRefused);
  EXPECT_EQ(provider.last_error_text(),
            "The symmetrical algorithm 3des is not supported in FIPS mode.");
  EXPECT_EQ(provider.RsaSignHash(kKey, "RAW", out), error::kFipsRefused);
  EXPECT_TRUE(provider.last_error_text().EndsWith("the size is only 512 bits."));
  // The braces hold label, hash and MGF1 hash, so MD5 in third place is blamed on MGF1, and in
  // second place, further down, on the OAEP hash.
  EXPECT_EQ(provider.RsaEncrypt(kKey, out, true, {"", "SHA1", "MD5"}), error::kFipsRefused);
  EXPECT_EQ(provider.last_error_text(),
            "Could not encrypt with RSA: The OAEP MGF1 hash algorithm is not supported in FIPS "
            "mode.");
  EXPECT_EQ(provider.RsaDecrypt(kKey, out, true, {"", "MD5", "SHA1"}), error::kFipsRefused);
  EXPECT_EQ(provider.last_error_text(),
            "Could not decrypt with RSA: The OAEP RSA hash algorithm is not supported in FIPS "
            "mode.");
  EXPECT_EQ(provider.RsaPrivateRaw(kKey, out), error::kFipsRefused);
  EXPECT_EQ(provider.last_error_text(),
            "Could not decrypt with RSA: Primitive RSA is not supported in FIPS mode.");
  EXPECT_EQ(provider.RsaPublicRaw(kKey, out), error::kFipsRefused);
  EXPECT_EQ(provider.last_error_text(),
            "Could not encrypt with RSA: Primitive RSA is not supported in FIPS mode.");
  // The five-byte salt is at fault: with the 16 bytes of kKey as salt, the same call below gets
  // past this check and ends in kUnsupportedAlgorithm.
  EXPECT_EQ(CryptoProvider::Pbkdf2(kHmacSha1, "p", "short", 1, 16, out), error::kFipsRefused);
  EXPECT_EQ(CryptoProvider::GenerateRsaKey(1024, rsa), error::kFipsRefused);
  EXPECT_EQ(CryptoProvider::GenerateEcKey(CurveId::kSecp256k1, ec, kLibrary, &out),
            error::kEcUnsupportedCurve);
  EXPECT_TRUE(out.Contains("secp256k1"));

  // The XTS key here is too short, which gives kBadKeyLength outside the mode; under it, the mode
  // is checked first.
  for (const Status status :
       {provider.SetRsaKey(rsa, kLibrary), provider.RsaEncrypt(kKey, out),
        provider.SelectDigest(kSha256, kLibrary), provider.InitAesXts(kKey, 512),
        provider.InitCipher(kAes, kKey, "", CipherDirection::kEncrypt),
        CryptoProvider::Pbkdf2(kHmacSha1, "p", kKey, 1, 16, out),
        CryptoProvider::GenerateRsaKey(2048, rsa), CryptoProvider::RandomBytes(out.mutable_bytes()),
        CryptoProvider::GenerateEcKey(CurveId::kSecp256r1, ec)}) {
    EXPECT_EQ(status, error::kUnsupportedAlgorithm);
  }
}

TEST(PasswordKeyDerivation, DerivesAsOpensslDoes) {
  // An iteration count of 0 works like 1, since the tool hashes once for both plain digests. The
  // HMAC name switches to PBKDF2.
  const struct {
    const char* hash_name;
    int iterations;
    const char* options;
  } kCases[] = {{"md5", 0, "-md md5"},
                {"SHA1", 1, "-md sha1"},
                {"HMAC-SHA256", 7, "-md sha256 -pbkdf2 -iter 7"}};
  const test::TempDir dir;
  PasswordKeyDerivation derivation;
  // The explicit length keeps the NUL and the tail in the string. The derivation must stop at the
  // NUL, as the tool is given just "secret".
  derivation.password = std::string("secret\0ignored", 14);
  derivation.salt = FromHex("0102030405060708");
  ByteString key, iv;
  for (const auto& c : kCases) {
    derivation.hash_name = c.hash_name;
    ASSERT_OK(derivation.DeriveKeyAndIv(c.iterations, 32, 16, key, iv));
    ByteString expected = dir.Run(
        std::string("openssl enc -aes-256-cbc -P -k secret -S 0102030405060708 ") + c.options);
    // The tool prints its digits in upper case. Comparing only the end of its output skips the
    // salt line.
    expected.ToLower();
    EXPECT_TRUE(expected.EndsWith("key=" + ToHex(key) + "\niv =" + ToHex(iv) + "\n"))
        << c.hash_name;
  }

  derivation.hash_name = "MD5";
  derivation.password_first = true;
  // An MD5 block has 16 bytes, so 20 bytes take the first block and 4 bytes of the second, which
  // hashes the first one in. With password_first, the password goes ahead of that previous block.
  ASSERT_OK(derivation.Derive(2, 20, key));
  EXPECT_EQ(ToHex(key) + "\n", dir.Python(R"(
from hashlib import md5
block = lambda previous: md5(md5(b'secret' + previous + bytes(range(1, 9))).digest()).digest()
print((block(b'') + block(block(b'')))[:20].hex())
)"));

  // These names are matched more strictly than the provider's: the hyphen in "SHA-1" is refused,
  // and so is SHA256, though HMAC-SHA256 passes above.
  for (const char* name : {"SHA-1", "SHA256", "sha1hmac"}) {
    derivation.hash_name = name;
    EXPECT_EQ(derivation.Derive(1, 16, key), error::kUnknownDerivationHash);
  }
}

}  // namespace
}  // namespace vellumark
