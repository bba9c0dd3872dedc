/*
 * Exercises the file layer on real files: buffered and unbuffered streams, temporary files, path
 * and attribute helpers, and above all files that are written beside their target and renamed over
 * it on Commit. The tests work in temporary folders and compare the outcome with what the system
 * itself reports through stat, shell commands or a log of calls. Faults come from /dev/full, from
 * injected I/O errors and from links, FIFOs and sockets placed at the name. For replacement files
 * the order is Open, Write, Commit, and with deferred flushes a final Flush that gives new files
 * their names.
 */
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/buffered_file_stream.h"
#include "core/file_stream.h"
#include "core/file_system.h"
#include "core/replacement_file.h"
#include "platform/entropy.h"
#include "support/disk_faults.h"
#include "support/expect.h"

namespace vellumark {
namespace {

// Runs the same random writes, reads and seeks on the stream and on a string with a position, and
// compares them after each step. The seed is fixed, so a failure repeats at the same step.
TEST(BufferedFileStream, FollowsAModelThroughRandomUse) {
  const test::TempDir folder;
  BufferedFileStream stream;
  ASSERT_OK(stream.file().CreateOrOpen(folder.Path("file"), true));

  std::mt19937 random(1);
  std::string model;
  size_t position = 0;
  for (int step = 0; step < 3000; ++step) {
    // Each tenth step draws a block of up to 79,999 bytes and the others stay below 900, which
    // mixes long transfers with runs of short ones. For a read only the block's size matters, as
    // its bytes are overwritten.
    std::string block(random() % (step % 10 == 0 ? 80'000 : 900), static_cast<char>(step));
    if (const auto action = random() % 5; action < 2) {
      ASSERT_OK(stream.Write(block));
      // replace() clips the replaced range at the end of the string, so one call both overwrites
      // and extends: 10 bytes written at 95 of 100 replace 5 and add 5.
      model.replace(position, block.size(), block);
      position += block.size();
    } else if (action < 4) {
      size_t count = 0;
      ASSERT_OK(stream.Read(block, count));
      // substr() clips in the same way, so a read that reaches the end has to succeed with a
      // smaller count. This needs position to stay within the model, which the choice of targets
      // below guarantees.
      ASSERT_EQ(block.substr(0, count), model.substr(position, block.size()));
      position += count;
    } else {
      // The three ways to move, the last two from bytes that may still be pending.
      const size_t target = step % 2 ? random() % (model.size() + 1) : position - position % 500;
      const int64_t delta = static_cast<int64_t>(target);
      // Whatever the origin, the result has to be the absolute position. SeekFromEnd takes an
      // offset of zero or less here: target 30 in a file of 100 bytes is passed as -70.
      const int64_t moved = step % 3 == 0 ? stream.SeekTo(delta)
                            : step % 3 == 1
                                ? stream.SeekRelative(delta - static_cast<int64_t>(position))
                                : stream.SeekFromEnd(delta - std::ssize(model));
      position = target;
      ASSERT_EQ(moved, delta);
    }
    // The size has to include bytes that were written to the stream but have not reached the file
    // yet.
    ASSERT_EQ(stream.GetSize(), std::ssize(model));
  }
  // Reset has to write out what is pending before the file's content is compared.
  ASSERT_OK(stream.Reset());
  EXPECT_TRUE(folder.Read("file") == model);
}

// Writes to /dev/full fail with "no space left". The first Write still succeeds because its bytes
// are only buffered, so the error has to surface in the calls that flush them, and has to do so
// again in each later one.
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
  // Three bytes cannot fill a block of four. The short read also closes the handle, which the
  // second call shows by reporting that no file is open.
  EXPECT_EQ(file.ReadExact(block), error::kShortRead);
  EXPECT_EQ(file.ReadExact(block), error::kFileNotOpen);
}

// Reads at an offset leave the position that a duplicate, or the other side of a fork, shares;
// a freed range reads as zeros and no longer takes room, and the file keeps its size.
TEST(FileHandle, ReadsAtAnOffsetAndFreesARangeInPlace) {
  const test::SmallDisk disk;
  constexpr size_t kBlock = 64 * 1024;
  const std::string content =
      std::string(kBlock, 'a') + std::string(kBlock, 'b') + std::string(kBlock, 'c');
  FileHandle file;
  ASSERT_OK(file.CreateOrOpen(disk.Path("file"), true));
  ASSERT_OK(file.Write(content));
  FileHandle copy;
  ASSERT_OK(file.Duplicate(copy));
  // A duplicated descriptor shares its offset with the first, so this seek moves both handles to
  // 10.
  ASSERT_EQ(copy.Seek(10, SeekOrigin::kBegin), 10);

  std::string read(8, '\0');
  size_t count = 0;
  // The range straddles the first boundary, so it takes four bytes from each side.
  ASSERT_OK(file.ReadAt(kBlock - 4, read, count));
  EXPECT_EQ(read, "aaaabbbb");
  // Only three bytes are left at this offset. That is a success with a smaller count, and only the
  // first three bytes of the buffer are compared.
  ASSERT_OK(copy.ReadAt(content.size() - 3, read, count));
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(read.substr(0, 3), "ccc");
  // Asked through the other handle, the position is still 10, so neither ReadAt moved the shared
  // offset.
  EXPECT_EQ(file.Seek(0, SeekOrigin::kCurrent), 10);

  struct stat before {};
  ASSERT_EQ(fstat(file.descriptor(), &before), 0);
  file.FreeRange(kBlock, kBlock);
  struct stat after {};
  ASSERT_EQ(fstat(file.descriptor(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  // The block count is compared only on tmpfs, where the freed 64 KiB have to show up as exactly
  // 65536 / 512 = 128 units.
  if (disk.is_tmpfs()) {
    // 512-byte units (POSIX st_blocks).
    EXPECT_EQ(before.st_blocks - after.st_blocks, static_cast<blkcnt_t>(kBlock / 512));
    ASSERT_OK(copy.ReadAt(kBlock - 4, read, count));
    EXPECT_EQ(read, std::string("aaaa") + std::string(4, '\0'));
  }
}

TEST(MemoryStream, OverwritesThenAppends) {
  MemoryStream memory("0123456789");
  EXPECT_TRUE(memory.IsReadable() && memory.IsWritable() && memory.IsSeekable());
  FileStream stream(memory, false);
  // With kEnd the offset counts backwards from the end: 2 in ten bytes gives 8.
  EXPECT_EQ(stream.Seek(2, SeekOrigin::kEnd), 8);
  // Both seeks leave the data, one past the end at 11 and one before the start at 8 - 9 = -1. They
  // have to leave the position at 8, where the next write starts.
  EXPECT_EQ(stream.Seek(11, SeekOrigin::kBegin), -1);
  EXPECT_EQ(stream.Seek(-9, SeekOrigin::kCurrent), -1);
  // The first two bytes replace "89" and the other three extend the data.
  EXPECT_OK(stream.Write("abcde"));
  EXPECT_EQ(memory.data(), "01234567abcde");
  char byte[1];
  EXPECT_EQ(stream.Read(byte), error::kShortRead);
}

TEST(TempFile, IsPrivateAndFollowsNoPlantedLink) {
  const test::TempDir folder;
  // The first name to be tried is a dangling link. Creating a file through it would make "victim",
  // so the name has to count as taken and the next number be used.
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
  // A backslash separates folders just as a slash does, and a trailing separator is accepted.
  ASSERT_OK(MakeDirectories(folder.Path("a\\b/c/")));
  EXPECT_EQ(ListDirectory(folder.Path("a/b")), StringList({"c"}));
  EXPECT_EQ(GetFileAttributes(folder.Path("a")), kFileDirectory);
  EXPECT_TRUE(DirectoryExists(folder.Path("a/b/c")));
  EXPECT_FALSE(DirectoryExists(folder.Path("a/b/missing")));
  EXPECT_FALSE(DirectoryExists(folder.Write("plain", "x")));
  EXPECT_FALSE(RenameFile(folder.Path("missing"), folder.Path("x")).ok());
  // The time is given in milliseconds, while stat prints whole seconds.
  EXPECT_OK(SetFileTimes(folder.Path("a"), {86'400'000}));
  EXPECT_EQ(folder.Run("stat -c %Y a"), "86400\n");

  // f and g are two names of one file, so its count is 2. The link h has an inode of its own,
  // which kNoFollow looks at and whose count is 1.
  folder.Run("touch f && ln f g && ln -s f h");
  EXPECT_EQ(GetLinkCount(folder.Path("f")), 2);
  EXPECT_EQ(GetLinkCount(folder.Path("h"), Links::kNoFollow), 1);
  EXPECT_EQ(GetLinkCount(folder.Path("missing")), 1);
  ByteString user, group;
  GetFileOwner(folder.Path("h"), user, group);
  EXPECT_EQ(Concat(user, " ", group, "\n"), folder.Run("stat -c '%U %G' f"));
  ByteString kept = "kept";
  // For a missing file the output strings keep what they held, so a caller can fill in defaults
  // beforehand.
  GetFileOwner(folder.Path("missing"), kept, kept);
  EXPECT_EQ(kept, "kept");

  folder.Write("cut", "0123456789");
  EXPECT_OK(TruncateFile(folder.Path("cut"), 4));
  EXPECT_EQ(folder.Read("cut"), "0123");
  // Truncating to a larger size extends the file with zero bytes. The expected string is built
  // with an explicit length because it contains them.
  EXPECT_OK(TruncateFile(folder.Path("cut"), 6));
  EXPECT_EQ(folder.Read("cut"), std::string("0123\0\0", 6));
  EXPECT_EQ(TruncateFile(folder.Path("missing"), 0), Status(ENOENT));
  EXPECT_EQ(TruncateFile(folder.Path("cut"), -1), Status(EINVAL));

  EXPECT_EQ(JoinPath("/usr/local", "lib"), "/usr/local/lib");
  // A second part that is absolute, whether by a leading slash or by a drive letter, replaces the
  // first instead of being appended.
  EXPECT_EQ(JoinPath("/usr/local", "/lib"), "/lib");
  EXPECT_EQ(JoinPath("dir", "D:\\x"), "D:\\x");
}

// Uses lstat, so a link left at the path is reported as a link and not as its target. On failure
// the test is marked failed and a zeroed struct is returned.
struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

TEST(ReplacementFile, KeepsTheTargetUntilCommitAndItsOwnerAndModeAfter) {
  const test::TempDir folder;
  const std::string target = folder.Write("target", "old");
  // The second name tells a rename from a write in place: writing in place would change the bytes
  // under both names.
  ASSERT_EQ(link(target.c_str(), folder.Path("hard link").c_str()), 0);
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  // Given to another user where the process may (as root), as a user's file saved by root is.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(target.c_str(), 1234, 4321), 0);
  }
  {
    // The inner scope ends without Commit, so the destructor has to remove the temporary file.
    ReplacementFile file;
    ASSERT_OK(file.Open(target));
    ASSERT_OK(file.Write("new"));
    EXPECT_EQ(test::ReadFile(target), "old");
    // Beside it, under a name that says whose it is and that it is temporary.
    const std::string names = test::ListNames(folder.path());
    // The leading dot sorts the temporary name before the other two, so it can be checked as a
    // prefix although its last part is not known in advance.
    EXPECT_TRUE(names.starts_with(".target.vellumark-tmp-" + std::to_string(getpid()) + "-") &&
                names.ends_with(" hard link target"))
        << names;
  }
  // Gone without Commit: nothing changed, nothing left.
  EXPECT_EQ(test::ReadFile(target), "old");
  EXPECT_EQ(test::ListNames(folder.path()), "hard link target");

  ReplacementFile file;
  ASSERT_OK(file.Open(target));
  ASSERT_OK(file.Write("new"));
  ASSERT_OK(file.Commit());
  EXPECT_EQ(test::ReadFile(target), "new");
  EXPECT_EQ(test::ListNames(folder.path()), "hard link target");
  const struct stat info = StatOf(target);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_gid, 4321u);
  }
  // A rename breaks hard links: the other name keeps the old bytes, as the documents say.
  EXPECT_EQ(test::ReadFile(folder.Path("hard link")), "old");
}

TEST(ReplacementFile, GivesANewFileTheUmasksModeAndASecretOwnerOnly) {
  const test::TempDir folder;
  // A new file gets 0666 without the bits of the mask: 0666 & ~027 = 0640. The mask belongs to the
  // whole process, so it is put back for the tests that follow.
  const mode_t previous = umask(027);
  ReplacementFile file;
  ASSERT_OK(file.Open(folder.Path("new")));
  ASSERT_OK(file.Commit());
  EXPECT_EQ(StatOf(folder.Path("new")).st_mode & 07777, 0640u);
  umask(previous);

  // Over a stranger's file (root may give a file away): 0600 and the stranger's would hand them
  // the key, so it stays the process's own.
  const std::string key = folder.Write("key", "old");
  ASSERT_EQ(chmod(key.c_str(), 0644), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(key.c_str(), 1234, 4321), 0);
  }
  // Secret overrides the rule that a replaced file passes on its mode and owner: the 0644 of the
  // old key becomes 0600.
  ASSERT_OK(file.Open(key, {.secret = true}));
  ASSERT_OK(file.Write("private key"));
  ASSERT_OK(file.Commit());
  EXPECT_EQ(StatOf(key).st_mode & 07777, 0600u);
  EXPECT_EQ(StatOf(key).st_uid, geteuid());
}

/// A FIFO, with a reader that would get the bytes if they were written to it.
struct Fifo {
  explicit Fifo(const std::string& path) {
    EXPECT_EQ(mkfifo(path.c_str(), 0666), 0);
    // O_NONBLOCK lets the open return although no writer exists yet. With this reader in place a
    // writer's open succeeds too, so code that opens the FIFO before checking its type gets past
    // the open and is still caught.
    reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
  }
  ~Fifo() { close(reader); }
  std::string Read() const {
    char buffer[64];
    const ssize_t count = read(reader, buffer, sizeof buffer);
    // Without a writer read() returns 0, and with a silent one it returns -1; both mean that
    // nothing arrived.
    return count > 0 ? std::string(buffer, count) : "";
  }
  int reader = -1;
};

/// A socket bound to `path`, as a local server leaves one.
void BindSocket(const std::string& path) {
  const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // At most one byte less than the array is copied, so the zeroed struct keeps the path
  // terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Closing the descriptor leaves the socket's name in the folder, with nothing listening behind
  // it.
  close(descriptor);
}

TEST(ReplacementFile, RefusesALinkOrASpecialFileAndNeverReplacesWithoutOverwrite) {
  const test::TempDir folder;
  const std::string victim = folder.Write("victim", "kept");
  ASSERT_EQ(symlink(victim.c_str(), folder.Path("link").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", folder.Path("dangling").c_str()), 0);
  // One object serves the whole test, so each refused Open also has to leave it ready for the
  // next.
  ReplacementFile file;
  for (const char* name : {"link", "dangling"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(file.Open(folder.Path(name)), error::kCannotOpenForWriting);
    EXPECT_EQ(file.ErrorText(), "Cannot write file " + folder.Path(name) +
                                    ": it is a symbolic link, which is not followed.");
  }
  EXPECT_EQ(test::ReadFile(victim), "kept");

  // What a stranger may leave at the name in a shared folder: refused at once, without blocking
  // on a FIFO that nobody reads, and without a byte to one that somebody does.
  const Fifo read_fifo(folder.Path("read fifo"));
  ASSERT_EQ(mkfifo(folder.Path("lone fifo").c_str(), 0666), 0);
  BindSocket(folder.Path("socket"));
  const struct {
    std::string path;
    ReplacementOptions options;
    std::string kind;
  } kRefused[] = {
      {folder.Path("read fifo"), {}, "a FIFO"},
      {folder.Path("lone fifo"), {}, "a FIFO"},
      {folder.Path("lone fifo"), {.overwrite = false}, "a FIFO"},
      {folder.Path("socket"), {}, "a socket"},
      // A key never goes to a device, not even one named on purpose.
      {"/dev/null", {.secret = true}, "a character device"},
  };
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(file.Open(c.path, c.options), error::kCannotOpenForWriting);
    EXPECT_EQ(file.failed_step(), ReplacementFile::Step::kNotRegular);
    EXPECT_EQ(file.ErrorText(),
              "Cannot write file " + c.path + ": it is " + c.kind + ", not a regular file.");
  }
  EXPECT_EQ(read_fifo.Read(), "");

  // Another process makes the target while the file is written: it is not replaced.
  ASSERT_OK(file.Open(folder.Path("late"), {.overwrite = false}));
  ASSERT_OK(file.Write("ours"));
  test::WriteFile(folder.Path("late"), "theirs");
  // Open found no file, so the conflict can only be noticed here. Commit has to check and take the
  // name in one step, and remove its temporary file when it fails, as the listing below shows.
  EXPECT_EQ(file.Commit(), error::kWriteFailed);
  EXPECT_EQ(file.failed_step(), ReplacementFile::Step::kTargetExists);
  EXPECT_EQ(test::ReadFile(folder.Path("late")), "theirs");
  EXPECT_EQ(test::ListNames(folder.path()), "dangling late link lone fifo read fifo socket victim");
  // Now that the target exists beforehand, Open itself refuses.
  EXPECT_EQ(file.Open(folder.Path("late"), {.overwrite = false}), error::kCannotOpenForWriting);

  // A character device that the caller names is written to, not replaced.
  ASSERT_OK(file.Open("/dev/null"));
  ASSERT_OK(file.Write("gone"));
  ASSERT_OK(file.Commit());
  EXPECT_TRUE(S_ISCHR(StatOf("/dev/null").st_mode));
}

TEST(ReplacementFile, DrawsAnotherNameWhenOneIsTaken) {
  const test::TempDir folder;
  // Names that the process's next counters would give, made beforehand by someone who knows
  // its PID.
  const std::string stem = folder.Path(".out.pdf.vellumark-tmp-" + std::to_string(getpid()) + "-");
  for (int n = 0; n < 2000; ++n) test::WriteFile(stem + std::to_string(n), "");
  ReplacementFile file;
  ASSERT_OK(file.Open(folder.Path("out.pdf")));
  ASSERT_OK(file.Commit());
  EXPECT_EQ(test::ReadFile(folder.Path("out.pdf")), "");

  // A drawn name that is taken is drawn again: the generator gives the same bytes twice, and the
  // first name is taken.
  static int draws = 0;
  platform::SetEntropyFunctionForTesting([](std::span<uint8_t> out) {
    // The first two draws give zeros and the later ones give ones. The counter is static so that
    // the lambda can use it without a capture.
    std::fill(out.begin(), out.end(), static_cast<uint8_t>(draws++ < 2 ? 0 : 1));
    return true;
  });
  // Sixteen zeros are the hexadecimal form of eight zero bytes, the name that the first draw leads
  // to.
  test::WriteFile(stem + "0000000000000000", "theirs");
  const Status opened = file.Open(folder.Path("out.pdf"));
  const std::string temporary(file.temp_path().view());
  // The real generator is restored before the status is asserted, because a failed ASSERT leaves
  // the test at once and the fake one would stay in place for later tests.
  platform::SetEntropyFunctionForTesting(nullptr);
  ASSERT_OK(opened);
  EXPECT_EQ(temporary, stem + "0101010101010101");
  EXPECT_EQ(test::ReadFile(stem + "0000000000000000"), "theirs");
}

TEST(ReplacementFile, DefersTheFlushAndTheNameOfNewFilesToTheEndOfTheOperation) {
  const test::TempDir folder;
  const std::string old = folder.Write("old", "old");
  DeferredFlushes flushes;
  {
    // Failing flushes show where one is made: a new file waits beside its name without one...
    const test::FailingIo failing(folder.path(), test::FailingIo::kFsync);
    ReplacementFile file;
    ASSERT_OK(file.Open(folder.Path("new"), {.flushes = &flushes}));
    ASSERT_OK(file.Write("new"));
    ASSERT_OK(file.Commit());
    // No flush was attempted: Commit only handed the new file over to `flushes`.
    EXPECT_EQ(test::FailingIo::failures(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder.Path("new")));

    // ...a file that replaces another is flushed before it takes the name, so that the old one
    // stays whole until the new one is...
    ASSERT_OK(file.Open(old, {.flushes = &flushes}));
    ASSERT_OK(file.Write("replaced"));
    EXPECT_EQ(file.Commit(), error::kWriteFailed);
    EXPECT_EQ(file.failed_step(), ReplacementFile::Step::kSync);
    EXPECT_EQ(test::ReadFile(old), "old");

    // ...and the operation's end flushes the new file, which takes no name when that fails.
    EXPECT_EQ(flushes.Flush(), error::kWriteFailed);
    EXPECT_EQ(flushes.error_text(),
              "Cannot flush to the disk file " + folder.Path("new") + ": Input/output error.");
    // Neither the failed replacement nor the failed new file leaves its temporary file behind.
    EXPECT_EQ(test::ListNames(folder.path()), "old");
  }
  // A failed Flush also drops its entries, so the same object can serve the next operation.
  EXPECT_TRUE(flushes.empty());
  ReplacementFile file;
  ASSERT_OK(file.Open(folder.Path("later"), {.flushes = &flushes}));
  ASSERT_OK(file.Write("later"));
  ASSERT_OK(file.Commit());
  EXPECT_FALSE(flushes.empty());
  EXPECT_OK(flushes.Flush());
  EXPECT_EQ(test::ListNames(folder.path()), "later old");
  EXPECT_EQ(test::ReadFile(folder.Path("later")), "later");

  // With Overwrite off, a file that someone made at the name meanwhile is kept.
  ASSERT_OK(file.Open(folder.Path("raced"), {.overwrite = false, .flushes = &flushes}));
  // Commit succeeds because nothing holds the name yet. The conflict arises afterwards and is
  // reported by Flush, so a caller cannot take an OK from Commit as the final word.
  ASSERT_OK(file.Commit());
  test::WriteFile(folder.Path("raced"), "theirs");
  EXPECT_EQ(flushes.Flush(), error::kWriteFailed);
  EXPECT_EQ(flushes.error_text(),
            "Cannot write file " + folder.Path("raced") + ": it exists, and Overwrite is off.");
  EXPECT_EQ(test::ReadFile(folder.Path("raced")), "theirs");
  EXPECT_EQ(test::ListNames(folder.path()), "later old raced");
}

TEST(ReplacementFile, FlushesAFewWaitingFilesEachAndManyThroughTheirFileSystem) {
  // The counts lie at both ends of the range that is flushed file by file, and one past it, where
  // a single call for the file system takes over.
  for (const size_t count :
       {size_t{1}, DeferredFlushes::kFewFiles, DeferredFlushes::kFewFiles + 1}) {
    SCOPED_TRACE(count);
    const test::TempDir folder;
    std::vector<std::string> calls;
    {
      DeferredFlushes flushes;
      const test::CallLog log(folder.path());
      for (size_t i = 0; i < count; ++i) {
        // Each object is destroyed before Flush runs, so the waiting file has to belong to
        // `flushes` once it is committed.
        ReplacementFile file;
        ASSERT_OK(file.Open(folder.Path("f" + std::to_string(i)), {.flushes = &flushes}));
        ASSERT_OK(file.Commit());
      }
      ASSERT_OK(flushes.Flush());
      calls = test::CallLog::calls();
    }
    // Every flush of the files comes before the first rename, and the folder's after the last.
    const auto first_rename = std::find_if(
        calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("rename "); });
    // From the first rename to the end there is one rename for each file plus the folder's fsync,
    // which makes the new names themselves durable.
    ASSERT_EQ(calls.end() - first_rename, static_cast<std::ptrdiff_t>(count) + 1);
    EXPECT_EQ(calls.back(), "fsync .");
#ifdef __linux__
    if (count > DeferredFlushes::kFewFiles) {
      EXPECT_EQ(std::vector<std::string>(calls.begin(), first_rename),
                std::vector<std::string>{"syncfs ."});
      // A single syncfs stands in for the separate flushes, so the checks below do not apply.
      continue;
    }
#endif
    ASSERT_EQ(first_rename - calls.begin(), static_cast<std::ptrdiff_t>(count));
    for (auto call = calls.begin(); call != first_rename; ++call) {
      // The flush is made on the temporary name, which shows that the data reaches the disk before
      // the file gets its final name.
      EXPECT_TRUE(call->starts_with("fsync .f") &&
                  call->find(".vellumark-tmp-") != std::string::npos)
          << *call;
    }
  }
}

TEST(FileHandle, OpensALogOnlyAsARegularFileOfItsOwnUser) {
  const test::TempDir folder;
  const std::string victim = folder.Write("victim", "kept");
  ASSERT_EQ(symlink(victim.c_str(), folder.Path("link").c_str()), 0);
  const Fifo fifo(folder.Path("fifo"));
  ASSERT_EQ(mkfifo(folder.Path("lone fifo").c_str(), 0666), 0);
  const std::string theirs = folder.Write("theirs", "theirs");
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(theirs.c_str(), 1234, 4321), 0);
  }
  const struct {
    const char* name;
    // The errno tells at which point the open was refused. A FIFO with a reader can be opened and
    // is then rejected by its type (ENODEV), while one without a reader already fails in a
    // non-blocking open for writing (ENXIO).
    int error_number;
  } kRefused[] = {{"link", ELOOP}, {"fifo", ENODEV}, {"lone fifo", ENXIO}, {"theirs", EPERM}};
  for (const auto& c : kRefused) {
    // Without root the file could not be given away, so it still belongs to this user and would be
    // accepted.
    if (!root && c.error_number == EPERM) continue;
    SCOPED_TRACE(c.name);
    FileHandle log;
    EXPECT_EQ(log.OpenLog(folder.Path(c.name)), error::kCannotOpenForWriting);
    EXPECT_EQ(errno, c.error_number);
  }
  EXPECT_EQ(test::ReadFile(victim), "kept");
  EXPECT_EQ(test::ReadFile(theirs), "theirs");
  EXPECT_EQ(fifo.Read(), "");

  // The process's own log is appended to, and a new one is its owner's alone.
  for (const char* line : {"one\n", "two\n"}) {
    FileHandle log;
    // Each line goes through a handle of its own, so the second open has to keep what the first
    // one wrote.
    ASSERT_OK(log.OpenLog(folder.Path("own.log")));
    ASSERT_OK(log.Write(line));
  }
  EXPECT_EQ(test::ReadFile(folder.Path("own.log")), "one\ntwo\n");
  EXPECT_EQ(StatOf(folder.Path("own.log")).st_mode & 07777, 0600u);
}

TEST(FileHandle, AppendsOnlyToARegularFileOrADevice) {
  const test::TempDir folder;
  const std::string victim = folder.Write("victim", "kept");
  ASSERT_EQ(symlink(victim.c_str(), folder.Path("link").c_str()), 0);
  const Fifo fifo(folder.Path("fifo"));
  ASSERT_EQ(mkfifo(folder.Path("lone fifo").c_str(), 0666), 0);
  BindSocket(folder.Path("socket"));
  const struct {
    const char* name;
    // Unlike OpenLog, this call reports ENODEV for the FIFO without a reader as well, and ENXIO
    // for a socket, which cannot be opened by its path.
    int error_number;
  } kRefused[] = {{"link", ELOOP}, {"fifo", ENODEV}, {"lone fifo", ENODEV}, {"socket", ENXIO}};
  for (const auto& c : kRefused) {
    SCOPED_TRACE(c.name);
    FileHandle file;
    EXPECT_EQ(file.OpenAppend(folder.Path(c.name)), error::kCannotOpenForWriting);
    EXPECT_EQ(errno, c.error_number);
  }
  EXPECT_EQ(test::ReadFile(victim), "kept");
  EXPECT_EQ(fifo.Read(), "");

  const std::string own = folder.Write("own", "one\n");
  for (const std::string& path : {own, std::string("/dev/null")}) {
    FileHandle file;
    ASSERT_OK(file.OpenAppend(path));
    ASSERT_OK(file.Write("two\n"));
  }
  EXPECT_EQ(test::ReadFile(own), "one\ntwo\n");
}

TEST(ReplacementFile, SaysWhichStepFailedOnWhichFile) {
  const test::TempDir folder;
  const std::string target = folder.Write("target", "old");
  const struct {
    test::FailingIo::Call call;
    ReplacementFile::Step step;
    const char* text;
  } kCases[] = {
      {test::FailingIo::kWrite, ReplacementFile::Step::kWrite, "Cannot write file "},
      {test::FailingIo::kFsync, ReplacementFile::Step::kSync, "Cannot flush to the disk file "},
      {test::FailingIo::kClose, ReplacementFile::Step::kClose, "Cannot close file "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    ReplacementFile file;
    // The target is opened before the fault is installed, so the failure falls on the chosen call
    // and not on Open.
    ASSERT_OK(file.Open(target));
    {
      const test::FailingIo failing(folder.path(), c.call);
      const Status written = file.Write("new");
      // The failure may come from Write itself or only from Commit, and either is accepted. Commit
      // is not called once Write has failed.
      EXPECT_EQ(written.ok() ? file.Commit() : written, error::kWriteFailed);
    }
    EXPECT_EQ(file.failed_step(), c.step);
    EXPECT_EQ(file.ErrorText(), c.text + target + ": Input/output error.");
    EXPECT_EQ(test::ReadFile(target), "old");
    EXPECT_EQ(test::ListNames(folder.path()), "target");
  }
}

}  // namespace
}  // namespace vellumark
