/*
 * Pins down which files and folders a file list turns into, and under which entry names. A small
 * subclass of the archive base stores the names handed to AddEntry instead of writing them, so
 * AddFiles can run its real walk over a small folder tree and the result can be compared as a
 * list. The later tests call the path check and the exclusion rules directly, with tables of names
 * and expected answers.
 */
#include "family/archive/file_set_archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "family/errors.h"
#include "support/expect.h"
#include "support/tools.h"

namespace vellumark {
namespace {

/// Records the entries it is given, by relative name, a folder's with a "+" in front.
class RecordingArchive final : public FileSetArchive {
 public:
  RecordingArchive() { Init(); }
  // Sorts a copy, since a folder's listing order isn't fixed; entries keeps the order of the
  // AddEntry calls for checks on order.
  std::vector<std::string> Sorted() const {
    std::vector<std::string> sorted = entries;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }
  std::vector<std::string> entries;

 protected:
  void CloseArchive() override {}
  Status GetFileList(StringList& /*files*/) override { return Status::Ok(); }
  Status AddEntry(bool is_folder, std::string_view, std::string_view relative) override {
    entries.push_back((is_folder ? "+" : "") + std::string(relative));
    return Status::Ok();
  }
};

using Names = std::vector<std::string>;

struct Tree {
  Tree() {
    dir.Run("mkdir -p docs/sub && touch docs/a.txt docs/b.log docs/sub/c.txt docs/sub/d.log");
  }
  test::TempDir dir;
};

TEST(FileSetArchive, CollectsFoldersWithAndWithoutTheirOwnEntry) {
  Tree tree;
  RecordingArchive content;
  // With a trailing slash the folder stands for its contents: names start below docs, and docs
  // gets no entry of its own.
  ASSERT_OK(content.AddFiles(tree.dir.Path("docs") + "/"));
  EXPECT_EQ(content.Sorted(), (Names{"+sub", "a.txt", "b.log", "sub/c.txt", "sub/d.log"}));

  RecordingArchive folder;
  // Without the slash, docs gets an entry and prefixes the names. The list is split at "|" and the
  // blanks around the paths are dropped. docs/a.txt is reached twice, through the folder and by
  // itself, yet is added once.
  ASSERT_OK(folder.AddFiles(" " + tree.dir.Path("docs") + " | " + tree.dir.Path("docs/a.txt")));
  EXPECT_EQ(folder.Sorted(), (Names{"+docs", "+docs/sub", "docs/a.txt", "docs/b.log",
                                    "docs/sub/c.txt", "docs/sub/d.log"}));
  // The folder has to come before what it holds, which the sorted list can't show.
  EXPECT_EQ(folder.entries[0], "+docs");
}

TEST(FileSetArchive, MatchesPatternsInSubfoldersOnlyWhenRecursing) {
  Tree tree;
  RecordingArchive deep;
  ASSERT_OK(deep.AddFiles(tree.dir.Path("docs") + "/*.txt"));
  EXPECT_EQ(deep.Sorted(), (Names{"a.txt", "sub/c.txt"}));
  RecordingArchive flat;
  flat.set_recurse(false);
  ASSERT_OK(flat.AddFiles(tree.dir.Path("docs") + "/*.txt"));
  EXPECT_EQ(flat.Sorted(), (Names{"a.txt"}));
  RecordingArchive folders;
  // The pattern matches the folder itself, which is entered with a trailing slash; its files don't
  // match "s*" and stay out.
  ASSERT_OK(folders.AddFiles(tree.dir.Path("docs") + "/s*"));
  EXPECT_EQ(folders.Sorted(), (Names{"+sub/"}));
}

TEST(FileSetArchive, SkipsTheArchiveAndLinksBackIntoTheWalk) {
  Tree tree;
  // Both links lead back to docs: ".." is taken from docs/sub and "." from docs. Following them
  // would walk the same tree again without end.
  ASSERT_EQ(symlink("..", tree.dir.Path("docs/sub/up").c_str()), 0);
  ASSERT_EQ(symlink(".", tree.dir.Path("docs/here").c_str()), 0);
  RecordingArchive archive;
  ASSERT_OK(archive.SetArchiveFile(tree.dir.Path("docs/a.txt")));
  ASSERT_OK(archive.AddFiles(tree.dir.Path("docs") + "/"));
  EXPECT_EQ(archive.Sorted(), (Names{"+sub", "b.log", "sub/c.txt", "sub/d.log"}));
  RecordingArchive patterns;
  ASSERT_OK(patterns.AddFiles(tree.dir.Path("docs") + "/*.log"));
  EXPECT_EQ(patterns.Sorted(), (Names{"b.log", "sub/d.log"}));
}

TEST(FileSetArchive, KeepsEntryNamesInsideTheFolder) {
  const struct {
    const char* name;
    bool inside;
  } kCases[] = {
      {"", true},
      {"a/b.txt", true},
      {"a/./b", true},
      {"a/../b", true},
      {"../x", false},
      {"a/../../x", false},
      {"/etc/passwd", true},
      {"..", false},
      // Folders are made on either separator, so the check splits on both.
      {"..\\x", false},
      {"a\\..\\..\\x", false},
      {"a\\..\\b", true},
  };
  // A name is read below the folder, so a leading "/" keeps it there.
  for (const auto& c : kCases) {
    // Counting depth explains the table: "a/../b" goes 1, 0, 1 and stays inside, while "a/../../x"
    // goes 1, 0, -1 and leaves.
    EXPECT_EQ(FileSetArchive::CheckEntryPath(c.name),
              c.inside ? Status::Ok() : error::kEntryOutsideFolder)
        << c.name;
  }
  // A link in the folder to somewhere else: a name through it leaves, though it does not exist.
  {
    test::TempDir outside;
    test::TempDir folder;
    folder.Run("ln -s " + outside.path() + " away && ln -s . here");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // CheckEntryPath gets a name and no folder, so links are looked up from the working directory,
    // which has to be the folder under test.
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    EXPECT_EQ(FileSetArchive::CheckEntryPath("away/new.txt"), error::kEntryOutsideFolder);
    EXPECT_EQ(FileSetArchive::CheckEntryPath("away\\new\\deeper.txt"), error::kEntryOutsideFolder);
    EXPECT_OK(FileSetArchive::CheckEntryPath("here/new.txt"));
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    ASSERT_EQ(chdir(previous), 0);
  }
  // "/base-other" begins with the same characters as "/base", so comparing bare prefixes would
  // wrongly accept it.
  EXPECT_FALSE(FileSetArchive::IsInside("/base", "/base-other/x"));
  EXPECT_TRUE(FileSetArchive::IsInside("/base", "/base/x"));
  EXPECT_FALSE(FileSetArchive::IsInside("/base", "/base/../x"));
}

TEST(FileSetArchive, ExcludesByListAttributeAndName) {
  Tree tree;
  RecordingArchive archive;
  const std::string docs = tree.dir.Path("docs");
  const struct {
    std::string list;
    std::string name;
    bool excluded;
  } kCases[] = {
      {docs + "/", docs, true},
      {docs + "/", docs + "/sub/c.txt", true},
      {"*.log", docs + "/b.log", true},
      {"*.log", docs + "/a.txt", false},
      {docs + "/*.txt", docs + "/sub/c.txt", true},
      {docs + "/sub/*.txt", docs + "/a.txt", false},
      {"A.TXT", "a.txt", false},
  };
  for (const auto& c : kCases) {
    archive.set_excluded_files(c.list);
    bool excluded = false;
    ASSERT_OK(archive.IsExcluded(c.name, 0, excluded));
    EXPECT_EQ(excluded, c.excluded) << c.list << " / " << c.name;
  }
  // The last table row showed "A.TXT" and "a.txt" as different; with this setting they match.
  ASSERT_OK(archive.DoConfig("FilenamesCaseSensitive=0"));
  EXPECT_TRUE(archive.MatchesFileList("a.txt", "A.TXT", false));
  ASSERT_OK(archive.DoConfig("ExcludedAttributes=RH"));
  // An empty list leaves the attributes as the one reason to exclude "x".
  archive.set_excluded_files("");
  bool excluded = false;
  ASSERT_OK(archive.IsExcluded("x", 2, excluded));
  EXPECT_TRUE(excluded);
}

}  // namespace
}  // namespace vellumark
