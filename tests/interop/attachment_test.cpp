// Attachments at counts and sizes past what a handle may hold at once: descriptors, memory in an
// encrypted document, and the compression that a conversion asks for. qpdf judges every output.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "interop/host.h"
#include "support/sparse_pdf.h"
#include "support/tools.h"

namespace vellumark::test {
namespace {

/// The answer of `work` in a child process of its own, and the child's peak resident memory.
struct ChildRun {
  int code = -1;
  long peak_mb = 0;
};

ChildRun InChild(const std::function<int()>& work) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(work());
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss / 1024};
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

const std::string kOnePage =
    PdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"});

/// Bytes that deflate gains nothing on, so that what is held of them shows in memory.
constexpr long kLargeSize = 128L << 20;
/// A save that holds a piece of the data at a time stays far below the size of the data; one
/// that holds it whole, or twice, does not.
constexpr long kPiecePeakMb = 64;

class Attachments : public testing::Test {
 protected:
  Attachments() { dir_.Write("page.pdf", kOnePage); }

  void WriteRandomFile(const std::string& name, long size) const {
    dir_.Python("import random\nrandom.seed(7)\nout = open('" + name + "', 'wb')\nfor _ in range(" +
                std::to_string(size >> 20) + "):\n    out.write(random.randbytes(1 << 20))\n");
  }

  /// The one attachment of `file` as qpdf gives it.
  std::string QpdfAttachment(const std::string& file, const std::string& key,
                             const std::string& password = "") const {
    const std::string with = password.empty() ? "" : " --password=" + password;
    return dir_.Run("qpdf" + with + " --show-attachment=" + key + " " + file + " | sha256sum");
  }

  std::string Sha256(const std::string& file) const { return dir_.Run("sha256sum < " + file); }

  TempDir dir_;
};

// Each attachment held a file open until the save, so that the limit of descriptors failed the
// add that passed it, and the save after it: under a limit of 64, 150 are added and saved.
TEST_F(Attachments, ManyAreSavedUnderALowLimitOfDescriptors) {
  constexpr int kCount = 150;
  for (int i = 0; i < kCount; ++i) dir_.Write("f" + std::to_string(i) + ".txt", std::to_string(i));
  const ChildRun run = InChild([&] {
    const rlimit limit{64, 64};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 90;
    Component edit(kPdfEdit);
    edit.Config("EnforcePDFA=false");
    edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("page.pdf"));
    edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("many.pdf"));
    if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 91;
    for (int i = 0; i < kCount; ++i) {
      const std::string name = dir_.Path("f" + std::to_string(i) + ".txt");
      if (edit.Do(VM_EDIT_DO_ADD_ATTACHMENT, {name, ""}) != 0) return 92;
    }
    return edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 93;
  });
  ASSERT_EQ(run.code, 0);
  EXPECT_EQ(dir_.Run("qpdf --check many.pdf >/dev/null && echo ok"), "ok\n");
  EXPECT_EQ(dir_.Run("qpdf --list-attachments many.pdf | wc -l"), std::to_string(kCount) + "\n");
  EXPECT_EQ(dir_.Run("qpdf --show-attachment=f149.txt many.pdf"), "149");
}

// RC4 and AES are stream ciphers or chain block by block, so an encrypted document adds, saves,
// gives back and converts an attachment a piece at a time, as a plain one does, in every cipher
// that a reader meets.
TEST_F(Attachments, AnEncryptedDocumentTakesThemAPieceAtATime) {
  const struct {
    const char* name;
    const char* qpdf_encryption;
  } kCiphers[] = {
      {"RC4-128", "--allow-weak-crypto --encrypt upw opw 128 --use-aes=n"},
      {"AES-128", "--encrypt upw opw 128 --use-aes=y"},
      {"AES-256", "--encrypt upw opw 256"},
  };
  WriteRandomFile("large.bin", kLargeSize);
  const std::string source_sha = Sha256("large.bin");
  // Stored without a filter, as another program may leave it.
  dir_.Run("qpdf --stream-data=uncompress page.pdf --add-attachment large.bin -- carrying.pdf");
  for (const auto& cipher : kCiphers) {
    SCOPED_TRACE(cipher.name);
    const std::string encrypt =
        std::string("qpdf --stream-data=preserve ") + cipher.qpdf_encryption + " -- ";
    dir_.Run(encrypt + "page.pdf page-enc.pdf");
    dir_.Run(encrypt + "carrying.pdf carrying-enc.pdf");

    const auto edit_in_child = [&](const std::string& input, const std::string& output,
                                   const std::function<int(Component&)>& work) {
      return InChild([&] {
        Component edit(kPdfEdit);
        edit.Config("EnforcePDFA=false");
        edit.Set(VM_EDIT_PASSWORD, "upw");
        edit.Set(VM_EDIT_INPUT_FILE, dir_.Path(input));
        edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path(output));
        edit.Set(VM_EDIT_OVERWRITE, 1);
        if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 91;
        const int code = work(edit);
        if (code != 0) std::fprintf(stderr, "%s\n", edit.error().c_str());
        return code;
      });
    };
    const ChildRun added = edit_in_child("page-enc.pdf", "added.pdf", [&](Component& edit) {
      if (edit.Do(VM_EDIT_DO_ADD_ATTACHMENT, {dir_.Path("large.bin"), ""}) != 0) return 92;
      return edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 93;
    });
    ASSERT_EQ(added.code, 0);
    EXPECT_EQ(dir_.Run("qpdf --password=upw --check added.pdf >/dev/null && echo ok"), "ok\n");
    EXPECT_EQ(QpdfAttachment("added.pdf", "large.bin", "upw"), source_sha);

    const ChildRun saved = edit_in_child("carrying-enc.pdf", "unused.pdf", [&](Component& edit) {
      return edit.Do(VM_EDIT_DO_SAVE_ATTACHMENT, {0, dir_.Path("given.bin")}) == 0 ? 0 : 92;
    });
    ASSERT_EQ(saved.code, 0);
    EXPECT_EQ(Sha256("given.bin"), source_sha);

    const ChildRun converted =
        edit_in_child("carrying-enc.pdf", "converted.pdf", [&](Component& edit) {
          if (edit.Do(VM_EDIT_DO_CONVERT, {"CompressedPDF"}) != 0) return 92;
          return edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 93;
        });
    ASSERT_EQ(converted.code, 0);
    EXPECT_EQ(dir_.Run("qpdf --password=upw --check converted.pdf >/dev/null && echo ok"), "ok\n");
    EXPECT_EQ(QpdfAttachment("converted.pdf", "large.bin", "upw"), source_sha);

    if (kSanitized) continue;
    const std::string name = cipher.name;
    RecordProperty("peak_mb_add_" + name, std::to_string(added.peak_mb));
    RecordProperty("peak_mb_save_attachment_" + name, std::to_string(saved.peak_mb));
    RecordProperty("peak_mb_compress_" + name, std::to_string(converted.peak_mb));
    EXPECT_LT(added.peak_mb, kPiecePeakMb);
    EXPECT_LT(saved.peak_mb, kPiecePeakMb);
    EXPECT_LT(converted.peak_mb, kPiecePeakMb);
  }
}

// An attachment that the handle of an uncompressing conversion adds, before the conversion or
// after it, is stored as the conversion asks, without a filter, in a plain and an encrypted
// document; one added after a compressing conversion is deflated.
TEST_F(Attachments, AreStoredAsTheConversionOfTheirHandleAsks) {
  dir_.Run("qpdf --encrypt upw opw 256 -- page.pdf page-enc.pdf");
  const std::string text = "plain attachment text\n";
  dir_.Write("note.txt", text);
  const struct {
    const char* name;
    const char* input;
    const char* format;
    bool before;
    bool deflated;
  } kCases[] = {
      {"added before UncompressedPDF", "page.pdf", "UncompressedPDF", true, false},
      {"added after UncompressedPDF", "page.pdf", "UncompressedPDF", false, false},
      {"encrypted, added before UncompressedPDF", "page-enc.pdf", "UncompressedPDF", true, false},
      {"encrypted, added after UncompressedPDF", "page-enc.pdf", "UncompressedPDF", false, false},
      {"added after CompressedPDF", "page.pdf", "CompressedPDF", false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Component edit(kPdfEdit);
    edit.Config("EnforcePDFA=false");
    edit.Set(VM_EDIT_PASSWORD, "upw");
    edit.Set(VM_EDIT_INPUT_FILE, dir_.Path(c.input));
    edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("out.pdf"));
    edit.Set(VM_EDIT_OVERWRITE, 1);
    ASSERT_DONE(edit, VM_EDIT_DO_OPEN);
    if (!c.before) {
      ASSERT_DONE(edit, VM_EDIT_DO_CONVERT, {c.format});
    }
    ASSERT_DONE(edit, VM_EDIT_DO_ADD_ATTACHMENT, {dir_.Path("note.txt"), ""});
    if (c.before) {
      ASSERT_DONE(edit, VM_EDIT_DO_CONVERT, {c.format});
    }
    ASSERT_DONE(edit, VM_EDIT_DO_CLOSE);

    const std::string qpdf = "qpdf --password=upw ";
    EXPECT_EQ(dir_.Run(qpdf + "--check out.pdf >/dev/null && echo ok"), "ok\n");
    EXPECT_EQ(dir_.Run(qpdf + "--show-attachment=note.txt out.pdf"), text);
    // "note.txt -> 4,0": the key and its stream.
    const std::string list = dir_.Run(qpdf + "--list-attachments out.pdf");
    const size_t arrow = list.find(" -> ");
    ASSERT_NE(arrow, std::string::npos) << list;
    const std::string stream = list.substr(arrow + 4, list.find(',') - arrow - 4);
    const std::string dictionary = dir_.Run(qpdf + "--show-object=" + stream + " out.pdf");
    EXPECT_EQ(dictionary.find("/Filter /FlateDecode") != std::string::npos, c.deflated)
        << dictionary;
    EXPECT_EQ(dictionary.find("/Filter") != std::string::npos, c.deflated) << dictionary;
  }
}

}  // namespace
}  // namespace vellumark::test
