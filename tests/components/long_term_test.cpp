/*
 * Tests signatures that carry their own evidence: a time-stamp token, a CRL and an OCSP response.
 * The fixture issues a small PKI and serves its answers through a fake downloader; the signer
 * fetches from it and changes document_, which an offline verifier then reads. The tests check the
 * result against openssl and other tools, or spoil one link of the path, such as the token, the
 * signer's status or the stored answers, and expect a certain error or verdict.
 */
#include <regex>

#include "fixtures.h"
#include "support/fake_downloader.h"

namespace vellumark::test {
namespace {

constexpr char kTsaUrl[] = "http://tsa.test/";
constexpr char kCrlUrl[] = "http://ca.test/root.crl";
constexpr char kOcspUrl[] = "http://ocsp.test/";

/// A signer under an intermediate authority, with openssl behind every URL.
class LongTerm : public SigningTest {
 protected:
  LongTerm() {
    constexpr KeyKind kKey = KeyKind::kP256;
    pki_.IssueCa("root");
    // The CA and the time-stamp certificate point to the root's CRL, while alice points to the
    // OCSP responder, so validating her signature needs both kinds of answer.
    pki_.Issue("ca", {kKey, "root", kCaExtensions + CrlPoint(kCrlUrl)});
    pki_.Issue("tsa", {kKey, "root", kTsaExtensions + CrlPoint(kCrlUrl)});
    pki_.Issue("alice", {kKey, "ca", kSignerExtensions + OcspPoint(kOcspUrl)});
    pki_.SetStatus("root", "ca");
    pki_.SetStatus("ca", "alice");
    network_.Serve(kCrlUrl, pki_.Crl("root"));
    network_.ServeOcsp(kOcspUrl, pki_, "ca");
    network_.ServeTimestamps(kTsaUrl, pki_, "tsa");

    Trust(signer_);
    signer_.set_downloader(&network_);
    SignAsAlice(signer_, kTsaUrl);
    Trust(verifier_);
    // The verifier also has no downloader by default, so it must find its revocation answers in
    // the document.
    verifier_.settings().network.offline_mode = true;
  }

  // Verifies document_ as it stands now. The reference points into the verifier's records, so take
  // it anew after a later verification.
  const SignatureRecord& VerifyOffline(int index) {
    verifier_.settings().document.input_data = std::make_shared<ByteString>(document_);
    EXPECT_OK(verifier_.Verify()) << verifier_.last_error_text().view();
    return verifier_.records().signatures.at(index);
  }

  /// Has `name` sign the authority's answers anew, after `edit` has worked on the TSTInfo.
  void ForgeTimestamps(const std::string& name, const std::string& edit = "cat",
                       const std::string& content_type = "id-smime-ct-TSTInfo") {
    // The handler runs at a later request, so it captures the strings by value. It takes a genuine
    // reply to the query, unwraps the TSTInfo, passes it through the edit and signs it again as
    // the named certificate.
    network_.Handle(kTsaUrl, [=, this](std::string_view query) {
      pki_.Write("reply", pki_.TimestampReply("tsa", query));
      std::string token = pki_.Run(
          "openssl ts -reply -in reply -token_out | openssl cms -verify -noverify -inform DER | " +
          edit + " | openssl cms -sign -binary -nodetach -cades -outform DER -econtent_type " +
          content_type + " -signer " + name + ".pem -inkey " + name + ".key");
      // The first of the two places that name the type is not signed.
      const std::string arc = FromHex("060b2a864886f70d01091001");
      // For the default type this byte is 4 already. For id-smime-ct-receipt it makes the outer
      // type claim a TSTInfo while the signed attribute still says receipt.
      token[token.find(arc) + arc.size()] = 4;
      // A TimeStampResp is a status, here 0 for granted, followed by the token. The outer length
      // takes two bytes, high byte first: a body of 1500 bytes gives 05 DC. This form suits bodies
      // of 256 to 65535 bytes.
      const std::string body = FromHex("3003020100") + token;
      return FromHex("3082") + static_cast<char>(body.size() >> 8) +
             static_cast<char>(body.size()) + body;
    });
  }

  // The token comes bare, without the response around it, hence -token_in.
  void ExpectOpensslAccepts(std::string_view token, std::string_view data) {
    pki_.Write("token", token);
    pki_.Write("data", data);
    pki_.Run("openssl ts -verify -token_in -in token -data data -CAfile root.pem");
  }

  FakeDownloader network_;
};

TEST_F(LongTerm, AnUpdatedSignatureVerifiesOffline) {
  ASSERT_APPLIES(Sign);
  EXPECT_EQ(VerifyOffline(0).validation_result, svrValid);
  // The signature itself holds, but without an update the document lacks the revocation answers
  // that the chain needs offline.
  EXPECT_NE(VerifyOffline(0).chain_validation_result, cvrValid);

  // The token stamps the signature value, which is the last octet string before it.
  pki_.Write("cms.der", VerifyOffline(0).signature_data);
  // The first sed quits at the token's attribute, so octet strings inside the token never reach
  // tail.
  const std::string value = pki_.Run(
      "openssl asn1parse -inform DER -in cms.der | sed '/id-smime-aa-timeStampToken/q' |"
      " sed -n 's/.*HEX DUMP.://p' | tail -1 | tr -d '\\n'");
  ExpectOpensslAccepts(verifier_.records().timestamps.at(0).encoded, FromHex(value));

  // Without a time-stamp server the update adds revocation data but no document time-stamp.
  signer_.settings().timestamp.server.Clear();
  ASSERT_APPLIES(Update);
  const SignatureRecord& record = VerifyOffline(0);
  EXPECT_EQ(record.validation_result, svrValid);
  EXPECT_EQ(record.chain_validation_result, cvrValid);
  EXPECT_FALSE(record.validated_signing_time.empty());

  pki_.Write("signed.pdf", document_);
  // Only builds the command. In such a path mutool counts array items from 1, so this names the
  // first entry.
  const auto first_of = [&](const std::string& key) {
    return "mutool show -b signed.pdf Root/DSS/" + key + "/1";
  };
  pki_.Run("qpdf --check signed.pdf");
  pki_.Run(first_of("CRLs") + " | openssl crl -inform DER -CAfile root.pem -noout");
  pki_.Run(first_of("OCSPs") + " > ocsp.der && cat root.pem ca.pem > chain.pem");
  EXPECT_TRUE(pki_.Run("openssl ocsp -respin ocsp.der -CAfile chain.pem -issuer ca.pem -no_nonce"
                       " -cert alice.pem")
                  .starts_with("alice.pem: good"));

  // The records of what the store holds, and of the token, as openssl reads them.
  const auto when = [&](const std::string& command) {
    // Turns openssl's "Jan 5 12:00:00 2024 GMT" into "20240105120000Z", the form the records use.
    return pki_.Run("date -u -d \"$(" + command + ")\" +%Y%m%d%H%M%SZ | tr -d '\\n'");
  };
  pki_.Run(first_of("CRLs") + " > crl.der");
  const DocumentRecords& found = verifier_.records();
  // Returns a copy, whose life the const references below extend to the end of the test.
  const auto first_record = [&](int kind) {
    return *std::find_if(found.revocations.begin(), found.revocations.end(),
                         [&](const RevocationRecord& r) { return r.kind == kind; });
  };
  const RevocationRecord& crl = first_record(RevocationRecord::kCrl);
  EXPECT_EQ(crl.encoded, pki_.Read("crl.der"));
  EXPECT_EQ(crl.issuer, "CN=root");
  EXPECT_EQ(crl.this_update,
            when("openssl crl -inform DER -in crl.der -noout -lastupdate | cut -d= -f2"));
  EXPECT_EQ(crl.next_update,
            when("openssl crl -inform DER -in crl.der -noout -nextupdate | cut -d= -f2"));
  const RevocationRecord& ocsp = first_record(RevocationRecord::kOcspResponse);
  const std::string ocsp_text = "openssl ocsp -respin ocsp.der -resp_text -noverify | sed -n ";
  EXPECT_EQ(ocsp.encoded, pki_.Read("ocsp.der"));
  EXPECT_EQ(ocsp.issuer, "CN=ca");
  EXPECT_EQ(ocsp.this_update, when(ocsp_text + "'s/^ *This Update: //p' | head -1"));
  EXPECT_EQ(ocsp.next_update, when(ocsp_text + "'s/^ *Next Update: //p' | head -1"));

  const TimestampRecord& stamp = found.timestamps.at(0);
  pki_.Write("token", stamp.encoded);
  EXPECT_EQ(stamp.hash_algorithm,
            pki_.Run("openssl ts -reply -token_in -in token -text | sed -n 's/^Hash Algorithm: //p'"
                     " | tr -d '\\n'"));
  // Stops a negative index before it reaches at(), where it would turn into a huge unsigned one.
  ASSERT_GE(stamp.cert_index, 0);
  EXPECT_EQ(stamp.cert_index, record.timestamp_cert_index);
  EXPECT_EQ(found.certificates.at(stamp.cert_index).GetDer(), pki_.Der("tsa"));
  EXPECT_EQ(stamp.chain_validation_result, cvrValid);
  EXPECT_EQ(stamp.chain_validation_details, 0);
}

TEST_F(LongTerm, AnUpdateEndsWithADocumentTimestamp) {
  ASSERT_APPLIES(Sign);
  ASSERT_APPLIES(Update);
  EXPECT_EQ(VerifyOffline(0).chain_validation_result, cvrValid);
  // The server is still set during this update, so a document time-stamp follows as the second
  // signature.
  const SignatureRecord& stamp = VerifyOffline(1);
  EXPECT_EQ(stamp.signature_type, stDTS);
  EXPECT_EQ(stamp.validation_result, svrValid);
  EXPECT_EQ(stamp.chain_validation_result, cvrValid);

  std::smatch range;
  // The last /ByteRange belongs to the time-stamp just appended. For "0 1000 9000 500" the stamped
  // data is the first 1000 bytes and all from offset 9000 on. The tail needs a name because the
  // matches point into it.
  const std::string tail = document_.substr(document_.rfind("/ByteRange"), 80);
  ASSERT_TRUE(std::regex_search(tail, range, std::regex(R"(0 +(\d+) +(\d+))")));
  ExpectOpensslAccepts(stamp.signature_data, document_.substr(0, std::stoul(range[1])) +
                                                 document_.substr(std::stoul(range[2])));
}

TEST_F(LongTerm, ARevokedSignerIsRefused) {
  pki_.Issue("bob", {KeyKind::kP256, "ca", kSignerExtensions + OcspPoint(kOcspUrl)});
  // Revoked after the fixture was built, so that only this test sees a revoked signer.
  pki_.SetStatus("ca", "bob", "240105120000Z");
  Load(signer_.settings().signing.signing_cert, pki_.Read("bob.key") + pki_.Read("bob.pem"));
  EXPECT_EQ(Apply(&PdfEngineBase::Sign).code(), 845);

  // With no validation policy the signer accepts the revoked certificate, which leaves the verdict
  // to the verifier.
  signer_.settings().validation.policy = vpNone;
  signer_.settings().signing.include_signing_chain = 2;
  ASSERT_APPLIES(Sign);
  // The document carries no revocation answers after Sign alone, so despite its name VerifyOffline
  // has to fetch them here.
  verifier_.settings().network.offline_mode = false;
  verifier_.set_downloader(&network_);
  EXPECT_EQ(VerifyOffline(0).chain_validation_result, cvrInvalid);
  // The details are a set of bits, and others may be set beside this one.
  EXPECT_TRUE(VerifyOffline(0).chain_validation_details & chain_detail::kRevoked);
}

TEST_F(LongTerm, ATokenForOtherDataIsNotEmbedded) {
  const std::string query = pki_.Run("openssl ts -query -sha256 -cert", "other data");
  // The reply is fixed, whatever the signer asks, so its hash never matches the data to be
  // stamped.
  network_.Serve(kTsaUrl, pki_.TimestampReply("tsa", query));
  EXPECT_EQ(Apply(&PdfEngineBase::Sign).code(), 862);
  EXPECT_EQ(Apply(&PdfEngineBase::AddTimestamp).code(), 862);

  signer_.settings().timestamp.ignore_failure = true;
  ASSERT_APPLIES(Sign);
  EXPECT_EQ(VerifyOffline(0).validation_result, svrValid);
  EXPECT_TRUE(verifier_.records().timestamps.empty());
}

// RFC 3161 section 2.3: a token counts only from a certificate made critically for time-stamping.
// Signing refuses what verifying would not count, unless told to do without the time-stamp.
TEST_F(LongTerm, AnOrdinarySignerCannotVouchForATime) {
  const struct {
    const char* name;
    std::string extensions;
  } kCases[] = {
      {"no extended key usage", kSignerExtensions},
      {"time-stamping, not critically",
       "keyUsage=critical,digitalSignature\nextendedKeyUsage=timeStamping\n"},
      {"for mail",
       "keyUsage=critical,digitalSignature\nextendedKeyUsage=critical,emailProtection\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each round starts from the unsigned file, since the round before left a signature in
    // document_.
    document_ = ReadFile(VELLUMARK_SOURCE_DIR "/examples/agreement.pdf");
    // Issued under the same name each time, so the forged tokens are signed with the extensions of
    // this case.
    pki_.Issue("mallory", {KeyKind::kP256, "root", c.extensions});
    ForgeTimestamps("mallory");
    signer_.settings().timestamp.ignore_failure = false;
    EXPECT_EQ(Apply(&PdfEngineBase::Sign), error::kCannotCreateTimestamp);
    signer_.settings().timestamp.ignore_failure = true;
    ASSERT_APPLIES(Sign);
    // Has to be strict again, or AddTimestamp would be allowed to ignore the failure it should
    // report.
    signer_.settings().timestamp.ignore_failure = false;
    EXPECT_EQ(Apply(&PdfEngineBase::AddTimestamp), error::kCannotCreateTimestamp);
    EXPECT_TRUE(VerifyOffline(0).validated_signing_time.empty());
  }
}

TEST_F(LongTerm, ASignatureOverOtherContentIsNoToken) {
  // The signer is the genuine authority and the content is untouched, so only the signed content
  // type can give the token away.
  ForgeTimestamps("tsa", "cat", "id-smime-ct-receipt");
  EXPECT_EQ(Apply(&PdfEngineBase::Sign).code(), 862);
}

TEST_F(LongTerm, ATokenWithoutATimeValidatesNone) {
  // Both times are 15 bytes long, so the DER lengths around them still hold. LC_ALL=C lets sed
  // treat the binary input as plain bytes. The new time is zero in Unix time, which the verifier
  // reports as no time.
  ForgeTimestamps("tsa", "LC_ALL=C sed -E 's/20[0-9]{12}Z/19700101000000Z/'");
  ASSERT_APPLIES(Sign);
  // The document was not updated and the verifier is offline, so the chain can only be judged
  // without revocation.
  verifier_.settings().validation.policy = vpFullNoRevocation;
  EXPECT_EQ(VerifyOffline(0).validated_signing_time, "");
  EXPECT_EQ(verifier_.records().timestamps.at(0).chain_validation_result, cvrValid);
}

TEST_F(LongTerm, ATimestampRecordThatNoTokenStandsForStopsTheVerification) {
  ASSERT_APPLIES(Sign);
  verifier_.settings().document.input_data = std::make_shared<ByteString>(document_);
  ASSERT_OK(verifier_.Open()) << verifier_.last_error_text().view();
  ASSERT_EQ(verifier_.records().timestamps.size(), 1U);
  EXPECT_OK(verifier_.Verify()) << verifier_.last_error_text().view();

  // This record claims another token for signature 0, which holds only one.
  verifier_.records().timestamps.emplace_back().signature_index = 0;
  EXPECT_EQ(verifier_.Verify(), error::kPdfInternal);
  EXPECT_EQ(verifier_.last_error_text().view(), "Inconsistent state.");
}

TEST_F(LongTerm, AnUnreachableAuthorityFailsWithTheCodeOfTheTransport) {
  network_.TakeDown(kTsaUrl);
  // Sign passes the transport's own code on, whereas AddTimestamp reports its general time-stamp
  // failure.
  EXPECT_EQ(Apply(&PdfEngineBase::Sign), network_.failure);
  EXPECT_EQ(Apply(&PdfEngineBase::AddTimestamp).code(), 862);
}

TEST_F(LongTerm, TheDocumentTimestampGetsAFieldNameOfItsOwn) {
  signer_.settings().signing.full_signature_name = "Buyer";
  ASSERT_APPLIES(Sign);
  ASSERT_APPLIES(Update);
  EXPECT_EQ(VerifyOffline(0).full_field_name, "Buyer");
  // The name "Buyer" is still set during the update, but it is taken, so the time-stamp's field
  // gets a generated one.
  EXPECT_EQ(VerifyOffline(1).full_field_name, "Signature1");
}

TEST_F(LongTerm, DamagedRevocationDataIsReportedAndSkipped) {
  signer_.settings().timestamp.server.Clear();
  // Keeps the stored answers as plain bytes in the file, where the test can find and change them.
  signer_.settings().signing.compress_dss = false;
  ASSERT_APPLIES(Sign);
  ASSERT_APPLIES(Update);
  // The first time in the CRL, and the type of the OCSP response.
  const std::string basic = FromHex("06092b0601050507300101");
  ASSERT_EQ(VerifyOffline(0).chain_validation_result, cvrValid);
  const std::string_view crl = verifier_.records().dss.crls().GetItem(0);
  // Turns the tag of a UTCTime into that of an octet string. Both edits replace one byte in place,
  // so no offset in the PDF moves, and they lie in what the update appended, outside the signed
  // range.
  document_[document_.rfind(crl) + crl.find(FromHex("170d"))] = 4;
  document_[document_.rfind(basic) + basic.size() - 1] = 9;

  ErrorCollector host;
  verifier_.set_event_sink(&host);
  EXPECT_EQ(VerifyOffline(0).validation_result, svrValid);
  // The sink is local while the verifier belongs to the fixture and outlives it.
  verifier_.set_event_sink(nullptr);
  ASSERT_GE(host.errors.size(), 2u);
  EXPECT_TRUE(host.errors[0].starts_with("829 Ignoring bad CRL responses: 30"));
  EXPECT_TRUE(host.errors[1].starts_with("829 Ignoring bad OCSP responses: 30"));
}

}  // namespace
}  // namespace vellumark::test
