#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>

#include "interop/host.h"

namespace vellumark::test {
namespace {

using Results = std::vector<int>;

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.rfind(from), from.size(), to);
}

/// Builds signed documents by hand, with openssl as the signer, so that each is correctly signed
/// over whatever it claims to cover.
class Verify : public testing::Test {
 protected:
  static constexpr size_t kWindow = 4000;

  Verify() {
    pki_.IssueCa("root");
    pki_.Issue("alice", {.key = KeyKind::kP256, .issuer = "root"});
  }

  struct Layout {
    std::string entries = "/SubFilter /ETSI.CAdES.detached";
    /// Unsigned bytes inside the gap, after the value.
    std::string hidden;
    size_t first_byte = 0;
    size_t unsigned_tail = 0;
    /// Bytes that the second range claims beyond the end of the file.
    size_t past_end = 0;
    std::string openssl_options = "-cades";
  };

  std::string Build(const Layout& layout) const {
    const std::string range(40, '*');
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
        "<< /FT /Sig /T (S) /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R /V 5 0 R >>",
        "<< /Type /Sig /Filter /Adobe.PPKLite " + layout.entries + " /ByteRange [" + range +
            "] /Contents <" + std::string(kWindow, '0') + ">" + layout.hidden + " >>"};
    std::string file = "%PDF-1.7\n", table = "xref\n0 6\n0000000000 65535 f \n";
    for (int i = 0; i < 5; ++i) {
      const std::string offset = std::to_string(file.size());
      table += std::string(10 - offset.size(), '0') + offset + " 00000 n \n";
      file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    file += table + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" +
            std::to_string(file.size()) + "\n%%EOF\n";

    const size_t gap = file.find("<000"), gap_end = gap + kWindow + 2 + layout.hidden.size();
    const size_t head = gap - layout.first_byte,
                 tail = file.size() - gap_end - layout.unsigned_tail + layout.past_end;
    std::string numbers;
    for (const size_t n : {layout.first_byte, head, gap_end, tail})
      numbers += std::to_string(n) + " ";
    numbers.resize(range.size(), ' ');
    file = Replaced(file, range, numbers);
    const std::string value = ToHex(
        pki_.Run("openssl cms -sign -binary -outform DER -signer alice.pem -inkey alice.key " +
                     layout.openssl_options,
                 file.substr(layout.first_byte, head) + file.substr(gap_end, tail)));
    return file.replace(gap + 1, value.size(), value);
  }

  Pki pki_;
  Verifier verifier_;
};

TEST_F(Verify, ReportsWhatAnotherSignerWrote) {
  const std::string document =
      Build({.entries = "/SubFilter /ETSI.CAdES.detached /Name (Ren\\351e) /Reason <FEFF03A9> "
                        "/M (D:202403051407+01') /Prop_Build << /Filter << /Date (spring) >> >>"});
  ASSERT_EQ(verifier_.Results(document), Results{svrValid});
  const auto text = [&](int field) { return verifier_.Text(VM_VERIFY_SIGNATURE + field); };
  EXPECT_EQ(text(VM_SIGNATURE_AUTHOR_NAME), "Renée");
  EXPECT_EQ(text(VM_SIGNATURE_REASON), "Ω");
  EXPECT_EQ(text(VM_SIGNATURE_CLAIMED_SIGNING_TIME), "20240305130700Z");
  EXPECT_EQ(text(VM_SIGNATURE_HASH_ALGORITHM), "SHA256");
  EXPECT_EQ(verifier_.Field(VM_SIGNATURE_TYPE), stAdvanced);
  EXPECT_EQ(verifier_.CoverageEndsAt(), std::ssize(document));
  EXPECT_EQ(verifier_.Text(VM_VERIFY_DOCUMENT_CERT + VM_CERT_SUBJECT,
                           verifier_.Field(VM_SIGNATURE_SIGNER_CERT_INDEX)),
            "CN=alice");
}

TEST_F(Verify, RefusesTamperedDocuments) {
  const std::string good = Build({});
  const std::string usage_rights =
      "/SubFilter /adbe.pkcs7.detached /Reference [<< /TransformMethod /UR3 >>]";
  const LastSignature parts(good);
  const auto with_value = [&](const std::string& hex) {
    return std::string(good).replace(parts.gap_begin + 1, hex.size(), hex);
  };
  const auto cms = [&](const std::string& options, const std::string& data) {
    const std::string der = pki_.Run(
        "openssl cms -sign -binary -outform DER -signer alice.pem -inkey alice.key " + options,
        data);
    return ToHex(der) + std::string(kWindow - 2 * der.size(), '0');
  };
  std::string flipped = good;
  char& last_digit = flipped[good.find_last_not_of('0', parts.gap_end - 2)];
  last_digit = last_digit == '1' ? '2' : '1';

  const std::pair<const char*, std::string> kCases[] = {
      {"changed page", Replaced(good, "200 200", "900 200")},
      {"changed signature value", flipped},
      {"empty value", with_value(std::string(kWindow, '0'))},
      {"garbage value", with_value("3003020101ffff")},
      {"signature over other data", with_value(cms("-cades", "other"))},
      {"signature that brings its own data", with_value(cms("-cades -nodetach", "other"))},
      {"no range", Replaced(good, "/ByteRange", "/ByteRangX")},
      {"no value", Replaced(good, "/Contents", "/ContentX")},
      {"negative range", Replaced(good, "[0 ", "[-1 ")},
      {"entry hidden in the gap", Build({.hidden = " /Reason (unsigned)"})},
      {"the same under usage rights", Build({.entries = usage_rights, .hidden = " /X (unsigned)"})},
      {"time-stamp token whose content is the document",
       Build({.openssl_options = "-cades -econtent_type id-smime-ct-TSTInfo"})},
      {"range that skips the header", Build({.first_byte = 9})},
      {"range that stops before the trailer", Build({.unsigned_tail = 60})},
      // The signed bytes are all there, but an update's first byte would fall into the range.
      {"range one byte past the end of the file", Build({.past_end = 1})},
      {"SHA-1 form with a digest of other data",
       Replaced(with_value(cms("-nodetach", std::string(20, 'x'))), "/ETSI.CAdES.detached",
                "/adbe.pkcs7.sha1    ")},
  };
  ASSERT_EQ(verifier_.Results(good), Results{svrValid});
  for (const auto& [name, document] : kCases)
    EXPECT_EQ(std::ranges::count(verifier_.Results(document), svrValid), 0) << name;

  EXPECT_EQ(verifier_.Results(Build({.openssl_options = "-nocerts"})), Results{svrSignerNotFound});
}

TEST_F(Verify, ShowsWhereAnUnsignedUpdateBegins) {
  const std::string document = Build({});
  ASSERT_EQ(verifier_.Results(document + "% appended\n"), Results{svrValid});
  EXPECT_EQ(verifier_.CoverageEndsAt(), std::ssize(document));
}

TEST_F(Verify, JudgesTheChainApartFromTheBytes) {
  const std::string document = Build({});
  const auto chain = [&] {
    EXPECT_EQ(verifier_.Results(document), Results{svrValid});
    return std::pair(verifier_.Field(VM_SIGNATURE_CHAIN_VALIDATION_RESULT),
                     verifier_.Field(VM_SIGNATURE_CHAIN_VALIDATION_DETAILS));
  };
  EXPECT_NE(chain().first, cvrValid);
  EXPECT_TRUE(chain().second & VM_CHAIN_UNKNOWN_CA);

  verifier_.Trust(pki_, "root");
  EXPECT_EQ(chain(), std::pair(+cvrValid, 0));

  verifier_.Set(VM_VERIFY_VALIDATION_TIME, "20010101000000Z");
  EXPECT_EQ(chain(), std::pair(+cvrInvalid, +VM_CHAIN_EXPIRED));

  verifier_.Set(VM_VERIFY_VALIDATION_TIME, "");
  verifier_.Set(VM_VERIFY_BLOCKED_CERT_COUNT, 1);
  verifier_.Set(VM_VERIFY_BLOCKED_CERT + VM_CERT_ENCODED, pki_.Read("alice.pem"));
  EXPECT_EQ(chain(), std::pair(+cvrInvalid, +VM_CHAIN_BLOCKED));
}

TEST_F(Verify, CarriesNothingOverToTheNextDocument) {
  ASSERT_EQ(verifier_.Results(Build({})), Results{svrValid});
  EXPECT_EQ(verifier_.Verify(Sample()), 803);
  EXPECT_EQ(verifier_.error(), "The document is not signed.");
  EXPECT_EQ(verifier_.Int(VM_VERIFY_SIGNATURE_COUNT), 0);
  EXPECT_EQ(verifier_.Int(VM_VERIFY_DOCUMENT_CERT_COUNT), 0);

  ASSERT_EQ(verifier_.Results(Build({})), Results{svrValid});
  EXPECT_NE(verifier_.Verify("not a document"), 0);
  EXPECT_EQ(verifier_.Int(VM_VERIFY_SIGNATURE_COUNT), 0);
}

/// A setting that reads the document answers for the one that the last method read, until CLOSE or
/// the next input; with no document at all it fails rather than answer an empty text.
TEST_F(Verify, AnswersTheSettingsOfTheVerifiedDocument) {
  const std::string document = Build({});
  const std::string offsets = std::to_string(document.size());
  const struct {
    const char* name;
    std::function<void(Verifier&)> before;
  } kCases[] = {
      {"after VERIFY", [&](Verifier& v) { ASSERT_EQ(v.Verify(document), 0) << v.error(); }},
      {"while open",
       [&](Verifier& v) {
         v.Set(VM_VERIFY_INPUT_DATA, document);
         ASSERT_EQ(v.Do(VM_VERIFY_DO_OPEN), 0) << v.error();
       }},
      {"after VERIFY of a file",
       [&](Verifier& v) {
         v.Set(VM_VERIFY_INPUT_FILE, pki_.Write("revisions.pdf", document));
         ASSERT_EQ(v.Do(VM_VERIFY_DO_VERIFY), 0) << v.error();
       }},
      {"after VERIFY of a host's stream",
       [&](Verifier& v) {
         HostStreams streams;
         streams.input = document;
         ASSERT_EQ(streams.Run(v, VM_VERIFY_DO_SET_INPUT_STREAM, 0, VM_VERIFY_DO_VERIFY), 0)
             << v.error();
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Verifier verifier;
    c.before(verifier);
    EXPECT_EQ(verifier.Config("RevisionOffsets"), offsets);
  }

  Verifier fresh;
  EXPECT_EQ(fresh.Do(VM_VERIFY_DO_CONFIG, {"RevisionOffsets"}), 891);
  EXPECT_EQ(fresh.error(), "The document is not opened.");

  // The list is made when asked for, from the file again; another file there cannot give it.
  Verifier changed;
  const std::string path = pki_.Write("changed.pdf", document);
  changed.Set(VM_VERIFY_INPUT_FILE, path);
  ASSERT_EQ(changed.Do(VM_VERIFY_DO_VERIFY), 0) << changed.error();
  pki_.Write("changed.pdf", document + "%%EOF\n" + std::string(100, ' '));
  EXPECT_EQ(changed.Do(VM_VERIFY_DO_CONFIG, {"RevisionOffsets"}), 891);
  EXPECT_EQ(changed.error(), "The input file has changed since it was read.");
}

TEST_F(Verify, LooksUpTheSignatureRecordsByIndex) {
  const std::string document =
      Build({.entries = "/SubFilter /ETSI.CAdES.detached /ContactInfo (desk 4)"});
  ASSERT_EQ(verifier_.Verify(document), 0) << verifier_.error();
  // The value is the DER in the window, 30 82 and a length of two bytes, without the zeros after
  // it.
  const std::string window = document.substr(document.find("/Contents <") + 11, kWindow);
  ASSERT_EQ(window.substr(0, 4), "3082");
  const std::string value =
      window.substr(0, 2 * (4 + std::stoul(window.substr(4, 4), nullptr, 16)));
  const struct {
    const char* statement;
    int code;
    std::string answer;
  } kCases[] = {
      // Without an index, or with one below 0, the engine's own setting.
      {"ContactInfo", 0, ""},
      {"ContactInfo[-1]", 0, ""},
      {"ContactInfo[0]", 0, "desk 4"},
      {"ContactInfo[1]", 815, "Index out of bounds."},
      {"FullSignatureName[0]", 0, "S"},
      {"FullSignatureName[1]", 815, "Index out of bounds."},
      {"FilterName[-1]", 0, ""},
      {"FilterName[0]", 0, "Adobe.PPKLite"},
      {"FilterName[1]", 815, "Index out of bounds."},
      {"SignatureData[-1]", 0, ""},
      {"SignatureData[0]", 0, value},
      {"SignatureData[1]", 815, "Index out of bounds."},
      {"SignatureAllowedChanges[-1]", 0, "-1"},
      {"SignatureInvertedLock[-1]", 0, "False"},
      {"SignatureInvertedLock[0]", 0, "False"},
      {"SerialNumber[-1]", 815, "Index out of bounds."},
      {"TimestampData[0]", 815, "Index out of bounds."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(verifier_.Do(VM_VERIFY_DO_CONFIG, {c.statement}), c.code);
    const std::string answer =
        c.code == 0 ? static_cast<const char*>(verifier_.result) : verifier_.error();
    EXPECT_EQ(answer, c.answer);
  }

  // Setting them with an index changes nothing; without one it sets the engine's own.
  EXPECT_EQ(verifier_.Do(VM_VERIFY_DO_CONFIG, {"ContactInfo[0]=elsewhere"}), 0);
  EXPECT_EQ(verifier_.Config("ContactInfo[0]"), "desk 4");
  EXPECT_EQ(verifier_.Do(VM_VERIFY_DO_CONFIG, {"ContactInfo=elsewhere"}), 0);
  EXPECT_EQ(verifier_.Config("ContactInfo"), "elsewhere");
  EXPECT_EQ(verifier_.Config("ContactInfo[0]"), "desk 4");
}

TEST_F(Verify, GivesTheCodeOfAFailedOpenAgainUntilTheInputChanges) {
  const std::string signed_document = Build({});
  std::string broken = "foo bar ";
  broken.resize(signed_document.size(), ' ');
  const std::string path = pki_.Write("in.pdf", broken);
  verifier_.Set(VM_VERIFY_INPUT_FILE, path);
  const int code = verifier_.Do(VM_VERIFY_DO_OPEN);
  ASSERT_NE(code, 0);
  const std::string text = verifier_.error();

  // Bytes of the same size under the same time are taken to be the same input, unread.
  const auto time = std::filesystem::last_write_time(path);
  pki_.Write("in.pdf", signed_document);
  std::filesystem::last_write_time(path, time);
  EXPECT_EQ(verifier_.Do(VM_VERIFY_DO_VERIFY), code);
  EXPECT_EQ(verifier_.error(), text);

  std::filesystem::last_write_time(path, time + std::chrono::minutes(1));
  EXPECT_EQ(verifier_.Do(VM_VERIFY_DO_VERIFY), 0);
  EXPECT_EQ(verifier_.Field(VM_SIGNATURE_VALIDATION_RESULT), svrValid);

  verifier_.Set(VM_VERIFY_INPUT_FILE, "");
  verifier_.Set(VM_VERIFY_INPUT_DATA, broken);
  EXPECT_EQ(verifier_.Do(VM_VERIFY_DO_OPEN), code);
  verifier_.Set(VM_VERIFY_INPUT_DATA, signed_document);
  EXPECT_EQ(verifier_.Do(VM_VERIFY_DO_VERIFY), 0);
}

TEST_F(Verify, AcceptsASignatureOfPdfsig) {
  pki_.Issue("rsa");
  pki_.Pfx("rsa", "secret", "-name rsa");
  pki_.Write("plain.pdf", Sample());
  pki_.Run(
      "mkdir db && certutil -N -d sql:db --empty-password && pk12util -i rsa.pfx -d sql:db -W "
      "secret"
      " && pdfsig -nssdir sql:db -add-signature -nick rsa plain.pdf signed.pdf");
  EXPECT_EQ(verifier_.Results(pki_.Read("signed.pdf")), Results{svrValid});
}

TEST_F(Verify, JudgesASignerUnderNameConstraints) {
  pki_.Issue("constrained",
             {.key = KeyKind::kP256,
              .issuer = "root",
              .extensions = kCaExtensions + "nameConstraints=critical,permitted;dirName:allowed\n"
                                            "[allowed]\nO=Good Org\n"});
  pki_.Run(
      "mkdir nss && certutil -N -d sql:nss --empty-password && certutil -A -d sql:nss -n root -t "
      "C,C,C -i root.pem && certutil -A -d sql:nss -n constrained -t ,, -i constrained.pem");
  const struct {
    const char* name;
    const char* subject;
    int result, details;
  } kCases[] = {
      {"inside", "/O=Good Org/CN=inside", cvrValid, 0},
      {"outside", "/O=Evil Org/CN=outside", cvrInvalid, VM_CHAIN_POLICY_VIOLATED},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    pki_.Issue(c.name, {.key = KeyKind::kP256, .issuer = "constrained", .subject = c.subject});
    const std::string file =
        pki_.Write(std::string(c.name) + ".pdf", Signer(pki_, c.name).Sign(Sample()));
    Verifier verifier;
    verifier.Trust(pki_, "root");
    verifier.Set(VM_VERIFY_KNOWN_CERT_COUNT, 1);
    verifier.Set(VM_VERIFY_KNOWN_CERT + VM_CERT_ENCODED, pki_.Read("constrained.pem"));
    ASSERT_EQ(verifier.Results(ReadFile(file)), Results{svrValid});
    EXPECT_EQ(verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_RESULT), c.result);
    EXPECT_EQ(verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_DETAILS), c.details);
    // pdfsig judges the same chain with NSS.
    const std::string report = pki_.Try("pdfsig -nssdir sql:nss " + Quote(file)).out;
    std::cout << "pdfsig on the signer " << c.name << ":\n" << report;
    EXPECT_EQ(report.find("Certificate is Trusted.") != std::string::npos, c.result == cvrValid);
  }
}

}  // namespace
}  // namespace vellumark::test
