#pragma once

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "content/edit/edit_document.h"
#include "content/model/content_parser.h"
#include "core/configurable_object.h"
#include "fonts/font_library.h"
#include "support/expect.h"

namespace vellumark::test {

/// An edit document over bytes in memory, with a host that answers ReplaceText.
struct EditEngine final : EditEngineListener {
  EditEngine() {
    document.SetListener(this);
    fonts.SetFontPaths("/usr/share/fonts/truetype");
    document.SetFontFinder([this](std::string_view name, std::shared_ptr<const FontFile>& out) {
      return fonts.ResolveFontFile(name, out);
    });
  }
  explicit EditEngine(std::string_view bytes) : EditEngine() {
    EXPECT_OK(Open(bytes)) << error_text();
  }

  Status FireReplaceText(int page_index, int entry_index, int offset, std::string_view pattern,
                         ByteString& substitute, bool& skip) override {
    events.push_back({page_index, entry_index, offset, std::string(pattern)});
    if (skip_entries.contains(entry_index)) skip = true;
    (void)substitute;
    return Status::Ok();
  }
  int& replace_counter() override { return counter; }
  bool AsksEachReplacement() const override { return true; }
  void ApplyImageSettings(ImageSource&) override {}

  Status Open(std::string_view bytes) {
    input.OpenMemory(bytes);
    const Status result = document.Open(input);
    document.file().flags().needs_full_rewrite = false;
    return result;
  }
  std::string Save(bool enforce_pdfa = false) {
    EXPECT_OK(document.WriteChanges(enforce_pdfa, 0, 0)) << error_text();
    output.OpenMemory();
    EXPECT_OK(document.Save(output)) << error_text();
    return std::string(output.data());
  }
  PageContent& Page(int index) { return *document.GetPageContents().at(index); }
  std::string error_text() const { return std::string(owner.last_error_text().view()); }

  struct Event {
    int page = 0;
    int entry = 0;
    int offset = 0;
    std::string pattern;
  };
  std::vector<Event> events;
  std::set<int> skip_entries;
  int counter = 0;

  ConfigurableObject owner;
  FontLibrary fonts{&owner};
  PdfDataStream input{&owner};
  PdfDataStream output{&owner};
  EditDocument document{&owner};
};

/// A folder for the judges' files, shared by the tests of the program.
inline TempDir& Scratch() {
  static TempDir dir;
  return dir;
}

/// Runs a command on the document as in.pdf.
inline CommandResult Judge(const std::string& command, std::string_view pdf) {
  Scratch().Write("in.pdf", pdf);
  return Scratch().Try(command);
}

inline testing::AssertionResult IsSound(std::string_view pdf) {
  const CommandResult result = Judge("qpdf --check in.pdf", pdf);
  if (result.exit_code == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << result.out << result.err;
}

inline int CountOf(std::string_view text, std::string_view part) {
  int count = 0;
  for (size_t at = text.find(part); at != text.npos; at = text.find(part, at + 1)) ++count;
  return count;
}

inline size_t CorpusStep(size_t step) { return std::getenv("VELLUMARK_FULL_CORPUS") ? 1 : step; }

/// A document that pikepdf makes from a script, which has `pdf` and `pikepdf` at hand and leaves
/// the document in `pdf`.
inline std::string MakeWithPikepdf(std::string_view script) {
  return Scratch().Python(
      "import pikepdf, sys\npdf = pikepdf.new()\n" + std::string(script) +
      "\npdf.save(sys.stdout.buffer, "
      "stream_decode_level=pikepdf.StreamDecodeLevel.none, compress_streams=False)\n");
}

/// Parses content into a page of no document, and writes it back.
inline std::string RoundTrip(std::string_view content, EditDocument* document = nullptr) {
  PageContent page;
  page.Init(document);
  EXPECT_OK(ContentParser::Parse(content, &page.GetRectangles(), &page, &page, document));
  ByteString out;
  EXPECT_OK(page.WriteContent(out));
  return std::string(out.view());
}

/// Compares content streams as pikepdf parses them: the same operators with the same operands
/// (numbers equal to 6 decimals), inline images by their bytes. Reads pairs of file names from
/// standard input, one pair a line, and prints "same" or what differs for each.
inline constexpr std::string_view kSameOperatorsScript = R"(
import sys, warnings, pikepdf
from decimal import Decimal
warnings.simplefilter('ignore')
def norm(o):
    if isinstance(o, pikepdf.PdfInlineImage): return ('image', bytes(o.unparse()))
    if isinstance(o, bool): return ('bool', o)
    if isinstance(o, (int, Decimal, float)): return ('number', round(float(o), 6))
    if isinstance(o, pikepdf.Object) and o._type_code == pikepdf.ObjectType.array:
        return ('array', tuple(norm(x) for x in o))
    if isinstance(o, pikepdf.Object) and o._type_code == pikepdf.ObjectType.dictionary:
        return ('dict', tuple(sorted((str(k), norm(v)) for k, v in o.items())))
    if isinstance(o, pikepdf.Object) and o._type_code == pikepdf.ObjectType.string:
        return ('string', bytes(o))
    return ('other', str(o))
pdf = pikepdf.new()
def ops(path):
    stream = pikepdf.Stream(pdf, open(path, 'rb').read())
    return [(str(i.operator), tuple(norm(x) for x in i.operands))
            for i in pikepdf.parse_content_stream(stream)]
for line in sys.stdin:
    a, b = line.split()
    try:
        x = ops(a)
    except Exception:
        print('unreadable')
        continue
    y = ops(b)
    if x == y:
        print('same')
        continue
    for k, (p, q) in enumerate(zip(x, y)):
        if p != q:
            print('differ', a, k, repr(p)[:200], repr(q)[:200])
            break
    else:
        print('length', a, len(x), len(y))
)";

}  // namespace vellumark::test
