#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

#include "components/form/form_engine.h"
#include "fixtures.h"
#include "support/tools.h"
#include "support/web_peers.h"

namespace vellumark::test {
namespace {

/// One signature as pyHanko judges it: its name=value words.
using Verdict = std::map<std::string, std::string>;

/// The library and pyHanko, an independent PAdES validator, each judging what the other signed, on
/// a loopback PKI: a time-stamp authority and CRLs behind Python's http.server, `openssl ocsp` as
/// the responder. pyHanko stands in the folder that VELLUMARK_JUDGES names.
class PadesJudge : public SigningTest {
 protected:
  void SetUp() override {
    const char* judges = std::getenv("VELLUMARK_JUDGES");
    struct stat folder {};
    if (!judges || !*judges || stat(judges, &folder) != 0) {
      PEER_MISSING("VELLUMARK_JUDGES names no folder of pyHanko");
    }
    judges_ = judges;
    if (pki_.Try(Judge("--help")).exit_code != 0)
      PEER_MISSING("pyHanko or its packages are missing");

    std::string why;
    if (!StartWebPeer(web_, pki_.path(), {"FILES_DIR=" + pki_.path(), "TSA_NAME=tsa"}, why)) {
      PEER_MISSING(why);
    }
    const std::string web = "http://127.0.0.1:" + std::to_string(web_.port());
    tsa_url_ = web + "/tsa";
    const int ocsp_port = FreePort();
    const std::string ocsp_url = "http://127.0.0.1:" + std::to_string(ocsp_port) + "/";

    const std::string crl = CrlPoint(web + "/file/root.crl");
    pki_.IssueCa("root");
    pki_.Issue("ca", {KeyKind::kP256, "root", kCaExtensions + crl});
    pki_.Issue("tsa", {KeyKind::kP256, "root", kTsaExtensions + crl});
    for (const auto& [name, key] : kSigners) {
      pki_.Issue(name, {key, "ca", kSignerExtensions + OcspPoint(ocsp_url)});
      pki_.SetStatus("ca", name);
    }
    pki_.SetStatus("root", "ca");
    pki_.SetStatus("root", "tsa");
    pki_.Write("root.crl", pki_.Crl("root"));
    pki_.WriteTsaConfig();
    if (!StartOcspResponder(ocsp_, pki_, ocsp_port, why)) PEER_MISSING(why);
    Trust(signer_);
    Trust(verifier_);
    SignAsAlice(signer_, tsa_url_);
  }

  std::string Judge(const std::string& arguments) const {
    return "VELLUMARK_JUDGES='" + judges_ +
           "' /usr/bin/python3 " VELLUMARK_SOURCE_DIR "/tests/components/pades_judge.py " +
           arguments;
  }

  void SignAs(const std::string& name) {
    Load(signer_.settings().signing.signing_cert,
         pki_.Read(name + ".key") + pki_.Read(name + ".pem"));
  }

  /// pyHanko's verdict on each signature of the document, at `level` ("none", "pades" or
  /// "pades-lta"), offline unless `online`.
  std::vector<Verdict> Validate(const std::string& level, const std::string& password = "",
                                bool online = false) {
    pki_.Write("judged.pdf", document_);
    const CommandResult result =
        pki_.Try(Judge("validate judged.pdf root.pem --level " + level + " --password '" +
                       password + "'" + (online ? " --online" : "")));
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    std::vector<Verdict> verdicts;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
      Verdict& verdict = verdicts.emplace_back();
      verdict["line"] = line;
      const size_t error = line.find(" error=");
      if (error != std::string::npos) {
        verdict["error"] = line.substr(error + 7);
        line.resize(error);
      }
      std::istringstream words(line);
      for (std::string word; words >> word;) {
        const size_t equals = word.find('=');
        verdict[word.substr(0, equals)] = word.substr(equals + 1);
      }
    }
    return verdicts;
  }

  /// Has pyHanko sign the document with `arguments` after the certificate files of `name`.
  void PyhankoSigns(const std::string& name, const std::string& arguments) {
    pki_.Write("in.pdf", document_);
    const CommandResult result = pki_.Try(Judge("sign in.pdf out.pdf " + name + ".key " + name +
                                                ".pem ca.pem --root root.pem " + arguments));
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    document_ = pki_.Read("out.pdf");
  }

  const std::vector<SignatureRecord>& VerifyAll(bool offline, const std::string& password = "") {
    verifier_.settings().network.offline_mode = offline;
    verifier_.settings().encryption.password = password;
    verifier_.settings().document.input_data = std::make_shared<ByteString>(document_);
    EXPECT_OK(verifier_.Verify()) << verifier_.last_error_text().view();
    return verifier_.records().signatures;
  }

  /// Replaces the document by a form that pyHanko wrote, with a text field "Name", a check box
  /// "Agreed" and a combo box "City", so that its judgement of a fill is of our changes alone.
  void MakeForm() {
    pki_.Write("plain.pdf", document_);
    ASSERT_EQ(pki_.Try(Judge("make-form plain.pdf form.pdf")).exit_code, 0);
    document_ = pki_.Read("form.pdf");
  }

  /// Has PDFForm set the value of one field, in a revision of its own.
  void Fill(std::string_view name, std::string_view value) {
    PdfFormEngine form;
    form.settings().document.input_data = std::make_shared<ByteString>(document_);
    form.settings().document.enforce_pdfa = false;
    ASSERT_OK(form.Open()) << form.last_error_text().view();
    const int index = form.FindField(name);
    ASSERT_GE(index, 0);
    form.field(index).SetValue(value);
    ASSERT_OK(form.Close()) << form.last_error_text().view();
    document_ = form.settings().document.output_data.view();
  }

  static void ExpectTrusted(const Verdict& verdict) {
    SCOPED_TRACE(verdict.at("line"));
    EXPECT_EQ(verdict.at("intact"), "True");
    EXPECT_EQ(verdict.at("valid"), "True");
    EXPECT_EQ(verdict.at("trusted"), "True");
    EXPECT_EQ(verdict.at("bottom_line"), "True");
  }

  static constexpr std::pair<const char*, KeyKind> kSigners[] = {
      {"alice", KeyKind::kP256}, {"pat", KeyKind::kP384}, {"rita", KeyKind::kRsa}};

  std::string judges_;
  PeerProcess web_;
  PeerProcess ocsp_;
  std::string tsa_url_;
};

TEST_F(PadesJudge, TrustsWhatTheLibrarySigns) {
  const struct {
    const char* signer;
    const char* hash;
    int type;
    int profile;
    bool invisible;
    const char* level;
  } kCases[] = {
      {"rita", "SHA256", stLegacy, pfNone, false, "none"},
      {"alice", "SHA256", stLegacy, pfNone, true, "none"},
      {"alice", "SHA256", stAdvanced, pfBaselineB, false, "none"},
      {"pat", "SHA512", stAdvanced, pfBaselineB, true, "none"},
      {"rita", "SHA512", stAdvanced, pfBaselineT, false, "none"},
      {"pat", "SHA256", stAdvanced, pfBaselineT, true, "none"},
      {"alice", "SHA256", stAdvanced, pfBaselineLT, false, "pades"},
      {"rita", "SHA256", stAdvanced, pfBaselineLT, true, "pades"},
      {"pat", "SHA512", stAdvanced, pfBaselineLTA, false, "pades-lta"},
      {"rita", "SHA256", stAdvanced, pfBaselineLTA, true, "pades-lta"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.signer) + " " + c.hash + " " + std::to_string(c.profile) +
                 (c.invisible ? " invisible" : " visible"));
    document_ = ReadFile(VELLUMARK_SOURCE_DIR "/examples/agreement.pdf");
    SignAs(c.signer);
    SigningSettings& signing = signer_.settings().signing;
    signing.type = c.type;
    signing.profile = c.profile;
    signing.hash_algorithm = c.hash;
    signer_.settings().widget.invisible = c.invisible;
    signer_.settings().timestamp.server = c.profile >= pfBaselineT ? tsa_url_ : "";
    ASSERT_APPLIES(Sign);
    // B-LT writes what it fetched in an update; B-LTA also a document time-stamp over that.
    if (c.profile == pfBaselineLT) signer_.settings().timestamp.server.Clear();
    if (c.profile >= pfBaselineLT) {
      ASSERT_APPLIES(Update);
    }

    // Offline where the document carries the revocation answers, else both fetch them.
    const bool online = c.profile < pfBaselineLT;
    const std::vector<Verdict> verdicts = Validate(c.level, "", online);
    ASSERT_EQ(verdicts.size(), c.profile == pfBaselineLTA ? 2u : 1u);
    ExpectTrusted(verdicts[0]);
    EXPECT_EQ(verdicts[0].at("timestamped"), c.profile >= pfBaselineT ? "True" : "False");
    EXPECT_EQ(verdicts[0].at("coverage"),
              c.profile >= pfBaselineLT ? "ENTIRE_REVISION" : "ENTIRE_FILE");
    if (c.profile == pfBaselineLTA) {
      EXPECT_EQ(verdicts[1].at("kind"), "DocTimeStamp");
    }
    // What the library claims of its own signature.
    const SignatureRecord& record = VerifyAll(!online).at(0);
    EXPECT_EQ(record.validation_result, svrValid);
    EXPECT_EQ(record.chain_validation_result, cvrValid);
    EXPECT_EQ(record.profile, c.profile);
  }
}

TEST_F(PadesJudge, NamesEcdsaSignaturesByTheirDigest) {
  // RFC 5753 2.1.1, RFC 5754 3.3: ecdsa-with-SHA256 and ecdsa-with-SHA512.
  for (const auto& [hash, algorithm] :
       {std::pair{"SHA256", "1.2.840.10045.4.3.2"}, std::pair{"SHA512", "1.2.840.10045.4.3.4"}}) {
    document_ = ReadFile(VELLUMARK_SOURCE_DIR "/examples/agreement.pdf");
    signer_.settings().signing.hash_algorithm = hash;
    signer_.settings().timestamp.server.Clear();
    ASSERT_APPLIES(Sign);
    const std::vector<Verdict> verdicts = Validate("none", "", true);
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].at("algorithm"), algorithm);
    ExpectTrusted(verdicts[0]);
  }
}

TEST_F(PadesJudge, BothSignAnEncryptedDocument) {
  PdfEncryptEngine encrypter;
  encrypter.settings().document.input_data = std::make_shared<ByteString>(document_);
  encrypter.settings().encryption.password = "open sesame";
  ASSERT_OK(encrypter.Encrypt()) << encrypter.last_error_text().view();
  document_ = encrypter.settings().document.output_data.view();

  signer_.settings().encryption.password = "open sesame";
  signer_.settings().signing.profile = pfBaselineT;
  ASSERT_APPLIES(Sign);
  // And pyHanko signs after the library, in the same encryption.
  ASSERT_NO_FATAL_FAILURE(PyhankoSigns("pat", "--field Second --password 'open sesame'"));
  const std::vector<Verdict> verdicts = Validate("none", "open sesame", true);
  ASSERT_EQ(verdicts.size(), 2u);
  for (const Verdict& verdict : verdicts) ExpectTrusted(verdict);
  const std::vector<SignatureRecord>& records = VerifyAll(false, "open sesame");
  ASSERT_EQ(records.size(), 2u);
  for (const SignatureRecord& record : records) {
    EXPECT_EQ(record.validation_result, svrValid);
    EXPECT_EQ(record.chain_validation_result, cvrValid);
  }
}

TEST_F(PadesJudge, VerifiesWhatPyhankoSigns) {
  const struct {
    const char* signer;
    const char* arguments;
    int type;
    int profile;
  } kCases[] = {
      {"rita", "--pkcs7 --visible", stLegacy, pfNone},
      {"alice", "--pkcs7 --hash sha512", stLegacy, pfNone},
      {"pat", "--visible", stAdvanced, pfBaselineB},
      {"rita", "--hash sha512", stAdvanced, pfBaselineB},
      {"alice", "--tsa TSA", stAdvanced, pfBaselineT},
      {"rita", "--tsa TSA --ltv --visible", stAdvanced, pfBaselineLT},
      {"pat", "--tsa TSA --lta", stAdvanced, pfBaselineLTA},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.signer) + " " + c.arguments);
    document_ = ReadFile(VELLUMARK_SOURCE_DIR "/examples/agreement.pdf");
    std::string arguments = c.arguments;
    if (const size_t at = arguments.find("TSA"); at != std::string::npos)
      arguments.replace(at, 3, tsa_url_);
    ASSERT_NO_FATAL_FAILURE(PyhankoSigns(c.signer, arguments));
    const std::string level = c.profile == pfBaselineLTA  ? "pades-lta"
                              : c.profile == pfBaselineLT ? "pades"
                                                          : "none";
    for (const bool online : {false, true}) {
      SCOPED_TRACE(online ? "online" : "offline");
      const std::vector<Verdict> verdicts = Validate(level, "", online);
      ASSERT_GE(verdicts.size(), 1u);
      EXPECT_EQ(verdicts[0].at("intact"), "True");
      EXPECT_EQ(verdicts[0].at("valid"), "True");
      const SignatureRecord& record = VerifyAll(!online).at(0);
      EXPECT_EQ(record.validation_result, svrValid);
      EXPECT_EQ(record.signature_type, c.type);
      EXPECT_EQ(record.profile, c.profile);
      // Without revocation data in the document neither can trust the signer offline.
      const bool trusted = online || c.profile >= pfBaselineLT;
      EXPECT_EQ(verdicts[0].at("trusted"), trusted ? "True" : "False");
      EXPECT_EQ(record.chain_validation_result, trusted ? cvrValid : cvrCantBeEstablished);
    }
  }
}

// What a host checks, as the security notes give it: a certification stays sound when every
// later revision is one that its DocMDP level allows. pyHanko judges the same question by the
// difference between revisions; both must agree.
TEST_F(PadesJudge, ACertificationAndALaterFillAgreeWithPyhanko) {
  for (const int level : {1, 2, 3}) {
    SCOPED_TRACE(level);
    document_ = ReadFile(VELLUMARK_SOURCE_DIR "/examples/agreement.pdf");
    pki_.Write("plain.pdf", document_);
    ASSERT_EQ(pki_.Try(Judge("add-field plain.pdf fielded.pdf Approval")).exit_code, 0);
    document_ = pki_.Read("fielded.pdf");
    ASSERT_NO_FATAL_FAILURE(
        PyhankoSigns("rita", "--field Certification --certify " + std::to_string(level)));
    // The fill: an approval in the empty field that the document already has.
    ASSERT_NO_FATAL_FAILURE(PyhankoSigns("alice", "--field Approval --force"));

    const std::vector<Verdict> verdicts = Validate("none", "", true);
    ASSERT_EQ(verdicts.size(), 2u);
    EXPECT_EQ(verdicts[0].at("intact"), "True");
    EXPECT_EQ(verdicts[0].at("docmdp_ok"), level == 1 ? "False" : "True");
    ExpectTrusted(verdicts[1]);
    for (const bool offline : {true, false}) {
      SCOPED_TRACE(offline ? "offline" : "online");
      const std::vector<SignatureRecord>& records = VerifyAll(offline);
      ASSERT_EQ(records.size(), 2u);
      // SignatureAllowedChanges: 0 for none, 1 for form filling, 3 also for annotations.
      EXPECT_EQ(records[0].allowed_changes, level == 1 ? 0 : level == 2 ? 1 : 3);
      EXPECT_EQ(records[0].validation_result, svrValid);
      EXPECT_EQ(records[1].validation_result, svrValid);
      EXPECT_EQ(records[0].locked_fields, "*");
      EXPECT_FALSE(records[0].inverted_lock);
      // The host's judgement as the security notes give it: the certification covers its own
      // revision only, and the later one (a signature in a field the author left) breaks none but
      // the level that allows no change.
      const bool changed = records[0].coverage_ends_at < static_cast<int64_t>(document_.size());
      EXPECT_TRUE(changed);
      EXPECT_EQ(changed && records[0].allowed_changes == 0 ? "False" : "True",
                verdicts[0].at("docmdp_ok"));
    }
  }
}

TEST_F(PadesJudge, AFormFillAndAnApprovalKeepACertificationThatAllowsThem) {
  ASSERT_NO_FATAL_FAILURE(MakeForm());
  // pyHanko, stricter than ISO 32000-2 12.8.2.2.2, allows no new visible signature field after a
  // certification: the approval goes into a field that the author left for it.
  pki_.Write("form.pdf", document_);
  ASSERT_EQ(pki_.Try(Judge("add-field form.pdf fielded.pdf Approval")).exit_code, 0);
  document_ = pki_.Read("fielded.pdf");
  ASSERT_NO_FATAL_FAILURE(PyhankoSigns("rita", "--field Certification --certify 2"));

  // A text field, a check box and a choice field filled, each a revision of its own.
  for (const auto& [name, value] : {std::pair{"Name", "Ada Lovelace"}, std::pair{"Agreed", "true"},
                                    std::pair{"City", "Oslo"}}) {
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(Fill(name, value));
    const std::vector<Verdict> verdicts = Validate("none", "", true);
    ASSERT_EQ(verdicts.size(), 1u);
    ExpectTrusted(verdicts[0]);
    EXPECT_EQ(verdicts[0].at("docmdp_ok"), "True");
    EXPECT_EQ(verdicts[0].at("modification_level"), "FORM_FILLING");
  }
  signer_.settings().timestamp.server.Clear();
  signer_.settings().signing.field = 0;
  ASSERT_APPLIES(Sign);
  // And one more in a new field, which a certification allows when it is invisible.
  signer_.settings().signing.field = -1;
  signer_.settings().widget.invisible = true;
  ASSERT_APPLIES(Sign);

  const std::vector<Verdict> verdicts = Validate("none", "", true);
  ASSERT_EQ(verdicts.size(), 3u);
  ExpectTrusted(verdicts[0]);
  EXPECT_EQ(verdicts[0].at("docmdp_ok"), "True");
  EXPECT_EQ(verdicts[0].at("modification_level"), "FORM_FILLING");
  ExpectTrusted(verdicts[1]);
  EXPECT_EQ(verdicts[1].at("docmdp_ok"), "True");
  ExpectTrusted(verdicts[2]);
  const std::vector<SignatureRecord>& records = VerifyAll(false);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].allowed_changes, 1);
  for (const SignatureRecord& record : records) {
    EXPECT_EQ(record.validation_result, svrValid);
    EXPECT_EQ(record.chain_validation_result, cvrValid);
  }
}

// ISO 32000-2, 12.8.2.4: an approval in an empty field whose Lock names fields keeps those
// fields as they were signed, and a Lock with P 1 keeps the whole document. The library refuses
// the fill that would break the signature, naming it, and pyHanko's difference analysis agrees
// that a fill it lets through leaves the signature whole. (pyHanko 0.20.1 counts the appearance
// of every locked widget as changed by any later revision, so it judges the fill beside a lock of
// the signature's own field alone.)
TEST_F(PadesJudge, AFieldThatASignatureLocksStaysAsSigned) {
  struct Case {
    const char* lock;
    const char* fields;
    int p;
    /// A field whose fill is refused, and one whose fill goes through.
    const char* locked;
    const char* free;
  };
  for (const Case& c :
       {Case{"include", "Name", 0, "Name", "City"}, Case{"exclude", "Name", 0, "City", "Name"},
        Case{"all", "", 0, "Agreed", nullptr}, Case{"include", "Name", 1, "City", nullptr},
        Case{"include", "Approval", 0, nullptr, "Name"}}) {
    SCOPED_TRACE(std::string(c.lock) + " " + c.fields + " P " + std::to_string(c.p));
    document_ = ReadFile(VELLUMARK_SOURCE_DIR "/examples/agreement.pdf");
    ASSERT_NO_FATAL_FAILURE(MakeForm());
    pki_.Write("form.pdf", document_);
    std::string lock = std::string("--lock ") + c.lock;
    if (*c.fields) lock += std::string(" --lock-fields ") + c.fields;
    if (c.p) lock += " --lock-p " + std::to_string(c.p);
    ASSERT_EQ(pki_.Try(Judge("add-field form.pdf fielded.pdf Approval " + lock)).exit_code, 0);
    document_ = pki_.Read("fielded.pdf");
    signer_.settings().timestamp.server.Clear();
    signer_.settings().signing.field = 0;
    signer_.settings().widget.invisible = false;
    ASSERT_APPLIES(Sign);
    const std::string signed_form = document_;

    if (c.locked) {
      PdfFormEngine form;
      form.settings().document.input_data = std::make_shared<ByteString>(signed_form);
      ASSERT_OK(form.Open()) << form.last_error_text().view();
      const int locked = form.FindField(c.locked);
      ASSERT_GE(locked, 0);
      form.field(locked).SetValue(c.locked == std::string("Agreed") ? "true" : "Oslo");
      EXPECT_EQ(form.Close(), error::kCertifiedWithoutChanges);
      EXPECT_EQ(form.last_error_text().view(),
                c.p == 1 ? std::string("The signature Approval allows no changes: a change would "
                                       "break it.")
                         : std::string("The field ") + c.locked +
                               " is locked by the signature Approval: a change would break that "
                               "signature.");
    }
    if (c.p == 1) {
      // Nor may anyone sign after it.
      signer_.settings().signing.field = -1;
      signer_.settings().widget.invisible = true;
      EXPECT_EQ(Apply(&PdfEngineBase::Sign), error::kCertifiedWithoutChanges);
      EXPECT_EQ(document_, signed_form);
    }
    if (!c.free) continue;
    ASSERT_NO_FATAL_FAILURE(Fill(c.free, "Oslo"));
    EXPECT_EQ(VerifyAll(false).at(0).validation_result, svrValid);
    if (c.locked) continue;
    const std::vector<Verdict> verdicts = Validate("none", "", true);
    ASSERT_EQ(verdicts.size(), 1u);
    ExpectTrusted(verdicts[0]);
    EXPECT_EQ(verdicts[0].at("docmdp_ok"), "True");
    EXPECT_EQ(verdicts[0].at("modification_level"), "FORM_FILLING");
  }
}

// A fill after an approval of the library's own touches no page either (ISO 32000-2 12.8.2.2.2).
TEST_F(PadesJudge, AFormFillKeepsAnApprovalIntact) {
  ASSERT_NO_FATAL_FAILURE(MakeForm());
  signer_.settings().timestamp.server.Clear();
  ASSERT_APPLIES(Sign);
  ASSERT_NO_FATAL_FAILURE(Fill("Name", "Ada Lovelace"));
  const std::vector<Verdict> verdicts = Validate("none", "", true);
  ASSERT_EQ(verdicts.size(), 1u);
  ExpectTrusted(verdicts[0]);
  EXPECT_EQ(verdicts[0].at("modification_level"), "FORM_FILLING");
  EXPECT_EQ(VerifyAll(false).at(0).validation_result, svrValid);
}

// The steps of a B-LT signature as the C interface's notes give them: the sign time-stamps and
// checks the chain, fetching its answers; the update stores them.
TEST_F(PadesJudge, ALongTermSignatureIsStoredByTheUpdate) {
  signer_.settings().signing.profile = pfBaselineLT;
  ASSERT_APPLIES(Sign);
  const std::vector<SignatureRecord>* records = &VerifyAll(false);
  EXPECT_EQ(records->at(0).profile, pfBaselineT);
  EXPECT_TRUE(verifier_.records().dss.IsEmpty());
  // Offline, and without the answers that another handle of the process fetched, the chain's
  // revocation status is unknown.
  EXPECT_EQ(VerifyAll(true).at(0).chain_validation_result, cvrCantBeEstablished);

  signer_.settings().timestamp.server.Clear();
  ASSERT_APPLIES(Update);
  records = &VerifyAll(true);
  EXPECT_EQ(records->at(0).profile, pfBaselineLT);
  EXPECT_EQ(records->at(0).chain_validation_result, cvrValid);
  EXPECT_FALSE(verifier_.records().dss.crls().empty());
  EXPECT_FALSE(verifier_.records().dss.ocsp_responses().empty());
  ExpectTrusted(Validate("pades").at(0));

  // Without a trust anchor the chain cannot be checked, and a sign for B-LT fails.
  document_ = ReadFile(VELLUMARK_SOURCE_DIR "/examples/agreement.pdf");
  signer_.settings().validation.trusted_certs.clear();
  EXPECT_EQ(Apply(&PdfEngineBase::Sign).code(), 845);
}

// A DSS of certificates alone makes the profile B-LT, which a long-term validator does not grant.
TEST_F(PadesJudge, ADssWithoutRevocationDataStillReadsAsLongTerm) {
  signer_.settings().signing.profile = pfBaselineLT;
  signer_.settings().validation.policy = vpFullNoRevocation;
  ASSERT_APPLIES(Sign);
  signer_.settings().timestamp.server.Clear();
  ASSERT_APPLIES(Update);
  const SignatureRecord& record = VerifyAll(true).at(0);
  EXPECT_FALSE(verifier_.records().dss.certificates().empty());
  EXPECT_TRUE(verifier_.records().dss.crls().empty());
  EXPECT_TRUE(verifier_.records().dss.ocsp_responses().empty());
  EXPECT_EQ(record.profile, pfBaselineLT);
  EXPECT_EQ(record.chain_validation_result, cvrCantBeEstablished);
  EXPECT_NE(Validate("pades").at(0).at("bottom_line"), "True");
}

// With CacheRevocationInfo on, an answer that one handle fetched serves another's offline check.
TEST_F(PadesJudge, CachedAnswersServeAnOfflineCheckInTheSameProcess) {
  signer_.settings().validation.cache_revocation_info = true;
  signer_.settings().signing.profile = pfBaselineLT;
  ASSERT_APPLIES(Sign);
  verifier_.settings().validation.cache_revocation_info = true;
  const SignatureRecord& record = VerifyAll(true).at(0);
  EXPECT_TRUE(verifier_.records().dss.IsEmpty());
  EXPECT_EQ(record.chain_validation_result, cvrValid);
}

}  // namespace
}  // namespace vellumark::test
