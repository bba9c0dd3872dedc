/*
 * Checks page properties, output intents, attachments and encryption by running components on
 * small documents and comparing the results with fixed values or with what qpdf, poppler and
 * mutool report. The tests share a fixture that prepares a plain document and one with two
 * attachments, which the command-line tools then read by bare file name. The editing tests set an
 * input, call OPEN, change records or run further actions, and read the output bytes only after
 * CLOSE. Two tests call back into a component from its own event handler, while OPEN or CLOSE is
 * still running.
 */
#include <sstream>

#include "interop/host.h"

namespace vellumark::test {
namespace {

class Document : public testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no test sees another's edits. Only a.txt
  // gets a description, type and date. The doubled backslashes leave \' for the shell, which
  // passes the bare apostrophes of the PDF date to qpdf.
  Document() {
    pki_.Write("plain.pdf", Sample());
    pki_.Write("a.txt", "first");
    pki_.Write("b.txt", "second");
    pki_.Run(
        "qpdf plain.pdf --add-attachment a.txt --description=one --mimetype=text/plain "
        "--moddate=D:20240305150709+01\\'00\\' -- --add-attachment b.txt -- attached.pdf");
  }

  // The certificate is issued before the signer that names it is built; a test can then also read
  // alice.pem as a trusted certificate.
  Signer NewSigner() {
    pki_.Issue("alice", {.key = KeyKind::kP256});
    return Signer(pki_, "alice");
  }

  // Uses the VM_SIGN identifiers, so the editor must be a signing component with a document open.
  void CloseInto(Component& editor, const std::string& file) {
    ASSERT_DONE(editor, VM_SIGN_DO_CLOSE);
    pki_.Write(file, editor.Bytes(VM_SIGN_OUTPUT_DATA));
  }

  Pki pki_;
};

TEST_F(Document, ReportsThePageBoxesThatPdfinfoDoes) {
  pki_.Write(
      "draft.pdf",
      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
      "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1/Rotate 90/MediaBox[-5 10 590.25 852]>>endobj\n"
      "3 0 obj<</Type/Page/Parent 2 0 R/CropBox[20 30.5 400 500]>>endobj\n"
      "trailer<</Root 1 0 R/Size 4>>\n");
  // The draft has no cross-reference table, so qpdf rebuilds one and warns; the option keeps that
  // warning from becoming a failing exit code.
  pki_.Run("qpdf --warning-exit-0 draft.pdf boxes.pdf");
  const std::string report = pki_.Run("pdfinfo -box boxes.pdf");

  Component verifier(kPdfVerify);
  verifier.Set(VM_VERIFY_INPUT_FILE, pki_.Path("boxes.pdf"));
  // Returns the error text in place of a value, so one comparison covers refusals too; for a
  // corner, std::stod would throw on such text.
  const auto ask = [&](const std::string& name) -> std::string {
    const int code = verifier.Do(VM_VERIFY_DO_GET_PAGE_PROPERTY, {0, name});
    return code ? verifier.error() : static_cast<const char*>(verifier.result);
  };
  for (const std::string box : {"Media", "Crop"}) {
    // Skips the label, 5 + 4 = 9 characters for "MediaBox:", and leaves the four numbers in the
    // order the corners are asked for.
    std::istringstream corners(report.substr(report.find(box + "Box:") + box.size() + 4));
    for (const char* corner : {"LowerLeftX", "LowerLeftY", "UpperRightX", "UpperRightY"}) {
      double expected = 0;
      ASSERT_TRUE(corners >> expected) << report;
      EXPECT_EQ(std::stod(ask(box + corner)), expected) << box << corner;
    }
  }
  // Both sizes come from the inherited MediaBox: 590.25 - (-5) = 595.25 and 852 - 10 = 842. The
  // rotation of 90 does not swap them, and the case of the name does not matter.
  EXPECT_EQ(ask("width"), "595.25");
  EXPECT_EQ(ask("HEIGHT"), "842");
  EXPECT_EQ(ask("Rotation"), "90");
  EXPECT_EQ(ask("Mediabox"), "Unknown page property \"Mediabox\".");
  // Pages count from 0, so 1 is already past the end of this one-page document.
  EXPECT_EQ(verifier.Do(VM_VERIFY_DO_GET_PAGE_PROPERTY, {1, "Width"}), 815);
}

TEST_F(Document, EnforcingPdfaEmbedsTheFontAndAddsEachIntentOnce) {
  Signer signer = NewSigner();
  signer.Config("EnforcePDFA=true");
  const std::string once = signer.Sign(Sample());
  // The font that stands in for a missing one leaves no error behind.
  EXPECT_EQ(signer.api.last_error_code(signer.handle), 0);
  EXPECT_EQ(signer.error(), "");
  signer.Config("AddOutputIntents=3");
  pki_.Write("signed.pdf", signer.Sign(once));
  EXPECT_EQ(AskPdfsig(pki_, "signed.pdf"), (std::vector{true, true}));

  const std::string intents = "mutool show -b signed.pdf trailer/Root/OutputIntents";
  EXPECT_EQ(pki_.Run(intents + " | grep -o 'GTS_PDF..\\?'"), "GTS_PDFA1\nGTS_PDFX\n");
  // Both intents must refer to the same profile object: uniq folds the two equal lines into one.
  EXPECT_EQ(pki_.Run(intents + " | grep -o 'DestOutputProfile [0-9]*' | uniq | wc -l"), "1\n");
  // Bytes 12 to 19 of an ICC profile hold its device class and colour space.
  EXPECT_EQ(pki_.Run(intents + "/1/DestOutputProfile").substr(12, 8), "mntrRGB ");
  // Matches pdffonts rows whose embedded column says no. Signing must not raise their number above
  // that of the plain document. grep -c exits with 1 on a count of 0, so only the output is
  // compared.
  const std::string unembedded = " | grep -c ' no  *[a-z]*  *[a-z]*  *[0-9]*  *0$'";
  EXPECT_EQ(pki_.Try("pdffonts signed.pdf" + unembedded).out,
            pki_.Try("pdffonts plain.pdf" + unembedded).out);

  signer.Config("PDFALevel=1");
  EXPECT_EQ(signer.Do(VM_SIGN_DO_ADD_ATTACHMENT, {pki_.Path("a.txt"), ""}), 893);
}

TEST_F(Document, ListsAndSavesAttachments) {
  Component editor(kPdfSign);
  editor.Set(VM_SIGN_INPUT_FILE, pki_.Path("attached.pdf"));
  ASSERT_DONE(editor, VM_SIGN_DO_OPEN);
  ASSERT_EQ(editor.Int(VM_SIGN_ATTACHMENT_COUNT), 2);
  const auto field = [&](int offset) { return editor.Text(VM_SIGN_ATTACHMENT + offset); };
  EXPECT_EQ(field(VM_ATTACHMENT_NAME), "a.txt");
  EXPECT_EQ(field(VM_ATTACHMENT_DESCRIPTION), "one");
  EXPECT_EQ(field(VM_ATTACHMENT_CONTENT_TYPE), "text/plain");
  // The stored 15:07:09 at +01'00' is reported in UTC, one hour earlier.
  EXPECT_EQ(field(VM_ATTACHMENT_MODIFICATION_DATE), "20240305140709Z");
  int64_t size = 0;
  editor.api.get(editor.handle, VM_SIGN_ATTACHMENT + VM_ATTACHMENT_SIZE, 1, nullptr, &size);
  EXPECT_EQ(size, 6);

  // An empty path puts the content into the record's data field; a path, as used below, writes a
  // file.
  ASSERT_DONE(editor, VM_SIGN_DO_SAVE_ATTACHMENT, {1, ""});
  EXPECT_EQ(editor.Bytes(VM_SIGN_ATTACHMENT + VM_ATTACHMENT_DATA, 1), "second");
  ASSERT_DONE(editor, VM_SIGN_DO_ADD_ATTACHMENT, {pki_.Write("c.txt", "not saved yet"), ""});
  ASSERT_DONE(editor, VM_SIGN_DO_SAVE_ATTACHMENT, {2, pki_.Path("copy")});
  EXPECT_EQ(pki_.Read("copy"), "not saved yet");
  // The setting is found although its key differs in case from the added c.txt.
  EXPECT_EQ(editor.Config("AFRelationship[C.TXT]"), "Data");
  EXPECT_EQ(editor.Do(VM_SIGN_DO_SAVE_ATTACHMENT, {3, ""}), 815);
}

TEST_F(Document, CloseWritesWhatTheHostDidToTheAttachmentRecords) {
  Signer editor = NewSigner();
  editor.Set(VM_SIGN_PASSWORD, "u");
  // The first is written anew, the other two by an update.
  const std::string inputs[] = {pki_.Read("attached.pdf"), editor.Sign(pki_.Read("attached.pdf")),
                                editor.Sign(pki_.Run("qpdf --encrypt u o 256 -- attached.pdf -"))};
  for (const std::string& input : inputs) {
    SCOPED_TRACE(&input - inputs);
    editor.Set(VM_SIGN_INPUT_DATA, input);
    ASSERT_DONE(editor, VM_SIGN_DO_OPEN);
    editor.Set(VM_SIGN_ATTACHMENT + VM_ATTACHMENT_DATA, "replaced");
    editor.Set(VM_SIGN_ATTACHMENT + VM_ATTACHMENT_NAME, "renamed.txt");
    // Shrinking to 1 drops the record of b.txt, and growing to 2 gives a new one at index 1, so
    // the save has to remove one attachment and add another.
    editor.Set(VM_SIGN_ATTACHMENT_COUNT, 1);
    editor.Set(VM_SIGN_ATTACHMENT_COUNT, 2);
    editor.Set(VM_SIGN_ATTACHMENT + VM_ATTACHMENT_NAME, "new.txt", 1);
    editor.Set(VM_SIGN_ATTACHMENT + VM_ATTACHMENT_DATA, "third", 1);
    CloseInto(editor, "edited.pdf");

    pki_.Run("qpdf --password=u --check edited.pdf");
    // The folder is emptied for each input, and grep prefixes each line with its file name, so a
    // leftover b.txt would show up as an extra line.
    EXPECT_EQ(pki_.Run("rm -rf out; mkdir out; cd out; pdfdetach -upw u -saveall ../edited.pdf; "
                       "grep '' *"),
              "new.txt:third\nrenamed.txt:replaced\n");
    // Only the first input is unsigned; the signature of the other two must stay valid after the
    // edit.
    EXPECT_EQ(AskPdfsig(pki_, "edited.pdf", "-upw u"),
              &input == inputs ? std::vector<bool>{} : std::vector{true});
  }
}

TEST_F(Document, AnEventMayUseTheRecordsWhileASaveReloadsTheAttachments) {
  Signer signer = NewSigner();
  signer.Set(VM_SIGN_VALIDATION_POLICY, vpFull);
  signer.Set(VM_SIGN_TRUST_SOURCES, tsManual);
  signer.Set(VM_SIGN_TRUSTED_CERT_COUNT, 1);
  signer.Set(VM_SIGN_TRUSTED_CERT + VM_CERT_ENCODED, pki_.Read("alice.pem"));
  signer.Set(VM_SIGN_INPUT_FILE, pki_.Path("attached.pdf"));
  ASSERT_DONE(signer, VM_SIGN_DO_OPEN);
  ASSERT_DONE(signer, VM_SIGN_DO_REMOVE_ATTACHMENT, {1});
  ASSERT_DONE(signer, VM_SIGN_DO_SIGN);
  int events = 0;
  // Set after signing, so only events raised during CLOSE are counted. The handler's change to the
  // data must not reach the saved file, which still holds "first".
  signer.on_event = [&](int, void**, int*) {
    signer.Set(VM_SIGN_ATTACHMENT + VM_ATTACHMENT_DATA, "too late");
    ++events;
    return 0;
  };
  CloseInto(signer, "signed.pdf");
  EXPECT_GT(events, 0);
  EXPECT_EQ(pki_.Run("qpdf --show-attachment=a.txt signed.pdf"), "first");
}

TEST_F(Document, AnEventMayAskAboutTheOpenDocument) {
  Component verifier(kPdfVerify);
  verifier.Set(VM_VERIFY_INPUT_DATA, Sample());
  // Starts at a value other than success, so the test also fails if the event never comes.
  int code = -1;
  verifier.on_event = [&](int event, void**, int*) {
    if (event == VM_EVENT_DOCUMENT_INFO)
      code = verifier.Do(VM_VERIFY_DO_GET_PAGE_PROPERTY, {0, "Width"});
    return 0;
  };
  ASSERT_DONE(verifier, VM_VERIFY_DO_OPEN);
  EXPECT_EQ(code, 0);
}

TEST_F(Document, ARepeatedCloseStillEncrypts) {
  Component encrypter(kPdfEncrypt);
  encrypter.Set(VM_ENCRYPT_INPUT_DATA, pki_.Run("qpdf --encrypt u o 256 -- plain.pdf -"));
  encrypter.Set(VM_ENCRYPT_PASSWORD, "u");
  ASSERT_DONE(encrypter, VM_ENCRYPT_DO_OPEN);
  EXPECT_EQ(encrypter.Int(VM_ENCRYPT_PERMISSIONS), VM_PERMIT_ALL);
  encrypter.Set(VM_ENCRYPT_ALGORITHM, "AES-256");
  ASSERT_DONE(encrypter, VM_ENCRYPT_DO_ENCRYPT);
  // ENCRYPT accepts the unknown algorithm name and CLOSE reports it. The request outlives that
  // failure, so correcting the name and closing again is enough.
  EXPECT_EQ(encrypter.Do(VM_ENCRYPT_DO_CLOSE), 852);
  encrypter.Set(VM_ENCRYPT_ALGORITHM, "AES256");
  ASSERT_DONE(encrypter, VM_ENCRYPT_DO_CLOSE);
  pki_.Write("out.pdf", encrypter.Bytes(VM_ENCRYPT_OUTPUT_DATA));
  // qpdf exits with 0 here only if the file needs a password, so an output written without
  // encryption would be noticed.
  pki_.Run("qpdf --requires-password out.pdf");
  EXPECT_EQ(pki_.Run("pdftotext -upw u out.pdf -"), pki_.Run("pdftotext plain.pdf -"));

  encrypter.Set(VM_ENCRYPT_PERMISSIONS, VM_PERMIT_PRINTING);
  EXPECT_EQ(encrypter.Int(VM_ENCRYPT_PERMISSIONS), VM_PERMIT_PRINTING);
}

}  // namespace
}  // namespace vellumark::test
