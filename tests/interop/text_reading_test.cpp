// PDFEdit's text reading through the C interface: a read changes nothing, and a page that cannot
// be read costs only itself.

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "interop/host.h"
#include "support/python_pdf.h"
#include "support/tools.h"

namespace vellumark::test {
namespace {

/// Every document of the test data, plain and signed, dealt into shares that run side by side.
class ReadCorpus : public testing::TestWithParam<int> {
 public:
  static constexpr int kShares = 8;

 protected:
  std::vector<std::string> Documents() const { return CorpusShare(GetParam(), kShares); }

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

/// Writes argv[1]: one page for each entry of the JSON list on standard input, with Helvetica as
/// /F1. An entry gives the page's content, the filters it is stored with (the first is undone
/// first, each named in full or by the abbreviation of inline images) and the text of a
/// DecodeParms; "broken" stores bytes that do not inflate. A Predictor of
/// 10 or more in DecodeParms has FlateDecode store PNG rows of the Sub filter, the content padded
/// to whole rows. "tweak" mends the stored bytes as some producers write them: "lone digit" ends
/// ASCII85 data with a group of one digit after whole ones, "bad checksum" spoils the Adler-32 of
/// Flate data.
constexpr char kMakePages[] = R"(
import base64, binascii, json, re, sys, zlib

def lzw(data, early):
    width = lambda n: next((w for w in (9, 10, 11) if n + early < (1 << w)), 12)
    table, free, codes, word = {bytes([i]): i for i in range(256)}, 258, [(256, 9)], b''
    for c in data:
        longer = word + bytes([c])
        if longer in table:
            word = longer
            continue
        codes.append((table[word], width(free - 1)))
        table[longer] = free
        free += 1
        word = bytes([c])
        if free == 4000:
            codes.append((256, width(free - 1)))
            table, free = {bytes([i]): i for i in range(256)}, 258
    if word:
        codes.append((table[word], width(free - 1)))
        free += 1
    codes.append((257, width(free - 1)))
    bits = ''.join(format(code, '0%db' % w) for code, w in codes)
    bits += '0' * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))

def run_length(data):
    out, i = bytearray(), 0
    while i < len(data):
        j = i
        while j < len(data) and j - i < 128 and data[j] == data[i]:
            j += 1
        if j - i > 1:
            out += bytes([257 - (j - i), data[i]])
        else:
            j = i + 1
            while j < len(data) and j - i < 128 and data[j] != data[j - 1]:
                j += 1
            out += bytes([j - i - 1]) + data[i:j]
        i = j
    return bytes(out) + b'\x80'

def png_rows(data, parms):
    colors, columns = (int(re.search(rb'/%s (\d+)' % key, parms).group(1))
                       for key in (b'Colors', b'Columns'))
    row = colors * columns
    data += b' ' * (-len(data) % row)
    out = bytearray()
    for start in range(0, len(data), row):
        raw = data[start:start + row]
        out += b'\x01' + bytes((raw[i] - (raw[i - colors] if i >= colors else 0)) & 0xFF
                               for i in range(row))
    return bytes(out)

ABBREVIATIONS = {'AHx': 'ASCIIHexDecode', 'A85': 'ASCII85Decode', 'LZW': 'LZWDecode',
                 'Fl': 'FlateDecode', 'RL': 'RunLengthDecode'}

def encode(name, data, parms, tweak):
    name = ABBREVIATIONS.get(name, name)
    early = 0 if b'/EarlyChange 0' in parms else 1
    if name == 'FlateDecode' and re.search(rb'/Predictor 1\d', parms):
        data = png_rows(data, parms)
    if name == 'ASCII85Decode' and tweak == 'lone digit':
        data += b' ' * (-len(data) % 4)
        return base64.a85encode(data, wrapcol=64) + b'A~>'
    if name == 'FlateDecode' and tweak == 'bad checksum':
        flate = zlib.compress(data)
        return flate[:-4] + bytes(b ^ 0x5A for b in flate[-4:])
    return {'ASCIIHexDecode': lambda: binascii.hexlify(data) + b'>',
            'ASCII85Decode': lambda: base64.a85encode(data, wrapcol=64) + b'~>',
            'LZWDecode': lambda: lzw(data, early),
            'RunLengthDecode': lambda: run_length(data),
            'FlateDecode': lambda: zlib.compress(data),
            'Crypt': lambda: data}[name]()

pages = json.load(sys.stdin)
objects = [b'<< /Type /Catalog /Pages 2 0 R >>',
           b'<< /Type /Pages /Kids [%s] /Count %d >>' % (
               b' '.join(b'%d 0 R' % (4 + 2 * i) for i in range(len(pages))), len(pages)),
           b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>']
for i, page in enumerate(pages):
    data, parms = page['content'].encode('latin-1'), page.get('parms', '').encode()
    filters = page.get('filters', [])
    for name in reversed(filters):
        data = encode(name, data, parms, page.get('tweak', ''))
    entries = b''
    if page.get('broken'):
        data, entries = b'this is no deflate data', b' /Filter /FlateDecode'
    elif filters:
        entries = b' /Filter [%s]' % b' '.join(b'/' + f.encode() for f in filters)
    if parms:
        entries += b' /DecodeParms ' + parms
    objects.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
                   b'/Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>' % (5 + 2 * i))
    objects.append(b'<< /Length %d%s >>\nstream\n' % (len(data), entries) + data + b'\nendstream')
name = sys.argv[1]
)";

/// A page of text: `lines` lines, each a Tj in a text object of its own.
std::string TextPage(const std::vector<std::string>& lines) {
  std::string content;
  int y = 700;
  for (const std::string& line : lines) {
    content += "BT /F1 12 Tf 72 " + std::to_string(y) + " Td (" + line + ") Tj ET\n";
    y -= 20;
  }
  return content;
}

/// The same, and a long drawing after it, so that LZW data runs through codes of every width.
std::string LongPage(const std::vector<std::string>& lines) {
  std::string content = TextPage(lines);
  for (int i = 0; i < 3000; ++i)
    content += std::to_string(i % 97) + " " + std::to_string(i % 89) + " m " +
               std::to_string(600 - i % 83) + " " + std::to_string(i % 701) + " l S\n";
  return content;
}

/// A JSON list of the same filter, forty times.
std::string FortyTimes(const std::string& filter) {
  std::string list;
  for (int i = 0; i < 40; ++i) list += (i > 0 ? ", \"" : "\"") + filter + "\"";
  return list;
}

/// A JSON text of the characters that the contents here use.
std::string Json(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

struct PageSpec {
  const char* name;
  std::string content;
  std::string filters;  // a JSON list
  std::string parms;
  bool broken = false;
  std::string tweak;
};

class TextReading : public ::testing::Test {
 protected:
  void Make(const std::string& file, const std::vector<PageSpec>& pages) {
    std::string json = "[";
    for (const PageSpec& page : pages) {
      if (json.size() > 1) json += ",";
      json += "{\"content\":" + Json(page.content) + ",\"filters\":[" + page.filters +
              "],\"parms\":" + Json(page.parms) + (page.broken ? ",\"broken\":true" : "") +
              ",\"tweak\":" + Json(page.tweak) + "}";
    }
    dir_.Run("/usr/bin/python3 -c " + Quote(kMakePages + std::string(kWritePdfPython)) + " " + file,
             json + "]");
  }
  /// What pdftotext reads on a page, without its white space.
  std::string JudgedText(const std::string& file, int page) {
    const std::string number = std::to_string(page + 1);
    std::string text;
    for (const char c : dir_.Run("pdftotext -f " + number + " -l " + number + " " + file + " -"))
      if (!std::isspace(static_cast<unsigned char>(c)) && c != '\f') text += c;
    return text;
  }
  static std::string Without(std::string text, char removed) {
    std::erase(text, removed);
    return text;
  }
  /// The pages whose content pikepdf finds changed from one file to the other, counted from 0.
  std::string ChangedPages(const std::string& before, const std::string& after) {
    constexpr char kCompare[] = R"(
import pikepdf, sys
a, b = pikepdf.open(sys.argv[1]), pikepdf.open(sys.argv[2])
raw = lambda page: page.obj.Contents.read_raw_bytes()
print(*[i for i, (p, q) in enumerate(zip(a.pages, b.pages)) if raw(p) != raw(q)])
)";
    return dir_.Run("/usr/bin/python3 -c " + Quote(kCompare) + " " + before + " " + after);
  }

  TempDir dir_;
};

// Every standard filter of text is undone in the order that Filter gives, and the " operator
// shows its string: the text is what pdftotext reads, and a replacement in it is written back.
TEST_F(TextReading, ReadsAndReplacesThroughEveryStandardFilter) {
  const std::vector<PageSpec> kPages = {
      {"ASCII85 and Flate", TextPage({"Filtered by ASCII85", "and Flate"}),
       R"("ASCII85Decode", "FlateDecode")"},
      {"ASCIIHex", TextPage({"Filtered by ASCIIHex"}), R"("ASCIIHexDecode")"},
      {"LZW", LongPage({"Filtered by LZW"}), R"("LZWDecode")"},
      {"LZW without early change", LongPage({"Filtered by late LZW"}), R"("LZWDecode")",
       "[<< /EarlyChange 0 >>]"},
      {"RunLength", TextPage({"Filtered by RunLength", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}),
       R"("RunLengthDecode")"},
      {"Flate twice", TextPage({"Filtered by Flate twice"}), R"("FlateDecode", "FlateDecode")"},
      {"ASCIIHex, LZW and Flate", LongPage({"Filtered three times"}),
       R"("ASCIIHexDecode", "LZWDecode", "FlateDecode")"},
      {"the \" operator",
       "BT /F1 12 Tf 14 TL 72 700 Td (Before) Tj 1 2 (Filtered DQUOTED) \" (After) ' ET\n", ""},
      {"the Identity crypt filter", TextPage({"Filtered in the clear"}), R"("Crypt")"},
      {"the Identity crypt filter by name", TextPage({"Filtered by name"}),
       R"("Crypt", "FlateDecode")", "[<< /Type /CryptFilterDecodeParms /Name /Identity >> null]"},
      {"ASCII85 ending in one digit", TextPage({"Filtered to the last digit"}),
       R"("ASCII85Decode")", "", false, "lone digit"},
      {"Flate with a wrong Adler-32", TextPage({"Filtered, checksum aside"}), R"("FlateDecode")",
       "", false, "bad checksum"},
      {"Flate forty times", TextPage({"Filtered forty times"}), FortyTimes("FlateDecode")},
      {"abbreviated names", LongPage({"Filtered under short names"}), R"("AHx", "LZW", "Fl")"},
      {"abbreviated ASCII85 and RunLength", TextPage({"Filtered short", "bbbbbbbbbbbbbbbbbbbb"}),
       R"("A85", "RL")"},
  };
  Make("filters.pdf", kPages);
  std::vector<std::string> judged;
  Component edit(kPdfEdit);
  edit.Config("EnforcePDFA=false");
  edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("filters.pdf"));
  ASSERT_DONE(edit, VM_EDIT_DO_OPEN);
  for (size_t i = 0; i < kPages.size(); ++i) {
    SCOPED_TRACE(kPages[i].name);
    judged.push_back(JudgedText("filters.pdf", static_cast<int>(i)));
    ASSERT_NE(judged.back().find("Filtered"), std::string::npos) << judged.back();
    ASSERT_DONE(edit, VM_EDIT_DO_GET_PAGE_TEXT, {static_cast<int>(i)});
    EXPECT_EQ(Without(static_cast<const char*>(edit.result), ' '), judged.back());
  }
  ASSERT_DONE(edit, VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"Filtered", "Decoded"});
  EXPECT_EQ(reinterpret_cast<intptr_t>(edit.result), static_cast<intptr_t>(kPages.size()));
  edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("out.pdf"));
  ASSERT_DONE(edit, VM_EDIT_DO_CLOSE);
  const CommandResult check = dir_.Try("qpdf --check out.pdf");
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  std::string all;
  for (size_t i = 0; i < kPages.size(); ++i) all += (i > 0 ? " " : "") + std::to_string(i);
  EXPECT_EQ(ChangedPages("filters.pdf", "out.pdf"), all + "\n");
  for (size_t i = 0; i < kPages.size(); ++i) {
    SCOPED_TRACE(kPages[i].name);
    std::string expected = judged[i];
    expected.replace(expected.find("Filtered"), 8, "Decoded");
    EXPECT_EQ(JudgedText("out.pdf", static_cast<int>(i)), expected);
  }
}

// PNG rows of more than four colours (ISO 32000-1 allows any count) are undone, each byte less
// the same colour of the pixel before it. pdftotext misreads them, so qpdf judges the bytes.
TEST_F(TextReading, UndoesAPngPredictorOfFiveColours) {
  Make("rows.pdf", {{"five colours", TextPage({"Filtered in rows"}), R"("FlateDecode")",
                     "<< /Predictor 12 /Colors 5 /Columns 3 >>"}});
  const std::string content = TextPage({"Filtered in rows"});
  EXPECT_EQ(
      dir_.Run("qpdf --show-object=5 --filtered-stream-data rows.pdf").substr(0, content.size()),
      content);
  Component edit(kPdfEdit);
  edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("rows.pdf"));
  ASSERT_DONE(edit, VM_EDIT_DO_OPEN);
  ASSERT_DONE(edit, VM_EDIT_DO_GET_PAGE_TEXT, {0});
  EXPECT_STREQ(static_cast<const char*>(edit.result), "Filtered in rows");
}

// Text added on a page under the Identity crypt filter is saved with the page's own; a page under
// a crypt filter that needs keys the document lacks cannot be written again, and the edit says
// so at once, leaving CLOSE with nothing to write.
TEST_F(TextReading, AddsTextOnAnIdentityCryptPageAndRefusesAnUnknownOne) {
  Make("crypt.pdf", {{"identity", TextPage({"In the clear"}), R"("Crypt")"},
                     {"named", TextPage({"Under a key"}), R"("Crypt")", "<< /Name /StdCF >>"}});
  Component edit(kPdfEdit);
  edit.Config("EnforcePDFA=false");
  edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("crypt.pdf"));
  ASSERT_DONE(edit, VM_EDIT_DO_OPEN);
  ASSERT_DONE(edit, VM_EDIT_DO_SET_POSITION, {1, "100", "100"});
  EXPECT_EQ(edit.Do(VM_EDIT_DO_ADD_TEXT_BLOCK, {"Added"}), 807);
  EXPECT_EQ(edit.error(), "The page content uses a filter that cannot be written again.");
  edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("unchanged.pdf"));
  ASSERT_DONE(edit, VM_EDIT_DO_CLOSE);
  EXPECT_NE(dir_.Try("test -e unchanged.pdf").exit_code, 0) << "CLOSE wrote the document";

  edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("crypt.pdf"));
  ASSERT_DONE(edit, VM_EDIT_DO_OPEN);
  ASSERT_DONE(edit, VM_EDIT_DO_SET_POSITION, {0, "100", "100"});
  ASSERT_DONE(edit, VM_EDIT_DO_ADD_TEXT_BLOCK, {"Added"});
  edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("added.pdf"));
  ASSERT_DONE(edit, VM_EDIT_DO_CLOSE);
  EXPECT_EQ(dir_.Try("qpdf --check added.pdf").exit_code, 0);
  EXPECT_EQ(JudgedText("added.pdf", 0), "IntheclearAdded");
}

// The content of page 2 does not inflate: the whole-document calls read pages 1 and 3 and
// replace there alone, and name page 2 in the last error; the text answers 0, the replacement
// 804, as it did not reach page 2, and so does page 2's own getPageText. The update rewrites the
// two pages that changed, one of them with two hits.
TEST_F(TextReading, ABrokenPageCostsOnlyItself) {
  Make("broken.pdf", {{"first", TextPage({"Hello from page one", "Hello again"}), ""},
                      {"broken", "", "", "", true},
                      {"third", TextPage({"Hello from page three"}), ""}});
  Component edit(kPdfEdit);
  edit.Config("EnforcePDFA=false");
  edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("broken.pdf"));
  ASSERT_DONE(edit, VM_EDIT_DO_OPEN);
  ASSERT_DONE(edit, VM_EDIT_DO_GET_DOCUMENT_TEXT);
  EXPECT_STREQ(static_cast<const char*>(edit.result),
               "Hello from page oneHello againHello from page three");
  EXPECT_NE(edit.error().find("Skipped page 2,"), std::string::npos) << edit.error();
  EXPECT_EQ(edit.Do(VM_EDIT_DO_GET_PAGE_TEXT, {1}), 804);

  EXPECT_EQ(edit.Do(VM_EDIT_DO_REPLACE_DOCUMENT_TEXT, {"Hello", "Bye"}), 804);
  EXPECT_EQ(reinterpret_cast<intptr_t>(edit.result), 3);
  EXPECT_EQ(edit.error().rfind("Skipped page 2, whose content could not be read: ", 0), 0u)
      << edit.error();
  edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("out.pdf"));
  ASSERT_DONE(edit, VM_EDIT_DO_CLOSE);
  EXPECT_EQ(ChangedPages("broken.pdf", "out.pdf"), "0 2\n");
  EXPECT_EQ(JudgedText("out.pdf", 0), "ByefrompageoneByeagain");
  EXPECT_EQ(JudgedText("out.pdf", 2), "Byefrompagethree");
}

// A font set by an ExtGState's Font entry (gs) decodes the text after it, as pdftotext reads it:
// here a Helvetica whose ToUnicode reads A as Z, set within one stream, in a stream before the
// text, and undone by Q. A replacement elsewhere on the page keeps the gs where it stood.
TEST_F(TextReading, ReadsTextInTheFontThatAnExtGStateSets) {
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Z def 1 "
      "begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <41> <005A> endbfchar "
      "endcmap CMapName currentdict /CMap defineresource pop end end";
  const auto stream = [](const std::string& data) {
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
  };
  const std::string resources =
      "/Resources << /Font << /F1 3 0 R >> /ExtGState << /Z << /Font [4 0 R 12] >> "
      "/Plain << /CA 1 >> >> >>";
  const auto page = [&](const std::string& contents) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + resources + " /Contents " +
           contents + " >>";
  };
  dir_.Write(
      "states.pdf",
      PdfOfObjects(
          {"<< /Type /Catalog /Pages 2 0 R >>",
           "<< /Type /Pages /Kids [6 0 R 7 0 R 8 0 R] /Count 3 >>",
           "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
           "/WinAnsiEncoding >>",
           "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
           "/WinAnsiEncoding /ToUnicode 5 0 R >>",
           stream(cmap), page("9 0 R"), page("[10 0 R 11 0 R]"), page("12 0 R"),
           stream("BT /F1 12 Tf 72 700 Td (BA) Tj /Plain gs (A) Tj /Z gs 0 -20 Td (A) Tj ET"),
           stream("/Z gs"), stream("BT /F1 12 Tf 72 700 Td (A) Tj ET BT /Z gs 72 680 Td (A) Tj ET"),
           stream("BT /F1 12 Tf q /Z gs 72 700 Td (A) Tj Q 0 -20 Td (A) Tj ET")}));
  const std::vector<std::string> expected = {"BAAZ", "AZ", "ZA"};
  Component edit(kPdfEdit);
  edit.Config("EnforcePDFA=false");
  edit.Set(VM_EDIT_INPUT_FILE, dir_.Path("states.pdf"));
  ASSERT_DONE(edit, VM_EDIT_DO_OPEN);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(JudgedText("states.pdf", i), expected[i]);
    ASSERT_DONE(edit, VM_EDIT_DO_GET_PAGE_TEXT, {i});
    EXPECT_EQ(static_cast<const char*>(edit.result), expected[i]);
  }
  ASSERT_DONE(edit, VM_EDIT_DO_GET_DOCUMENT_TEXT);
  EXPECT_EQ(static_cast<const char*>(edit.result), expected[0] + expected[1] + expected[2]);
  ASSERT_DONE(edit, VM_EDIT_DO_REPLACE_PAGE_TEXT, {0, "BA", "C"});
  EXPECT_EQ(reinterpret_cast<intptr_t>(edit.result), 1);
  edit.Set(VM_EDIT_OUTPUT_FILE, dir_.Path("out.pdf"));
  ASSERT_DONE(edit, VM_EDIT_DO_CLOSE);
  EXPECT_EQ(dir_.Try("qpdf --check out.pdf").exit_code, 0);
  EXPECT_EQ(JudgedText("out.pdf", 0), "CAZ");
}

}  // namespace
}  // namespace vellumark::test
