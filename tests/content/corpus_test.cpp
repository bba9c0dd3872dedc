/*
 * Checks, over a sample of real PDF files and their metadata, that reading and writing back
 * changes nothing another program can see. Page operators are judged by a Python script, rendered
 * pages by mutool, and XMP packets by xmllint and exiftool. Input that cannot be opened or parsed
 * is skipped, so each test also demands a minimum number of cases and cannot pass on an empty
 * corpus.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "content/fixtures.h"
#include "content/xmp/xmp_packet.h"

namespace vellumark::test {
namespace {

// Takes paths at a stride that CorpusStep derives from step; a stride of zero would never end the
// loop.
std::vector<std::string> SampleOfCorpus(size_t step) {
  std::vector<std::string> sample;
  const std::vector<std::string> paths = ListFiles(DataDir() + "/pdf/plain", ".pdf");
  for (size_t i = 0; i < paths.size(); i += CorpusStep(step)) sample.push_back(paths[i]);
  return sample;
}

// Pages are only gathered in the loop, then judged in a single script run, whose verdicts are
// matched to pages by their order alone.
TEST(Corpus, PagesComeBackWithTheSameOperators) {
  REQUIRE_TEST_DATA();
  TempDir dir;
  std::string pairs;
  std::vector<std::string> names;
  for (const std::string& path : SampleOfCorpus(8)) {
    EditEngine engine;
    if (!engine.Open(ReadFile(path)).ok()) continue;
    for (size_t i = 0; i < engine.document.GetPageContents().size() && i < 20; ++i) {
      ByteString content;
      if (!ContentParser::GetPageContents(engine.Page(static_cast<int>(i)).GetPageDictionary(),
                                          content)
               .ok() ||
          content.empty())
        continue;
      // Taken before the push, so the number is the page's index in names: a0 and b0 belong to
      // names[0].
      const std::string name = std::to_string(names.size());
      pairs += dir.Write("a" + name, content) + " " +
               dir.Write("b" + name, RoundTrip(content, &engine.document)) + "\n";
      names.push_back(path + " page " + std::to_string(i + 1));
    }
  }
  ASSERT_GT(names.size(), 50u);
  std::istringstream verdicts(dir.Python(kSameOperatorsScript, pairs));
  std::string line;
  for (const std::string& name : names) {
    // A script that stops early gives fewer lines than pages and fails here.
    ASSERT_TRUE(std::getline(verdicts, line));
    if (line == "unreadable") continue;
    EXPECT_EQ(line, "same") << name;
  }
}

TEST(Corpus, RewrittenPagesLookTheSame) {
  REQUIRE_TEST_DATA();
  int checked = 0;
  for (const std::string& path : SampleOfCorpus(25)) {
    const std::string input = ReadFile(path);
    EditEngine engine;
    if (!engine.Open(input).ok() || !IsSound(input) || engine.document.pages().size() > 10)
      continue;
    bool writable = true;
    for (const auto& page : engine.document.GetPageContents()) {
      // Without the mark, the save would have no reason to rewrite the page, and the comparison
      // would prove nothing.
      page->MarkModified();
      writable = writable && page->IsWritable();
    }
    if (!writable) continue;
    SCOPED_TRACE(path);
    Scratch().Write("before.pdf", input);
    const std::string saved = engine.Save();
    EXPECT_TRUE(IsSound(saved));
    // Images left by a longer document would otherwise stand in for pages that this one failed to
    // draw.
    Scratch().Run("rm -f before*.pam after*.pam");
    // At 24 dots per inch a page of 612 by 792 points becomes 204 by 264 pixels, which keeps the
    // byte comparison cheap. The %d counts pages from 1, as the loop below does.
    const CommandResult before = Scratch().Try("mutool draw -q -r 24 -o before%d.pam before.pdf");
    const CommandResult after = Scratch().Try("mutool draw -q -r 24 -o after%d.pam in.pdf");
    EXPECT_EQ(before.exit_code, after.exit_code);
    for (size_t page = 1; page <= engine.document.pages().size(); ++page) {
      const std::string n = std::to_string(page);
      // Pages that the renderer cannot draw from the input give nothing to compare.
      if (Scratch().Try("test -s before" + n + ".pam").exit_code != 0) continue;
      EXPECT_EQ(Scratch().Try("cmp -s before" + n + ".pam after" + n + ".pam").exit_code, 0)
          << "page " << n;
    }
    ++checked;
  }
  EXPECT_GT(checked, 5);
}

TEST(Corpus, XmpPacketsComeBackWithTheSameProperties) {
  REQUIRE_TEST_DATA();
  TempDir dir;
  dir.Run("mkdir before after");
  // The number counts all PDF files, with or without metadata, so the names may have gaps; it is
  // printed only once the packet is written.
  const std::string names = dir.Run("/usr/bin/python3 -c " + Quote(R"(
import glob, sys, pikepdf
for n, path in enumerate(sorted(glob.glob(sys.argv[1] + '/*.pdf'))):
    try:
        with pikepdf.open(path) as pdf:
            if '/Metadata' in pdf.Root:
                open(f'before/{n}.xmp', 'wb').write(pdf.Root.Metadata.read_bytes())
                print(n)
    except Exception:
        pass
)") + " " + Quote(DataDir() + "/pdf/plain"));
  std::istringstream lines(names);
  int written = 0;
  for (std::string name; std::getline(lines, name);) {
    XmpPacket packet;
    packet.InitStandardNamespaces();
    if (!packet.Parse(dir.Read("before/" + name + ".xmp")).ok()) continue;
    ByteString out;
    ASSERT_OK(packet.Write(out)) << name;
    dir.Write("after/" + name + ".xmp", out);
    EXPECT_EQ(dir.Try("xmllint --noout after/" + name + ".xmp").exit_code, 0) << name;
    ++written;
  }
  EXPECT_GT(written, 50);
  // exiftool's reading of each packet that we read and wrote, against its reading of the input.
  const std::string verdict = dir.Run("/usr/bin/python3 -c " + Quote(R"(
import json, os, subprocess
def read(folder):
    out = subprocess.run(['exiftool', '-j', '-struct', '-G1', '-n', '-XMP:all', folder],
                         capture_output=True).stdout
    return {os.path.basename(t.pop('SourceFile')): t for t in json.loads(out or b'[]')}
before, after = read('before'), read('after')
for name, tags in sorted(after.items()):
    old = before.get(name, {})
    keys = [k for k in sorted(set(tags) | set(old)) if tags.get(k) != old.get(k)]
    if keys: print(name, keys[:4], [str(tags.get(k))[:60] for k in keys[:2]],
                   [str(old.get(k))[:60] for k in keys[:2]])
)"));
  // The script goes by the files in after, so skipped packets are not reported, and prints a line
  // only where a tag differs or is missing on either side.
  EXPECT_EQ(verdict, "");
}

}  // namespace
}  // namespace vellumark::test
