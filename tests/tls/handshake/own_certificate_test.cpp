/*
 * Holds the signing, checking and scheme-choosing functions of CertificateVerify against the
 * openssl command line. One Pki directory is filled once for the suite, and content, signatures
 * and public keys pass between the code and openssl as files in it. Signatures made here go to
 * openssl dgst, and a signature made by openssl goes to Verify13, so a mistake shared by signing
 * and checking would still show. The two tests of scheme lists compare plain numbers and make no
 * signature. Since content.bin and signature.bin are rewritten again and again, a signature has to
 * be checked before the next one is written.
 */
#include "tls/handshake/own_certificate.h"

#include <gtest/gtest.h>

#include <memory>

#include "crypto/errors.h"
#include "support/certificates.h"
#include "support/expect.h"

namespace vellumark {
namespace {

using test::KeyKind;

class CertificateVerifyTest : public testing::Test {
 protected:
  // The tests share these three keys and only read them, so they can run in any order. The names
  // passed to Issue are also the file names that the openssl commands use, as in rsa.pem and
  // rsa.key.
  static void SetUpTestSuite() {
    pki_ = std::make_unique<test::Pki>();
    pki_->Issue("rsa", {.key = KeyKind::kRsa});
    pki_->Issue("p256", {.key = KeyKind::kP256});
    pki_->Issue("ed", {.key = KeyKind::kEd25519});
  }
  static void TearDownTestSuite() { pki_.reset(); }

  /// openssl's verdict on `signature` over `content` with the public key of `name`.
  static bool OpensslVerifies(const std::string& name, std::string_view content,
                              std::string_view signature, const std::string& options) {
    // Both inputs go through files because they are binary: the TLS 1.3 content holds a zero byte,
    // which no command line argument can carry.
    pki_->Write("content.bin", content);
    pki_->Write("signature.bin", signature);
    // The public key comes out of the certificate, as a real peer would get it, and not out of the
    // private key file. The resulting .pub file stays in the directory, where a later pkeyutl
    // command reads it again.
    pki_->Run("openssl x509 -pubkey -noout -in " + name + ".pem > " + name + ".pub");
    // A refused signature is a normal answer here and shows as a nonzero exit code. A failing
    // openssl command gives the same false, so a caller that expects false should also have a case
    // that expects true.
    return pki_->Try("openssl dgst " + options + " -verify " + name +
                     ".pub -signature signature.bin content.bin")
               .exit_code == 0;
  }

  static inline std::unique_ptr<test::Pki> pki_;
};

// RFC 8446 section 4.4.3, written out independently of the code under test.
std::string ExpectedContent(const std::string& context, const std::string& hash) {
  // With the 33 characters of the server's context and a 32-byte hash this gives 64 + 33 + 1 + 32
  // = 130 bytes. The separator is built by count, since a literal "\0" would be appended as an
  // empty string.
  return std::string(64, ' ') + context + std::string(1, '\0') + hash;
}

TEST_F(CertificateVerifyTest, Tls13SignaturesVerifyWithOpenssl) {
  // The transcript hash is only data to be signed, so its length need not match the hash of the
  // scheme: the same 32 bytes also serve the SHA-384 case.
  const std::string hash(32, '\x5A');
  // by_server and context have to agree in each row, because Sign13 derives its context from the
  // first and the expected content is built from the second. The PSS rows ask openssl for a salt
  // as long as the digest.
  const struct {
    const char* name;
    const char* certificate;
    int scheme;
    bool by_server;
    const char* context;
    const char* options;
  } kCases[] = {
      {"rsa_pss_rsae_sha256", "rsa", 0x0804, true, "TLS 1.3, server CertificateVerify",
       "-sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest"},
      {"rsa_pss_rsae_sha384", "rsa", 0x0805, false, "TLS 1.3, client CertificateVerify",
       "-sha384 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest"},
      {"rsa_pkcs1_sha256", "rsa", 0x0401, false, "TLS 1.3, client CertificateVerify", "-sha256"},
      {"ecdsa_secp256r1_sha256", "p256", 0x0403, true, "TLS 1.3, server CertificateVerify",
       "-sha256"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Certificate own = test::PrivateCertificate(*pki_, c.certificate);
    ByteString signature;
    ASSERT_OK(CertificateVerify::Sign13(own, c.scheme, c.by_server, hash, signature));
    EXPECT_TRUE(OpensslVerifies(c.certificate, ExpectedContent(c.context, hash), signature.view(),
                                c.options));
    // One byte more in the hash must break the signature, which shows that the hash is really
    // covered and that openssl's verdict depends on the content.
    EXPECT_FALSE(OpensslVerifies(c.certificate, ExpectedContent(c.context, hash + "x"),
                                 signature.view(), c.options));
  }
}

TEST_F(CertificateVerifyTest, Tls13ChecksOpensslSignatures) {
  const std::string hash(48, '\x33');
  const std::string content = ExpectedContent("TLS 1.3, client CertificateVerify", hash);
  pki_->Write("content.bin", content);
  // openssl signs the content.bin written just above, and Run returns its standard output, which
  // is the raw signature.
  const std::string pss = pki_->Run(
      "openssl dgst -sha384 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest -sign "
      "rsa.key content.bin");
  const Certificate peer = test::PublicCertificate(*pki_, "rsa");
  // Verify13 answers in two ways: a signature that does not hold is an OK status with valid set to
  // false, while a scheme that it cannot handle is an error status. Both have to be looked at.
  bool valid = false;
  ASSERT_OK(CertificateVerify::Verify13(peer, 0x0805, false, hash, pss, valid));
  EXPECT_TRUE(valid);
  // The same signature claimed by the other side, or over another hash, does not hold.
  ASSERT_OK(CertificateVerify::Verify13(peer, 0x0805, true, hash, pss, valid));
  EXPECT_FALSE(valid);
  ASSERT_OK(CertificateVerify::Verify13(peer, 0x0805, false, std::string(48, '\x34'), pss, valid));
  EXPECT_FALSE(valid);
  EXPECT_EQ(CertificateVerify::Verify13(peer, 0x0A0A, false, hash, pss, valid),
            error::kUnsupportedAlgorithm);
}

TEST(CertificateVerify, RefusesPeerSchemesNotOfferedOrWeak) {
  // The list offers PKCS#1 (0x0401) and SHA-1 schemes (0x0201, 0x0203) too, so that the refusals
  // below cannot be explained by a missing offer.
  const int offered[] = {0x0804, 0x0403, 0x0401, 0x0201, 0x0203, 0x0807};
  EXPECT_TRUE(CertificateVerify::IsAcceptablePeerScheme13(0x0804, offered));
  EXPECT_TRUE(CertificateVerify::IsAcceptablePeerScheme13(0x0403, offered));
  EXPECT_TRUE(CertificateVerify::IsAcceptablePeerScheme13(0x0807, offered));
  // The first three were offered and are refused all the same, as TLS 1.3 allows neither PKCS#1
  // nor SHA-1 in a CertificateVerify. The other three were not offered; 0x0805 shows that a good
  // scheme still needs the offer.
  for (const int refused : {0x0401, 0x0201, 0x0203, 0x0503, 0x0805, 0x0101}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(CertificateVerify::IsAcceptablePeerScheme13(refused, offered));
  }
}

TEST_F(CertificateVerifyTest, Tls12ClientChoosesAListedPairThePrfHashFirst) {
  const Certificate rsa = test::PrivateCertificate(*pki_, "rsa");
  const Certificate ec = test::PrivateCertificate(*pki_, "p256");
  const Certificate ed = test::PrivateCertificate(*pki_, "ed");
  // In prf_hash, 1 goes with SHA-256 and 2 with SHA-384. Among the pairs the key can make, one
  // with the PRF's hash wins, otherwise the first listed. PKCS#1 is tried before RSA-PSS as a
  // family, so {0x0804, 0x0601} with prf_hash 1 gives 0x0601 although 0x0804 has the PRF's hash.
  // The result is -1 when nothing fits.
  const struct {
    const char* name;
    const Certificate* own;
    std::vector<int> listed;
    int prf_hash;
    int expected;
  } kCases[] = {
      {"RSA, PRF hash listed later", &rsa, {0x0201, 0x0401}, 1, 0x0401},
      {"RSA, SHA-384 PRF", &rsa, {0x0401, 0x0501}, 2, 0x0501},
      {"RSA, first the key can make", &rsa, {0x0403, 0x0601, 0x0201}, 1, 0x0601},
      {"RSA, MD5 is never chosen", &rsa, {0x0101, 0x0403}, 1, -1},
      {"EC, not SHA-1 by habit", &ec, {0x0203, 0x0403}, 1, 0x0403},
      {"EC, only SHA-1 listed", &ec, {0x0401, 0x0203}, 1, 0x0203},
      {"EC, nothing for ECDSA", &ec, {0x0401, 0x0201}, 1, -1},
      {"RSA, RSA-PSS alone listed", &rsa, {0x0403, 0x0806, 0x0804}, 1, 0x0804},
      {"RSA, RSA-PSS of the SHA-384 PRF", &rsa, {0x0804, 0x0805}, 2, 0x0805},
      {"RSA, PKCS#1 before RSA-PSS", &rsa, {0x0804, 0x0601}, 1, 0x0601},
      {"RSA, no RSA-PSS of an RSA-PSS key", &rsa, {0x0809, 0x080A}, 1, -1},
      {"EC, no RSA-PSS", &ec, {0x0804, 0x0805, 0x0806}, 1, -1},
      {"Ed25519", &ed, {0x0403, 0x0807}, 1, 0x0807},
      {"empty list", &rsa, {}, 1, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CertificateVerify::ChooseTls12Pair(c.listed, *c.own, c.prf_hash), c.expected);
  }
}

TEST_F(CertificateVerifyTest, Tls12SignaturesVerifyWithOpenssl) {
  const std::string transcript = "client hello, server hello, certificate, key exchange";
  const Certificate rsa = test::PrivateCertificate(*pki_, "rsa");
  const Certificate ec = test::PrivateCertificate(*pki_, "p256");
  // Every Sign12 call below writes to this one buffer, so the checks of a signature must stand
  // before the next call.
  ByteString signature;
  ASSERT_OK(CertificateVerify::Sign12(rsa, 0x0501, transcript, signature));
  EXPECT_TRUE(OpensslVerifies("rsa", transcript, signature.view(), "-sha384"));
  ASSERT_OK(CertificateVerify::Sign12(ec, 0x0403, transcript, signature));
  EXPECT_TRUE(OpensslVerifies("p256", transcript, signature.view(), "-sha256"));
  // rsa_pss_rsae_sha384: RSASSA-PSS with the salt as long as the hash (RFC 8446 4.2.3).
  ASSERT_OK(CertificateVerify::Sign12(rsa, 0x0805, transcript, signature));
  EXPECT_TRUE(OpensslVerifies("rsa", transcript, signature.view(),
                              "-sha384 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:48"));
  // The PSS signature must fail as PKCS#1 under the same hash, which proves that the padding
  // differs and not merely the digest.
  EXPECT_FALSE(OpensslVerifies("rsa", transcript, signature.view(), "-sha384"));
  EXPECT_FALSE(CertificateVerify::Sign12(ec, 0x0804, transcript, signature).ok());

  // TLS 1.0 and 1.1 sign MD5 and SHA-1 side by side, without a DigestInfo.
  ASSERT_OK(CertificateVerify::Sign12(rsa, -1, transcript, signature));
  pki_->Write("content.bin", transcript);
  pki_->Write("signature.bin", signature.view());
  // verifyrecover undoes the RSA operation and strips the padding, giving back the signed bytes:
  // 16 of MD5 and 20 of SHA-1, so 72 hex digits. A DigestInfo would show as extra bytes in front.
  // rsa.pub was left by the OpensslVerifies calls above. xxd breaks its lines, so tr joins them.
  const std::string recovered = pki_->Run(
      "openssl pkeyutl -verifyrecover -pubin -inkey rsa.pub -pkeyopt rsa_padding_mode:pkcs1 "
      "-in signature.bin | xxd -p | tr -d '\\n'");
  // MD5 has to come first, as the two digests are signed in that order.
  const std::string digests = pki_->Run(
      "(openssl dgst -md5 -binary content.bin; openssl dgst -sha1 -binary content.bin)"
      " | xxd -p | tr -d '\\n'");
  EXPECT_EQ(recovered, digests);

  bool valid = false;
  ASSERT_OK(CertificateVerify::Verify12(rsa, -1, transcript, signature, valid));
  EXPECT_TRUE(valid);
  ASSERT_OK(CertificateVerify::Verify12(rsa, -1, transcript + ".", signature, valid));
  EXPECT_FALSE(valid);
  // The high byte of a TLS 1.2 pair is its hash. A value of 7 there ends in an error instead of
  // falling back to another hash.
  EXPECT_EQ(CertificateVerify::Sign12(rsa, 0x0701, transcript, signature),
            error::kUnsupportedHashAlgorithm);
}

}  // namespace
}  // namespace vellumark
