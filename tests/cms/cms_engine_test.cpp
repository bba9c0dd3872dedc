/*
 * Checks how CMS messages are signed, verified, encrypted and opened, together with the timestamps
 * and revocation data they carry. Many tests exchange messages with openssl in both directions,
 * and others alter a message and expect a particular status. The engine keeps state: certificates,
 * attributes and recipients are added before the call that uses them, Parse fills what the getters
 * and checks read, and Reset clears the engine between cases. Error texts are read from the owner
 * object that an engine is given.
 */
#include "cms/cms_engine.h"
#include "asn1/der/der_node.h"
#include "cms/smime/smime_reader.h"

#include "support/certificates.h"
#include "support/issuer_writings.h"
#include "support/quiet_callbacks.h"

namespace vellumark::test {
namespace {

// The length is given because the text holds a zero byte, at which a plain literal would end: 10
// letters, CR LF, the zero, 11 more characters and LF make 25.
const std::string kContent("a contract\r\n\0with binary\n", 25);

/// With one bit changed at the end of the first `part`.
std::string Flipped(std::string data, std::string_view part) {
  // Changes the last byte of the part, which leaves every length in the message as it was. A part
  // of 64 bytes found at 100 is changed at 163.
  data.at(data.find(part) + part.size() - 1) ^= 1;
  return data;
}

// The fixture is its own timestamp source: AddSignatureTimestamp is handed the test object and
// calls back into Stamp.
class Cms : public testing::Test, protected TimestampSource {
 protected:
  Cms() {
    pki.IssueCa("root");
    pki.Issue("alice", {.issuer = "root"});
    pki.Write("content", kContent);
  }

  Status Stamp(std::string_view data, ByteString& token) override {
    // The query asks for a SHA-384 imprint and, with -cert, for the certificate of the TSA in the
    // reply. A test has to issue tsa before it gets here.
    pki.Write("reply", pki.TimestampReply("tsa", pki.Run("openssl ts -query -sha384 -cert", data)));
    // A message carries the bare token, so it is taken out of the response around it.
    token = pki.Run("openssl ts -reply -in reply -token_out");
    return Status::Ok();
  }

  std::string OpensslSign(const std::string& signer, const std::string& options) {
    // The signature is detached unless the options say -nodetach, and -binary keeps openssl from
    // rewriting line ends.
    return pki.Run("openssl cms -sign -binary -in content -outform DER -signer " + signer +
                   ".pem -inkey " + signer + ".key " + options);
  }
  CommandResult OpensslVerify(std::string_view der, const std::string& options = "") {
    return pki.Try("openssl cms -verify -binary -inform DER -CAfile root.pem " + options, der);
  }
  Status Verify(std::string_view content, std::string_view der) {
    // A new engine for each call, so certificates added to cms cannot help with the verification.
    return CmsEngine(&owner).Verify(content, der, CmsInput::kContent);
  }

  Pki pki;
  ConfigurableObject owner;
  // Declared after owner, whose address it is given.
  CmsEngine cms{&owner};
  ByteString out;
};

TEST_F(Cms, SignsWhatOpensslVerifies) {
  pki.Issue("ec", {.key = KeyKind::kP384, .issuer = "root"});
  pki.Issue("dsa", {.key = KeyKind::kDsa, .issuer = "root"});
  // The signatureAlgorithm of RFC 4055 5, RFC 5754 3.2 (DSA) and 3.3 (ECDSA, RFC 5753 2.1.1).
  const struct {
    std::string signer, hash;
    bool use_pss = false;
    // The OID expected in the signer info. It names key and hash together, except for PSS, where
    // one OID serves every hash and the parameters tell them apart.
    std::string_view algorithm;
  } kCases[] = {
      {"alice", "SHA1", false, "1.2.840.113549.1.1.5"},
      {"alice", "SHA256", false, "1.2.840.113549.1.1.11"},
      {"alice", "SHA512", false, "1.2.840.113549.1.1.13"},
      {"alice", "SHA1", true, "1.2.840.113549.1.1.10"},
      {"alice", "SHA384", true, "1.2.840.113549.1.1.10"},
      {"ec", "SHA256", false, "1.2.840.10045.4.3.2"},
      {"ec", "SHA512", false, "1.2.840.10045.4.3.4"},
      {"dsa", "SHA1", false, "1.2.840.10040.4.3"},
      {"dsa", "SHA256", false, "2.16.840.1.101.3.4.3.2"},
  };
  for (const auto& c : kCases) {
    for (const CmsInput input : {CmsInput::kContent, CmsInput::kDigest}) {
      SCOPED_TRACE(c.signer + " " + c.hash + (c.use_pss ? " PSS" : ""));
      // From a digest alone the engine has no content to put into the message, so openssl needs
      // the content file to verify it.
      const bool detached = input == CmsInput::kDigest;
      const std::string data =
          detached ? pki.Run("openssl dgst -binary -" + c.hash + " content") : kContent;
      const Certificate signer = PrivateCertificate(pki, c.signer);
      // Clears what the previous round added, before this one adds its own attributes.
      cms.Reset();
      ASSERT_OK(cms.AddSigningCertificate(c.hash == "SHA1" ? 0 : 1, signer, c.hash));
      // The policy digest is 32 bytes long to fit the SHA256 named beside it.
      ASSERT_OK(cms.AddSignaturePolicy({"1.2.3", "SHA256", std::string(32, 'h'), "http://p"}));
      ASSERT_OK(cms.Sign(data, input, signer, c.hash, c.use_pss, out));
      const CommandResult result =
          OpensslVerify(out, detached ? "-cades -content content" : "-cades");
      EXPECT_EQ(result.exit_code, 0) << result.err;
      // On success openssl prints the content, also when it was given in a file, so both kinds of
      // input end in the same check.
      EXPECT_EQ(result.out, kContent);
      EXPECT_OK(CmsEngine(&owner).Verify(data, out, input, c.use_pss));
      // Writing a message again puts its attributes in DER order, so this one has them so.
      EXPECT_EQ(out, pki.Run("openssl cms -cmsout -inform DER -outform DER", out));
      CAsnSignedData message;
      ASSERT_OK(ParseSignedMessage(out, message));
      CAsnSignerInfo& signer_info = message.signer_infos.at(0);
      EXPECT_EQ(signer_info.signature_algorithm.algorithm, c.algorithm);
      // Only PSS needs parameters. The other algorithms are compared by their OID and must leave
      // the field empty.
      EXPECT_TRUE(signer_info.signature_algorithm.parameters.empty() || c.use_pss);

      // Files signed before named an ECDSA signature by the key's algorithm, id-ecPublicKey,
      // and must still verify.
      if (c.signer != "ec") continue;
      signer_info.signature_algorithm.algorithm = "1.2.840.10045.2.1";
      ByteString stored;
      ASSERT_OK(EncodeSignedMessage(message, stored));
      EXPECT_OK(CmsEngine(&owner).Verify(data, stored, input));
    }
  }
}

// openssl cms knows no EdDSA, so the signature is checked by itself.
TEST_F(Cms, SignsTheAttributesWithEd25519) {
  pki.Issue("ed", {.key = KeyKind::kEd25519});
  ASSERT_OK(
      cms.Sign(kContent, CmsInput::kContent, PrivateCertificate(pki, "ed"), "SHA512", false, out));
  CAsnSignedData message;
  ASSERT_OK(ParseSignedMessage(out, message));
  // RFC 8419 3.1: the key's own OID, without parameters.
  EXPECT_EQ(message.signer_infos.at(0).signature_algorithm.algorithm, "1.3.101.112");
  EXPECT_TRUE(message.signer_infos.at(0).signature_algorithm.parameters.empty());
  // With signed attributes present the signature covers them and not the content, so their bytes
  // are what openssl has to be given.
  pki.Write("signed", SignedBytes(message.signer_infos.at(0)));
  pki.Write("sig", cms.GetSignatureValue());
  // Ed25519 signs the message itself and not a digest of it, hence -rawin.
  EXPECT_EQ(
      pki.Try("openssl pkeyutl -verify -rawin -inkey ed.key -in signed -sigfile sig").exit_code, 0);
  EXPECT_OK(Verify(kContent, out));
  // The signature itself is still good here. The content no longer fits the digest kept in the
  // signed attributes.
  EXPECT_EQ(Verify("other", out), error::kCmsVerificationFailed);
}

TEST_F(Cms, VerifiesWhatOpensslSignsUnlessItIsAltered) {
  pki.Issue("ec", {.key = KeyKind::kP256});
  pki.Issue("dsa", {.key = KeyKind::kDsa});
  const std::string pss = "-keyopt rsa_padding_mode:pss ";
  const std::pair<std::string, std::string> kCases[] = {
      {"alice", ""},
      {"alice", "-noattr -md sha1"},
      {"alice", "-stream -nodetach -md sha512"},
      {"alice", "-cades -certfile root.pem -md sha224"},
      {"alice", pss},
      {"alice", pss + "-keyopt rsa_pss_saltlen:0 -noattr"},
      {"ec", "-md sha384"},
      {"ec", "-noattr"},
      {"dsa", ""},
  };
  for (const auto& [signer, options] : kCases) {
    SCOPED_TRACE(signer + " " + options);
    // Zero bytes after the message, such as the unused rest of the space reserved for a signature
    // in a PDF, must not disturb its reading.
    const std::string der = OpensslSign(signer, options) + std::string(100, '\0');
    EXPECT_OK(Verify(kContent, der)) << owner.last_error_text().view();
    // The Verify helper works with an engine of its own, so cms has to parse the message before
    // its getters have anything to return.
    ASSERT_OK(cms.Parse(der));
    const Certificate* certificate = nullptr;
    ASSERT_OK(cms.GetSignerCertificate(certificate));
    ASSERT_NE(certificate, nullptr);
    EXPECT_EQ(certificate->GetDer(), pki.Der(signer));

    EXPECT_EQ(Verify(kContent + " ", der), error::kCmsVerificationFailed);
    // This covers the -nodetach case too: content inside the message does not stand in for the
    // content that was passed.
    EXPECT_EQ(Verify("", der), error::kCmsVerificationFailed);
    // Damages the last byte of the signature value. The message stays well formed, so the refusal
    // comes from the signature check.
    EXPECT_EQ(Verify(kContent, Flipped(der, cms.GetSignatureValue())),
              error::kCmsVerificationFailed);
  }
}

TEST_F(Cms, RefusesPssParametersOutsideTheirRange) {
  const std::string der =
      OpensslSign("alice", "-keyopt rsa_padding_mode:pss -keyopt rsa_pss_saltlen:32");
  ASSERT_OK(Verify(kContent, der));
  // The signature does not cover its own algorithm identifier, so changing it leaves the value.
  const std::string salt_32 = test::FromHex("a203020120");
  const size_t salt_at = der.find(salt_32);
  ASSERT_NE(salt_at, std::string::npos);
  std::string negative = der;
  // The bytes a203020120 are the salt length, INTEGER 32 under tag [2]. As the last byte, e0 reads
  // as -32 in two's complement, and the length stays the same, so no outer length needs a change.
  negative.replace(salt_at, salt_32.size(), test::FromHex("a2030201e0"));

  // Writes the message again with another trailer field. ToDer yields the SignedData alone, so the
  // ContentInfo around it, a SEQUENCE of the content type and a [0] element, is built by hand.
  const auto with_trailer = [&](const char* trailer) {
    CAsnSignedData message;
    EXPECT_OK(ParseSignedMessage(der, message));
    message.signer_infos.at(0).signature_algorithm.pss->trailer_field = trailer;
    ByteString signed_data;
    EXPECT_OK(message.ToDer(signed_data));
    const auto element = [](std::string_view tag, const std::string& content) {
      // Writes the length as 82 and two bytes, high byte first, so 1500 becomes 82 05 DC. DER asks
      // for this form from 256 to 65535 bytes, which a message with a certificate falls into.
      return std::string(tag) + "\x82" + char(content.size() >> 8) + char(content.size() & 0xFF) +
             content;
    };
    return element("\x30", test::FromHex("06092a864886f70d010702") +
                               element("\xa0", std::string(signed_data.view())));
  };
  // A trailer of 1 is the value that RFC 4055 defines. That it verifies shows the rebuilding does
  // no harm, so the failure with 2 is due to the value.
  EXPECT_OK(Verify(kContent, with_trailer("\x01")));
  const std::string other_trailer = with_trailer("\x02");

  for (const std::string& altered : {negative, other_trailer}) {
    EXPECT_EQ(Verify(kContent, altered), error::kCmsVerificationFailed);
  }
}

// The signature is made over the attributes as a sorted DER SET. A sender may write them in
// another order, so the verifier has to sort them before it computes the digest.
TEST_F(Cms, VerifiesAttributesSentUnsortedOverTheirDerForm) {
  const std::string der = OpensslSign("alice", "");
  CAsnSignedData message;
  ASSERT_OK(ParseSignedMessage(der, message));
  const std::string sent(message.signer_infos.at(0).signed_attrs_encoding.view());
  DerNode set;
  ASSERT_OK(set.ParseHeader(sent));
  std::vector<std::string> attributes;
  // Cuts the set into attributes. The field encoded spans header and content, so removing it from
  // rest leads to the next attribute.
  for (std::string_view rest = set.content; !rest.empty();) {
    DerNode attribute;
    ASSERT_OK(attribute.ParseHeader(rest));
    attributes.emplace_back(attribute.encoded);
    rest.remove_prefix(attribute.encoded.size());
  }
  ASSERT_GE(attributes.size(), 3u);
  // Keeps the header as sent: the same attributes in reverse order have the same total length.
  std::string reversed = sent.substr(0, sent.size() - set.content.size());
  for (auto it = attributes.rbegin(); it != attributes.rend(); ++it) reversed += *it;
  std::string unsorted = der;
  unsorted.replace(der.find(sent), sent.size(), reversed);
  EXPECT_OK(Verify(kContent, unsorted)) << owner.last_error_text().view();
  // Sorting must not loosen the check, so content that differs by one space is still refused.
  EXPECT_EQ(Verify(kContent + " ", unsorted), error::kCmsVerificationFailed);
}

TEST_F(Cms, NoticesEveryChangeToTheSignedAttributes) {
  // Without the S/MIME capabilities there are fewer attributes, and the loop below verifies twice
  // for each byte of the message.
  const std::string der = OpensslSign("alice", "-nosmimecap");
  CAsnSignedData message;
  ASSERT_OK(ParseSignedMessage(der, message));
  const std::string_view attributes = message.signer_infos.at(0).signed_attrs_encoding;
  const size_t begin = der.find(attributes);
  for (size_t i = 0; i < der.size(); ++i) {
    // Every cut is short of the full length, down to nothing at all for 0, and none may verify.
    EXPECT_FALSE(Verify(kContent, der.substr(0, i)).ok()) << "cut at " << i;
    std::string changed = der;
    changed[i] ^= 1;
    const bool is_signed = i >= begin && i < begin + attributes.size();
    // A change elsewhere can go unnoticed, since the signature does not cover the whole message.
    // With attributes of 150 bytes at 900, changes at 900 to 1049 must be refused.
    EXPECT_FALSE(Verify(kContent, changed).ok() && is_signed) << "changed at " << i;
  }
}

TEST_F(Cms, LooksForTheSignerAmongTheCertificatesItWasGiven) {
  const std::string der = OpensslSign("alice", "-nocerts -cades");
  EXPECT_EQ(Verify(kContent, der), error::kNoSignerCertificate);
  // The message was signed with -nocerts. The certificate is added to cms, which therefore has to
  // do the verifying from here on in place of the helper.
  cms.AddCertificate(PublicCertificate(pki, "alice"));
  // The signature is an ordinary RSA one, so it is refused when PSS is demanded and accepted by
  // the next call, which leaves the demand out.
  EXPECT_EQ(cms.Verify(kContent, der, CmsInput::kContent, /*require_pss=*/true),
            error::kCmsVerificationFailed);
  EXPECT_OK(cms.Verify(kContent, der, CmsInput::kContent));

  ASSERT_OK(cms.Parse(der));
  for (const std::string name : {"alice", "root"}) {
    bool matched = false;
    EXPECT_OK(cms.CheckSigningCertificate(PublicCertificate(pki, name), matched));
    // A certificate that does not match is no error: the status is OK, and matched holds the
    // answer.
    EXPECT_EQ(matched, name == "alice");
  }
}

/// Writes the issuer of the first signer of cades.der, in its SignerIdentifier and in the
/// issuerSerial of its signingCertificateV2, signs the attributes again with signer.key and writes
/// renamed.der.
constexpr std::string_view kRenameSigner = R"(
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding
info = cms.ContentInfo.load(open("cades.der", "rb").read())
signer = info["content"]["signer_infos"][0]
signer["sid"].chosen["issuer"] = name
for attribute in signer["signed_attrs"]:
    if attribute["type"].dotted == "1.2.840.113549.1.9.16.2.47":  # signingCertificateV2
        attribute["values"][0]["certs"][0]["issuer_serial"]["issuer"][0] = \
            x509.GeneralName(name="directory_name", value=name)
signed = b"\x31" + signer["signed_attrs"].dump(force=True)[1:]
key = serialization.load_pem_private_key(open("signer.key", "rb").read(), None)
signer["signature"] = key.sign(signed, padding.PKCS1v15(), hashes.SHA256())
open("renamed.der", "wb").write(info.dump(force=True))
)";

// The signer is found by the issuer and serial number that name it, and the signingCertificateV2
// that openssl's -cades adds is checked by its issuerSerial, the names compared as RFC 5280
// section 7.1 compares them (RFC 4518's preparation): whatever string type, case or spacing its
// producer wrote the issuer in, but not with its RDNs in another order. openssl, which compares
// issuer names by their canonical encoding, verifies each one that it can decode.
TEST_F(Cms, FindsItsSignerByAnyWritingOfItsIssuersName) {
  pki.Issue("burger",
            {.key = KeyKind::kP256, .extensions = kCaExtensions, .subject = kBurgerSubject});
  pki.Issue("signer", {.issuer = "burger"});
  // With -nocerts the signer must be found among the added certificates by its issuer and serial
  // number.
  pki.Write("cades.der", OpensslSign("signer", "-nocerts -cades"));
  for (const IssuerWriting& c : kIssuerWritings) {
    SCOPED_TRACE(c.name);
    // The first script turns the RDNs it is given into the name that the second one writes into
    // the message.
    pki.Python(Concat(kIssuerFromInput, kRenameSigner), c.Rdns());
    const std::string der = pki.Read("renamed.der");
    CmsEngine engine(&owner);
    engine.AddCertificate(PublicCertificate(pki, "signer"));
    // A name that does not match shows as an absent signer and not as a bad signature, since the
    // search for the certificate comes first.
    EXPECT_EQ(engine.Verify(kContent, der, CmsInput::kContent),
              c.found ? Status::Ok() : Status(error::kNoSignerCertificate));
    // Parses by itself, because Verify fails for some writings and the attribute is to be checked
    // in those cases as well.
    ASSERT_OK(engine.Parse(der));
    bool matched = false;
    EXPECT_OK(engine.CheckSigningCertificate(PublicCertificate(pki, "signer"), matched));
    EXPECT_EQ(matched, c.found);
    // The option -noverify leaves out the certificate chain, so openssl's exit code tells whether
    // it found the signer and accepted the signature.
    const CommandResult openssl = pki.Try(
        "openssl cms -verify -binary -inform DER -noverify -certfile signer.pem "
        "-content content -out /dev/null -in renamed.der");
    // What openssl does has a column of its own in the table, as it need not agree with the engine
    // on every writing.
    EXPECT_EQ(openssl.exit_code == 0, c.openssl_finds) << openssl.err;
    std::printf("  %-40s openssl: %s\n", c.name, openssl.exit_code == 0 ? "verified" : "refused");
  }
}

// A recipient named by its issuer and serial number (RFC 5652 section 6.2.1) is found as a signer
// is, by the CMS engine and by the streaming reader of S/MIME: openssl decrypts each envelope with
// an issuer that it can decode, and neither opens one for the issuer's RDNs in another order.
TEST_F(Cms, OpensAnEnvelopeForAnyWritingOfItsRecipientsIssuer) {
  pki.Issue("burger",
            {.key = KeyKind::kP256, .extensions = kCaExtensions, .subject = kBurgerSubject});
  pki.Issue("bob", {.issuer = "burger"});
  // Encrypted once. Each round rewrites the recipient's issuer in the same envelope, so the
  // encrypted key and content stay the same.
  pki.Write("envelope.der",
            pki.Run("openssl cms -encrypt -binary -in content -outform DER -aes128 bob.pem"));
  const Certificate bob = PrivateCertificate(pki, "bob");
  for (const IssuerWriting& c : kIssuerWritings) {
    SCOPED_TRACE(c.name);
    pki.Python(Concat(kIssuerFromInput, kRenameRecipient), c.Rdns());
    const std::string der = pki.Read("renamed.der");
    // Otherwise the content opened in one round could pass for the result of the next.
    out.Clear();
    EXPECT_EQ(cms.Decrypt(bob, der, out), c.found ? Status::Ok() : Status(error::kNoDecryptionKey));
    EXPECT_EQ(out, c.found ? kContent : "");

    // The same bytes then go through the streaming reader, which is made anew each time so that
    // its output starts empty.
    CmsInputStage input;
    input.Attach(std::make_unique<MemorySourceStage>(der));
    SmimeReader reader;
    reader.options.decrypt = true;
    reader.decryptor.recipient_certificates.push_back(bob);
    EXPECT_EQ(reader.ReadMessage("", input),
              c.found ? Status::Ok() : Status(error::kNoDecryptionKey));
    EXPECT_EQ(reader.output, c.found ? kContent : "");

    const CommandResult openssl = pki.Try(
        "openssl cms -decrypt -binary -inform DER -recip bob.pem -inkey bob.key -in renamed.der");
    EXPECT_EQ(openssl.exit_code == 0, c.openssl_finds) << openssl.err;
    EXPECT_EQ(openssl.out, c.openssl_finds ? kContent : "");
    std::printf("  %-40s openssl: %s\n", c.name, openssl.exit_code == 0 ? "opened" : "refused");
  }
}

TEST_F(Cms, RefusesATimestampOfAnotherVersionOrWithoutPolicy) {
  pki.Issue("tsa", {.key = KeyKind::kP256, .issuer = "root", .extensions = kTsaExtensions});
  // TSTInfo (RFC 3161 section 2.4.2) of a version and a policy, signed by openssl.
  const auto token = [&](const std::string& version, const std::string& policy) {
    // The message imprint in hexadecimal: a SEQUENCE of 0x31 or 49 bytes, made of 15 for the
    // SHA-256 identifier and 34 for an OCTET STRING, whose 32 bytes are the 64 digits at the end.
    const std::string imprint = "3031300d060960864801650304020105000420" + std::string(64, 'a');
    const std::string fields =
        version + policy + imprint + "020105" + "180f" + test::ToHex("20250101000000Z");
    pki.Write("tst.der",
              test::FromHex("30" + test::ToHex(std::string(1, char(fields.size() / 2))) + fields));
    return pki.Run(
        "openssl cms -sign -binary -nodetach -nosmimecap -outform DER -econtent_type "
        "1.2.840.113549.1.9.16.1.4 -signer tsa.pem -inkey tsa.key -in tst.der");
  };
  const struct {
    std::string version, policy;
    Status status;
    const char* text;
  } kCases[] = {
      {"020101", "06032a0304", Status::Ok(), ""},
      {"020102", "06032a0304", error::kBadTimestamp, "Invalid timestamp version."},
      // X.690 8.19 has no OBJECT IDENTIFIER without subidentifiers; the reader refuses it.
      {"020101", "0600", error::kBadTimestamp, "Invalid timestamp data. Unexpected ASN.1 element."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    TimestampToken parsed(&owner);
    EXPECT_EQ(parsed.Parse(token(c.version, c.policy)), c.status);
    // The text is compared for refusals only. The first case shows that the hand-made token is
    // accepted when version and policy are in order.
    if (!c.status.ok()) {
      EXPECT_EQ(owner.last_error_text(), c.text);
    }
  }
}

TEST_F(Cms, CarriesAndChecksATimestamp) {
  pki.Issue("tsa", {.key = KeyKind::kP256, .issuer = "root", .extensions = kTsaExtensions});
  ASSERT_OK(cms.Sign(kContent, CmsInput::kContent, PrivateCertificate(pki, "alice"), "SHA256",
                     false, out));
  const DateTime before = DateTime::Now();
  // The timestamp is made over the signature value, so this can only follow Sign. It goes in as an
  // unsigned attribute, which is why openssl still accepts the message afterwards.
  ASSERT_OK(cms.AddSignatureTimestamp(*this));
  ASSERT_OK(cms.Encode(out));
  EXPECT_EQ(OpensslVerify(out).exit_code, 0);

  ASSERT_OK(cms.Parse(out));
  const std::string der(cms.GetSignatureTimestampTokens().GetItem(0));
  TimestampToken token(&owner);
  ASSERT_OK(token.Parse(der));
  EXPECT_OK(token.GetSignatureError());
  EXPECT_EQ(token.GetTsaCertificate().GetSubject(), "CN=tsa");
  EXPECT_EQ(token.GetHashAlgorithm(), "sha384");
  // The imprint must be the digest of the signature value and not of the content, under the hash
  // that Stamp asked for.
  EXPECT_EQ(token.GetMessageImprint(), pki.Run("openssl sha384 -binary", cms.GetSignatureValue()));
  DateTime time;
  EXPECT_OK(token.GetGenTime(time));
  // The time taken before stamping and the current time enclose the time in the token, so no fixed
  // value is needed.
  EXPECT_GE(time, before);
  EXPECT_LE(time, DateTime::Now());
  bool matches = false;
  EXPECT_OK(cms.CheckTimestampImprint(token, matches));
  EXPECT_TRUE(matches);
  ObjectArray<Certificate> certificates;
  EXPECT_OK(cms.CollectAllCertificates(certificates));
  // One is alice's from the message, the other the TSA's from inside the token.
  EXPECT_EQ(certificates.size(), 2u);

  // The imprint has the same length after the change, so the token still parses. Its own signature
  // and its match with the message are then refused separately.
  ASSERT_OK(token.Parse(Flipped(der, token.GetMessageImprint())));
  EXPECT_EQ(token.GetSignatureError(), error::kCmsVerificationFailed);
  EXPECT_OK(cms.CheckTimestampImprint(token, matches));
  EXPECT_FALSE(matches);
  // The whole message is sound CMS but does not contain a TSTInfo, so it is not a timestamp token.
  EXPECT_EQ(token.Parse(out), error::kBadTimestamp);
}

TEST_F(Cms, CarriesRevocationData) {
  // The command openssl ca wants a configuration and a database even for a CRL without entries.
  // The database is the empty file index made below.
  pki.Write("ca.cnf", "[ca]\ndefault_ca=own\n[own]\ndatabase=index\ndefault_md=sha256\n");
  const std::string crl = pki.Run(
      "touch index && openssl ca -gencrl -config ca.cnf -cert root.pem -keyfile root.key -crldays 1"
      " | openssl crl -outform DER");
  // The responder's own output is sent to the error stream, so that the response from cat is all
  // that is returned.
  const std::string ocsp = pki.Run(
      "openssl ocsp -issuer root.pem -cert alice.pem -reqout request && openssl ocsp -index index "
      "-CA root.pem -rsigner root.pem -rkey root.key -reqin request -respout response >&2 && "
      "cat response");
  RevocationInfoArchive archive;
  ASSERT_OK(archive.AddCrlData(crl));
  ASSERT_OK(archive.AddOcspResponseData(ocsp));
  // The archive goes into the message twice, as a signed attribute and as data outside the
  // signature. Both are set before Sign, as an attribute can only be signed if it is there by
  // then.
  cms.AddArchivalAttribute(archive);
  cms.SetRevocationFromArchive(archive);
  ASSERT_OK(cms.Sign(kContent, CmsInput::kContent, PrivateCertificate(pki, "alice"), "SHA256",
                     false, out));
  EXPECT_EQ(OpensslVerify(out).exit_code, 0);

  ASSERT_OK(cms.Parse(out));
  RevocationInfoArchive signed_data, unsigned_data;
  EXPECT_OK(cms.ReadArchival(signed_data));
  EXPECT_OK(cms.ReadSignedDataRevocationInfo(unsigned_data));
  // Adds to the archive filled by the call before. Between them the two must bring back both the
  // CRL and the OCSP response.
  EXPECT_OK(cms.ReadRevocationValues(unsigned_data));
  for (const RevocationInfoArchive& read : {signed_data, unsigned_data}) {
    EXPECT_EQ(read.crls().GetItem(0), crl);
    EXPECT_EQ(read.ocsp_responses().GetItem(0), ocsp);
  }
}

TEST_F(Cms, DecodesOcspResponses) {
  const std::string good = pki.Run(
      "touch index && openssl ocsp -issuer root.pem -cert alice.pem -reqout request && "
      "openssl ocsp -index index -CA root.pem -rsigner root.pem -rkey root.key -reqin request "
      "-respout response >&2 && cat response");
  CAsnOCSPResponse response;
  ASSERT_OK(PdfHelpers::DecodeOcspResponse(good, response, &owner));
  EXPECT_EQ(response.response_status, CAsnOCSPResponse::kSuccessful);
  EXPECT_EQ(response.response_bytes.response_type, "1.3.6.1.5.5.7.48.1.1");
  // The part that the responder signed is kept in its original bytes, which a check of its
  // signature needs.
  EXPECT_FALSE(response.response_bytes.response.raw_tbs_response_data.empty());

  // OCSPResponse { unauthorized (6) }: a refusal carries no response bytes (RFC 6960 4.2.1).
  CAsnOCSPResponse refusal;
  ASSERT_OK(PdfHelpers::DecodeOcspResponse(FromHex("3003 0a0106"), refusal, &owner));
  EXPECT_EQ(refusal.response_status, 6);
  EXPECT_TRUE(refusal.response_bytes.IsEmpty());

  const struct {
    const char* name;
    // In the last case the lengths agree, as 07 covers the two header bytes and five octets, so
    // what is refused is the size of the status value.
    std::string der;
    Status code;
  } kBroken[] = {
      {"cut short", good.substr(0, good.size() / 2), error::kDerIncomplete},
      {"no SEQUENCE", FromHex("0a0100"), error::kDerMalformed},
      {"status of five octets", FromHex("3007 0a050100000000"), error::kDerMalformed},
  };
  for (const auto& c : kBroken) {
    SCOPED_TRACE(c.name);
    // Clears the text of the round before, so that the prefix checked at the end belongs to this
    // failure.
    owner.SetErrorText("");
    // Starts as a copy of a good response, to show that a failed decoding leaves the object as it
    // was and not half filled.
    CAsnOCSPResponse kept = response;
    EXPECT_EQ(PdfHelpers::DecodeOcspResponse(c.der, kept, &owner), c.code);
    EXPECT_EQ(kept.raw_encoding, response.raw_encoding);
    EXPECT_EQ(kept.response_status, CAsnOCSPResponse::kSuccessful);
    EXPECT_TRUE(owner.last_error_text().view().starts_with("CAsnParser: "));
  }
}

TEST(Envelope, RefusesAnInitializationVectorOfTheWrongLength) {
  const struct {
    std::string_view cipher;
    // The second byte of an OCTET STRING is its length, so 040f holds 15 bytes where AES wants 16,
    // and 0411 holds 17. The cases thus fall on both sides of the right length.
    std::string parameters;
    const char* text;
  } kCases[] = {
      {"2.16.840.1.101.3.4.1.2", FromHex("040f 000102030405060708090a0b0c0d0e"),
       "Length of initialization vector must be 16."},
      {"2.16.840.1.101.3.4.1.42", FromHex("0411 000102030405060708090a0b0c0d0e0f10"),
       "Length of initialization vector must be 16."},
      {"1.2.840.113549.3.7", FromHex("0407 00010203040506"),
       "Length of initialization vector must be 8."},
      // RC2-CBC-Parameter { rc2ParameterVersion 58, iv } (RFC 8018 B.2.3).
      {"1.2.840.113549.3.2", FromHex("3009 02013a 0404 00010203"),
       "Length of initialization vector must be 8."},
      // GCMParameters { aes-nonce } (RFC 5084 3.2).
      {"2.16.840.1.101.3.4.1.6", FromHex("300a 0408 0001020304050607"),
       "Length of initialization vector for AES-GCM must be 12."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.cipher);
    EnvelopeHeader header;
    header.algorithm = {.oid = c.cipher, .parameters = c.parameters};
    ConfigurableObject owner;
    EnvelopeOpener opener;
    // The recipient record and the certificate are blank, so this text can only appear if the
    // vector is checked before a key is looked for.
    EXPECT_EQ(opener.Open(header, RecipientInfoRecord(), Certificate(), &owner),
              error::kCannotDecryptMessage);
    EXPECT_EQ(owner.last_error_text(), c.text);
  }
}

TEST(RevocationInfoArchive, KnowsItsItemsByTheirBytesAndRemovesACrlByPlace) {
  RevocationInfoArchive archive;
  for (const std::string_view der : {"crl one", "crl two", "crl one", "crl three"})
    archive.AddCrl(der);
  archive.AddOcspResponse("ocsp");
  // The second "crl one" is dropped and the first keeps its place, so the places used below are 0
  // to 2.
  EXPECT_EQ(archive.crls(), StringArray({"crl one", "crl two", "crl three"}));
  EXPECT_TRUE(archive.ContainsCrl("crl two"));
  // A prefix of a stored item is no match, and neither is the content of an item of the other
  // kind.
  EXPECT_FALSE(archive.ContainsCrl("crl tw"));
  EXPECT_FALSE(archive.ContainsCrl("ocsp"));
  EXPECT_TRUE(archive.ContainsOcspResponse("ocsp"));
  EXPECT_FALSE(archive.ContainsOcspResponse("crl one"));

  // These are the places just outside 0 to 2. Both are ignored, without an error or a change.
  for (const int outside : {-1, 3}) archive.RemoveCrl(outside);
  EXPECT_EQ(archive.crls().size(), 3U);
  archive.RemoveCrl(0);
  EXPECT_EQ(archive.crls(), StringArray({"crl two", "crl three"}));
  // A removal must reach the lookup by bytes as well as the list.
  EXPECT_FALSE(archive.ContainsCrl("crl one"));
  // The higher place goes first, because a removal moves later items down.
  archive.RemoveCrl(1);
  archive.RemoveCrl(0);
  EXPECT_TRUE(archive.crls().empty());
  // The OCSP response is still there, so an archive without CRLs does not count as empty.
  EXPECT_FALSE(archive.IsEmpty());
}

/// Keeps the log lines of an engine.
struct LogLines : QuietCallbacks {
  Status OnLog(int, std::string_view message, std::string_view) override {
    // The line is copied, as the view need not outlive the call.
    lines.emplace_back(message);
    return Status::Ok();
  }
  std::vector<std::string> lines;
};

TEST_F(Cms, LogsEachOtherKindOfRevocationDataOnce) {
  // RevocationInfoArchival { [2] { OtherRevInfo { 1.2.3, NULL }, OtherRevInfo { 1.2.4, NULL } } }
  const std::string archival = FromHex("3014 a212 3010 3006 06022a03 0500 3006 06022a04 0500");
  LogLines log;
  RevocationInfoArchive archive;
  // The callbacks are set on the archive and not on the engine, so the lines arrive through the
  // object being filled.
  archive.SetCallbacks(&log);
  ASSERT_OK(cms.ParseArchival(archival, archive));
  // One line for each of the two entries. Neither kind is known, yet the parsing succeeds.
  EXPECT_EQ(log.lines, std::vector<std::string>(2, "OtherRevInfoData is not implemented."));
}

TEST_F(Cms, EnvelopesPassBothWaysWithOpenssl) {
  pki.Issue("bob", {.key = KeyKind::kRsa1024});
  const std::string oaep = " -keyopt rsa_padding_mode:oaep";
  const struct {
    // Our options stand beside the openssl options for the same cipher and key transport, so each
    // row is tried in both directions.
    EnvelopeOptions ours;
    std::string theirs;
  } kCases[] = {
      {{}, "-des3"},
      {{.algorithm = "AESCBC128", .primitive_content = true}, "-aes128 -stream"},
      {{.algorithm = "AESCBC192", .by_key_identifier = true}, "-aes192 -keyid"},
      {{"AESCBC256", {true}}, "-aes256" + oaep},
      {{"AESCBC256", {true, "SHA256", "SHA1", "c0ffee"}},
       "-aes256" + oaep +
           " -keyopt rsa_oaep_md:sha256 -keyopt rsa_mgf1_md:sha1 -keyopt rsa_oaep_label:c0ffee"},
      {{"RC2CBC128"}, "-rc2-128"},
      {{"RC2CBC64"}, "-rc2-64"},
  };
  // RC2 is in the legacy provider. Once a provider is named, openssl no longer loads the default
  // one by itself, so both are listed.
  const std::string tool = "openssl cms -provider default -provider legacy -binary ";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.theirs);
    cms.Reset();
    cms.AddRecipient(PublicCertificate(pki, "bob"));
    // alice comes second, so opening the envelope with her key means passing over bob's entry. The
    // openssl command below keeps the same order.
    cms.AddRecipient(PublicCertificate(pki, "alice"));
    ASSERT_OK(cms.Encrypt(kContent, c.ours, out));
    const CommandResult result =
        pki.Try(tool + "-decrypt -inform DER -recip alice.pem -inkey alice.key", out);
    EXPECT_EQ(result.out, kContent) << result.err;

    const std::string der = pki.Run(
        tool + "-encrypt -in content -outform DER -recip bob.pem -recip alice.pem " + c.theirs);
    EXPECT_OK(cms.Decrypt(PrivateCertificate(pki, "alice"), der, out));
    EXPECT_EQ(out, kContent);
  }
}

TEST_F(Cms, OpensAnEnvelopeOnlyWithItsKey) {
  pki.Issue("bob", {.key = KeyKind::kRsa1024, .options = "-set_serial 7"});
  // The twin has the subject, issuer and serial number of bob but another key. The envelope's
  // entry therefore seems to be meant for it, and opening fails at the key and not at the search.
  pki.Issue("twin", {.key = KeyKind::kRsa1024, .subject = "/CN=bob", .options = "-set_serial 7"});
  const std::string der = pki.Run("openssl cms -encrypt -in content -outform DER -aes128 bob.pem");
  // No entry names alice, which gives a different status from the twin, whose entry is found but
  // cannot be opened.
  EXPECT_EQ(cms.Decrypt(PrivateCertificate(pki, "alice"), der, out), error::kNoDecryptionKey);
  EXPECT_EQ(cms.Decrypt(PrivateCertificate(pki, "twin"), der, out), error::kCannotDecryptMessage);
  EXPECT_EQ(owner.last_error_text(), "Unable to decrypt message.");
  // This certificate does match the entry but comes without its private key.
  EXPECT_FALSE(cms.Decrypt(PublicCertificate(pki, "bob"), der, out).ok());
  // None of the three failures may leave anything in the output.
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace vellumark::test
