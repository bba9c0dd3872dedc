/*
 * Writes lines with KeySchedule::WriteKeyLogLine and reads the file back to check their text, the
 * file's permissions and that writers on several threads do not mix their output. Calls with the
 * same path add to one file.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/tools.h"
#include "tls/handshake/key_schedule.h"

namespace vellumark {
namespace {

// One pair is the hex of one byte, so count is the length in bytes of the value expected.
std::string Repeat(std::string_view pair, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += pair;
  return out;
}

TEST(KeyLog, WritesTheNssFormatToAFileOnlyItsOwnerReads) {
  test::TempDir dir;
  const std::string path = dir.Path("keys.log");
  KeySchedule::WriteKeyLogLine(path, "CLIENT_RANDOM", std::string(32, '\x01'),
                               std::string(48, '\xab'));
  KeySchedule::WriteKeyLogLine(path, "EXPORTER_SECRET", std::string(32, '\x01'),
                               std::string(32, '\x0f'));
  EXPECT_EQ(dir.Read("keys.log"), "CLIENT_RANDOM " + Repeat("01", 32) + " " + Repeat("ab", 48) +
                                      "\nEXPORTER_SECRET " + Repeat("01", 32) + " " +
                                      Repeat("0f", 32) + "\n");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask 077 covers the permission bits of group and others; none may be set.
  EXPECT_EQ(info.st_mode & 077, 0u);

  // A folder that does not exist loses the line and nothing else.
  KeySchedule::WriteKeyLogLine(dir.Path("missing/keys.log"), "CLIENT_RANDOM", "r", "s");
  // Nothing is asserted for an empty path: the call just has to return.
  KeySchedule::WriteKeyLogLine("", "CLIENT_RANDOM", "r", "s");
}

TEST(KeyLog, KeepsTheLinesOfEnginesOnManyThreadsWhole) {
  test::TempDir dir;
  const std::string path = dir.Path("keys.log");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // t is copied because the loop changes it while the threads run; path is shared by reference
    // and outlives the joins.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        KeySchedule::WriteKeyLogLine(path, "CLIENT_TRAFFIC_SECRET_0",
                                     std::string(32, static_cast<char>(t)), std::string(48, 'k'));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::istringstream in(dir.Read("keys.log"));
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    // Label, space, 32 bytes in hex, space, 48 bytes in hex: 185 characters. Two lines run
    // together would have another length, and a lost one would lower the total of 8 * 200.
    ASSERT_EQ(line.size(), 23 + 1 + 64 + 1 + 96u) << line;
  }
  EXPECT_EQ(lines, 1600);
}

}  // namespace
}  // namespace vellumark
