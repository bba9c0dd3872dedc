/*
 * Tests DSA verification, signing, key completion and generation, and the conversion of signatures
 * between raw and DER form. The tests on NIST and Wycheproof vectors build a public key with KeyOf
 * and compare just the verdict that Verifies returns. Completed and generated keys go through
 * ExpectInteroperable, where Export must write the key file first, because openssl then signs and
 * verifies with it against the provider. The remaining tests use small hand-made values to pin
 * down which keys are refused and how signatures are encoded.
 */
#include <utility>

#include "crypto/pk/signature_codec.h"
#include "crypto/provider/crypto_provider.h"
#include "support/expect.h"
#include "support/vectors.h"

namespace vellumark {
namespace {

using test::FromHex;
using test::ToHex;

// The signature is passed on as it comes, R and S joined from the NIST vectors but DER from
// openssl, so DsaVerifyHash has to take both forms.
bool Verifies(const DsaKey& key, std::string_view hash_name, std::string_view message,
              std::string_view signature) {
  CryptoProvider provider;
  ByteString hash;
  EXPECT_OK(provider.SetDsaKey(key));
  EXPECT_OK(CryptoProvider::HashDataByName(hash_name, message, hash));
  // Starting from true exposes a verification that fails without writing the flag: it would count
  // as acceptance where a vector expects refusal. The status is dropped because the verdict alone
  // is compared.
  bool valid = true;
  provider.DsaVerifyHash(hash, signature, valid).Ignore();
  return valid;
}

DsaKey KeyOf(const test::TestVector& v, const char* p, const char* q, const char* g,
             const char* y) {
  DsaKey key;
  key.p = v.Bytes(p);
  key.q = v.Bytes(q);
  key.g = v.Bytes(g);
  key.y = v.Bytes(y);
  return key;
}

/// Writes key.der, and has openssl check it.
void Export(const DsaKey& key, const test::TempDir& dir) {
  std::string fields = "asn1=SEQUENCE:key\n[key]\nversion=INTEGER:0\n";
  // The order is that of openssl's traditional DSA private key: version, p, q, g, public y,
  // private x.
  for (const ByteString* value : {&key.p, &key.q, &key.g, &key.y, &key.x}) {
    // The text grows with each field, so its length gives every entry a name of its own, starting
    // with f42. A repeated name would not yield a separate integer.
    fields += "f" + std::to_string(fields.size()) + "=INTEGER:0x" + ToHex(*value) + "\n";
  }
  dir.Write("key.cnf", fields);
  dir.Run("openssl asn1parse -genconf key.cnf -out key.der -noout");
  // A composite is reported as "is not prime", which does not contain the text searched for.
  EXPECT_NE(dir.Run("openssl prime -hex " + ToHex(key.p)).find("is prime"), std::string::npos);
  EXPECT_NE(dir.Run("openssl prime -hex " + ToHex(key.q)).find("is prime"), std::string::npos);
}

void ExpectInteroperable(const DsaKey& key) {
  const test::TempDir dir;
  Export(key, dir);
  CryptoProvider provider;
  ASSERT_OK(provider.SetDsaKey(key));
  // SHA1 gives 20 bytes and SHA256 gives 32, so with an order of 20 or 28 bytes the longer hash
  // also tests that both sides cut it to the order's length alike.
  for (const std::string name : {"SHA1", "SHA256"}) {
    const std::string tool = "openssl dgst -" + name;
    EXPECT_TRUE(Verifies(key, name, "text", dir.Run(tool + " -sign key.der", "text")));
    ByteString hash, signature;
    ASSERT_OK(CryptoProvider::HashDataByName(name, "text", hash));
    ASSERT_OK(provider.DsaSignHash(hash, signature, true));
    dir.Write("signature", signature);
    EXPECT_EQ(dir.Try(tool + " -prverify key.der -signature signature", "text").exit_code, 0);
  }
}

TEST(Dsa, VerifiesAsNistDoes) {
  std::string previous_message;
  for (const auto& v : test::ReadRsp("asymmetric/DSA/FIPS_186-3/SigVer.rsp", true)) {
    // A block of new parameters inherits the case before it.
    if (!v.Has("Msg") || std::exchange(previous_message, v.Text("Msg")) == v.Text("Msg")) continue;
    const std::string& section = v.Text("section");
    // The hash name is the rest of the section heading from "SHA" on. A heading without it would
    // make substr throw.
    EXPECT_EQ(Verifies(KeyOf(v, "P", "Q", "G", "Y"), section.substr(section.find("SHA")),
                       v.Bytes("Msg"), v.Bytes("R") + v.Bytes("S")),
              v.Text("Result") == "P")
        << v.where;
  }
}

TEST(Dsa, VerifiesAsWycheproofDoes) {
  REQUIRE_TEST_DATA();
  for (const auto& v : test::ReadWycheproof("dsa_2048_256_sha256_test.json")) {
    const DsaKey key = KeyOf(v, "publicKey.p", "publicKey.q", "publicKey.g", "publicKey.y");
    EXPECT_EQ(Verifies(key, "SHA256", v.Bytes("msg"), v.Bytes("sig")), v.Text("result") == "valid")
        << v.where;
  }
}

TEST(Dsa, WorksWithOpensslWhateverTheSizeOfTheOrder) {
  for (const auto& v : test::ReadRsp("asymmetric/DSA/FIPS_186-3/KeyPair.rsp", true)) {
    // Only the first vector with a Q and an X of 28 bytes is used; the return at the end of the
    // body stops there.
    if (!v.Has("Y") || v.Bytes("Q").size() != 28 || v.Bytes("X").size() != 28) continue;
    DsaKey key = KeyOf(v, "P", "Q", "G", "Y");
    key.x = v.Bytes("X");
    // With y gone, CompletePublicKey has to compute it as g^x mod p, which is then compared with
    // the vector's Y.
    key.y.Clear();
    ASSERT_OK(key.CompletePublicKey());
    key.NormalizeLengths();
    EXPECT_EQ(key.y, v.Bytes("Y"));
    ExpectInteroperable(key);

    // A short p must not cost a long q its leading bytes.
    key.p.Resize(128);
    key.NormalizeLengths();
    EXPECT_EQ(key.q, v.Bytes("Q"));
    return;
  }
  // Reached only if no vector qualified, so the test cannot pass without having compared anything.
  FAIL() << "no key with an order of 224 bits";
}

TEST(Dsa, GeneratesKeysThatOpensslWorksWith) {
  for (const bool seeded : {false, true}) {
    DsaKey key;
    ASSERT_OK(seeded ? DsaEngine().GenerateKey(true, key, true)
                     : CryptoProvider::GenerateDsaKey(1024, key));
    EXPECT_EQ(key.p.size(), 128u);
    EXPECT_EQ(key.q.size(), 20u);
    ExpectInteroperable(key);
  }
  DsaKey key;
  // 1000 bits make 125 whole bytes, yet the length is refused.
  EXPECT_EQ(CryptoProvider::GenerateDsaKey(1000, key), error::kBadKeySize);
}

TEST(Dsa, RefusesDegenerateKeys) {
  // The first row is a working key: p = 263 = 2 * 131 + 1 with q = 131, and g = 4 has order 131
  // because 4^131 = 2^262 = 1 mod 263. The later rows spoil it.
  const struct {
    const char *p, *q, *g, *x;
    Status status;
  } kCases[] = {
      {"0107", "83", "04", "05", Status::Ok()},
      {"0107", "83", "04", "", error::kDsaInvalidKey},
      {"00", "83", "04", "05", error::kDsaInvalidKey},
      {"0107", "83", "00", "05", error::kDsaInvalidKey},
      {"0107", "83", "01", "05", error::kDsaInvalidKey},
      {"0107", "03", "04", "05", error::kDsaInvalidKey},
      {"0107", "0fff", "04", "05", error::kBadKeySize},
      // An order as long as a large modulus took seconds to verify with.
      {"0107000000000000000000000000000000000000000000000000000000000000000001",
       "010000000000000000000000000000000000000000000000000000000000000083", "04", "05",
       error::kBadKeySize},
  };
  for (const auto& c : kCases) {
    DsaKey key;
    key.p = FromHex(c.p);
    key.q = FromHex(c.q);
    key.g = FromHex(c.g);
    key.x = FromHex(c.x);
    DsaEngine engine;
    ByteString signature;
    const Status status = engine.SetKey(key);
    // A refusal may come from SetKey or, if that succeeds, from SignHash; whichever it is must
    // match the row.
    EXPECT_EQ(status.ok() ? engine.SignHash("hash", signature) : status, c.status) << c.q << c.g;
  }
}

TEST(SignatureCodec, ConvertsBothWays) {
  const std::string wide = std::string(66, '\x7F');
  // DER drops leading zeros but puts a zero byte before a set top bit: 000080 becomes 02 02 00 80,
  // while zero keeps one byte. Two integers of 66 bytes take 2 * 68 = 136 bytes, 0x88, which needs
  // the long length form 81 88.
  const std::pair<std::string, std::string> kCases[] = {
      {FromHex("000080 000007"), FromHex("3007 02020080 020107")},
      {FromHex("0000 ff00"), FromHex("3008 020100 020300ff00")},
      {wide + wide, FromHex("308188 0242") + wide + FromHex("0242") + wide},
  };
  for (const auto& [raw, der] : kCases) {
    ByteString value = raw;
    // Input and output are the same object, so the conversion must not overwrite bytes it has yet
    // to read.
    ASSERT_OK(EcdsaSignatureCodec::RawToDer(value, value));
    EXPECT_EQ(value, der);
    // DER no longer tells the width, so the caller supplies it: 3 here restores 80 to 000080.
    ASSERT_OK(EcdsaSignatureCodec::DerToRaw(value, raw.size() / 2, value));
    EXPECT_EQ(value, raw);
  }
  ByteString out;
  // An integer of 66 bytes does not fit a width of 65, and a single byte cannot be split into two
  // halves.
  EXPECT_EQ(EcdsaSignatureCodec::DerToRaw(kCases[2].second, 65, out), error::kDerMalformed);
  EXPECT_EQ(EcdsaSignatureCodec::RawToDer("x", out), error::kDerEncode);
}

}  // namespace
}  // namespace vellumark
