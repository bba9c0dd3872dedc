/*
 * Tests the codec streams, which share one interface for reading and writing over files, memory,
 * strings and a caller's stream, and the filter streams that deflate or inflate on the way to or
 * from another stream. Reads return a count, with zero at the end, and a failure is asked for
 * afterwards through TakePendingError; writes return their status directly. In the Open calls
 * here, a third argument of true means binary and false means text mode, where line ends are
 * converted.
 */
#include "family/streams/codec_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "family/errors.h"
#include "family/streams/file_codec_stream.h"
#include "family/streams/source_codec_stream.h"
#include "support/disk_faults.h"
#include "support/expect.h"

namespace vellumark {
namespace {

using test::TempDir;

/// Reads every line with a buffer of `max` bytes.
std::vector<std::string> Lines(CodecStream& stream, size_t max = 1024) {
  std::vector<std::string> lines;
  std::string buffer(max, '\0');
  // Each piece is copied out by its count, since the buffer is reused by the next call. A count of
  // zero ends the loop without telling the end from a failure, so a caller that cares asks
  // TakePendingError next.
  for (size_t count; (count = stream.ReadLine({buffer.data(), max})) > 0;) {
    lines.emplace_back(buffer.data(), count);
  }
  return lines;
}

TEST(FileCodecStream, WritesNumberedPartFiles) {
  TempDir dir;
  int counter = 0;
  {
    // The stream keeps the part number in the caller's `counter`. The last argument selects the
    // file extension: across these tests 0 gives .UUE, 1 gives .B64 and 2 gives .Q_P.
    FileCodecStream out(&counter, false, 1);
    ASSERT_OK(out.Open(dir.Path("out???.txt"), CodecOpenMode::kWrite, true, 0));
    ASSERT_OK(out.Write("first"));
    ASSERT_OK(out.NextPart());
    ASSERT_OK(out.Write("second"));
    EXPECT_EQ(out.bytes_processed(), 6);  // the bytes of the current part
    ASSERT_OK(out.NextPart());
    ASSERT_OK(out.Write("third"));
    EXPECT_OK(out.Close());
  }
  // Parts count from 0, so two NextPart calls leave the third part's number, 2.
  EXPECT_EQ(counter, 2);
  EXPECT_EQ(dir.Read("out000.B64"), "first");
  EXPECT_EQ(dir.Read("out001.B64"), "second");
  EXPECT_EQ(dir.Read("out002.B64"), "third");
}

TEST(FileCodecStream, ReadsASeriesOfPartsAsOneText) {
  TempDir dir;
  dir.Write("in00.UUE", "one\r\ntwo ");
  dir.Write("in01.UUE", "continued\r\n");
  dir.Write("in02.UUE", "last");
  int counter = 0;
  FileCodecStream in(&counter, false, 0);
  ASSERT_OK(in.Open(dir.Path("in??"), CodecOpenMode::kRead, false, 0));
  // The size is that of all parts as they lie on disk, carriage returns included: "one\r\ntwo "
  // has 9 bytes, "continued\r\n" 11 and "last" 4.
  EXPECT_EQ(in.GetSize(), 9 + 11 + 4);
  // A part's end is no line end: "two " from the first file joins "continued" from the second.
  // Text mode turns each CR LF into a single line feed.
  EXPECT_EQ(Lines(in), (std::vector<std::string>{"one\n", "two continued\n", "last"}));
  EXPECT_OK(in.TakePendingError());
}

TEST(FileCodecStream, NameWithPercentSignsIsNoFormat) {
  TempDir dir;
  int counter = 0;
  {
    FileCodecStream out(&counter, false, 2);
    // Only the question mark may change, here to the digit 0; the percent signs must reach the
    // file name exactly as written, and a name without an extension gets the codec's appended.
    ASSERT_OK(out.Open(dir.Path("a%s%n%%?"), CodecOpenMode::kWrite, true, 0));
    ASSERT_OK(out.Write("x"));
    ASSERT_OK(out.Close());
  }
  EXPECT_EQ(dir.Read("a%s%n%%0.Q_P"), "x");
}

TEST(FileCodecStream, RefusesToOverwriteUnlessAllowed) {
  TempDir dir;
  {
    FileCodecStream out(nullptr, false, 1);
    EXPECT_OK(out.Open(dir.Path("new"), CodecOpenMode::kWrite, true, 0));
  }
  dir.Write("old", "keep");
  FileCodecStream refused(nullptr, false, 1);
  // The second constructor argument is the permission to overwrite. Without it, opening an
  // existing file for writing must fail and leave its content alone, while a new name opens as
  // usual.
  EXPECT_EQ(refused.Open(dir.Path("old"), CodecOpenMode::kWrite, true, 0), error::kCodecFileExists);
  EXPECT_EQ(dir.Read("old"), "keep");
  FileCodecStream allowed(nullptr, true, 1);
  EXPECT_OK(allowed.Open(dir.Path("old"), CodecOpenMode::kWrite, true, 0));
  FileCodecStream missing(nullptr, false, 1);
  EXPECT_EQ(missing.Open(dir.Path("none"), CodecOpenMode::kRead, true, 0), error::kCodecCannotOpen);
  FileCodecStream long_name(nullptr, false, 1);
  // A name of 1024 characters gets an error of its own, distinct from the one for a file that does
  // not exist.
  EXPECT_EQ(long_name.Open(std::string(1024, 'n'), CodecOpenMode::kRead, true, 0),
            error::kCodecNameTooLong);
  FileCodecStream no_parts(nullptr, true, 1);
  ASSERT_OK(no_parts.Open(dir.Path("single"), CodecOpenMode::kWrite, true, 0));
  // A name without question marks and a null counter make a single file, so there is no next part
  // to go to.
  EXPECT_EQ(no_parts.NextPart(), error::kCodecNoMoreParts);
}

TEST(FileCodecStream, TextModeConvertsLineEndsBothWays) {
  TempDir dir;
  {
    FileCodecStream out(nullptr, false, 1);
    ASSERT_OK(out.Open(dir.Path("text"), CodecOpenMode::kWrite, false, 0));
    ASSERT_OK(out.Write("a\nb\n"));
    ASSERT_OK(out.Close());
  }
  EXPECT_EQ(dir.Read("text"), "a\r\nb\r\n");
  // A stream that goes without Close leaves the name as it was.
  {
    FileCodecStream out(nullptr, true, 1);
    ASSERT_OK(out.Open(dir.Path("text"), CodecOpenMode::kWrite, false, 0));
    // This stream may overwrite, but it is destroyed before Close. The old content must survive,
    // and the folder listing below shows that no partly written file stays beside it.
    ASSERT_OK(out.Write("half"));
  }
  EXPECT_EQ(dir.Read("text"), "a\r\nb\r\n");
  EXPECT_EQ(test::ListNames(dir.path()), "text");
  // In text mode the byte 1A ends the text, so it must not appear as a third line.
  dir.Write("dos", "x\r\ny\r\n\x1A");
  FileCodecStream in(nullptr, false, 1);
  ASSERT_OK(in.Open(dir.Path("dos"), CodecOpenMode::kRead, false, 0));
  EXPECT_EQ(Lines(in), (std::vector<std::string>{"x\n", "y\n"}));
}

TEST(CodecStreams, LongLinesArriveInPiecesWithinTheBuffer) {
  TempDir dir;
  // With a buffer of 1024 the first line comes as 1024, 1024 and 3000 - 2048 = 952 letters, the
  // last with its line feed, and "tail" makes the fourth piece.
  const std::string line = std::string(3000, 'q') + "\n" + "tail";
  dir.Write("long", line);
  FileCodecStream file(nullptr, false, 1);
  ASSERT_OK(file.Open(dir.Path("long"), CodecOpenMode::kRead, true, 0));
  MemoryCodecStream memory(line);
  ByteString text(line);
  StringCodecStream string(text);
  // Each wrapping stream gets a caller's stream of its own, because reading through one moves the
  // position of the stream below.
  MemoryStream caller{ByteString(line)};
  SourceCodecStream source(&caller, false);
  MemoryStream caller2{ByteString(line)};
  LookaheadCodecStream lookahead(&caller2, false);
  for (CodecStream* stream :
       std::initializer_list<CodecStream*>{&file, &memory, &string, &source, &lookahead}) {
    const auto pieces = Lines(*stream, 1024);
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].size(), 1024u);
    EXPECT_EQ(pieces[2], std::string(952, 'q') + "\n");
    EXPECT_EQ(pieces[3], "tail");  // a last line without a line feed
  }
}

TEST(MemoryCodecStream, TextModeLineFeedNeedsRoomForBoth) {
  ByteString out;
  // A line feed is written as CR LF and so needs two bytes: "ab" plus both fills the limit of 4
  // exactly.
  MemoryCodecStream two_left(out, 4);
  ASSERT_OK(two_left.Open("", CodecOpenMode::kWrite, false, 0));
  ASSERT_OK(two_left.Write("ab"));
  EXPECT_OK(two_left.PutChar('\n'));
  EXPECT_EQ(out, "ab\r\n");

  ByteString full;
  MemoryCodecStream one_left(full, 3);
  ASSERT_OK(one_left.Open("", CodecOpenMode::kWrite, false, 0));
  ASSERT_OK(one_left.Write("ab"));
  // With one byte left, neither half of the pair may be written, or the output would end in a lone
  // carriage return. The error is returned and also stays pending until it is taken.
  EXPECT_EQ(one_left.PutChar('\n'), error::kCodecOutputFull);
  EXPECT_EQ(one_left.TakePendingError(), error::kCodecOutputFull);
  EXPECT_EQ(full, "ab");

  ByteString grown;
  MemoryCodecStream unbounded(grown, MemoryCodecStream::kUnbounded);
  ASSERT_OK(unbounded.Write(std::string(100000, '\x80')));
  EXPECT_EQ(grown.size(), 100000u);
}

// Collects the reported percentages. The callback receives its owner as a ConfigurableObject, so
// the record derives from it; the downcast holds only while the registered owner really is a
// ProgressRecord.
struct ProgressRecord : ConfigurableObject {
  static void Callback(ConfigurableObject* owner, int percent) {
    static_cast<ProgressRecord*>(owner)->seen.push_back(percent);
  }
  std::vector<int> seen;
};

TEST(CodecStreams, ProgressStepsFollowTheQuarters) {
  ProgressRecord record;
  const std::string data(400, 'x');
  MemoryCodecStream in(data, {ProgressRecord::Callback, &record, 25});
  std::vector<char> buffer(100);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(in.Read(buffer), 100u);
  // Each read takes 100 of 400 bytes, one step of 25 percent. The 0 is reported as well, so four
  // reads leave five entries.
  EXPECT_EQ(record.seen, (std::vector<int>{0, 25, 50, 75, 100}));
}

TEST(SourceCodecStream, GivesBackWhatItReadAhead) {
  MemoryStream caller{ByteString("first\nsecond\n")};
  {
    SourceCodecStream source(&caller, false);
    EXPECT_EQ(Lines(source, 1024).size(), 2u);
  }
  // The first block read the caller's stream to its end, so the position goes back before the
  // second block.
  caller.Seek(0, SeekOrigin::kBegin);
  {
    SourceCodecStream source(&caller, false);
    char line[16];
    // "first\n" is 6 bytes, though the 16-byte buffer had room for all 13. Once the source is
    // gone, the caller must stand right after that line, with the 7 bytes of "second\n" still to
    // read.
    EXPECT_EQ(source.ReadLine(line), 6u);
  }
  char rest[16];
  EXPECT_EQ(caller.Read(rest), 7);
  EXPECT_EQ(std::string(rest, 7), "second\n");
}

TEST(FilterStreams, DeflateAndInflateInTheFramingOfTheirFormat) {
  TempDir dir;
  std::string data;
  for (int i = 0; i < 200000; ++i) data.push_back(static_cast<char>(i * 7 % 251));
  dir.Write("data", data);
  // Python's zlib chooses the framing by its window bits, as RFC 1950, 1951 and 1952 name them.
  const struct {
    int format;
    const char* wbits;
  } kCases[] = {{1, "-15"}, {2, "15"}, {3, "31"}, {0, "-15"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.format);
    DeflateFilterStream deflate(std::make_unique<MemoryCodecStream>(data), c.format);
    std::string compressed;
    std::vector<char> buffer(1000);
    // Here the filter is read from: each read draws plain bytes from the memory stream and hands
    // on compressed ones. Since zero also ends a failed read, the pending error is checked next.
    for (size_t count; (count = deflate.Read(buffer)) > 0;) compressed.append(buffer.data(), count);
    EXPECT_OK(deflate.TakePendingError());
    dir.Write("z", compressed);
    // The final assertion in the script holds only if the output is one complete stream with
    // nothing after it.
    EXPECT_EQ(dir.Python(std::string("import sys, zlib\n"
                                     "z = open('z', 'rb').read()\n"
                                     "d = zlib.decompressobj(") +
                         c.wbits +
                         ")\n"
                         "sys.stdout.buffer.write(d.decompress(z) + d.flush())\n"
                         "assert d.eof and not d.unused_data\n"),
              data);
    if (c.format == 3) {
      // RFC 1952 2.3.1: no flags, the time of the compression, no extra flags and the system
      // unknown (255); Python's gzip module takes it whole.
      EXPECT_EQ(dir.Python("import gzip, struct, time\n"
                           "z = open('z', 'rb').read()\n"
                           "flags, mtime, xfl, os = struct.unpack('<BIBB', z[3:10])\n"
                           "whole = gzip.decompress(z) == open('data', 'rb').read()\n"
                           "print(flags, abs(time.time() - mtime) < 600, xfl, os, whole)\n"),
                "0 True 0 255 True\n");
    }

    ByteString restored;
    InflateFilterStream inflate(std::make_unique<StringCodecStream>(restored), c.format);
    // The opposite direction: compressed bytes are written in, and the plain ones go to the
    // wrapped string stream. Close comes before the comparison so that nothing is still held back.
    ASSERT_OK(inflate.Write(dir.Python(std::string("import sys, zlib\n"
                                                   "c = zlib.compressobj(6, zlib.DEFLATED, ") +
                                       c.wbits +
                                       ")\n"
                                       "data = open('data', 'rb').read()\n"
                                       "sys.stdout.buffer.write(c.compress(data) + c.flush())\n")));
    ASSERT_OK(inflate.Close());
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 200,000-byte strings.
    EXPECT_TRUE(restored.view() == data);
  }
}

TEST(FilterStreams, InflateNamesWhatItCouldNotDecode) {
  // zlib's own stream of "hello": header 78 9C, then the deflate data.
  const std::string good("\x78\x9C\xCB\x48\xCD\xC9\xC9\x07\x00\x06\x2C\x02\x15", 13);
  // A zlib header, read as a big-endian number, must be a multiple of 31: 78 9C is 30876 = 31 *
  // 996, while 78 9D leaves a remainder of 1. The broken data begins with FF, whose low bits name
  // the reserved block type 3, which no decoder accepts.
  const struct {
    const char* name;
    int format;
    std::string input;
    Status expected;
    const char* text;
  } kCases[] = {
      {"a header that is no zlib header", 2, "\x78\x9Dxxxx", error::kCompressedHeader,
       "Invalid file header."},
      {"deflate data that is broken", 2, good.substr(0, 2) + "\xFF\xFF\xFF\xFF",
       error::kCompressedData, "Error decoding compressed data."},
      {"a zlib stream where gzip is due", 3, good, error::kCompressedHeader,
       "Invalid file header."},
      {"raw deflate data that is broken", 1, "\xFF\xFF\xFF\xFF", error::kCompressedData,
       "Error decoding compressed data."},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    ByteString restored;
    InflateFilterStream inflate(std::make_unique<StringCodecStream>(restored), row.format);
    // Write accepts the bad input without complaint; the failure shows in the status of Flush, and
    // error_text() then gives its wording.
    ASSERT_OK(inflate.Write(row.input));
    EXPECT_EQ(inflate.Flush(), row.expected);
    EXPECT_EQ(inflate.error_text(), row.text);
  }
}

}  // namespace
}  // namespace vellumark
