#include <algorithm>

#include "interop/host.h"

namespace vellumark::test {
namespace {

class Interface : public testing::Test {
 protected:
  Interface() { pki_.Issue("alice", {.key = KeyKind::kP256}); }
  Pki pki_;
};

TEST_F(Interface, SignsThroughCallbackStreams) {
  Signer signer(pki_, "alice");
  HostStreams streams;
  streams.input = Sample();
  ASSERT_EQ(streams.Run(signer, VM_SIGN_DO_SET_INPUT_STREAM, VM_SIGN_DO_SET_OUTPUT_STREAM,
                        VM_SIGN_DO_SIGN),
            0)
      << signer.error();
  pki_.Write("signed.pdf", streams.output);
  EXPECT_EQ(AskPdfsig(pki_, "signed.pdf"), std::vector{true});
}

TEST_F(Interface, AnEventCanNeitherStopTheWorkNorFreeWhatItUses) {
  const std::string document = Signer(pki_, "alice").Sign(Sample());
  Verifier verifier;
  verifier.Trust(pki_, "alice");
  std::vector<int> events;
  verifier.on_event = [&](int event, void**, int*) {
    if (event == VM_EVENT_LOG || event == VM_EVENT_ERROR) return 0;
    events.push_back(event);
    for (const int method : {VM_VERIFY_DO_RESET, VM_VERIFY_DO_CLOSE, VM_VERIFY_DO_OPEN})
      EXPECT_EQ(verifier.Do(method), 891);
    EXPECT_EQ(verifier.api.set(verifier.handle, VM_VERIFY_TRUSTED_CERT_COUNT, 0, nullptr, 0), 891);
    return 7;
  };
  EXPECT_EQ(verifier.Results(document), std::vector<int>{svrValid});
  EXPECT_EQ(events, (std::vector<int>{VM_EVENT_DOCUMENT_INFO, VM_EVENT_SIGNATURE_INFO,
                                      VM_EVENT_CHAIN_CERT, VM_EVENT_SIGNATURE_PROCESSED}));
  EXPECT_NE(verifier.api.event_error_code(verifier.handle), 0);
}

TEST_F(Interface, SurvivesAnyNumberIndexAndNullPointer) {
  for (const ComponentFunctions* api :
       {&kPdfSign, &kPdfVerify, &kPdfEncrypt, &kPdfDecrypt, &kCertMgr}) {
    SCOPED_TRACE(api->name);
    for (int number = -1; number < 260; ++number) {
      SCOPED_TRACE(number);
      void* handle = api->create(nullptr, nullptr, nullptr, 0);
      for (const int index : {-1, 0, 1, INT32_MAX}) {
        int length = 0;
        int64_t value = 0;
        api->check_index(handle, number, index);
        api->get(handle, number, index, nullptr, nullptr);
        api->get(handle, number, index, &length, &value);
        for (const int size : {-1, 0, 9}) api->set(handle, number, index, nullptr, size);
      }
      if (number < 30) {
        void* argv[4] = {};
        int lengths[4] = {};
        for (const int argc : {-1, 0, 3}) {
          api->invoke(handle, number, argc, nullptr, nullptr, nullptr);
          const int code = api->invoke(handle, number, argc, argv, lengths, nullptr);
          EXPECT_EQ(api->last_error_code(handle), code);
          std::ranges::fill(argv, nullptr);
        }
      }
      EXPECT_EQ(api->destroy(handle), 0);
    }
    EXPECT_NE(api->invoke(nullptr, 2, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(api->get(nullptr, 1, 0, nullptr, nullptr), nullptr);
  }

  Component signer(kPdfSign);
  EXPECT_NE(signer.api.check_index(signer.handle, VM_SIGN_KNOWN_CERT, 0), 0);
  EXPECT_EQ(signer.api.set(signer.handle, VM_SIGN_KNOWN_CERT_COUNT, 0, VELLUMARK_INT(INT32_MAX), 0),
            200);
}

TEST_F(Interface, DoesNotSignWithAnotherCertificateThanTheOneAskedFor) {
  pki_.Issue("bob", {.key = KeyKind::kP256});
  Component signer(kPdfSign);
  signer.Set(VM_SIGN_VALIDATION_POLICY, vpNone);
  signer.Set(VM_SIGN_INPUT_DATA, Sample());
  signer.LoadCertificate(VM_SIGN_SIGNING_CERT, cstPEMKeyBlob,
                         pki_.Run("cat alice.key alice.pem bob.key bob.pem"));
  EXPECT_EQ(signer.api.set(signer.handle, VM_SIGN_SIGNING_CERT + VM_CERT_SUBJECT, 0, "CN=carol", 0),
            272);
  EXPECT_NE(signer.Do(VM_SIGN_DO_SIGN), 0);
}

TEST_F(Interface, ListsTheExtensionsOfTheCertificateOfTheManager) {
  pki_.Write("e.cnf", "[req]\ndistinguished_name=dn\n[dn]\n");
  pki_.Run(
      "openssl req -x509 -config e.cnf -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
      "-keyout e.key -subj /CN=e -addext keyUsage=critical,digitalSignature "
      "-addext subjectAltName=DNS:e.test -out e.pem");
  const int count =
      std::stoi(pki_.Run("openssl x509 -in e.pem -noout -text | grep -c '^            X509v3 '"));
  Component manager(kCertMgr);
  manager.Set(VM_CERTMGR_CERT + VM_CERT_ENCODED, pki_.Read("e.pem"));
  const auto code = [&] { return manager.api.last_error_code(manager.handle); };
  const auto check = [&](int property, int index) {
    return manager.api.check_index(manager.handle, property, index);
  };

  ASSERT_EQ(manager.Int(VM_CERTMGR_EXTENSION_COUNT), count);
  // RFC 5280 4.2.1.3 and 4.2.1.6: digitalSignature is the first bit; a dNSName is [2].
  EXPECT_EQ(manager.Text(VM_CERTMGR_EXTENSION_OID, 0), "2.5.29.15");
  EXPECT_EQ(manager.Int(VM_CERTMGR_EXTENSION_CRITICAL, 0), 1);
  EXPECT_EQ(ToHex(manager.Bytes(VM_CERTMGR_EXTENSION_VALUE, 0)), "03020780");
  EXPECT_EQ(manager.Text(VM_CERTMGR_EXTENSION_OID, 1), "2.5.29.17");
  EXPECT_EQ(manager.Int(VM_CERTMGR_EXTENSION_CRITICAL, 1), 0);
  EXPECT_EQ(manager.Bytes(VM_CERTMGR_EXTENSION_VALUE, 1), FromHex("3008820665") + ".test");
  for (const int property :
       {VM_CERTMGR_EXTENSION_CRITICAL, VM_CERTMGR_EXTENSION_OID, VM_CERTMGR_EXTENSION_VALUE}) {
    EXPECT_EQ(check(property, count - 1), 0);
    EXPECT_EQ(check(property, count), 280);
    EXPECT_EQ(check(property, -1), 280);
  }
  EXPECT_EQ(check(VM_CERTMGR_EXTENSION_COUNT, -1), 0);

  // Past the last one, the flag is false without a failure, and the others fail.
  EXPECT_EQ(manager.Int(VM_CERTMGR_EXTENSION_CRITICAL, count), 0);
  EXPECT_EQ(code(), 0);
  EXPECT_EQ(manager.error(), "Invalid extension index (out of range).");
  EXPECT_EQ(manager.Text(VM_CERTMGR_EXTENSION_OID, count), "");
  EXPECT_EQ(code(), 432);
  EXPECT_EQ(manager.Bytes(VM_CERTMGR_EXTENSION_VALUE, count), "");
  EXPECT_EQ(code(), 432);

  EXPECT_EQ(manager.api.set(manager.handle, VM_CERTMGR_EXTENSION_COUNT, 0, VELLUMARK_INT(5), 0), 0);
  EXPECT_EQ(manager.Int(VM_CERTMGR_EXTENSION_COUNT), count);
}

TEST_F(Interface, CertMgrNamesTheFileItCannotCreate) {
  const std::string missing = pki_.Path("no-such-folder/out");
  const auto expect_error = [&](Component& manager, int code, const std::string& text) {
    EXPECT_EQ(manager.api.last_error_code(manager.handle), code);
    const std::string error = manager.error();
    EXPECT_EQ(error.rfind(text, 0), 0u) << error;
    // The system's reason follows, for ENOENT.
    EXPECT_NE(error.find(missing + ": No such file or directory."), std::string::npos) << error;
  };
  Component manager(kCertMgr);
  manager.LoadCertificate(VM_CERTMGR_CERT, cstPFXFile, pki_.Pfx("alice", "pw"), "pw");
  EXPECT_EQ(manager.Do(VM_CERTMGR_DO_EXPORT_CERTIFICATE, {missing, "pw"}), 4);
  expect_error(manager, 4, "Can't open certificate file. ");
  EXPECT_EQ(manager.Do(VM_CERTMGR_DO_SAVE_CERTIFICATE, {missing}), 4);
  expect_error(manager, 4, "Can't open certificate file. ");

  Component creator(kCertMgr);
  creator.Set(VM_CERTMGR_CERT + VM_CERT_STORE_TYPE, cstPFXFile);
  creator.Set(VM_CERTMGR_CERT + VM_CERT_STORE, missing);
  creator.Set(VM_CERTMGR_CERT + VM_CERT_STORE_PASSWORD, "pw");
  EXPECT_EQ(creator.Do(VM_CERTMGR_DO_CREATE_CERTIFICATE, {"CN=made", 1}), 4);
  expect_error(creator, 4, "Failed to export the certificate to cert store: ");
}

TEST(Library, ExportsOnlyItsInterface) {
  const std::string names = "nm -D --defined-only --format=just-symbols " +
                            Quote(VELLUMARK_BINARY_DIR "/libvellumark.so");
  // Fourteen functions for each component that the header declares, two more, and two constants.
  const int components =
      std::stoi(TempDir().Run("grep -c '^VELLUMARK_DECLARE_COMPONENT(' " +
                              Quote(VELLUMARK_SOURCE_DIR "/src/capi/vellumark.h")));
  EXPECT_GE(components, 6);
  EXPECT_EQ(TempDir().Run(names + " | grep -c ^Vellumark"),
            std::to_string(14 * components + 4) + "\n");
  EXPECT_EQ(TempDir().Try(names + " | grep -v ^Vellumark").out, "");
}

TEST(Library, RunsTheTour) {
  const TempDir folder;
  folder.Run(VELLUMARK_EMULATOR " " + Quote(VELLUMARK_BINARY_DIR "/examples/tour") + " " +
             folder.Write("in.pdf", Sample()));
  EXPECT_EQ(AskPdfsig(folder, "signed.pdf"), std::vector{true});
  EXPECT_EQ(AskPdfsig(folder, "tampered.pdf"), std::vector{false});
}

// Twice in a temporary folder that it leaves as it found it, then into a folder that keeps them.
TEST(Library, RunsTheSigningExampleTwice) {
  const TempDir folder;
  folder.Run("mkdir scratch kept");
  const std::string run = "TMPDIR=" + folder.Path("scratch") + " " VELLUMARK_EMULATOR " " +
                          Quote(VELLUMARK_BINARY_DIR "/examples/sign_and_verify") + " " +
                          folder.Write("in.pdf", Sample());
  for (int round = 0; round < 2; ++round) {
    const std::string out = folder.Run(run);
    EXPECT_NE(out.find("signature 1: valid;"), std::string::npos) << out;
  }
  EXPECT_EQ(folder.Run("ls -A scratch"), "");
  const std::string out = folder.Run(run + " kept");
  EXPECT_NE(out.find("signature 1: valid;"), std::string::npos) << out;
  EXPECT_NE(out.find("it covers the whole file"), std::string::npos) << out;
  EXPECT_EQ(AskPdfsig(folder, "kept/signed.pdf"), std::vector{true});
}

TEST(Library, ShowsTheSigningExampleAsShipped) {
  const std::string readme = ReadFile(VELLUMARK_SOURCE_DIR "/README.md");
  const size_t begin = readme.find("```c\n") + 5;
  ASSERT_NE(begin, std::string::npos + 5);
  EXPECT_EQ(readme.substr(begin, readme.find("```", begin) - begin),
            ReadFile(VELLUMARK_SOURCE_DIR "/examples/sign_and_verify.c"));
}

TEST(Library, RunsTheExplorerExample) {
  const TempDir folder;
  const std::string out =
      folder.Run(VELLUMARK_EMULATOR " " + Quote(VELLUMARK_BINARY_DIR "/examples/explore") + " " +
                 folder.Write("in.pdf", Sample()) + " out.pdf");
  EXPECT_NE(out.find("/Root/Pages/Kids[0]/MediaBox"), std::string::npos) << out;
  EXPECT_EQ(folder.Python("import pikepdf\npdf = pikepdf.open('out.pdf')\nprint(pdf.Root.Lang)"),
            "en\n");
}

TEST(Library, RunsTheFormExample) {
  const TempDir folder;
  const std::string out =
      folder.Run(VELLUMARK_EMULATOR " " + Quote(VELLUMARK_BINARY_DIR "/examples/fill_form") + " .");
  // It names the kinds that the fields' FT entries give: Tx and Btn (ISO 32000-1 12.7.4).
  EXPECT_NE(out.find("  name, ftTextBox\n  agree, ftCheckBox\n"), std::string::npos) << out;
  EXPECT_EQ(folder.Python("import pikepdf\n"
                          "pdf = pikepdf.open('form.pdf')\n"
                          "print(*[x.FT for x in pdf.Root.AcroForm.Fields])"),
            "/Tx /Btn\n");
  EXPECT_EQ(folder.Python("import pikepdf\n"
                          "pdf = pikepdf.open('filled.pdf')\n"
                          "f = {str(x.T): x for x in pdf.Root.AcroForm.Fields}\n"
                          "print(str(f['name'].V), f['agree'].V)"),
            "Ada Lovelace /Yes\n");
  std::string text = folder.Run("pdftotext flat.pdf -");
  EXPECT_NE(text.find("Ada Lovelace"), std::string::npos) << text;
}

TEST(Library, RunsThePagesExample) {
  const TempDir folder;
  folder.Write("in.pdf", Sample());
  const std::string out =
      folder.Run(VELLUMARK_EMULATOR " " + Quote(VELLUMARK_BINARY_DIR "/examples/merge_pages") +
                 " in.pdf in.pdf out.pdf");
  EXPECT_NE(out.find("with 2 pages"), std::string::npos) << out;
  EXPECT_NE(out.find("Page 2: "), std::string::npos) << out;
  EXPECT_NE(out.find(" bytes of text, as on page 1 of in.pdf\n"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
  EXPECT_EQ(folder.Run("qpdf --show-npages out.pdf"), "2\n");
  EXPECT_EQ(folder.Run("pdftotext -f 1 -l 1 out.pdf -"),
            folder.Run("pdftotext -f 2 -l 2 out.pdf -"));
}

TEST(Library, IsFoundByPkgConfigAndCMakeOnceInstalled) {
  const TempDir folder;
  const std::string tour = Quote(VELLUMARK_SOURCE_DIR "/examples/tour.c");
  folder.Run("cmake --install " + Quote(VELLUMARK_BINARY_DIR) + " --prefix prefix");
  folder.Run(
      "cc -std=c99 " + tour +
      " $(PKG_CONFIG_PATH=$(echo prefix/lib*/pkgconfig) pkg-config --cflags --libs vellumark)");
  folder.Write("CMakeLists.txt", R"(cmake_minimum_required(VERSION 3.25)
project(Host C)
find_package(Vellumark 0.1 REQUIRED)
add_executable(host tour.c)
target_link_libraries(host Vellumark::vellumark)
)");
  folder.Run("cp " + tour + " . && cmake -G Ninja -B out -DCMAKE_PREFIX_PATH=$PWD/prefix");
  folder.Run("cmake --build out");
}

}  // namespace
}  // namespace vellumark::test
