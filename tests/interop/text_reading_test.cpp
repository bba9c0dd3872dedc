// PDFEdit's text reading through the C interface: a read changes nothing, and a page that cannot
// be read costs only itself.

#include <cstdlib>
#include <string>
#include <vector>

#include "interop/host.h"
#include "support/tools.h"

namespace vellumark::test {
namespace {

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

/// Every document of the test data, plain and signed, dealt into shares that run side by side.
class ReadCorpus : public testing::TestWithParam<int> {
 public:
  static constexpr int kShares = 8;

 protected:
  std::vector<std::string> Documents() const {
    std::vector<std::string> all = ListFiles(DataDir() + "/pdf/plain", ".pdf");
    for (std::string& path : ListFiles(DataDir() + "/pdf/signed", ".pdf"))
      all.push_back(std::move(path));
    std::vector<std::string> share;
    for (size_t i = GetParam(); i < all.size(); i += kShares) share.push_back(all[i]);
    return share;
  }

  TempDir dir_;
};
INSTANTIATE_TEST_SUITE_P(, ReadCorpus, testing::Range(0, ReadCorpus::kShares));

// Text extraction and a replacement that finds nothing leave the document as it was: CLOSE
// answers 0 and writes no file, and the input keeps every byte.
TEST_P(ReadCorpus, ReadingWritesNothing) {
  REQUIRE_TEST_DATA();
  const struct {
    const char* name;
    int method;
    std::vector<Component::Argument> arguments;
  } kReads[] = {
      {"getDocumentText", VM_EDIT_DO_GET_DOCUMENT_TEXT, {}},
      {"getPageText", VM_EDIT_DO_GET_PAGE_TEXT, {0}},
      {"replaceDocumentText that finds nothing",
       VM_EDIT_DO_REPLACE_DOCUMENT_TEXT,
       {"\x01no such text\x02", "x"}},
  };
  const std::string output = dir_.Path("out.pdf");
  int opened = 0;
  for (const std::string& path : Documents()) {
    SCOPED_TRACE(NameOf(path));
    const std::string before = ReadFile(path);
    for (const auto& read : kReads) {
      SCOPED_TRACE(read.name);
      Component edit(kPdfEdit);
      edit.Set(VM_EDIT_INPUT_FILE, path);
      edit.Set(VM_EDIT_OUTPUT_FILE, output);
      // Damaged files that do not open have nothing to close.
      if (edit.Do(VM_EDIT_DO_OPEN) != 0) continue;
      ++opened;
      edit.Do(read.method, read.arguments);
      EXPECT_EQ(edit.Do(VM_EDIT_DO_CLOSE), 0) << edit.error();
      EXPECT_NE(dir_.Try("test -e out.pdf").exit_code, 0) << "CLOSE wrote the document";
      std::remove(output.c_str());
    }
    EXPECT_EQ(ReadFile(path), before);
  }
  EXPECT_GT(opened, 0);
}

}  // namespace
}  // namespace vellumark::test
