// Documents of 2 GiB and more, made sparse so that they cost no disk until they are copied.

#include <cstdio>
#include <sstream>

#include "core/file_system.h"
#include "fixtures.h"
#include "pdf/objects/output.h"
#include "support/sparse_pdf.h"
#include "support/tools.h"

namespace vellumark::test {
namespace {

TEST(LargeFiles, AnUpdateOfADocumentPastTwoGiBChainsToItsTable) {
  const TempDir dir;
  const int64_t xref = WriteSparsePdf(dir.Path("big.pdf"));
  ConfigurableObject owner;
  PdfDataStream input(&owner);
  ASSERT_OK(input.OpenFile(dir.Path("big.pdf"), OpenMode::kRead));
  PdfFile file(&owner);
  file.SetInputStream(input);
  ASSERT_OK(file.Load()) << owner.last_error_text().view();
  EXPECT_EQ(file.startxref(), xref);
  EXPECT_FALSE(file.flags().table_rebuilt);

  PdfObject* catalog = nullptr;
  ASSERT_OK(PdfReference::Create(file, {1, 0}).GetValue(catalog));
  As<PdfDictionary>(catalog)->SetName("PageMode", "UseNone");
  catalog->MarkEnclosingChanged();
  {
    PdfDataStream out(&owner);
    ASSERT_OK(out.OpenFile(dir.Path("out.pdf"), OpenMode::kCreate));
    ASSERT_OK(file.Save(out, SaveMode::kIncremental)) << owner.last_error_text().view();
    ASSERT_OK(out.Close());
  }
  // qpdf follows the new section and its Prev back to the first; both lie past 2^31.
  std::istringstream before(dir.Run("qpdf --show-xref big.pdf"));
  const std::string after = dir.Run("qpdf --show-xref out.pdf");
  std::string line;
  int kept = 0;
  while (std::getline(before, line)) {
    if (line.starts_with("1/0:")) continue;
    EXPECT_NE(after.find(line + "\n"), std::string::npos) << line << "\n" << after;
    ++kept;
  }
  EXPECT_EQ(kept, 4);
  const std::string prefix = "1/0: uncompressed; offset = ";
  const size_t at = after.find(prefix);
  ASSERT_NE(at, std::string::npos) << after;
  const int64_t offset = std::stoll(after.substr(at + prefix.size()));
  EXPECT_GT(offset, kSparseHoleSize);
  PdfDataStream out(&owner);
  ASSERT_OK(out.OpenFile(dir.Path("out.pdf"), OpenMode::kRead));
  ByteString head;
  ASSERT_OK(out.ReadAt(offset, 8, head));
  EXPECT_EQ(head.view(), "1 0 obj\n");
  ByteString tail;
  ASSERT_OK(out.ReadAt(offset, out.GetSize() - offset, tail));
  EXPECT_NE(tail.view().find("/Prev " + std::to_string(xref)), std::string_view::npos)
      << tail.view();

  // Read back, the update leads through its Prev to the first section, with no rebuilt table.
  PdfFile updated(&owner);
  updated.SetInputStream(out);
  ASSERT_OK(updated.Load()) << owner.last_error_text().view();
  EXPECT_FALSE(updated.flags().table_rebuilt);
  PdfObject* contents = nullptr;
  ASSERT_OK(PdfReference::Create(updated, {5, 0}).GetValue(contents));
  ByteString data;
  ASSERT_OK(As<PdfStream>(contents)->GetDecodedData(data));
  EXPECT_NE(data.view().find(kSparsePageText), std::string_view::npos);
  ASSERT_OK(out.Close());
  std::remove(dir.Path("out.pdf").c_str());
}

// The written size of an object is kept in 64 bits: a stream of 4.4 GB, whose data lies in a sparse
// file, is not taken for one of 105 MB.
TEST(LargeFiles, AnObjectPastFourGiBKeepsItsWrittenSize) {
  constexpr int64_t kSize = 4'400'000'000;
  const TempDir dir;
  dir.Write("zeros.bin", "");
  ASSERT_OK(TruncateFile(dir.Path("zeros.bin"), kSize));
  ConfigurableObject owner;
  PdfDataStream input(&owner);
  ASSERT_OK(input.OpenFile(dir.Path("zeros.bin"), OpenMode::kRead));
  PdfFile file(&owner);
  PdfStream& stream = PdfStream::Create(file);
  stream.SetInput(input, 0, kSize);

  PdfDataStream out(&owner);
  ASSERT_OK(out.OpenFile("/dev/null", OpenMode::kUpdate));
  PdfOutput output(out);
  ASSERT_OK(stream.Write(output));
  ASSERT_OK(output.Flush());
  EXPECT_EQ(stream.GetSize(), out.position() - std::ssize(stream.trailing_text()));
  EXPECT_GT(stream.GetSize(), kSize);
}

}  // namespace
}  // namespace vellumark::test
