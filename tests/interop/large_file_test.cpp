// Documents of 2 GiB and more, made sparse so that they cost no disk.

#include "interop/host.h"
#include "support/sparse_pdf.h"
#include "support/tools.h"

namespace vellumark::test {
namespace {

TEST(LargeFiles, ADocumentPastTwoGiBOpensReadsAndSavesWhole) {
  const TempDir dir;
  const std::string path = dir.Path("big.pdf");
  WriteSparsePdf(path);

  Component explorer(kPdfExplorer);
  explorer.Set(VM_EXPLORER_INPUT_FILE, path);
  ASSERT_DONE(explorer, VM_EXPLORER_DO_OPEN);
  ASSERT_DONE(explorer, VM_EXPLORER_DO_SELECT, {"/Root/Pages/Count", 1});
  EXPECT_EQ(explorer.Text(VM_EXPLORER_SELECTED_OBJECT + VM_OBJECT_VALUE), "1");
  // The page and its contents lie past 2^31.
  ASSERT_DONE(explorer, VM_EXPLORER_DO_GET_OBJECT_DATA, {"/Root/Pages/Kids[0]/Contents"});
  EXPECT_NE(std::string(static_cast<const char*>(explorer.result), explorer.result_length)
                .find(kSparsePageText),
            std::string::npos);

  Component edit(kPdfEdit);
  edit.Config("EnforcePDFA=false");
  int pages = -1;
  edit.on_event = [&](int event, void** argv, int*) {
    if (event == 1) pages = VELLUMARK_AS_INT(argv[0]);
    return 0;
  };
  edit.Set(VM_EDIT_INPUT_FILE, path);
  ASSERT_DONE(edit, VM_EDIT_DO_OPEN);
  EXPECT_EQ(pages, 1);
  ASSERT_DONE(edit, VM_EDIT_DO_GET_PAGE_TEXT, {0});
  EXPECT_EQ(static_cast<const char*>(edit.result), kSparsePageText);
  ASSERT_DONE(edit, VM_EDIT_DO_REPLACE_PAGE_TEXT, {0, "hole", "gap"});
  EXPECT_EQ(reinterpret_cast<intptr_t>(edit.result), 1);
  // A whole rewrite passes 2 GiB of zeros through, and its table has offsets past 2^31.
  edit.Set(VM_EDIT_OUTPUT_FILE, "/dev/null");
  edit.Set(VM_EDIT_OVERWRITE, 1);
  ASSERT_DONE(edit, VM_EDIT_DO_CLOSE);
}

}  // namespace
}  // namespace vellumark::test
