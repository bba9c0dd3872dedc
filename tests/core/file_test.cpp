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
      position = step % 2 ? random() % (model.size() + 1) : position - position % 500;
      ASSERT_EQ(stream.SeekTo(position), static_cast<int64_t>(position));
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

  EXPECT_EQ(JoinPath("/usr/local", "lib"), "/usr/local/lib");
  EXPECT_EQ(JoinPath("/usr/local", "/lib"), "/lib");
  EXPECT_EQ(JoinPath("dir", "D:\\x"), "D:\\x");
}

}  // namespace
}  // namespace vellumark
