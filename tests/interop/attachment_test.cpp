// Attachments at counts and sizes past what a handle may hold at once: descriptors, memory in an
// encrypted document, the compression that a conversion asks for, a TempPath that fills or is
// used again and again, and a fork. qpdf judges every output.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "interop/host.h"
#include "support/child_run.h"
#include "support/disk_faults.h"
#include "support/sparse_pdf.h"
#include "support/tools.h"

namespace vellumark::test {
namespace {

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

  /// Bytes of their own for each seed, in whole MiB.
  void WriteRandomFile(const std::string& name, long size, int seed = 7) const {
    dir_.Python("import random\nrandom.seed(" + std::to_string(seed) + ")\nout = open('" + name +
                "', 'wb')\nfor _ in range(" + std::to_string(size >> 20) +
                "):\n    out.write(random.randbytes(1 << 20))\n");
  }

  /// The one attachment of `file` as qpdf gives it.
  std::string QpdfAttachment(const std::string& file, const std::string& key,
                             const std::string& password = "") const {
    const std::string with = password.empty() ? "" : " --password=" + password;
    return dir_.Run("qpdf" + with + " --show-attachment=" + key + " " + file + " | sha256sum");
  }

  std::string Sha256(const std::string& file) const { return dir_.Run("sha256sum < " + file); }

  /// A handle with page.pdf open, which saves to `output` and keeps its temporary files in
  /// `temp_path`.
  static void OpenPage(Component& edit, const TempDir& dir, const std::string& output,
                       const std::string& temp_path) {
    edit.Config("EnforcePDFA=false");
    edit.Config("TempPath=" + temp_path);
    edit.Set(VM_EDIT_INPUT_FILE, dir.Path("page.pdf"));
    edit.Set(VM_EDIT_OUTPUT_FILE, dir.Path(output));
    edit.Set(VM_EDIT_OVERWRITE, 1);
  }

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

// A capture that fills TempPath fails alone: the attachment captured before it, one added after it
// and the save stay whole, and the room it took is given back for them.
TEST_F(Attachments, ACaptureThatFillsTheDiskFailsAlone) {
  constexpr long kSize = 100L << 20;
  WriteRandomFile("a.bin", kSize, 1);
  WriteRandomFile("b.bin", kSize, 2);
  const std::string note = "added after the failure";
  dir_.Write("c.txt", note);
  const ChildRun run = InChild([&] {
    SmallDisk disk(150L << 20);
    Component edit(kPdfEdit);
    OpenPage(edit, dir_, "out.pdf", disk.path());
    disk.Fill();
    if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 91;
    if (edit.Do(VM_EDIT_DO_ADD_ATTACHMENT, {dir_.Path("a.bin"), ""}) != 0) return 92;
    if (edit.Do(VM_EDIT_DO_ADD_ATTACHMENT, {dir_.Path("b.bin"), ""}) == 0) return 93;
    // Full (ENOSPC) on a tmpfs, too large (EFBIG) under a limit of file sizes.
    const std::string error = edit.error();
    if (error.find("No space left") == std::string::npos &&
        error.find("File too large") == std::string::npos) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 94;
    }
    if (edit.Int(VM_EDIT_ATTACHMENT_COUNT) != 1) return 95;
    if (edit.Do(VM_EDIT_DO_ADD_ATTACHMENT, {dir_.Path("c.txt"), ""}) != 0) return 96;
    if (edit.Do(VM_EDIT_DO_SAVE_ATTACHMENT, {0, dir_.Path("a-given.bin")}) != 0) return 97;
    if (edit.Do(VM_EDIT_DO_CLOSE) != 0) {
      std::fprintf(stderr, "%s\n", edit.error().c_str());
      return 98;
    }
    return 0;
  });
  ASSERT_EQ(run.code, 0);
  EXPECT_EQ(Sha256("a-given.bin"), Sha256("a.bin"));
  EXPECT_EQ(dir_.Run("qpdf --check out.pdf >/dev/null && echo ok"), "ok\n");
  EXPECT_EQ(dir_.Run("qpdf --list-attachments out.pdf | cut -d' ' -f1"), "a.bin\nc.txt\n");
  EXPECT_EQ(QpdfAttachment("out.pdf", "a.bin"), Sha256("a.bin"));
  EXPECT_EQ(dir_.Run("qpdf --show-attachment=c.txt out.pdf"), note);
}

// An attachment removed, or left out of the list when the host lowers its count, or one that a
// handle lets go of, gives back the room of its capture: a TempPath that holds ten captures takes
// twenty times as many, one after the other, and then a last one that the save keeps.
TEST_F(Attachments, RemovedOnesGiveTheirRoomBack) {
  constexpr long kSize = 10L << 20;
  constexpr int kRounds = 200;
  WriteRandomFile("large.bin", kSize);
  dir_.Write("last.txt", "the one kept");
  const ChildRun run = InChild([&] {
    SmallDisk disk(10 * kSize + (1L << 20));
    Component edit(kPdfEdit);
    OpenPage(edit, dir_, "out.pdf", disk.path());
    disk.Fill();
    if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 91;
    for (int round = 0; round < kRounds; ++round) {
      if (edit.Do(VM_EDIT_DO_ADD_ATTACHMENT, {dir_.Path("large.bin"), ""}) != 0) return 95;
      if (round % 2) {
        edit.Set(VM_EDIT_ATTACHMENT_COUNT, 0);
      } else if (edit.Do(VM_EDIT_DO_REMOVE_ATTACHMENT, {0}) != 0) {
        std::fprintf(stderr, "round %d: %s\n", round, edit.error().c_str());
        return 92;
      }
    }
    if (edit.Do(VM_EDIT_DO_ADD_ATTACHMENT, {dir_.Path("last.txt"), ""}) != 0) return 93;
    return edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 94;
  });
  ASSERT_EQ(run.code, 0);
  EXPECT_EQ(dir_.Run("qpdf --list-attachments out.pdf | cut -d' ' -f1"), "last.txt\n");
  EXPECT_EQ(dir_.Run("qpdf --show-attachment=last.txt out.pdf"), "the one kept");
}

// After a fork, each process captures apart and keeps what was captured before: the child's
// attachments are its own though the parent adds one while the child's is not yet saved, and
// removes the one that both had.
TEST_F(Attachments, EachSideOfAForkKeepsItsOwn) {
  WriteRandomFile("before.bin", 2L << 20, 1);
  WriteRandomFile("child.bin", 2L << 20, 2);
  WriteRandomFile("parent.bin", 2L << 20, 3);
  const std::string temp = dir_.Path("temp");
  dir_.Run("mkdir temp");
  const ChildRun run = InChild([&] {
    Component edit(kPdfEdit);
    OpenPage(edit, dir_, "parent.pdf", temp);
    if (edit.Do(VM_EDIT_DO_OPEN) != 0) return 91;
    if (edit.Do(VM_EDIT_DO_ADD_ATTACHMENT, {dir_.Path("before.bin"), ""}) != 0) return 92;
    int to_parent[2];
    int to_child[2];
    if (pipe(to_parent) != 0 || pipe(to_child) != 0) return 93;
    char signal = 0;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("child.pdf"));
      const bool added = edit.Do(VM_EDIT_DO_ADD_ATTACHMENT, {dir_.Path("child.bin"), ""}) == 0;
      // The parent captures and removes while this capture waits for the save.
      if (write(to_parent[1], "a", 1) != 1 || read(to_child[0], &signal, 1) != 1) _exit(81);
      _exit(added && edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 82);
    }
    if (read(to_parent[0], &signal, 1) != 1) return 94;
    const bool changed = edit.Do(VM_EDIT_DO_ADD_ATTACHMENT, {dir_.Path("parent.bin"), ""}) == 0 &&
                         edit.Do(VM_EDIT_DO_REMOVE_ATTACHMENT, {0}) == 0;
    if (write(to_child[1], "a", 1) != 1) return 95;
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 96;
    return changed && edit.Do(VM_EDIT_DO_CLOSE) == 0 ? 0 : 97;
  });
  ASSERT_EQ(run.code, 0);
  EXPECT_EQ(dir_.Run("qpdf --list-attachments child.pdf | cut -d' ' -f1"),
            "before.bin\nchild.bin\n");
  EXPECT_EQ(QpdfAttachment("child.pdf", "before.bin"), Sha256("before.bin"));
  EXPECT_EQ(QpdfAttachment("child.pdf", "child.bin"), Sha256("child.bin"));
  EXPECT_EQ(dir_.Run("qpdf --list-attachments parent.pdf | cut -d' ' -f1"), "parent.bin\n");
  EXPECT_EQ(QpdfAttachment("parent.pdf", "parent.bin"), Sha256("parent.bin"));
  EXPECT_EQ(dir_.Run("ls -A temp"), "");
}

}  // namespace
}  // namespace vellumark::test
