/*
 * Checks the key derivations of SSL 3.0, TLS 1.0 to 1.2 and TLS 1.3 against results computed
 * another way. Most cases hand the same inputs to the code under test and to the openssl command,
 * which must offer kdf, and compare the two as lower-case hex. The SSL 3.0 case builds its
 * expected value from plain digests instead, and one label is compared byte by byte.
 */
#include "tls/handshake/tls_prf.h"

#include "crypto/provider/crypto_provider.h"
#include "tls/cipher_suite.h"

#include <gtest/gtest.h>

#include <string>

#include "support/expect.h"
#include "support/tools.h"

namespace vellumark {
namespace {

using test::ToHex;

/// The key material that `openssl kdf` derives, as lower-case hex.
std::string OpensslKdf(const std::string& options) {
  test::TempDir dir;
  std::string out = dir.Run("openssl kdf " + options);
  std::string hex;
  // The tool may set colons and line breaks between the digits; keeping only hex digits in lower
  // case makes the text comparable with ToHex.
  for (const char c : out) {
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += static_cast<char>(std::tolower(c));
  }
  return hex;
}

TEST(TlsPrf, MatchesOpensslForEachHashAndOddSecrets) {
  const std::string seed = "master secret" + std::string(64, 'r');
  const struct {
    const char* digest;
    void (*prf)(std::string_view, std::string_view, size_t, ByteString&);
    std::string secret;
    size_t length;
  } kCases[] = {
      // Seven bytes: the MD5 and SHA-1 halves share the middle byte.
      {"MD5-SHA1", TlsPrf::PrfMd5Sha1, "\x01\x02\x03\x04\x05\x06\x07", 48},
      {"MD5-SHA1", TlsPrf::PrfMd5Sha1, std::string(48, 'p'), 104},
      {"SHA256", TlsPrf::PrfSha256, std::string(48, 'p'), 12},
      {"SHA256", TlsPrf::PrfSha256, std::string(255, 'q'), 100},
      {"SHA384", TlsPrf::PrfSha384, std::string(48, 'p'), 72},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.digest) + " " + std::to_string(c.secret.size()));
    ByteString out;
    c.prf(c.secret, seed, c.length, out);
    // Output that is no multiple of the digest is cut: 100 bytes of SHA-256 take four blocks of
    // 32, the last cut to 4.
    EXPECT_EQ(ToHex(out), OpensslKdf("-keylen " + std::to_string(c.length) + " -kdfopt digest:" +
                                     c.digest + " -kdfopt hexsecret:" + ToHex(c.secret) +
                                     " -kdfopt hexseed:" + ToHex(seed) + " TLS1-PRF"));
  }
}

TEST(TlsPrf, PHashGivesExactlyTheLengthAsked) {
  Hmac keyed(DigestAlgorithm::kSha256, "key");
  ByteString out("stale");
  TlsPrf::PHash(keyed, "seed", 0, out);
  // Length 0 must still replace the old content of out.
  EXPECT_TRUE(out.empty());
  ByteString longer;
  TlsPrf::PHash(keyed, "seed", 40, out);
  TlsPrf::PHash(keyed, "seed", 64, longer);
  EXPECT_EQ(out.size(), 40u);
  // 40 bytes are one SHA-256 block and 8 bytes of the second, so they must open the 64 of two
  // whole blocks. The same Hmac serves all three calls, so PHash has to leave it reusable.
  EXPECT_TRUE(longer.StartsWith(out));
}

TEST(TlsPrf, Ssl3DerivationTakesOneMd5BlockAStep) {
  // RFC 6101 section 6.1, worked by hand: MD5(secret + SHA1("A" + secret + seed)), then "BB",
  // then "CCC" for 48 bytes.
  const std::string secret(48, 's');
  const std::string seed(64, 'r');
  ByteString expected;
  for (const char* salt : {"A", "BB", "CCC"}) {
    // Each step adds one 16-byte MD5 digest, so three salts give the 48 bytes.
    expected.Append(
        Digest::Hash(DigestAlgorithm::kMd5,
                     {secret, Digest::Hash(DigestAlgorithm::kSha1, {salt, secret, seed})}));
  }
  ByteString out;
  TlsPrf::Ssl3KeyDerive(secret, seed, 48, out);
  EXPECT_EQ(out, expected);
}

TEST(HkdfExpandLabel, MatchesOpensslHkdfAndTls13Kdf) {
  ByteString label;
  CipherSuite::BuildHkdfLabel("key", 16, "", "tls13 ", label);
  // 0010 is the length 16, 09 counts the nine bytes of "tls13 key", and the last 00 is the length
  // of the empty context.
  EXPECT_EQ(ToHex(label), "001009746c733133206b657900");

  const std::string secret(32, '\x5a');
  const std::string context(32, '\x11');
  const struct {
    int hmac;
    const char* digest;
    const char* label;
    std::string context;
    size_t length;
  } kCases[] = {
      {kHmacSha256, "SHA256", "key", "", 16},
      {kHmacSha256, "SHA256", "iv", "", 12},
      {kHmacSha256, "SHA256", "c hs traffic", context, 32},
      {kHmacSha384, "SHA384", "s ap traffic", std::string(48, '\x22'), 48},
      {kHmacSha384, "SHA384", "key", "", 32},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    ByteString out;
    ASSERT_OK(CipherSuite::HkdfExpandLabel(c.hmac, secret, c.label, c.context,
                                           static_cast<int>(c.length), "tls13 ", out));
    const std::string common = "-keylen " + std::to_string(c.length) +
                               " -kdfopt digest:" + c.digest +
                               " -kdfopt mode:EXPAND_ONLY -kdfopt hexkey:" + ToHex(secret);
    // TLS13-KDF builds the label itself and so judges the whole expansion; the HKDF run below is
    // fed our own label, which ties BuildHkdfLabel to the same output. The quotes keep the space
    // that ends the prefix.
    EXPECT_EQ(ToHex(out), OpensslKdf(common + " -kdfopt 'prefix:tls13 ' -kdfopt label:'" + c.label +
                                     "' -kdfopt hexdata:" + ToHex(c.context) + " TLS13-KDF"));
    ByteString info;
    CipherSuite::BuildHkdfLabel(c.label, static_cast<int>(c.length), c.context, "tls13 ", info);
    EXPECT_EQ(ToHex(out), OpensslKdf(common + " -kdfopt hexinfo:" + ToHex(info) + " HKDF"));
  }

  ByteString extracted;
  // HKDF's extract step is one HMAC with the salt as key and the secret as message.
  ASSERT_OK(CryptoProvider::HmacData(CryptoAlgorithmId::kHmacSha256, "salt", secret, extracted));
  EXPECT_EQ(ToHex(extracted),
            OpensslKdf("-keylen 32 -kdfopt digest:SHA256 -kdfopt mode:EXTRACT_ONLY -kdfopt "
                       "hexkey:" +
                       ToHex(secret) + " -kdfopt salt:salt HKDF"));
}

}  // namespace
}  // namespace vellumark
