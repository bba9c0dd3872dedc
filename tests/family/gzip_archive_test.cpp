/*
 * Compares gzip archives written and read here with what the gzip and pigz programs make of them,
 * then checks the parts by themselves. Helpers produce repeatable sample data and run one
 * compression or extraction on a new GzipArchive: Init first, then method, events, archive and
 * input or target, and the operation last. Many tests damage a good archive at a known offset and
 * look at the status and at the files left on disk. The last ones cover event and stream output,
 * the bounds of the memory sink and the exact header bytes.
 */
#include "family/archive/gzip_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>
#include <zlib.h>

#include <string>

#include "core/file_system.h"
#include "family/archive/archive_sink.h"
#include "family/errors.h"
#include "support/expect.h"
#include "support/peer_process.h"
#include "support/tools.h"

namespace vellumark {
namespace {

using test::TempDir;

/// Binary data with NUL bytes and enough repetition for the codecs to find.
std::string SampleData(size_t size, uint32_t seed = 1) {
  std::string data;
  data.reserve(size);
  uint32_t state = seed;
  while (data.size() < size) {
    state = state * 1103515245 + 12345;
    // Takes the upper half of the state, because the low bits of such a generator repeat after
    // short periods.
    const uint32_t pick = state >> 16;
    if (pick % 5 == 0) {
      // The explicit 20 counts 19 characters and the NUL; without it, append would stop before the
      // NUL.
      data.append("the quick brown fox\0", 20);
    } else {
      data.push_back(static_cast<char>(pick % 7 == 0 ? 0 : pick));
    }
  }
  // The last phrase can overshoot by up to 19 bytes, so the excess is cut off.
  data.resize(size);
  return data;
}

/// Records what a host would hear, and answers as told.
struct Recorder : ArchiveEventSink {
  void BeginFile(int index, bool& /*skip*/) override { begun.push_back(index); }
  // ignore is the host's answer: set to true, it lets the archive carry on after the reported
  // error.
  void Error(std::string_view description, int code, int, std::string_view, bool& ignore) override {
    errors.push_back(std::to_string(code) + " " + std::string(description));
    ignore = ignore_errors;
  }
  std::vector<int> begun;
  std::vector<std::string> errors;
  bool ignore_errors = false;
};

bool NeedTools(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (!test::HaveProgram(name)) return false;
  }
  return true;
}

#define REQUIRE_TOOLS(...) \
  if (!NeedTools({__VA_ARGS__})) PEER_MISSING("compression tools missing")

Status CompressFile(const std::string& input, const std::string& archive,
                    GzipArchive::Method method = GzipArchive::Method::kGzip) {
  GzipArchive gzip;
  gzip.Init();
  gzip.set_method(method);
  VM_TRY(gzip.SetArchiveFile(archive));
  VM_TRY(gzip.SetFileName(input));
  return gzip.Compress();
}

// events may stay null, in which case no host is asked and an error simply comes back as the
// status.
Status ExtractFile(const std::string& archive, const std::string& folder,
                   GzipArchive::Method method = GzipArchive::Method::kGzip,
                   ArchiveEventSink* events = nullptr) {
  GzipArchive gzip;
  gzip.Init();
  gzip.set_method(method);
  gzip.set_events(events);
  VM_TRY(gzip.SetArchiveFile(archive));
  gzip.SetExtractToPath(folder);
  return gzip.Extract();
}

TEST(GzipArchive, OutputPassesGzipWithNameAndTimeInSummerTime) {
  REQUIRE_TOOLS("gzip");
  // A zone with summer time makes a mix-up of local time and UTC visible as a shift in the file's
  // time.
  const test::ScopedTimeZone zone("Europe/Berlin");
  TempDir dir;
  const std::string data = SampleData(200000);
  const std::string input = dir.Write("report.bin", data);
  // 2024-07-15 12:00:00 UTC, when Berlin keeps summer time.
  const time_t july = 1721044800;
  const utimbuf times{july, july};
  ASSERT_EQ(utime(input.c_str(), &times), 0);
  ASSERT_OK(CompressFile(input, dir.Path("out.gz")));

  EXPECT_EQ(dir.Try("gzip -t out.gz").exit_code, 0);
  // The copy is called other.gz and -N restores the stored name, so report.bin can come from
  // nowhere but the header.
  dir.Run("mkdir n && cp out.gz n/other.gz && cd n && gzip -dN other.gz");
  EXPECT_EQ(dir.Read("n/report.bin"), data);
  struct stat info {};
  ASSERT_EQ(stat(dir.Path("n/report.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, july);
}

TEST(GzipArchive, ExtractsGzipMembersWithTheirNameAndTime) {
  REQUIRE_TOOLS("gzip");
  const test::ScopedTimeZone zone("Europe/Berlin");
  TempDir dir;
  const std::string data = SampleData(70000, 2);
  dir.Write("a.txt", data);
  dir.Run("touch -d '2024-07-15 12:00:00 UTC' a.txt && gzip -N a.txt");
  ASSERT_OK(ExtractFile(dir.Path("a.txt.gz"), dir.Path("x")));
  EXPECT_EQ(dir.Read("x/a.txt"), data);
  struct stat info {};
  ASSERT_EQ(stat(dir.Path("x/a.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1721044800);
}

TEST(GzipArchive, ExtractsConcatenatedAndPigzMembers) {
  REQUIRE_TOOLS("gzip", "pigz");
  TempDir dir;
  const std::string first = SampleData(50000, 3);
  const std::string second = SampleData(300000, 4);
  dir.Write("one", first);
  dir.Write("two", second);
  dir.Run("gzip -nc one > one.gz && pigz -c two > two.gz && cat one.gz two.gz > both.gz");
  ASSERT_OK(ExtractFile(dir.Path("both.gz"), dir.Path("x")));
  // gzip -n stores no name: the first member is named after the archive, the second by pigz.
  EXPECT_EQ(dir.Read("x/both"), first);
  EXPECT_EQ(dir.Read("x/two"), second);
}

TEST(GzipArchive, RefusesAFlippedCrcAndTrailingBytes) {
  REQUIRE_TOOLS("gzip");
  TempDir dir;
  dir.Write("data", SampleData(5000, 5));
  dir.Run("gzip -c data > good.gz");
  std::string archive = dir.Read("good.gz");
  std::string flipped = archive;
  // A gzip member ends with a 4-byte CRC-32 and a 4-byte size, so this flips one bit in the first
  // CRC byte and leaves the data intact.
  flipped[flipped.size() - 8] ^= 0x01;
  dir.Write("bad.gz", flipped);
  EXPECT_EQ(ExtractFile(dir.Path("bad.gz"), dir.Path("x")), error::kArchiveCrc);

  dir.Write("tail.gz", archive + "stray bytes");
  Recorder host;
  EXPECT_EQ(ExtractFile(dir.Path("tail.gz"), dir.Path("y"), GzipArchive::Method::kGzip, &host),
            error::kArchiveTrailingData);
  // Trailing bytes are reported after the member has been written, so the file is complete
  // although Extract failed.
  EXPECT_EQ(dir.Read("y/data"), dir.Read("data"));
  // The same error is still reported, but the host's answer turns the result into OK.
  host.ignore_errors = true;
  EXPECT_OK(ExtractFile(dir.Path("tail.gz"), dir.Path("z"), GzipArchive::Method::kGzip, &host));
  EXPECT_EQ(host.errors.back(), "154 Trailing garbage data detected.");

  dir.Write("junk.gz", "stray bytes" + archive);
  EXPECT_EQ(ExtractFile(dir.Path("junk.gz"), dir.Path("w")), error::kArchiveHeader);
}

/// A member with FHCRC set, built from RFC 1952 2.3.1: the low 16 bits of the CRC-32 of the header.
std::string MemberWithHeaderCrc(const std::string& deflated_member) {
  std::string header = test::FromHex("1f8b0802 00000000 00ff");
  const uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(header.data()), static_cast<uInt>(header.size())));
  // Gzip stores numbers low byte first, so the two CRC bytes land at offsets 10 and 11.
  header.push_back(static_cast<char>(crc & 0xFF));
  header.push_back(static_cast<char>(crc >> 8 & 0xFF));
  // The deflate data and trailer of a gzip -n member start after its 10-byte header.
  return header + deflated_member.substr(10);
}

TEST(GzipArchive, RefusesDamagedMembersAsGzipDoes) {
  REQUIRE_TOOLS("gzip");
  TempDir dir;
  dir.Write("data", SampleData(40000, 6));
  dir.Run("gzip -nc data > good.gz");
  const std::string good = dir.Read("good.gz");
  const std::string with_crc = MemberWithHeaderCrc(good);
  std::string wrong_size = good;
  // The size is stored low byte first, so its last byte is the highest: the flip turns 40000 into
  // 40000 + 16777216 = 16817216.
  wrong_size.back() ^= 0x01;
  std::string wrong_header_crc = with_crc;
  wrong_header_crc[10] ^= 0x01;
  const struct {
    const char* name;
    std::string archive;
  } kCases[] = {
      {"whole", good},
      {"cut after the header", good.substr(0, 10)},
      {"cut inside the deflate data", good.substr(0, good.size() / 2)},
      {"no trailer", good.substr(0, good.size() - 8)},
      {"short trailer", good.substr(0, good.size() - 3)},
      {"wrong ISIZE", wrong_size},
      {"header CRC", with_crc},
      {"wrong header CRC", wrong_header_crc},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    dir.Write("case.gz", c.archive);
    // The installed gzip decides what is right for each case, so the table needs no expected
    // results.
    const bool gzip_accepts = dir.Try("gzip -t case.gz").exit_code == 0;
    // Removes the previous case's output, which could otherwise pass for this one's or be in its
    // way.
    dir.Run("rm -rf out");
    const Status status = ExtractFile(dir.Path("case.gz"), dir.Path("out"));
    EXPECT_EQ(status.ok(), gzip_accepts) << status.code();
    if (gzip_accepts) {
      // None of these members stores a name, so the output is named after case.gz.
      EXPECT_EQ(dir.Read("out/case"), dir.Read("data"));
    }
  }
}

TEST(GzipArchive, KeepsNamesFromTheArchiveInsideTheTargetFolder) {
  REQUIRE_TOOLS("gzip");
  TempDir dir;
  dir.Write("note.txt", "member one");
  dir.Run(
      "gzip -Nc note.txt > one.gz && echo 'member two' > note.txt && gzip -Nc note.txt > two.gz"
      " && cat one.gz two.gz > both.gz");

  // A link in the target folder, dangling or not, is refused: nothing is written where it points.
  for (const bool dangling : {true, false}) {
    SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
    // The link's target is taken from x, so it means victim in the test folder, and writing
    // through the link would create or replace that file.
    dir.Run("rm -rf x victim && mkdir x && ln -s ../victim x/note.txt");
    if (!dangling) dir.Write("victim", "keep me");
    EXPECT_EQ(ExtractFile(dir.Path("one.gz"), dir.Path("x")), error::kArchiveWrite);
    // victim has to exist exactly when the test made it: the dangling round must not create it,
    // and the other must not remove it.
    EXPECT_EQ(dir.Try("test -e victim").exit_code == 0, !dangling);
    if (!dangling) {
      EXPECT_EQ(dir.Read("victim"), "keep me");
    }
  }

  // Two members of one name: both are kept, the second numbered as unnamed members are.
  ASSERT_OK(ExtractFile(dir.Path("both.gz"), dir.Path("y")));
  EXPECT_EQ(dir.Read("y/note.txt"), "member one");
  EXPECT_EQ(dir.Read("y/note.txt.1"), "member two\n");

  // A member named as its own archive, extracted beside it, would empty it.
  dir.Run(
      "mkdir z && cp one.gz z/self && printf 'self' > self && gzip -Nc self > z/self.gz"
      " && cd z && mv self.gz self");
  const std::string archive = dir.Read("z/self");
  // The archive is the file z/self and its member is called self, so the output path is the
  // archive being read. It has to fail before the file is opened for writing, as that would cut it
  // to nothing.
  EXPECT_EQ(ExtractFile(dir.Path("z/self"), dir.Path("z")), error::kArchiveWrite);
  EXPECT_EQ(dir.Read("z/self"), archive);
}

TEST(GzipArchive, AppendKeepsEarlierMembers) {
  REQUIRE_TOOLS("gzip");
  TempDir dir;
  const std::string first = SampleData(40000, 6);
  const std::string second = SampleData(30000, 7);
  ASSERT_OK(CompressFile(dir.Write("first", first), dir.Path("both.gz")));
  GzipArchive gzip;
  gzip.Init();
  ASSERT_OK(gzip.SetArchiveFile(dir.Path("both.gz")));
  ASSERT_OK(gzip.SetFileName(dir.Write("second", second)));
  ASSERT_OK(gzip.Append());
  // gzip -dc writes the members one after another, so both inputs joined prove that the first one
  // survived.
  EXPECT_EQ(dir.Run("gzip -dc both.gz"), first + second);
}

TEST(GzipArchive, RefusesToCompressAnArchiveIntoItselfAndLeavesItWhole) {
  TempDir dir;
  const std::string data = SampleData(1000, 8);
  const std::string path = dir.Write("self.gz", data);
  for (const bool append : {false, true}) {
    GzipArchive gzip;
    gzip.Init();
    ASSERT_OK(gzip.SetArchiveFile(path));
    ASSERT_OK(gzip.SetFileName(path));
    // The refusal has to come before the output is opened: Compress would otherwise lose the
    // input, and Append would read what it writes.
    EXPECT_EQ(append ? gzip.Append() : gzip.Compress(), error::kArchiveWrite);
    EXPECT_EQ(gzip.last_error_text(), "File cannot be compressed to itself.");
    EXPECT_EQ(dir.Read("self.gz"), data);
  }
}

TEST(GzipArchive, RoundTripsMemoryDataAndNamesMembersSafely) {
  TempDir dir;
  const std::string data = SampleData(100000, 9);
  GzipArchive writer;
  writer.Init();
  ASSERT_OK(writer.SetArchiveFile(dir.Path("mem.gz")));
  writer.SetDataToCompress(data);
  ASSERT_OK(writer.SetHeaderFileName("C:../../evil/name.bin"));
  ASSERT_OK(writer.Compress());

  GzipArchive reader;
  reader.Init();
  ASSERT_OK(reader.SetArchiveData(dir.Read("mem.gz")));
  reader.SetExtractToPath(dir.Path("out"));
  ASSERT_OK(reader.Extract());
  // The drive prefix goes on writing, the folders on reading.
  EXPECT_EQ(reader.header_file_name(), "../../evil/name.bin");
  EXPECT_EQ(dir.Read("out/name.bin"), data);
  // A setting's name without "=" asks for its value, which config_answer then returns.
  ASSERT_OK(reader.DoConfig("FileDecompressedSize"));
  EXPECT_EQ(reader.config_answer(), std::to_string(data.size()));
}

/// Keeps what the archive hands to its progress events.
struct Collector : ArchiveEventSink {
  Status Progress(std::string_view data, std::string_view, int64_t, int) override {
    produced.append(data);
    return Status::Ok();
  }
  std::string produced;
};

TEST(GzipArchive, StreamsThroughEventsAndCallerStreams) {
  TempDir dir;
  const std::string data = SampleData(60000, 10);
  Collector host;
  GzipArchive events;
  events.Init();
  events.set_events(&host);
  // Sends the archive's bytes to Progress, which is why neither an archive file nor an output
  // stream is set.
  ASSERT_OK(events.DoConfig("WriteToProgressEvent=true"));
  events.SetDataToCompress(data);
  ASSERT_OK(events.Compress());
  // Without any name, the member is called ".zipped".
  EXPECT_EQ(host.produced.substr(3, 1), "\x08");
  // Offset 3 holds the flags, where 08 announces a name. The name follows the 10-byte header:
  // seven characters and the closing NUL make 8 bytes.
  EXPECT_EQ(host.produced.substr(10, 8), std::string(".zipped\0", 8));
  dir.Write("events.gz", host.produced);
  EXPECT_EQ(dir.Run("gzip -dc events.gz"), data);

  MemoryStream output;
  GzipArchive writer;
  writer.Init();
  writer.set_output_stream(&output);
  writer.SetDataToCompress(data);
  ASSERT_OK(writer.Compress());
  MemoryStream input(output.data());
  GzipArchive reader;
  reader.Init();
  reader.set_archive_input_stream(&input);
  reader.SetExtractToPath(dir.Path("out"));
  ASSERT_OK(reader.Extract());
  EXPECT_EQ(dir.Read("out/.zipped"), data);
  // This is a different setter from set_archive_input_stream, which has just worked with the same
  // stream; this one is refused for gzip.
  EXPECT_EQ(reader.SetInputStream(&input), error::kArchiveUnsupported);
}

TEST(ArchiveSinks, MemorySinkKeepsItsBounds) {
  ByteString data("0123456789");
  MemorySink sink(data);
  EXPECT_EQ(sink.SeekEnd(-8), 2);
  // Ten bytes have offsets 0 to 9, so 10 is refused and the position stays at 2, where SeekEnd put
  // it (10 - 8).
  EXPECT_EQ(sink.SeekSet(10), -1);
  EXPECT_EQ(sink.Tell(), 2);
  EXPECT_EQ(sink.SeekSet(8), 8);
  char buffer[3];
  // From offset 8 only two bytes are left for a buffer of three. The read fails as a whole and
  // doesn't move the position.
  EXPECT_EQ(sink.Read(buffer), error::kShortRead);
  EXPECT_EQ(sink.Tell(), 8);
  EXPECT_EQ(sink.SeekSet(2), 2);
  // Writing is accepted only at the end of the data, and the position is 2.
  EXPECT_EQ(sink.Write("x"), error::kSinkNotAtEnd);
  // Reads "2345", bytes 32 33 34 35, low byte first. It also shows that the refused write left
  // position and data alone.
  EXPECT_EQ(sink.ReadUInt32LE(), 0x35343332u);
  ByteString empty;
  MemorySink end(empty);
  EXPECT_EQ(end.ReadUInt32LE(), 0u);
}

TEST(ArchiveSinks, BuildsTheGzipHeaderOfRfc1952) {
  ByteString header;
  DeflateSink::BuildGzipHeader("", "", 0, header);
  EXPECT_EQ(test::ToHex(header), "1f8b08000000000000ff");
  header.Clear();
  // The time is given in milliseconds and stored in seconds: 1721044800999 becomes 1721044800, or
  // 0x66950f40, written as 40 0f 95 66. Flags 18 join 08 for the name and 10 for the comment, and
  // each text ends with a NUL.
  DeflateSink::BuildGzipHeader("a", "b", 1721044800999, header);
  EXPECT_EQ(test::ToHex(header), "1f8b0818400f956600ff61006200");
}

}  // namespace
}  // namespace vellumark
