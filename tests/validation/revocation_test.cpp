/*
 * Checks how validation judges revocation from CRLs and OCSP answers, using a small test PKI, a
 * fake network and, in places, openssl as a second judge. A test sets the leaf's status, makes a
 * CRL or an answer, serves it at a URL or hands it to the validator, then compares the verdict,
 * the error text, the data relied on and the URLs requested. A CRL or a stored answer is a
 * snapshot, so SetStatus has to come before it is made, while a responder set up with ServeOcsp
 * follows later changes of status. The direct checks of ValidationHelpers are tested by their
 * return codes, and the last test looks up serials in a parsed CRL.
 */
#include "fixture.h"
#include "support/tools.h"
#include "validation/certificate_checks.h"
#include "validation/crl/certificate_revocation_list.h"

namespace vellumark::test {
namespace {

const std::string kCrlUrl = "http://ca.test/ca.crl";
const std::string kOcspUrl = "http://ca.test/ocsp";
const std::string kIssuerUrl = "http://ca.test/ca.cer";
// Lies within the validity period of kStale, so a stale CRL can still list this revocation.
// Messages show it with the full year, as 20240105120000.
const std::string kLongAgo = "240105120000Z";
// Both dates are in the past, so the CRL is well formed and correctly signed but out of date at
// any moment a test uses.
const std::string kStale = "-crl_lastupdate 240101000000Z -crl_nextupdate 240201000000Z";

// Two-digit years, as openssl takes them in its index and in -crl_lastupdate. A test that expects
// a full date has to put "20" in front.
std::string UtcTime(DateTime time) { return time.Format("yyMMddHHmmssZ").c_str(); }

/// A trusted CA, a forger with the CA's name, and a certificate that names a CRL and a responder.
class Revocation : public ValidatorTest {
 protected:
  // The CA must exist before the leaf that it signs. The forger shares the subject CN=ca, so only
  // the key and the signature tell the two apart, and a lookup by name alone would accept either.
  Revocation() {
    pki_.IssueCa("ca");
    Issue("forger", "", kCaExtensions, "/CN=ca");
    IssueLeaf(CrlPoint(kCrlUrl) + OcspPoint(kOcspUrl, kIssuerUrl));
    validator_.AddTrustedCertificate(Load("ca"));
  }

  // Replaces both the files of "leaf" and leaf_, and registers the new certificate as not revoked.
  // A test that wants it revoked must therefore call SetStatus again afterwards.
  void IssueLeaf(const std::string& extensions) {
    Issue("leaf", "ca", extensions);
    pki_.SetStatus("ca", "leaf");
    leaf_ = Load("leaf");
  }

  // The kind is set anew on each call, but other settings, added CRLs and added answers stay in
  // the validator from one call to the next, so tests clear them where they would interfere.
  ChainVerdict Check(RevocationChecks kind, DateTime moment = {}) {
    validator_.settings().revocation_check = kind;
    return Validate(leaf_, moment);
  }

  // The reply is built from the status at the time of the call. With -ndays 30 it carries a
  // nextUpdate 30 days ahead; empty options give an answer without nextUpdate.
  std::string Answer(const std::string& signer = "", const std::string& options = "-ndays 30") {
    return pki_.OcspReply("ca", pki_.OcspRequest("ca", "leaf"), signer, options);
  }

  Certificate leaf_;
};

// A listing counts even on a stale CRL, whereas the absence of one proves something only while the
// CRL is current. The forger's CRL names the right issuer and fails on its signature, hence a
// failed check and not a missing source.
TEST_F(Revocation, JudgesCrlsAsOpensslDoes) {
  const struct {
    const char* name;
    std::string revoked_at, signer, options;
    ChainVerdict verdict;
  } kCases[] = {
      {"good", "", "ca", "", kValid},
      {"revoked", kLongAgo, "ca", "", kRevoked},
      {"stale", "", "ca", kStale, kUnavailable},
      {"stale but listed", kLongAgo, "ca", kStale, kRevoked},
      {"wrong key", "", "forger", "", kCheckFailed},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    pki_.SetStatus("ca", "leaf", c.revoked_at);
    // Besides returning the CRL, this leaves the file that openssl reads below under the signer's
    // name, so it has to run before the openssl command.
    const std::string crl = pki_.Crl(c.signer, c.options);
    network_.Serve(kCrlUrl, crl);
    EXPECT_EQ(Check(rcAnyCRL), c.verdict);
    const CommandResult judge =
        pki_.Try("openssl verify -CAfile ca.pem -crl_check -CRLfile " + c.signer + ".crl leaf.pem");
    // openssl's exit code only separates good from not good, so revoked, stale and wrongly signed
    // are all compared as "not valid" here.
    EXPECT_EQ(judge.exit_code == 0, c.verdict == kValid);
    // A CRL is reported as used only if the verdict rests on it. The stale CRL is thus reported
    // when it lists the leaf and left out when it does not.
    const bool relied_on = c.verdict == kValid || c.verdict == kRevoked;
    EXPECT_EQ(validator_.GetUsedCrls(), relied_on ? StringArray{crl} : StringArray());
  }
}

TEST_F(Revocation, CountsFromTheVerySecondInAnyTimeZone) {
  // Eight hours behind UTC without daylight saving. A date that passed through local time on its
  // way would be off by eight hours and miss the one-second boundary tested below.
  const ScopedTimeZone zone("PST8");
  // The CRL is issued now but lists a date two days ahead, so one CRL covers both sides of the
  // boundary.
  const DateTime revoked = InDays(2);
  pki_.SetStatus("ca", "leaf", UtcTime(revoked));
  network_.Serve(kCrlUrl, pki_.Crl("ca"));
  network_.ServeOcsp(kOcspUrl, pki_, "ca");
  for (const RevocationChecks kind : {rcAnyCRL, rcAnyOCSP}) {
    // One second before the revocation date the certificate is still good; at the date itself it
    // is revoked.
    EXPECT_EQ(Check(kind, {revoked.millis - DateTime::kSecond}), kValid);
    EXPECT_EQ(Check(kind, revoked), kRevoked);
  }
  // The first 12 characters drop the "Z", so 240105120000Z would become 20240105120000. The text
  // is that of the last check, the OCSP one.
  EXPECT_CONTAINS(error_text_,
                  "The revocation date is: 20" + UtcTime(revoked).substr(0, 12) + ". Reason: 1");
}

TEST_F(Revocation, VerifiesPssSignatures) {
  const std::string pss = "-sigopt rsa_padding_mode:pss";
  pki_.IssueCa("rsa", "", KeyKind::kRsa);
  // The leaf's own signature uses PSS too, so the chain, the CRL and the OCSP answer each need a
  // PSS verification. IssueLeaf cannot be used, since it signs with "ca" and takes no signing
  // options.
  pki_.Issue("leaf", {KeyKind::kP256, "rsa", CrlPoint(kCrlUrl) + OcspPoint(kOcspUrl), "", pss});
  pki_.SetStatus("rsa", "leaf");
  leaf_ = Load("leaf");
  validator_.AddTrustedCertificate(Load("rsa"));
  network_.Serve(kCrlUrl, pki_.Crl("rsa", pss));
  network_.ServeOcsp(kOcspUrl, pki_, "rsa", "", "-rsigopt rsa_padding_mode:pss");
  EXPECT_EQ(Check(rcAllCRLAndOCSP), kValid);
  // Two requests show that both sources were really consulted, and that the first good one did not
  // end the check.
  EXPECT_EQ(network_.requested_urls.size(), 2u);
}

// The leaf is an end-entity certificate whose CRL point is kCrlUrl. A critical scope that covers
// exactly that is accepted; one that names another URL or is limited to CA certificates leaves the
// status unknown.
TEST_F(Revocation, ACrlOfAnotherScopeClearsNothing) {
  const std::string point = "issuingDistributionPoint=critical,";
  const struct {
    std::string extension;
    ChainVerdict verdict;
  } kCases[] = {
      {point + "fullname:URI:" + kCrlUrl + ",onlyuser:TRUE", kValid},
      {point + "fullname:URI:http://ca.test/other.crl", kUnavailable},
      {point + "onlyCA:TRUE", kUnavailable},
      {"2.5.29.27=critical,ASN1:INTEGER:1", kUnavailable},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.extension);
    const std::string crl = pki_.Crl("ca", "", c.extension);
    // Removes the CRL added by the previous pass, which could otherwise decide the download check
    // in place of the one served now.
    validator_.ClearCrls();
    network_.Serve(kCrlUrl, crl);
    EXPECT_EQ(Check(rcAnyCRL), c.verdict);
    // With the URL gone, the second check can rest only on the CRL handed over, so the scope rules
    // are shown to hold for both ways in.
    network_.TakeDown(kCrlUrl);
    validator_.AddCrl(crl);
    EXPECT_EQ(Check(rcAnyCRL), c.verdict);
  }
}

// Every CRL here lists the leaf, so kRevoked means that the CRL was used and kUnavailable that it
// was set aside. A CA without any key usage may sign CRLs; one whose key usage omits cRLSign may
// not.
TEST_F(Revocation, TakesNothingFromACrlThatIsNotUsable) {
  pki_.Issue("signs-no-crls",
             {KeyKind::kP256, "", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign\n"});
  pki_.Issue("bare", {KeyKind::kP256, "", "basicConstraints=critical,CA:TRUE\n"});
  const struct {
    const char* name;
    std::string ca, extensions;
    bool numbered;
    ChainVerdict verdict;
  } kCases[] = {
      {"numbered", "ca", "", true, kRevoked},
      {"without a number", "ca", "", false, kUnavailable},
      {"with a critical number", "ca", "2.5.29.20=critical,ASN1:INTEGER:7", false, kUnavailable},
      {"with an unknown critical extension", "ca", "1.2.3.4=critical,ASN1:NULL", true,
       kUnavailable},
      {"of a key without cRLSign", "signs-no-crls", "", true, kUnavailable},
      {"of a CA without key usage", "bare", "", true, kRevoked},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    validator_.AddTrustedCertificate(Load(c.ca));
    Issue("leaf", c.ca, CrlPoint(kCrlUrl));
    pki_.SetStatus(c.ca, "leaf", kLongAgo);
    leaf_ = Load("leaf");
    network_.Serve(kCrlUrl, pki_.Crl(c.ca, "", c.extensions, c.numbered));
    EXPECT_EQ(Check(rcAnyCRL), c.verdict) << error_text_.view();
  }

  // The direct check of a certificate takes no CRL of a key that may not sign one either.
  // openssl verify agrees on both.
  const struct {
    const char* ca;
    std::string text, openssl;
  } kDirect[] = {
      {"signs-no-crls",
       "Server CRL cert check failed: The key usage of the CRL issuer does not allow CRL signing.",
       "key usage does not include CRL signing"},
      {"bare", "The certificate was revoked. The revocation date is: 20240105120000Z",
       "certificate revoked"},
  };
  // Both CRLs end in the same code, 280, so the error text is what tells a refused CRL from a
  // revocation that was read out of it.
  for (const auto& c : kDirect) {
    SCOPED_TRACE(c.ca);
    Issue("leaf", c.ca, CrlPoint(kCrlUrl));
    pki_.SetStatus(c.ca, "leaf", kLongAgo);
    const std::string crl = pki_.Crl(c.ca);
    network_.Serve(kCrlUrl, crl);
    EXPECT_EQ(ValidationHelpers::CheckCrl(Load("leaf"), {Load(c.ca)}, &network_, error_text_),
              Status(280));
    EXPECT_EQ(error_text_, c.text);

    pki_.Write("direct.crl", crl);
    // The CRL comes as DER and is converted to PEM before openssl verify reads it. 2>&1 puts
    // openssl's error text into the output that is searched below.
    const test::CommandResult openssl = pki_.Try(
        "openssl crl -inform DER -in direct.crl -out direct.pem && openssl verify -x509_strict "
        "-crl_check -CAfile " +
        std::string(c.ca) + ".pem -CRLfile direct.pem leaf.pem 2>&1");
    EXPECT_NE(openssl.exit_code, 0);
    EXPECT_NE(openssl.out.find(c.openssl), std::string::npos) << openssl.out;
    // The view is copied into a std::string because %s needs a terminating null, which a view does
    // not promise.
    std::printf("  CRL of %-14s direct check: %s; openssl -x509_strict -crl_check: %s\n", c.ca,
                std::string(error_text_.view()).c_str(), c.openssl.c_str());
  }
}

TEST_F(Revocation, UsesACrlAtHandWithoutAnEndpoint) {
  // The leaf names neither a CRL nor a responder, so whatever is decided here comes from the CRLs
  // added by hand.
  IssueLeaf("");
  pki_.SetStatus("ca", "leaf", kLongAgo);
  validator_.AddCrl(pki_.Crl("ca"));
  EXPECT_EQ(Check(rcAnyCRL), kRevoked);
  EXPECT_TRUE(network_.requested_urls.empty());

  pki_.SetStatus("ca", "leaf");
  validator_.ClearCrls();
  validator_.AddCrl(pki_.Crl("ca"));
  EXPECT_EQ(Check(rcAnyCRL), kValid);
  // One used CRL shows that this kValid rests on the CRL, unlike the two below, where the
  // certificate passes because it names no source to ask.
  EXPECT_EQ(validator_.GetUsedCrls().size(), 1u);

  // Nor does a CRL that proves nothing, which must not count against the certificate either.
  pki_.SetStatus("ca", "leaf", kLongAgo);
  validator_.ClearCrls();
  // The CRL lists the leaf, but without a number it is not usable, so the listing is ignored and
  // the result is as if no CRL had been added.
  validator_.AddCrl(pki_.Crl("ca", "", "", /*numbered=*/false));
  EXPECT_EQ(Check(rcAnyCRL), kValid);

  // A CRL of one distribution point does not speak for a certificate that names none.
  pki_.SetStatus("ca", "leaf", kLongAgo);
  validator_.ClearCrls();
  validator_.AddCrl(
      pki_.Crl("ca", "", "issuingDistributionPoint=critical,fullname:URI:" + kCrlUrl));
  EXPECT_EQ(Check(rcAnyCRL), kValid);
  // Confirms that kValid was not drawn from the scoped CRL: it was left out and did not clear the
  // certificate.
  EXPECT_TRUE(validator_.GetUsedCrls().empty());
}

TEST_F(Revocation, NeedsAllOrAnyOfSeveralPoints) {
  // Nothing serves dead.crl, so the first of the two points fails. Any-CRL is content with the
  // second; all-CRL needs both and reports the failed one with its URL.
  IssueLeaf("crlDistributionPoints=URI:http://ca.test/dead.crl,URI:" + kCrlUrl);
  network_.Serve(kCrlUrl, pki_.Crl("ca"));
  EXPECT_EQ(Check(rcAnyCRL), kValid);
  EXPECT_EQ(Check(rcAllCRL), kUnavailable);
  EXPECT_CONTAINS(error_text_, "CRL endpoint: http://ca.test/dead.crl Error: 802, Unreachable.\n");

  // A CRL that does not list the certificate settles nothing while another point remains.
  const std::string other_url = "http://ca.test/other.crl";
  IssueLeaf("crlDistributionPoints=URI:" + other_url + ",URI:" + kCrlUrl);
  // Taken before the leaf is revoked. Swapping this with SetStatus would make both CRLs list the
  // leaf and empty the test of meaning.
  const std::string clean = pki_.Crl("ca");
  pki_.SetStatus("ca", "leaf", kLongAgo);
  const std::string listing = pki_.Crl("ca");
  for (const bool listed_first : {false, true}) {
    SCOPED_TRACE(listed_first ? "listed, then clean" : "clean, then listed");
    network_.Serve(other_url, listed_first ? listing : clean);
    network_.Serve(kCrlUrl, listed_first ? clean : listing);
    for (const RevocationChecks kind : {rcAnyCRL, rcAllCRL}) {
      EXPECT_EQ(Check(kind), kRevoked);
      // Both points are asked in the certificate's order, even when the first already lists it.
      // The exact match in each pass also relies on the URL list starting afresh with every check.
      // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
      EXPECT_EQ(network_.requested_urls, (std::vector{other_url, kCrlUrl}));
    }
  }
}

// Without CheckRevocationOfUntrustedChains nothing is downloaded for a chain that reaches no
// anchor, but the data at hand still counts: a listing revokes, and data that is missing or proves
// nothing leaves the chain untrusted, as it was.
TEST_F(Revocation, AnUntrustedChainIsJudgedOnTheDataAtHand) {
  // The CA moves from trusted to merely known: the chain can still be built and CRL signatures
  // checked, but it reaches no anchor.
  validator_.ClearTrustedCertificates();
  validator_.AddKnownCertificate(Load("ca"));
  // Made before the revocation, so it is the only CRL here that does not list the leaf.
  const std::string clean = pki_.Crl("ca");
  pki_.SetStatus("ca", "leaf", kLongAgo);
  const struct {
    const char* name;
    std::string crl;
    ChainVerdict verdict;
  } kCases[] = {
      {"nothing at hand", "", kUntrusted},
      {"a CRL that proves nothing", pki_.Crl("ca", "", "", /*numbered=*/false), kUntrusted},
      {"a CRL that lists it", pki_.Crl("ca"), kRevoked},
      {"a CRL that does not", clean, kUntrusted},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    validator_.ClearCrls();
    // An empty string stands for having no CRL at all, and is not added as an empty one.
    if (!c.crl.empty()) validator_.AddCrl(c.crl);
    EXPECT_EQ(Check(rcAnyOCSPOrCRL), c.verdict);
    // The leaf names both a CRL and a responder, so any attempt to download would show up here.
    EXPECT_TRUE(network_.requested_urls.empty());
  }
}

TEST_F(Revocation, AsksTheResponderAsOpensslDoes) {
  network_.ServeOcsp(kOcspUrl, pki_, "ca");
  EXPECT_EQ(Check(rcAnyOCSP), kValid);
  EXPECT_EQ(network_.last_content_type, "application/ocsp-request");
  // A byte-for-byte comparison: the certificate ID, its hash and any optional field have to match
  // the request made by the helper.
  EXPECT_EQ(network_.last_body, pki_.OcspRequest("ca", "leaf"));
  // Changes the hash that identifies the certificate in the request. The responder has to find the
  // leaf under that ID as well, so the verdict is checked again.
  validator_.settings().ocsp_hash_algorithm = "SHA256";
  EXPECT_EQ(Check(rcAnyOCSP), kValid);
  EXPECT_EQ(network_.last_body, pki_.OcspRequest("ca", "leaf", "-sha256"));
}

// An answer is accepted from the CA itself or from a responder certificate that the CA issued,
// found in the answer or among the known certificates. Without its certificate an unknown signer
// fails on the signature; with it, the signature holds and the signer is refused as untrusted.
TEST_F(Revocation, TrustsOnlyTheCaAndItsResponders) {
  Issue("responder", "ca", kResponderExtensions);
  Issue("known", "ca", kResponderExtensions);
  Issue("customer", "ca", kSignerExtensions);
  Issue("foreign", "forger", kResponderExtensions);
  // Has the responder extensions, but its key usage allows only key encipherment, so it may not
  // sign answers.
  Issue("encipherer", "ca", kResponderExtensions + "keyUsage=keyEncipherment\n");
  validator_.AddKnownCertificate(Load("known"));
  const std::string untrusted = "Untrusted certificate is used to sign the response";
  const struct {
    std::string signer, options, failure;
  } kCases[] = {
      {"ca", "-resp_no_certs", ""},
      {"ca", "-resp_key_id", ""},
      {"responder", "", ""},
      {"responder", "-resp_key_id", ""},
      {"known", "-resp_no_certs", ""},
      {"responder", "-resp_no_certs", "Invalid signature value"},
      {"ca", "-badsig", "Invalid signature value"},
      {"forger", "-resp_no_certs", "Invalid signature value"},
      {"forger", "", untrusted},
      {"customer", "", untrusted},
      {"foreign", "", untrusted},
      {"encipherer", "", untrusted},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.signer + " " + c.options);
    const std::string answer = Answer(c.signer, "-ndays 1 " + c.options);
    const bool good = c.failure.empty();
    // The previous pass added its answer to the validator, and a good one left there would hide a
    // refused one now.
    validator_.ClearOcspResponses();
    network_.Serve(kOcspUrl, answer);
    EXPECT_EQ(Check(rcAnyOCSP), good ? kValid : kCheckFailed);
    EXPECT_CONTAINS(error_text_, c.failure);
    EXPECT_EQ(validator_.GetUsedOcspResponses(), good ? StringArray{answer} : StringArray());

    network_.TakeDown(kOcspUrl);
    validator_.AddOcspResponse(answer);
    // The same bad answer has two outcomes: from the responder it is a failed check, while an
    // embedded one is passed over, and with the URL down no source remains.
    EXPECT_EQ(Check(rcAnyOCSP), good ? kValid : kUnavailable);
  }
}

TEST_F(Revocation, TakesOnlyAFreshAnswerAboutThisCertificate) {
  Issue("other", "ca", kSignerExtensions);
  pki_.SetStatus("ca", "other");
  network_.Serve(kOcspUrl, Answer());
  // The default answer runs for 30 days, so at day 31 it is one day too old.
  EXPECT_EQ(Check(rcAnyOCSP, InDays(31)), kCheckFailed);
  // A correctly signed answer by the right CA, but about another certificate. It must not stand in
  // for the leaf's status.
  network_.Serve(kOcspUrl, pki_.OcspReply("ca", pki_.OcspRequest("ca", "other")));
  EXPECT_EQ(Check(rcAnyOCSP), kCheckFailed);
  EXPECT_CONTAINS(error_text_, "Failed to check OCSP. Error: Invalid response");

  // An answer holds what was asked and nothing else, in the words of the request.
  pki_.SetStatus("ca", "leaf", kLongAgo);
  for (const std::string options : {"-cert other.pem", "-sha256"}) {
    SCOPED_TRACE(options);
    network_.Serve(kOcspUrl, pki_.OcspReply("ca", pki_.OcspRequest("ca", "leaf", options)));
    EXPECT_EQ(Check(rcAnyOCSP), kCheckFailed);
    EXPECT_CONTAINS(error_text_, "Failed to check OCSP. Error: Invalid response");
  }
  network_.Serve(kOcspUrl, pki_.OcspReply("ca", pki_.OcspRequest("ca", "leaf")));
  // The control for the loop above: the same status in an answer to the plain request is taken.
  EXPECT_EQ(Check(rcAnyOCSP), kRevoked);

  network_.Serve(kOcspUrl, FromHex("30 03 0a 01 03"));
  EXPECT_EQ(Check(rcAnyOCSP), kCheckFailed);
  EXPECT_CONTAINS(error_text_, "Try again later");
}

TEST_F(Revocation, AnEmbeddedAnswerAboutMoreThanTheCertificateEndsTheCheck) {
  Issue("other", "ca", kSignerExtensions);
  pki_.SetStatus("ca", "other");
  validator_.AddOcspResponse(
      pki_.OcspReply("ca", pki_.OcspRequest("ca", "leaf", "-cert other.pem")));
  // Unlike a mismatched answer from the network, an embedded one ends the check at once, before
  // any URL is asked, although the leaf names a responder. Only the result part of the verdict is
  // compared.
  EXPECT_EQ(Check(rcAnyOCSP).result, cvrInvalid);
  EXPECT_CONTAINS(error_text_, "Error code: 280, Error: OCSP response doesn't match request.");
  EXPECT_TRUE(network_.requested_urls.empty());
}

/// `command` as if the clock showed `shift`, such as "+3d", to openssl.
std::string Shifted(const std::string& shift, const std::string& command) {
  return test::ShiftedClockPrefix(shift) + command;
}

TEST_F(Revocation, DataFromTheFutureIsNotCurrent) {
  const std::string later = UtcTime(InDays(2));
  validator_.AddCrl(pki_.Crl("ca", "-crl_lastupdate " + later));
  EXPECT_EQ(Check(rcAnyCRL), kUnavailable);
  network_.Serve(kCrlUrl, pki_.Crl("ca", "-crl_lastupdate " + later));
  EXPECT_EQ(Check(rcAnyCRL), kUnavailable);
  validator_.ClearCrls();

  pki_.Write("request.der", pki_.OcspRequest("ca", "leaf"));
  // Run directly because the answer's start time follows openssl's clock. Shifted by two days with
  // -ndays 30, it is valid from day 2 to day 32.
  pki_.Run(Shifted("+2d",
                   "openssl ocsp -reqin request.der -respout future.der -index ca.index "
                   "-CA ca.pem -rsigner ca.pem -rkey ca.key -ndays 30"));
  const std::string future = pki_.Read("future.der");
  network_.Serve(kOcspUrl, future);
  // The answer starts two days from now, so it is refused today and accepted at day 3.
  EXPECT_EQ(Check(rcAnyOCSP), kCheckFailed);
  // Once the clock has caught up with it, it tells of that time and later.
  EXPECT_EQ(Check(rcAnyOCSP, InDays(3)), kValid);
  network_.TakeDown(kOcspUrl);
  validator_.AddOcspResponse(future);
  EXPECT_EQ(Check(rcAnyOCSP), kUnavailable);
  // Three days of grace exceed the two days by which the answer lies ahead, so the embedded answer
  // now counts at the present moment.
  validator_.settings().grace_period = 3 * 86400;
  EXPECT_EQ(Check(rcAnyOCSP), kValid);
}

TEST_F(Revocation, AnAnswerWithoutNextUpdateHoldsWithinTheGracePeriod) {
  // The moment is fixed up front, about a minute after the answers are made, so the outcome does
  // not hang on how fast the test runs.
  const DateTime minute_later{DateTime::Now().millis + DateTime::kMinute};
  network_.Serve(kOcspUrl, Answer("", ""));
  EXPECT_EQ(Check(rcAnyOCSP, minute_later), kValid);
  // The downloaded answer was accepted without any grace period; taking the URL down leaves only
  // the embedded one, which is not.
  network_.TakeDown(kOcspUrl);
  validator_.AddOcspResponse(Answer("", ""));
  EXPECT_EQ(Check(rcAnyOCSP, minute_later), kUnavailable);
  // 600 seconds cover the one minute tested next, but not the 3600 seconds of the hour after it.
  validator_.settings().grace_period = 600;
  EXPECT_EQ(Check(rcAnyOCSP, minute_later), kValid);
  EXPECT_EQ(Check(rcAnyOCSP, {DateTime::Now().millis + DateTime::kHour}), kUnavailable);
}

TEST_F(Revocation, ADelegatedResponderIsValidWhenItSignsAndAtTheMoment) {
  // Valid for a day from now.
  pki_.Issue("responder", {.key = KeyKind::kP256,
                           .issuer = "ca",
                           .extensions = kResponderExtensions,
                           .options = "-days 1"});
  pki_.Write("request.der", pki_.OcspRequest("ca", "leaf"));
  // Signs an answer for the same request with openssl's clock moved, which allows a signing time
  // after the responder certificate has expired.
  const auto answer = [&](const std::string& shift) {
    pki_.Run(Shifted(shift,
                     "openssl ocsp -reqin request.der -respout reply.der -index ca.index "
                     "-CA ca.pem -rsigner responder.pem -rkey responder.key -ndays 30"));
    return pki_.Read("reply.der");
  };
  // The responder certificate lives one day and the answers 30. At day 3 the answer signed today
  // is still fresh, so its refusal comes from the expired certificate; the one signed at day 3 was
  // signed after expiry.
  const struct {
    const char* signed_at;
    int moment_days;
    ChainVerdict verdict;
  } kCases[] = {
      {"+0d", 0, kValid},
      {"+0d", 3, kCheckFailed},
      {"+3d", 3, kCheckFailed},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.signed_at << " " << c.moment_days);
    network_.Serve(kOcspUrl, answer(c.signed_at));
    EXPECT_EQ(Check(rcAnyOCSP, InDays(c.moment_days)), c.verdict);
    if (c.verdict != kValid) {
      EXPECT_CONTAINS(error_text_, "Untrusted certificate is used to sign the response");
    }
  }
}

TEST_F(Revocation, ARelaxedCheckKnowsTheRespondersIssuerByItsKeyAlone) {
  // The CA's key under another name, as a renamed CA certificate carries it; and a forger's key
  // under the CA's name.
  pki_.Run(
      "cp ca.key renamed.key && openssl req -new -x509 -days 3650 -key ca.key "
      "-subj /CN=renamed -out renamed.pem");
  const struct {
    const char* issuer;
    bool valid_when_relaxed;
  } kCases[] = {{"renamed", true}, {"forger", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.issuer);
    pki_.Issue("responder",
               {.key = KeyKind::kP256, .issuer = c.issuer, .extensions = kResponderExtensions});
    network_.Serve(kOcspUrl, Answer("responder"));
    for (const bool relaxed : {false, true}) {
      validator_.settings().relaxed_checks = relaxed;
      // The strict check refuses both issuers: one has the wrong name, the other the wrong key.
      // Relaxing it forgives the name only, so the forger, whose name is right, still fails.
      EXPECT_EQ(Check(rcAnyOCSP), relaxed && c.valid_when_relaxed ? kValid : kCheckFailed);
    }
    validator_.settings().relaxed_checks = false;
  }
}

TEST_F(Revocation, NamesTheChoiceThatItDoesNotKnow) {
  // Identifying the responder by key and leaving out the certificates fixes the bytes that are
  // searched for below.
  const std::string answer = Answer("", "-resp_key_id -resp_no_certs");
  for (const auto& [field, text] : {std::pair{"a2 16 04 14", "Unknown ResponderID"},
                                    std::pair{"80 00 18 0f", "Unknown CertStatus"}}) {
    std::string changed = answer;
    // Setting the low three bits turns a2 into a7 and 80 into 87, which changes the tag and leaves
    // length and contents alone. The expected text shows that the unknown choice is reported
    // although the change also breaks the signature. If the bytes are not found, at() throws
    // instead of changing some other byte.
    changed.at(answer.find(FromHex(field))) |= 7;
    network_.Serve(kOcspUrl, changed);
    EXPECT_EQ(Check(rcAnyOCSP), kCheckFailed);
    EXPECT_CONTAINS(error_text_, text);
  }

  // A broken length just after a known status is no unknown choice.
  std::string changed = answer;
  // Three bytes past the start of the match is the 0f, which becomes 0x89. The status before it
  // stays intact, so the whole answer is rejected as malformed and counts as unavailable, not as a
  // failed check.
  changed.at(answer.find(FromHex("80 00 18 0f")) + 3) = static_cast<char>(0x89);
  network_.Serve(kOcspUrl, changed);
  EXPECT_EQ(Check(rcAnyOCSP), kUnavailable);
  EXPECT_CONTAINS(error_text_, "The response is not an OCSP response.");
  EXPECT_FALSE(error_text_.Contains("Unknown")) << error_text_.view();
}

TEST_F(Revocation, AnUnknownCertificateFailsWithoutFallback) {
  network_.Serve(kCrlUrl, pki_.Crl("ca"));
  // With an empty index the responder does not know the leaf and says so. The good CRL served
  // above would clear it, so the verdict shows that "unknown" is final and does not lead to the
  // CRL.
  pki_.Write("ca.index", "");
  network_.ServeOcsp(kOcspUrl, pki_, "ca");
  EXPECT_EQ(Check(rcAnyOCSPOrCRL), (ChainVerdict{cvrInvalid, 64}));
  EXPECT_CONTAINS(error_text_, ". Error code: 280, Error: Unknown certificate.");
}

TEST_F(Revocation, NoDamagedAnswerClearsARevokedCertificate) {
  pki_.SetStatus("ca", "leaf", kLongAgo);
  // A document of n bytes gives 2n damaged ones: each byte with its lowest bit flipped, and each
  // shorter length from 0 to n - 1. Every one is served at both URLs, so a CRL also turns up where
  // an OCSP answer is expected and the reverse.
  for (const std::string& der : {pki_.Crl("ca"), Answer("", "-resp_no_certs")}) {
    for (size_t i = 0; i < der.size(); ++i) {
      std::string flipped = der;
      flipped[i] ^= 1;
      for (const std::string& damaged : {flipped, der.substr(0, i)}) {
        network_.Serve(kCrlUrl, damaged);
        network_.Serve(kOcspUrl, damaged);
        // Revoked, failed and unavailable are all acceptable; only a valid result is not. The
        // offset is printed to locate the byte.
        ASSERT_NE(Check(rcAnyOCSPOrCRL).result, cvrValid) << i;
      }
    }
  }
}

TEST_F(Revocation, FallsBackOnlyToASourceThatExists) {
  EXPECT_EQ(Check(rcAnyOCSPOrCRL), kUnavailable);
  network_.Serve(kCrlUrl, pki_.Crl("ca"));
  EXPECT_EQ(Check(rcAnyOCSPOrCRL), kValid);
  // Only the CRL is up, which is enough for either source but not for both.
  EXPECT_EQ(Check(rcAllCRLAndOCSP), kUnavailable);
  network_.TakeDown(kCrlUrl);
  network_.ServeOcsp(kOcspUrl, pki_, "ca");
  EXPECT_EQ(Check(rcAnyCRLOrOCSP), kValid);

  network_.TakeDown(kOcspUrl);
  // Each leaf names a single source, and it is down. A fallback to the source that the certificate
  // does not name must not pass for a successful check, whichever is asked first.
  for (const std::string& extensions : {OcspPoint(kOcspUrl), CrlPoint(kCrlUrl)}) {
    IssueLeaf(extensions);
    EXPECT_EQ(Check(rcAnyOCSPOrCRL), kUnavailable);
    EXPECT_EQ(Check(rcAnyCRLOrOCSP), kUnavailable);
  }
  // Neither URL is served at this point, so the kValid below rests on the noCheck extension alone.
  // It takes effect when OCSP comes first, not when the CRL does.
  IssueLeaf(CrlPoint(kCrlUrl) + OcspPoint(kOcspUrl) + "noCheck=ignored");
  EXPECT_EQ(Check(rcAnyCRLOrOCSP), kUnavailable);
  EXPECT_EQ(Check(rcAnyOCSPOrCRL), kValid);
}

TEST_F(Revocation, PrefersEmbeddedDataOfEitherKindToTheNetwork) {
  // An old CRL without the listing goes in first and a current one with it second. The verdict
  // must come from the listing, not from the first CRL that fits.
  validator_.AddCrl(pki_.Crl("ca", "-crl_lastupdate 240101000000Z"));
  pki_.SetStatus("ca", "leaf", kLongAgo);
  validator_.AddCrl(pki_.Crl("ca"));
  EXPECT_EQ(Check(rcAnyOCSPOrCRL), kRevoked);
  EXPECT_TRUE(network_.requested_urls.empty());
  // By day 31 neither embedded CRL counts any more, and since nothing is served the status is
  // unknown.
  EXPECT_EQ(Check(rcAnyOCSPOrCRL, InDays(31)), kUnavailable);

  validator_.ClearCrls();
  validator_.AddOcspResponse(Answer("", ""));
  validator_.settings().grace_period = 2 * 86400;
  // The kind puts CRLs first, yet the embedded OCSP answer is taken before any CRL is downloaded.
  // It has no nextUpdate, so the two days of grace cover day 1 but not day 3.
  EXPECT_EQ(Check(rcAnyCRLOrOCSP, InDays(1)), kRevoked);
  EXPECT_TRUE(network_.requested_urls.empty());
  EXPECT_EQ(Check(rcAnyCRLOrOCSP, InDays(3)), kUnavailable);
  validator_.settings().prefer_embedded_revocation_info = false;
  // The embedded answer would still be within its grace period, so the verdict shows that it is
  // not used even as a last resort once the preference is off.
  EXPECT_EQ(Check(rcAnyCRLOrOCSP), kUnavailable);
}

TEST_F(Revocation, CachesOnlyVerifiedDataAndOnlyWhileItIsFresh) {
  // The PKI's own path is part of the URL, so an entry cached for another directory cannot answer
  // here.
  const std::string crl_url = "http://cache.test" + pki_.path(), ocsp_url = crl_url + "/ocsp";
  IssueLeaf(CrlPoint(crl_url) + OcspPoint(ocsp_url));
  validator_.settings().cache_revocation_info = true;
  const struct {
    RevocationChecks kind;
    std::string url, forged, genuine;
  } kCases[] = {{rcAnyCRL, crl_url, pki_.Crl("forger"), pki_.Crl("ca")},
                {rcAnyOCSP, ocsp_url, Answer("forger"), Answer()}};
  // The forged data comes first: were it cached, the genuine data served next would not be
  // reached. The third check succeeds with the URL down, hence from the cache, and at day 31 the
  // entry has expired and the URL is asked again in vain.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    network_.Serve(c.url, c.forged);
    EXPECT_EQ(Check(c.kind), kCheckFailed);
    network_.Serve(c.url, c.genuine);
    EXPECT_EQ(Check(c.kind), kValid);
    network_.TakeDown(c.url);
    EXPECT_EQ(Check(c.kind), kValid);
    EXPECT_EQ(Check(c.kind, InDays(31)), kUnavailable);
    EXPECT_EQ(network_.requested_urls, std::vector{c.url});
  }

  // Another CA that names the same URL gains nothing from the cached CRL.
  Issue("leaf", "forger", CrlPoint(crl_url));
  leaf_ = Load("leaf");
  validator_.AddTrustedCertificate(Load("forger"));
  EXPECT_EQ(Check(rcAnyCRL), kUnavailable);
}

TEST_F(Revocation, WithoutAnIssuerNothingIsTakenOnTrust) {
  validator_.settings().validation_policy = vpFullNoTrust;
  validator_.ClearTrustedCertificates();
  network_.Serve(kCrlUrl, pki_.Crl("ca"));
  // The CRL is genuine, but with no issuer certificate at hand its signature cannot be verified,
  // so the check fails.
  EXPECT_EQ(Check(rcAnyCRL), kCheckFailed);

  // The issuer's URL is not served yet, so no usable answer can be obtained.
  EXPECT_EQ(Check(rcAnyOCSP), kUnavailable);
  // Gives the forger's responder an entry for the leaf, so that it can answer and the refusal has
  // to come from the issuer check.
  pki_.SetStatus("forger", "leaf");
  network_.Serve(kIssuerUrl, pki_.Der("forger"));
  network_.ServeOcsp(kOcspUrl, pki_, "forger");
  EXPECT_EQ(Check(rcAnyOCSP), kCheckFailed);
  EXPECT_CONTAINS(error_text_, "Failed to find issuer certificate ");

  // A PKCS #7 bundle with the forger ahead of the CA. Both fit by name, so the issuer has to be
  // chosen by the key that signed the leaf.
  network_.Serve(kIssuerUrl, pki_.Run("openssl crl2pkcs7 -nocrl -outform DER -certfile forger.pem "
                                      "-certfile ca.pem"));
  network_.ServeOcsp(kOcspUrl, pki_, "ca");
  EXPECT_EQ(Check(rcAnyOCSP), kValid);
}

TEST_F(Revocation, AnInterruptionEndsTheValidation) {
  network_.failure = error::kInterrupted;
  DateTime moment;
  ChainVerdict verdict;
  // Called directly because the returned status matters here: an interruption is an error of the
  // call itself, and not just a verdict.
  EXPECT_EQ(validator_.Validate(&leaf_, nullptr, moment, verdict, error_text_), Status(301));
  EXPECT_EQ(verdict, (ChainVerdict{cvrCantBeEstablished, 64}));
  // The leaf names more than one URL, but after the interruption no other is tried.
  EXPECT_EQ(network_.requested_urls.size(), 1u);
}

TEST_F(Revocation, DirectCrlCheck) {
  // The forger stands before the CA under the same name, so taking the first issuer that matches
  // by name would reject the good CRL.
  const ObjectArray<Certificate> chain = {leaf_, Load("forger"), Load("ca")};
  const auto check = [&](const Certificate& certificate, const std::string& crl) {
    network_.Serve(kCrlUrl, crl);
    return ValidationHelpers::CheckCrl(certificate, chain, &network_, error_text_).code();
  };
  EXPECT_EQ(check(leaf_, pki_.Crl("ca")), 0);
  EXPECT_EQ(check(leaf_, pki_.Crl("ca", kStale)), 280);
  EXPECT_NE(check(leaf_, "<html>"), 0);
  // The signer is in the chain and has the right name, but it did not issue the leaf, so its CRL
  // does not count.
  EXPECT_EQ(check(leaf_, pki_.Crl("forger")), 280);
  EXPECT_CONTAINS(error_text_, "CRL signature doesn't match");
  pki_.SetStatus("ca", "leaf", kLongAgo);
  EXPECT_EQ(check(leaf_, pki_.Crl("ca")), 280);
  EXPECT_EQ(error_text_, "The certificate was revoked. The revocation date is: 20240105120000Z");
  // Without a network the CRL cannot be fetched, and the check fails with an error.
  EXPECT_EQ(ValidationHelpers::CheckCrl(leaf_, chain, nullptr, error_text_), Status(280));

  // A point with only an ldap URL is treated like having no CRL at all, as the message shows.
  IssueLeaf(CrlPoint("ldap://ca.test/crl"));
  EXPECT_EQ(check(leaf_, ""), 280);
  EXPECT_EQ(error_text_, "CRL check failed: CRL is not supported by the certificate.");
}

TEST_F(Revocation, DirectOcspCheck) {
  // The chain holds only the forger, so the real issuer has to be downloaded from the URL that the
  // leaf names. The steps below supply what is lacking one at a time: an issuer, the right issuer,
  // then the responder.
  const auto check = [&] {
    return ValidationHelpers::CheckOcsp(leaf_, {Load("forger")}, &network_, error_text_).code();
  };
  EXPECT_EQ(check(), 280);
  EXPECT_EQ(error_text_, "Failed to get the Issuer from the url: " + kIssuerUrl);
  network_.Serve(kIssuerUrl, pki_.Der("forger"));
  EXPECT_EQ(check(), 280);
  // The download worked, but the forger's key did not sign the leaf, so a match by name is not
  // enough.
  EXPECT_EQ(error_text_, "Failed to find the Issuer of the certificate: CN=leaf");
  network_.Serve(kIssuerUrl, pki_.Der("ca"));
  EXPECT_EQ(check(), 280);
  network_.ServeOcsp(kOcspUrl, pki_, "ca");
  EXPECT_EQ(check(), 0);
  pki_.SetStatus("ca", "leaf", kLongAgo);
  // A revocation has its own code, 275, apart from the 280 of a check that could not be completed.
  // The responder picks up the new status without being served again.
  EXPECT_EQ(check(), 275);
  EXPECT_EQ(error_text_, "Certificate is revoked, RevocationTime: 20240105120000, RevokeReason: 1");
}

TEST_F(Revocation, ASkippableCheckIsNeverTakenAsMade) {
  const ObjectArray<Certificate> chain = {leaf_, Load("ca")};
  ValidationHelpers::CheckOutcome outcome;
  // `report` decides whether an unreachable source is returned as an error. Either way the outcome
  // tells whether a check was made, so code 0 alone must not be read as "not revoked".
  const auto crl = [&](bool report) {
    return ValidationHelpers::CheckCrl(leaf_, chain, &network_, report, outcome).code();
  };
  const auto ocsp = [&](bool report) {
    return ValidationHelpers::CheckOcsp(leaf_, chain, &network_, report, outcome).code();
  };
  // Nothing reachable: a failure when reported, else no failure but no check either.
  EXPECT_EQ(crl(true), 280);
  EXPECT_EQ(crl(false), 0);
  EXPECT_FALSE(outcome.checked);
  EXPECT_EQ(outcome.message, "Failed to get a valid response from the CRL server: " + kCrlUrl);
  EXPECT_EQ(ocsp(true), 280);
  EXPECT_EQ(ocsp(false), 0);
  EXPECT_FALSE(outcome.checked);
  EXPECT_EQ(outcome.message, "Failed to get a valid response from the OCSP server: " + kOcspUrl);

  network_.Serve(kCrlUrl, pki_.Crl("ca"));
  network_.ServeOcsp(kOcspUrl, pki_, "ca");
  for (const bool report : {true, false}) {
    EXPECT_EQ(crl(report), 0);
    EXPECT_TRUE(outcome.checked);
    EXPECT_EQ(ocsp(report), 0);
    EXPECT_TRUE(outcome.checked);
  }
  // What the servers say counts in either mode.
  pki_.SetStatus("ca", "leaf", kLongAgo);
  // The CRL is a snapshot and has to be made and served again after the change of status; the
  // responder is live and needs no such step.
  network_.Serve(kCrlUrl, pki_.Crl("ca"));
  EXPECT_EQ(crl(false), 280);
  EXPECT_EQ(ocsp(false), 275);
  network_.Serve(kCrlUrl, pki_.Crl("forger"));
  // A CRL with a bad signature was received, so it is a failure in this mode too. Only an
  // unreachable source is forgiven.
  EXPECT_EQ(crl(false), 280);

  // A second, unreachable point does not hide the first one's revocation, nor the reverse.
  IssueLeaf(CrlPoint("http://ca.test/gone.crl, URI:" + kCrlUrl));
  pki_.SetStatus("ca", "leaf", kLongAgo);
  network_.Serve(kCrlUrl, pki_.Crl("ca"));
  EXPECT_EQ(crl(false), 280);
  EXPECT_CONTAINS(outcome.message, "The certificate was revoked.");

  IssueLeaf("");
  // No source is named, so there is no failure, but nothing was checked either.
  EXPECT_EQ(crl(false), 0);
  EXPECT_FALSE(outcome.checked);
  EXPECT_EQ(outcome.message, "CRL check failed: CRL is not supported by the certificate.");
  EXPECT_EQ(ocsp(false), 0);
  EXPECT_FALSE(outcome.checked);
}

TEST_F(Revocation, ChecksTheCrlsOfTheWholeChain) {
  const std::string mid_crl = "http://ca.test/mid.crl";
  // The intermediate's CRL comes from the root and the leaf's from the intermediate, so each CRL
  // must be verified with a different key.
  Issue("mid", "ca", kCaExtensions + CrlPoint(kCrlUrl), "/CN=mid");
  pki_.SetStatus("ca", "mid");
  Issue("leaf", "mid", CrlPoint(mid_crl));
  pki_.SetStatus("mid", "leaf");
  leaf_ = Load("leaf");
  const ObjectArray<Certificate> chain = {leaf_, Load("mid"), Load("ca")};
  ValidationHelpers::CheckOutcome outcome;
  const auto check = [&](bool report) {
    return ValidationHelpers::CheckCrlChain(leaf_, chain, &network_, report, outcome).code();
  };
  network_.Serve(mid_crl, pki_.Crl("mid"));
  network_.Serve(kCrlUrl, pki_.Crl("ca"));
  EXPECT_EQ(check(true), 0);
  EXPECT_TRUE(outcome.checked);
  // Only the chain's CAs are looked up: the self-issued root names no CRL and needs none.
  EXPECT_EQ(std::count(network_.requested_urls.begin(), network_.requested_urls.end(), kCrlUrl), 1);

  // The CA's CRL is out of reach: no failure, as for the chain above the certificate, but not
  // checked either.
  network_.TakeDown(kCrlUrl);
  EXPECT_EQ(check(true), 0);
  EXPECT_FALSE(outcome.checked);
  EXPECT_CONTAINS(outcome.message, "The revocation of CN=mid could not be checked");

  pki_.SetStatus("ca", "mid", kLongAgo);
  network_.Serve(kCrlUrl, pki_.Crl("ca"));
  // The intermediate's revocation is returned even without `report`, since its CRL could be read.
  EXPECT_EQ(check(false), 280);
  EXPECT_CONTAINS(outcome.message, "The certificate was revoked.");

  network_.TakeDown(mid_crl);
  // For the leaf itself an unreachable CRL is an error when reported. The message names the leaf's
  // URL although the intermediate is still revoked.
  EXPECT_EQ(check(true), 280);
  EXPECT_EQ(outcome.message, "Failed to get a valid response from the CRL server: " + mid_crl);
}

TEST(RevocationList, FindsEachSerialAmongOnesThatEndAlike) {
  const struct {
    const char* serial;
    const char* integer;
    // The dates differ by one second each, so the date that is found identifies the entry it came
    // from.
    const char* date;
  } kEntries[] = {
      {"011122334455667788", "0209011122334455667788", "20240101000001Z"},
      {"021122334455667788", "0209021122334455667788", "20240101000002Z"},
      {"1122334455667788", "02081122334455667788", "20240101000003Z"},
      {"99", "02020099", "20240101000004Z"},
  };
  RevocationPki pki;
  pki.IssueCa("ca");
  // The index is written by hand because the serials must be chosen exactly. Skipping two
  // characters of the date turns 20240101000001Z into the two-digit form 240101000001Z.
  std::string index;
  for (const auto& entry : kEntries)
    index += Concat("R\t491231000000Z\t", entry.date + 2, "\t", entry.serial, "\tunknown\t/CN=x\n");
  pki.Write("ca.index", index);
  SharedCrl crl;
  ASSERT_OK(CertificateRevocationList::Parse(pki.Crl("ca"), crl));

  const auto date_of = [&](const char* integer) {
    // Only the serial and the issuer are filled in, as the lookup needs no more. The issuer is
    // copied from the CRL so that the serial alone decides.
    X509Certificate certificate;
    certificate.tbs.serial_encoded = FromHex(integer);
    certificate.tbs.issuer_encoded = crl->issuer_encoded;
    const std::optional<CertificateRevocationList::Entry> entry = crl->Find(certificate);
    return entry ? std::string(entry->GetFullDate().view()) : "not listed";
  };
  for (const auto& entry : kEntries) EXPECT_EQ(date_of(entry.integer), entry.date);
  // Shares its last eight bytes with three listed serials and differs only in the first, so it
  // must not be found.
  EXPECT_EQ(date_of("0209031122334455667788"), "not listed");
  EXPECT_EQ(date_of("02020098"), "not listed");
}

}  // namespace
}  // namespace vellumark::test
