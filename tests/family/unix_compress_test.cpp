#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "family/archive/archive_sink.h"
#include "family/archive/gzip_archive.h"
#include "family/archive/unix_compress_codec.h"
#include "family/errors.h"
#include "support/expect.h"
#include "support/peer_process.h"
#include "support/tools.h"

namespace vellumark {
namespace {

using test::TempDir;

/// Text-like data, so that codes keep growing in length through every width up to 16 bits.
std::string GrowingData(size_t size, uint32_t seed) {
  std::string data;
  uint32_t state = seed;
  while (data.size() < size) {
    state = state * 1664525 + 1013904223;
    data.push_back(static_cast<char>((state >> 24) % 3 == 0 ? 0 : 'a' + (state >> 20) % 23));
  }
  return data;
}

/// Where each code of LZW with a growing dictionary starts in `data`: each code is the longest
/// known string, which then becomes known with the next byte. A prefix of the data cut inside
/// the n-th code ends with a shorter, known, n-th code.
std::vector<size_t> CodeStarts(std::string_view data) {
  std::set<std::string_view> known;
  std::vector<size_t> starts;
  for (size_t at = 0; at < data.size();) {
    starts.push_back(at);
    size_t length = 1;
    while (at + length < data.size() && known.count(data.substr(at, length + 1))) ++length;
    if (at + length < data.size()) known.insert(data.substr(at, length + 1));
    at += length;
  }
  return starts;
}

/// Decodes in memory, as the archive reads a .Z held in memory.
Status Decode(std::string_view compressed, ByteString& out) {
  GzipArchive archive;
  archive.Init();
  ByteString input(compressed);
  MemorySink source(input);
  MemorySink destination(out);
  return UnixCompressCodec::Decode(source, destination, archive, "out");
}

ByteString Encode(std::string_view data) {
  GzipArchive archive;
  archive.Init();
  ByteString input(data);
  ByteString out;
  MemorySink source(input);
  MemorySink destination(out);
  EXPECT_OK(UnixCompressCodec::Encode(source, destination, archive));
  return out;
}

TEST(UnixCompress, DecodesCompressAtEveryMaximumWidth) {
  if (!test::HaveProgram("compress")) PEER_MISSING("ncompress missing");
  TempDir dir;
  const std::string data = GrowingData(600000, 1);
  dir.Write("data", data);
  // compress -b9 writes codes that neither its own uncompress nor gzip reads back, so the
  // narrowest width that can be checked against it is 10.
  for (int bits = 10; bits <= 16; ++bits) {
    SCOPED_TRACE(bits);
    ByteString out;
    ASSERT_OK(Decode(dir.Run("compress -c -b" + std::to_string(bits) + " < data"), out));
    EXPECT_TRUE(out.view() == data);
  }
}

TEST(UnixCompress, TakesCode256AsAStringWithoutBlockMode) {
  // 9-bit codes 'A', 'B' and 256, which is "AB" when 256 is no clear code.
  const std::string plain = test::FromHex("1f9d10 41840004");
  ByteString out;
  ASSERT_OK(Decode(plain, out));
  EXPECT_EQ(out, "ABAB");
  if (test::HaveProgram("gzip")) {
    TempDir dir;
    dir.Write("plain.Z", plain);
    EXPECT_EQ(dir.Run("gzip -dc < plain.Z"), "ABAB");
  }
}

TEST(UnixCompress, OutputPassesUncompressAndGzipAcrossEveryWidening) {
  if (!test::HaveProgram("compress") || !test::HaveProgram("gzip")) {
    PEER_MISSING("ncompress or gzip missing");
  }
  TempDir dir;
  const std::string data = GrowingData(1500000, 2);
  dir.Write("big.Z", Encode(data));
  EXPECT_EQ(dir.Run("uncompress -c < big.Z"), data);
  EXPECT_EQ(dir.Run("gzip -dc < big.Z"), data);

  // The lengths whose last codes fall just before, on and just after each widening: the
  // 257th, 769th and 1793rd code are the first of 10, 11 and 12 bits.
  const std::string random = GrowingData(20000, 3);
  dir.Run("mkdir cuts");
  int cuts = 0;
  const std::vector<size_t> starts = CodeStarts(random);
  std::set<size_t> lengths;
  for (const size_t widening : {256, 768, 1792}) {
    for (size_t code = widening - 1; code <= widening + 1; ++code) {
      lengths.insert(starts[code] + 1);  // the last code is one byte long
      lengths.insert(starts[code + 1]);  // the last code is whole
    }
  }
  for (const size_t length : lengths) {
    const std::string cut = random.substr(0, length);
    const ByteString encoded = Encode(cut);
    ByteString decoded;
    ASSERT_OK(Decode(encoded, decoded));
    ASSERT_TRUE(decoded.view() == cut) << length;
    dir.Write("cuts/" + std::to_string(length), cut);
    dir.Write("cuts/" + std::to_string(length) + ".Z", encoded);
    ++cuts;
  }
  EXPECT_EQ(dir.Run("cd cuts && for f in *.Z; do uncompress -c < $f | cmp -s - ${f%.Z} || "
                    "echo $f; gzip -dc < $f | cmp -s - ${f%.Z} || echo $f; done"),
            "");
  EXPECT_GE(cuts, 9);
}

TEST(UnixCompress, RefusesCorruptHeadersAndCodes) {
  const struct {
    const char* name;
    std::string input;
    const char* text;
  } kCases[] = {
      {"no magic", "\x1F", "Unable to read magic number."},
      {"wrong magic", "\x1F\x8B\x90", "Invalid input magic number."},
      {"no flags", "\x1F\x9D", "Unable to read header."},
      {"17 bits", "\x1F\x9D\x91", "Data compressed with maxBits > 16."},
      {"extension bit", "\x1F\x9D\xB0", "Header extension bit set."},
      {"bit 6", "\x1F\x9D\xD0", "Header bit 6 set."},
      {"8 bits", "\x1F\x9D\x88", "Data compressed with maxBits < 9."},
      // 9-bit codes 'A' then 300, far above the next free code 257.
      {"undefined code", test::FromHex("1f9d90 41 58 02"), "Invalid code in compressed data."},
      // A first code of 257 has no earlier string to repeat.
      {"KwKwK without a string", test::FromHex("1f9d90 01 03"), "Invalid code in compressed data."},
      // Clear codes and nothing else: uncompress calls it corrupt rather than empty.
      {"clear codes only", test::FromHex("1f9d90 0001 0000000000000000 0001"),
       "Invalid code in compressed data."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    GzipArchive archive;
    archive.Init();
    ByteString input(c.input);
    ByteString out;
    MemorySink source(input);
    MemorySink destination(out);
    EXPECT_EQ(UnixCompressCodec::Decode(source, destination, archive, "out"),
              error::kArchiveHeader);
    EXPECT_EQ(archive.last_error_text(), c.text);
  }
  if (test::HaveProgram("uncompress")) {
    TempDir dir;
    dir.Write("clear.Z", test::FromHex("1f9d90 0001 0000000000000000 0001"));
    EXPECT_NE(dir.Try("uncompress -c clear.Z").exit_code, 0);
  }
  // The same code after one string repeats it with its first byte: "A", then "AA".
  ByteString out;
  ASSERT_OK(Decode(test::FromHex("1f9d90 41 02 02"), out));
  EXPECT_EQ(out, "AAA");
}

TEST(UnixCompress, ArchiveCompressesAndExtractsFiles) {
  TempDir dir;
  const std::string data = GrowingData(100000, 4);
  GzipArchive writer;
  writer.Init();
  writer.set_method(GzipArchive::Method::kUnixCompress);
  ASSERT_OK(writer.SetArchiveFile(dir.Path("notes.txt.Z")));
  ASSERT_OK(writer.SetFileName(dir.Write("notes.txt", data)));
  ASSERT_OK(writer.Compress());
  GzipArchive reader;
  reader.Init();
  reader.set_method(GzipArchive::Method::kUnixCompress);
  ASSERT_OK(reader.SetArchiveFile(dir.Path("notes.txt.Z")));
  reader.SetExtractToPath(dir.Path("out"));
  ASSERT_OK(reader.Extract());
  EXPECT_EQ(dir.Read("out/notes.txt"), data);
  EXPECT_EQ(reader.Append(), error::kArchiveUnsupported);

  // A link in the target folder, dangling or not, is refused: nothing is written where it points.
  for (const bool dangling : {true, false}) {
    SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
    dir.Run("rm -rf x victim && mkdir x && ln -s ../victim x/notes.txt");
    if (!dangling) dir.Write("victim", "keep me");
    reader.SetExtractToPath(dir.Path("x"));
    EXPECT_EQ(reader.Extract(), error::kArchiveWrite);
    EXPECT_EQ(reader.last_error_text(), "Unable to open file for writing: Cannot write file " +
                                            dir.Path("x/notes.txt") +
                                            ": it is a symbolic link, which is not followed.");
    EXPECT_EQ(dir.Try("test -e victim").exit_code == 0, !dangling);
    if (!dangling) {
      EXPECT_EQ(dir.Read("victim"), "keep me");
    }
  }
}

}  // namespace
}  // namespace vellumark
