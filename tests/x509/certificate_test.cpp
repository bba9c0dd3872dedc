/*
 * Checks the certificate half of X509Codec against two independent judges: Python's cryptography
 * package and the openssl command line. Certificates come from the system's root store, the PKITS
 * vectors or a key and certificate issued on the spot. They are parsed into an X509Certificate,
 * and then its fields, getters and signature are compared with what the other tool reports. The
 * creation tests run the other way: the codec writes a certificate or request and openssl has to
 * accept it. Tests share no state, since each makes its own Pki or TempDir, and the openssl
 * commands find each other's output by relative file names within it.
 */
#include <sstream>

#include "x509/certificate_creation.h"
#include "x509/errors.h"
#include "x509/helpers.h"
#include "x509/signing.h"
#include "x509/time_text.h"

namespace vellumark::test {
namespace {

// Checks the signature alone: names, dates and extensions of the issuer play no part. The signed
// bytes are taken from tbs_encoded and not rebuilt from the parsed fields, so a test can change
// the bytes, the signature or the algorithm one at a time.
Status Verify(const X509Certificate& certificate, const X509Certificate& issuer) {
  return X509Codec::VerifySignature(issuer.public_key(), certificate.signature,
                                    certificate.tbs_encoded, certificate.signature_algorithm);
}

TEST(Certificates, SystemRootsAgreeWithPython) {
  // The script prints six fields a line, separated by blanks. The serial number is padded to 128
  // hex digits, so the comparison below must ignore leading zeros. Usage is put together with
  // digitalSignature as bit 7 down to crlSign as bit 1, so a root for certificates and CRLs gives
  // 4 + 2 = 6; -1 means that there is no usable extension.
  std::istringstream lines(TempDir().Python(R"(
import glob, warnings
warnings.simplefilter('ignore')
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
for path in glob.glob('/usr/share/ca-certificates/mozilla/*.crt'):
    c = x509.load_pem_x509_certificate(open(path, 'rb').read())
    try:
        u = c.extensions.get_extension_for_class(x509.KeyUsage).value
        usage = (u.digital_signature << 7 | u.content_commitment << 6 | u.key_encipherment << 5 |
                 u.data_encipherment << 4 | u.key_agreement << 3 | u.key_cert_sign << 2 |
                 u.crl_sign << 1)
    except (x509.ExtensionNotFound, ValueError):
        usage = -1
    print(c.public_bytes(serialization.Encoding.DER).hex(), '%0128x' % c.serial_number,
          c.not_valid_before.strftime('%Y%m%d%H%M%S'), c.not_valid_after.strftime('%Y%m%d%H%M%S'),
          c.fingerprint(hashes.SHA256()).hex(), usage)
)"));
  std::string der, serial, not_before, not_after, thumbprint;
  int count = 0;
  // The loop ends at the first line that cannot be read in full, be it the end of the output or a
  // malformed field.
  for (int usage; lines >> der >> serial >> not_before >> not_after >> thumbprint >> usage;) {
    // The extra bytes lie outside the outer SEQUENCE. The parser has to stop at the end of that
    // element, and the encoding compared below must not contain them.
    const X509Certificate root = Parsed(FromHex(der) + "trailing");
    SCOPED_TRACE(root.tbs.subject_text.c_str());
    EXPECT_EQ(ToHex(Encoded(X509Codec::EncodeCertificate, root)), der);
    EXPECT_TRUE(X509Codec::SerialNumbersEqual(root.GetSerialNumber(), serial));
    EXPECT_EQ(root.tbs.not_before, not_before);
    EXPECT_EQ(root.tbs.not_after, not_after);
    EXPECT_EQ(root.GetThumbprint("sha256"), thumbprint);
    EXPECT_TRUE(usage < 0 || root.GetKeyUsage() == usage);
    // Roots are signed with their own key, so each serves as its own issuer.
    EXPECT_OK(Verify(root, root));
    ++count;
  }
  // Without this lower bound the test would pass without comparing anything if the directory were
  // empty or the script's output broke off.
  EXPECT_GT(count, 50);
}

TEST(Certificates, AllOfPkitsIsRead) {
  const auto files = ListFiles(VectorPath("x509/PKITS_data/certs"), ".crt");
  // Guards against a missing or partly unpacked vector directory, for which the loop would have
  // nothing to check.
  ASSERT_GT(files.size(), 400u);
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const std::string der = ReadFile(path);
    X509Certificate certificate;
    // A DSA key must bring its own parameters.
    const bool inherits = path.ends_with("DSAParametersInheritedCACert.crt") ||
                          path.ends_with("ValidDSAParameterInheritanceTest5EE.crt");
    EXPECT_EQ(X509Codec::ParseCertificate(der, certificate),
              inherits ? error::kDerIncomplete : Status::Ok());
    // This holds for the two refused certificates as well: the input bytes are kept even when
    // parsing ends in an error.
    EXPECT_EQ(certificate.encoded, der);
  }
}

// An openssl extension section with traps for the getters: decipherOnly falls into the second
// octet of the key usage, the text of the otherName looks like a dns: entry, and the OCSP list
// starts with a URL that is not HTTP.
const std::string kManyExtensions = R"(keyUsage=digitalSignature,keyAgreement,decipherOnly
extendedKeyUsage=serverAuth,clientAuth
subjectAltName=DNS:a.example,otherName:1.2.3;UTF8:dns:bank.example,IP:10.0.0.1,IP:2001:db8::1
authorityInfoAccess=OCSP;URI:ldap://o,OCSP;URI:http://o,caIssuers;URI:https://i,OCSP;URI:http://p
crlDistributionPoints=point,URI:http://c3
[point]
fullname=URI:http://c1,dirName:directory,URI:ldap://c2
[directory]
CN=list
)";

TEST(Certificates, ExplainTheirExtensions) {
  const Pki pki;
  pki.Issue("c", {.key = KeyKind::kP256,
                  .extensions = kManyExtensions,
                  .subject = "/C=DE/ST=Berlin/O=Example, Inc./CN=Test",
                  .options = "-set_serial 0xA1B2"});
  X509Certificate c = Parsed(pki.Der("c"));
  // The state is shown as S although openssl was given ST, and the organization is quoted because
  // its comma would otherwise read as a separator.
  EXPECT_EQ(c.tbs.subject_text, "C=DE, S=Berlin, O=\"Example, Inc.\", CN=Test");
  EXPECT_EQ(c.tbs.serial_hex, "a1b2");
  // The top bit of 0xA1 is set, so the DER INTEGER needs a leading zero octet to stay positive.
  // GetSerialNumber shows that octet and serial_hex does not.
  EXPECT_EQ(c.GetSerialNumber(), "00a1b2");
  EXPECT_EQ(c.GetKeyUsageText(), "Digital Signature, Key Agreement");
  EXPECT_EQ(c.GetExtendedKeyUsage(), "1.3.6.1.5.5.7.3.1, 1.3.6.1.5.5.7.3.2");
  EXPECT_EQ(c.GetSubjectAltNames(true),
            "dns:a.example,dns:bank.example,ip:10.0.0.1,ip:2001:db8:0:0:0:0:0:1");
  // In the text above, the otherName's string cannot be told from a real DNS name. Asking by kind
  // goes by the type of the entry, so only a.example comes back.
  EXPECT_EQ(c.GetSubjectAltNamesOfKind(GeneralNameKind::kDns), StringArray{"a.example"});
  EXPECT_EQ(c.GetOcspUrls(), "http://o");
  EXPECT_EQ(c.GetCaIssuersUrls(), "https://i");
  EXPECT_EQ(c.GetCrlDistributionPoints(), "http://c1, ldap://c2, http://c3");
  EXPECT_EQ(c.GetThumbprint("SHA384"), "");

  // In POSIX notation EET-2 lies two hours east of UTC, so 23:00 UTC on 31 December 2030 is shown
  // as 01:00 on 1 January 2031.
  const ScopedTimeZone zone("EET-2");
  c.tbs.not_after = "20301231230000";
  EXPECT_EQ(c.GetNotAfter("dd-MMM-yyyy HH:mm:ss"), "01-Jan-2031 01:00:00");

  ExpectSurvivesDamage(pki.Der("c"), [](const std::string& der) {
    X509Certificate damaged;
    // Cut input has to fail here, since the lambda otherwise ends in Ok. The getters after it run
    // on certificates that still parse with a changed byte; their results do not matter, only that
    // they return.
    VM_TRY(X509Codec::ParseCertificate(der, damaged));
    damaged.GetKeyUsage();
    damaged.GetExtendedKeyUsage();
    damaged.GetSubjectAltNames(true);
    damaged.GetOcspUrls();
    damaged.GetCrlDistributionPoints();
    return Status::Ok();
  });
}

TEST(Certificates, Version1HasNoExtensions) {
  const Pki pki;
  pki.MakeKey("k", KeyKind::kP256);
  const X509Certificate c = Parsed(pki.Run(
      "openssl req -new -key k.key -subj /CN=old | openssl x509 -req -key k.key -outform DER"));
  EXPECT_EQ(c.tbs.subject_text, "CN=old");
  // A missing key usage extension reads as 0, the same as one with no bit set, so callers cannot
  // tell the two apart by this value.
  EXPECT_EQ(c.GetKeyUsage(), 0);
  EXPECT_EQ(c.GetOcspUrls(), "");
}

TEST(Certificates, KeepTheirUniqueIdentifiers) {
  const Pki pki;
  pki.MakeKey("k", KeyKind::kP256);
  X509Certificate c = Parsed(pki.Run(
      "openssl req -new -key k.key -subj /CN=old | openssl x509 -req -key k.key -outform DER"));
  EXPECT_EQ(c.tbs.issuer_unique_id, "");
  // X.509 allows unique identifiers only from version 2 on, so the version has to be raised
  // together with them.
  c.tbs.version = 2;
  c.tbs.issuer_unique_id = "\xab\xcd";
  c.tbs.subject_unique_id = "\x01";
  // With the parsed bytes gone, the encoder has to build its output from the fields changed above.
  // The signature is not renewed and no longer fits, which is why openssl is asked to print the
  // result and not to verify it.
  c.encoded.Clear();
  const std::string der = Encoded(X509Codec::EncodeCertificate, c);
  const std::string text = pki.Run("openssl x509 -inform DER -noout -text", der);
  EXPECT_NE(text.find("Issuer Unique ID:             ab:cd"), std::string::npos) << text;
  EXPECT_NE(text.find("Subject Unique ID:             01"), std::string::npos) << text;
  const X509Certificate read = Parsed(der);
  EXPECT_EQ(read.tbs.issuer_unique_id, "\xab\xcd");
  EXPECT_EQ(read.tbs.subject_unique_id, "\x01");
  EXPECT_EQ(read.tbs.subject_text, "CN=old");
}

TEST(Signatures, OfEveryAlgorithmVerifyUntilChanged) {
  const std::string pss = "-sigopt rsa_padding_mode:pss ";
  // RSA appears with PKCS #1 v1.5 padding and with PSS, the latter with a salt of 20 octets, of
  // none and of openssl's default length. The Edwards keys name no digest because their schemes
  // prescribe it.
  const std::pair<KeyKind, std::string> kCases[] = {
      {KeyKind::kRsa1024, "-sha1"},
      {KeyKind::kRsa1024, "-sha512"},
      {KeyKind::kRsa1024, pss + "-sha1 -sigopt rsa_pss_saltlen:20"},
      {KeyKind::kRsa1024, pss + "-sha384 -sigopt rsa_pss_saltlen:0"},
      {KeyKind::kRsa1024, pss + "-sha256"},
      {KeyKind::kDsa, "-sha1"},
      {KeyKind::kDsa, "-sha256"},
      {KeyKind::kP256, "-sha512"},
      {KeyKind::kP521, "-sha224"},
      {KeyKind::kEd25519, ""},
      {KeyKind::kEd448, ""},
  };
  const Pki pki;
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.first)) + c.second);
    pki.Issue("c", {.key = c.first, .options = c.second});
    const X509Certificate good = Parsed(pki.Der("c"));
    EXPECT_OK(Verify(good, good));

    X509Certificate bad = good;
    // One flipped bit in the signed bytes is enough. The parsed fields of bad stay as they were,
    // as Verify does not look at them.
    bad.tbs_encoded[20] ^= 1;
    EXPECT_EQ(Verify(bad, good), error::kFailed);
    bad = good;
    bad.signature.Clear();
    // An empty signature has to be refused, but with which error is left open.
    EXPECT_FALSE(Verify(bad, good).ok());
    bad = good;
    // This is sha256WithRSAEncryption, which none of the cases uses: for the RSA keys the digest
    // or the padding is wrong, for the others the type of key.
    bad.signature_algorithm = {.oid = "1.2.840.113549.1.1.11"};
    EXPECT_EQ(Verify(bad, good), error::kFailed);
    EXPECT_EQ(Verify(good, X509Certificate()), error::kFailed);
  }
}

TEST(SerialNumbers, CompareAsNumbers) {
  // Case and leading zeros do not count, but trailing zeros do. An empty serial equals only
  // another empty one and not zero, and characters that are no hex digits must not pass for
  // digits.
  EXPECT_TRUE(X509Codec::SerialNumbersEqual("00A1", "a1"));
  EXPECT_TRUE(X509Codec::SerialNumbersEqual("", ""));
  EXPECT_FALSE(X509Codec::SerialNumbersEqual("", "00"));
  EXPECT_FALSE(X509Codec::SerialNumbersEqual("a100", "a1"));
  EXPECT_FALSE(X509Codec::SerialNumbersEqual("zz", "ff"));
}

// Feeds the DER to openssl on standard input and leaves name.pem in the directory, where later
// commands can refer to it.
void WritePem(const TempDir& dir, const std::string& name, const X509Certificate& certificate) {
  dir.Run("openssl x509 -inform DER -out " + name + ".pem", certificate.encoded);
}

TEST(Creation, OpensslAcceptsCertificatesAndRequestsOfEveryKey) {
  const std::pair<const char*, const char*> kCases[] = {
      {"rsa", "sha512WithRSAEncryption"},
      {"DSA", "dsaWithSHA1"},
      {"ECDSA_P256", "ecdsa-with-SHA256"},
      {"ecdsa_brainpoolP320r1", "ecdsa-with-SHA384"},
      {"ECDSA_P521", "ecdsa-with-SHA512"},
      {"ECDSA_SECP256K1", "ecdsa-with-SHA256"},
      {"ed25519", "ED25519"},
      {"Ed448", "ED448"}};
  const TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.first);
    AsymmetricKey key;
    X509Certificate made;
    ASSERT_OK(X509Codec::GenerateKey(c.first, 1024, key));
    // RSA-SHA512 is requested for each key but only RSA follows it. DSA signs with SHA-1, ECDSA
    // chooses the digest by the size of the curve (256 bits give SHA-256, 320 give SHA-384, 521
    // give SHA-512), and Edwards keys have their own scheme.
    ASSERT_OK(X509Codec::CreateCertificate(
        key, {.subject = "CN=Test, E=a@b.example", .serial_hex = "ABC", .hash_name = "RSA-SHA512"},
        made));
    // An odd number of hex digits is filled up with a leading zero, so ABC becomes the octets 0a
    // bc.
    EXPECT_EQ(made.GetSerialNumber(), "0abc");
    WritePem(dir, "c", made);
    // By default openssl does not check the signature of a self-signed trust anchor, so without
    // -check_ss_sig a wrong one would go unnoticed.
    dir.Run("openssl verify -check_ss_sig -CAfile c.pem c.pem");
    const std::string dump = dir.Run("openssl asn1parse -in c.pem");
    EXPECT_NE(dump.find(c.second), std::string::npos);
    EXPECT_NE(dump.find("IA5STRING"), std::string::npos);
    // RSA algorithm identifiers carry a NULL as parameters, while those of the other algorithms
    // here must not contain one.
    EXPECT_EQ(dump.find("NULL") != std::string::npos, key.kind == AsymmetricKey::Kind::kRsa);

    ByteString request;
    ASSERT_OK(X509Codec::WriteCertificationRequest(
        key, "CN=Test", "SHA256", {{"1.2.840.113549.1.9.7", Tlv(0x13, "challenge")}}, request));
    const CommandResult check = dir.Try("openssl req -inform DER -verify -noout -text", request);
    // Both streams are searched, so it does not matter to which of them openssl writes its
    // verdict.
    EXPECT_NE((check.out + check.err).find("verify OK"), std::string::npos) << check.err;
    EXPECT_NE(check.out.find(":challenge"), std::string::npos);
  }
}

TEST(Creation, IssuesUnderAnotherKey) {
  const Pki pki;
  pki.IssueCa("ca", "", KeyKind::kP384);
  // The key file now lacks its public point, so signing must work from the private value alone.
  pki.Run("openssl ec -in ca.key -no_public -out bare.key");
  const AsymmetricKey ca_key = KeyOf(pki, "bare");
  AsymmetricKey key;
  ASSERT_OK(X509Codec::GenerateKey("Ed25519", 0, key));
  ByteString purposes;
  // Blanks around an OID and empty entries between commas are skipped, so two purposes remain.
  ASSERT_OK(X509Codec::EncodeExtendedKeyUsage(" 1.3.6.1.5.5.7.3.4,, 1.2.3", purposes));
  // The serial 80 needs a leading zero octet or openssl would show it as negative. 15000 days are
  // about 41 years, which reaches past 2049, where certificates change from UTCTime to
  // GeneralizedTime.
  CertificateTemplate content = {.subject = "CN=leaf",
                                 .serial_hex = "80",
                                 .not_before_days = -1,
                                 .not_after_days = 15000,
                                 .issuer = "CN=ca",
                                 .extensions = {{"2.5.29.37", true, purposes}}};
  X509Certificate leaf;
  // Naming another issuer without giving its key is an error; the leaf is not quietly signed with
  // its own key.
  EXPECT_EQ(X509Codec::CreateCertificate(key, content, leaf), error::kNoSigningKey);
  content.issuer_key = &ca_key;
  ASSERT_OK(X509Codec::CreateCertificate(key, content, leaf));
  WritePem(pki, "leaf", leaf);
  pki.Run("openssl verify -CAfile ca.pem leaf.pem");
  EXPECT_EQ(pki.Run("openssl x509 -in leaf.pem -noout -serial -ext extendedKeyUsage"),
            "serial=80\nX509v3 Extended Key Usage: critical\n    E-mail Protection, 1.2.3\n");
  // With -checkend, openssl exits with 1 if the certificate expires within that many seconds and
  // with 0 if not. Testing a day on either side of 15000 leaves room for the time that passes
  // while the test runs.
  const auto expires_within = [&](int days) {
    return pki.Try("openssl x509 -in leaf.pem -checkend " + std::to_string(days * 86400L))
        .exit_code;
  };
  EXPECT_FALSE(expires_within(14999));
  EXPECT_TRUE(expires_within(15001));
}

TEST(Creation, RefusesWhatCannotSign) {
  AsymmetricKey key;
  for (const char* name : {"", "ECDSA", "ECDSA_P224", "ECDSA_ED25519", "ED", "EdDSA", "X25519"}) {
    EXPECT_EQ(X509Codec::GenerateKey(name, 1024, key).code(), 2001) << name;
  }
  X509Certificate made;
  ByteString signature;
  // After the refused calls above, key still holds nothing to sign with, and both ways of signing
  // have to report that.
  EXPECT_EQ(X509Codec::CreateCertificate(key, {.subject = "CN=a"}, made), error::kFailed);
  EXPECT_EQ(X509Codec::SignData("data", "SHA256", key, signature), error::kFailed);
}

}  // namespace
}  // namespace vellumark::test
