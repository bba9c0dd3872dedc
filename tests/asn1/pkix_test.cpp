/*
 * Checks certificates, CRLs, OCSP answers, algorithm identifiers and attribute values by parsing
 * them and building them back. Several of these objects keep the bytes they were read from and
 * repeat them when built, so a test that wants the fields to be written must clear those copies
 * first. Inputs are the root certificates of the system, the PKITS files and what openssl makes;
 * shapes that these lack are written out by hand. The last test fixes the wording of the
 * structures' own errors.
 */
#include "asn1/cms/revocation_values.h"
#include "asn1/cms/signing_certificate.h"
#include "asn1/der/der_node.h"
#include "asn1/der/oids.h"
#include "asn1/pkix/crl.h"
#include "asn1/pkix/ocsp.h"
#include "core/number_util.h"
#include "fixtures.h"
#include "support/pki.h"

namespace vellumark::test {
namespace {

// Works on a copy, as both stored encodings have to go. If either were left, the build would
// repeat received bytes and prove nothing about the fields under it.
std::string BuiltFromFields(CAsnCertificate certificate) {
  certificate.encoded.Clear();
  certificate.tbs_certificate.encoded.Clear();
  return Built(certificate);
}

TEST(Certificate, SystemRootsAndPkitsBuildBack) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const std::string& path : ListFiles("/usr/share/ca-certificates", ".crt")) {
    const std::string pem = ReadFile(path);
    const size_t start = pem.find('\n');
    ByteString der;
    // The Base64 text runs from the end of the BEGIN line to the END line, and its line breaks are
    // left for the decoder to skip.
    ASSERT_OK(NumberUtil::Base64Decode(pem.substr(start, pem.find("-----END") - start), der));
    files.emplace_back(path, der);
  }
  for (const std::string& path : ListFiles(VectorPath("x509/PKITS_data/certs"), ".crt")) {
    files.emplace_back(path, ReadFile(path));
  }
  // A missing directory would otherwise leave the loop below with little or nothing to check.
  ASSERT_GT(files.size(), 500u);
  for (const auto& [path, der] : files) {
    SCOPED_TRACE(path);
    const auto certificate = Parsed<CAsnCertificate>(der);
    EXPECT_TRUE(Built(certificate) == der);
    // The outer header is 30 82 and two length bytes, so the signed part starts at offset 4. That
    // holds for contents of 256 to 65535 bytes.
    EXPECT_EQ(der.find(certificate.tbs_certificate.encoded), 4u);
    // These have BIT STRINGs with unused bits, which the fields do not record.
    if (path.find("UID") != path.npos || path.find("Signature") != path.npos ||
        path.find("BadSigned") != path.npos) {
      continue;
    }
    EXPECT_TRUE(BuiltFromFields(certificate) == der);
  }
}

TEST(Certificate, FieldsAreWhatOpensslWasGiven) {
  Pki pki;
  pki.IssueCa("ca");
  pki.Issue("leaf", {.key = KeyKind::kP256,
                     .issuer = "ca",
                     .extensions = "extendedKeyUsage=serverAuth,clientAuth\n"
                                   "basicConstraints=critical,CA:TRUE,pathlen:0\n",
                     .options = "-set_serial 255"});
  const auto tbs = Parsed<CAsnCertificate>(pki.Der("leaf")).tbs_certificate;
  // 255 has its top bit set, so its INTEGER has a zero byte in front, and serial_number keeps that
  // byte.
  EXPECT_EQ(ToHex(tbs.serial_number), "00ff");
  EXPECT_EQ(tbs.subject.ToText(), "CN=leaf");
  EXPECT_TRUE(tbs.issuer.Equals(Parsed<CAsnCertificate>(pki.Der("ca")).tbs_certificate.subject));
  StringArray purposes;
  EXPECT_OK(tbs.GetExtendedKeyUsage(purposes));
  EXPECT_TRUE(purposes == StringArray({"1.3.6.1.5.5.7.3.1", "1.3.6.1.5.5.7.3.2"}));
  // The result points to an extension, so tbs has to stay alive while it is used.
  const CAsnExtension* extension = FindExtension(tbs.extensions, oid::kBasicConstraints);
  ASSERT_TRUE(extension && extension->critical);
  const auto constraints = Parsed<CAsnBasicConstraints>(extension->extn_value);
  EXPECT_TRUE(constraints.ca);
  // A limit of 0 was set explicitly: this CA may issue certificates but no further CAs.
  EXPECT_EQ(constraints.path_len_constraint, 0);

  CAsnTBSCertificate other = tbs;
  EXPECT_TRUE(tbs.IsSameCertificate(other));
  // Index 1 is the ff of 00ff. The serial number becomes 1 while every other field stays the same.
  other.serial_number[1] = 1;
  EXPECT_FALSE(tbs.IsSameCertificate(other));
}

TEST(Certificate, KeepsSignedBytesThatAreNotDer) {
  const std::string fields = "020101 30{06012a} 3000 30{17{30} 17{30}} 3000 30{30{06012a} 030100}";
  // 010100 writes out critical as FALSE, which DER omits because it is the default. The signature
  // covers these bytes, so a tidied build would break it.
  const std::string der = Der("30{" + fields + "a3{30{30{06012a 010100 0400}}} }");
  EXPECT_EQ(Built(Parsed<CAsnTBSCertificate>(der)), der);
  // 164 is 0xa4. No field of a certificate has the tag [4], and it is refused rather than skipped.
  EXPECT_EQ(ParseOutcome<CAsnTBSCertificate>(Der("30{" + fields + "a400}")),
            "446 Unsupported TBSCertificate tag 164");
}

TEST(Crl, PkitsBuildsBack) {
  const auto paths = ListFiles(VectorPath("x509/PKITS_data/crls"), ".crl");
  ASSERT_GT(paths.size(), 150u);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const std::string der = ReadFile(path);
    const auto crl = Parsed<CAsnCertificateList>(der);
    EXPECT_TRUE(Built(crl) == der);
    // The signature of a CRL is made over exactly these bytes, so they have to be one complete
    // element and the first in the CRL.
    EXPECT_TRUE(DerNode::IsWholeElement(crl.tbs_encoded));
    EXPECT_TRUE(DerContent(der).starts_with(crl.tbs_encoded));
  }
}

TEST(Crl, OpensslReadsTheSameFromOneBuiltOfFields) {
  const std::string der = ReadFile(VectorPath("x509/PKITS_data/crls/GoodCACRL.crl"));
  auto crl = Parsed<CAsnCertificateList>(der);
  EXPECT_EQ(crl.tbs_cert_list.this_update.Format("yyyyMMddHHmmssZ"), "20100101083000Z");
  EXPECT_EQ(crl.tbs_cert_list.revoked_certificates.size(), 2u);
  // Without the stored bytes the CRL is written from its fields. What openssl prints for it must
  // then equal what it prints for the original.
  crl.encoded.Clear();
  const TempDir dir;
  const std::string show = "openssl crl -inform DER -noout -text";
  EXPECT_EQ(dir.Run(show, Built(crl)), dir.Run(show, der));
}

TEST(Ocsp, ReadsAndBuildsOpensslsAnswers) {
  Pki pki;
  pki.IssueCa("ca");
  // Each line has, between tabs, the status, the expiry, the time and reason of a revocation, the
  // serial number, a file name and the subject. Serial 3 is asked for below but not listed, so its
  // answer is unknown.
  pki.Write("index",
            "V\t490101000000Z\t\t01\tunknown\t/CN=a\n"
            "R\t490101000000Z\t240105123000Z,keyCompromise\t02\tunknown\t/CN=b\n");
  // The responder is named either by its subject or by a SHA-1 hash of its key, 20 bytes, and the
  // other field stays empty. The second round also has a nextUpdate, through -ndays.
  for (const bool by_key : {false, true}) {
    pki.Run(std::string("openssl ocsp -index index -CA ca.pem -rsigner ca.pem -rkey ca.key "
                        "-issuer ca.pem -serial 1 -serial 2 -serial 3 -noverify -respout answer") +
            (by_key ? " -resp_key_id -ndays 1" : ""));
    auto response = Parsed<CAsnOCSPResponse>(pki.Read("answer"));
    EXPECT_EQ(response.GetStatusText(), "OK");
    // A reference and not a copy, because clearing raw_encoding below must affect the response
    // that is built.
    CAsnBasicOCSPResponse& basic = response.response_bytes.response;
    const CAsnResponseData& data = basic.tbs_response_data;
    EXPECT_EQ(data.responder_name.ToText(), by_key ? "" : "CN=ca");
    EXPECT_EQ(data.responder_key_hash.size(), by_key ? 20u : 0u);
    ASSERT_EQ(data.responses.size(), 3u);
    using CertStatus = CAsnSingleResponse::CertStatus;
    EXPECT_EQ(data.responses[0].cert_status, CertStatus::kGood);
    EXPECT_EQ(data.responses[1].cert_status, CertStatus::kRevoked);
    EXPECT_EQ(data.responses[1].revoked_info.revocation_time, "20240105123000Z");
    EXPECT_EQ(data.responses[1].revoked_info.revocation_reason, 1);
    EXPECT_EQ(data.responses[2].cert_status, CertStatus::kUnknown);
    // The signature covers the received bytes. Building the same bytes from the fields shows that
    // nothing in them was lost.
    EXPECT_EQ(basic.raw_tbs_response_data, Built(data));
    ASSERT_EQ(basic.certs.size(), 1u);
    EXPECT_EQ(Parsed<CAsnCertificate>(basic.certs.GetItem(0)).tbs_certificate.subject.ToText(),
              "CN=ca");
    // Now the basic response has to be written anew inside the outer one, and the result must
    // still be openssl's answer byte for byte.
    basic.raw_encoding.Clear();
    EXPECT_EQ(Built(response), pki.Read("answer"));
  }
  // An answer with an error status has no response bytes, and parsing has to accept that.
  EXPECT_EQ(Parsed<CAsnOCSPResponse>(Der("30{0a0103}")).GetStatusText(), "Try again later");
}

// Whole OID elements with tag and length, ready to be put before the parameters in the notation of
// Der.
const std::string kPss = "06092a864886f70d01010a";
const std::string kPbes2 = "06092a864886f70d01050d";

TEST(AlgorithmIdentifier, ParsesKnownParameters) {
  EXPECT_EQ(Parsed<CAsnAlgorithmIdentifier>(Der("30{06012a 0500}")).parameters, "NULL");

  // [9] is no PSS parameter and is skipped. What remains are the defaults, which DER leaves out,
  // so the build gives an empty SEQUENCE.
  const auto original = Parsed<CAsnAlgorithmIdentifier>(Der("30{" + kPss + "30{a9{0500}}}"));
  // The copy needs parameters of its own. If the two shared them, the salt length set here would
  // also turn up in the original.
  CAsnAlgorithmIdentifier copy = original;
  copy.pss->salt_length = 32;
  EXPECT_EQ(Built(original), Der("30{" + kPss + "3000}"));
  EXPECT_EQ(Built(copy), Der("30{" + kPss + "30{a2{020120}}}"));

  // The key derivation has the salt aa and the count 0800, 2048, but names no function, so HMAC
  // with SHA-1 applies. As the default it is not written when built.
  const std::string parameters = "30{ 30{06012a 30{04{aa} 02020800}} 30{06012b 04{bb}} }";
  const auto pbes2 = Parsed<CAsnAlgorithmIdentifier>(Der("30{" + kPbes2 + parameters + "}")).pbes2;
  ASSERT_TRUE(pbes2);
  EXPECT_EQ(pbes2->pbkdf2.iteration_count, 2048);
  EXPECT_EQ(pbes2->pbkdf2.prf.algorithm, oid::kHmacSha1);
  EXPECT_EQ(Built(*pbes2), Der(parameters));

  const auto pbe =
      Parsed<CAsnAlgorithmIdentifier>(Der("30{060a2a864886f70d010c0103 30{04{aa} 020107}}"));
  ASSERT_TRUE(pbe.pkcs12_pbe);
  EXPECT_EQ(pbe.pkcs12_pbe->iterations, 7);
}

TEST(AlgorithmIdentifier, LimitsParametersInsideParameters) {
  // The parameters of PSS and of PBES2 contain algorithm identifiers, which can have such
  // parameters in turn. Input can therefore nest without end, and the depth limit has to reach
  // across the separate structures.
  for (const std::string& level :
       {"3080" + kPss + "3080 a080", "3080" + kPbes2 + "3080 3080" + kPbes2 + "3080"}) {
    std::string nested;
    for (int i = 0; i < 10'000; ++i) nested += level;
    EXPECT_EQ(ParseOutcome<CAsnAlgorithmIdentifier>(Der(nested)),
              "446 CAsnParser: Elements are nested too deeply.");
  }
}

// rebuilt is given where the output differs from the input, as with fields in another order or a
// default that is written out. Left empty, the input itself is expected.
template <typename T>
void ExpectRebuilt(const std::string& notation, const std::string& rebuilt = "") {
  EXPECT_EQ(ToHex(Built(Parsed<T>(Der(notation)))),
            ToHex(Der(rebuilt.empty() ? notation : rebuilt)));
}

// No tool at hand writes these, so they are put together from the modules of their RFCs.
TEST(AttributeCertificate, BothVersionsBuildBack) {
  const std::string names = "30{82{61}}";
  // 030200aa is a BIT STRING whose first content byte, 00, says that no bits are unused, followed
  // by the one byte aa.
  const std::string issuer_serial = names + "020105 030200aa";
  const std::string digest = "0a0102 06012a 30{06012b} 030200bb";
  const std::string rest = "30{06012a} 020107 30{18{31} 18{32}} 30{30{06012a 31{0500}}}";
  const std::string extensions = "30{30{06012a 0400}}";
  // The holder and the issuer have all of their optional parts here; the next case has an empty
  // holder and an issuer of bare names.
  ExpectRebuilt<CAsnAttributeCertificateInfo>(
      "30{020101 30{a0{" + issuer_serial + "} a1{82{62}} a2{" + digest + "}} a0{" + names + "a0{" +
      issuer_serial + "} a1{" + digest + "}}" + rest + "030200cc" + extensions + "}");
  ExpectRebuilt<CAsnAttributeCertificateInfo>("30{020101 3000" + names + rest + "}");

  const std::string v1 = "a1{" + names + "}" + names + rest;
  // The input has no version and puts the extensions before the unique identifier. The build
  // writes version 0 and the usual order.
  ExpectRebuilt<CAsnAttributeCertificateInfoV1>("30{" + v1 + extensions + "030200cc}",
                                                "30{020100" + v1 + "030200cc" + extensions + "}");
  // 48 is 0x30: a second SEQUENCE after the extensions has no field left to go to.
  EXPECT_EQ(ParseOutcome<CAsnAttributeCertificateInfoV1>(Der("30{" + v1 + "3000 3000}")),
            "446 Unsupported AttributeCertificateInfoV1 tag 48");
}

TEST(SignatureAttributes, ValuesBuildBack) {
  ExpectRebuilt<CAsnSignaturePolicyIdentifier>("0500");
  ExpectRebuilt<CAsnSignaturePolicyIdentifier>(
      "30{06012a 30{30{06012b} 04{aa}} 30{30{06012c 16{61}}}}");
  // The notice number 0100000000 is 2^32. It is carried without being cut to 32 bits.
  ExpectRebuilt<CAsnUserNotice>("30{30{1e{0416} 30{02{0100000000}}} 16{61}}");
  ExpectRebuilt<CAsnSigningCertificate>("30{30{30{04{aa}}} 30{30{06012a 30{30{06012b 0500}}}}}");
  // Without an algorithm the hash is SHA-256 by default. The build names it explicitly.
  ExpectRebuilt<CAsnSigningCertificateV2>("30{30{30{04{aa}}}}",
                                          "30{30{30{30{0609608648016503040201} 04{aa}}}}");

  const std::string crl = ToHex(ReadFile(VectorPath("x509/PKITS_data/crls/GoodCACRL.crl")));
  const std::string crls = "a0{30{" + crl + crl + "}}";
  ExpectRebuilt<CAsnRevocationValues>("30{" + crls + "a2{30{06012a 0500}}}");
  // The input has [1] before [0]; the build puts the CRLs first.
  ExpectRebuilt<CAsnRevocationInfoArchival>("30{a1{30{30{0a0103}}}" + crls + "}",
                                            "30{" + crls + "a1{30{30{0a0103}}}}");

  // The items are judged where they are used: one that is no CRL costs no other.
  const auto values = Parsed<CAsnRevocationValues>(Der("30{a0{30{3000" + crl + "}}}"));
  ASSERT_EQ(values.crl_vals.size(), 2u);
  EXPECT_EQ(values.crl_vals.GetItem(0), Der("3000"));
  EXPECT_EQ(values.crl_vals.GetItem(1), Der(crl));
}

TEST(Structures, WordTheirOwnFaults) {
  // The archive has the fields [0] to [2], so [3] is an invalid tag.
  EXPECT_EQ(ParseOutcome<CAsnRevocationInfoArchival>(Der("30{a300}")), "446 Invalid Asn tag.");
  EXPECT_EQ(ParseOutcome<CAsnDisplayText>(Der("1300")), "446 Unsupported DisplayText choice 19");
  EXPECT_EQ(ParseOutcome<CAsnPBKDF2Params>(Der("30{0101ff}")),
            "446 CAsnPBKDF2Params: parse failed");
  // 163 is 0xa3, where the responder should be given as [1] for a name or [2] for a key hash.
  EXPECT_EQ(ParseOutcome<CAsnResponseData>(Der("30{a300}")),
            "446 Unsupported ResponderID type: 163");
  EXPECT_EQ(ParseOutcome<CAsnResponseBytes>(Der("30{06012a 0400}")),
            "446 Unsupported OCSP response type: 1.2");
  // A build that fails here reports 446, the code otherwise seen when parsing, while the issuer
  // below reports 445.
  EXPECT_EQ(BuildOutcome(CAsnPBKDF2Params()), "446 CAsnPBKDF2Params: build failed");
  EXPECT_EQ(BuildOutcome(CAsnAttCertIssuer()), "445 AttCertIssuer must be specified.");
}

}  // namespace
}  // namespace vellumark::test
