#include <algorithm>

#include "fixtures.h"
#include "pdf/parser/object_loader.h"
#include "pdf/parser/plain_bytes.h"
#include "pdf/parser/plain_skim.h"
#include "platform/cpu_features.h"

namespace vellumark::test {
namespace {

std::string Repeated(std::string_view text, int count) {
  std::string out;
  while (count-- > 0) out += text;
  return out;
}

TEST(Parser, KeepsOrTidiesTheTextOfAnObject) {
  const std::pair<std::string, std::string> kCases[] = {
      {"[ 1 0  R 5 6 7 0 R -.5/A#20B (a(b)\\))]", "[ 1 0 R 5 6 7 0 R -.5/A#20B (a(b)\\))]"},
      {"<<\n /A   1 %note\n /B<4 1G>/A 2/C#>>", "<<\n /A 2/B <41>>>"},
      {"<</C# 1>>", "<</C#23 1>>"},
      {"[1%note\n2]", "[1 2]"},
      {"%note\n42%note", "42"},
      {"", "null"},
      {"2 0 R", "2 0 R"},
      {"42 junk", "42"},
      {"<</A 1>> 5 >>", "<</A 1>>"},
      {"<</A (open\n/B 1>>", "<</A (open)\n/B 1>>"},
      {"(two\n/lines)", "(two\n/lines)"},
      {"\xEF\xBB\xBFtrue", "true"},
  };
  for (const auto& [body, text] : kCases) {
    SCOPED_TRACE(body);
    LoadedPdf pdf(MakePdf({body}));
    EXPECT_EQ(pdf.TextOf(4), text);
    EXPECT_EQ(LoadedPdf(pdf.Save(SaveMode::kFull)).TextOf(4), text);
  }
}

TEST(Parser, TheLastOfEqualKeysWinsInAHugeDictionary) {
  std::string body = "<<";
  for (int i = 0; i < 100'000; ++i) body += "/K" + std::to_string(i) + " 0";
  LoadedPdf pdf(MakePdf({body + "/K7 1>>"}));
  EXPECT_EQ(pdf.Get(4)->Count(), 100'000);
  EXPECT_EQ(pdf.Get(4)->FindInteger("K7"), 1);
}

TEST(Parser, RefusesMalformedAndHostileObjects) {
  const struct {
    std::string body;
    Status status;
  } kCases[] = {
      {"<</A 1 2>>", error::kBadObject},
      {"<<1 2>>", error::kBadObject},
      {"[/A >> ]", error::kBadObject},
      {"[1 2", error::kBadObject},
      {"<</A R>>", error::kBadReference},
      {"{", error::kUnexpectedCharacter},
      {"5 stream", error::kIllegalStreamDictionary},
      {"<</Length 1.5>>stream\nab\nendstream", error::kIllegalStreamDictionary},
      {"<</Length 1>>stream\nabc", error::kBadStreamData},
      {Repeated("[", 100'000), error::kBadObject},
      {Repeated("<</A ", 100'000), error::kBadObject},
      {Repeated("[1 0 obj ", 100'000), error::kBadObject},
      {"[" + Repeated("(a\n/b ", 50'000), error::kIllegalString},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body.substr(0, 40));
    LoadedPdf pdf(MakePdf({c.body}));
    PdfObject* value = nullptr;
    EXPECT_EQ(pdf.Resolve(4, value), c.status);
    pdf.Save(SaveMode::kFull);
    EXPECT_EQ(pdf.status, c.status);
  }
}

TEST(Parser, FindsTheEndOfAStreamAndSavesItsTrueLength) {
  const std::pair<std::string, std::string> kCases[] = {
      {"<</Length 3>>stream\r\nABC\r\nendstream", "ABC"},
      {"<</Length 4>>stream  \nABC\nendstream", "ABC\n"},
      {"<</Length 5 0 R>>%note\nstream\rABCendstream", "ABC"},
      {"<</Length 1>>stream\nABC\r\nendstream", "ABC"},
      {"<</Length 13>>stream\nABC\nendstream", "ABC"},
      {"<</Length -1>>stream\nABC\rendstream", "ABC\r"},
      {"<</Length 99999>>stream\nABC\nendstream", "ABC"},
      {"<</Length 77 0 R>>stream\nendstream", ""},
      // A Length that names its own stream, or has more digits than a file has bytes, is none.
      {"<</Length 4 0 R>>stream\nABC\nendstream", "ABC"},
      {"<</Length 99999999999999999999>>stream\nABC\nendstream", "ABC"},
      {"<<>>stream\nA endstream eendstream", "A endstream e"},
      {"<</Length 3>>stream\nABC", "ABC"},
  };
  const TempDir dir;
  for (const auto& [body, data] : kCases) {
    SCOPED_TRACE(body);
    LoadedPdf pdf(MakePdf({body, "3"}));
    dir.Write("out.pdf", pdf.Save(SaveMode::kFull));
    EXPECT_EQ(dir.Run("qpdf --show-object=4 --raw-stream-data out.pdf"), data);
  }

  // A Length kept in an object that does not parse, as a writer that ran the number into its
  // "endobj" leaves it, is searched past as a missing one is.
  LoadedPdf pdf(MakePdf({"<</Length 5 0 R>>stream\nABC\nendstream", "3endobj"}));
  auto* stream = pdf.Get<PdfStream>(4);
  ASSERT_NE(stream, nullptr);
  ByteString data;
  ASSERT_OK(stream->GetRawData(data));
  EXPECT_EQ(data.view(), "ABC");
}

/// Object 4 is a stream whose Length is `past` bytes more than the offset of the next
/// "endstream" after the text `mark`, which stands in its data or after it, counted from its data.
std::string WithLengthPast(const std::string& data, const std::vector<std::string>& after,
                           std::string_view mark, int64_t past) {
  const auto make = [&](size_t length) {
    std::vector<std::string> bodies = {"<</Length " + std::to_string(length) + ">>stream\n" + data +
                                       "\nendstream"};
    bodies.insert(bodies.end(), after.begin(), after.end());
    return MakePdf(bodies);
  };
  // The length is written with as many digits each time, so that the offsets stay.
  const std::string first = make(100000);
  const size_t start = first.find("stream\n", first.find("4 0 obj")) + 7;
  const size_t end = first.find("endstream", first.find(mark, start));
  return make(static_cast<size_t>(static_cast<int64_t>(end - start) + past));
}

/// The file without its cross-reference table, and startxref pointing nowhere: qpdf says "xref not
/// found", and both rebuild the table from the objects they find.
std::string WithoutTable(const std::string& pdf) {
  return pdf.substr(0, pdf.rfind("xref\r\n")) +
         Replaced(pdf.substr(pdf.rfind("trailer")), "startxref\r\n", "startxref\r\n9");
}

// A Length that runs past the end of the next object's stream would take in objects that the
// table places there, or, where the table is missing and rebuilt, whose "N G obj" headers stand
// there: the stream ends at its first end, as qpdf has it. Where nothing lies in the span, the end
// near the declared one stays, whatever the data holds.
TEST(Parser, EndsAStreamBeforeTheObjectsThatItsLengthWouldTakeIn) {
  const std::string filler(1500, '%');
  const std::string swallowing =
      WithLengthPast("ABC",
                     {"<</Length 1500>>stream\n" + filler + "\nendstream", "(five)",
                      "<</Length 2000>>stream\n" + std::string(2000, '#') + "\nendstream"},
                     filler, 300);
  const std::string embedded = "ABC\nendstream\nendobj\n" + filler;
  // Its data holds an end of its own, as an embedded file may, and its Length falls short.
  const std::string holding = WithLengthPast(
      embedded, {"<</Length 2000>>stream\n" + std::string(2000, '#') + "\nendstream"}, filler, -50);
  const std::pair<std::string, std::string> kCases[] = {{swallowing, "ABC"},
                                                        {holding, embedded},
                                                        {WithoutTable(swallowing), "ABC"},
                                                        {WithoutTable(holding), embedded}};
  const TempDir dir;
  for (const auto& [bytes, data] : kCases) {
    SCOPED_TRACE(&bytes - &kCases[0].first);
    dir.Write("in.pdf", bytes);
    LoadedPdf pdf(bytes);
    dir.Write("out.pdf", pdf.Save(SaveMode::kFull));
    EXPECT_EQ(dir.Run("qpdf --show-object=4 --raw-stream-data out.pdf"), data);
    EXPECT_EQ(dir.Run("qpdf --show-npages out.pdf"), "1\n");
  }
  // qpdf recovers the first as we do, with the line break before "endstream", with its table or
  // without, and finds as many objects.
  for (const std::string& bytes : {swallowing, WithoutTable(swallowing)}) {
    dir.Write("in.pdf", bytes);
    EXPECT_EQ(dir.Try("qpdf --show-object=4 --filtered-stream-data in.pdf").out, "ABC\n");
    dir.Write("out.pdf", LoadedPdf(bytes).Save(SaveMode::kFull));
    const auto objects = [&](const char* file) {
      const std::string xref = dir.Try(std::string("qpdf --show-xref ") + file).out;
      return std::count(xref.begin(), xref.end(), '\n');
    };
    EXPECT_EQ(objects("out.pdf"), objects("in.pdf"));
  }
}

/// Gives at most three bytes a call, as a host may.
class TrickleStream : public MemoryStream {
 public:
  using MemoryStream::MemoryStream;
  int64_t Read(std::span<char> buffer) override {
    return broken ? -1 : MemoryStream::Read(buffer.first(std::min<size_t>(buffer.size(), 3)));
  }
  bool broken = false;
};

TEST(Parser, ReadsAHostStreamAcrossWindows) {
  const std::string bytes =
      MakePdf({"[" + Repeated("/Name 12 0 R (a string)<4142> ", 3000) + "]",
               "<<>>stream\n" + Repeated("endstrea", 30'000) + "\nendstream"});
  TrickleStream host{ByteString(bytes)};
  LoadedPdf pdf("");
  pdf.input.Open(host);
  ASSERT_OK(pdf.file.Load());
  EXPECT_TRUE(pdf.Save(SaveMode::kFull) == LoadedPdf(bytes).Save(SaveMode::kFull));

  // A failed read must not pass for the end of the data, which closes an array without complaint.
  ASSERT_OK(pdf.file.Load());
  host.broken = true;
  PdfObject* value = nullptr;
  EXPECT_EQ(pdf.Resolve(4, value), error::kReadFailed);
  EXPECT_EQ(pdf.error_text(), "Error reading file.");
}

TEST(Parser, ReadsEveryFormOfATableLineAndTheDamageAroundIt) {
  // ISO 32000-1, 7.5.4: an entry is 20 bytes. The regular forms are read straight from the bytes,
  // every other line through the lexer; either way a line that is no entry has the table rebuilt,
  // and an irregular ending has the file rewritten whole when saved.
  const std::string base = MakePdf({"(a)", "[1 2]"});
  const std::string line = EntryLine(base.find("4 0 obj"));
  // Object 6 is a cross-reference stream that only the trailer's XRefStm leads to; it places
  // object 7 in the object stream 5.
  const std::vector<std::string> bodies = {
      "(a)", "<</Type/ObjStm/N 1/First 4/Length 6>>stream\n7 0 42\nendstream",
      "<</Type/XRef/Size 8/W[1 1 1]/Index[7 1]/Length 3>>stream\n" + FromHex("020500") +
          "\nendstream"};
  const std::string hybrid = Replaced(
      Replaced(Replaced(MakePdf(bodies, "/Size 8/XRefStm " +
                                            std::to_string(MakePdf(bodies).find("6 0 obj"))),
                        "/Size 7", ""),
               "0 7\r", "0 8\r"),
      "trailer", EntryLine(0, 0, 'f') + "trailer");
  struct Case {
    std::string name;
    std::string bytes;
    bool rewrite;
    bool rebuilt;
    std::string object_4;
  };
  const std::vector<Case> cases = {
      {"sound", base, false, false, "(a)"},
      {"blank and LF", Replaced(base, "n\r\n", "n \n"), false, false, "(a)"},
      {"blank and CR", Replaced(base, "n\r\n", "n \r"), false, false, "(a)"},
      {"blank, CR and LF", Replaced(base, "n\r\n", "n \r\n"), true, false, "(a)"},
      {"LF alone", Replaced(base, "n\r\n", "n\n"), true, false, "(a)"},
      {"a blank line after an entry", Replaced(base, line, line + "\r\n"), false, false, "(a)"},
      {"blanks for leading zeros", Replaced(base, line, "     " + line.substr(5)), true, true,
       "(a)"},
      {"a short entry", Replaced(base, line, line.substr(1)), true, true, "(a)"},
      {"a long entry", Replaced(base, line, "0" + line), true, true, "(a)"},
      {"a letter in an offset", Replaced(base, line, "O" + line.substr(1)), true, true, "(a)"},
      {"a negative generation", Replaced(base, line, line.substr(0, 11) + "-0001 n\r\n"), true,
       true, "(a)"},
      {"an unknown kind", Replaced(base, line, line.substr(0, 17) + "x\r\n"), false, false,
       "missing"},
      {"a generation of its own", Replaced(base, line, line.substr(0, 15) + "1 n\r\n"), false,
       false, "missing"},
      {"a hybrid file", hybrid, false, false, "(a)"},
  };
  for (const Case& item : cases) {
    LoadedPdf pdf(item.bytes);
    EXPECT_OK(pdf.status) << item.name;
    if (!pdf.status.ok()) continue;
    EXPECT_EQ(pdf.file.flags().needs_full_rewrite, item.rewrite) << item.name;
    EXPECT_EQ(pdf.file.flags().table_rebuilt, item.rebuilt) << item.name;
    EXPECT_EQ(pdf.TextOf(4), item.object_4) << item.name;
  }
  LoadedPdf pdf(hybrid);
  EXPECT_TRUE(pdf.file.flags().has_hybrid_stream);
  EXPECT_EQ(pdf.TextOf(7), "42");

  // A wrong offset is found out when the object is read, and then mended from a scan.
  LoadedPdf shifted(Replaced(base, line, EntryLine(base.find("4 0 obj") - 2)));
  ASSERT_OK(shifted.status);
  EXPECT_FALSE(shifted.file.flags().table_rebuilt);
  EXPECT_EQ(shifted.TextOf(4), "(a)");
  EXPECT_TRUE(shifted.file.flags().table_rebuilt);
}

TEST(PdfDataStream, WritesSeeksAndReadsBack) {
  const TempDir dir;
  MemoryStream host;
  PdfDataStream streams[3];
  streams[0].OpenMemory("old bytes, to be forgotten");
  streams[0].OpenMemory();
  streams[1].Open(host);
  ASSERT_OK(
      streams[2].OpenFile(dir.Write("file", "old bytes, to be forgotten"), OpenMode::kCreate));
  for (PdfDataStream& stream : streams) {
    ByteString bytes;
    ASSERT_OK(stream.Write("abcdef"));
    ASSERT_OK(stream.ReadAt(1, 2, bytes));
    ASSERT_OK(stream.Write("g"));
    ASSERT_OK(stream.Seek(5));
    ASSERT_OK(stream.Write("XYZ"));
    EXPECT_EQ(stream.position(), 8);
    ASSERT_OK(stream.ReadAt(0, stream.GetSize(), bytes));
    EXPECT_EQ(bytes, "abcdeXYZ");
    EXPECT_EQ(stream.ReadAt(7, 2, bytes), error::kCannotReadPdfStream);
    char pair[2] = {};
    ASSERT_OK(stream.ReadAt(6, pair));
    EXPECT_EQ(std::string_view(pair, 2), "YZ");
    EXPECT_EQ(stream.ReadAt(7, pair), error::kCannotReadPdfStream);
    EXPECT_OK(stream.Close());
  }
  EXPECT_EQ(streams[0].OpenFile(dir.Path("none"), OpenMode::kRead), error::kCannotOpenForReading);
}

// Peeks that move on through a file, whose window then grows, and that jump back or to its end,
// each see the file's own bytes from where they asked, each byte at the same place within a page
// of memory as within a page of the file (see ReadBlock).
TEST(PdfDataStream, PeeksTheBytesAtEachOffset) {
  const TempDir dir;
  std::string data(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  PdfDataStream stream;
  ASSERT_OK(stream.OpenFile(dir.Write("file", data), OpenMode::kRead));
  std::vector<int64_t> offsets;
  for (int64_t at = 0; at < static_cast<int64_t>(data.size()); at += 3001) offsets.push_back(at);
  for (const int64_t at : {int64_t{5}, int64_t{1} << 20, static_cast<int64_t>(data.size()) - 1})
    offsets.push_back(at);
  for (const int64_t at : offsets) {
    SCOPED_TRACE(at);
    std::string_view bytes;
    ASSERT_OK(stream.Peek(at, bytes));
    ASSERT_FALSE(bytes.empty());
    ASSERT_LE(bytes.size(), data.size() - static_cast<size_t>(at));
    EXPECT_EQ(bytes, std::string_view(data).substr(static_cast<size_t>(at), bytes.size()));
    EXPECT_EQ((reinterpret_cast<uintptr_t>(bytes.data()) - static_cast<uint64_t>(at)) % 4096, 0u);
  }
  std::string_view past;
  ASSERT_OK(stream.Peek(static_cast<int64_t>(data.size()), past));
  EXPECT_TRUE(past.empty());
}

TEST(ReadBlock, PlacesEachBlockAtItsFileOffsetWithinAPage) {
  constexpr size_t kCapacity = 128 * 1024;
  ReadBlock buffer(kCapacity);
  const struct {
    int64_t offset;
    size_t count, size;
  } kCases[] = {
      {0, kCapacity, kCapacity},  {1, 10, 10},
      {31, kCapacity, kCapacity}, {4095, 1, 1},
      {4096, 4096, 4096},         {100'031'874, kCapacity + 1, kCapacity},
      {int64_t{1} << 40, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.offset);
    const std::span<char> block = buffer.For(c.offset, c.count);
    EXPECT_EQ(block.size(), c.size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data()) % 4096,
              static_cast<uint64_t>(c.offset) % 4096);
    std::ranges::fill(block, 'x');  // Within the buffer, which AddressSanitizer holds us to.
  }
  // Growing gives the room asked for, placed alike; a smaller request keeps what there is.
  buffer.Reserve(3 * kCapacity);
  EXPECT_GE(buffer.capacity(), 3 * kCapacity);
  buffer.Reserve(kCapacity);
  EXPECT_GE(buffer.capacity(), 3 * kCapacity);
  const std::span<char> block = buffer.For(77, 3 * kCapacity);
  EXPECT_EQ(block.size(), 3 * kCapacity);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data()) % 4096, 77u);
  std::ranges::fill(block, 'x');
}

// Disk space set aside for a file neither shows in its size nor in what it holds.
TEST(PdfDataStream, PreallocatesWithoutChangingTheFile) {
  const TempDir dir;
  const std::string path = dir.Write("file", "");
  PdfDataStream stream;
  ASSERT_OK(stream.OpenFile(path, OpenMode::kUpdate));
  stream.Preallocate(1 << 20);
  EXPECT_EQ(stream.GetSize(), 0);
  ASSERT_OK(stream.Write("abc"));
  stream.Preallocate(2);
  EXPECT_EQ(stream.GetSize(), 3);
  ASSERT_OK(stream.Close());
  EXPECT_EQ(ReadFile(path), "abc");
}

}  // namespace
}  // namespace vellumark::test

namespace vellumark::test {
namespace {

std::string KidsOf(int count) {
  std::string kids;
  for (int i = 0; i < count; ++i) kids += std::to_string(10 + i) + " 0 R ";
  return kids;
}

// A skim reads the keys asked for as the parser would, passes over the other values without
// tokens, and gives up on what the parser might read otherwise; so does a scan of the text.
TEST(Skim, ReadsTheWantedKeysAsTheParserDoes) {
  const std::string long_kids = "[" + KidsOf(20'000) + "]";
  const struct {
    std::string body;
    const char* count;  // The skimmed Count, or null where the skim gives up.
    int kids;           // References skimmed from Kids, or -1 where Kids is no array of them.
  } kCases[] = {
      {"<</Type/Pages/Count 3/Kids[4 0 R 5 0 R 6 0 R]>>", "3", 3},
      {"<</Type/Pages/Count 20000/Kids" + long_kids + ">>", "20000", 20'000},
      {"<</Kids" + long_kids + "/Count 20000>>", "20000", 20'000},
      {"<</A(str\\)ing)/B<AB 01>/C[1 2.5 (x) [/N] true null]/Count 7/Kids[]>>", "7", 0},
      {"<</A<</Nested 1 0 R/D<<>>>>/Count 2/Kids[4 0 R 5 0 R/Other]>>", "2", -1},
      {"<</Kids[4 0 R 5]/Count 2>>", "2", -1},
      // References written otherwise than "N 0 R " each, which the lexer reads.
      {"<</A[4 0 R 5 0 R]/Count 2/Kids[4 3 R\r\n5\t0 R +6 0 R 007 0 R 1234567890 0 R 8 0 R]>>", "2",
       6},
      {"<</A[4 0 R 5 0]/B[4 0 R 5 0 R/N]/Count 2>>", "2", -1},
      {"<</A 1 0 obj/Count 2>>", nullptr, 0},
      {"<</A 1 2/Count 2>>", nullptr, 0},
      {"<</A R/Count 2>>", nullptr, 0},
      {"<</A/N#41me/Count 2>>", nullptr, 0},
      {"<</A[1 R]/Count 2>>", nullptr, 0},
      {"<</Count 2/Count 3>>", nullptr, 0},
      {"<</A %comment\n1/Count 2>>", nullptr, 0},
  };
  const TempDir folder;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    // From a file, whose window the long arrays overrun.
    const std::string path = folder.path() + "/in.pdf";
    WriteFile(path, AssemblePdf({c.body}));
    LoadedPdf pdf("");
    ASSERT_OK(pdf.input.OpenFile(path, OpenMode::kRead));
    pdf.file.SetInputStream(pdf.input);
    ASSERT_OK(pdf.file.Load());
    constexpr std::string_view kKeys[] = {"Count", "Kids"};
    const std::optional<DictionarySkim> skim = pdf.file.SkimDictionary({1, 0}, kKeys);
    if (!c.count) {
      EXPECT_FALSE(skim);
      continue;
    }
    ASSERT_TRUE(skim);
    EXPECT_EQ(skim->values[0].text.view(), c.count);
    const DictionarySkim::Value& kids = skim->values[1];
    if (c.kids < 0) {
      EXPECT_FALSE(kids.kind == DictionarySkim::Kind::kArray && kids.only_references);
      continue;
    }
    ASSERT_EQ(kids.references.size(), static_cast<size_t>(c.kids));
    // As the parser reads them.
    const auto* parsed = pdf.Get(1)->Find<PdfArray>("Kids");
    ASSERT_NE(parsed, nullptr);
    ASSERT_EQ(parsed->Count(), c.kids);
    for (int i = 0; i < c.kids; ++i) {
      EXPECT_EQ(As<PdfReference>(parsed->GetItemPointer(i))->id(), kids.references[i]);
    }
  }
}

// A long Kids array that one skim passed over is gone past at once by the next skim of the
// object, and its items are those the parser reads, whichever skim wants them first.
TEST(Skim, GoesPastALongKidsArrayOnceSkimmed) {
  std::string kids = KidsOf(600);
  kids += "7 2 R\r\n8\t0 R ";
  const struct {
    std::string body;
    bool counted;  // Whether a skim for Count gives one.
  } kCases[] = {
      {"<</Type/Pages/Kids[" + kids + "]/Count 602>>", true},
      {"<</A[1 2.5 [/N]]/Kids[ " + kids + "]/Count 602>>", true},
      {"<</Kids[" + kids + "]/Count 602/Count 3>>", false},
  };
  constexpr std::string_view kCount[] = {"Count"};
  constexpr std::string_view kKids[] = {"Kids", "Count"};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body.substr(0, 40));
    LoadedPdf pdf(AssemblePdf({c.body}));
    for (const bool wanted : {false, true, true, false}) {
      SCOPED_TRACE(wanted);
      const std::optional<DictionarySkim> skim = pdf.file.SkimDictionary(
          {1, 0}, wanted ? std::span<const std::string_view>(kKids) : kCount);
      if (!c.counted) {
        EXPECT_FALSE(skim);
        continue;
      }
      ASSERT_TRUE(skim);
      EXPECT_EQ(skim->values[wanted ? 1 : 0].text.view(), "602");
      if (!wanted) continue;
      const DictionarySkim::Value& value = skim->values[0];
      ASSERT_TRUE(value.kind == DictionarySkim::Kind::kArray && value.only_references);
      ASSERT_EQ(value.references.size(), 602U);
      EXPECT_EQ(value.references[0], (ObjectId{10, 0}));
      EXPECT_EQ(value.references[600], (ObjectId{7, 2}));
      EXPECT_EQ(value.references[601], (ObjectId{8, 0}));
    }
  }
}

TEST(Skim, TellsFromTheTextWhichKeysCannotBeThere) {
  const struct {
    const char* body;
    std::optional<uint32_t> found;
  } kCases[] = {
      {"<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<<>>>>>>", 0},
      {"<</Type/Page/Annots[4 0 R]>>", 4},
      {"<</Type/Pages/Kids[4 0 R]>>", 3},
      // A nested dictionary's keys are not the page's, nor is a longer name.
      {"<</Type/Page/Resources<</Annots 1/Kids[]>>>>", 0},
      {"<</Type/Page/Annotsx 1/XAnnots 2>>", 0},
      {"<</Type/Page/Annots 5 0 R>>", 4},
      {"<</Annots[]/Type/Pages>>", 6},
      {"<</Type/Page/A[/Annots]>>", 4},
      {"<</Type/Page/Ann#6Fts[]>>", std::nullopt},
      {"<</Type/Page/A(/Annots)>>", std::nullopt},
      {"<</Type/Page/A<2F416E6E6F7473>>>", std::nullopt},
      {"<</Type/Page/A#6Ennots[]>>", std::nullopt},
      {"<</Type/Page %/Annots\n>>", std::nullopt},
      {"<</Type/Page>>garbage", std::nullopt},
      // The outer level again after a nested dictionary, and a name cut by a bracket.
      {"<</Type/Page/A<</B<</Kids 1>>>>/Annots[]>>", 4},
      {"<</Type/Page/A[<</Pages 1>>]/Kids>>", 1},
      {"<</Type/Page/A 1 0 R/Annots>>", 4},
      {"<</Type/Page/A/\xE9>>", std::nullopt},
      {"<</Type/Page/A<4>>>", std::nullopt},
  };
  // Read a block at a time, and byte by byte.
  for (const bool portable : {false, true}) {
    SCOPED_TRACE(portable);
    platform::HideCpuFeaturesForTesting(portable);
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.body);
      LoadedPdf pdf(AssemblePdf({c.body}));
      constexpr std::string_view kWords[] = {"/Kids", "/Pages", "/Annots"};
      EXPECT_EQ(pdf.file.ScanDictionaryText({1, 0}, ScanWords(kWords)), c.found);
    }
    platform::HideCpuFeaturesForTesting(false);
  }
  // Which of them have a value other than a name, at one place at least.
  const struct {
    const char* body;
    uint32_t not_named;
  } kValues[] = {
      {"<</Type/Page/Kids 1 0 R>>", 1},
      {"<</Type /Page/A/Type/Pages 2>>", 2},
      {"<</Type/Pages/Kids[]/Annots>>", 5},
      {"<</Type\r\n/Page>>", 0},
  };
  for (const bool portable : {false, true}) {
    SCOPED_TRACE(portable);
    platform::HideCpuFeaturesForTesting(portable);
    for (const auto& c : kValues) {
      SCOPED_TRACE(c.body);
      LoadedPdf pdf(AssemblePdf({c.body}));
      constexpr std::string_view kWords[] = {"/Kids", "/Pages", "/Annots", "/Type"};
      uint32_t not_named = 99;
      EXPECT_TRUE(pdf.file.ScanDictionaryText({1, 0}, ScanWords(kWords), &not_named));
      EXPECT_EQ(not_named, c.not_named);
    }
    platform::HideCpuFeaturesForTesting(false);
  }
}

// The blocks of bytes that the scan passes over at once hold the bytes that it must look at
// where the byte at a time finds them, whatever the byte and wherever it stands in the block.
TEST(Skim, FindsTheBytesToLookAtAsOneByOneDoes) {
  using plain_bytes::Finder, plain_bytes::IsPlain, plain_bytes::kBlockSize;
  std::string block(kBlockSize, ' ');
  for (size_t i = 0; i < kBlockSize; ++i) block[i] = "a /[\n]0\t"[i % 9];
  for (int byte = 0; byte < 256; ++byte) {
    for (size_t at = 0; at < kBlockSize; ++at) {
      std::string bytes = block;
      bytes[at] = static_cast<char>(byte);
      uint64_t expected = 0;
      for (size_t i = 0; i < kBlockSize; ++i) {
        expected |= uint64_t{!IsPlain(static_cast<uint8_t>(bytes[i]))} << i;
      }
      ASSERT_EQ(plain_bytes::NotPlainBlock(reinterpret_cast<const uint8_t*>(bytes.data())),
                expected)
          << "byte " << byte << " at " << at;
    }
  }
  // Texts shorter than a block, or a few blocks long and ending in a part of one, with one byte
  // that is not plain at each place, or none.
  for (size_t size = 0; size < 3 * kBlockSize + 3; ++size) {
    for (size_t special = 0; special <= size; ++special) {
      std::string text(size, 'x');
      if (special < size) text[special] = special % 2 ? '/' : '<';
      const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
      const uint8_t* stop = begin + size;
      Finder finder(stop);
      for (const uint8_t* p = begin;; ++p) {
        const uint8_t* found = finder.Next(p);
        ASSERT_EQ(found, plain_bytes::SkipOneByOne(p, stop)) << size << " " << special;
        if (found == stop) break;
        p = found;
      }
    }
  }
}

// The scan a block at a time answers as the one a byte at a time, over texts that put each kind of
// byte it looks at at every place of dictionaries of a few sizes, end them early, or let the
// input's window end inside them.
TEST(Skim, ScansTheTextAsOneByOneDoes) {
  const std::string kBodies[] = {
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<<>>>>/Annots[4 0 R]"
      "/Contents 5 0 R/Kids 3>>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<</Annots/Kids>>",
      "<<>>",
  };
  const std::string_view kInserted[] = {
      "(",          ")",        "%",          "#",        "{",        "}",
      "\x80",       "\xFF",     "<",          ">",        "<<",       ">>",
      "/",          "[",        "]",          " ",        "\n",       std::string_view("\0", 1),
      "\x01",       "/Kids",    "/Kids ",     "/Annots[", "/Annotsx", "/Typ",
      "/Type/Page", "/Pages 2", "<</Kids 1>>"};
  constexpr std::string_view kWords[] = {"/Kids", "/Pages", "/Annots", "/Type"};
  const ScanWords words(kWords);
  using Answer = std::pair<std::optional<uint32_t>, uint32_t>;
  const auto scan = [&](PdfFile& file, ObjectId id, bool portable) {
    platform::HideCpuFeaturesForTesting(portable);
    // The loader takes the path when it is made.
    file.Reset();
    Status loaded = file.Load();
    uint32_t not_named = 0;
    const std::optional<uint32_t> found = file.ScanDictionaryText(id, words, &not_named);
    platform::HideCpuFeaturesForTesting(false);
    EXPECT_OK(loaded);
    return Answer{found, found ? not_named : 0};
  };
  const auto both = [&](std::string_view pdf, ObjectId id) {
    PdfDataStream input;
    input.OpenMemory(pdf);
    PdfFile file;
    file.SetInputStream(input);
    const Answer reference = scan(file, id, true);
    EXPECT_EQ(scan(file, id, false), reference);
    return reference;
  };
  std::vector<std::string> texts;
  for (const std::string& body : kBodies) {
    for (size_t at = 0; at <= body.size(); ++at) {
      for (const std::string_view inserted : kInserted) {
        texts.push_back(body.substr(0, at) + std::string(inserted) + body.substr(at));
      }
    }
  }
  int scanned = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    scanned += both(AssemblePdf({text}), {1, 0}).first.has_value();
  }
  // Many of them are plain enough.
  EXPECT_GT(scanned, static_cast<int>(texts.size()) / 3);

  // The object last in the input, cut anywhere, with or without its endobj.
  for (const std::string& body : kBodies) {
    for (const std::string& whole : {body, body + "\nendobj", body + "\nendobj\n"}) {
      for (size_t size = 0; size <= whole.size(); ++size) {
        SCOPED_TRACE(whole.substr(0, size));
        const std::string object = "1 0 obj\n" + whole.substr(0, size);
        const std::string head = "%PDF-1.7\n";
        const std::string trailer = "trailer\r\n<</Size 2/Root 1 0 R>>\r\nstartxref\r\n" +
                                    std::to_string(head.size()) + "\r\n%%EOF\r\n";
        const size_t table_size = std::string("xref\r\n0 2\r\n").size() + 2 * 20;
        const std::string pdf = head + "xref\r\n0 2\r\n" + EntryLine(0, 65535, 'f') +
                                EntryLine(head.size() + table_size + trailer.size()) + trailer +
                                object;
        const Answer answer = both(pdf, {1, 0});
        EXPECT_EQ(answer.first.has_value(), object.find("endobj") != std::string::npos);
      }
    }
  }

  // From a file, whose window ends inside the object: the text is read again, and the answer is
  // the one from memory.
  const TempDir folder;
  const std::string& body = kBodies[0];
  const std::string object = "1 0 obj\n" + body + "\nendobj\n";
  // The window is read from the first object on, in 16 KB.
  constexpr size_t kWindow = 16 * 1024;
  for (size_t cut = 0; cut <= object.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::string head = "%PDF-1.7\n";
    const std::string second = "2 0 obj\n<</Type/Catalog>>\nendobj\n";
    const std::string filler = "%" + std::string(kWindow - cut - second.size() - 2, '-') + "\n";
    const std::string objects = head + second + filler + object;
    const std::string pdf = objects + "xref\r\n0 3\r\n" + EntryLine(0, 65535, 'f') +
                            EntryLine(objects.size() - object.size()) + EntryLine(head.size()) +
                            "trailer\r\n<</Size 3/Root 2 0 R>>\r\nstartxref\r\n" +
                            std::to_string(objects.size()) + "\r\n%%EOF\r\n";
    ASSERT_EQ(pdf.find("1 0 obj") + cut, pdf.find("2 0 obj") + kWindow);
    const std::string path = folder.path() + "/in.pdf";
    WriteFile(path, pdf);
    const Answer expected = both(pdf, {1, 0});
    EXPECT_TRUE(expected.first);
    for (const bool portable : {false, true}) {
      PdfDataStream input;
      ASSERT_OK(input.OpenFile(path, OpenMode::kRead));
      PdfFile file;
      file.SetInputStream(input);
      platform::HideCpuFeaturesForTesting(portable);
      const Status loaded = file.Load();
      uint32_t not_named = 0;
      EXPECT_TRUE(file.ScanDictionaryText({2, 0}, words));
      const std::optional<uint32_t> found = file.ScanDictionaryText({1, 0}, words, &not_named);
      platform::HideCpuFeaturesForTesting(false);
      ASSERT_OK(loaded);
      EXPECT_EQ((Answer{found, found ? not_named : 0}), expected) << portable;
    }
  }
}

/// Both skims agree, each field the same; "" when they do, else what differs.
std::string Differences(const DictionarySkim& plain, const DictionarySkim& tokens) {
  std::string out;
  for (size_t i = 0; i < plain.values.size(); ++i) {
    const DictionarySkim::Value& a = plain.values[i];
    const DictionarySkim::Value& b = tokens.values[i];
    std::vector<std::string> numbers_a, numbers_b;
    for (const CompactString& number : a.numbers) numbers_a.emplace_back(number.view());
    for (const CompactString& number : b.numbers) numbers_b.emplace_back(number.view());
    bool same_references = a.references.size() == b.references.size();
    for (size_t j = 0; same_references && j < a.references.size(); ++j)
      same_references = a.references[j] == b.references[j];
    if (a.kind != b.kind || a.text.view() != b.text.view() || a.reference != b.reference ||
        numbers_a != numbers_b || a.only_numbers != b.only_numbers || !same_references ||
        a.only_references != b.only_references) {
      out += "value " + std::to_string(i) + ";";
    }
  }
  return out;
}

/// The plain reading of object `id` where it answers, and whether that is what the tokens read.
std::optional<std::string> CompareSkims(LoadedPdf& pdf, ObjectId id,
                                        std::span<const std::string_view> keys) {
  const std::optional<XRefEntry> entry = pdf.file.FindXRefEntry(id);
  std::string_view window;
  if (!entry || entry->IsInObjectStream() || entry->offset < 1 ||
      entry->offset >= pdf.input.GetSize() || !pdf.input.Peek(entry->offset, window).ok()) {
    return std::nullopt;
  }
  const std::optional<DictionarySkim> plain =
      SkimPlainDictionary(id, window.substr(0, 4096), pdf.input.GetSize() - entry->offset, keys);
  if (!plain) return std::nullopt;
  ObjectLoader loader(pdf.file);
  const std::optional<DictionarySkim> tokens = loader.SkimDictionaryWithTokens(id, keys);
  return tokens ? Differences(*plain, *tokens) : "the tokens give up";
}

constexpr std::string_view kSkimmedKeys[] = {"Kids", "FT", "T", "V", "A", "Annots"};

// A dictionary written plainly is read from its bytes as the tokens read it; whatever the tokens
// might read otherwise, repair or refuse, the plain reading leaves to them.
TEST(Skim, ReadsPlainTextAsTheTokensDo) {
  const struct {
    std::string body;
    bool plain;  // Whether the plain reading answers.
  } kCases[] = {
      {"<</Type/Annot/FT/Tx/T(field1)/V(value 1)/DA(/Helv 10 Tf 0 g)/F 4/Rect[100 700 300 720]"
       "/P 3 0 R/MK<</BC[0 0 1]>>>>",
       true},
      {"<< /Kids [4 0 R 5 0 R] /FT /Sig /T (a\\)b\r\n(c)) /V <41 4\n2> /A [1 2 3 R 4.5 /N 6] >>",
       true},
      {"<</Kids[]/A[1 2]/Annots[1 2 0 R]/V null/T true/FT 12>>", true},
      {"<</Kids[1 0 R 2]/A 5\r\n0\nR/V -3/T +4/FT 1.5/Annots[-1 .5 2 0 R]>>", true},
      {"<</A<</B<</C[/D 1 0 R]>>>>/FT/Tx/T<>>>", true},
      {"<</FT/Tx>>", true},
      {"<</A<</S/URI/URI(x)>>/P 1 0 R>>", true},
      {"<</A<<>>>>", true},
      {"<</A[1.5 2 /N]/Annots[/N 3]>>", true},
      {"<</Border[0 0 0]/P 1 0 R>>", true},
      // What the tokens read, refuse or repair, and no plain text.
      {"<</T(a>>b)/FT/Tx>>", false},
      {"<</T(unbalanced/FT/Tx>>", false},
      {"<</FT %comment\n/Tx>>", false},
      {"<</FT/S#69g>>", false},
      {"<</F#54/Sig>>", false},
      {"<</FT/Tx/FT/Sig>>", false},
      {"<</A[[1]]/FT/Tx>>", false},
      {"<</A[(x)]/FT/Tx>>", false},
      {"<</A 1 2/FT/Tx>>", false},
      {"<</A 1 R/FT/Tx>>", false},
      {"<</A 1 0 obj/FT/Tx>>", false},
      {"<</A 1234567890 0 R/FT/Tx>>", false},
      {"<</A[+1 0 R]/FT/Tx>>", false},
      {"<</A foo/FT/Tx>>", false},
      {"<</A{1}/FT/Tx>>", false},
      {"<</FT/Tx 5>>", false},
      // The lexer's pass over a value that no one asked for refuses an array that ends in a lone
      // integer, one that is wanted is read.
      {"<</Rect[68.02 439.25 107.04 452]/FT/Tx>>", false},
      {"<</Rect[1]/FT/Tx>>", false},
      {"<</A[68.02 439.25 107.04 452]/Annots[1]/FT/Tx>>", true},
      {"<</A/>>", false},
      {"<</A \xEF\xBB\xBF/B>>", false},
      {"<</A[" + KidsOf(100) + "]/FT/Tx>>", false},
      {"<</T(" + std::string(5000, 'x') + ")/FT/Tx>>", false},
      {"<</FT/Tx>>stream\nx\nendstream", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    LoadedPdf pdf(AssemblePdf({c.body}));
    ASSERT_OK(pdf.status);
    const std::optional<std::string> compared = CompareSkims(pdf, {1, 0}, kSkimmedKeys);
    EXPECT_EQ(compared.has_value(), c.plain);
    if (compared) {
      EXPECT_EQ(*compared, "");
    }
    // Whichever reads it, a skim tells what the object holds.
    const std::optional<DictionarySkim> skim = pdf.file.SkimDictionary({1, 0}, kSkimmedKeys);
    if (c.plain) {
      ASSERT_TRUE(skim);
      const PdfDictionary* parsed = pdf.Get(1);
      ASSERT_NE(parsed, nullptr);
      for (size_t i = 0; i < std::size(kSkimmedKeys); ++i) {
        EXPECT_EQ(skim->values[i].kind == DictionarySkim::Kind::kAbsent,
                  !parsed->HasKey(kSkimmedKeys[i]));
      }
    }
  }
  // The text ends at "endobj" only where the input does.
  const std::string whole = "1 0 obj\n<</FT/Tx>>endobj";
  const std::string body = "1 0 obj\n<</FT/Tx>>";
  EXPECT_TRUE(SkimPlainDictionary({1, 0}, whole, static_cast<int64_t>(whole.size()), kSkimmedKeys));
  EXPECT_FALSE(
      SkimPlainDictionary({1, 0}, whole, static_cast<int64_t>(whole.size()) + 1, kSkimmedKeys));
  EXPECT_FALSE(SkimPlainDictionary({1, 0}, body, 100, kSkimmedKeys));
  EXPECT_FALSE(
      SkimPlainDictionary({2, 0}, whole, static_cast<int64_t>(whole.size()), kSkimmedKeys));
  EXPECT_FALSE(SkimPlainDictionary({1, 0}, "1 0 obj <</FT/Tx>>endobj\n", 100, kSkimmedKeys));
}

// So it is for every object of the real documents that it reads.
TEST(Skim, ReadsTheRealDocumentsPlainTextAsTheTokensDo) {
  REQUIRE_TEST_DATA();
  int read = 0;
  for (const std::string& path : ListFiles(DataDir() + "/pdf", ".pdf")) {
    SCOPED_TRACE(path);
    LoadedPdf pdf(ReadFile(path));
    if (!pdf.status.ok()) continue;
    for (int i = 0; i < pdf.file.root_objects().Count(); ++i) {
      const ObjectId id = pdf.file.root_objects().GetItem(i)->id();
      const std::optional<std::string> compared = CompareSkims(pdf, id, kSkimmedKeys);
      if (!compared) continue;
      ++read;
      EXPECT_EQ(*compared, "") << id.number;
    }
  }
  EXPECT_GT(read, 5'000);
}

}  // namespace
}  // namespace vellumark::test
