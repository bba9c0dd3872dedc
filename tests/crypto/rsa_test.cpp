/*
 * Tests RSA signing, verification, encryption, key checks and CRT completion through the provider,
 * against published vectors, the openssl tool and Python. Most tests build an RsaKey, wrap it in a
 * fresh provider with ProviderFor and run one operation on it. Deterministic results are compared
 * byte for byte, while randomly padded ones are verified or decrypted instead. One generated
 * 1,000-bit key is shared, and the block sizes in several tests follow from its 125 bytes.
 */
#include <sstream>
#include <utility>

#include "core/number_util.h"
#include "crypto/bignum/big_integer.h"
#include "crypto/errors.h"
#include "crypto/provider/crypto_provider.h"
#include "platform/entropy.h"
#include "support/expect.h"
#include "support/rsa_key_file.h"
#include "support/tools.h"
#include "support/vectors.h"

namespace vellumark {
namespace {

using test::FromHex;
using test::TestVector;
using test::ToHex;

ByteString Hash(std::string_view name, std::string_view data) {
  ByteString hash;
  EXPECT_OK(CryptoProvider::HashDataByName(name, data, hash));
  return hash;
}

RsaKey PublicKey(std::string_view n, std::string_view e) {
  RsaKey key;
  key.n = n;
  key.e = e;
  return key;
}

/// Of 1,000 bits, so that its length is no multiple of eight bytes.
const RsaKey& SampleKey() {
  // Generated once, on first use, because making a key is slow. Tests that need a changed key
  // alter a copy.
  static const RsaKey key = [] {
    RsaKey generated;
    EXPECT_OK(CryptoProvider::GenerateRsaKey(1000, generated));
    return generated;
  }();
  return key;
}

CryptoProvider ProviderFor(const RsaKey& key) {
  CryptoProvider provider;
  EXPECT_OK(provider.SetRsaKey(key));
  return provider;
}

/// Reads the files of the PKCS #1 v2.1 examples, where "# Name:" heads lines of hexadecimal. A case
/// ends with the field `last`.
std::vector<TestVector> ReadExamples(const std::string& name, const std::string& last) {
  std::istringstream in(test::ReadFile(test::VectorPath("asymmetric/RSA/" + name)));
  std::vector<TestVector> cases;
  TestVector current;
  std::string field;
  for (std::string line; std::getline(in, line);) {
    // On a blank line find_last_not_of returns npos, and npos + 1 is 0, so the whole line is
    // erased.
    line.erase(line.find_last_not_of(" \r") + 1);
    if (line.starts_with("# ") && line.ends_with(':')) {
      field = line.substr(2, line.size() - 3);
      // Only the field named here is emptied. The others keep their values from the case before,
      // so a key that is given once serves the cases that follow it.
      current.fields[field].clear();
    } else if (!line.empty() && !field.empty()) {
      std::erase(line, ' ');
      current.fields[field] += line;
    } else if (std::exchange(field, "") == last) {
      // Reached when a blank line ends the field `last`. The case is copied and not moved, because
      // the next one may go on using its key fields.
      current.where = name + " case " + std::to_string(cases.size());
      cases.push_back(current);
    }
  }
  // Without this, a file that is parsed wrongly into no cases would let the loops of the callers
  // pass.
  EXPECT_GE(cases.size(), 60u);
  return cases;
}

RsaKey ExampleKey(const TestVector& v) {
  RsaKey key = PublicKey(v.Bytes("Modulus"), v.Bytes("Public exponent"));
  key.d = v.Bytes("Exponent");
  key.p = v.Bytes("Prime 1");
  key.q = v.Bytes("Prime 2");
  return key;
}

// PKCS #1 v1.5 signatures have no random part and must equal the published ones. PSS salts differ
// from run to run, so there the published signature and a new one are both verified. Encryption is
// random too, so only decryption is compared.
TEST(Rsa, SignsAndDecryptsThePublishedExamples) {
  for (const auto& v : ReadExamples("pkcs1v15sign-vectors.txt", "Signature")) {
    ByteString signature;
    EXPECT_OK(ProviderFor(ExampleKey(v))
                  .RsaSignHash(Hash("SHA1", v.Bytes("Message to be signed")), "sha1", signature));
    EXPECT_EQ(signature, v.Bytes("Signature")) << v.where;
  }
  for (const auto& v : ReadExamples("pkcs-1v2-1d2-vec/pss-vect.txt", "Signature")) {
    CryptoProvider provider = ProviderFor(ExampleKey(v));
    const ByteString hash = Hash("SHA1", v.Bytes("Message to be signed"));
    ByteString ours;
    EXPECT_OK(provider.RsaSignHash(hash, "SHA1", ours, true));
    for (const ByteString& signature : {ByteString(v.Bytes("Signature")), ours}) {
      bool valid = false;
      EXPECT_OK(provider.RsaVerifyHash(hash, signature, "SHA1", valid, true));
      EXPECT_TRUE(valid) << v.where;
    }
  }
  for (const bool oaep : {false, true}) {
    const char* file = oaep ? "pkcs-1v2-1d2-vec/oaep-vect.txt" : "pkcs1v15crypt-vectors.txt";
    for (const auto& v : ReadExamples(file, "Encryption")) {
      ByteString message;
      EXPECT_OK(ProviderFor(ExampleKey(v)).RsaDecrypt(v.Bytes("Encryption"), message, oaep));
      EXPECT_EQ(message, v.Bytes("Message")) << v.where;
    }
  }
}

TEST(Rsa, VerifiesAsNistDoes) {
  for (const bool pss : {false, true}) {
    const std::string file = pss ? "SigVerPSS_186-3.rsp" : "SigVer15_186-3.rsp";
    for (const auto& v : test::ReadRsp("asymmetric/RSA/FIPS_186-2/" + file, true)) {
      if (!v.Has("Result") || v.Bytes("S").size() != v.Bytes("n").size()) continue;
      bool valid = false;
      // The status is dropped because a refusal with an error counts as a rejected signature here;
      // the flag alone is compared with the file. The 10 is the PSS salt length.
      ProviderFor(PublicKey(v.Bytes("n"), v.Bytes("e")))
          .RsaVerifyHash(Hash(v.Text("SHAAlg"), v.Bytes("Msg")), v.Bytes("S"), v.Text("SHAAlg"),
                         valid, pss, 10)
          .Ignore();
      EXPECT_EQ(valid, v.Text("Result") == "P") << v.where;
    }
  }
}

TEST(Rsa, VerifiesAsWycheproofDoes) {
  REQUIRE_TEST_DATA();
  for (const bool pss : {false, true}) {
    const char* file =
        pss ? "rsa_pss_2048_sha256_mgf1_32_test.json" : "rsa_signature_2048_sha256_test.json";
    for (const auto& v : test::ReadWycheproof(file)) {
      bool valid = false;
      const Status status =
          ProviderFor(PublicKey(v.Bytes("publicKey.modulus"), v.Bytes("publicKey.publicExponent")))
              .RsaVerifyHash(Hash("SHA256", v.Bytes("msg")), v.Bytes("sig"), "SHA256", valid, pss);
      // Cases marked neither valid nor invalid must be accepted too. Decryption below is stricter
      // and expects success only for "valid".
      EXPECT_EQ(valid, v.Text("result") != "invalid") << v.where;
      if (v.Text("sig").empty()) continue;
      // The paddings report a mismatch differently: PSS returns an error, v1.5 returns OK with the
      // flag false.
      EXPECT_EQ(status, pss && !valid ? error::kRsaPssInvalid : Status::Ok()) << v.where;
    }
  }
}

TEST(Rsa, DecryptsAsWycheproofDoes) {
  REQUIRE_TEST_DATA();
  for (const bool oaep : {false, true}) {
    const char* file =
        oaep ? "rsa_oaep_2048_sha256_mgf1sha256_test.json" : "rsa_pkcs1_2048_test.json";
    for (const auto& v : test::ReadWycheproof(file)) {
      SCOPED_TRACE(v.where);
      RsaKey key = PublicKey(v.Bytes("privateKey.modulus"), v.Bytes("privateKey.publicExponent"));
      key.d = v.Bytes("privateKey.privateExponent");
      key.p = v.Bytes("privateKey.prime1");
      key.q = v.Bytes("privateKey.prime2");
      const std::string label = oaep ? v.Bytes("label") : "";
      ByteString message;
      const Status status =
          ProviderFor(key).RsaDecrypt(v.Bytes("ct"), message, oaep, {label, "SHA256", "SHA256"});
      const bool good = v.Text("result") == "valid";
      EXPECT_EQ(status.ok(), good);
      EXPECT_EQ(message, good ? v.Bytes("msg") : "");
      // Whatever is wrong with an OAEP block, the caller gets this one status and cannot tell the
      // faults apart. An empty ciphertext is left out of that rule.
      if (oaep && !good && !v.Text("ct").empty()) {
        EXPECT_EQ(status, error::kRsaDecryptionFailed);
      }
    }
  }
}

TEST(Rsa, GeneratesKeysThatOpensslAcceptsAndWorksWith) {
  RsaKey key;
  ASSERT_OK(CryptoProvider::GenerateRsaKey(2048, key));
  EXPECT_EQ(BigInteger::FromBytes(key.n).BitLength(), 2048);
  EXPECT_EQ(key.e, FromHex("010001"));
  EXPECT_LT(key.p, key.q);

  const test::TempDir dir;
  test::WriteRsaKeyDer(dir, key);
  EXPECT_EQ(dir.Run("openssl pkey -in key.der -check -noout"), "Key is valid\n");

  CryptoProvider provider = ProviderFor(key);
  const std::string tool = "openssl pkeyutl -inkey key.der ";
  for (const std::string name : {"MD5", "SHA224", "SHA384", "SHA512", "RIPEMD160", "MD5SHA1"}) {
    const ByteString hash = Hash(name, "text");
    ByteString signature;
    ASSERT_OK(provider.RsaSignHash(hash, name, signature));
    EXPECT_EQ(
        signature,
        dir.Run(tool + "-sign -pkeyopt digest:" + (name == "MD5SHA1" ? "MD5-SHA1" : name), hash));
  }

  ByteString pss, pkcs1, oaep;
  ASSERT_OK(provider.RsaSignHash(Hash("SHA256", "text"), "SHA256", pss, true));
  dir.Write("pss", pss);
  dir.Run(tool +
              "-verify -sigfile pss -pkeyopt digest:SHA256 -pkeyopt rsa_padding_mode:pss -pkeyopt "
              "rsa_pss_saltlen:32",
          Hash("SHA256", "text"));
  ASSERT_OK(provider.RsaEncrypt("secret", pkcs1));
  EXPECT_EQ(dir.Run(tool + "-decrypt", pkcs1), "secret");
  // The tool is told SHA256 for the label and SHA1 for MGF1, which shows that the two hashes are
  // chosen separately. 6162 is the label "ab" in hexadecimal.
  ASSERT_OK(provider.RsaEncrypt("secret", oaep, true, {"ab", "SHA256", ""}));
  EXPECT_EQ(dir.Run(tool + "-decrypt -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:SHA256 "
                           "-pkeyopt rsa_mgf1_md:SHA1 -pkeyopt rsa_oaep_label:6162",
                    oaep),
            "secret");

  // 376 is too short and 4104 too long, though both are whole bytes; 2047 lies within the range
  // but is no multiple of eight.
  for (const int bits : {376, 2047, 4104}) {
    EXPECT_EQ(CryptoProvider::GenerateRsaKey(bits, key), error::kBadKeySize);
  }
}

TEST(Rsa, RefusesCraftedSignatures) {
  CryptoProvider provider = ProviderFor(SampleKey());
  const ByteString hash = Hash("SHA256", "text");
  const auto accepts = [&](std::string_view signature, bool strict) {
    bool valid = false;
    EXPECT_OK(provider.RsaVerifyHash(hash, signature, "SHA256", valid, false, -1, strict));
    return valid;
  };
  ByteString good, bare, other;
  ASSERT_OK(provider.RsaSignHash(hash, "SHA256", good));
  // RAW signs the hash without the DigestInfo that names its algorithm. Only the lenient check
  // takes such a signature.
  ASSERT_OK(provider.RsaSignHash(hash, "RAW", bare));
  ASSERT_OK(provider.RsaSignHash(Hash("SHA256", "other"), "SHA256", other));
  // One shorter than the modulus had its leading zeros dropped; one longer is another encoding.
  EXPECT_TRUE(accepts(StripLeadingZeros(Concat('\0', good)), true));
  EXPECT_FALSE(accepts(Concat('\0', good), true));
  EXPECT_TRUE(accepts(bare, false));
  EXPECT_FALSE(accepts(bare, true));
  // s + n gives the same result modulo n as s, so only a range check on the signature can refuse
  // it.
  const ByteString plus_n =
      BigInteger::FromBytes(good).Add(BigInteger::FromBytes(SampleKey().n)).ToBytes();
  for (const ByteString& signature : {Concat("junk", good), plus_n, other}) {
    EXPECT_FALSE(accepts(signature, true) || accepts(signature, false));
  }

  // A block without salt, but with its 01 earlier than it belongs.
  const ByteString salted = Hash("SHA256", Concat(ByteString(8, '\0'), hash));
  // The block has 125 - 32 - 1 = 92 bytes before the hash and the BC trailer. Without a salt, its
  // 01 belongs in the last of them, at 91. At 50 it would announce 41 bytes of salt, which a
  // verifier asked for a salt length of 0 must refuse.
  for (const size_t position : {91, 50}) {
    ByteString block, signature;
    ASSERT_OK(RsaEngine::Mgf1(salted, "SHA256", 92, block));
    // The block holds the bare mask, so flipping one bit puts 01 at this position after unmasking
    // and zeros elsewhere.
    block[position] ^= 1;
    // A 1,000-bit modulus leaves 999 bits for the encoded message, so the top bit of its 125 bytes
    // must be clear.
    block[0] &= 0x7F;
    ASSERT_OK(provider.RsaPrivateRaw(Concat(block, salted, '\xBC'), signature));
    signature = StripLeadingZeros(signature);
    bool valid = false;
    provider.RsaVerifyHash(hash, signature, "SHA256", valid, true, 0).Ignore();
    EXPECT_EQ(valid, position == 91);
    EXPECT_EQ(provider.RsaVerifyHash(hash, signature, "SHA256", valid, true, INT32_MAX),
              error::kRsaPssInvalid);
  }
}

TEST(Rsa, NamesTheFaultOfAnEncryptionBlock) {
  // Builds 00, the type and 123 filler bytes, 125 in all like the modulus, and ends the padding
  // with a zero. For a padding of 123 that zero would fall on index 125, past the end, so none is
  // written. A padding of 8 leaves 123 - 8 - 1 = 114 bytes of message.
  const auto block = [](char type, size_t padding) {
    ByteString bytes = Concat('\0', type, ByteString(123, 'x'));
    if (padding < 123) bytes[2 + padding] = '\0';
    return bytes;
  };
  const std::pair<ByteString, Status> kCases[] = {
      {block(2, 8), Status::Ok()},
      {block(1, 8), error::kRsaWrongBlockType},
      {block(2, 7), error::kRsaPaddingTooShort},
      {block(2, 123), error::kRsaUnterminatedPadding},
  };
  CryptoProvider provider = ProviderFor(SampleKey());
  for (const auto& [plain, status] : kCases) {
    ByteString encrypted, message;
    // The raw operation adds no padding of its own, so the faulty block reaches RsaDecrypt as
    // built.
    ASSERT_OK(provider.RsaPublicRaw(plain, encrypted));
    // The raw result carries a sign byte; without its leading zeros it is shorter than n.
    EXPECT_EQ(provider.RsaDecrypt(StripLeadingZeros(encrypted), message), status);
    EXPECT_EQ(message.size(), status.ok() ? 114u : 0u);
  }
}

TEST(Rsa, RefusesBadKeysAndArguments) {
  const std::string zero(1, '\0');
  CryptoProvider provider;
  EXPECT_EQ(provider.SetRsaKey(PublicKey("", "\3")), error::kRsaMissingModulus);
  EXPECT_EQ(provider.SetRsaKey(PublicKey(zero, "\3")), error::kRsaZeroModulus);
  EXPECT_EQ(provider.SetRsaKey(PublicKey("\x55", "")), error::kRsaMissingExponent);
  EXPECT_EQ(provider.SetRsaKey(PublicKey("\x55", zero)), error::kRsaZeroPublicExponent);
  // The exponent 0x0101 is 257 and the modulus 0x55 only 85.
  EXPECT_EQ(provider.SetRsaKey(PublicKey("\x55", "\1\1")), error::kBadKeySize);
  // 2049 bytes that start with 01 make 2048 * 8 + 1 = 16385 bits, while 2048 such bytes are
  // accepted below.
  EXPECT_EQ(provider.SetRsaKey(PublicKey(std::string(2049, 1), "\3")), error::kBadKeySize);
  // A public exponent as long as a large modulus took a minute to verify a certificate with.
  EXPECT_OK(provider.SetRsaKey(PublicKey(std::string(2048, 1), std::string(32, '\xff'))));
  // This exponent is 2^256, which needs 257 bits; the 32 bytes of ff just above fill 256 and pass.
  EXPECT_EQ(provider.SetRsaKey(PublicKey(std::string(2048, 1), "\1" + std::string(32, '\0'))),
            error::kBadKeySize);
  RsaKey degenerate = SampleKey();
  degenerate.p = "\1";
  // With p = 1, d would have to be reduced modulo p - 1 = 0.
  EXPECT_EQ(degenerate.RecomputeCrt(), error::kModulusNotPositive);

  const ByteString hash = Hash("SHA512", "text");
  ByteString out;
  ASSERT_OK(provider.SetRsaKey(PublicKey(SampleKey().n, SampleKey().e)));
  // The key has no private part, yet the calls after this one report their own faults: the hash
  // name, its length and the room in the modulus are checked before the private key.
  EXPECT_EQ(provider.RsaSignHash(hash, "SHA512", out), error::kRsaNoPrivateKey);
  EXPECT_EQ(provider.RsaSignHash(hash, "SHA-512", out), error::kRsaUnknownHash);
  EXPECT_EQ(provider.RsaSignHash(hash, "SHA256", out), error::kRsaWrongHashLength);
  EXPECT_EQ(provider.RsaSignHash(hash, "SHA256", out, true, 0), error::kRsaWrongHashLength);
  // PSS needs 64 bytes of hash, 64 of salt and 2 more, 130 in all, and the modulus has 125.
  EXPECT_EQ(provider.RsaSignHash(hash, "SHA512", out, true), error::kRsaModulusTooShort);
  // The limits are 125 - 11 = 114 bytes for v1.5 and 125 - 2 * 20 - 2 = 83 for OAEP with a 20-byte
  // hash. One byte more fails here, and the exact limits pass below.
  EXPECT_EQ(provider.RsaEncrypt(std::string(115, 'x'), out), error::kRsaMessageTooLong);
  EXPECT_EQ(provider.RsaEncrypt(std::string(84, 'x'), out, true), error::kRsaMessageTooLong);
  EXPECT_TRUE(out.empty());
  EXPECT_OK(provider.RsaEncrypt(std::string(114, 'x'), out));
  EXPECT_OK(provider.RsaEncrypt(std::string(83, 'x'), out, true));
}

TEST(Rsa, SignsRightWithUnequalPrimesAndDamagedCrtValues) {
  // Two known Mersenne primes of 607 and 127 bits. Their product has 734 bits, hence the 92 bytes
  // of signature.
  const BigInteger p = BigInteger::PowerOfTwo(607).Subtract(BigInteger::One());
  const BigInteger q = BigInteger::PowerOfTwo(127).Subtract(BigInteger::One());
  BigInteger d;
  ASSERT_OK(BigInteger(65537).ModInverse(
      p.Subtract(BigInteger::One()).Multiply(q.Subtract(BigInteger::One())), d));
  RsaKey plain = PublicKey(p.Multiply(q).ToBytes(), FromHex("010001"));
  plain.d = d.ToBytes();
  const auto sign = [](const RsaKey& key) {
    ByteString signature;
    ProviderFor(key).RsaSignHash(Hash("SHA1", "text"), "SHA1", signature).Ignore();
    return signature;
  };
  const ByteString expected = sign(plain);
  ASSERT_EQ(expected.size(), 92u);

  for (const bool larger_first : {false, true}) {
    RsaKey key = plain;
    key.p = (larger_first ? p : q).ToBytes();
    key.q = (larger_first ? q : p).ToBytes();
    ASSERT_OK(key.CompleteCrt());
    key.NormalizeLengths();
    // Cleared only after CompleteCrt, which derives the CRT values from d. From here a signature
    // can come from nothing but those values.
    key.d.Clear();
    EXPECT_EQ(sign(key), expected);
    // With e known, the wrong result is noticed; with no d to fall back on, no signature comes
    // out. Once d is back, the right one does.
    key.dp[key.dp.size() - 1] ^= 2;
    EXPECT_EQ(sign(key), "");
    key.d = plain.d;
    EXPECT_EQ(sign(key), expected);
  }
}

/// A key that openssl makes with the public exponent `e`, its numbers read from its text form.
RsaKey OpensslKey(const test::TempDir& dir, int bits, const std::string& e) {
  // Leaves key.pem in the directory, where the caller signs with it; another call on the same
  // directory replaces it.
  dir.Run("openssl genpkey -algorithm RSA -out key.pem -pkeyopt rsa_keygen_bits:" +
          std::to_string(bits) + " -pkeyopt rsa_keygen_pubexp:" + e);
  std::istringstream text(dir.Run("openssl pkey -in key.pem -noout -text"));
  RsaKey key;
  const std::pair<std::string, ByteString*> fields[] = {
      {"modulus", &key.n},        {"privateExponent", &key.d}, {"prime1", &key.p},
      {"prime2", &key.q},         {"exponent1", &key.dp},      {"exponent2", &key.dq},
      {"coefficient", &key.q_inv}};
  ByteString* field = nullptr;
  for (std::string line; std::getline(text, line);) {
    // The exponent stands on its own line, as in "65537 (0x10001)". The digits inside the brackets
    // can be odd in number, so 10001 is padded to 010001 before decoding.
    if (line.starts_with("publicExponent:")) {
      std::string hex = line.substr(line.find("(0x") + 3);
      hex.erase(hex.find(')'));
      key.e = FromHex((hex.size() % 2 ? "0" : "") + hex);
    }
    // Indented lines carry the digits of the number named last. Any other line ends that number,
    // so text between the fields is not decoded.
    if (line.starts_with(" ") && field != nullptr) {
      std::erase_if(line, [](char c) { return c == ' ' || c == ':'; });
      field->Append(FromHex(line));
      continue;
    }
    field = nullptr;
    for (const auto& [name, value] : fields) {
      if (line == name + ":") field = value;
    }
  }
  return key;
}

// A key given without e signs as openssl does with the whole key. Its CRT result is checked all
// the same: where a CRT value is wrong, the signature comes from d, and no signature that is right
// modulo one prime alone, which gives that prime away, gets out. The exponent is found among the
// usual ones; a key with another one signs with d.
TEST(Rsa, SignsWithoutEAsWithItAndNeverWithAWrongCrtResult) {
  const test::TempDir dir;
  for (const char* e : {"65537", "3", "65539"}) {
    SCOPED_TRACE(e);
    const RsaKey whole = OpensslKey(dir, 2048, e);
    ASSERT_TRUE(BigInteger::FromBytes(whole.e).Equals(BigInteger(std::stoi(e))));
    const ByteString hash = Hash("SHA256", "text");
    const std::string expected =
        dir.Run("openssl pkeyutl -sign -inkey key.pem -pkeyopt digest:SHA256", hash);
    ASSERT_EQ(expected.size(), 256u);
    const auto sign = [&](const RsaKey& key) {
      ByteString signature;
      ProviderFor(key).RsaSignHash(hash, "SHA256", signature).Ignore();
      return signature;
    };
    RsaKey key = whole;
    key.e.Clear();
    const WordArray found = key.FindPublicExponent();
    EXPECT_EQ(BigInteger(found).Equals(BigInteger::FromBytes(whole.e)), std::string(e) != "65539");
    EXPECT_EQ(found.empty(), std::string(e) == "65539");
    EXPECT_EQ(sign(key), expected);
    // Each turn damages one CRT value in a new copy of the key. d stays whole, so the right
    // signature can still be made.
    for (ByteString RsaKey::*damaged : {&RsaKey::dp, &RsaKey::dq, &RsaKey::q_inv}) {
      RsaKey wrong = key;
      (wrong.*damaged)[10] ^= 0x40;
      EXPECT_EQ(sign(wrong), expected);
    }
  }
}

/// d mod (p - 1), d mod (q - 1) and q^-1 mod p for the numbers of generated keys of the kernels'
/// lengths and of others, either prime the larger, and for made-up ones: a d that is shorter than p
/// and one with its top bit set; a p - 1 whose top word is 1 and one whose top word is 0 (for the
/// even p = 2^1024) under a d whose top words equal it; an odd p that is not prime, where Fermat's
/// little theorem gives no inverse.
TEST(Rsa, CompletesTheCrtValuesAsPythonDoes) {
  struct Case {
    BigInteger p, q, d;
  };
  std::vector<Case> cases;
  for (const int bits : {2048, 3072, 1000}) {
    RsaKey generated;
    ASSERT_OK(CryptoProvider::GenerateRsaKey(bits, generated));
    const BigInteger p = BigInteger::FromBytes(generated.p);
    const BigInteger q = BigInteger::FromBytes(generated.q);
    const BigInteger d = BigInteger::FromBytes(generated.d);
    cases.push_back({p, q, d});
    cases.push_back({q, p, d});
  }
  // Copies and not references, because push_back may move the elements of the vector.
  const BigInteger p = cases[0].p;
  const BigInteger q = cases[0].q;
  const BigInteger one = BigInteger::One();
  const BigInteger top = BigInteger::PowerOfTwo(1024);
  cases.push_back({p, q, cases[0].d.Remainder(BigInteger::PowerOfTwo(900))});
  // A 2048-bit d whose top bit is set, since q is far smaller than 2^2047.
  cases.push_back({p, q, BigInteger::PowerOfTwo(2048).Subtract(q)});
  cases.push_back({top.Add(one), q, cases[0].d});
  cases.push_back({top, q, top.Multiply(top).Subtract(one)});
  const BigInteger mersenne = BigInteger::PowerOfTwo(127).Subtract(one);
  cases.push_back({BigInteger::PowerOfTwo(61).Subtract(one).Multiply(mersenne),
                   BigInteger::PowerOfTwo(89).Subtract(one), BigInteger::PowerOfTwo(400).Add(one)});
  std::string input;
  for (const auto& [p, q, d] : cases) {
    input += std::string(p.ToText(16)) + " " + std::string(q.ToText(16)) + " " +
             std::string(d.ToText(16)) + "\n";
  }
  // Python prints each number with room for a sign bit, as the key fields are expected to hold it:
  // 7f stays one byte, while ff has 8 bits and gets 8 // 8 + 1 = 2 bytes, 00ff.
  std::istringstream expected(test::TempDir().Python(R"(
import sys
for line in sys.stdin:
    p, q, d = (int(x, 16) for x in line.split())
    for v in (d % (p - 1), d % (q - 1), pow(q, -1, p)):
        print(v.to_bytes(v.bit_length() // 8 + 1, 'big').hex())
)",
                                                     input));
  for (const auto& [p, q, d] : cases) {
    RsaKey key;
    key.p = p.ToUnsignedBytes();
    key.q = q.ToUnsignedBytes();
    key.d = d.ToUnsignedBytes();
    ASSERT_OK(key.CompleteCrt());
    std::string dp, dq, coefficient;
    expected >> dp >> dq >> coefficient;
    EXPECT_EQ(ToHex(key.dp), dp) << std::string(p.ToText(16));
    EXPECT_EQ(ToHex(key.dq), dq) << std::string(q.ToText(16));
    EXPECT_EQ(ToHex(key.q_inv), coefficient) << std::string(p.ToText(16));
  }

  RsaKey shared;
  shared.p = mersenne.ToUnsignedBytes();
  // q is three times p, so q modulo p is 0 and has no inverse.
  shared.q = mersenne.Multiply(BigInteger(3)).ToUnsignedBytes();
  EXPECT_EQ(shared.CompleteCoefficient(), error::kNoInverse);

  // Numbers longer than any modulus that an engine takes are refused before the work, which
  // grows with the cube of their length.
  RsaKey oversized;
  // This p has 20001 bits, against the 16384 of the longest modulus accepted above.
  oversized.p = BigInteger::PowerOfTwo(20000).Add(one).ToUnsignedBytes();
  oversized.q = q.ToUnsignedBytes();
  oversized.d = cases[0].d.ToUnsignedBytes();
  EXPECT_EQ(oversized.CompleteCrt(), error::kBadKeySize);
  EXPECT_EQ(oversized.CompleteCoefficient(), error::kBadKeySize);
  EXPECT_TRUE(oversized.dp.empty() && oversized.q_inv.empty());
}

TEST(Rsa, FailsWithTheRandomSource) {
  // Has to come before the entropy is cut off, since this call may be the one that generates the
  // shared key.
  CryptoProvider provider = ProviderFor(SampleKey());
  RsaKey rsa;
  DsaKey dsa;
  ByteString out;
  platform::SetEntropyFunctionForTesting([](MutableByteSpan) { return false; });
  EXPECT_EQ(CryptoProvider::GenerateRsaKey(512, rsa), error::kFailed);
  EXPECT_EQ(CryptoProvider::GenerateDsaKey(512, dsa), error::kFailed);
  // The last argument asks for PSS, whose salt needs random bytes; a v1.5 signature would need
  // none.
  EXPECT_EQ(provider.RsaSignHash(Hash("SHA1", "text"), "SHA1", out, true), error::kFailed);
  EXPECT_EQ(provider.RsaEncrypt("secret", out), error::kFailed);
  EXPECT_EQ(provider.RsaEncrypt("secret", out, true), error::kFailed);
  // There is no fixture here to restore the entropy function. The checks since it was replaced are
  // EXPECTs, which do not leave the test, so this line is reached even when one of them fails.
  platform::SetEntropyFunctionForTesting(nullptr);
  EXPECT_TRUE(out.empty() && rsa.n.empty() && dsa.p.empty());
}

}  // namespace
}  // namespace vellumark
