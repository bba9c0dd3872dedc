// A compression bomb of each kind through every reader of the C interface: each ends with 804 and
// the text of a decoding past its limit, or with a right result, and leaves its input as it was
// and no output file behind.

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>

#include "interop/host.h"
#include "support/bombs.h"
#include "support/peak_memory.h"
#include "support/python_pdf.h"
#include "support/tools.h"

namespace vellumark::test {
namespace {

constexpr int kDecompression = 804;

/// A terminal that passes bytes as they are (raw mode), and a reader that keeps what is written
/// to it.
class Terminal {
 public:
  Terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    path_ = ptsname(master_);
    // Held open, so that the reader sees no hang-up before the library opens it.
    follower_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
    termios mode{};
    tcgetattr(follower_, &mode);
    cfmakeraw(&mode);
    tcsetattr(follower_, TCSANOW, &mode);
    reader_ = std::thread([this] {
      char buffer[65536];
      for (ssize_t count; (count = read(master_, buffer, sizeof buffer)) > 0;) {
        const std::lock_guard lock(mutex_);
        read_.append(buffer, static_cast<size_t>(count));
      }
    });
  }
  ~Terminal() { Finish(0); }

  const std::string& path() const { return path_; }
  /// What was read, once `size` bytes were or a few seconds passed.
  std::string Finish(size_t size) {
    for (int wait = 0; wait < 500 && reader_.joinable(); ++wait) {
      {
        const std::lock_guard lock(mutex_);
        if (read_.size() >= size) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (follower_ >= 0) close(std::exchange(follower_, -1));
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(std::exchange(master_, -1));
    return read_;
  }

 private:
  int master_ = -1;
  int follower_ = -1;
  std::string path_;
  std::thread reader_;
  std::mutex mutex_;
  std::string read_;
};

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
      // Which readers meet the stream. Page content is read only by what reads or rewrites it:
      // a copy takes the streams as stored, and a fill leaves the page's content as it is; a
      // flatten draws the field into it. A font whose ToUnicode CMap cannot be read is left out,
      // and the text read without it; PDFExplorer alone fails on it, reading it itself.
      const bool content_reader = operation == "text" || operation == "replace" ||
                                  operation == "addtext" || operation == "flatten" ||
                                  operation == "explorer";
      const bool met =
          kind.slot == BombKind::kContent     ? content_reader
          : kind.slot == BombKind::kToUnicode ? operation == "explorer"
          : kind.slot == BombKind::kXmp
              ? operation == "xmp" || operation == "explorer"
              : operation == "flatten" || operation == "fill" || operation == "explorer";
      // The whole-document text calls pass over a page whose content they cannot read, and name
      // it: the text answers 0, a replacement fails with the page's code, as it did not reach it.
      const bool skipped =
          kind.slot == BombKind::kContent && (operation == "text" || operation == "replace");
      const Outcome outcome = RunOperation(operation, dir.Path("bomb.pdf"), dir.Path("out.pdf"));
      EXPECT_EQ(outcome.code, met && operation != "text" ? kDecompression : 0) << outcome.error;
      if (met) {
        EXPECT_NE(outcome.error.find("Decompression error: the data grows beyond "),
                  std::string::npos)
            << outcome.error;
        if (skipped) {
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

// A stream past the budget of its document fails its own read: the next stream of the same
// handle is read as on a fresh one.
TEST(Budget, ABombFailsItsOwnReadAlone) {
  TempDir dir;
  dir.Write("bomb.pdf", MakeBomb(BombKinds()[0], 200));
  Component explorer(kPdfExplorer);
  explorer.Config("MaxObjectDataSize=0");
  explorer.Set(VM_EXPLORER_INPUT_FILE, dir.Path("bomb.pdf"));
  ASSERT_DONE(explorer, VM_EXPLORER_DO_OPEN);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(explorer.Do(VM_EXPLORER_DO_GET_OBJECT_DATA, {"/Root/Pages/Kids[0]/Contents"}),
              kDecompression);
    EXPECT_NE(explorer.error().find("bytes that the size of the document allows.)"),
              std::string::npos)
        << explorer.error();
    ASSERT_DONE(explorer, VM_EXPLORER_DO_GET_OBJECT_DATA, {"/Root/Metadata"});
    EXPECT_NE(std::string(static_cast<const char*>(explorer.result), explorer.result_length)
                  .find("application/pdf"),
              std::string::npos);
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

/// Writes `name`: pages whose content is a line of text and then `unit` repeated to the page's
/// size in bytes (0 for none), Helvetica as /F1, a stream of `padding` random bytes that no page
/// uses, and, with `attachment` bytes, one attachment "data.txt" whose content is also written
/// to data.txt. All the Flate data is made by zlib, a megabyte at a time.
constexpr char kMakeDocument[] = R"(
import os, sys, zlib
name, padding, attachment = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
pages = [(p.split(':')[0], int(p.split(':')[1])) for p in sys.argv[4:]]
def deflate(pieces):
    c = zlib.compressobj(9)
    return b''.join([c.compress(p) for p in pieces] + [c.flush()])
def repeat(unit, size):
    chunk = unit * max(1, (1 << 20) // len(unit))
    size -= size % len(unit)
    for n in range(0, size, len(chunk)): yield chunk[:size - n]
def stream(data, entries=b''):
    return b'<< /Length %d /Filter /FlateDecode %s>>\nstream\n' % (len(data), entries) + \
        data + b'\nendstream'
objects = [None, None, b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica '
           b'/Encoding /WinAnsiEncoding >>']
kids = []
for i, (unit, size) in enumerate(pages):
    text = b'BT /F1 12 Tf 72 720 Td (Text of page %d) Tj ET\n' % (i + 1)
    objects.append(stream(deflate([text] + list(repeat(unit.replace('_', ' ').encode() + b'\n',
                                                        size)))))
    objects.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
                   b'/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>' % len(objects))
    kids.append(b'%d 0 R' % len(objects))
names = b''
if padding:
    objects.append(b'<< /Length %d >>\nstream\n' % padding + os.urandom(padding) + b'\nendstream')
if attachment:
    line = b'%08d vellum attachment line of plain text\n'
    data = b''.join(line % (n // 4096) for n in range(attachment // len(line % 0) + 1))[:attachment]
    open('data.txt', 'wb').write(data)
    objects.append(stream(deflate([data[i:i + (1 << 20)] for i in range(0, len(data), 1 << 20)]),
                          b'/Type /EmbeddedFile /Params << /Size %d >> ' % len(data)))
    objects.append(b'<< /Type /Filespec /F (data.txt) /UF (data.txt) /EF << /F %d 0 R >> >>'
                   % len(objects))
    names = b'/Names << /EmbeddedFiles << /Names [(data.txt) %d 0 R] >> >> ' % len(objects)
objects[0] = b'<< /Type /Catalog /Pages 2 0 R %s>>' % names
objects[1] = b'<< /Type /Pages /Kids [%s] /Count %d >>' % (b' '.join(kids), len(pages))
)";

class DocumentBudget : public ::testing::Test {
 protected:
  /// Pages are "unit:size", the unit's blanks written as underscores.
  void Make(const std::string& name, size_t padding, size_t attachment,
            const std::vector<std::string>& pages) {
    std::string command = "/usr/bin/python3 -c " +
                          Quote(kMakeDocument + std::string(kWritePdfPython)) + " " + name + " " +
                          std::to_string(padding) + " " + std::to_string(attachment);
    for (const std::string& page : pages) command += " " + Quote(page);
    dir_.Run(command);
  }
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  TempDir dir_;
};

constexpr char kDrawing[] = "0.5_w_10_10_m_600_780_l_S";

// A file of 120 KB whose one page is a 40 MB drawing, some 340-fold: the page's text is read,
// and then CLOSE, again and again, writes nothing and answers 0, as a fresh handle would.
TEST_F(DocumentBudget, ALargePageLeavesTheDocumentWhole) {
  Make("drawing.pdf", 20'000, 0, {std::string(kDrawing) + ":41943040"});
  const std::string before = dir_.Read("drawing.pdf");
  ASSERT_LT(before.size(), 130'000u);
  Component edit(kPdfEdit);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    edit.Set(VM_EDIT_INPUT_FILE, Path("drawing.pdf"));
    ASSERT_DONE(edit, VM_EDIT_DO_OPEN);
    ASSERT_DONE(edit, VM_EDIT_DO_GET_PAGE_TEXT, {0});
    EXPECT_STREQ(static_cast<const char*>(edit.result), "Text of page 1");
    EXPECT_EQ(edit.Do(VM_EDIT_DO_CLOSE), 0) << edit.error();
    EXPECT_EQ(edit.Do(VM_EDIT_DO_CLOSE), 0) << edit.error();
  }
  EXPECT_EQ(dir_.Read("drawing.pdf"), before);
}

// Page 2 is past its read bound; that fails its own read alone, and text added on page 3 is
// saved.
TEST_F(DocumentBudget, APagePastItsBoundFailsItsReadAlone) {
  Make("three.pdf", 0, 0, {"x:0", std::string(kDrawing) + ":83886080", "x:0"});
  Component edit(kPdfEdit);
  edit.Config("EnforcePDFA=false");
  edit.Set(VM_EDIT_INPUT_FILE, Path("three.pdf"));
  ASSERT_DONE(edit, VM_EDIT_DO_OPEN);
  EXPECT_EQ(edit.Do(VM_EDIT_DO_GET_PAGE_TEXT, {1}), 804);
  EXPECT_NE(edit.error().find("Decompression error: the data grows beyond "), std::string::npos)
      << edit.error();
  ASSERT_DONE(edit, VM_EDIT_DO_SET_FONT, {"Helvetica", "12", "0", "#000000"});
  ASSERT_DONE(edit, VM_EDIT_DO_SET_POSITION, {2, "72", "600"});
  ASSERT_DONE(edit, VM_EDIT_DO_ADD_TEXT_BLOCK, {"Added on page three"});
  edit.Set(VM_EDIT_OUTPUT_FILE, Path("out.pdf"));
  ASSERT_DONE(edit, VM_EDIT_DO_CLOSE);
  // qpdf's --check would parse the drawing for a quarter of a minute.
  EXPECT_EQ(dir_.Run("qpdf --show-npages out.pdf"), "3\n");
  const std::string text = dir_.Run("pdftotext -f 3 -l 3 out.pdf -");
  EXPECT_NE(text.find("Added on page three"), std::string::npos) << text;
}

// A 40.9 MB attachment of a 126 KB file goes to a file and to the host's stream as it is
// inflated, holding far less than itself, and both copies equal what was attached.
TEST_F(DocumentBudget, AnAttachmentStreamsToItsFileAndStream) {
  constexpr size_t kSize = 42'886'758;
  Make("attached.pdf", 0, kSize, {"x:0"});
  ASSERT_LT(dir_.Read("attached.pdf").size(), 130'000u);
  const std::string expected = dir_.Read("data.txt");
  ASSERT_EQ(dir_.Run("qpdf --show-attachment=data.txt attached.pdf"), expected);

  Component edit(kPdfEdit);
  // The host's stream keeps what it is given on disk, where it costs no memory.
  std::ofstream streamed(Path("streamed.txt"), std::ios::binary);
  edit.on_event = [&](int request, void** argv, int* lengths) {
    if (request == VM_STREAM_WRITE) streamed.write(static_cast<char*>(argv[1]), lengths[1]);
    return 0;
  };
  edit.Set(VM_EDIT_INPUT_FILE, Path("attached.pdf"));
  ASSERT_DONE(edit, VM_EDIT_DO_OPEN);
  {
    const PeakGrowth growth;
    ASSERT_DONE(edit, VM_EDIT_DO_SAVE_ATTACHMENT, {0, Path("saved.txt")});
    if (growth.measurable()) {
      EXPECT_LT(growth.bytes(), int64_t{kSize / 4});
    }
  }
  EXPECT_TRUE(dir_.Read("saved.txt") == expected);
  edit.Set(VM_EDIT_ATTACHMENT + VM_ATTACHMENT_OUTPUT_STREAM, 1, 0);
  {
    const PeakGrowth growth;
    ASSERT_DONE(edit, VM_EDIT_DO_SAVE_ATTACHMENT, {0, ""});
    if (growth.measurable()) {
      EXPECT_LT(growth.bytes(), int64_t{kSize / 4});
    }
  }
  streamed.close();
  EXPECT_TRUE(dir_.Read("streamed.txt") == expected);

  // A character device takes it in pieces too, within what the save to a file took: /dev/null,
  // and a terminal whose reader gets every byte.
  edit.Set(VM_EDIT_ATTACHMENT + VM_ATTACHMENT_OUTPUT_STREAM, 0, 0);
  int64_t to_file = 0;
  {
    const PeakGrowth growth;
    ASSERT_DONE(edit, VM_EDIT_DO_SAVE_ATTACHMENT, {0, Path("again.txt")});
    to_file = growth.bytes();
  }
  {
    const PeakGrowth growth;
    ASSERT_DONE(edit, VM_EDIT_DO_SAVE_ATTACHMENT, {0, "/dev/null"});
    if (growth.measurable()) {
      EXPECT_LT(growth.bytes(), std::max(2 * to_file, int64_t{8} << 20)) << to_file;
    }
  }
  Terminal terminal;
  ASSERT_DONE(edit, VM_EDIT_DO_SAVE_ATTACHMENT, {0, terminal.path()});
  EXPECT_TRUE(terminal.Finish(expected.size()) == expected);
}

// An attachment of 2.06 GiB of zeros, 2 MB deflated: its size passes what a string holds, and it
// still goes to the host's stream whole, a piece at a time. The deflated data repeats one block
// that a full flush ends (RFC 1951 3.2.3: no match reaches back past it), so it is made in a
// moment; the Adler-32 of n zero bytes is n mod 65521 in its upper half and 1 in its lower.
TEST_F(DocumentBudget, AnAttachmentPastTwoGibibytesStreamsWhole) {
  dir_.Python(R"(
import zlib
chunk = bytes(64 << 20)
c = zlib.compressobj(9, zlib.DEFLATED, -15)
block = c.compress(chunk) + c.flush(zlib.Z_FULL_FLUSH)
n = 33
data = b'\x78\xda' + block * n + b'\x03\x00' + ((n * len(chunk) % 65521) << 16 | 1).to_bytes(4, 'big')
objects = [b'<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(zeros.bin) 4 0 R] >> >> >>',
           b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
           b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>',
           b'<< /Type /Filespec /F (zeros.bin) /UF (zeros.bin) /EF << /F 5 0 R >> >>',
           b'<< /Type /EmbeddedFile /Filter /FlateDecode /Length %d >>\nstream\n' % len(data)
           + data + b'\nendstream']
name = 'zeros.pdf'
)" + std::string(kWritePdfPython));
  constexpr int64_t kSize = int64_t{33} << 26;
  ASSERT_LT(dir_.Read("zeros.pdf").size(), 3'000'000u);

  Component edit(kPdfEdit);
  int64_t received = 0;
  bool zeros = true;
  static const char kZeros[65536] = {};
  edit.on_event = [&](int request, void** argv, int* lengths) {
    if (request != VM_STREAM_WRITE) return 0;
    const auto* bytes = static_cast<const char*>(argv[1]);
    for (int at = 0; at < lengths[1]; at += static_cast<int>(sizeof kZeros)) {
      const size_t count = std::min(sizeof kZeros, static_cast<size_t>(lengths[1] - at));
      zeros = zeros && std::memcmp(bytes + at, kZeros, count) == 0;
    }
    received += lengths[1];
    return 0;
  };
  edit.Set(VM_EDIT_INPUT_FILE, Path("zeros.pdf"));
  ASSERT_DONE(edit, VM_EDIT_DO_OPEN);
  edit.Set(VM_EDIT_ATTACHMENT + VM_ATTACHMENT_OUTPUT_STREAM, 1, 0);
  {
    const PeakGrowth growth;
    ASSERT_DONE(edit, VM_EDIT_DO_SAVE_ATTACHMENT, {0, ""});
    ExpectHostileGrowthBounded(growth);
  }
  EXPECT_EQ(received, kSize);
  EXPECT_TRUE(zeros);
}

// A ToUnicode CMap that inflates to 1 GB, in a file of 1 MB, copied with its page into a new
// document: neither document inflates it past its budget. The font is left out of the reading, and
// the page is copied as it is stored.
TEST_F(DocumentBudget, APageCopyInflatesACMapWithinTheBudget) {
  const auto kinds = BombKinds();
  const auto cmap = std::find_if(kinds.begin(), kinds.end(), [](const BombKind& kind) {
    return kind.slot == BombKind::kToUnicode;
  });
  ASSERT_NE(cmap, kinds.end());
  dir_.Write("cmap.pdf", MakeBomb(*cmap, 1024));
  const double cpu = CpuSeconds();
  const PeakGrowth growth;
  const Outcome outcome = RunOperation("copy", Path("cmap.pdf"), Path("out.pdf"));
  EXPECT_EQ(outcome.code, 0) << outcome.error;
  EXPECT_LT(CpuSeconds() - cpu, 2 * kSanitizerSlowdown);
  if (growth.measurable()) {
    EXPECT_LT(growth.bytes(), int64_t{256} << 20);
  }
  EXPECT_EQ(dir_.Run("qpdf --show-npages out.pdf"), "2\n");
}

// A 70 MB grey image stored in 5 MB, some 14-fold, is saved as media from its own document and,
// after its page is copied into a new document, from the copy too: the stored bytes that the copy
// brought widen the new document's allowance as they would had it been read from a file.
TEST_F(DocumentBudget, ACopiedImageDecodesAsInItsOwnDocument) {
  dir_.Run("/usr/bin/python3 -c " + Quote(R"(
import os, zlib
w, h = 5000, 14000
samples = os.urandom(w * h).translate(bytes(0 if i < 248 else i for i in range(256)))
open('image.raw', 'wb').write(samples)
data = zlib.compress(samples, 1)
objects = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
           b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
           b'/Resources << /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >>',
           b'<< /Length 29 >>\nstream\nq 500 0 0 700 50 50 cm /Im1 Do Q\nendstream',
           b'<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray '
           b'/BitsPerComponent 8 /Filter /FlateDecode /Length %d >>\nstream\n' % (w, h, len(data))
           + data + b'\nendstream']
name = 'image.pdf'
)" + std::string(kWritePdfPython)));
  const std::string samples = dir_.Read("image.raw");
  ASSERT_GT(dir_.Read("image.pdf").size(), 4'000'000u);

  Component source(kPdfEdit);
  source.Set(VM_EDIT_INPUT_FILE, Path("image.pdf"));
  ASSERT_DONE(source, VM_EDIT_DO_OPEN);
  ASSERT_EQ(source.Int(VM_EDIT_MEDIA_COUNT), 1);
  ASSERT_DONE(source, VM_EDIT_DO_SAVE_MEDIA, {0, Path("from-source.raw")});
  EXPECT_TRUE(dir_.Read("from-source.raw") == samples);

  Component copy(kPdfEdit);
  copy.Config("EnforcePDFA=false");
  ASSERT_DONE(copy, VM_EDIT_DO_CREATE_NEW);
  ASSERT_DONE(source, VM_EDIT_DO_SELECT_PAGE, {0});
  int64_t handle = 0;
  source.api.get(source.handle, VM_EDIT_SELECTED_PAGE_HANDLE, 0, nullptr, &handle);
  ASSERT_EQ(copy.api.set(copy.handle, VM_EDIT_NEW_PAGE_HANDLE, 0, &handle, 0), 0);
  ASSERT_DONE(copy, VM_EDIT_DO_APPEND_PAGE);
  ASSERT_EQ(copy.Int(VM_EDIT_MEDIA_COUNT), 1);
  ASSERT_DONE(copy, VM_EDIT_DO_SAVE_MEDIA, {0, Path("from-copy.raw")});
  EXPECT_TRUE(dir_.Read("from-copy.raw") == samples);
}

/// A document signed by openssl for alice, whose certificate comes from an intermediate "ca" that
/// the signature leaves out: the catalog's DSS lists `bombs` streams that each inflate to 256 MB of
/// zeros first, and then the intermediate, so that the chain reaches "root" only through it.
std::string SignedWithBombsInItsStore(const Pki& pki, int bombs) {
  const std::string bomb = pki.Python(
      "import sys, zlib\nc = zlib.compressobj(9)\nblock = bytes(1 << 20)\n"
      "sys.stdout.buffer.write(b''.join(c.compress(block) for _ in range(256)) + c.flush())");
  const auto stream = [](const std::string& entries, const std::string& data) {
    return "<< " + entries + "/Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
  };
  std::string certs;
  for (int i = 0; i <= bombs; ++i) certs += std::to_string(7 + i) + " 0 R ";
  constexpr size_t kWindow = 8000;
  const std::string range(40, '*');
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> /DSS 6 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
      "<< /FT /Sig /T (S) /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R /V 5 0 R >>",
      "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached /ByteRange [" + range +
          "] /Contents <" + std::string(kWindow, '0') + "> >>",
      "<< /Certs [" + certs + "] >>"};
  for (int i = 0; i < bombs; ++i) objects.push_back(stream("/Filter /FlateDecode ", bomb));
  objects.push_back(stream("", pki.Der("ca")));
  std::string file = "%PDF-1.7\n",
              table = "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t i = 0; i < objects.size(); ++i) {
    const std::string offset = std::to_string(file.size());
    table += std::string(10 - offset.size(), '0') + offset + " 00000 n \n";
    file += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  file += table + "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
          " /Root 1 0 R >>\nstartxref\n" + std::to_string(file.size()) + "\n%%EOF\n";
  const size_t gap = file.find("<000"), gap_end = gap + kWindow + 2;
  std::string numbers = "0 " + std::to_string(gap) + " " + std::to_string(gap_end) + " " +
                        std::to_string(file.size() - gap_end);
  numbers.resize(range.size(), ' ');
  file.replace(file.find(range), range.size(), numbers);
  const std::string value =
      ToHex(pki.Run("openssl cms -sign -binary -outform DER -cades -signer alice.pem "
                    "-inkey alice.key",
                    file.substr(0, gap) + file.substr(gap_end)));
  return file.replace(gap + 1, value.size(), value);
}

// 64 streams of 256 MB of zeros each, 16 MB in all, in the DSS of a signed document: verifying it
// inflates little of them, and the intermediate certificate behind them makes the chain valid.
TEST_F(DocumentBudget, VerificationInflatesAStoreOfBombsWithinTheBudget) {
  Pki pki;
  pki.IssueCa("root");
  pki.IssueCa("ca", "root");
  pki.Issue("alice", {.key = KeyKind::kP256, .issuer = "ca"});
  const std::string document = SignedWithBombsInItsStore(pki, 64);
  ASSERT_GT(document.size(), 16'000'000u);
  Verifier verifier;
  verifier.Trust(pki, "root");
  const double cpu = CpuSeconds();
  const PeakGrowth growth;
  EXPECT_EQ(verifier.Results(document), std::vector<int>{svrValid});
  EXPECT_LT(CpuSeconds() - cpu, 3 * kSanitizerSlowdown);
  ExpectHostileGrowthBounded(growth);
  EXPECT_EQ(verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_RESULT), cvrValid);
  EXPECT_EQ(verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_DETAILS), 0);
}

}  // namespace
}  // namespace vellumark::test
