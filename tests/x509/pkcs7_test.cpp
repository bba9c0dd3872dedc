/*
 * Checks signed data, certificate bags and enveloped data against openssl. Messages are parsed
 * into records, whose fields are then compared with known values, used to verify or decrypt, or
 * encoded again and given back to openssl. ParsedInfo serves messages that must parse, while
 * TryParse only reports a status and so suits damaged ones. Certificates with one-letter names
 * keep the expected values short.
 */
#include "x509/cert_bag.h"
#include "x509/content_info.h"
#include "x509/helpers.h"
#include "x509/signing.h"

namespace vellumark::test {
namespace {

// Returns info even when parsing failed, since EXPECT does not stop the test; callers still have
// to check the optional parts before using them.
Pkcs7ContentInfo ParsedInfo(std::string_view encoded) {
  Pkcs7ContentInfo info;
  info.encoded = encoded;
  EXPECT_OK(info.Parse());
  return info;
}

Status TryParse(const std::string& encoded) {
  Pkcs7ContentInfo info;
  info.encoded = encoded;
  return info.Parse();
}

TEST(SignedData, IsReadInEveryShapeThatOpensslWrites) {
  const Pki pki;
  // The serial 0x99 has its top bit set, so DER stores it as 00 99. The record is expected to hold
  // it without the leading zero.
  pki.Issue("s", {.key = KeyKind::kRsa1024,
                  .extensions = "subjectKeyIdentifier=0102\n",
                  .options = "-set_serial 0x99"});
  const X509Certificate certificate = Parsed(pki.Der("s"));
  // With -stream openssl writes indefinite lengths and splits the content into pieces, which must
  // be joined to the same 10000 bytes.
  const std::string content(10000, '\0');
  for (const std::string options :
       {"", "-nocerts", "-keyid", "-stream", "-noattr", "-keyopt rsa_padding_mode:pss"}) {
    SCOPED_TRACE(options);
    const Pkcs7ContentInfo info = ParsedInfo(pki.Run(
        "openssl cms -sign -binary -nodetach -outform DER -signer s.pem -inkey s.key " + options,
        content));
    ASSERT_TRUE(info.signed_data && info.signed_data->signers.size() == 1);
    EXPECT_EQ(info.signed_data->content, content);
    EXPECT_EQ(info.signed_data->certificates.size(), options == "-nocerts" ? 0u : 1u);

    SignerInfoRecord signer = info.signed_data->signers[0];
    EXPECT_EQ(signer.subject_key_identifier, options == "-keyid" ? "\x01\x02" : "");
    EXPECT_EQ(signer.issuer, options == "-keyid" ? "" : "CN=s");
    EXPECT_EQ(signer.serial_number, options == "-keyid" ? "" : "\x99");
    // Without signed attributes the signature covers the content directly, and the steps below
    // would have no attributes to work on.
    if (options == "-noattr") continue;
    // The message stores the attributes under the implicit tag [0], but the signature is computed
    // over them as a SET, so the first byte must be 0x31 before verifying.
    signer.signed_attributes_der[0] = 0x31;
    // For PKCS#1 v1.5 openssl names plain RSA here, which says nothing of the digest, so the OID
    // of RSA with SHA-256 takes its place. PSS carries the digest in its parameters.
    if (!signer.signature_algorithm.pss_params) {
      signer.signature_algorithm.oid = "1.2.840.113549.1.1.11";
    }
    EXPECT_OK(X509Codec::VerifySignature(certificate.public_key(), signer.signature,
                                         signer.signed_attributes_der, signer.signature_algorithm));
  }
}

TEST(SignedData, OfSignedDocumentsIsReadWhereOpensslReadsIt) {
  REQUIRE_TEST_DATA();
  const TempDir dir;
  int count = 0;
  for (const std::string& path : ListFiles(DataDir() + "/pdf/signed", ".pdf")) {
    const std::string file = ReadFile(path);
    // Looks for hex strings whose DER opens with a SEQUENCE and a long-form length, the way a PDF
    // holds a signature.
    for (size_t at = 0; (at = file.find("<308", at)) != std::string::npos; ++at) {
      const size_t end = file.find_first_not_of("0123456789abcdefABCDEF", at + 1);
      // The digits number end - at - 1, so an even difference means an odd count, which cannot
      // form whole bytes: "<308>" gives a difference of 4 and 3 digits.
      if (end - at < 1000 || (end - at) % 2 == 0) continue;
      const std::string der = FromHex(file.substr(at + 1, end - at - 1));
      // What openssl itself cannot read is passed over, so only a disagreement fails the test.
      if (dir.Try("openssl cms -cmsout -noout -inform DER", der).exit_code != 0) continue;
      SCOPED_TRACE(path);
      EXPECT_TRUE(ParsedInfo(der).signed_data);
      ++count;
    }
  }
  // Keeps the test from passing when the search finds next to nothing.
  EXPECT_GT(count, 30);
}

TEST(SignedData, WrittenFromItsFieldsVerifiesInOpenssl) {
  const Pki pki;
  pki.Issue("s", {.key = KeyKind::kP256});
  const std::string der = pki.Run(
      "openssl cms -sign -nodetach -outform DER -signer s.pem -inkey s.key -nosmimecap", "text");
  SignedDataRecord record = ParsedInfo(der).signed_data.value();
  // Dropping the raw encodings forces the encoder to rebuild them from the parsed fields. The
  // signature covers the attributes, so it verifies only if they come out byte for byte the same.
  record.signers[0].issuer_der.Clear();
  record.signers[0].serial_der.Clear();
  record.signers[0].signed_attributes_der.Clear();

  // Both outer levels use the indefinite length 80, closed by one 0000 each, so no length has to
  // be computed.
  const std::string info = FromHex("3080 06092a864886f70d010702 a080") +
                           Encoded(X509Codec::EncodeSignedData, record) + FromHex("0000 0000");
  // The -noverify option skips the check of the certificate chain, not that of the signature.
  EXPECT_EQ(pki.Run("openssl cms -verify -noverify -inform DER", info), "text");

  // Version 3 identifies the signer by subject key identifier, which this record, read from a
  // message with issuer and serial number, does not have.
  record.signers[0].version = 3;
  DerBuffer out;
  EXPECT_EQ(X509Codec::EncodeSignedData(record, out), error::kDerIncomplete);
  ExpectSurvivesDamage(der, TryParse);
}

TEST(SignedData, KeepsAnExtendedCertificate) {
  const Pki pki;
  pki.Issue("c", {.key = KeyKind::kEd25519});
  const std::string attributes = FromHex("310b 3009 06022a03 3103 020107");
  const std::string tail = FromHex("3006 06022a04 0500 0303 00 abcd");
  DerBuffer der;
  der.BeginConstructed(0xA0);
  // Builds the inner SEQUENCE of version 0, certificate and attributes; tail adds the signature
  // algorithm and the BIT STRING. The [0] around them stands in place of the outer SEQUENCE tag.
  der.AppendPrimitive(FromHex("020100") + pki.Der("c") + attributes, 0x30);
  der.Append(tail);
  der.EndConstructed();

  CertificateChoiceRecord choice;
  ASSERT_OK(X509Codec::ParseCertificateChoice(der.view(), choice));
  EXPECT_EQ(choice.extended_certificate.value().info.certificate.tbs.subject_text, "CN=c");
  EXPECT_EQ(Encoded(X509Codec::EncodeCertificateChoice, choice), der.view());

  CertificateChoiceRecord other;
  // A choice tagged [2] is accepted on reading, yet encoding it again gives no bytes.
  ASSERT_OK(X509Codec::ParseCertificateChoice(FromHex("a203020100"), other));
  EXPECT_EQ(Encoded(X509Codec::EncodeCertificateChoice, other), "");
}

// Cuts the three characters of "CN=" from each subject, so an order of certificates reads as one
// letter each. A subject shorter than that would throw.
std::string Subjects(const Pkcs7CertBag& bag) {
  std::string subjects;
  for (const auto& choice : bag.signed_data.certificates) {
    subjects += choice.certificate.tbs.subject_text.view().substr(3);
  }
  return subjects;
}

TEST(P7b, EqualsThatOfOpensslAndIsOrderedLeafFirst) {
  const Pki pki;
  pki.IssueCa("r");
  pki.IssueCa("i", "r");
  pki.IssueCa("l", "i");
  pki.IssueCa("x");
  const std::string files = " -certfile r.pem -certfile x.pem -certfile i.pem -certfile l.pem";
  ByteString written;
  ASSERT_OK(X509Codec::WriteP7B(
      {Parsed(pki.Der("r")), Parsed(pki.Der("x")), Parsed(pki.Der("i")), Parsed(pki.Der("l"))},
      written));
  EXPECT_EQ(written, pki.Run("openssl crl2pkcs7 -nocrl -outform DER" + files));

  const std::string crl = VectorPath("x509/PKITS_data/crls/GoodCACRL.crl");
  Pkcs7CertBag bag;
  // The -inform option concerns the CRL; the bag itself arrives as base64, which ReadP7b must take
  // as well as DER.
  ASSERT_OK(X509Codec::ReadP7b(
      pki.Run("openssl crl2pkcs7 -inform DER -outform DER -in " + crl + files + " | base64"), bag));
  EXPECT_EQ(bag.signed_data.crls, StringArray{ReadFile(crl)});
  bag.OrderChain();
  // l was issued by i and i by r, so the chain runs from leaf to root, and the unrelated x comes
  // last.
  EXPECT_EQ(Subjects(bag), "lirx");
  EXPECT_EQ(bag.Select("cn=r"), 2);
  EXPECT_EQ(bag.SelectByEncoded(pki.Der("i")), 1);

  // Two certificates that issued each other.
  bag.signed_data.certificates[2].certificate.tbs.issuer_text = "CN=l";
  // Index 2 is r, which now names l as its issuer, so l, i and r form a ring without a root.
  // Ordering must still end and lose none of the four; their order is left open.
  bag.OrderChain();
  EXPECT_EQ(Subjects(bag).size(), 4u);

  ASSERT_OK(X509Codec::WriteP7B({}, written));
  // Writing an empty list succeeds, but reading the result back counts as malformed.
  EXPECT_EQ(X509Codec::ReadP7b(written, bag), error::kDerMalformed);
  EXPECT_EQ(X509Codec::ReadP7b("", bag), error::kDerIncomplete);
}

TEST(EnvelopedData, IsReadAndOpened) {
  const Pki pki;
  pki.Issue("r", {.key = KeyKind::kRsa1024, .extensions = "subjectKeyIdentifier=0102\n"});
  const RsaKey key = KeyOf(pki, "r").rsa_key;
  const std::string content(10000, 'x');
  const std::string encrypt = "openssl cms -encrypt -binary -outform DER -recip r.pem ";
  ByteString plain;
  for (const std::string options : {"-des3", "-des3 -stream -keyid"}) {
    Pkcs7ContentInfo info = ParsedInfo(pki.Run(encrypt + options, content));
    EXPECT_OK(Pkcs7ContentInfo::DecryptEnvelopedContent(key, info, plain));
    EXPECT_EQ(plain, content) << options;
  }

  // The label's digest and the mask's digest differ, so swapping the two while parsing would show
  // in the OIDs below, SHA-256 first and SHA-1 second.
  const std::string oaep = pki.Run(encrypt +
                                       "-aes128 -keyopt rsa_padding_mode:oaep -keyopt "
                                       "rsa_oaep_md:sha256 -keyopt rsa_mgf1_md:sha1 -keyopt "
                                       "rsa_oaep_label:ffffff",
                                   "text");
  Pkcs7ContentInfo info = ParsedInfo(oaep);
  const RecipientInfoRecord recipient = info.enveloped_data.value().recipients.at(0);
  EXPECT_EQ(recipient.issuer, "CN=r");
  EXPECT_EQ(recipient.oaep_hash.oid, "2.16.840.1.101.3.4.2.1");
  EXPECT_EQ(recipient.oaep_mask_hash.oid, "1.3.14.3.2.26");
  EXPECT_EQ(recipient.oaep_label, "\xFF\xFF\xFF");
  // The OAEP parameters are read in full, but opening the content is expected to end in this
  // error.
  EXPECT_EQ(Pkcs7ContentInfo::DecryptEnvelopedContent(key, info, plain).code(), 2001);
  ExpectSurvivesDamage(oaep, TryParse);
}

}  // namespace
}  // namespace vellumark::test
