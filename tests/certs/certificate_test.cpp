/*
 * Compares what the library makes of certificates and signatures with what openssl and other
 * command-line tools say about the same files. A Pki issues keys and certificates under short
 * names; Run returns a command's output, Try gives access to its exit code, and PublicCertificate
 * or PrivateCertificate loads the same name into a Certificate. The tests go from parsed fields to
 * signatures, then to copies that hold different keys, and end with chains, whose trust must agree
 * with `openssl verify`.
 */
#include "certs/platform_security_bridge.h"
#include "certs/public_key_ops.h"
#include "support/certificates.h"

namespace vellumark::test {
namespace {

TEST(CertificateFields, AgreeWithOpenssl) {
  Pki pki;
  pki.IssueCa("root");
  pki.Issue("alice",
            {.key = KeyKind::kP521,
             .issuer = "root",
             .extensions = "keyUsage=critical,digitalSignature\nsubjectKeyIdentifier=a1b2\n"
                           "authorityKeyIdentifier=none\n"
                           "crlDistributionPoints=URI:http://a/1.crl,URI:http://b/2.crl\n"
                           "authorityInfoAccess=OCSP;URI:http://o,caIssuers;URI:http://i\n",
             .options = "-set_serial 255 -sha384"});
  // The dates must come out in UTC; local time would be five and a half hours off.
  const ScopedTimeZone zone("Asia/Kolkata");
  const Certificate alice = PublicCertificate(pki, "alice");
  const auto date = [&](const std::string& option) {
    return pki.Run("LC_ALL=C date -u '+%d-%b-%Y %T' -d \"$(openssl x509 -in alice.pem -noout " +
                   option + " | cut -d= -f2)\" | tr -d '\\n'");
  };
  EXPECT_EQ(alice.GetEffectiveDate(), date("-startdate"));
  EXPECT_EQ(alice.GetExpirationDate(), date("-enddate"));
  EXPECT_EQ(alice.GetThumbprintSha256(),
            pki.Run("openssl sha256 -r", pki.Der("alice")).substr(0, 64));
  // ssh-keygen prints `521 MD5:` first, which is 8 characters, then 16 hex pairs with 15 colons,
  // which is 47. The fingerprint is thus that of the SSH form of the public key, not of the
  // certificate.
  EXPECT_EQ(alice.GetFingerprint(),
            pki.Run("ssh-keygen -y -f alice.key | ssh-keygen -l -E md5 -f -").substr(8, 47));
  EXPECT_EQ(alice.GetIssuer(), "CN=root");
  // 255 is ff, but a DER INTEGER with its top bit set would be negative, hence the zero byte in
  // front.
  EXPECT_EQ(alice.GetSerialNumber(), "00ff");
  EXPECT_EQ(alice.GetVersion(), "V3");
  EXPECT_EQ(alice.GetSignatureAlgorithmOid(), "1.2.840.10045.4.3.3");
  EXPECT_EQ(alice.GetPublicKeyLength(), 521);
  EXPECT_EQ(alice.GetSubjectKeyIdentifier(), "a1b2");
  EXPECT_EQ(alice.GetCrlDistributionPointList().GetItem(1), "http://b/2.crl");
  EXPECT_EQ(alice.GetOcspUrl(), "http://o");
  EXPECT_EQ(alice.GetCaIssuersUrl(), "http://i");
  // `authorityKeyIdentifier=none` adds no extension, which leaves four; index 4 below is thus one
  // past the end and gives an empty string.
  EXPECT_EQ(alice.GetExtensionCount(), 4);
  EXPECT_EQ(alice.GetExtensionOid(0), "2.5.29.15");
  EXPECT_TRUE(alice.GetExtensionCritical(0));
  EXPECT_EQ(ToHex(alice.GetExtensionValue(0)), "03020780");
  EXPECT_EQ(alice.GetExtensionOid(4), "");
}

TEST(PublicKeyOps, SignaturesPassBothWaysWithOpenssl) {
  const struct {
    KeyKind key;
    int bits;
    std::string options;
    bool use_pss = false;
  } kCases[] = {
      {KeyKind::kRsa1024, 1024, "-digest sha256"},
      {KeyKind::kRsa1024, 1024,
       "-digest sha256 -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:digest", true},
      {KeyKind::kDsa, 1024, "-digest sha256"},
      {KeyKind::kP384, 384, "-digest sha256"},
      {KeyKind::kEd25519, 256, ""},
      {KeyKind::kEd448, 456, ""},
  };
  Pki pki;
  pki.Write("data", "contract");
  for (const auto& c : kCases) {
    SCOPED_TRACE(&c - kCases);
    pki.Issue("signer", {.key = c.key});
    const Certificate signer = PrivateCertificate(pki, "signer");
    const Certificate verifier = PublicCertificate(pki, "signer");
    EXPECT_EQ(verifier.GetPublicKeyLength(), c.bits);
    EXPECT_TRUE(verifier.IsIssuedBy(verifier));

    const std::string tool = "openssl pkeyutl -rawin -in data -inkey signer.key " + c.options;
    const SignatureScheme scheme = {"SHA256", c.use_pss};
    ByteString signature;
    // The verifier holds no private key, so signing with it has to fail.
    EXPECT_FALSE(PublicKeyOps::SignData(verifier, "contract", scheme, signature).ok());
    ASSERT_OK(PublicKeyOps::SignData(signer, "contract", scheme, signature));
    EXPECT_EQ(pki.Try(tool + " -verify -sigfile " + pki.Write("sig", signature)).exit_code, 0);

    signature = pki.Run(tool + " -sign");
    for (const std::string_view data : {"contract", "Contract"}) {
      bool valid = false;
      const Status status = PublicKeyOps::VerifyData(verifier, signature, data, scheme, valid);
      // A rejection may show as a failed status or as `valid` being false; acceptance needs both
      // to be good.
      EXPECT_EQ(status.ok() && valid, data == "contract");
    }
  }
}

// A copy shares the key that its original prepared for signing, until either loads another key.
// RSASSA-PKCS1-v1_5 is deterministic, so openssl's signatures are the ones expected.
TEST(PublicKeyOps, CopiesSignWithTheKeyTheyHold) {
  Pki pki;
  pki.Write("data", "contract");
  pki.Issue("first", {.key = KeyKind::kRsa1024});
  pki.Issue("second", {.key = KeyKind::kRsa1024});
  const auto expected = [&](const std::string& name) {
    return pki.Run("openssl pkeyutl -rawin -in data -digest sha256 -sign -inkey " + name + ".key");
  };
  const auto signed_by = [](const Certificate& certificate) {
    ByteString signature;
    EXPECT_OK(PublicKeyOps::SignData(certificate, "contract", {"SHA256"}, signature));
    return std::string(signature.view());
  };

  Certificate original = PrivateCertificate(pki, "first");
  const Certificate copy = original;
  EXPECT_EQ(signed_by(copy), expected("first"));
  // Load must replace the key in `original` alone. Were the shared key changed in place, `copy`
  // would sign with the second key from here on.
  ASSERT_OK(original.Load(pki.Read("second.pem") + pki.Read("second.key"), "", "*", cstPEMKeyBlob));
  EXPECT_EQ(signed_by(original), expected("second"));
  EXPECT_EQ(signed_by(copy), expected("first"));
  Certificate reset = copy;
  reset.Reset();
  ByteString signature;
  EXPECT_FALSE(PublicKeyOps::SignData(reset, "contract", {"SHA256"}, signature).ok());
  EXPECT_EQ(signed_by(copy), expected("first"));
}

class Chain : public testing::Test {
 protected:
  Chain() {
    pki.Issue("root",
              {.key = KeyKind::kP256, .extensions = kCaExtensions, .options = "-set_serial 1"});
    pki.IssueCa("ca", "root");
    Leaf("good", "ca");

    // Same subject and serial number as root, but a key of its own. Names and numbers cannot tell
    // the two apart, so the signature on a child has to.
    pki.Issue("twin", {KeyKind::kP256, "", kCaExtensions, "/CN=root", "-set_serial 1"});
    Leaf("forged", "twin");
    Leaf("under_leaf", "good");
    // Starts two days back and lasts one day, so it has expired although root did sign it.
    pki.Issue("old", {KeyKind::kP256, "root", kCaExtensions, "", "-days 1", "-2d"});
    Leaf("under_old", "old");

    // Two authorities that certify each other.
    pki.IssueCa("a");
    // a_by_b holds a's name and key with b as issuer. From in_cycle the path runs to a, to b and
    // back to a, so the search has to stop by itself.
    pki.IssueCa("b", "a");
    pki.Run("openssl x509 -in a.pem -CA b.pem -CAkey b.key -out a_by_b.pem");
    Leaf("in_cycle", "a");
  }
  // The bundle is static state that would outlast the fixture; the destructor also runs after a
  // failed ASSERT.
  ~Chain() override { PlatformSecurityBridge::SetCaBundleForTesting(""); }

  void Leaf(const std::string& name, const std::string& issuer) {
    pki.Issue(name, {.key = KeyKind::kP256, .issuer = issuer});
  }

  Pki pki;
};

TEST_F(Chain, IsTrustedOnlyWhereOpensslTrustsIt) {
  using namespace chain_status;
  // `length` counts the leaf: good, ca and root make 3, whereas good without ca.pem stays at 1.
  // under_leaf reaches root through 4 certificates but is still untrusted, as good is not a CA.
  const struct {
    std::string leaf, issuers;
    size_t length;
    int status;
  } kCases[] = {
      {"good", "ca.pem", 3, 0},
      {"good", "old.pem", 1, kUntrusted},
      {"forged", "twin.pem", 2, kUntrusted},
      {"under_leaf", "good.pem ca.pem", 4, kUntrusted},
      {"under_old", "old.pem", 3, kOutOfDate},
      {"in_cycle", "a_by_b.pem b.pem", 3, kUntrusted},
  };
  const std::string root = pki.Path("root.pem");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.leaf + " with " + c.issuers);
    // tee leaves the issuers in a file for openssl while the output goes to the library, so both
    // judge the same set.
    const std::string issuers = pki.Run("cat " + c.issuers + " | tee issuers");
    const bool trusted =
        pki.Try("openssl verify -CAfile root.pem -untrusted issuers " + c.leaf + ".pem")
            .exit_code == 0;
    ObjectArray<Certificate> chain;
    int status = -1;
    // The fixture writes no file of this name, so root.pem is left as the source of trust.
    PlatformSecurityBridge::SetCaBundleForTesting(pki.Path("no bundle"));
    ASSERT_OK(PublicCertificate(pki, c.leaf)
                  .GetChain({.ca_store = issuers, .trusted_file_stores = root}, chain, status));
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(status == 0, trusted);
    EXPECT_EQ(chain.size(), c.length);

    // The same with the root among those of the system, and the leaf last in its store.
    PlatformSecurityBridge::SetCaBundleForTesting(root);
    // With no options given, the issuers come from the store the certificate was loaded from, and
    // the leaf, though last there, must still be first in the chain.
    ASSERT_OK(LoadCertificate(issuers + pki.Read(c.leaf + ".pem"), "", "CN=" + c.leaf)
                  .GetChain({}, chain, status));
    EXPECT_EQ(status == 0, trusted);
    EXPECT_EQ(chain.at(0).GetSubject(), "CN=" + c.leaf);
  }
}

}  // namespace
}  // namespace vellumark::test
