#include <random>

#include "core/buffered_file_stream.h"
#include "core/file_stream.h"
#include "core/file_system.h"
#include "support/expect.h"

namespace vellumark {
namespace {

TEST(BufferedFileStream, FollowsAModelThroughRandomUse) {
  const test::TempDir folder;
  BufferedFileStream stream;
  ASSERT_OK(stream.file().CreateOrOpen(folder.Path("file"), true));

  std::mt19937 random(1);
  std::string model;
  size_t position = 0;
  for (int step = 0; step < 3000; ++step) {
    std::string block(random() % (step % 10 == 0 ? 80'000 : 900), static_cast<char>(step));
    if (const auto action = random() % 5; action < 2) {
      ASSERT_OK(stream.Write(block));
      model.replace(position, block.size(), block);
      position += block.size();
    } else if (action < 4) {
      size_t count = 0;
      ASSERT_OK(stream.Read(block, count));
      ASSERT_EQ(block.substr(0, count), model.substr(position, block.size()));
      position += count;
    } else {
      // The three ways to move, the last two from bytes that may still be pending.
      const size_t target = step % 2 ? random() % (model.size() + 1) : position - position % 500;
      const int64_t delta = static_cast<int64_t>(target);
      const int64_t moved = step % 3 == 0 ? stream.SeekTo(delta)
                            : step % 3 == 1
                                ? stream.SeekRelative(delta - static_cast<int64_t>(position))
                                : stream.SeekFromEnd(delta - std::ssize(model));
      position = target;
      ASSERT_EQ(moved, delta);
    }
    ASSERT_EQ(stream.GetSize(), std::ssize(model));
  }
  ASSERT_OK(stream.Reset());
  EXPECT_TRUE(folder.Read("file") == model);
}

TEST(BufferedFileStream, NeverHidesAFailedWrite) {
  BufferedFileStream stream;
  ASSERT_OK(stream.file().Create("/dev/full"));
  ASSERT_OK(stream.Write("pending"));
  char byte[1];
  size_t count = 0;
  EXPECT_EQ(stream.Read(byte, count), error::kWriteFailed);
  EXPECT_EQ(stream.SeekTo(0), -1);
  EXPECT_EQ(stream.Reset(), error::kWriteFailed);
  EXPECT_EQ(FileHandle::WriteFile("/dev/full", "x"), error::kWriteFailed);
}

TEST(FileHandle, ClosesAfterAShortRead) {
  const test::TempDir folder;
  FileHandle file;
  EXPECT_EQ(file.OpenRead(folder.Path("missing")), error::kCannotOpenForReading);
  ASSERT_OK(file.OpenRead(folder.Write("file", "abc")));
  char block[4];
  EXPECT_EQ(file.ReadExact(block), error::kShortRead);
  EXPECT_EQ(file.ReadExact(block), error::kFileNotOpen);
}

TEST(MemoryStream, OverwritesThenAppends) {
  MemoryStream memory("0123456789");
  EXPECT_TRUE(memory.IsReadable() && memory.IsWritable() && memory.IsSeekable());
  FileStream stream(memory, false);
  EXPECT_EQ(stream.Seek(2, SeekOrigin::kEnd), 8);
  EXPECT_EQ(stream.Seek(11, SeekOrigin::kBegin), -1);
  EXPECT_EQ(stream.Seek(-9, SeekOrigin::kCurrent), -1);
  EXPECT_OK(stream.Write("abcde"));
  EXPECT_EQ(memory.data(), "01234567abcde");
  char byte[1];
  EXPECT_EQ(stream.Read(byte), error::kShortRead);
}

TEST(TempFile, IsPrivateAndFollowsNoPlantedLink) {
  const test::TempDir folder;
  folder.Run("ln -s victim hlvtmppdf.t0");
  ByteString path;
  ASSERT_OK(MakeTempFileName("pdf", folder.path(), path));
  EXPECT_EQ(path, folder.Path("hlvtmppdf.t1"));
  EXPECT_EQ(folder.Run("stat -c %a hlvtmppdf.t1"), "600\n");
  EXPECT_FALSE(FileExists(folder.Path("victim")));
  EXPECT_EQ(MakeTempFileName("pdf", folder.Path("missing"), path), error::kCannotOpenForWriting);
}

TEST(FileSystem, MakesListsAndRenames) {
  const test::TempDir folder;
  ASSERT_OK(MakeDirectories(folder.Path("a\\b/c/")));
  EXPECT_EQ(ListDirectory(folder.Path("a/b")), StringList({"c"}));
  EXPECT_EQ(GetFileAttributes(folder.Path("a")), kFileDirectory);
  EXPECT_TRUE(DirectoryExists(folder.Path("a/b/c")));
  EXPECT_FALSE(DirectoryExists(folder.Path("a/b/missing")));
  EXPECT_FALSE(DirectoryExists(folder.Write("plain", "x")));
  EXPECT_FALSE(RenameFile(folder.Path("missing"), folder.Path("x")).ok());
  EXPECT_OK(SetFileTimes(folder.Path("a"), {86'400'000}));
  EXPECT_EQ(folder.Run("stat -c %Y a"), "86400\n");

  folder.Run("touch f && ln f g && ln -s f h");
  EXPECT_EQ(GetLinkCount(folder.Path("f")), 2);
  EXPECT_EQ(GetLinkCount(folder.Path("h"), Links::kNoFollow), 1);
  EXPECT_EQ(GetLinkCount(folder.Path("missing")), 1);
  ByteString user, group;
  GetFileOwner(folder.Path("h"), user, group);
  EXPECT_EQ(Concat(user, " ", group, "\n"), folder.Run("stat -c '%U %G' f"));
  ByteString kept = "kept";
  GetFileOwner(folder.Path("missing"), kept, kept);
  EXPECT_EQ(kept, "kept");

  folder.Write("cut", "0123456789");
  EXPECT_OK(TruncateFile(folder.Path("cut"), 4));
  EXPECT_EQ(folder.Read("cut"), "0123");
  EXPECT_OK(TruncateFile(folder.Path("cut"), 6));
  EXPECT_EQ(folder.Read("cut"), std::string("0123\0\0", 6));
  EXPECT_EQ(TruncateFile(folder.Path("missing"), 0), Status(ENOENT));
  EXPECT_EQ(TruncateFile(folder.Path("cut"), -1), Status(EINVAL));

  EXPECT_EQ(JoinPath("/usr/local", "lib"), "/usr/local/lib");
  EXPECT_EQ(JoinPath("/usr/local", "/lib"), "/lib");
  EXPECT_EQ(JoinPath("dir", "D:\\x"), "D:\\x");
}

}  // namespace
}  // namespace vellumark
