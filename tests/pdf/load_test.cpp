/*
 * Builds PDFs as strings, damages or extends them at chosen bytes, and checks what loading makes
 * of them: the value of an object, the error code and text, and the flags that tell a rebuilt
 * table from one that was read as it stands. Small cases start from kOld and kNew, larger ones
 * from TableFile and StreamFile, and the bytes go to LoadedPdf, whose status and objects are then
 * compared. The helpers take offsets from the length of the string built so far, so their parts
 * have to be appended in file order. Several recovery tests also save the file and load the result
 * again.
 */
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "core/zlib_codec.h"
#include "fixtures.h"
#include "pdf/filters.h"
#include "pdf/objects/xref_table.h"
#include "support/tools.h"

namespace vellumark::test {
namespace {

/// Appends a revision that gives object `number` a new body.
std::string WithUpdate(const std::string& pdf, int number, const std::string& body,
                       const std::string& trailer = "") {
  // The new object starts at pdf.size(), which is what its entry names, and the new section starts
  // right after the object. Prev is found by the last "xref" that begins a line, since a plain
  // search would stop inside "startxref". The extra trailer text follows the Prev number directly,
  // so it has to begin with a delimiter, as "/Mark 1" does.
  const std::string object = std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  return pdf + object + "xref\r\n" + std::to_string(number) + " 1\r\n" + EntryLine(pdf.size()) +
         "trailer\r\n<</Size 9/Root 1 0 R/Prev " + std::to_string(pdf.rfind("\nxref") + 1) +
         trailer + ">>\r\nstartxref\r\n" + std::to_string(pdf.size() + object.size()) +
         "\r\n%%EOF\r\n";
}

/// Appends object 8 as an object stream, and a cross-reference stream that by default places the
/// objects 5 and 6 in it.
std::string WithObjectStream(const std::string& pdf, const std::string& keys,
                             const std::string& data, const std::string& xref_keys = "") {
  // First is 8 because a header such as "5 0 6 3 " has 8 bytes. With "5 0 6 3 42 43", object 5 is
  // read at offset 0 behind the header, giving 42, and object 6 at offset 3, giving 43. The
  // caller's keys come after the built-in ones, and the tests that repeat N, First or Type count
  // on the later one being used.
  const std::string object = "8 0 obj\n<</Type/ObjStm/N 2/First 8/Length " +
                             std::to_string(data.size()) + keys + ">>stream\n" + data +
                             "\nendstream\nendobj\n";
  // W[1 2 1] makes rows of 4 bytes. 02 0008 00 puts object 5 at index 0 of stream 8, 02 0008 01
  // puts object 6 at index 1, and the third row is the offset of stream 8 itself. That offset has
  // two bytes, so it is true only while `pdf` is shorter than 65536 bytes; a test with a longer
  // one has to replace the rows.
  const std::string rows = FromHex("02 0008 00 02 0008 01 01") +
                           static_cast<char>(pdf.size() >> 8) + static_cast<char>(pdf.size()) +
                           '\0';
  // Index[5 2 8 1] covers the numbers 5, 6 and 8, one for each of the three rows, and so gives the
  // Length of 12. Object 9, the cross-reference stream, has no row: startxref alone leads to it.
  return pdf + object +
         "9 0 obj\n<</Type/XRef/Size 10/Root 1 0 R/W[1 2 1]/Index[5 2 8 1]/Length 12/Prev " +
         std::to_string(pdf.rfind("\nxref") + 1) + xref_keys + ">>stream\n" + rows +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(pdf.size() + object.size()) +
         "\n%%EOF\n";
}

// Keeps the keyword but drops the number behind it, so that no section can be reached and the load
// has to find the objects by searching the file.
std::string BreakStartXRef(const std::string& pdf) {
  return pdf.substr(0, pdf.rfind("startxref")) + "startxref\n%%EOF\n";
}

// The body (old) becomes object 4, and kNew defines that number again. kNew is built from kOld, so
// the order of the two lines matters: globals of one source file are initialised from top to
// bottom. Mark stands in the trailer of the update alone, which lets the recovery tests see which
// trailer was taken.
const std::string kOld = MakePdf({"(old)"});
const std::string kNew = WithUpdate(kOld, 4, "(new)", "/Mark 1");

TEST(Load, TheNewestSectionDecides) {
  EXPECT_EQ(LoadedPdf(kNew).TextOf(4), "(new)");
  // The update's entry for object 4 is turned into a free one. The object must then be missing
  // although the older table still lists (old), because a newer free entry hides what lies below
  // it.
  EXPECT_EQ(LoadedPdf(Replaced(kNew, EntryLine(kOld.size()), EntryLine(0, 1, 'f'))).TextOf(4),
            "missing");
}

// These edits keep the length of what they replace: "n \n" is as long as "n\r\n", and five spaces
// stand in for the five bytes of the binary comment. The entries stay 20 bytes wide and the
// offsets stay true, so only the form itself is under test.
TEST(Load, NotesALayoutThatIsNotOurs) {
  // Every entry form of ISO 32000-1 7.5.4 may be appended to, with or without a binary comment.
  for (const std::string& bytes :
       {kNew, Replaced(kOld, "n\r\n", "n \n"), Replaced(kOld, "n\r\n", "n \r"),
        Replaced(kOld, "f\r\n", "f \n"), Replaced(kOld, "\xE2", "a"),
        Replaced(kOld, "%\xE2\xE3\xCF\xD3", "     ")}) {
    LoadedPdf pdf(bytes);
    EXPECT_OK(pdf.status);
    EXPECT_FALSE(pdf.file.flags().needs_full_rewrite) << testing::PrintToString(bytes);
  }
  // Here the entries become 19 or 21 bytes wide or hold a tab, or the end marker or the version is
  // spoilt. The objects are still found through the file's own table, hence no rebuild, but the
  // file may only be saved as a whole.
  for (const std::string& bytes :
       {Replaced(kOld, "n\r\n", "n\n"), Replaced(kOld, "n\r\n", "n\r"),
        Replaced(kOld, "n\r\n", "n \r\n"), Replaced(kOld, "n\r\n", "n\t\n"),
        Replaced(kOld, "%%EOF", "%%EO"), Replaced(kOld, "%PDF-1.7", "%PDF-   ")}) {
    LoadedPdf pdf(bytes);
    EXPECT_TRUE(pdf.file.flags().needs_full_rewrite) << testing::PrintToString(bytes);
    EXPECT_FALSE(pdf.file.flags().table_rebuilt);
  }
}

TEST(Load, RefusesWithCodeAndText) {
  // The offset is valid for the copy with the added Prev too, because the trailer comes after the
  // table and cannot move it. That Prev therefore names its own section, which is the shortest
  // possible cycle.
  const std::string xref = std::to_string(kOld.rfind("\nxref") + 1);
  const struct {
    std::string bytes;
    int code;
    const char* text;
  } kCases[] = {
      {"", 824, "The input document is empty."},
      {"foo bar", 1010, "Unexpected character at position 4"},
      {Replaced(kOld, "/Root", "/Boot"), 1002, "Bad document trailer."},
      {MakePdf({"(old)"}, "/Prev " + xref), 817, "Cycle previous cross-reference."},
      {Replaced(kOld, "0 5\r", "0 2000000000\r"), 1008, "Invalid reference table."},
  };
  // Both the code and the text are compared, so changing the wording of a message breaks this test
  // as surely as changing its number.
  for (const auto& c : kCases) {
    LoadedPdf pdf(c.bytes);
    EXPECT_EQ(pdf.status.code(), c.code);
    EXPECT_EQ(pdf.error_text(), c.text);
  }
}

TEST(Load, RebuildsATableThatStartxrefMisses) {
  // startxref names an offset inside an object, where no section starts: qpdf rebuilds the
  // table from the objects, and so does the load.
  const std::string xref = std::to_string(kOld.rfind("\nxref") + 1);
  LoadedPdf pdf(Replaced(kOld, xref, std::to_string(kOld.find("/Type"))));
  ASSERT_OK(pdf.status);
  EXPECT_TRUE(pdf.file.flags().table_rebuilt);
  EXPECT_EQ(pdf.TextOf(4), "(old)");
}

TEST(Load, RefusesBadCrossReferenceStreams) {
  // Each case spoils one property of the section. Rows of width 0 would let two billion entries
  // fit into no data; 2147483647 with a count of 3 runs past the largest int; three numbers in
  // Index leave a range without a count; four rows of 4 bytes need 16 where 12 are present; W
  // needs three widths, and a 9-byte field does not fit into 64 bits. The keys reach the
  // dictionary behind the valid ones that they override.
  const std::pair<const char*, int> kCases[] = {{"/W[0 0 0]/Index[0 2000000000]", 817},
                                                {"/Index[2147483647 3]", 817},
                                                {"/Index[0 2 10]", 817},
                                                {"/Index[5 4]", 817},
                                                {"/W[1 2]", 817},
                                                {"/W[1 9 1]", 806},
                                                {"/Filter/LZWDecode", 807}};
  for (const auto& [keys, code] : kCases) {
    EXPECT_EQ(LoadedPdf(WithObjectStream(kOld, "", "", keys)).status.code(), code) << keys;
  }
}

TEST(Load, AWrongObjectAtAnOffsetIsNotRepaired) {
  // The replacement has the same length, so the entry for 4 still leads to the start of an object,
  // only to one that calls itself 7. The load does not search for another object 4: resolving it
  // reports both identities.
  LoadedPdf pdf(Replaced(kOld, "4 0 obj", "7 0 obj"));
  PdfObject* value = nullptr;
  EXPECT_EQ(pdf.Resolve(4, value), error::kWrongObjectAtOffset);
  EXPECT_EQ(pdf.error_text(), "Possible error in Xref table: indirect expected 4:0, got 7:0");
}

TEST(Load, OfEntriesThatShareAnOffsetOnlyTheTrueOneIsSaved) {
  // The entry for object 4 is made to point at object 3. Two entries now claim one offset, and the
  // header found there, "3 0 obj", decides for 3, which leaves objects 1 to 3. Save reports
  // through pdf.status, so the check after it also covers the writing.
  LoadedPdf pdf(Replaced(kOld, EntryLine(kOld.find("4 0 obj")), EntryLine(kOld.find("3 0 obj"))));
  EXPECT_EQ(pdf.file.root_objects().Count(), 3);
  pdf.Save(SaveMode::kFull);
  EXPECT_OK(pdf.status);
}

/// A file of `count` objects, "(object n)" after the catalog and the page tree, written in the
/// order of `order` (1 to `count` when empty) under one table of regular lines. `edit` may change
/// the lines, by number, knowing where each object lies.
std::string TableFile(int count, std::vector<int> order = {},
                      const std::function<void(std::map<int, std::string>&,
                                               const std::map<int, size_t>&)>& edit = {}) {
  // Object n has its body at index n - 1. The first three make a minimal document, which is why
  // tests that compare "(object n)" start at 4.
  std::vector<std::string> bodies = {"<</Type /Catalog/Pages 2 0 R>>",
                                     "<</Type /Pages/Kids [3 0 R]/Count 1>>",
                                     "<</Type /Page/Parent 2 0 R/MediaBox [0 0 99 99]>>"};
  for (int n = 4; n <= count; ++n) bodies.push_back("(object " + std::to_string(n) + ")");
  if (order.empty()) {
    for (int n = 1; n <= count; ++n) order.push_back(n);
  }
  std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::map<int, size_t> offsets;
  // Offsets are noted while the bodies are written in `order`, but the maps are sorted by number,
  // so the table lists the numbers upwards even when the offsets fall. `order` has to name each
  // number from 1 to `count`: one left out would have no line, while the section header still
  // announces count + 1 lines.
  for (const int n : order) {
    offsets[n] = pdf.size();
    pdf += std::to_string(n) + " 0 obj\n" + bodies[static_cast<size_t>(n - 1)] + "\nendobj\n";
  }
  std::map<int, std::string> lines = {{0, EntryLine(0, 65535, 'f')}};
  for (const auto& [n, offset] : offsets) lines[n] = EntryLine(offset);
  // The call comes after the true lines are in place and before they are joined, so an edit
  // replaces just what it wants to falsify. It should keep one line for each number, because the
  // announced count is not taken from the map.
  if (edit) edit(lines, offsets);
  const std::string size = std::to_string(count + 1);
  std::string table = "xref\r\n0 " + size + "\r\n";
  for (const auto& [n, line] : lines) table += line;
  return pdf + table + "trailer\r\n<</Size " + size + "/Root 1 0 R>>\r\nstartxref\r\n" +
         std::to_string(pdf.size()) + "\r\n%%EOF\r\n";
}

/// The numbers that the list holds, in its order.
std::vector<int> ListedNumbers(PdfFile& file) {
  std::vector<int> numbers;
  for (int i = 0; i < file.root_objects().Count(); ++i) {
    numbers.push_back(file.root_objects().GetId(i).number);
  }
  return numbers;
}

TEST(Load, AMendedOrLyingTableIsFoundOutWhateverItsSize) {
  constexpr int kCount = 300;
  const std::string sound = TableFile(kCount);
  // The newline in the search keeps it from matching "startxref", and adding 1 steps over it to
  // the section itself, which is the offset that Prev has to name.
  const size_t table = sound.rfind("\nxref\r\n") + 1;
  std::vector<int> reversed;
  for (int n = kCount; n >= 1; --n) reversed.push_back(n);
  // table + 6 skips "xref\r\n", and the next line break ends the header "0 301". The line of
  // object n follows 20 * n bytes later, so object 5 has its line at lines + 100.
  const size_t lines = sound.find("\r\n", table + 6) + 2;
  const auto line_of = [&](int n) { return lines + 20 * static_cast<size_t>(n); };
  // A replacement line has to be exactly 20 bytes long, line break included. A shorter or longer
  // one would shift the lines behind it and test something else than the one entry.
  const auto with_line = [&](int n, std::string_view line) {
    std::string bytes = sound;
    bytes.replace(line_of(n), 20, line);
    return bytes;
  };
  // Appends a section without any new object, so its entries can only point back into the sound
  // file or free a number. The section starts at sound.size(), and its Prev is the original table.
  const auto with_update = [&](const std::string& lines) {
    const std::string prev = std::to_string(table);
    return sound + "xref\r\n" + lines + "trailer\r\n<</Size 301/Root 1 0 R/Prev " + prev +
           ">>\r\nstartxref\r\n" + std::to_string(sound.size()) + "\r\n%%EOF\r\n";
  };
  const size_t offset_of_10 = sound.find("\n10 0 obj") + 1;
  // Where two entries share an offset, the number in the object header there wins, whichever of
  // them is higher or newer. A wrong byte among the digits of a line marked n brings on a rebuild,
  // which finds all 300 objects again. A line whose type letter is neither n nor f, or one in use
  // at offset 0, costs only its own object. A freed object resolves without an error to null,
  // hence the default of left_out_status.
  const struct {
    const char* name;
    std::string bytes;
    bool rebuilt;
    /// Listed beside 1 to kCount, or left out of them.
    std::vector<int> left_out;
    /// What an object that is left out answers: missing, or another one found at its offset.
    Status left_out_status = Status::Ok();
  } kCases[] = {
      {"sound", sound, false, {}},
      {"offsets that fall", TableFile(kCount, reversed), false, {}},
      {"two share an offset",
       with_line(5, EntryLine(sound.find("\n4 0 obj") + 1)),
       false,
       {5},
       error::kWrongObjectAtOffset},
      {"the later of two is true",
       with_line(4, EntryLine(sound.find("\n5 0 obj") + 1)),
       false,
       {4},
       error::kWrongObjectAtOffset},
      {"an update shares an offset with the table below",
       with_update("9 1\r\n" + EntryLine(offset_of_10)),
       false,
       {9},
       error::kWrongObjectAtOffset},
      {"an update frees objects",
       with_update("7 2\r\n" + EntryLine(0, 1, 'f') + EntryLine(0, 1, 'f')),
       false,
       {7, 8}},
      {"a line of letters", with_line(20, "00000x0123 00000 n\r\n"), true, {}},
      // Bytes next to the digits, in each part of a line that is checked as a whole.
      {"a byte below '0' in the offset", with_line(21, "000/000123 00000 n\r\n"), true, {}},
      {"a byte above '9' at the offset's end", with_line(22, "000000012: 00000 n\r\n"), true, {}},
      {"a byte above '9' in the generation", with_line(23, "0000000123 000:0 n\r\n"), true, {}},
      {"a line that is no entry", with_line(40, "this is no entry!!\r\n"), false, {40}},
      {"an entry that is neither in use nor free",
       with_line(30, "0000000123 00000 x\r\n"),
       false,
       {30}},
      {"an entry in use at offset 0", with_line(41, EntryLine(0)), false, {41}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    LoadedPdf pdf(c.bytes);
    ASSERT_OK(pdf.status) << pdf.error_text();
    EXPECT_EQ(pdf.file.flags().table_rebuilt, c.rebuilt);
    // Asked one by one first, while the list stands for the table, then as a list.
    std::vector<int> expected;
    for (int n = 1; n <= kCount; ++n) {
      const bool listed = std::find(c.left_out.begin(), c.left_out.end(), n) == c.left_out.end();
      EXPECT_EQ(pdf.file.root_objects().Contains({n, 0}), listed) << n;
      if (listed) expected.push_back(n);
    }
    EXPECT_EQ(pdf.file.root_objects().Count(), std::ssize(expected));
    EXPECT_EQ(ListedNumbers(pdf.file), expected);
    for (const int n : expected) {
      // Objects 1 to 3 are the catalog, the page tree and the page, whose text is not of this
      // pattern.
      if (n > 3) {
        EXPECT_EQ(pdf.TextOf(n), "(object " + std::to_string(n) + ")");
      }
    }
    for (const int n : c.left_out) {
      PdfObject* value = nullptr;
      EXPECT_EQ(pdf.Resolve(n, value), c.left_out_status) << n;
      EXPECT_EQ(value, nullptr);
    }
  }
}

TEST(Load, ATableAnswersWhatItWasLastChangedTo) {
  // Each change follows a lookup of the same number, whose answer must not outlive it.
  XRefTable table;
  const auto offset_of = [&](int number) {
    const std::optional<XRefEntry> entry = table.FindNumber(number);
    return entry ? entry->offset : -1;
  };
  EXPECT_EQ(offset_of(5), -1);
  table.Add({{5, 0}, 100});
  EXPECT_EQ(offset_of(5), 100);
  // The same number with another generation takes the place of the old entry instead of standing
  // beside it, so looking for 5 0 afterwards finds nothing.
  table.Replace({{5, 1}, 200});
  EXPECT_EQ(offset_of(5), 200);
  EXPECT_FALSE(table.Find({5, 0}));
  XRefLines lines;
  lines.kept = {XRefLines::Pack({{6, 0}, 300})};
  lines.runs = {{6, 1, 0, 0}};
  // The miss on 6 is asked for on purpose just before the base is set: an answer of "not there"
  // must not be remembered either. Setting the base leaves entry 5, which was added singly, as it
  // was.
  EXPECT_EQ(offset_of(6), -1);
  table.SetBase(lines, {});
  EXPECT_EQ(offset_of(6), 300);
  EXPECT_EQ(offset_of(5), 200);
  table.RemoveAll();
  EXPECT_EQ(offset_of(5), -1);
}

TEST(Load, TablesThatDoNotAddUpAreRefused) {
  const std::string sound = TableFile(300);
  // The table has 301 lines. A header of 302 makes the reader take one line too many, and 300 or
  // 250 leave lines where the trailer should follow. The headers are equally long, so the offsets
  // stay true and the count alone is wrong.
  for (const auto& [from, to] : {std::pair{"0 301\r\n", "0 302\r\n"},
                                 {"0 301\r\n", "0 300\r\n"},
                                 {"0 301\r\n", "0 250\r\n"}}) {
    LoadedPdf pdf(Replaced(sound, from, to));
    EXPECT_EQ(pdf.status, error::kBadReferenceTable) << to;
  }
  // The section starts at sound.size() and its Prev names the same offset, so following Prev comes
  // back to where it began. The load has to notice this instead of reading the section forever.
  const std::string update = sound + "xref\r\n4 1\r\n" + EntryLine(sound.size()) +
                             "trailer\r\n<</Size 301/Root 1 0 R/Prev " +
                             std::to_string(sound.size()) + ">>\r\nstartxref\r\n" +
                             std::to_string(sound.size()) + "\r\n%%EOF\r\n";
  LoadedPdf loop(update);
  EXPECT_EQ(loop.status.code(), 817);
  EXPECT_EQ(loop.error_text(), "Cycle previous cross-reference.");
}

TEST(Load, TheObjectFirstInTheFileIsFoundWithoutTheList) {
  std::vector<int> order = {50};
  for (int n = 1; n <= 300; ++n) {
    if (n != 50) order.push_back(n);
  }
  const std::string fifty_first = TableFile(300, order);
  // An update that rewrites the object that lay first, as a signature rewrites the catalog.
  const std::string moved = MakePdf({"(four)"});
  const std::string rewritten = WithUpdate(moved, 1, "<</Type /Catalog/Pages 2 0 R/Mark 1>>");
  // In the second file the old object 1 still has the lowest offset among the bytes, but its entry
  // now points to the copy at the end. Only current entries count, so the answer is object 2.
  for (const auto& [bytes, first] : {std::pair{fifty_first, 50}, {rewritten, 2}}) {
    LoadedPdf pdf(bytes);
    ASSERT_OK(pdf.status);
    const PdfReference* found = pdf.file.root_objects().FindFirstInInput();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->id().number, first);
  }
}

TEST(Load, AFileReadThroughItsWindowGivesWhatMemoryGives) {
  // Lines run across the ends of the input's window, and a lookup must not move that window
  // under a parser that reads from it.
  constexpr int kCount = 5000;
  // Some lines of other generations, as the entries kept for such an input must tell.
  const auto other_generation = [](int n) { return n > 0 && n % 11 == 0 ? 10000 + n : 0; };
  const std::string bytes = TableFile(
      kCount, {}, [&](std::map<int, std::string>& lines, const std::map<int, size_t>& at) {
        for (auto& [n, line] : lines) {
          if (other_generation(n)) line = EntryLine(at.at(n), other_generation(n));
        }
      });
  const TempDir dir;
  const std::string path = dir.Write("table.pdf", bytes);
  ConfigurableObject owner;
  PdfDataStream input(&owner);
  ASSERT_OK(input.OpenFile(path, OpenMode::kRead));
  PdfFile file(&owner);
  file.SetInputStream(input);
  ASSERT_OK(file.Load());
  LoadedPdf memory(bytes);
  EXPECT_EQ(file.root_objects().Count(), kCount);
  // Starts at 0 because the free entry that heads the table has to be found as well, although
  // Count leaves it out.
  for (int n = 0; n <= kCount; ++n) {
    const std::optional<XRefEntry> entry = file.xref_table().FindNumber(n);
    const std::optional<XRefEntry> in_memory = memory.file.xref_table().FindNumber(n);
    ASSERT_TRUE(entry && in_memory) << n;
    EXPECT_EQ(entry->id, in_memory->id);
    EXPECT_EQ(entry->offset, in_memory->offset);
  }
  EXPECT_EQ(file.xref_table().FindNumber(22)->id.generation, 10022);
  // Reading an object and looking up its entry alternate here, so each has to cope with where the
  // other left the input. Numbers with a changed generation are skipped: their objects still say
  // "n 0 obj", which no longer agrees with the table.
  for (int n = 4; n <= kCount; n += 7) {
    if (other_generation(n)) continue;
    PdfObject* value = nullptr;
    ASSERT_OK(PdfReference::Create(file, {n, 0}).GetValue(value));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->Text().view(), "(object " + std::to_string(n) + ")");
    EXPECT_EQ(file.FindXRefEntry({n, 0})->offset, memory.file.FindXRefEntry({n, 0})->offset);
  }
  EXPECT_EQ(ListedNumbers(file), ListedNumbers(memory.file));
}

TEST(ObjectStreams, YieldTheirObjectsOrRepeatTheirError) {
  // The flag is tried first as set and then as cleared on the same file, which shows that an
  // object missed while object streams were skipped is not remembered as missing.
  LoadedPdf sound(WithObjectStream(kOld, "", "5 0 6 3 42 1 0 R"));
  sound.file.flags().skip_object_streams = true;
  EXPECT_EQ(sound.TextOf(5), "missing");
  sound.file.flags().skip_object_streams = false;
  EXPECT_EQ(sound.TextOf(5), "42");
  EXPECT_EQ(sound.TextOf(6), "1 0 R");

  // The cases are a count far beyond the header, a negative First, an offset of 99 behind the end
  // of the data, a wrong Type, and a count stored in object 6 of the very stream that it
  // describes. One bad offset spoils the whole stream: in the third case object 5 fails too,
  // although its own offset is good. The second Resolve checks that a failed stream does not
  // answer later.
  const std::pair<const char*, const char*> kCases[] = {{"/N 2000000000", "5 0 6 3 42 43"},
                                                        {"/First -1", "5 0 6 3 42 43"},
                                                        {"", "5 0 6 99 42"},
                                                        {"/Type/XRef", "5 0 6 3 42 43"},
                                                        {"/N 6 0 R", "5 0 6 3 42 2"}};
  for (const auto& [keys, data] : kCases) {
    LoadedPdf pdf(WithObjectStream(kOld, keys, data));
    PdfObject* value = nullptr;
    EXPECT_EQ(pdf.Resolve(5, value), error::kBadObjectStream) << keys;
    EXPECT_FALSE(pdf.Resolve(6, value).ok()) << keys;
  }

  // A Length kept inside the stream that it measures is none, and the search finds the end: qpdf,
  // which detects the loop, reads 13 and 43 too.
  LoadedPdf looping(WithObjectStream(kOld, "/Length 5 0 R", "5 0 6 3 13 43"));
  EXPECT_EQ(looping.TextOf(5), "13");
  EXPECT_EQ(looping.TextOf(6), "43");
}

/// `data` followed by filler, so that it inflates to `megabytes` from about a thousandth of that.
std::string Bomb(const std::string& data, char filler, size_t megabytes) {
  ByteString packed;
  EXPECT_OK(PdfHelpers::Deflate(data + std::string(megabytes << 20, filler), packed));
  return std::string(packed.view());
}

/// 300 objects, of which 7 is freed, an object stream 301 with 302 and 303, and a
/// cross-reference stream 304 whose Index is `index`. A range after the first that names object
/// 120 places it where 121 lies.
std::string StreamFile(const std::string& index) {
  // Objects 1 to 300 are plain ones whose offsets are noted for the rows. Stream 301 and the
  // cross-reference stream 304 follow, so the order in the file is also the order of their
  // numbers.
  std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::map<int, size_t> offsets;
  for (int n = 1; n <= 300; ++n) {
    offsets[n] = pdf.size();
    const std::string body = n == 1   ? "<</Type /Catalog/Pages 2 0 R>>"
                             : n == 2 ? "<</Type /Pages/Kids []/Count 0>>"
                                      : "(object " + std::to_string(n) + ")";
    pdf += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
  }
  const std::string data = "302 0 303 13 (compressed a) (compressed b)";
  offsets[301] = pdf.size();
  pdf += "301 0 obj\n<</Type/ObjStm/N 2/First 14/Length " + std::to_string(data.size()) +
         ">>stream\n" + data + "\nendstream\nendobj\n";
  // Noted before the rows are made, because the cross-reference stream lists itself and its row
  // needs this offset.
  offsets[304] = pdf.size();
  // A row has 7 bytes, as W[1 4 2] says: the type, then the second field in four bytes and the
  // third in two, each with the highest byte first. Entry 0 ends in FF FF for its generation
  // 65535.
  const auto row = [](int type, size_t second, int third) {
    std::string bytes(1, static_cast<char>(type));
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(second >> shift);
    return bytes + static_cast<char>(third >> 8) + static_cast<char>(third);
  };
  const auto row_of = [&](int n) {
    if (n == 0 || n == 7) return row(0, 0, n == 0 ? 65535 : 1);
    if (n == 302 || n == 303) return row(2, 301, n - 302);
    return row(1, offsets[static_cast<size_t>(n)], 0);
  };
  std::string rows;
  std::istringstream ranges(index);
  for (int first = 0, count = 0; ranges >> first >> count;) {
    for (int n = first; n < first + count; ++n) {
      // The false row is used only in a range that does not start at 0. With "0 200 100 205",
      // object 120 is given correctly in the first range and falsely in the second; with "0 150
      // 150 155" the second range starts behind it and all rows are true.
      rows += n == 120 && !rows.empty() && first > 0 ? row(1, offsets[121], 0) : row_of(n);
    }
  }
  return pdf + "304 0 obj\n<</Type/XRef/Size 305/Root 1 0 R/W[1 4 2]/Index[" + index + "]/Length " +
         std::to_string(rows.size()) + ">>stream\n" + rows + "\nendstream\nendobj\nstartxref\n" +
         std::to_string(offsets[304]) + "\n%%EOF\n";
}

TEST(ObjectStreams, ACrossReferenceStreamAnswersRangeByRange) {
  // The two compressed objects are expected at the end of the list, behind 304, and not in the
  // order of their numbers. Of the 304 numbers only 7, the freed one, is absent, which leaves 303.
  std::vector<int> listed;
  for (int n = 1; n <= 304; ++n) {
    if (n != 7 && n != 302 && n != 303) listed.push_back(n);
  }
  listed.insert(listed.end(), {302, 303});
  // Ranges apart; ranges that share numbers, where the first row of a number counts.
  for (const std::string& index : {std::string("0 150 150 155"), std::string("0 200 100 205")}) {
    SCOPED_TRACE(index);
    LoadedPdf pdf(StreamFile(index));
    ASSERT_OK(pdf.status) << pdf.error_text();
    EXPECT_FALSE(pdf.file.root_objects().Contains({7, 0}));
    EXPECT_TRUE(pdf.file.root_objects().Contains({302, 0}));
    EXPECT_EQ(pdf.file.root_objects().Count(), std::ssize(listed));
    EXPECT_EQ(ListedNumbers(pdf.file), listed);
    EXPECT_EQ(pdf.TextOf(120), "(object 120)");
    EXPECT_EQ(pdf.TextOf(303), "(compressed b)");
    EXPECT_EQ(pdf.TextOf(7), "missing");
    EXPECT_TRUE(pdf.file.flags().has_object_streams);
  }
}

// The cross-reference stream is inflated by the load and the object stream only when object 5 is
// asked for, and both draw on one sum. 20 MB alone fit into 33; 20 and 20 make 40, so the second
// one to be inflated, the object stream, fails; 40 in the cross-reference stream already stop the
// load, and the object is then not asked for.
TEST(ObjectStreams, AndCrossReferenceStreamsInflateWithinOneBudgetOfTheFile) {
  // Files of about 40 KB: each may inflate to some 33 MB in all.
  const struct {
    size_t object_stream_mb, xref_stream_mb;
    Status load, object;
  } kCases[] = {
      {20, 0, Status::Ok(), Status::Ok()},
      {20, 20, Status::Ok(), error::kDecompression},
      {0, 40, error::kDecompression, Status::Ok()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.object_stream_mb << ' ' << c.xref_stream_mb);
    const std::string objects = Bomb("5 0 6 3 42 43", ' ', c.object_stream_mb);
    std::string pdf = WithObjectStream(kOld, "/Filter/FlateDecode", objects);
    // The last stream in the file is the cross-reference stream, and its 12 bytes of rows begin
    // behind the 9 bytes of ">>stream\n". The rows are replaced before the Length, since the
    // longer key would move them. Both edits lie behind the start of object 9, so startxref stays
    // true.
    const size_t rows = pdf.rfind(">>stream\n") + 9;
    const std::string table = Bomb(pdf.substr(rows, 12), '\0', c.xref_stream_mb);
    pdf.replace(rows, 12, table);
    pdf = Replaced(pdf, "/Length 12", "/Filter/FlateDecode/Length " + std::to_string(table.size()));

    LoadedPdf loaded(pdf);
    PdfObject* value = nullptr;
    ASSERT_EQ(loaded.status, c.load);
    if (c.load.ok()) {
      EXPECT_EQ(loaded.Resolve(5, value), c.object);
    }
    if (!c.load.ok() || !c.object.ok()) {
      EXPECT_TRUE(
          std::string_view(loaded.error_text()).starts_with("Decompression error: the data grows"))
          << loaded.error_text();
    } else {
      EXPECT_EQ(value->Text(), "42");
    }
  }
}

// Writers that store Flate under the abbreviation of inline images, /Fl, have the file read
// under it: the cross-reference stream without a rebuilt table, and the objects of the object
// stream.
TEST(ObjectStreams, AndCrossReferenceStreamsReadUnderAnAbbreviatedFilterName) {
  // The object stream names the filter directly, /Filter/Fl, and the cross-reference stream in an
  // array, /Filter[/Fl], so both forms of the key are covered.
  ByteString objects;
  ASSERT_OK(PdfHelpers::Deflate("5 0 6 3 42 (six)", objects));
  std::string pdf = WithObjectStream(kOld, "/Filter/Fl", std::string(objects.view()));
  const size_t rows = pdf.rfind(">>stream\n") + 9;
  ByteString table;
  ASSERT_OK(PdfHelpers::Deflate(pdf.substr(rows, 12), table));
  pdf.replace(rows, 12, table.view());
  pdf = Replaced(pdf, "/Length 12", "/Filter[/Fl]/Length " + std::to_string(table.size()));

  LoadedPdf loaded(pdf);
  ASSERT_OK(loaded.status);
  EXPECT_FALSE(loaded.file.flags().table_rebuilt);
  EXPECT_EQ(loaded.TextOf(5), "42");
  EXPECT_EQ(loaded.TextOf(6), "(six)");
}

/// Zeros that inflate to `megabytes`, made cheaply: after a full flush, each megabyte compresses
/// to the same bytes.
std::string ZeroBomb(size_t megabytes) {
  const std::string zeros(size_t{1} << 20, '\0');
  // One codec makes both pieces. The first holds the start of the stream and may occur only once;
  // the second continues it and depends on nothing before the flush, so it can be appended as
  // often as needed. The loop starts at 1 because `first` already stands for one megabyte.
  ZlibCodec codec({.level = 9});
  ByteString first, repeated;
  EXPECT_OK(codec.Deflate(zeros, first));
  EXPECT_OK(codec.Deflate(zeros, repeated));
  std::string bomb(first.view());
  for (size_t i = 1; i < megabytes; ++i) bomb += repeated.view();
  return bomb;
}

TEST(ObjectStreams, ABombBehindPaddingIsInflatedOnceForTheWholeLoad) {
  // 1024 pieces of one megabyte inflate to 1 GiB. The padding is a single comment of 4 MiB, which
  // makes the file larger without adding an object. It also pushes the object stream past what a
  // two-byte offset can hold, which does not matter because the rows are replaced by the bomb.
  const std::string bomb = ZeroBomb(1024);
  const std::string padding = "%" + std::string(size_t{4} << 20, 'p') + "\n";
  std::string pdf = WithObjectStream(kOld + padding, "", "5 0 6 3 42 43");
  const size_t rows = pdf.rfind(">>stream\n") + 9;
  pdf.replace(rows, 12, bomb);
  pdf = Replaced(pdf, "/Length 12", "/Filter/FlateDecode/Length " + std::to_string(bomb.size()));

  LoadedPdf loaded(pdf);
  // The scan of the file that follows the broken section meets the same stream again.
  EXPECT_EQ(loaded.status, error::kDecompression);
  // Two allowances are compared: the one for the file's structure is used up, so a second meeting
  // with the stream finds nothing left to spend, while the general one is as large as in a fresh
  // budget for a file of this size.
  const PdfHelpers::InflateBudget& budget = loaded.file.inflate_budget();
  EXPECT_EQ(budget.structure_left(), 0u);
  // What ran over was let go: the memory of the file is not charged with it.
  PdfHelpers::InflateBudget fresh;
  fresh.Reset(std::ssize(pdf));
  EXPECT_EQ(budget.left(), fresh.left());
}

TEST(Recovery, FindsTheNewestDefinitionsAndTrailer) {
  // Every case starts from kNew and spoils how its newest section is reached or read: the
  // startxref number, Prev, an entry, the count, or all offsets at once through bytes before the
  // header. Some also damage the objects' own marks, a missing endobj or an object glued to %%EOF,
  // which the search has to get over. Finding Mark and (new) proves that the later trailer and the
  // later object 4 were chosen.
  const std::pair<const char*, std::string> kCases[] = {
      {"no offset", BreakStartXRef(kNew)},
      {"real Prev", Replaced(kNew, "/Mark", ".5/Mark")},
      {"letter in an entry", Replaced(kNew, "00000 n", "0000x n")},
      {"short entry", Replaced(kNew, "00000 n", "0000 n")},
      {"blank line among the entries", Replaced(kNew, "65535 f\r\n", "65535 f\r\n\r\n")},
      {"prose counted as entries",
       Replaced(Replaced(kNew, "00000 n\r\ntrailer", "00000 n\r\nwritten by hand\r\ntrailer"),
                "4 1\r\n", "4 2\r\n")},
      {"junk before the header", "junk\x01 )\n" + BreakStartXRef(kNew)},
      {"missing endobj", BreakStartXRef(Replaced(kNew, "endobj\n3 0", "3 0"))},
      {"update glued to the marker", BreakStartXRef(Replaced(kNew, "%%EOF\r\n4", "%%EOF4"))},
  };
  const TempDir dir;
  for (const auto& [name, bytes] : kCases) {
    SCOPED_TRACE(name);
    LoadedPdf pdf(bytes);
    ASSERT_OK(pdf.status) << pdf.error_text();
    EXPECT_TRUE(pdf.file.flags().table_rebuilt);
    EXPECT_TRUE(pdf.file.trailer()->HasKey("Mark"));
    // An update cannot lean on the broken sections.
    LoadedPdf updated(pdf.Save(SaveMode::kIncremental));
    EXPECT_EQ(updated.TextOf(4), "(new)");
    EXPECT_NE(updated.Get(3), nullptr);
    dir.Write("out.pdf", pdf.Save(SaveMode::kFull));
    dir.Run("qpdf --check out.pdf");
  }
}

TEST(Recovery, ACompressedObjectReplacesAnOlderPlainOne) {
  // Object 5 exists twice, as the plain (old) and inside stream 8, which comes later in the file.
  // The later definition wins although it is compressed, and object 6, which exists only in the
  // stream, survives an incremental save.
  LoadedPdf pdf(BreakStartXRef(WithObjectStream(MakePdf({"4", "(old)"}), "", "5 0 6 3 42 43")));
  EXPECT_EQ(pdf.TextOf(5), "42");
  EXPECT_EQ(LoadedPdf(pdf.Save(SaveMode::kIncremental)).TextOf(6), "43");
}

TEST(Recovery, ALateRebuildKeepsEditsAndWhatLiesBehindTheDamage) {
  // The newest object 4 is a dictionary that cannot be parsed, which the load does not notice
  // because it does not read the object. The edits have to come before TextOf(4): that read meets
  // the damage and starts the rebuild, which falls back to (old). The changed page, the added
  // object 9 and object 5 from the later update must all outlive it.
  LoadedPdf pdf(WithUpdate(WithUpdate(kOld, 4, "<</A 1 2>>"), 5, "(behind)"));
  pdf.Get(3)->SetInteger("Rotate", 90);
  ASSERT_OK(pdf.file.AddIndirectObject(
      PdfIndirectObject::Create(pdf.file, {9, 0}, PdfNumber::Create(pdf.file, 7))));
  EXPECT_EQ(pdf.TextOf(4), "(old)");
  EXPECT_TRUE(pdf.file.flags().recovered_in_part);

  LoadedPdf saved(pdf.Save(SaveMode::kFull));
  EXPECT_EQ(saved.Get(3)->FindInteger("Rotate"), 90);
  EXPECT_EQ(saved.TextOf(5), "(behind)");
  EXPECT_EQ(saved.TextOf(9), "7");
}

TEST(Recovery, EveryTruncationLoadsSoundlyOrFails) {
  const std::string whole = WithObjectStream(kNew, "", "5 0 6 3 42 43");
  // A cut may make the load fail, but what loads must also be savable and still have a string as
  // object 4, be it (old) or (new), depending on how much of the update is left.
  for (size_t size = 0; size < whole.size(); ++size) {
    LoadedPdf pdf(whole.substr(0, size));
    if (!pdf.status.ok()) continue;
    EXPECT_NE(LoadedPdf(pdf.Save(SaveMode::kFull)).Get<PdfString>(4), nullptr) << size;
  }
}

TEST(Recovery, WhateverAMutationLetsUsSaveLoadsAgain) {
  const std::string whole = WithObjectStream(kNew, "", "5 0 6 3 42 43");
  constexpr std::string_view kBytes = "0129 \n\r()<>[]/%-.R\\#\xFF";
  // The seed is fixed and the generator's sequence is set by the standard, so a failing round
  // fails again on the next run.
  std::mt19937 random(1);
  for (int round = 0; round < 5000; ++round) {
    std::string bytes = whole;
    // Changes one to three bytes, to characters that mean something to a PDF parser, since digits
    // and delimiters reach further into the code than random bytes would.
    for (int i = 0; i <= round % 3; ++i)
      bytes[random() % bytes.size()] = kBytes[random() % kBytes.size()];
    for (const SaveMode mode : {SaveMode::kFull, SaveMode::kIncremental}) {
      // The file is loaded anew for each mode, because adding object 33 and saving change the one
      // in memory. A failed load or save is accepted; a save that reports success must give a file
      // from which 33 can be read.
      LoadedPdf pdf(bytes);
      if (!pdf.status.ok()) continue;
      auto& added = PdfIndirectObject::Create(pdf.file, {33, 0}, PdfNumber::Create(pdf.file, 7));
      ASSERT_OK(pdf.file.AddIndirectObject(added));
      const std::string saved = pdf.Save(mode);
      if (!pdf.status.ok()) continue;
      ASSERT_EQ(LoadedPdf(saved).TextOf(33), "7") << saved;
    }
  }
}

TEST(Revisions, EndAfterTheirMarkers) {
  // The stream holds a line of "%%" that is no end marker, and the long runs of x and of spaces
  // put thousands of bytes between the real ones. Each revision ends behind the line break that
  // follows its %%EOF, so the offsets equal the lengths of the two files.
  const std::string noisy =
      MakePdf({"<<>>stream\nfirst line\n%%\n" + std::string(5000, 'x') + "\nendstream"});
  const std::string twice = WithUpdate(noisy, 4, std::string(3000, ' '));
  std::vector<int64_t> offsets;
  EXPECT_OK(LoadedPdf(twice).file.GetRevisionOffsets(offsets));
  EXPECT_EQ(offsets, (std::vector<int64_t>{std::ssize(noisy), std::ssize(twice)}));
}

}  // namespace
}  // namespace vellumark::test
