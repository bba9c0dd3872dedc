#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/hostile_server.h"
#include "host.h"
#include "support/peer_process.h"
#include "support/revocation_pki.h"

namespace vellumark::test {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kRevokedText =
    "The certificate was revoked. The revocation date is: 20240105120000Z";

/// Makes a CRL of the CA "ca" with Python's cryptography, from a JSON object on its input: "out"
/// names the files of its DER and (with ".pem") PEM; "issuer" is a name in place of the CA's;
/// "point" (a path after "base"), "reasons", "indirect" and "only_ca" make an
/// issuingDistributionPoint;
/// "entries" are each a "serial", alice's for "alice" or that of the certificate a name's PEM file
/// holds, an "issuer" for a certificateIssuer and a
/// "reason" (a ReasonFlags name) for a reasonCode; "delta" makes a delta CRL of that base number.
/// Every CRL has a "number", 1 unless given, was made "age" hours ago (1 unless given) and is
/// current for 30 days.
constexpr const char* kCrlMaker = R"(
import datetime, json, sys
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
spec = json.load(sys.stdin)
signer = spec.get('signer', 'ca')
ca = x509.load_pem_x509_certificate(open(signer + '.pem', 'rb').read())
key = serialization.load_pem_private_key(open(signer + '.key', 'rb').read(), None)
alice = x509.load_pem_x509_certificate(open('alice.pem', 'rb').read())
now = datetime.datetime.now(datetime.timezone.utc)
name = x509.Name.from_rfc4514_string
builder = (x509.CertificateRevocationListBuilder()
           .issuer_name(name(spec['issuer']) if 'issuer' in spec else ca.subject)
           .last_update(now - datetime.timedelta(hours=spec.get('age', 1)))
           .next_update(now + datetime.timedelta(days=30))
           .add_extension(x509.CRLNumber(spec.get('number', 1)), critical=False))
if 'delta' in spec:
    builder = builder.add_extension(x509.DeltaCRLIndicator(spec['delta']), critical=True)
if 'point' in spec or 'reasons' in spec or 'indirect' in spec or 'only_ca' in spec:
    builder = builder.add_extension(x509.IssuingDistributionPoint(
        full_name=[x509.UniformResourceIdentifier(spec['base'] + spec['point'])]
        if 'point' in spec else None,
        relative_name=None, only_contains_user_certs=False,
        only_contains_ca_certs='only_ca' in spec,
        only_some_reasons=frozenset(x509.ReasonFlags[r] for r in spec['reasons'])
        if 'reasons' in spec else None,
        indirect_crl='indirect' in spec, only_contains_attribute_certs=False), critical=True)
for entry in spec.get('entries', []):
    serial = entry['serial']
    if isinstance(serial, str):
        serial = x509.load_pem_x509_certificate(open(serial + '.pem', 'rb').read()).serial_number
    revoked = (x509.RevokedCertificateBuilder().serial_number(serial)
               .revocation_date(datetime.datetime(2024, 1, 5, 12, tzinfo=datetime.timezone.utc)))
    if 'issuer' in entry:
        revoked = revoked.add_extension(
            x509.CertificateIssuer([x509.DirectoryName(name(entry['issuer']))]), critical=True)
    if 'reason' in entry:
        revoked = revoked.add_extension(x509.CRLReason(x509.ReasonFlags[entry['reason']]),
                                        critical=False)
    builder = builder.add_revoked_certificate(revoked.build())
crl = builder.sign(key, hashes.SHA256())
open(spec['out'], 'wb').write(crl.public_bytes(serialization.Encoding.DER))
open(spec['out'] + '.pem', 'wb').write(crl.public_bytes(serialization.Encoding.PEM))
)";

/// A PKI root > ca > alice whose CRLs and OCSP answers a loopback server hands out by path.
class Revocation : public testing::Test {
 protected:
  void SetUp() override {
    server_.Set(Source::kServe, Source::kServe);
    pki_.IssueCa("root");
    pki_.IssueCa("ca", "root");
    pki_.Issue("tsa", {KeyKind::kP256, "root", kTsaExtensions});
    pki_.WriteTsaConfig();
  }

  /// alice, with these sources of her revocation status.
  /// Two distribution points, each its own DistributionPoint, after any other extension lines.
  std::string TwoPoints(const std::string& more = "") {
    return more + "crlDistributionPoints=dp_a,dp_b\n[dp_a]\nfullname=URI:" + server_.Url("/a") +
           "\n[dp_b]\nfullname=URI:" + server_.Url("/b") + "\n";
  }
  void IssueAlice(const std::string& sources) {
    pki_.Issue("alice", {KeyKind::kP256, "ca", kSignerExtensions + sources});
    pki_.SetStatus("ca", "alice");
    clean_ = pki_.Crl("ca");
    pki_.SetStatus("ca", "alice", "240105120000Z");
    revoked_ = pki_.Crl("ca");
    Serve("/clean", clean_);
    Serve("/revoked", revoked_);
  }
  void Serve(const std::string& path, const std::string& body) {
    const std::lock_guard lock(mutex_);
    bodies_[path] = body;
  }

  std::string Answer(const std::string& path, const std::string& body) {
    if (path.starts_with("/tsa")) {
      const std::lock_guard lock(mutex_);
      return pki_.TimestampReply("tsa", body);
    }
    if (path.starts_with("/ocsp")) {
      const std::lock_guard lock(mutex_);
      return pki_.OcspReply("ca", body);
    }
    const std::lock_guard lock(mutex_);
    return bodies_[path];
  }

  void Verify(Verifier& verifier) {
    verifier.Trust(pki_, "root");
    verifier.Set(VM_VERIFY_KNOWN_CERT_COUNT, 1);
    verifier.Set(VM_VERIFY_KNOWN_CERT + VM_CERT_ENCODED, pki_.Read("ca.pem"));
    verifier.Config("CacheRevocationInfo=false");
  }

  /// Verifies `document` offline where any CRL point may answer and where every one must,
  /// trusting the roots `trusted` and knowing the certificates `known`: each time the chain's
  /// result is `result` (and its details `details`, where given), and the server is asked nothing.
  void ExpectOfflineVerdict(const std::string& document, const std::vector<std::string>& trusted,
                            const std::vector<std::string>& known, int result,
                            std::optional<int> details = std::nullopt) {
    for (const int mode : {rcAnyCRL, rcAllCRL}) {
      SCOPED_TRACE(std::to_string(mode) + ", offline");
      Verifier verifier;
      for (const std::string& name : trusted) verifier.Trust(pki_, name);
      verifier.Set(VM_VERIFY_KNOWN_CERT_COUNT, static_cast<int>(known.size()));
      for (size_t i = 0; i < known.size(); ++i) {
        verifier.Set(VM_VERIFY_KNOWN_CERT + VM_CERT_ENCODED, pki_.Read(known[i] + ".pem"),
                     static_cast<int>(i));
      }
      verifier.Config("CacheRevocationInfo=false");
      verifier.Set(VM_VERIFY_REVOCATION_CHECK, mode);
      verifier.Set(VM_VERIFY_OFFLINE_MODE, 1);
      std::string text;
      verifier.on_event = [&](int event, void** argv, int*) {
        if (event == VM_EVENT_ERROR) text += static_cast<const char*>(argv[1]);
        return 0;
      };
      server_.ResetCount();
      ASSERT_EQ(verifier.Verify(document), 0) << verifier.error();
      EXPECT_EQ(verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_RESULT), result) << text;
      if (details) {
        EXPECT_EQ(verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_DETAILS), *details) << text;
      }
      EXPECT_EQ(server_.requests(), 0);
    }
  }

  /// The sample signed `count` times over, each signature alice's, with no revocation data.
  std::string SignedTimes(int count) {
    std::string document = Sample();
    for (int i = 0; i < count; ++i) {
      Signer signer(pki_, "alice");
      signer.Set(VM_SIGN_SIGNATURE_TYPE, stAdvanced);
      signer.Set(VM_SIGN_INPUT_DATA, document);
      if (signer.Do(VM_SIGN_DO_SIGN) != 0) {
        ADD_FAILURE() << signer.error();
        return "";
      }
      document = signer.Bytes(VM_SIGN_OUTPUT_DATA);
    }
    return document;
  }

  /// The Error events of each signature that the verifier judges, up to its SignatureProcessed;
  /// the last entry gathers what comes after the last signature.
  static void GatherErrorTexts(Verifier& verifier, std::vector<std::string>& texts) {
    texts.assign(1, "");
    verifier.on_event = [&texts](int event, void** argv, int*) {
      if (event == VM_EVENT_ERROR) texts.back() += static_cast<const char*>(argv[1]);
      if (event == VM_EVENT_SIGNATURE_PROCESSED) texts.emplace_back();
      return 0;
    };
  }

  std::string SignAsAlice(int profile, int policy = vpNone, bool overlook_revocation = false,
                          int signature_type = stAdvanced, const std::string& config = "") {
    Signer signer(pki_, "alice");
    if (overlook_revocation) {
      // The host lets a revoked signer sign: the data that shows it stay in the document.
      signer.on_event = [](int event, void** argv, int*) {
        if (event == VM_EVENT_CHAIN_CERT && (VELLUMARK_AS_INT(argv[5]) & VM_CHAIN_REVOKED)) {
          argv[4] = VELLUMARK_INT(cvrValid);
          argv[5] = VELLUMARK_INT(0);
        }
        return 0;
      };
    }
    if (!config.empty()) signer.Config(config);
    signer.Set(VM_SIGN_SIGNATURE_TYPE, signature_type);
    signer.Set(VM_SIGN_SIGNATURE_PROFILE, profile);
    signer.Set(VM_SIGN_VALIDATION_POLICY, policy);
    signer.Set(VM_SIGN_TIMESTAMP_SERVER, server_.Url("/tsa"));
    const auto set_list = [&](int count, int field, const std::vector<std::string>& names) {
      signer.Set(count, static_cast<int>(names.size()));
      for (size_t i = 0; i < names.size(); ++i)
        signer.Set(field + VM_CERT_ENCODED, pki_.Read(names[i] + ".pem"), static_cast<int>(i));
    };
    set_list(VM_SIGN_KNOWN_CERT_COUNT, VM_SIGN_KNOWN_CERT, signer_known_);
    set_list(VM_SIGN_TRUSTED_CERT_COUNT, VM_SIGN_TRUSTED_CERT, signer_trusted_);
    signer.Config("CacheRevocationInfo=false");
    signer.Set(VM_SIGN_INPUT_DATA, Sample());
    int code = signer.Do(VM_SIGN_DO_SIGN);
    last_sign_error_ = std::to_string(code) + " " + signer.error();
    if (code != 0) return "";
    if (update_) {
      if (before_update_) before_update_();
      signer.Set(VM_SIGN_INPUT_DATA, signer.Bytes(VM_SIGN_OUTPUT_DATA));
      code = signer.Do(VM_SIGN_DO_UPDATE);
      last_sign_error_ = std::to_string(code) + " " + signer.error();
      if (code != 0) return "";
    }
    return signer.Bytes(VM_SIGN_OUTPUT_DATA);
  }

  RevocationPki pki_;
  std::mutex mutex_;
  std::map<std::string, std::string> bodies_;
  HostileServer server_{
      [this](const std::string& path, const std::string& body) { return Answer(path, body); }};
  std::string clean_, revoked_, last_sign_error_;
  /// What alice's signer knows and trusts.
  std::vector<std::string> signer_known_ = {"ca"}, signer_trusted_ = {"root"};
  bool update_ = false;
  std::function<void()> before_update_;
};

// Each point is a DistributionPoint of its own (RFC 5280 section 4.2.1.13): the check, the
// verifier in every mode and a signer's update ask both, and a listing at either condemns.
TEST_F(Revocation, EveryCrlPointIsAskedByEveryPath) {
  IssueAlice(TwoPoints());
  Serve("/a", clean_);
  Serve("/b", clean_);
  const std::string signed_document = SignAsAlice(pfNone);
  ASSERT_FALSE(signed_document.empty()) << last_sign_error_;
  update_ = true;
  for (const bool revoked_first : {false, true}) {
    SCOPED_TRACE(revoked_first ? "revoked, then clean" : "clean, then revoked");
    const auto serve_case = [&] {
      Serve("/a", revoked_first ? revoked_ : clean_);
      Serve("/b", revoked_first ? clean_ : revoked_);
      server_.ResetCount();
    };
    serve_case();
    Component mgr(kCertMgr);
    mgr.LoadCertificate(VM_CERTMGR_CERT, cstPEMKeyBlob,
                        pki_.Read("alice.pem") + pki_.Read("ca.pem"));
    EXPECT_EQ(mgr.Do(VM_CERTMGR_DO_CHECK_CRL), 280);
    EXPECT_EQ(mgr.error(), "The certificate was revoked. The revocation date is: 20240105120000Z");
    EXPECT_EQ(server_.requests(), 2);

    for (const int mode : {rcAnyCRL, rcAllCRL, rcAnyCRLOrOCSP, rcAllCRLAndOCSP, rcAnyOCSPOrCRL}) {
      SCOPED_TRACE(mode);
      Verifier verifier;
      Verify(verifier);
      verifier.Set(VM_VERIFY_REVOCATION_CHECK, mode);
      server_.ResetCount();
      ASSERT_EQ(verifier.Verify(signed_document), 0) << verifier.error();
      EXPECT_EQ(verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_RESULT), cvrInvalid);
      EXPECT_EQ(verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_DETAILS), VM_CHAIN_REVOKED);
      EXPECT_EQ(server_.requests(), 2);
    }

    // Signed while both points were clean; the update that would add its validation data finds
    // the listing and refuses.
    Serve("/a", clean_);
    Serve("/b", clean_);
    before_update_ = serve_case;
    EXPECT_TRUE(SignAsAlice(pfBaselineLT, vpFull).empty());
    EXPECT_NE(last_sign_error_.find("The certificate was revoked."), std::string::npos)
        << last_sign_error_;
    before_update_ = nullptr;
  }
}

// Up to eight http(s) points of a certificate are asked, by the check, the verifier in either
// mode and a signer gathering its validation data alike; an ldap point, which nothing here
// fetches, takes none of the eight. A point past them is named, and since it might have listed
// the certificate, it leaves the revocation unknown unless another point lists it.
TEST_F(Revocation, EveryPathAsksTheSameCrlPointsUpToTheBound) {
  enum Point { kClean, kRevoked, kDown, kLdap };
  const std::string ninth = server_.Url("/p8");
  const std::string dead = "http://127.0.0.1:1/dead.crl";
  const std::string revoked_text =
      "The certificate was revoked. The revocation date is: 20240105120000Z";
  struct Verdict {
    int result, details;
    bool operator==(const Verdict&) const = default;
  };
  const Verdict valid{cvrValid, 0}, revoked{cvrInvalid, VM_CHAIN_REVOKED},
      unknown{cvrCantBeEstablished, VM_CHAIN_REVOCATION_CHECK_FAILED};
  const struct {
    const char* name;
    std::vector<Point> points;
    int check_code;
    std::string check_text;
    Verdict any, all;
    bool signs;
    int requests;
  } kCases[] = {
      {"three, the listing last",
       {kClean, kClean, kRevoked},
       280,
       revoked_text,
       revoked,
       revoked,
       false,
       3},
      {"nine, the listing last",
       {kClean, kClean, kClean, kClean, kClean, kClean, kClean, kClean, kRevoked},
       280,
       "CRL check failed: the CRL endpoint " + ninth +
           " was not asked: no more than 8 endpoints are asked for a certificate.",
       unknown,
       unknown,
       false,
       8},
      {"ldap, clean, the listing",
       {kLdap, kClean, kRevoked},
       280,
       revoked_text,
       revoked,
       {cvrInvalid, VM_CHAIN_REVOKED | VM_CHAIN_REVOCATION_CHECK_FAILED},
       false,
       2},
      {"two mirrors down, the third clean",
       {kDown, kDown, kClean},
       280,
       "Failed to get a valid response from the CRL server: " + dead,
       valid,
       unknown,
       true,
       1},
      {"three clean mirrors", {kClean, kClean, kClean}, 0, "", valid, valid, true, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string names = "crlDistributionPoints=", sections;
    for (size_t i = 0; i < c.points.size(); ++i) {
      const std::string path = "/p" + std::to_string(i);
      const std::string url = c.points[i] == kLdap
                                  ? "ldap://127.0.0.1/cn=ca?certificateRevocationList"
                              : c.points[i] == kDown ? dead
                                                     : server_.Url(path);
      names += (i ? ",dp" : "dp") + std::to_string(i);
      sections += "[dp" + std::to_string(i) + "]\nfullname=URI:" + url + "\n";
    }
    IssueAlice(names + "\n" + sections);
    for (size_t i = 0; i < c.points.size(); ++i) {
      Serve("/p" + std::to_string(i), c.points[i] == kRevoked ? revoked_ : clean_);
    }
    const std::string signed_document = SignAsAlice(pfNone);
    ASSERT_FALSE(signed_document.empty()) << last_sign_error_;

    Component mgr(kCertMgr);
    mgr.LoadCertificate(VM_CERTMGR_CERT, cstPEMKeyBlob,
                        pki_.Read("alice.pem") + pki_.Read("ca.pem"));
    server_.ResetCount();
    EXPECT_EQ(mgr.Do(VM_CERTMGR_DO_CHECK_CRL), c.check_code);
    EXPECT_EQ(mgr.error(), c.check_text);
    EXPECT_EQ(server_.requests(), c.requests);

    for (const int mode : {rcAnyCRL, rcAllCRL}) {
      SCOPED_TRACE(mode);
      Verifier verifier;
      Verify(verifier);
      verifier.Set(VM_VERIFY_REVOCATION_CHECK, mode);
      std::string text;
      verifier.on_event = [&](int event, void** argv, int*) {
        if (event == VM_EVENT_ERROR) text += static_cast<const char*>(argv[1]);
        return 0;
      };
      server_.ResetCount();
      ASSERT_EQ(verifier.Verify(signed_document), 0) << verifier.error();
      EXPECT_EQ((Verdict{verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_RESULT),
                         verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_DETAILS)}),
                mode == rcAnyCRL ? c.any : c.all)
          << text;
      EXPECT_EQ(server_.requests(), c.requests);
      if (c.points.size() > 8) {
        EXPECT_NE(text.find("could not be established from CRLs alone"), std::string::npos) << text;
        EXPECT_NE(text.find(ninth), std::string::npos) << text;
      }
      if (c.points[0] == kLdap) {
        EXPECT_NE(text.find("Skipping the CRL endpoint ldap://"), std::string::npos) << text;
      }
    }

    // A B-LT signing validates its own chain as the verifier does in the "any" mode.
    const bool signs = !SignAsAlice(pfBaselineLT, vpFull).empty();
    EXPECT_EQ(signs, c.signs) << last_sign_error_;
    if (!c.signs) {
      EXPECT_TRUE(last_sign_error_.starts_with("845 ")) << last_sign_error_;
    }
  }
}

// OCSP and a CRL that disagree: the kind of check decides which is asked first, and "all" asks
// both. An answer "unknown" fails the check, for the verifier and for CertMgr alike.
TEST_F(Revocation, OcspAndCrlTogether) {
  IssueAlice(OcspPoint(server_.Url("/ocsp")) + CrlPoint(server_.Url("/revoked")));
  pki_.SetStatus("ca", "alice");  // the responder says good, the CRL lists her
  const std::string signed_document = SignAsAlice(pfNone);
  ASSERT_FALSE(signed_document.empty()) << last_sign_error_;
  const auto verify = [&](int mode) {
    Verifier verifier;
    Verify(verifier);
    verifier.Set(VM_VERIFY_REVOCATION_CHECK, mode);
    EXPECT_EQ(verifier.Verify(signed_document), 0) << verifier.error();
    return std::pair(verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_RESULT),
                     verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_DETAILS));
  };
  const std::pair good(int{cvrValid}, 0), revoked(int{cvrInvalid}, int{VM_CHAIN_REVOKED});
  EXPECT_EQ(verify(rcAnyOCSPOrCRL), good);
  EXPECT_EQ(verify(rcAnyOCSP), good);
  EXPECT_EQ(verify(rcAnyCRLOrOCSP), revoked);
  EXPECT_EQ(verify(rcAnyCRL), revoked);
  EXPECT_EQ(verify(rcAllCRLAndOCSP), revoked);

  Component mgr(kCertMgr);
  mgr.LoadCertificate(VM_CERTMGR_CERT, cstPEMKeyBlob, pki_.Read("alice.pem") + pki_.Read("ca.pem"));
  EXPECT_EQ(mgr.Do(VM_CERTMGR_DO_CHECK_OCSP), 0) << mgr.error();

  // A responder that never heard of her; her CRL is clean.
  pki_.Write("ca.index", "V\t491231000000Z\t\t99\tunknown\t/CN=someone\n");
  Serve("/revoked", clean_);
  EXPECT_EQ(mgr.Do(VM_CERTMGR_DO_CHECK_OCSP), 275);
  EXPECT_EQ(mgr.error(), "Unknown certificate");
  for (const int mode : {rcAnyOCSPOrCRL, rcAnyOCSP, rcAllCRLAndOCSP}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(verify(mode), std::pair(int{cvrInvalid}, int{VM_CHAIN_FAILURE}));
  }
}

// A chain that reaches none of the verifier's anchors is still judged on the revocation data that
// its document carries, in the DSS or in the signature's adbe-revocationInfoArchival, whether
// CheckRevocationOfUntrustedChains lets the verifier download or not; off, nothing is downloaded.
TEST_F(Revocation, AnUntrustedSignerIsRevokedByTheDataItsDocumentCarries) {
  IssueAlice(CrlPoint(server_.Url("/revoked")));
  struct Case {
    const char* name;
    int profile;
    int type;
    const char* config;
  };
  const Case kCases[] = {{"in the DSS", pfBaselineLT, stAdvanced, "IncludeRevocationInfo=0"},
                         {"in the signature", pfNone, stLegacy, ""}};
  update_ = true;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string signed_document = SignAsAlice(c.profile, vpFull, true, c.type, c.config);
    ASSERT_FALSE(signed_document.empty()) << last_sign_error_;
    for (const bool check_untrusted : {false, true}) {
      SCOPED_TRACE(check_untrusted);
      Verifier verifier;
      verifier.Set(VM_VERIFY_KNOWN_CERT_COUNT, 1);
      verifier.Set(VM_VERIFY_KNOWN_CERT + VM_CERT_ENCODED, pki_.Read("ca.pem"));
      verifier.Config("CacheRevocationInfo=false");
      verifier.Config(std::string("CheckRevocationOfUntrustedChains=") +
                      (check_untrusted ? "true" : "false"));
      server_.ResetCount();
      ASSERT_EQ(verifier.Verify(signed_document), 0) << verifier.error();
      EXPECT_EQ(verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_RESULT), cvrInvalid);
      // The walk stops at the revoked signer, before the root that no anchor vouches for.
      EXPECT_EQ(verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_DETAILS), VM_CHAIN_REVOKED);
      EXPECT_EQ(server_.requests(), 0);
    }
  }
}

// The 128 requests of one verification: with two points a signature, 64 signatures are judged and
// the record of each of the others says that the budget, not a server, failed it.
TEST_F(Revocation, TheRecordOfEachSignatureThatTheBudgetCostNamesIt) {
  IssueAlice(TwoPoints());
  Serve("/a", clean_);
  Serve("/b", clean_);
  constexpr int kSignatures = 66;
  const std::string document = SignedTimes(kSignatures);
  ASSERT_FALSE(document.empty());
  Verifier verifier;
  Verify(verifier);
  std::vector<std::string> texts;
  GatherErrorTexts(verifier, texts);
  server_.ResetCount();
  ASSERT_EQ(verifier.Verify(document), 0) << verifier.error();
  EXPECT_EQ(server_.requests(), 128);
  ASSERT_EQ(texts.size(), size_t{kSignatures} + 1);
  for (int i = 0; i < kSignatures; ++i) {
    SCOPED_TRACE(i);
    const bool judged = i < 64;
    EXPECT_EQ(verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_RESULT, i),
              judged ? cvrValid : cvrCantBeEstablished);
    EXPECT_EQ(texts[i].find("the operation's budget of 128 requests ran out.") != std::string::npos,
              !judged)
        << texts[i];
  }
}

// A CRL that the document carries answers for every point alike, an ldap one too: offline, and
// where every point must answer, the signer's B-LT data clears it.
TEST_F(Revocation, TheDocumentsCrlAnswersForAPointThatIsNotFetched) {
  IssueAlice("crlDistributionPoints=URI:ldap://127.0.0.1/cn=ca?certificateRevocationList,URI:" +
             server_.Url("/clean") + "\n");
  update_ = true;
  const std::string document = SignAsAlice(pfBaselineLT, vpFull);
  ASSERT_FALSE(document.empty()) << last_sign_error_;
  Verifier verifier;
  Verify(verifier);
  verifier.Set(VM_VERIFY_REVOCATION_CHECK, rcAllCRL);
  verifier.Set(VM_VERIFY_OFFLINE_MODE, 1);
  server_.ResetCount();
  ASSERT_EQ(verifier.Verify(document), 0) << verifier.error();
  EXPECT_EQ(verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_RESULT), cvrValid);
  EXPECT_EQ(server_.requests(), 0);
}

// Three points a signature: the budget runs out between the points of one certificate, whose two
// clean answers must not clear it while the third, unasked, might list it.
TEST_F(Revocation, APointTheBudgetLeftUnaskedLeavesTheRevocationUnknown) {
  IssueAlice("crlDistributionPoints=URI:" + server_.Url("/a") + ",URI:" + server_.Url("/b") +
             ",URI:" + server_.Url("/c") + "\n");
  for (const char* path : {"/a", "/b", "/c"}) Serve(path, clean_);
  constexpr int kSignatures = 44, kJudged = 128 / 3;
  const std::string document = SignedTimes(kSignatures);
  ASSERT_FALSE(document.empty());
  Verifier verifier;
  Verify(verifier);
  std::vector<std::string> texts;
  GatherErrorTexts(verifier, texts);
  server_.ResetCount();
  ASSERT_EQ(verifier.Verify(document), 0) << verifier.error();
  EXPECT_EQ(server_.requests(), 128);
  for (int i = 0; i < kSignatures; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_RESULT, i),
              i < kJudged ? cvrValid : cvrCantBeEstablished)
        << texts[i];
  }
  const std::string& split = texts[kJudged];
  EXPECT_NE(split.find("\"" + server_.Url("/c") + "\" was not asked"), std::string::npos) << split;
  EXPECT_EQ(split.find("\"" + server_.Url("/b") + "\" was not asked"), std::string::npos) << split;
  EXPECT_NE(split.find("could not be established from CRLs alone"), std::string::npos) << split;
}

// CRLs of every scope, made by Python's cryptography and served at alice's points: of some
// reasons only, partitioned by reasons over two points, full ones at points that ask some reasons,
// indirect with entries of another issuer, by CRL issuers under her root or another trusted one,
// and named for another issuer though signed with her CA's key. PDFVerify and CertMgr's checkCRL
// take from each what `openssl verify -crl_check -extended_crl` takes.
TEST_F(Revocation, EveryPathTakesFromACrlWhatItCoversAsOpensslDoes) {
  using Verdict = std::pair<int, int>;
  const Verdict valid(cvrValid, 0), revoked(cvrInvalid, VM_CHAIN_REVOKED),
      unknown(cvrCantBeEstablished, VM_CHAIN_REVOCATION_CHECK_FAILED);
  const std::string some_reasons =
      "CRL check failed: the CRLs that were read cover only some of the reasons for revocation.";
  const std::string not_the_cas =
      "Server CRL cert check failed: CRL signature doesn't match CA calculated.";
  const std::string of_crlsign =
      "Server CRL cert check failed: the CRL is an indirect CRL of CN=crlsign, the CRL issuer that "
      "the certificate's distribution point names, whose own certificate cannot be validated "
      "without trust anchors.";
  const std::string kOpensslOk = "OK", kNoCrl = "unable to get certificate CRL",
                    kOpensslRevoked = "certificate revoked",
                    kNoCrlPath = "CRL path validation error";
  // openssl names this fault of the CRL issuer's certificate (RFC 5280 section 6.3.3 (f)) and yet
  // passes the certificate on that issuer's CRL; the RFC leaves such a CRL unused.
  const std::string kOpensslPassesUnsuitable =
      "[CRL path] error 26 at 0 depth lookup: unsuitable certificate purpose";
  const struct {
    const char* name;
    /// The members of the CRL of each point, one point a CRL.
    std::vector<std::string> crls;
    const std::string& openssl;
    Verdict verdict;
    int check_code;
    std::string check_text;
    /// The reasons that each of alice's points asks of its CRL, in openssl's form; all if empty.
    std::vector<std::string> asks = {};
    /// Her points name CN=crlsign as their cRLIssuer, and the verifier and openssl are given this
    /// certificate of that name, which checkCRL, without trust anchors, cannot validate.
    std::string crl_issuer = {};
    /// The members of the CRL at that certificate's own point, none served when empty. Given,
    /// openssl checks every certificate's CRL, the CA's in a root's CRL of CA certificates only.
    std::optional<std::string> root_crl = {};
    /// A root trusted beside hers, by the verifier and openssl.
    std::string also_trusted = {};
  } kCases[] = {
      {"plain", {""}, kOpensslOk, valid, 0, ""},
      {"plain, listing her",
       {R"("entries": [{"serial": "alice"}])"},
       kOpensslRevoked,
       revoked,
       280,
       kRevokedText},
      {"keyCompromise only, her one point",
       {R"("point": "/p0", "reasons": ["key_compromise"])"},
       kNoCrl,
       unknown,
       280,
       some_reasons},
      {"keyCompromise only at both points",
       {R"("point": "/p0", "reasons": ["key_compromise"])",
        R"("point": "/p1", "reasons": ["key_compromise"])"},
       kNoCrl,
       unknown,
       280,
       some_reasons},
      {"two points that cover all reasons between them",
       {R"("point": "/p0", "reasons": ["key_compromise", "ca_compromise"])",
        R"("point": "/p1", "reasons": ["affiliation_changed", "superseded",
           "cessation_of_operation", "certificate_hold", "privilege_withdrawn", "aa_compromise"])"},
       kOpensslOk,
       valid,
       0,
       ""},
      {"indirect, her serial for Another CA",
       {R"("indirect": true, "entries": [{"serial": "alice", "issuer": "CN=Another CA"}])"},
       kOpensslOk,
       valid,
       0,
       ""},
      {"indirect, an entry for Another CA, then hers",
       {R"("indirect": true, "entries": [{"serial": 5, "issuer": "CN=Another CA"},
                                         {"serial": "alice", "issuer": "CN=ca"}])"},
       kOpensslRevoked,
       revoked,
       280,
       kRevokedText},
      {"indirect, Another CA's name carried on to her serial",
       {R"("indirect": true, "entries": [{"serial": 5, "issuer": "CN=Another CA"},
                                         {"serial": "alice"}])"},
       kOpensslOk,
       valid,
       0,
       ""},
      {"a full CRL at her point, which asks keyCompromise only",
       {""},
       kNoCrl,
       unknown,
       280,
       some_reasons,
       {"keyCompromise"}},
      {"full CRLs at two points that ask all reasons between them",
       {R"("point": "/p0")", R"("point": "/p1")"},
       kOpensslOk,
       valid,
       0,
       "",
       {"keyCompromise,CACompromise",
        "affiliationChanged,superseded,cessationOfOperation,certificateHold,privilegeWithdrawn,"
        "AACompromise"}},
      {"named for Another CA, signed by hers",
       {R"("issuer": "CN=Another CA")"},
       kNoCrl,
       unknown,
       280,
       not_the_cas},
      {"her entry removeFromCRL",
       {R"("entries": [{"serial": "alice", "reason": "remove_from_crl"}])"},
       kOpensslOk,
       valid,
       0,
       ""},
      {"on hold, then a delta CRL that takes her off",
       {R"("entries": [{"serial": "alice", "reason": "certificate_hold"}])",
        R"("number": 2, "delta": 1, "entries": [{"serial": "alice", "reason": "remove_from_crl"}])"},
       kOpensslRevoked,
       revoked,
       280,
       kRevokedText},
      {"a delta CRL alone, taking her off",
       {R"("number": 2, "delta": 1, "entries": [{"serial": "alice", "reason": "remove_from_crl"}])"},
       kNoCrl,
       unknown,
       280,
       "Failed to get a valid response from the CRL server: " + server_.Url("/p0")},
      {"indirect, by her point's CRL issuer, clean",
       {R"("signer": "crlsign", "indirect": true)"},
       kOpensslOk,
       valid,
       280,
       of_crlsign,
       {},
       "crlsign"},
      {"indirect, by her point's CRL issuer, listing her for her CA",
       {R"("signer": "crlsign", "indirect": true,
           "entries": [{"serial": 5, "issuer": "CN=Another CA"},
                       {"serial": "alice", "issuer": "CN=ca"}])"},
       kOpensslRevoked,
       revoked,
       280,
       of_crlsign,
       {},
       "crlsign"},
      {"indirect, by her point's CRL issuer, her serial for the CRL issuer itself",
       {R"("signer": "crlsign", "indirect": true, "entries": [{"serial": "alice"}])"},
       kOpensslOk,
       valid,
       280,
       of_crlsign,
       {},
       "crlsign"},
      {"indirect, by her point's CRL issuer, whose certificate lacks cRLSign",
       {R"("signer": "nocrlsign", "issuer": "CN=crlsign", "indirect": true)"},
       kOpensslPassesUnsuitable,
       unknown,
       280,
       of_crlsign,
       {},
       "nocrlsign"},
      {"indirect, by her point's CRL issuer, whose certificate no anchor vouches for",
       {R"("signer": "strangersign", "issuer": "CN=crlsign", "indirect": true)"},
       kNoCrlPath,
       unknown,
       280,
       of_crlsign,
       {},
       "strangersign"},
      // RFC 5280 sections 6.3.3 (f) and 6.1.3 (a)(3): the CRL issuer's path, its revocation too.
      {"indirect, by her point's CRL issuer, which the root's CRL does not list",
       {R"("signer": "crlsignp", "issuer": "CN=crlsign", "indirect": true)"},
       kOpensslOk,
       valid,
       280,
       of_crlsign,
       {},
       "crlsignp",
       R"("signer": "root", "entries": [{"serial": 5}])"},
      {"indirect, by her point's CRL issuer, which the root's CRL lists",
       {R"("signer": "crlsignp", "issuer": "CN=crlsign", "indirect": true)"},
       kNoCrlPath,
       unknown,
       280,
       of_crlsign,
       {},
       "crlsignp",
       R"("signer": "root", "entries": [{"serial": "crlsignp"}])"},
      {"indirect, by her point's CRL issuer, listing her, which the root's CRL lists",
       {R"("signer": "crlsignp", "issuer": "CN=crlsign", "indirect": true,
           "entries": [{"serial": "alice", "issuer": "CN=ca"}])"},
       kNoCrlPath,
       unknown,
       280,
       of_crlsign,
       {},
       "crlsignp",
       R"("signer": "root", "entries": [{"serial": "crlsignp"}])"},
      {"indirect, by her point's CRL issuer, whose own point gives nothing",
       {R"("signer": "crlsignp", "issuer": "CN=crlsign", "indirect": true)"},
       kNoCrlPath,
       unknown,
       280,
       of_crlsign,
       {},
       "crlsignp",
       ""},
      {"indirect, by her point's CRL issuer, whose own status is its own indirect CRL",
       {R"("signer": "crlsignself", "issuer": "CN=crlsign", "indirect": true)"},
       kNoCrlPath,
       unknown,
       280,
       of_crlsign,
       {},
       "crlsignself",
       R"("signer": "crlsignself", "issuer": "CN=crlsign", "indirect": true)"},
      // RFC 5280 section 6.3.3 (f): the CRL issuer's path ends at her own anchor.
      {"indirect, by a certificate of her point's CRL issuer under another trusted root",
       {R"("signer": "crlsignb", "issuer": "CN=crlsign", "indirect": true)"},
       kNoCrlPath,
       unknown,
       280,
       of_crlsign,
       {},
       "crlsignb",
       {},
       "rootb"},
      {"indirect, by another trusted root of her point's CRL issuer's name",
       {R"("signer": "crlroot", "issuer": "CN=crlsign", "indirect": true)"},
       kNoCrlPath,
       unknown,
       280,
       of_crlsign,
       {},
       "crlroot",
       {},
       "crlroot"},
      {"indirect, by her point's CRL issuer, an expired certificate of its key given first",
       {R"("signer": "crlsign", "indirect": true)"},
       kOpensslOk,
       valid,
       280,
       of_crlsign,
       {},
       "crlsignold crlsign"},
      {"by her point's CRL issuer, not marked indirect",
       {R"("signer": "crlsign")"},
       kNoCrl,
       unknown,
       280,
       not_the_cas,
       {},
       "crlsign"},
      {"indirect, named for Another CA, which her point does not name",
       {R"("issuer": "CN=Another CA", "indirect": true)"},
       kNoCrl,
       unknown,
       280,
       not_the_cas,
       {},
       "crlsign"},
  };
  pki_.Issue("crlsign", {KeyKind::kP256, "root", "keyUsage=critical,cRLSign\n"});
  // Of the same name, one of a root that is not trusted, and one with a key that may not sign CRLs.
  pki_.IssueCa("stranger");
  pki_.Issue("strangersign",
             {KeyKind::kP256, "stranger", "keyUsage=critical,cRLSign\n", "/CN=crlsign"});
  pki_.Issue("nocrlsign",
             {KeyKind::kP256, "root", "keyUsage=critical,digitalSignature\n", "/CN=crlsign"});
  // And two with a point of their own: one the root's CRL answers for, one whose CRL issuer is
  // itself.
  const std::string own_point = "[own]\nfullname=URI:" + server_.Url("/own") + "\n";
  pki_.Issue("crlsignp",
             {KeyKind::kP256, "root",
              "keyUsage=critical,cRLSign\ncrlDistributionPoints=own\n" + own_point, "/CN=crlsign"});
  pki_.Issue("crlsignself", {KeyKind::kP256, "root",
                             "keyUsage=critical,cRLSign\ncrlDistributionPoints=own\n" + own_point +
                                 "CRLissuer=dirName:self_name\n[self_name]\nCN=crlsign\n",
                             "/CN=crlsign"});
  // Of the same name under another root, which the verifier and openssl may trust too: a
  // certificate that it issued, and the root itself.
  pki_.IssueCa("rootb");
  pki_.Issue("crlsignb", {KeyKind::kP256, "rootb", "keyUsage=critical,cRLSign\n", "/CN=crlsign"});
  pki_.Issue("crlroot", {KeyKind::kP256, "", kCaExtensions, "/CN=crlsign"});
  // And an expired certificate of crlsign's key.
  pki_.Run("openssl req -new -key crlsign.key -subj /CN=crlsign | " + ShiftedClockPrefix("-2d") +
           "openssl x509 -req -days 1 -CA root.pem -CAkey root.key -extfile crlsign.ext "
           "-out crlsignold.pem");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> crl_issuers;
    for (size_t at = 0; at < c.crl_issuer.size();) {
      const size_t end = std::min(c.crl_issuer.find(' ', at), c.crl_issuer.size());
      crl_issuers.push_back(c.crl_issuer.substr(at, end - at));
      at = end + 1;
    }
    std::string names = "crlDistributionPoints=", sections, crl_files;
    for (size_t i = 0; i < c.crls.size(); ++i) {
      const std::string point = "p" + std::to_string(i);
      names += (i ? ",dp" : "dp") + std::to_string(i);
      sections += "[dp" + std::to_string(i) + "]\nfullname=URI:" + server_.Url("/" + point) + "\n";
      if (i < c.asks.size()) sections += "reasons=" + c.asks[i] + "\n";
      if (!c.crl_issuer.empty()) sections += "CRLissuer=dirName:crlsign_name\n";
    }
    if (!c.crl_issuer.empty()) sections += "[crlsign_name]\nCN=crlsign\n";
    pki_.Issue("alice", {KeyKind::kP256, "ca", kSignerExtensions + names + "\n" + sections});
    for (size_t i = 0; i < c.crls.size(); ++i) {
      const std::string point = "p" + std::to_string(i);
      pki_.Python(kCrlMaker, "{\"out\": \"" + point + "\", \"base\": \"" + server_.Url("") + "\"" +
                                 (c.crls[i].empty() ? "" : ", " + c.crls[i]) + "}");
      Serve("/" + point, pki_.Read(point));
      crl_files += " -CRLfile " + point + ".pem";
    }
    Serve("/own", "");
    if (c.root_crl && !c.root_crl->empty()) {
      pki_.Python(kCrlMaker,
                  "{\"out\": \"own\", \"base\": \"" + server_.Url("") + "\", " + *c.root_crl + "}");
      Serve("/own", pki_.Read("own"));
      crl_files += " -CRLfile own.pem";
    }
    const std::string crl_check = c.root_crl ? " -crl_check_all" : " -crl_check";
    if (c.root_crl && c.root_crl->find(R"("signer": "root")") == std::string::npos) {
      pki_.Python(kCrlMaker, R"({"out": "rootca", "signer": "root", "only_ca": true})");
      crl_files += " -CRLfile rootca.pem";
    }
    std::string untrusted;
    for (const std::string& name : crl_issuers) untrusted += " -untrusted " + name + ".pem";
    pki_.Write(
        "anchors.pem",
        pki_.Read("root.pem") + (c.also_trusted.empty() ? "" : pki_.Read(c.also_trusted + ".pem")));
    const CommandResult openssl = pki_.Try("openssl verify" + crl_check +
                                           " -extended_crl -CAfile anchors.pem -untrusted ca.pem" +
                                           untrusted + crl_files + " alice.pem 2>&1");
    EXPECT_NE(openssl.out.find(c.openssl), std::string::npos) << openssl.out;
    EXPECT_EQ(openssl.exit_code == 0,
              c.openssl == kOpensslOk || c.openssl == kOpensslPassesUnsuitable)
        << openssl.out;
    const bool openssl_clears = openssl.exit_code == 0 && c.openssl == kOpensslOk;

    const std::string signed_document = SignAsAlice(pfNone);
    ASSERT_FALSE(signed_document.empty()) << last_sign_error_;
    Verifier verifier;
    Verify(verifier);
    if (!c.also_trusted.empty()) verifier.Trust(pki_, c.also_trusted);
    verifier.Set(VM_VERIFY_REVOCATION_CHECK, rcAnyCRL);
    verifier.Set(VM_VERIFY_KNOWN_CERT_COUNT, 1 + static_cast<int>(crl_issuers.size()));
    for (size_t i = 0; i < crl_issuers.size(); ++i) {
      verifier.Set(VM_VERIFY_KNOWN_CERT + VM_CERT_ENCODED, pki_.Read(crl_issuers[i] + ".pem"),
                   static_cast<int>(i) + 1);
    }
    std::string text;
    verifier.on_event = [&](int event, void** argv, int*) {
      if (event == VM_EVENT_ERROR) text += static_cast<const char*>(argv[1]);
      return 0;
    };
    server_.ResetCount();
    ASSERT_EQ(verifier.Verify(signed_document), 0) << verifier.error();
    // Her points and the CRL issuer's own are each asked once: the CRL issuer's check validates no
    // CRL issuer in turn, its own neither.
    if (c.root_crl) {
      EXPECT_EQ(server_.requests(), static_cast<int>(c.crls.size()) + 1);
    }
    const Verdict verdict(verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_RESULT),
                          verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_DETAILS));
    EXPECT_EQ(verdict, c.verdict) << text;
    if (c.check_text == some_reasons) {
      EXPECT_NE(text.find("cover only some of the reasons for revocation."), std::string::npos)
          << text;
    }

    Component mgr(kCertMgr);
    mgr.LoadCertificate(VM_CERTMGR_CERT, cstPEMKeyBlob,
                        pki_.Read("alice.pem") + pki_.Read("ca.pem"));
    const int check_code = mgr.Do(VM_CERTMGR_DO_CHECK_CRL);
    EXPECT_EQ(check_code, c.check_code);
    EXPECT_EQ(mgr.error(), c.check_text);
    if (c.crl_issuer == "strangersign") {
      EXPECT_NE(text.find("is an indirect CRL of CN=crlsign, the CRL issuer that the certificate's "
                          "distribution point names, whose own certificate was not found or does "
                          "not validate to a trust anchor"),
                std::string::npos)
          << text;
    }
    if (c.root_crl) {
      // What the CRL issuer's own check found is said of the CRL issuer, not of her.
      EXPECT_EQ(text.find("The certificate was revoked."), std::string::npos) << text;
      const bool listed = c.root_crl->find(R"("serial": "crlsignp")") != std::string::npos;
      EXPECT_EQ(text.find("The certificate of the CRL issuer CN=crlsign or of its issuer is "
                          "revoked.") != std::string::npos,
                listed)
          << text;
      EXPECT_EQ(text.find("The revocation of the certificate of the CRL issuer CN=crlsign or of "
                          "its issuer was not established.") != std::string::npos,
                c.verdict == unknown && !listed)
          << text;
    }
    // Each path passes a certificate where openssl does, and only there, short of checkCRL with
    // a CRL issuer's CRL.
    EXPECT_EQ(verdict == valid, openssl_clears);
    EXPECT_EQ(check_code == 0, openssl_clears && c.crl_issuer.empty());
    std::printf("  %-58s openssl: %-30s PDFVerify: %d/%d  checkCRL: %d\n", c.name,
                c.openssl.c_str(), verdict.first, verdict.second, check_code);
  }
}

/// Appends to a PDF an incremental update whose catalog gains a DSS that holds one certificate: its
/// input names the PDF, the certificate's DER and the output.
constexpr const char* kSlipCertificate = R"(
import re, sys, pikepdf
source, certificate, out = sys.stdin.read().split()
data = open(source, 'rb').read()
pdf = pikepdf.open(source)
root = pdf.trailer.Root
size = int(pdf.trailer.Size)
catalog = root.unparse(resolved=True).rstrip()[:-2] + b' /DSS %d 0 R >>' % size
der = open(certificate, 'rb').read()
bodies = [(root.objgen[0], catalog), (size, b'<< /Certs [%d 0 R] >>' % (size + 1)),
          (size + 1, b'<< /Length %d >>\nstream\n' % len(der) + der + b'\nendstream')]
update, offsets = b'\n', {}
for number, body in bodies:
    offsets[number] = len(data) + len(update)
    update += b'%d 0 obj\n' % number + body + b'\nendobj\n'
xref = len(data) + len(update)
update += b'xref\n'
for number in sorted(offsets):
    update += b'%d 1\n%010d 00000 n \n' % (number, offsets[number])
prev = int(re.findall(rb'startxref\s+(\d+)', data)[-1])
update += b'trailer\n<< /Size %d /Root %d 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n' % (
    size + 2, root.objgen[0], prev, xref)
open(out, 'wb').write(data + update)
)";

// alice's point names the CRL issuer CN=crlsign, whose indirect CRL is clean. Signed by crlsign
// of her root, it clears her: the verifier where every CRL point or any must answer, and her
// B-LT signing, which carries crlsign and its status into the DSS, so that the file verifies
// offline as it did online. Signed by a crlsign of another root that both trust, it clears no one
// (openssl: "CRL path validation error"), also when that certificate is slipped into her document
// by the signer's update, and her B-LT signing refuses.
TEST_F(Revocation, AnIndirectCrlCountsOnlyUnderTheSignersOwnAnchor) {
  pki_.IssueCa("rootb");
  const std::string own_point =
      "crlDistributionPoints=own\n[own]\nfullname=URI:" + server_.Url("/own") + "\n";
  pki_.Issue("crlsign",
             {KeyKind::kP256, "root", "keyUsage=critical,cRLSign\n" + own_point, "/CN=crlsign"});
  pki_.Issue("crlsignb",
             {KeyKind::kP256, "rootb", "keyUsage=critical,cRLSign\n" + own_point, "/CN=crlsign"});
  IssueAlice("crlDistributionPoints=dp\n[dp]\nfullname=URI:" + server_.Url("/p") +
             "\nCRLissuer=dirName:crlsign_name\n[crlsign_name]\nCN=crlsign\n");
  pki_.Python(kCrlMaker, R"({"out": "rootcrl", "signer": "root"})");
  pki_.Python(kCrlMaker, R"({"out": "rootbcrl", "signer": "rootb"})");
  pki_.Write("anchors.pem", pki_.Read("root.pem") + pki_.Read("rootb.pem"));
  signer_trusted_ = {"root", "rootb"};
  update_ = true;

  const struct {
    const char* name;
    const char* crl_issuer;
    const char* issuer_root;
    bool clears;
  } kCases[] = {
      {"under her root", "crlsign", "root", true},
      {"under another trusted root", "crlsignb", "rootb", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    pki_.Python(kCrlMaker, "{\"out\": \"p\", \"signer\": \"" + std::string(c.crl_issuer) +
                               "\", \"issuer\": \"CN=crlsign\", \"indirect\": true}");
    Serve("/p", pki_.Read("p"));
    Serve("/own", pki_.Read(std::string(c.issuer_root) == "root" ? "rootcrl" : "rootbcrl"));
    const CommandResult openssl = pki_.Try(
        std::string("openssl verify -crl_check -extended_crl -CAfile anchors.pem -untrusted ") +
        "ca.pem -untrusted " + c.crl_issuer + ".pem -CRLfile p.pem alice.pem 2>&1");
    EXPECT_EQ(openssl.exit_code == 0, c.clears) << openssl.out;
    if (!c.clears) {
      EXPECT_NE(openssl.out.find("CRL path validation error"), std::string::npos) << openssl.out;
    }

    // Online, the CRL issuer's certificate known to the verifier, or slipped into her document
    // by the update of a signer that knows it and judges nothing.
    update_ = false;
    const std::string plain = SignAsAlice(pfNone, vpNone);
    update_ = true;
    ASSERT_FALSE(plain.empty()) << last_sign_error_;
    pki_.Write("plain.pdf", plain);
    pki_.Write("slip.der", pki_.Der(c.crl_issuer));
    pki_.Python(kSlipCertificate, "plain.pdf slip.der slipped.pdf");
    const std::string slipped = pki_.Read("slipped.pdf");
    for (const int mode : {rcAllCRL, rcAnyCRL}) {
      for (const bool known : {true, false}) {
        SCOPED_TRACE(std::to_string(mode) + (known ? ", known" : ", slipped in"));
        Verifier verifier;
        Verify(verifier);
        verifier.Trust(pki_, "rootb");
        verifier.Set(VM_VERIFY_REVOCATION_CHECK, mode);
        if (known) {
          verifier.Set(VM_VERIFY_KNOWN_CERT_COUNT, 2);
          verifier.Set(VM_VERIFY_KNOWN_CERT + VM_CERT_ENCODED,
                       pki_.Read(std::string(c.crl_issuer) + ".pem"), 1);
        }
        ASSERT_EQ(verifier.Verify(known ? plain : slipped), 0) << verifier.error();
        EXPECT_EQ(verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_RESULT),
                  c.clears ? cvrValid : cvrCantBeEstablished);
      }
    }

    // Her B-LT signing judges the chain as the verifier does; what it embeds serves offline.
    signer_known_ = {"ca", c.crl_issuer};
    const std::string long_term = SignAsAlice(pfBaselineLT, vpFull);
    signer_known_ = {"ca"};
    EXPECT_EQ(long_term.empty(), !c.clears) << last_sign_error_;
    if (long_term.empty()) continue;
    ExpectOfflineVerdict(long_term, {"root"}, {}, cvrValid);
  }
}

// Trusted lists list issuing CAs, so alice's CA may be trusted beside her root: each trusted link
// of her chain anchors a path for her, and an indirect CRL of a crlsign that her root certified
// clears her, or condemns her when it lists her, under either trust, as openssl has it; her B-LT
// signing carries what the verifier then needs offline. A crlsign of another trusted root speaks
// for her neither way.
TEST_F(Revocation, AnIndirectCrlCountsUnderEveryTrustedLinkOfTheSignersChain) {
  pki_.IssueCa("rootb");
  const std::string own_point =
      "crlDistributionPoints=own\n[own]\nfullname=URI:" + server_.Url("/own") + "\n";
  pki_.Issue("crlsign",
             {KeyKind::kP256, "root", "keyUsage=critical,cRLSign\n" + own_point, "/CN=crlsign"});
  pki_.Issue("crlsignb",
             {KeyKind::kP256, "rootb", "keyUsage=critical,cRLSign\n" + own_point, "/CN=crlsign"});
  IssueAlice("crlDistributionPoints=dp\n[dp]\nfullname=URI:" + server_.Url("/p") +
             "\nCRLissuer=dirName:crlsign_name\n[crlsign_name]\nCN=crlsign\n");
  pki_.Python(kCrlMaker, R"({"out": "rootcrl", "signer": "root"})");
  pki_.Python(kCrlMaker, R"({"out": "rootbcrl", "signer": "rootb"})");

  const std::string plain = SignAsAlice(pfNone, vpNone);
  ASSERT_FALSE(plain.empty()) << last_sign_error_;

  enum Outcome { kClears, kRevokes, kCountsForNothing };
  const struct {
    const char* name;
    const char* crl_issuer;
    const char* issuer_root;
    bool lists_alice;
    Outcome outcome;
  } kCases[] = {
      {"clean, under her root", "crlsign", "root", false, kClears},
      {"listing her, under her root", "crlsign", "root", true, kRevokes},
      {"clean, under another trusted root", "crlsignb", "rootb", false, kCountsForNothing},
      {"listing her, under another trusted root", "crlsignb", "rootb", true, kCountsForNothing},
  };
  const std::vector<std::vector<std::string>> kTrusts = {{"root", "rootb"},
                                                         {"ca", "root", "rootb"}};
  for (const std::vector<std::string>& trusted : kTrusts) {
    std::string anchors;
    for (const std::string& name : trusted) anchors += pki_.Read(name + ".pem");
    pki_.Write("anchors.pem", anchors);
    signer_trusted_ = trusted;
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (trusted.size() == 3 ? ", her CA trusted" : ""));
      const std::string entries =
          c.lists_alice ? R"(, "entries": [{"serial": "alice", "issuer": "CN=ca"}])" : "";
      pki_.Python(kCrlMaker, "{\"out\": \"p\", \"signer\": \"" + std::string(c.crl_issuer) +
                                 "\", \"issuer\": \"CN=crlsign\", \"indirect\": true" + entries +
                                 "}");
      Serve("/p", pki_.Read("p"));
      Serve("/own", pki_.Read(std::string(c.issuer_root) == "root" ? "rootcrl" : "rootbcrl"));
      const CommandResult openssl = pki_.Try(
          std::string("openssl verify -crl_check -extended_crl -CAfile anchors.pem -untrusted ") +
          "ca.pem -untrusted " + c.crl_issuer + ".pem -CRLfile p.pem alice.pem 2>&1");
      EXPECT_EQ(openssl.exit_code == 0, c.outcome == kClears) << openssl.out;
      EXPECT_EQ(openssl.out.find("certificate revoked") != std::string::npos, c.outcome == kRevokes)
          << openssl.out;

      const int expected = c.outcome == kClears    ? cvrValid
                           : c.outcome == kRevokes ? cvrInvalid
                                                   : cvrCantBeEstablished;
      for (const int mode : {rcAllCRL, rcAnyCRL}) {
        SCOPED_TRACE(mode);
        Verifier verifier;
        for (const std::string& name : trusted) verifier.Trust(pki_, name);
        verifier.Config("CacheRevocationInfo=false");
        verifier.Set(VM_VERIFY_REVOCATION_CHECK, mode);
        verifier.Set(VM_VERIFY_KNOWN_CERT_COUNT, 2);
        verifier.Set(VM_VERIFY_KNOWN_CERT + VM_CERT_ENCODED, pki_.Read("ca.pem"), 0);
        verifier.Set(VM_VERIFY_KNOWN_CERT + VM_CERT_ENCODED,
                     pki_.Read(std::string(c.crl_issuer) + ".pem"), 1);
        std::string text;
        verifier.on_event = [&](int event, void** argv, int*) {
          if (event == VM_EVENT_ERROR) text += static_cast<const char*>(argv[1]);
          return 0;
        };
        ASSERT_EQ(verifier.Verify(plain), 0) << verifier.error();
        EXPECT_EQ(verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_RESULT), expected) << text;
        EXPECT_EQ(verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_DETAILS) & VM_CHAIN_REVOKED,
                  c.outcome == kRevokes ? VM_CHAIN_REVOKED : 0);
      }

      // Her B-LT signing judges the chain as the verifier does; what it embeds serves offline.
      signer_known_ = {"ca", c.crl_issuer};
      update_ = true;
      const std::string long_term = SignAsAlice(pfBaselineLT, vpFull);
      update_ = false;
      signer_known_ = {"ca"};
      EXPECT_EQ(long_term.empty(), c.outcome != kClears) << last_sign_error_;
      if (long_term.empty()) continue;
      ExpectOfflineVerdict(long_term, trusted, {}, cvrValid);
    }
  }
}

// An entry of an indirect CRL names its certificate's issuer in a certificateIssuer, which is
// compared as RFC 5280 section 7.1 compares names, after the preparation of RFC 4518: full case
// folding and NFKC. A listing under any writing of alice's CA's name revokes her in every path:
// the verifier where every CRL point or any must answer, her B-LT signing, which refuses, and
// the B-LT file that a host let her sign, offline; a listing under another name clears her.
// openssl folds ASCII alone and does not normalize, so it clears her under every writing that
// differs from her CA's octets; there the RFC is the bar, and where the names differ openssl is
// the reference.
TEST_F(Revocation, AListingUnderAnyWritingOfHerCasNameRevokes) {
  using Verdict = std::pair<int, int>;
  const Verdict valid(cvrValid, 0), revoked(cvrInvalid, VM_CHAIN_REVOKED);
  const std::string own_point =
      "crlDistributionPoints=own\n[own]\nfullname=URI:" + server_.Url("/own") + "\n";
  pki_.Issue("crlsign",
             {KeyKind::kP256, "root", "keyUsage=critical,cRLSign\n" + own_point, "/CN=crlsign"});

  const struct {
    const char* name;
    /// Her CA's common name, in UTF-8, and the certificateIssuer's, in JSON.
    std::string ca, entry;
    bool listed;
    /// Whether openssl finds her listed too: where the entry holds her CA's name as written.
    bool openssl_revokes = false;
  } kCases[] = {
      {"as written", "Wurzel \xC3\x84", "Wurzel \\u00C4", true, true},
      {"NFD", "Wurzel \xC3\x84", "Wurzel A\\u0308", true},
      {"NFD of another letter", "Wurzel \xC3\x84", "Wurzel O\\u0308", false},
      {"fullwidth", "ROOT A", "\\uFF32\\uFF2F\\uFF2F\\uFF34 \\uFF21", true},
      {"fullwidth, another letter", "ROOT A", "\\uFF32\\uFF2F\\uFF2F\\uFF34 \\uFF22", false},
      {"a ligature", "Effort Root", "E\\uFB00ort Root", true},
      {"another ligature", "Effort Root", "E\\uFB01ort Root", false},
      {"Latin Extended-B in the other case", "\xC8\x98tefan SRL", "\\u0219tefan srl", true},
      {"S with cedilla for S with comma below", "\xC8\x98tefan SRL", "\\u015Ftefan srl", false},
      {"Vietnamese in the other case", "\xC6\xAFu Root", "\\u01B0u root", true},
      {"Vietnamese, u without its horn", "\xC6\xAFu Root", "uu root", false},
      {"Cyrillic past U+04BF in the other case", "\xD3\x90 Root", "\\u04D1 root", true},
      {"Cyrillic, a with diaeresis for a with breve", "\xD3\x90 Root", "\\u04D3 root", false},
      // RFC 4518 defines no preparation of U+31350 (after the tables' Unicode), private use or a
      // noncharacter, and leaves such a match undefined: a listing fails closed, so an entry that
      // is her CA's name once they are left out revokes her too.
      {"a new character, in capitals", "Root \xF0\xB1\x8D\x90 A", "ROOT \\ud884\\udf50 A", true,
       true},
      {"a new character, left out", "Root \xF0\xB1\x8D\x90 A", "Root A", true},
      {"a new character, another letter", "Root \xF0\xB1\x8D\x90 A", "ROOT \\ud884\\udf50 B",
       false},
      {"private use, in capitals", "Root \xEE\x80\x80 A", "ROOT \\ue000 A", true, true},
      {"private use, a noncharacter for it", "Root \xEE\x80\x80 A", "Root \\ufdd0 A", true},
      {"private use, another letter", "Root \xEE\x80\x80 A", "ROOT \\ue000 B", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    pki_.Issue("ca", {KeyKind::kP256, "root", kCaExtensions, "/CN=" + c.ca});
    pki_.Issue("alice", {KeyKind::kP256, "ca",
                         kSignerExtensions +
                             "crlDistributionPoints=dp\n[dp]\nfullname=URI:" + server_.Url("/p") +
                             "\nCRLissuer=dirName:crlsign_name\n[crlsign_name]\nCN=crlsign\n"});
    pki_.Python(kCrlMaker, R"({"out": "p", "signer": "crlsign", "indirect": true, "entries": [
                               {"serial": 5, "issuer": "CN=Another CA"},
                               {"serial": "alice", "issuer": "CN=)" +
                               c.entry + "\"}]}");
    Serve("/p", pki_.Read("p"));
    pki_.Python(kCrlMaker, R"({"out": "rootcrl", "signer": "root"})");
    Serve("/own", pki_.Read("rootcrl"));
    const Verdict expected = c.listed ? revoked : valid;

    const CommandResult openssl = pki_.Try(
        "openssl verify -crl_check -extended_crl -CAfile root.pem -untrusted ca.pem "
        "-untrusted crlsign.pem -CRLfile p.pem alice.pem 2>&1");
    EXPECT_EQ(openssl.exit_code != 0, c.openssl_revokes) << openssl.out;
    if (c.openssl_revokes) {
      EXPECT_NE(openssl.out.find("certificate revoked"), std::string::npos) << openssl.out;
    }

    const std::string plain = SignAsAlice(pfNone);
    ASSERT_FALSE(plain.empty()) << last_sign_error_;
    Verdict online;
    for (const int mode : {rcAllCRL, rcAnyCRL}) {
      SCOPED_TRACE(mode);
      Verifier verifier;
      Verify(verifier);
      verifier.Set(VM_VERIFY_REVOCATION_CHECK, mode);
      verifier.Set(VM_VERIFY_KNOWN_CERT_COUNT, 2);
      verifier.Set(VM_VERIFY_KNOWN_CERT + VM_CERT_ENCODED, pki_.Read("crlsign.pem"), 1);
      ASSERT_EQ(verifier.Verify(plain), 0) << verifier.error();
      online = Verdict(verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_RESULT),
                       verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_DETAILS));
      EXPECT_EQ(online, expected);
    }

    signer_known_ = {"ca", "crlsign"};
    update_ = true;
    const std::string long_term = SignAsAlice(pfBaselineLT, vpFull);
    EXPECT_EQ(long_term.empty(), c.listed) << last_sign_error_;
    if (c.listed) {
      EXPECT_NE(last_sign_error_.find("Details: [revoked]"), std::string::npos) << last_sign_error_;
    }
    const std::string overlooked =
        c.listed ? SignAsAlice(pfBaselineLT, vpFull, /*overlook_revocation=*/true) : long_term;
    signer_known_ = {"ca"};
    update_ = false;
    ASSERT_FALSE(overlooked.empty()) << last_sign_error_;
    ExpectOfflineVerdict(overlooked, {"root"}, {}, expected.first, expected.second);
    std::printf("  %-48s openssl: %-8s PDFVerify: %d/%d\n", c.name,
                openssl.exit_code == 0 ? "OK" : "revoked", online.first, online.second);
  }
}

// Two CRLs of alice's CA at her two points, both carried by her document, in the DSS or in the
// signature, are read as openssl reads them: offline, and where every point must answer, CRLs that
// split the reasons clear her together and a listing in either condemns her; of two CRLs of one
// scope the newer answers.
TEST_F(Revocation, TheDocumentsCrlsAreReadTogetherAsOpensslReadsThem) {
  const std::string first = R"("reasons": ["key_compromise", "ca_compromise"])",
                    second = R"("reasons": ["affiliation_changed", "superseded",
                                 "cessation_of_operation", "certificate_hold",
                                 "privilege_withdrawn", "aa_compromise"])",
                    on_hold = R"("entries": [{"serial": "alice", "reason": "certificate_hold"}])";
  const struct {
    const char* name;
    std::string a, b;
    bool revoked;
  } kCases[] = {
      {"reasons split between them", first, second, false},
      {"reasons split, the second lists her", first, second + ", " + on_hold, true},
      {"one scope, the older lists her", R"("age": 2, )" + on_hold, R"("age": 1)", false},
  };
  struct Placement {
    const char* name;
    int profile;
    int type;
  };
  update_ = true;
  IssueAlice(TwoPoints());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const auto& [path, members] : {std::pair("a", c.a), std::pair("b", c.b)}) {
      pki_.Python(kCrlMaker, "{\"out\": \"" + std::string(path) + "\", \"base\": \"" +
                                 server_.Url("/") + "\", \"point\": \"" + path + "\", " + members +
                                 "}");
      Serve(std::string("/") + path, pki_.Read(path));
    }
    const CommandResult openssl = pki_.Try(
        "openssl verify -crl_check -extended_crl -CAfile root.pem -untrusted ca.pem "
        "-CRLfile a.pem -CRLfile b.pem alice.pem 2>&1");
    EXPECT_EQ(openssl.exit_code != 0, c.revoked) << openssl.out;
    EXPECT_EQ(openssl.out.find("certificate revoked") != std::string::npos, c.revoked)
        << openssl.out;

    for (const Placement& placement : {Placement{"in the DSS", pfBaselineLT, stAdvanced},
                                       Placement{"in the signature", pfNone, stLegacy}}) {
      SCOPED_TRACE(placement.name);
      // Her signing, which asks both points, finds any listing and lets it stand.
      const std::string document = SignAsAlice(placement.profile, vpFull, true, placement.type);
      ASSERT_FALSE(document.empty()) << last_sign_error_;
      ExpectOfflineVerdict(document, {"root"}, {"ca"}, c.revoked ? cvrInvalid : cvrValid,
                           c.revoked ? VM_CHAIN_REVOKED : 0);
    }
  }
}

// CertMgr takes no setting for the TLS trust of an https point's server, which is the system's
// CA bundle: beside a clean http point, a clean https point whose server another root vouches
// for fails the check, and the text says why.
TEST_F(Revocation, CertMgrSaysThatAnHttpsPointsServerIsNotTrusted) {
  pki_.IssueCa("tls-root");
  pki_.Issue("tls-server", {KeyKind::kP256, "tls-root",
                            "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n"});
  const int port = FreePort();
  PeerProcess web;
  std::string why;
  ASSERT_TRUE(
      web.StartOnPort(OpensslWwwServer(pki_, port, "tls-server", "", {}), pki_.path(), port, why))
      << why;
  const std::string https_point = "https://127.0.0.1:" + std::to_string(port) + "/clean.crl";
  IssueAlice("crlDistributionPoints=URI:" + server_.Url("/clean") + ",URI:" + https_point + "\n");
  pki_.Write("clean.crl", clean_);

  Component mgr(kCertMgr);
  mgr.LoadCertificate(VM_CERTMGR_CERT, cstPEMKeyBlob, pki_.Read("alice.pem") + pki_.Read("ca.pem"));
  server_.ResetCount();
  EXPECT_EQ(mgr.Do(VM_CERTMGR_DO_CHECK_CRL), 280);
  EXPECT_EQ(mgr.error(),
            "Failed to get a valid response from the CRL server: " + https_point +
                " (the server's certificate is not trusted by the system's CA bundle)");
  EXPECT_EQ(server_.requests(), 1);
}

// One exchange of CertMgr's checks has 10 seconds: a point that never answers fails the check
// by then, named.
TEST_F(Revocation, CertMgrWaitsTenSecondsForAPointThatNeverAnswers) {
  IssueAlice(CrlPoint(server_.Url("/silent")));
  server_.Set(Source::kServe, Source::kStall);
  Component mgr(kCertMgr);
  mgr.LoadCertificate(VM_CERTMGR_CERT, cstPEMKeyBlob, pki_.Read("alice.pem") + pki_.Read("ca.pem"));
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(mgr.Do(VM_CERTMGR_DO_CHECK_CRL), 280);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(mgr.error(),
            "Failed to get a valid response from the CRL server: " + server_.Url("/silent"));
  EXPECT_GE(seconds, 9.5);
  EXPECT_LT(seconds, 15.0);
  std::printf("  a silent point: %.2f s\n", seconds);
}

}  // namespace
}  // namespace vellumark::test
