/*
 * Tests the wildcard matcher and the behaviour archives share: splitting paths, answering settings
 * and preparing the target file. GzipArchive stands as the concrete archive wherever an object is
 * needed, and Init comes before its other calls. Settings go through DoConfig as text: a bare name
 * leaves its value in config_answer(), while name=value assigns it.
 */
#include "family/archive/archive_base.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "family/archive/gzip_archive.h"
#include "family/archive/wildcard_matcher.h"
#include "family/errors.h"
#include "support/expect.h"
#include "support/tools.h"

namespace vellumark {
namespace {

TEST(WildcardMatcher, MatchesStarsClassesAndEscapes) {
  // The less obvious rows: a range matches with its ends in either order, so [z-a] takes "m"; an
  // empty or unclosed class matches nothing; and a pattern ending in a lone backslash fails even
  // against a text that ends in one.
  const struct {
    const char* text;
    const char* pattern;
    bool ignore_case;
    bool matches;
  } kCases[] = {
      {"ab", "a*b", false, true},
      {"axxxb", "a*b", false, true},
      {"axxxbc", "a*b", false, false},
      {"", "*", false, true},
      {"", "", false, true},
      {"a", "", false, false},
      {"m", "[a-z]", false, true},
      {"m", "[z-a]", false, true},
      {"M", "[a-z]", true, false},  // classes compare exactly
      {"x", "[]", false, false},
      {"x", "[x", false, false},
      {"*", "\\*", false, true},
      {"a", "\\*", false, false},
      {"a\\", "a\\", false, false},
      {"README.TXT", "read*.txt", true, true},
      {"README.TXT", "read*.txt", false, false},
      {"abcabd", "*ab?", false, true},
      {"mississippi", "m*iss*ppi", false, true},
      {"mississippi", "m*iss*ppx", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " ~ " + c.pattern);
    EXPECT_EQ(WildcardMatcher::Match(c.text, c.pattern, c.ignore_case), c.matches);
  }
  // Many stars against a text that almost matches stay quick.
  const std::string text(5000, 'a');
  // The text holds no "b", so a matcher that went back over all nine stars would try an enormous
  // number of ways to split 5000 letters before it could fail.
  EXPECT_FALSE(WildcardMatcher::Match(text, "*a*a*a*a*a*a*a*a*b", false));
}

TEST(ArchiveBase, SplitsPathsAtEitherSeparator) {
  // The last separator of either kind decides: "a/b\c" splits at the backslash. The root keeps its
  // slash as directory, and a trailing separator leaves an empty file name.
  const struct {
    const char* path;
    const char* directory;
    const char* file;
  } kCases[] = {
      {"/x", "/", "x"},           {"x", "", "x"},         {"a/b/", "a/b", ""},
      {"a\\b.txt", "a", "b.txt"}, {"a/b\\c", "a/b", "c"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ArchiveBase::DirectoryPart(c.path), c.directory) << c.path;
    EXPECT_EQ(ArchiveBase::FileNamePart(c.path), c.file) << c.path;
  }
  // A prefix goes only when a letter stands before the colon and something follows it, so ":x" and
  // "x:" stay whole.
  EXPECT_EQ(ArchiveBase::StripDrivePrefix("C:x.txt"), "x.txt");
  EXPECT_EQ(ArchiveBase::StripDrivePrefix(":x"), ":x");
  EXPECT_EQ(ArchiveBase::StripDrivePrefix("x:"), "x:");
}

TEST(ArchiveBase, AnswersSettingsAndRefusesChangesWhileIdleOnly) {
  GzipArchive gzip;
  gzip.Init();
  const struct {
    const char* query;
    const char* answer;
  } kDefaults[] = {
      {"DeleteOnAbort", "1"},
      {"PreserveModifiedTime", "1"},
      {"CloseStreamAfterCompress", "True"},
      {"Encoding", "UTF-8"},
      {"FilenamesCaseSensitive", "2"},
      {"WriteToProgressEvent", "0"},
      {"SuggestCompressedName", "0"},
      {"FileDecompressedSize", "-1"},
  };
  for (const auto& c : kDefaults) {
    ASSERT_OK(gzip.DoConfig(c.query));
    EXPECT_EQ(gzip.config_answer(), c.answer) << c.query;
  }
  // The value is accepted in hexadecimal, but the answer comes back in decimal: 0x10 reads as 16.
  ASSERT_OK(gzip.DoConfig("FilenamesCaseSensitive=0x10"));
  ASSERT_OK(gzip.DoConfig("FilenamesCaseSensitive"));
  EXPECT_EQ(gzip.config_answer(), "16");
  // This setting answered -1 above, yet it refuses an assignment, as an unknown name does.
  EXPECT_NE(gzip.DoConfig("FileDecompressedSize=5"), Status::Ok());
  EXPECT_NE(gzip.DoConfig("NoSuchSetting=1"), Status::Ok());
}

/// Makes `folder` read-only for this process, root included, whom file permissions do not stop:
/// a read-only bind mount of it in a mount namespace of the process's own, so that nothing outside
/// sees it. False where the system allows neither.
bool MountReadOnly(const std::string& folder) {
  // The order matters. The new namespace comes first, and its mounts are then made private, since
  // shared ones would pass the bind mount on to the outside. Read-only takes a separate remount
  // because Linux ignores that flag on the call that creates a bind mount.
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

TEST(ArchiveBase, RefusesAReadOnlyTargetByName) {
  test::TempDir dir;
  const std::string target = dir.Write("out.gz", "old");
  ASSERT_EQ(chmod(target.c_str(), 0444), 0);
  // Mode 0444 is enough to stop an ordinary user, so the mount is tried only for root; where it
  // fails, the test is skipped, as the write would succeed.
  const bool mounted = geteuid() == 0 && MountReadOnly(dir.path());
  if (geteuid() == 0 && !mounted) {
    GTEST_SKIP() << "root writes read-only files, and no read-only mount can be made here";
  }
  GzipArchive gzip;
  gzip.Init();
  ASSERT_OK(gzip.SetArchiveFile(target));
  gzip.SetDataToCompress("new");
  EXPECT_EQ(gzip.Compress(), error::kArchiveWrite);
  EXPECT_EQ(gzip.last_error_text(), "File " + target + " exists and is readonly.");
  EXPECT_EQ(dir.Read("out.gz"), "old");
  // Unmounted while `dir` still exists, because a folder cannot be removed while it is a mount
  // point.
  if (mounted) {
    EXPECT_EQ(umount2(dir.path().c_str(), 0), 0);
  }
}

TEST(ArchiveBase, CreatesTheFoldersOfTheArchive) {
  test::TempDir dir;
  GzipArchive writer;
  writer.Init();
  // None of a, b and c exists in the fresh folder, so the archive has to make all three levels
  // before it can write.
  ASSERT_OK(writer.SetArchiveFile(dir.Path("a/b/c/data.gz")));
  writer.SetDataToCompress("payload");
  ASSERT_OK(writer.Compress());
  EXPECT_EQ(dir.Run("gzip -dc a/b/c/data.gz"), "payload");
}

}  // namespace
}  // namespace vellumark
