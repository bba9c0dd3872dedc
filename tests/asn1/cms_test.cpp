/*
 * Holds the CMS and time-stamp structures against the openssl command line. Messages that openssl
 * makes are parsed, built again and then compared byte for byte or handed back to openssl to
 * verify or decrypt. DER written by hand covers shapes that are awkward to get from a tool, and
 * cut or altered messages have to end in a DER status. The Cms fixture issues an RSA key and
 * certificate before a test starts, and Sign signs whatever content_ holds at that moment, so a
 * test that wants other content must assign it first.
 */
#include <algorithm>
#include <set>

#include "asn1/cms/time_stamp_token.h"
#include "asn1/der/oids.h"
#include "fixtures.h"
#include "support/pki.h"

namespace vellumark::test {
namespace {

class Cms : public testing::Test {
 protected:
  // Sign names rsa.pem and rsa.key on its command line, so they have to exist before a test body
  // runs.
  void SetUp() override { pki_.Issue("rsa", {.key = KeyKind::kRsa1024}); }

  // content_ goes in as the input of the command, and -nodetach embeds it in the message, which is
  // what lets a test compare e_content with it.
  std::string Sign(const std::string& options) const {
    return pki_.Run(
        "openssl cms -sign -binary -outform DER -signer rsa.pem -inkey rsa.key "
        "-nodetach " +
            options,
        content_);
  }

  Pki pki_;
  std::string content_ = "The content";
};

TEST_F(Cms, SignedMessagesBuildBack) {
  // Without options the signer is named by issuer and serial number; -keyid names it by key
  // identifier, -noattr leaves the signed attributes out, -cades adds the signing certificate
  // attribute, and the last option brings PSS parameters into the signature algorithm.
  for (const char* options : {"", "-keyid", "-noattr", "-cades", "-keyopt rsa_padding_mode:pss"}) {
    SCOPED_TRACE(options);
    const std::string der = Sign(options);
    // A signature in a PDF is followed by zero padding. The parse has to stop at the end of the
    // outer element, so the build equals der without the 100 zeros.
    auto message = Parsed<CAsnContentInfo>(der + std::string(100, '\0'));
    ASSERT_TRUE(message.signed_data);
    EXPECT_EQ(message.signed_data->encap_content_info.e_content, content_);
    EXPECT_EQ(Built(message), der);
    // With the received bytes of the signed attributes gone, the build has to write them from the
    // parsed fields. The result is still the same, as openssl wrote them in DER.
    message.signed_data->signer_infos.at(0).signed_attrs_encoding.Clear();
    EXPECT_EQ(Built(message), der);
  }
}

TEST_F(Cms, SegmentsOfAStreamedMessageAreJoined) {
  // With -stream openssl writes indefinite lengths and cuts the content into segments; the verify
  // at the end has to give back all 10,000 bytes.
  content_.assign(10'000, 'x');
  auto message = Parsed<CAsnContentInfo>(Sign("-stream"));
  ASSERT_TRUE(message.signed_data);
  // The signature covers the content and the signed attributes but not the CRL set, so revocation
  // data can be added to a finished message and openssl must still verify it.
  EXPECT_OK(
      message.signed_data->AddCrl(ReadFile(VectorPath("x509/PKITS_data/crls/GoodCACRL.crl"))));
  message.signed_data->AddOcspResponse(Der("30{0a0103}"));
  // An empty SEQUENCE has none of the fields of a certificate. It is refused, and the verify below
  // shows that the message is still usable afterwards.
  EXPECT_EQ(message.signed_data->AddCertificate(Der("3000")), error::kDerIncomplete);
  EXPECT_EQ(pki_.Run("openssl cms -verify -binary -inform DER -CAfile rsa.pem", Built(message)),
            content_);
}

TEST(SignedData, CarriesCertificatesAndCrlsThatItCannotRead) {
  const std::string certificate =
      ToHex(ReadFile(VectorPath("x509/PKITS_data/certs/GoodCACert.crt")));
  const std::string crl = ToHex(ReadFile(VectorPath("x509/PKITS_data/crls/GoodCACRL.crl")));
  const std::string ocsp = "a1{06082b06010505071002 30{0a0103}}";
  // The certificate set has an empty SEQUENCE ahead of a real certificate. The CRL set has a CRL,
  // an OCSP response under [1] and a [1] that holds just an empty SEQUENCE.
  const std::string der = Der("30{020101 3100 30{06092a864886f70d010701} a0{3000 " + certificate +
                              "} a1{" + crl + ocsp + "a1{3000}} 3100}");
  const auto message = Parsed<CAsnSignedData>(der);
  ASSERT_EQ(message.certificates.size(), 2u);
  // The entry stays in its place without a parsed certificate, so that the build can write the set
  // back with the same items in the same order.
  EXPECT_FALSE(message.certificates[0].certificate);
  EXPECT_TRUE(message.certificates[1].certificate);
  ASSERT_EQ(message.crls.size(), 3u);
  EXPECT_TRUE(message.crls[0].IsCrl());
  EXPECT_EQ(message.crls[1].other->other_rev_info_format, kOcspRevocationInfoFormat);
  // The last [1] has no format OID to read, so it counts neither as a CRL nor as other
  // information, yet the build below still returns its bytes.
  EXPECT_FALSE(message.crls[2].IsCrl() || message.crls[2].other);
  EXPECT_EQ(Built(message), der);
}

TEST_F(Cms, NewAttributesAreSortedAsOpensslSortsThem) {
  const auto signer = Parsed<CAsnContentInfo>(Sign("-cades")).signed_data->signer_infos.at(0);
  CAsnAttributes attributes = *signer.signed_attrs;
  // Reversing undoes the DER order in which openssl wrote the attributes, so SortByEncoding has
  // something to put right.
  std::reverse(attributes.attributes.begin(), attributes.attributes.end());
  EXPECT_OK(attributes.SortByEncoding());
  // Inside the message the attributes carry the tag [0], but they are signed as a SET OF with the
  // tag 0x31, which is what Built gives. Swapping the first byte makes the two comparable.
  EXPECT_EQ(Built(attributes), "\x31" + std::string(signer.signed_attrs_encoding).substr(1));
}

TEST(SignerInfo, KeepsReceivedAttributesUntilTheyChange) {
  const auto with = [](const std::string& attributes) {
    return Der("30{020103 80{aa} 30{06012a} a0{" + attributes + "} 30{06012a} 04{bb}}");
  };
  // The attribute is in the indefinite form, which is BER and not DER. The signature covers the
  // attributes as they came, so an unchanged signer must repeat them exactly.
  const std::string not_der = with("3080 06012b 31{0500} 0000");
  auto signer = Parsed<CAsnSignerInfo>(not_der);
  EXPECT_EQ(Built(signer), not_der);
  // After a change the received bytes no longer hold, and DER is written from the fields. Add puts
  // 1.2 behind the received 1.3 (06012b) and does not sort; a caller who needs DER order calls
  // SortByEncoding.
  signer.signed_attrs->Add("1.2", Der("0500"));
  EXPECT_EQ(Built(signer), with("30{06012b 31{0500}} 30{06012a 31{0500}}"));
}

TEST_F(Cms, EnvelopesOfEveryRecipientKindBuildBack) {
  pki_.Issue("ec", {.key = KeyKind::kP256});
  const std::string secret = "-secretkey 000102030405060708090a0b0c0d0e0f";
  // Each pair is what openssl needs to encrypt and then to decrypt. The RSA certificate gives key
  // transport and the EC one key agreement, both named by issuer and serial number and by key
  // identifier; a shared key and a password follow.
  const std::pair<std::string, std::string> kCases[] = {
      {"rsa.pem", "-inkey rsa.key"},         {"-keyid rsa.pem", "-inkey rsa.key"},
      {"ec.pem", "-inkey ec.key"},           {"-keyid ec.pem", "-inkey ec.key"},
      {secret + " -secretkeyid 01", secret}, {"-pwri_password word", "-pwri_password word"},
  };
  content_.assign(10'000, 'x');
  for (const auto& [recipient, key] : kCases) {
    SCOPED_TRACE(recipient);
    const std::string encrypt = "openssl cms -encrypt -binary -aes128 -outform DER ";
    const std::string der = pki_.Run(encrypt + recipient, content_);
    EXPECT_TRUE(Built(Parsed<CAsnContentInfo>(der)) == der);

    auto streamed = Parsed<CAsnContentInfo>(pki_.Run(encrypt + "-stream " + recipient, content_));
    ASSERT_TRUE(streamed.enveloped_data);
    // With primitive_form off the rebuilt bytes need not equal those of openssl, so the check is
    // that openssl can decrypt them to the same content.
    streamed.enveloped_data->encrypted_content_info.primitive_form = false;
    EXPECT_EQ(pki_.Run("openssl cms -decrypt -binary -inform DER " + key, Built(streamed)),
              content_);
  }
  // EncryptedData has no recipients; the content is encrypted directly under the given key.
  const std::string der =
      pki_.Run("openssl cms -EncryptedData_encrypt -aes128 -outform DER " + secret, "text");
  EXPECT_EQ(Built(Parsed<CAsnContentInfo>(der)), der);
}

TEST(UnusualCms, IsSkippedOrCarriedAlong) {
  // [9] is no known kind of recipient and is dropped, while [4] is kept as ori, so one of the two
  // remains.
  const auto envelope =
      Parsed<CAsnEnvelopedData>(Der("30{020102 31{a900 a4{06012a 0500}} 30{06012a 30{06012b}}}"));
  ASSERT_EQ(envelope.recipient_infos.size(), 1u);
  EXPECT_TRUE(envelope.recipient_infos[0].ori);

  // The date is optional. Here a SEQUENCE follows the key identifier, so it has to be taken for
  // the other attribute and not for a date.
  const auto kekid = Parsed<CAsnKEKIdentifier>(Der("30{04{aa} 30{06012a}}"));
  EXPECT_TRUE(kekid.date.empty() && kekid.other);

  // Content that is absent and content that is present but empty are different messages and must
  // stay so when built.
  for (const std::string& der : {Der("30{06012a}"), Der("30{06012a a0{0400}}")}) {
    EXPECT_EQ(Built(Parsed<CAsnEncapsulatedContentInfo>(der)), der);
  }
  EXPECT_EQ(Built(Parsed<CAsnCertificateChoices>(Der("a1{0500}"))), Der("a1{0500}"));
  // An unknown type is carried along as encapsulated content above, but as the outermost content
  // type it is refused.
  EXPECT_EQ(ParseOutcome<CAsnContentInfo>(Der("30{06012a a0{0500}}")),
            "446 Unsupported ContentInfo.contentType 1.2");
}

TEST(TimeStamp, OpensslAnswersOurRequest) {
  Pki pki;
  pki.Issue("tsa", {.key = KeyKind::kP256, .extensions = kTsaExtensions});
  CAsnTimeStampReq request;
  request.message_imprint.hash_algorithm.algorithm = oid::kSha256;
  // The imprint must be as long as a SHA-256 digest, 32 bytes, or openssl refuses the request.
  request.message_imprint.hashed_message = ByteString(32, 'h');
  // Five bytes with the top bit set: as an INTEGER it needs a zero byte in front, and the reply
  // echoes it as 008000000001.
  request.nonce = 0x8000000001;
  request.cert_req = true;
  const std::string der = pki.TimestampReply("tsa", Built(request));
  const auto response = Parsed<CAsnTimeStampResp>(der);
  EXPECT_EQ(response.status.status, 0);
  EXPECT_EQ(Built(response), der);
  const auto& signed_data = response.time_stamp_token.content_info.signed_data;
  ASSERT_TRUE(signed_data && signed_data->encap_content_info.tst_info);
  const CAsnTSTInfo& info = *signed_data->encap_content_info.tst_info;
  EXPECT_EQ(ToHex(info.nonce), "008000000001");
  EXPECT_EQ(info.message_imprint.hashed_message, request.message_imprint.hashed_message);
  EXPECT_EQ(signed_data->encap_content_info.e_content, Built(info));

  // A policy that the authority does not offer brings a refusal, which has a status and one text
  // but no token.
  request.req_policy = "1.2.9999";
  const std::string refusal = pki.TimestampReply("tsa", Built(request));
  const auto refused = Parsed<CAsnTimeStampResp>(refusal);
  EXPECT_EQ(refused.status.status, 2);
  EXPECT_EQ(refused.status.status_string.size(), 1u);
  EXPECT_TRUE(refused.time_stamp_token.IsEmpty());
}

TEST(TimeStamp, OptionalFieldsEndWithTheInfo) {
  const std::string fields = "020101 06012a 30{30{06012b} 04{aa}} 020105 18{31}";
  // The [0] stands behind the SEQUENCE, not in it. Reading optional fields past the end of the
  // info would take it for tsa.
  EXPECT_TRUE(Parsed<CAsnTSTInfo>(Der("30{" + fields + "020109} a0{82{61}}")).tsa.IsEmpty());

  const std::string full =
      "30{" + fields + "30{800105} 0101ff 020109 a0{82{61}} a1{30{06012a 0400}}}";
  // The OCTET STRING is cut after its first byte, so one segment holds just the tag 30 and the
  // other the rest. The info can be read only once the segments are joined.
  const auto in_segments = Parsed<CAsnEncapsulatedContentInfo>(
      Der("30{060b2a864886f70d0109100104 a0{24{04{30} 04{" + ToHex(Der(full).substr(1)) + "}}}}"));
  ASSERT_TRUE(in_segments.tst_info);
  EXPECT_EQ(Built(*in_segments.tst_info), Der(full));
}

TEST_F(Cms, DamageFailsCleanly) {
  for (const std::string& der : {Sign("-keyopt rsa_padding_mode:pss"), Sign("-stream")}) {
    CAsnContentInfo message;
    for (size_t i = 0; i < der.size(); ++i) {
      // Every shorter prefix, the empty one included, must be told apart from a malformed message.
      // The same object takes all the inputs, so FromDer also runs on what earlier calls left in
      // it.
      ASSERT_EQ(message.FromDer(der.substr(0, i)), error::kDerIncomplete) << i;
      // The masks flip the lowest bit, the constructed bit of a tag, the top bit, which switches a
      // length between short and long form, and all eight bits.
      for (const int flip : {0x01, 0x20, 0x80, 0xFF}) {
        std::string damaged = der;
        damaged[i] = static_cast<char>(damaged[i] ^ flip);
        Status status = message.FromDer(damaged);
        // A damaged message can still parse, for example when a content byte changed. It is then
        // built as well, which may fail with a status of its own.
        if (ByteString rebuilt; status.ok()) status = message.ToDer(rebuilt);
        ASSERT_TRUE(status.ok() || status == error::kDerEncode || status == error::kDerMalformed ||
                    status == error::kDerIncomplete);
      }
    }
  }
}

/// The long hex strings of a PDF that begin like a SEQUENCE. A signature is never compressed.
std::set<std::string> SignatureCandidates(const std::string& pdf) {
  std::set<std::string> found;
  // In hex, 308 is a SEQUENCE tag followed by a length byte of 0x80 or more, so the long and the
  // indefinite forms are found.
  for (size_t at = pdf.find("<308"); at != pdf.npos; at = pdf.find("<308", at + 1)) {
    const size_t size = pdf.find_first_not_of("0123456789abcdefABCDEF", at + 1) - at - 1;
    // size counts hex digits, so more than 250 bytes are asked for. The mask drops an odd last
    // digit: 1001 becomes 1000.
    if (size > 500) found.insert(FromHex(pdf.substr(at + 1, size & ~size_t{1})));
  }
  return found;
}

TEST(SignedDocuments, WhatOpensslReadsKeepsItsSignedBytes) {
  REQUIRE_TEST_DATA();
  const TempDir dir;
  int count = 0;
  for (const std::string& path : ListFiles(DataDir() + "/pdf/signed", ".pdf")) {
    SCOPED_TRACE(path);
    for (const std::string& contents : SignatureCandidates(ReadFile(path))) {
      const std::string normalize = "openssl cms -cmsout -inform DER -outform DER";
      // With -cmsout openssl reads the message and writes it again without verifying it, so the
      // exit code tells whether it can read the candidate at all.
      const CommandResult expected = dir.Try(normalize, contents);
      if (expected.exit_code != 0) continue;
      ++count;
      const auto message = Parsed<CAsnContentInfo>(contents);
      ASSERT_TRUE(message.signed_data);
      const std::string rebuilt = Built(message);
      // The string in the PDF may have padding after the signature, so the rebuilt message needs
      // to match just its beginning.
      if (contents.starts_with(rebuilt)) continue;

      // BER, whose framing changes.
      EXPECT_TRUE(dir.Run(normalize, rebuilt) == expected.out);
      // Whatever happens to the framing, the signed attributes must appear unchanged in the
      // rebuilt message, or the signature over them would no longer verify.
      for (const CAsnSignerInfo& signer : message.signed_data->signer_infos) {
        EXPECT_NE(rebuilt.find(signer.signed_attrs_encoding), rebuilt.npos);
      }
    }
  }
  // Without this the test would pass on a directory with no signatures, where the loops check
  // nothing.
  EXPECT_GT(count, 40);
  RecordProperty("signatures", count);
}

}  // namespace
}  // namespace vellumark::test
