// Documents of 2 GiB and more, made sparse so that they cost no disk.

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "interop/host.h"
#include "support/peak_memory.h"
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

/// A few bytes at the start, past 2^31 and at the end of a file that is zeros elsewhere.
struct Mark {
  int64_t offset;
  std::string_view bytes;
};
constexpr Mark kMarks[] = {
    {0, "head"}, {(int64_t{1} << 31) + 7, "past 2^31"}, {kSparseHoleSize - 4, "tail"}};

/// Whether the bytes from `offset` on are those of the marked file.
bool MatchesMarkedFile(int64_t offset, std::string_view bytes) {
  static const char kZeros[65536] = {};
  for (size_t at = 0; at < bytes.size(); at += sizeof kZeros) {
    const size_t count = std::min(sizeof kZeros, bytes.size() - at);
    std::string expected(kZeros, count);
    for (const Mark& mark : kMarks) {
      const int64_t from = std::max(mark.offset, offset + static_cast<int64_t>(at));
      const int64_t to = std::min(mark.offset + static_cast<int64_t>(mark.bytes.size()),
                                  offset + static_cast<int64_t>(at + count));
      for (int64_t i = from; i < to; ++i) {
        expected[static_cast<size_t>(i - offset) - at] = mark.bytes[i - mark.offset];
      }
    }
    if (std::memcmp(bytes.data() + at, expected.data(), count) != 0) return false;
  }
  return true;
}

// A file of 2.2 GB, sparse, attached with addAttachment: it is deflated as it is read and copied
// into the document as it is saved, each costing a piece of memory, and qpdf and saveAttachment
// give it back byte for byte.
TEST(LargeFiles, AnAttachmentPastTwoGiBIsAddedSavedAndGivenBackWhole) {
  const TempDir dir;
  const std::string source = dir.Path("big.bin");
  {
    const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    bool written = ::ftruncate(fd, kSparseHoleSize) == 0;
    for (const Mark& mark : kMarks) {
      written = written && ::pwrite(fd, mark.bytes.data(), mark.bytes.size(), mark.offset) ==
                               static_cast<ssize_t>(mark.bytes.size());
    }
    ::close(fd);
    ASSERT_TRUE(written);
  }
  dir.Write("small.pdf", PdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                                       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"}));

  Component edit(kPdfEdit);
  edit.Config("EnforcePDFA=false");
  edit.Set(VM_EDIT_INPUT_FILE, dir.Path("small.pdf"));
  edit.Set(VM_EDIT_OUTPUT_FILE, dir.Path("attached.pdf"));
  ASSERT_DONE(edit, VM_EDIT_DO_OPEN);
  {
    const PeakGrowth growth;
    ASSERT_DONE(edit, VM_EDIT_DO_ADD_ATTACHMENT, {source, "Zeros and marks"});
    ExpectHostileGrowthBounded(growth, "add");
  }
  int64_t size = 0;
  edit.api.get(edit.handle, VM_EDIT_ATTACHMENT + VM_ATTACHMENT_SIZE, 0, nullptr, &size);
  EXPECT_EQ(size, kSparseHoleSize);
  {
    const PeakGrowth growth;
    ASSERT_DONE(edit, VM_EDIT_DO_CLOSE);
    ExpectHostileGrowthBounded(growth, "save");
  }

  const CommandResult check = dir.Try("qpdf --check attached.pdf");
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  EXPECT_LT(std::filesystem::file_size(dir.Path("attached.pdf")), 16'000'000u);
  // "big.bin -> 4,0": the key and the stream. Inflating 2.2 GB of zeros takes zlib seconds, so
  // the bytes are judged once, as saveAttachment gives them; the small attachments of the editing
  // tests are judged by pikepdf.
  const std::string list = dir.Run("qpdf --list-attachments attached.pdf");
  ASSERT_TRUE(list.starts_with("big.bin -> ")) << list;
  const std::string stream = list.substr(11, list.find(',') - 11);
  const std::string dictionary = dir.Run("qpdf --show-object=" + stream + " attached.pdf");
  EXPECT_NE(dictionary.find("/Size " + std::to_string(kSparseHoleSize) + " "), std::string::npos)
      << dictionary;

  Component reader(kPdfEdit);
  reader.Set(VM_EDIT_INPUT_FILE, dir.Path("attached.pdf"));
  ASSERT_DONE(reader, VM_EDIT_DO_OPEN);
  reader.api.get(reader.handle, VM_EDIT_ATTACHMENT + VM_ATTACHMENT_SIZE, 0, nullptr, &size);
  EXPECT_EQ(size, kSparseHoleSize);
  int64_t received = 0;
  bool same = true;
  reader.on_event = [&](int request, void** argv, int* lengths) {
    if (request != VM_STREAM_WRITE) return 0;
    const std::string_view bytes(static_cast<const char*>(argv[1]), lengths[1]);
    same = same && MatchesMarkedFile(received, bytes);
    received += lengths[1];
    return 0;
  };
  reader.Set(VM_EDIT_ATTACHMENT + VM_ATTACHMENT_OUTPUT_STREAM, 1, 0);
  ASSERT_DONE(reader, VM_EDIT_DO_SAVE_ATTACHMENT, {0, ""});
  EXPECT_EQ(received, kSparseHoleSize);
  EXPECT_TRUE(same);
}

// A signature of a document past 2 GiB: its second range starts past 2^31, and its digest takes
// 2.2 GB, a piece at a time. pdfsig judges the signed file, and PDFVerify must say as much of it.
TEST(LargeFiles, ASignatureOfADocumentPastTwoGiBVerifies) {
  Pki pki;
  pki.Issue("alice");
  const std::string source = pki.Path("big.pdf");
  const std::string signed_file = pki.Path("signed.pdf");
  WriteSparsePdf(source);
  {
    Signer signer(pki, "alice");
    signer.Set(VM_SIGN_INPUT_FILE, source);
    signer.Set(VM_SIGN_OUTPUT_FILE, signed_file);
    ASSERT_DONE(signer, VM_SIGN_DO_SIGN);
  }
  std::filesystem::remove(source);
  EXPECT_EQ(AskPdfsig(pki, "signed.pdf"), std::vector<bool>{true});

  Verifier verifier;
  verifier.Trust(pki, "alice");
  verifier.Set(VM_VERIFY_INPUT_FILE, signed_file);
  {
    const PeakGrowth growth;
    ASSERT_DONE(verifier, VM_VERIFY_DO_VERIFY);
    ExpectHostileGrowthBounded(growth, "verify");
  }
  ASSERT_EQ(verifier.Int(VM_VERIFY_SIGNATURE_COUNT), 1);
  EXPECT_EQ(verifier.Field(VM_SIGNATURE_VALIDATION_RESULT), svrValid);
  // The signature covers the whole file, whose end lies past 2^31; a host that reads the offset as
  // an int gets none, not one cut to 32 bits.
  EXPECT_EQ(verifier.CoverageEndsAt(),
            static_cast<int64_t>(std::filesystem::file_size(signed_file)));
  EXPECT_EQ(verifier.Field(VM_SIGNATURE_COVERAGE_ENDS_AT), 0);
}

// The signing example reads the coverage as the guide does, and finds that the signature of a
// document past 2 GiB covers it whole.
TEST(LargeFiles, TheSigningExampleFindsADocumentPastTwoGiBCoveredWhole) {
  const TempDir folder;
  WriteSparsePdf(folder.Path("big.pdf"));
  folder.Run("mkdir kept");
  const std::string out =
      folder.Run(VELLUMARK_EMULATOR " " + Quote(VELLUMARK_BINARY_DIR "/examples/sign_and_verify") +
                 " big.pdf kept");
  EXPECT_NE(out.find("signature 1: valid;"), std::string::npos) << out;
  EXPECT_NE(out.find("it covers the whole file"), std::string::npos) << out;
  EXPECT_GT(std::filesystem::file_size(folder.Path("kept/signed.pdf")), uintmax_t{1} << 31);
}

}  // namespace
}  // namespace vellumark::test
