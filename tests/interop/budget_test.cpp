// A compression bomb of each kind through every reader of the C interface: each ends with 804 and
// the text of a decoding past its limit, or with a right result, and leaves its input as it was
// and no output file behind.

#include <filesystem>

#include "interop/host.h"
#include "support/bombs.h"
#include "support/tools.h"

namespace vellumark::test {
namespace {

constexpr int kDecompression = 804;

struct Outcome {
  int code;
  std::string error;
};

/// Runs `operation` on `input`, writing to `output` where it writes.
Outcome RunOperation(const std::string& operation, const std::string& input,
                     const std::string& output) {
  if (operation == "explorer") {
    Component explorer(kPdfExplorer);
    explorer.Set(VM_EXPLORER_INPUT_FILE, input);
    int code = explorer.Do(VM_EXPLORER_DO_OPEN);
    for (const char* path :
         {"/Root/Pages/Kids[0]/Contents", "/Root/Metadata", "/Root/AcroForm/Fields[0]/AP/N",
          "/Root/Pages/Kids[0]/Resources/Font/F1/ToUnicode"}) {
      if (code == 0) code = explorer.Do(VM_EXPLORER_DO_GET_OBJECT_DATA, {path});
    }
    return {code, explorer.error()};
  }
  if (operation == "flatten" || operation == "fill") {
    Component form(kPdfForm);
    form.Config("EnforcePDFA=false");
    form.Set(VM_FORM_INPUT_FILE, input);
    form.Set(VM_FORM_OUTPUT_FILE, output);
    int code = form.Do(VM_FORM_DO_OPEN);
    if (code == 0 && operation == "flatten") code = form.Do(VM_FORM_DO_FLATTEN);
    if (code == 0 && operation == "fill") {
      code = form.api.set(form.handle, VM_FORM_FIELD_VALUE, 0, "filled in", 9);
    }
    if (code == 0) code = form.Do(VM_FORM_DO_CLOSE);
    return {code, form.error()};
  }
  Component edit(kPdfEdit);
  edit.Config("EnforcePDFA=false");
  edit.Set(VM_EDIT_OUTPUT_FILE, output);
  if (operation == "copy") {
    Component source(kPdfEdit);
    source.Set(VM_EDIT_INPUT_FILE, input);
    int code = source.Do(VM_EDIT_DO_OPEN);
    if (code == 0) code = edit.Do(VM_EDIT_DO_CREATE_NEW);
    if (code == 0) code = source.Do(VM_EDIT_DO_SELECT_PAGE, {0});
    int64_t handle = 0;
    source.api.get(source.handle, VM_EDIT_SELECTED_PAGE_HANDLE, 0, nullptr, &handle);
    if (code == 0) code = edit.api.set(edit.handle, VM_EDIT_NEW_PAGE_HANDLE, 0, &handle, 0);
    if (code == 0) code = edit.Do(VM_EDIT_DO_APPEND_PAGE);
    if (code == 0) code = edit.Do(VM_EDIT_DO_CLOSE);
    return {code, code == 0 || source.error().empty() ? edit.error() : source.error()};
  }
  edit.Set(VM_EDIT_INPUT_FILE, input);
  int code = edit.Do(VM_EDIT_DO_OPEN);
  if (code == 0 && operation == "text") code = edit.Do(VM_EDIT_DO_GET_DOCUMENT_TEXT);
  if (code == 0 && operation == "replace") {
    code = edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"plain", "Howdy"});
  }
  if (code == 0 && operation == "addtext") {
    code = edit.Do(VM_EDIT_DO_SELECT_PAGE, {0});
    if (code == 0) code = edit.Do(VM_EDIT_DO_SET_FONT, {"Helvetica", "12", "0", "#000000"});
    if (code == 0) code = edit.Do(VM_EDIT_DO_ADD_TEXT_BLOCK, {"Added"});
  }
  if (code == 0 && operation == "xmp") code = edit.Do(VM_EDIT_DO_GET_DOCUMENT_PROPERTY, {"xmp"});
  if (code == 0 && operation != "text" && operation != "xmp") code = edit.Do(VM_EDIT_DO_CLOSE);
  return {code, edit.error()};
}

constexpr const char* kOperations[] = {"text", "replace", "copy", "flatten",
                                       "fill", "addtext", "xmp",  "explorer"};

TEST(Budget, EveryReaderEndsABombWithACleanErrorOrARightResult) {
  // Files of some 200 to 700 KB that inflate to 200 MB, each far past its budget.
  TempDir dir;
  for (const BombKind& kind : BombKinds()) {
    const std::string bomb = MakeBomb(kind, 200);
    dir.Write("bomb.pdf", bomb);
    for (const std::string operation : kOperations) {
      SCOPED_TRACE(std::string(kind.name) + " " + operation);
      // Which readers meet the stream: every reader reads the page's fonts, forms the
      // appearance.
      // Page content is read only by what reads or rewrites it: a copy takes the streams as
      // stored, and a fill leaves the page's content as it is; a flatten draws the field into it.
      const bool content_reader = operation == "text" || operation == "replace" ||
                                  operation == "addtext" || operation == "flatten" ||
                                  operation == "explorer";
      const bool met =
          kind.slot == BombKind::kContent                                     ? content_reader
          : kind.slot == BombKind::kToUnicode                                 ? operation != "copy"
          : kind.slot != BombKind::kAppearance && kind.slot != BombKind::kXmp ? true
          : kind.slot == BombKind::kXmp
              ? operation == "xmp" || operation == "explorer"
              : operation == "flatten" || operation == "fill" || operation == "explorer";
      // The whole-document text calls pass over a page whose content or font they cannot read,
      // and answer 0: the text names the page, and a replacement that finds nothing leaves CLOSE
      // nothing to write.
      const bool skipped = (kind.slot == BombKind::kContent || kind.slot == BombKind::kToUnicode) &&
                           (operation == "text" || operation == "replace");
      const Outcome outcome = RunOperation(operation, dir.Path("bomb.pdf"), dir.Path("out.pdf"));
      EXPECT_EQ(outcome.code, met && !skipped ? kDecompression : 0) << outcome.error;
      if (met) {
        if (!skipped || operation == "text") {
          EXPECT_NE(outcome.error.find("Decompression error: the data grows beyond "),
                    std::string::npos)
              << outcome.error;
        }
        if (skipped && operation == "text") {
          EXPECT_EQ(outcome.error.rfind("Skipped page 1, ", 0), 0u) << outcome.error;
        }
        EXPECT_FALSE(std::filesystem::exists(dir.Path("out.pdf")));
      }
      EXPECT_EQ(dir.Read("bomb.pdf"), bomb) << "the input is left as it was";
      std::filesystem::remove(dir.Path("out.pdf"));
    }
  }
}

TEST(Budget, ThePlainDocumentOfTheBombsReadsAndEditsInFull) {
  TempDir dir;
  dir.Write("plain.pdf", MakePlain(300'000));
  for (const std::string operation : kOperations) {
    SCOPED_TRACE(operation);
    const Outcome outcome = RunOperation(operation, dir.Path("plain.pdf"), dir.Path("out.pdf"));
    EXPECT_EQ(outcome.code, 0) << outcome.error;
    if (operation == "replace" || operation == "fill" || operation == "flatten" ||
        operation == "addtext" || operation == "copy") {
      const CommandResult check = dir.Try("qpdf --check out.pdf");
      EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    }
    if (operation == "replace") {
      EXPECT_NE(dir.Run("pdftotext out.pdf -").find("Howdy"), std::string::npos);
    }
    if (operation == "fill") {
      EXPECT_EQ(dir.Python("import pikepdf\npdf = pikepdf.open('out.pdf')\n"
                           "print(pdf.Root.AcroForm.Fields[0].V)"),
                "filled in\n");
    }
    std::filesystem::remove(dir.Path("out.pdf"));
  }
}

TEST(Budget, PdfExplorerReadsObjectDataUpToItsSettingAndFurtherWhenLifted) {
  // 24 MB of text, past the default of 16 MB and within the budget of the file.
  std::string text;
  while (text.size() < (size_t{24} << 20)) text += "BT /F1 12 Tf 72 700 Td (Hello) Tj ET\n";
  TempDir dir;
  dir.Write("long.pdf", MakePlain(0));
  Component explorer(kPdfExplorer);
  explorer.Set(VM_EXPLORER_INPUT_FILE, dir.Path("long.pdf"));
  ASSERT_DONE(explorer, VM_EXPLORER_DO_OPEN);
  ASSERT_DONE(explorer, VM_EXPLORER_DO_SET_OBJECT_DATA, {"/Root/Metadata", text});
  explorer.Set(VM_EXPLORER_OUTPUT_FILE, dir.Path("saved.pdf"));
  ASSERT_DONE(explorer, VM_EXPLORER_DO_CLOSE);

  Component reader(kPdfExplorer);
  EXPECT_EQ(reader.Config("MaxObjectDataSize"), "16777216");
  reader.Set(VM_EXPLORER_INPUT_FILE, dir.Path("saved.pdf"));
  ASSERT_DONE(reader, VM_EXPLORER_DO_OPEN);
  EXPECT_EQ(reader.Do(VM_EXPLORER_DO_GET_OBJECT_DATA, {"/Root/Metadata"}), kDecompression);
  EXPECT_EQ(reader.error(),
            "Failed to unpack object data (Decompression error: the data grows beyond 16777216 "
            "bytes.)");
  reader.Config("MaxObjectDataSize=0");
  ASSERT_DONE(reader, VM_EXPLORER_DO_GET_OBJECT_DATA, {"/Root/Metadata"});
  EXPECT_EQ(reader.result_length, static_cast<int>(text.size()));
}

}  // namespace
}  // namespace vellumark::test
