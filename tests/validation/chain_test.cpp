/*
 * Runs the certificate chain validator over NIST's sample paths and over a small hierarchy issued
 * for each test, and compares its verdicts, error texts, log lines and events. A test sets up the
 * lists of known, trusted and blocked certificates and the settings, then calls the fixture's
 * Validate, which gives back a result with detail bits and leaves its reports in the fixture's
 * members. Known certificates help to build a chain but do not anchor it. Lists and settings last
 * from one call to the next within a test, so the order of the steps matters.
 */
#include "certs/platform_security_bridge.h"
#include "fixture.h"

namespace vellumark::test {
namespace {

using Pkits = ValidatorTest;

// NIST's path validation suite. Each name says what the suite expects.
TEST_F(Pkits, GivesTheExpectedResults) {
  // A name serves twice: with "EE.crt" added it is the file to validate, and its start, "Valid" or
  // "Invalid", is the expected result.
  const char* const kCases[] = {
      // 4.1: signatures
      "ValidCertificatePathTest1", "InvalidCASignatureTest2", "InvalidEESignatureTest3",
      "ValidDSASignaturesTest4", "InvalidDSASignatureTest6",
      // 4.2: validity periods
      "InvalidCAnotBeforeDateTest1", "InvalidEEnotBeforeDateTest2",
      "Validpre2000UTCnotBeforeDateTest3", "ValidGeneralizedTimenotBeforeDateTest4",
      "InvalidCAnotAfterDateTest5", "InvalidEEnotAfterDateTest6",
      "Invalidpre2000UTCEEnotAfterDateTest7", "ValidGeneralizedTimenotAfterDateTest8",
      // 4.3: name chaining
      "InvalidNameChainingTest1", "InvalidNameChainingOrderTest2", "ValidNameUIDsTest6",
      "ValidRFC3280MandatoryAttributeTypesTest7", "ValidRFC3280OptionalAttributeTypesTest8",
      "ValidUTF8StringEncodedNamesTest9", "ValidRolloverfromPrintableStringtoUTF8StringTest10",
      // 4.5: self-issued certificates of a key rollover
      "ValidBasicSelfIssuedOldWithNewTest1", "ValidBasicSelfIssuedNewWithOldTest3",
      "ValidBasicSelfIssuedNewWithOldTest4",
      // 4.6: basic constraints and path lengths
      "InvalidMissingbasicConstraintsTest1", "InvalidcAFalseTest2", "InvalidcAFalseTest3",
      "ValidbasicConstraintsNotCriticalTest4", "InvalidpathLenConstraintTest5",
      "InvalidpathLenConstraintTest6", "ValidpathLenConstraintTest7", "ValidpathLenConstraintTest8",
      "InvalidpathLenConstraintTest9", "InvalidpathLenConstraintTest10",
      "InvalidpathLenConstraintTest11", "InvalidpathLenConstraintTest12",
      "ValidpathLenConstraintTest13", "ValidpathLenConstraintTest14",
      "ValidSelfIssuedpathLenConstraintTest15", "InvalidSelfIssuedpathLenConstraintTest16",
      "ValidSelfIssuedpathLenConstraintTest17",
      // 4.7: key usage
      "InvalidkeyUsageCriticalkeyCertSignFalseTest1",
      "InvalidkeyUsageNotCriticalkeyCertSignFalseTest2", "ValidkeyUsageNotCriticalTest3",
      // 4.13: name constraints
      "ValidDNnameConstraintsTest1", "InvalidDNnameConstraintsTest2",
      "InvalidDNnameConstraintsTest3", "ValidDNnameConstraintsTest4", "ValidDNnameConstraintsTest5",
      "ValidDNnameConstraintsTest6", "InvalidDNnameConstraintsTest7",
      "InvalidDNnameConstraintsTest8", "InvalidDNnameConstraintsTest9",
      "InvalidDNnameConstraintsTest10", "ValidDNnameConstraintsTest11",
      "InvalidDNnameConstraintsTest12", "InvalidDNnameConstraintsTest13",
      "ValidDNnameConstraintsTest14", "InvalidDNnameConstraintsTest15",
      "InvalidDNnameConstraintsTest16", "InvalidDNnameConstraintsTest17",
      "ValidDNnameConstraintsTest18", "ValidDNnameConstraintsTest19",
      "InvalidDNnameConstraintsTest20", "ValidRFC822nameConstraintsTest21",
      "InvalidRFC822nameConstraintsTest22", "ValidRFC822nameConstraintsTest23",
      "InvalidRFC822nameConstraintsTest24", "ValidRFC822nameConstraintsTest25",
      "InvalidRFC822nameConstraintsTest26", "ValidDNandRFC822nameConstraintsTest27",
      "InvalidDNandRFC822nameConstraintsTest28", "InvalidDNandRFC822nameConstraintsTest29",
      "ValidDNSnameConstraintsTest30", "InvalidDNSnameConstraintsTest31",
      "ValidDNSnameConstraintsTest32", "InvalidDNSnameConstraintsTest33",
      "ValidURInameConstraintsTest34", "InvalidURInameConstraintsTest35",
      "ValidURInameConstraintsTest36", "InvalidURInameConstraintsTest37",
      "InvalidDNSnameConstraintsTest38",
      // 4.16: private extensions
      "ValidUnknownNotCriticalCertificateExtensionTest1",
      "InvalidUnknownCriticalCertificateExtensionTest2"};

  const std::string folder = VectorPath("x509/PKITS_data/certs");
  // The CA certificates go in as known ones, so the validator has to pick the issuers of each path
  // itself. A file that does not parse is passed over.
  for (const std::string& path : ListFiles(folder, "Cert.crt")) {
    X509Certificate ca;
    if (X509Codec::ParseCertificate(ReadFile(path), ca).ok()) {
      validator_.AddKnownCertificate(Certificate(ca));
    }
  }
  validator_.AddTrustedCertificate(FromDer(ReadFile(folder + "/TrustAnchorRootCertificate.crt")));
  validator_.settings().validation_policy = vpFullNoRevocation;
  for (const std::string name : kCases) {
    // The fixed date keeps the validity period cases independent of the day on which the test
    // runs.
    const ChainVerdict verdict = Validate(FromDer(ReadFile(folder + "/" + name + "EE.crt")),
                                          DateTime::FromFields({2020, 1, 1}));
    // Any result other than cvrValid counts as a refusal here; the detail bits are not compared.
    EXPECT_EQ(verdict.result == cvrValid, name.starts_with("Valid")) << name << error_text_.view();
  }
}

// A chain of three, leaf under ca under root, with both CAs known and neither trusted. Until a
// test adds an anchor or changes the policy, the leaf is therefore sound but untrusted. Issuers
// are made before what they sign.
class Chain : public ValidatorTest {
 protected:
  Chain() {
    pki_.IssueCa("root");
    pki_.IssueCa("ca", "root");
    Issue("leaf", "ca", kSignerExtensions);
    leaf_ = Load("leaf");
    validator_.AddKnownCertificates({Load("root"), Load("ca")});
  }

  Certificate leaf_;
};

TEST_F(Chain, IsValidOnlyUnderAnAnchor) {
  EXPECT_EQ(Validate(leaf_), kUntrusted);
  EXPECT_EQ(error_text_,
            "Failed to verify certificate chain for certificate [Subject: CN=leaf\tIssuer: CN=ca]. "
            "Result: VALID BUT UNTRUSTED. Details: [unknown CA]");
  EXPECT_EQ(errors_, std::vector{Status(830)});

  // A self-issued CA with root's subject but not the certificate that signed ca: a matching name
  // alone must not anchor the chain.
  Issue("impostor", "", kCaExtensions, "/CN=root");
  validator_.AddTrustedCertificate(Load("impostor"));
  EXPECT_EQ(Validate(leaf_), kUntrusted);

  // Trust in the intermediate is enough, although the chain is still built up to root and so has
  // three certificates.
  validator_.AddTrustedCertificate(Load("ca"));
  EXPECT_EQ(Validate(leaf_), kValid);
  EXPECT_EQ(validator_.last_chain().size(), 3u);
  EXPECT_TRUE(errors_.empty());

  // With this setting an anchor halfway up no longer suffices, and root itself is not trusted.
  validator_.settings().full_chain_validation = true;
  EXPECT_EQ(Validate(leaf_), kUntrusted);
}

TEST_F(Chain, FollowsThePolicy) {
  validator_.settings().validation_policy = vpFullNoTrust;
  EXPECT_EQ(Validate(leaf_), kValid);
  // Both sides of the validity period, long after its end and a day before its start, give the
  // same detail bit, 2.
  EXPECT_EQ(Validate(leaf_, InDays(4000)), (ChainVerdict{cvrInvalid, 2}));
  EXPECT_EQ(Validate(leaf_, InDays(-1)), (ChainVerdict{cvrInvalid, 2}));
  EXPECT_EQ(Validate(Certificate()), (ChainVerdict{cvrInvalid, 64}));

  validator_.settings().validation_policy = vpNone;
  int events = 0;
  // Even with no validation the chain is built and reported, once each for leaf, ca and root,
  // while the verdict stays at its default.
  on_chain_certificate_ = [&](const ChainCertificateInfo&, int&, int&) { ++events; };
  EXPECT_EQ(Validate(leaf_), ChainVerdict());
  EXPECT_EQ(events, 3);
  EXPECT_EQ(error_text_, "No chain validation is attempted at all.");
}

TEST_F(Chain, ACloneJudgesAsItsOriginalAndThenApart) {
  validator_.AddTrustedCertificate(Load("ca"));
  validator_.settings().validation_policy = vpFullNoRevocation;
  EXPECT_EQ(Validate(leaf_), kValid);
  const std::unique_ptr<CertValidator> clone = validator_.Clone();
  EXPECT_EQ(clone->owner(), &engine_);
  EXPECT_EQ(clone->settings().validation_policy, vpFullNoRevocation);
  EXPECT_EQ(clone->last_chain().size(), 3u);

  // The fixture's Validate works on validator_, so the clone needs a call of its own. That call
  // does not empty log_, hence the clear() further down.
  const auto judge = [this](CertValidator& validator) {
    ChainVerdict verdict;
    DateTime moment;
    EXPECT_OK(validator.Validate(&leaf_, nullptr, moment, verdict, error_text_));
    return verdict;
  };
  // The clone keeps its own lists: what the original drops, the clone still trusts.
  validator_.ClearTrustedCertificates();
  validator_.AddBlockedCertificates({Load("root")});
  EXPECT_EQ(Validate(leaf_), (ChainVerdict{cvrInvalid, 32}));
  EXPECT_EQ(judge(*clone), kValid);
  // Its events still go to the engine.
  log_.clear();
  clone->settings().log_level = 2;
  EXPECT_EQ(judge(*clone), kValid);
  EXPECT_FALSE(log_.empty());

  // Assigning null changes nothing: root is still blocked. Assigning the clone replaces the lists
  // as well as the settings, which drops the block and brings back the trust in ca.
  validator_.Assign(nullptr);
  EXPECT_EQ(Validate(leaf_), (ChainVerdict{cvrInvalid, 32}));
  validator_.Assign(*clone);
  EXPECT_EQ(validator_.settings().log_level, 2);
  EXPECT_EQ(Validate(leaf_), kValid);
  // Self-assignment must not empty the lists it is copying from.
  validator_.Assign(validator_);
  EXPECT_EQ(Validate(leaf_), kValid);
}

TEST_F(Chain, ABlockedCertificateBeatsTrust) {
  validator_.AddTrustedCertificate(Load("ca"));
  validator_.AddBlockedCertificates({Load("ca")});
  EXPECT_EQ(Validate(leaf_), (ChainVerdict{cvrInvalid, 32}));
}

TEST_F(Chain, RelaxedChecksStopAtWhatTheRfcRequires) {
  validator_.AddTrustedCertificate(Load("root"));
  // A version 1 CA, as old hierarchies have one: RFC 5280 6.1.4 (k) asks basic constraints of
  // version 3 certificates only. One of version 3 without them is refused either way.
  const struct {
    const char* name;
    std::string extensions;
    bool valid_when_relaxed;
  } kCases[] = {
      {"v1", "", true},
      {"v3", "keyUsage=keyCertSign\n", false},
      {"v3 that signs no certificates", "basicConstraints=CA:TRUE\nkeyUsage=digitalSignature\n",
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Empty extensions mark the version 1 case, which has its own way of issuing.
    if (c.extensions.empty()) {
      pki_.IssueVersion1("old", "root");
    } else {
      Issue("old", "root", c.extensions);
    }
    Issue("below", "old", kSignerExtensions);
    validator_.AddKnownCertificate(Load("old"));
    // Both modes judge the same certificate, so a difference in the verdict comes from the setting
    // alone.
    for (const bool relaxed : {false, true}) {
      validator_.settings().relaxed_checks = relaxed;
      const ChainVerdict verdict = Validate(Load("below"));
      if (relaxed && c.valid_when_relaxed) {
        EXPECT_EQ(verdict, kValid);
      } else {
        EXPECT_EQ(verdict.result, cvrInvalid);
        // Tests the bit rather than the whole value, as other details may be set beside it.
        EXPECT_TRUE(verdict.details & 8) << verdict.details;
      }
    }
    // The next case issues another certificate under the name "old", so this one must leave the
    // known list first.
    validator_.settings().relaxed_checks = false;
    Restart();
    validator_.ClearKnownCertificates();
    validator_.AddKnownCertificates({Load("root"), Load("ca")});
  }

  // A blocked certificate goes through every check when relaxed, and still never validates, not
  // even as a trusted one.
  validator_.AddTrustedCertificate(Load("ca"));
  validator_.AddBlockedCertificates({Load("ca")});
  validator_.settings().relaxed_checks = true;
  validator_.settings().log_level = 2;
  EXPECT_EQ(Validate(leaf_), (ChainVerdict{cvrInvalid, 32}));
  // This line shows that the checks went on past the block; it takes log level 2 to be written.
  EXPECT_NE(std::find(log_.begin(), log_.end(), "The CA constraints are valid."), log_.end())
      << testing::PrintToString(log_);
}

// With leaf known and root trusted, nothing is missing from the path from child to root, which
// leaves the unfit issuer, detail 8, as the sole complaint.
TEST_F(Chain, AnEndEntityCannotIssue) {
  Issue("child", "leaf", kSignerExtensions);
  validator_.AddKnownCertificate(leaf_);
  validator_.AddTrustedCertificate(Load("root"));
  EXPECT_EQ(Validate(Load("child")), (ChainVerdict{cvrInvalid, 8}));
}

TEST_F(Chain, UsesSystemRootsOnlyWhenAsked) {
  // Root is in none of the validator's own lists here, so it can be found through this bundle
  // alone, and the bundle counts once trust_sources is tsLocal. The setting belongs to the class
  // and not to the fixture, so the test sets it again at its end.
  PlatformSecurityBridge::SetCaBundleForTesting(pki_.Path("root.pem"));
  validator_.ClearKnownCertificates();
  validator_.AddKnownCertificate(Load("ca"));
  EXPECT_EQ(Validate(leaf_), kUntrusted);
  validator_.settings().trust_sources = tsLocal;
  EXPECT_EQ(Validate(leaf_), kValid);
  PlatformSecurityBridge::SetCaBundleForTesting("");
}

TEST_F(Chain, TakesIssuersFromTheCertificatesOwnStore) {
  Certificate signer;
  // The PFX carries ca beside the leaf. The validator is given root and nothing else, so the link
  // between them has to come from the loaded certificate.
  ASSERT_OK(signer.Load(pki_.Pfx("leaf", "pw", "-certfile ca.pem"), "pw", "*", cstPFXBlob));
  validator_.ClearKnownCertificates();
  validator_.AddTrustedCertificate(Load("root"));
  EXPECT_EQ(Validate(signer), kValid);
}

TEST_F(Chain, EndsWhereIssuersCertifyEachOther) {
  // Signs root's certificate anew with ca's key, so that root names ca as its issuer and ca names
  // root. The chain runs leaf, ca, crossed and must stop there at three instead of going round.
  pki_.Run("openssl x509 -in root.pem -CA ca.pem -CAkey ca.key -out crossed.pem");
  validator_.ClearKnownCertificates();
  validator_.AddKnownCertificates({Load("crossed"), Load("ca")});
  EXPECT_EQ(Validate(leaf_), kUntrusted);
  EXPECT_EQ(validator_.last_chain().size(), 3u);
}

TEST_F(Chain, LogsItsDetailsOnlyWhenVerbose) {
  const struct {
    int level;
    bool verbose;
  } kCases[] = {{0, false}, {1, false}, {2, true}, {3, true}};
  // Matches the start of a line, as the rest of the chain follows in the same line.
  const auto logged = [this](std::string_view start) {
    return std::ranges::any_of(log_,
                               [&](const std::string& line) { return line.starts_with(start); });
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.level);
    validator_.settings().log_level = c.level;
    EXPECT_EQ(validator_.IsVerbose(), c.verbose);
    EXPECT_EQ(Validate(leaf_), kUntrusted);
    EXPECT_EQ(logged("Finished building certificate chain. The chain: \n\t[Subject: CN=leaf"),
              c.verbose);
    EXPECT_EQ(logged("Certificate chain validation details: \n\t[Subject: CN=leaf"), c.verbose);
  }
  // The loop ends at level 3, so this shows that Reset takes the log level back below the verbose
  // ones.
  validator_.Reset();
  EXPECT_FALSE(validator_.IsVerbose());
}

TEST_F(Chain, LetsTheHostOverruleALink) {
  // Called for each link, with the result and details open to change. Root is the link that fails
  // for want of an anchor, so clearing its verdict makes the whole chain valid.
  on_chain_certificate_ = [](const ChainCertificateInfo& link, int& result, int& details) {
    if (link.subject != "CN=root") return;
    EXPECT_TRUE(link.pem.starts_with("-----BEGIN CERTIFICATE-----"));
    result = cvrValid;
    details = 0;
  };
  validator_.settings().log_level = 2;
  EXPECT_EQ(Validate(leaf_), kValid);
  EXPECT_EQ(std::ranges::count(log_,
                               "Chain validation result was modified by the user. From "
                               "ValidationResult: VALID BUT UNTRUSTED, ValidationDetails: [unknown "
                               "CA] to ValidationResult: VALID, ValidationDetails: valid"),
            1);

  // The count of two holds because the fixture's Validate starts with an empty log; otherwise the
  // lines of the verbose run above would be counted too.
  validator_.settings().log_level = 1;
  Validate(leaf_);
  EXPECT_EQ(log_.size(), 2u);
}

}  // namespace
}  // namespace vellumark::test
