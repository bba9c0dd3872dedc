#include <gtest/gtest.h>

#include <sstream>

#include "content/fixtures.h"

namespace vellumark::test {
namespace {

std::vector<std::string> SampleOfCorpus(size_t step) {
  std::vector<std::string> sample;
  const std::vector<std::string> paths = ListFiles(DataDir() + "/pdf/plain", ".pdf");
  for (size_t i = 0; i < paths.size(); i += CorpusStep(step)) sample.push_back(paths[i]);
  return sample;
}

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
      page->MarkModified();
      writable = writable && page->IsWritable();
    }
    if (!writable) continue;
    SCOPED_TRACE(path);
    Scratch().Write("before.pdf", input);
    const std::string saved = engine.Save();
    EXPECT_TRUE(IsSound(saved));
    Scratch().Run("rm -f before*.pam after*.pam");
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

}  // namespace
}  // namespace vellumark::test
