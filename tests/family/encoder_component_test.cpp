/*
 * Drives EncoderComponent as its callers do: set public fields, call Process with a direction,
 * then read the result fields, the status and the error text. Data comes from and goes to memory
 * fields, files, series of part files or a caller's streams, and the tests cover how these choices
 * interact with the format. Fields keep their values between calls, so a test that reuses a
 * component has to replace whatever the previous call left behind. The file tests work in
 * temporary directories and also check what is on disk after a refusal.
 */
#include "family/encoder/encoder_component.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "family/errors.h"
#include "support/expect.h"

namespace vellumark {
namespace {

using test::TempDir;

// Encodes from memory under the given format. Other fields stay as the test set them, so options
// such as `encode_hash` carry over from one call to the next.
Status Encode(EncoderComponent& encoder, int format, std::string_view data) {
  encoder.format = format;
  encoder.decoded_data.Assign(data);
  return encoder.Process(EncoderComponent::kEncode);
}

TEST(EncoderComponent, DirectionsAndFormatsOutsideTheTable) {
  EncoderComponent encoder;
  // A leftover text shows that Process clears it. An unknown direction counts as success and does
  // nothing more, whereas an unknown format is an error.
  encoder.SetErrorText("old");
  EXPECT_OK(encoder.Process(3));
  EXPECT_EQ(encoder.last_error_text(), "");
  encoder.format = 17;
  EXPECT_EQ(encoder.Process(EncoderComponent::kEncode), error::kCodecNoFormat);
  // Digests and MACs are one-way, so decoding is refused by number and by text.
  for (const int format : {EncoderComponent::kMd5, EncoderComponent::kSha1, EncoderComponent::kHmac,
                           EncoderComponent::kSha256}) {
    encoder.format = format;
    EXPECT_EQ(encoder.Process(EncoderComponent::kDecode), error::kCodecNoDecoding);
    EXPECT_EQ(encoder.last_error_text(), "The current format does not support decoding.");
  }
  encoder.format = EncoderComponent::kUtf8;
  encoder.encoded_data.Assign("text");
  // Decoding this format succeeds but yields nothing: the earlier content is cleared, and "text"
  // is not copied over.
  encoder.decoded_data.Assign("left alone");
  EXPECT_OK(encoder.Process(EncoderComponent::kDecode));
  EXPECT_EQ(encoder.decoded_data, "");
}

TEST(EncoderComponent, DigestsAsHexadecimalText) {
  EncoderComponent encoder;
  encoder.encode_hash = true;
  ASSERT_OK(Encode(encoder, EncoderComponent::kSha1, "abc"));
  EXPECT_EQ(encoder.encoded_data, "a9993e364706816aba3e25717850c26c9cd0d89d");
  encoder.uppercase_hex = true;
  ASSERT_OK(Encode(encoder, EncoderComponent::kSha1, "abc"));
  EXPECT_EQ(encoder.encoded_data, "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

TEST(EncoderComponent, HmacAlgorithmNamesTheLength) {
  EncoderComponent encoder;
  encoder.hmac_key.Assign("key");
  // The number after the slash is a length in bits: 128 bits cut the MAC to 16 bytes, while the
  // plain name gives all 32.
  ASSERT_OK(encoder.DoConfig("HMACAlgorithm=SHA-256/128"));
  ASSERT_OK(Encode(encoder, EncoderComponent::kHmac, "data"));
  EXPECT_EQ(encoder.encoded_data.size(), 16u);
  encoder.hmac_algorithm.Assign("SHA-256");
  ASSERT_OK(Encode(encoder, EncoderComponent::kHmac, "data"));
  EXPECT_EQ(encoder.encoded_data.size(), 32u);
  // Algorithm names are case-sensitive. The bad name is stored without complaint and refused only
  // when Process uses it.
  encoder.hmac_algorithm.Assign("sha-256");
  EXPECT_EQ(Encode(encoder, EncoderComponent::kHmac, "data"), error::kHmacAlgorithm);
  EXPECT_EQ(encoder.last_error_text(), "Invalid HMACAlgorithm.");
}

TEST(EncoderComponent, SettingsAnswerInTheirOwnWords) {
  EncoderComponent encoder;
  const struct {
    const char* statement;
    const char* query;
    const char* answer;
  } kCases[] = {
      {"MaxFileSize=0x10", "MaxFileSize", "16"},
      {"MaxFileSize=4294967297", "MaxFileSize", "1"},
      {"EncodeHash=no", "EncodeHash", "False"},
      {"UseModifiedUTF7=yes", "usemodifiedutf7", "1"},
      {"Base64LineBreak=0", "Base64LineBreak", "0"},
      {"URLUnreservedChars=/:", "URLUnreservedChars", "/:"},
      {"HMACKey=0x00ff", "HMACKey", "0x00ff"},
  };
  // Each row sets a value and then asks for it by name alone; names match in any case. Numbers are
  // kept in 32 bits, so 4294967297 (2^32 + 1) answers 1. Boolean answers differ by setting,
  // "False" here and "1" there, and a key is returned as typed, not decoded.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.statement);
    ASSERT_OK(encoder.DoConfig(c.statement));
    ASSERT_OK(encoder.DoConfig(c.query));
    EXPECT_EQ(encoder.config_answer(), c.answer);
  }
  EXPECT_NE(encoder.DoConfig("NoSuchSetting=1"), Status::Ok());
}

TEST(EncoderComponent, InMemoryTargetsGrowPastTheirEstimate) {
  // Quoted-printable triples every byte from 128: more than the first reservation.
  EncoderComponent encoder;
  const std::string data(40000, '\xE9');
  ASSERT_OK(Encode(encoder, EncoderComponent::kQuotedPrintable, data));
  // 40,000 bytes become 120,000 characters of escapes, and the soft breaks come on top.
  EXPECT_GT(encoder.encoded_data.size(), 3 * data.size());
  encoder.max_file_size = 1000;
  ASSERT_OK(Encode(encoder, EncoderComponent::kBase64, data));
  // A part size has no meaning for a target in memory. Process resets the field to 0 instead of
  // failing, so the caller has to set it again before writing files.
  EXPECT_EQ(encoder.max_file_size, 0);
  encoder.format = EncoderComponent::kQuotedPrintable;
  ASSERT_OK(Encode(encoder, EncoderComponent::kQuotedPrintable, data));
  // Decodes what the call before left in `encoded_data`, so the order of these two calls matters.
  ASSERT_OK(encoder.Process(EncoderComponent::kDecode));
  EXPECT_EQ(encoder.decoded_data.view(), data);
}

TEST(EncoderComponent, UUencodeNamesTheFileByItsLastPart) {
  TempDir dir;
  EncoderComponent encoder;
  encoder.format = EncoderComponent::kUUencode;
  encoder.decoded_file.Assign(dir.Write("data.bin", std::string("\0\1\2", 3)));
  ASSERT_OK(encoder.Process(EncoderComponent::kEncode));
  // Encoding a file fills in `file_name` from the last component of its path, and the begin line
  // uses that name.
  EXPECT_EQ(encoder.file_name, "data.bin");
  EXPECT_TRUE(encoder.encoded_data.StartsWith("begin 644 data.bin\r\n"));

  // Back into memory: the name of the begin line is kept, the bytes go to DecodedData.
  const ByteString encoded = encoder.encoded_data;
  EncoderComponent decoder;
  decoder.format = EncoderComponent::kUUencode;
  decoder.encoded_data = encoded;
  ASSERT_OK(decoder.Process(EncoderComponent::kDecode));
  EXPECT_EQ(decoder.decoded_data.view(), std::string("\0\1\2", 3));
  // With no target named, the bytes stay in memory, yet `decoded_file` receives the name from the
  // begin line. A second run must therefore set the field again, as the folder case below does.
  EXPECT_EQ(decoder.decoded_file, "data.bin");
  EXPECT_EQ(decoder.file_name, "data.bin");

  // Into a folder: the file of that name inside it.
  test::TempDir out;
  // The trailing "/" marks a folder. Afterwards the field holds the full path of the file that was
  // written.
  decoder.decoded_file.Assign(out.path() + "/");
  decoder.encoded_data = encoded;
  ASSERT_OK(decoder.Process(EncoderComponent::kDecode));
  EXPECT_EQ(decoder.decoded_file.view(), out.Path("data.bin"));
  EXPECT_EQ(out.Read("data.bin"), std::string("\0\1\2", 3));
}

TEST(EncoderComponent, EncodedFileSeriesRoundTrip) {
  TempDir dir;
  std::string data;
  for (int i = 0; i < 20000; ++i) data.push_back(static_cast<char>(i * 31 % 256));
  EncoderComponent encoder;
  encoder.format = EncoderComponent::kBase64;
  encoder.decoded_data.Assign(data);
  encoder.encoded_file.Assign(dir.Path("out??.txt"));
  encoder.max_file_size = 10000;
  ASSERT_OK(encoder.Process(EncoderComponent::kEncode));
  // The counter starts at 0, so 2 means three parts. 20,000 bytes give 26,668 digits and 370 line
  // breaks, 27,408 bytes in all, which needs three files of at most 10,000.
  EXPECT_EQ(encoder.part_counter(), 2);
  EXPECT_EQ(test::ListFiles(dir.path(), ".B64").size(), 3u);

  EncoderComponent decoder;
  decoder.format = EncoderComponent::kBase64;
  decoder.encoded_file.Assign(dir.Path("out??"));
  ASSERT_OK(decoder.Process(EncoderComponent::kDecode));
  EXPECT_EQ(decoder.decoded_data.view(), data);

  // A part lost from the middle is an error, not the end of the data.
  dir.Run("mv out01.B64 lost");
  EncoderComponent gap;
  gap.format = EncoderComponent::kBase64;
  gap.encoded_file.Assign(dir.Path("out??"));
  // Part 02 still exists, so the gap at 01 is seen as a loss. Ending quietly there would return
  // truncated data as a success.
  EXPECT_EQ(gap.Process(EncoderComponent::kDecode), error::kCodecCannotOpen);
  dir.Run("mv lost out01.B64");

  // Without "?" in the name, the first full part ends the work.
  EncoderComponent single;
  single.format = EncoderComponent::kBase64;
  single.decoded_data.Assign(data);
  single.encoded_file.Assign(dir.Path("single.b64"));
  single.max_file_size = 10000;
  EXPECT_EQ(single.Process(EncoderComponent::kEncode), error::kCodecNoMoreParts);
  EXPECT_EQ(single.last_error_text(), "There are no more files where to read from or write to");
}

TEST(EncoderComponent, UUencodePartsFrameEachFile) {
  TempDir dir;
  EncoderComponent encoder;
  encoder.format = EncoderComponent::kUUencode;
  encoder.decoded_data.Assign(std::string(5000, 'u'));
  encoder.file_name.Assign("u.txt");
  encoder.encoded_file.Assign(dir.Path("u?"));
  encoder.max_file_size = 3000;
  // 5,000 bytes make 112 data lines, nearly all of 63 bytes with their line ends. That is about
  // 7,000 bytes, or three parts once each has given up room for its frame.
  ASSERT_OK(encoder.Process(EncoderComponent::kEncode));
  const std::string first = dir.Read("u0.UUE");
  // Only the first part has the begin line and only the last has "end", but each part carries both
  // frame lines, with the total already known when the first is written.
  EXPECT_TRUE(first.starts_with("------------ Part 1 of 3 ------------\r\nbegin 644 u.txt\r\n"));
  EXPECT_TRUE(first.ends_with("-------- End of part 1 of 3 --------\r\n"));
  EXPECT_TRUE(dir.Read("u2.UUE").ends_with("end\r\n-------- End of part 3 of 3 --------\r\n"));
  // Read back under the defaults: the frame lines are not data.
  EncoderComponent decoder;
  decoder.format = EncoderComponent::kUUencode;
  decoder.encoded_file.Assign(dir.Path("u?"));
  decoder.decoded_file.Assign(dir.Path("back.txt"));
  ASSERT_OK(decoder.Process(EncoderComponent::kDecode));
  EXPECT_EQ(dir.Read("back.txt"), std::string(5000, 'u'));
  // A size that leaves no room for the frame still splits line by line, without dividing by 0.
  encoder.max_file_size = 244;
  // The parts of the first run are still in the directory under the same names, so this run has to
  // be allowed to replace them.
  encoder.overwrite = true;
  encoder.decoded_data.Assign("short");
  EXPECT_OK(encoder.Process(EncoderComponent::kEncode));
}

/// A caller's stream that takes no bytes.
struct FullStream : MemoryStream {
  // Reports failure for any input, whatever its length, so the first write already fails.
  int64_t Write(std::string_view) override { return -1; }
};

TEST(EncoderComponent, CallersStreamsBothWays) {
  const std::string data("stream\0data\r\nwith NUL", 21);
  MemoryStream input{ByteString(data)};
  MemoryStream encoded;
  EncoderComponent encoder;
  encoder.format = EncoderComponent::kBase64;
  // The streams take the place of the data and file fields on both sides. The component holds
  // plain pointers, so the streams must live until Process returns.
  encoder.input_stream = &input;
  encoder.output_stream = &encoded;
  ASSERT_OK(encoder.Process(EncoderComponent::kEncode));
  EXPECT_EQ(encoded.data().view(), "c3RyZWFtAGRhdGENCndpdGggTlVM");

  // Takes the encoded bytes over as the next source. Both pointers are then replaced, or the
  // decoder would read the used-up input and write into the old target.
  MemoryStream back_in{encoded.TakeData()};
  MemoryStream decoded;
  encoder.input_stream = &back_in;
  encoder.output_stream = &decoded;
  ASSERT_OK(encoder.Process(EncoderComponent::kDecode));
  EXPECT_EQ(decoded.data().view(), data);

  // A stream that refuses the output is a failure, not a success with nothing written.
  MemoryStream again{ByteString(data)};
  FullStream full;
  encoder.input_stream = &again;
  encoder.output_stream = &full;
  // The error has to come from the stream's answer: the encoding itself succeeds.
  EXPECT_EQ(encoder.Process(EncoderComponent::kEncode), error::kCodecWriteFailed);
  EXPECT_EQ(encoder.last_error_text(), "Can't write to file");
}

TEST(EncoderComponent, RefusesToWriteOverItsSource) {
  TempDir dir;
  const std::string data("\0binary\xff", 8);
  const std::string uu = "begin 644 self.uue\r\n&8FEN87)Y\r\n`\r\nend\r\n";
  const std::string source = dir.Write("source.bin", data);
  const std::string encoded = dir.Write("self.uue", uu);
  // The hard link and the symbolic link give the source other names. Comparing path strings would
  // miss them, so the cases need a check of the file's identity.
  ASSERT_EQ(link(source.c_str(), dir.Path("hard.bin").c_str()), 0);
  ASSERT_EQ(symlink(source.c_str(), dir.Path("soft.bin").c_str()), 0);
  // `decoded_file` is the source when encoding and the target when decoding, so the two paths swap
  // roles with the direction.
  const struct {
    int direction;
    int format;
    std::string decoded_file, encoded_file;
  } cases[] = {
      {EncoderComponent::kEncode, EncoderComponent::kBase64, source, source},
      {EncoderComponent::kEncode, EncoderComponent::kHex, source, dir.Path("./source.bin")},
      {EncoderComponent::kEncode, EncoderComponent::kHex, source, dir.Path("hard.bin")},
      {EncoderComponent::kDecode, EncoderComponent::kHex, dir.Path("soft.bin"), source},
      // UUdecode into a folder names the file by the begin line, which names the input itself.
      {EncoderComponent::kDecode, EncoderComponent::kUUencode, dir.path() + "/", encoded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.decoded_file + " " + c.encoded_file);
    EncoderComponent encoder;
    // Set so that the refusal cannot come from the ordinary rule against replacing an existing
    // file.
    encoder.overwrite = true;
    encoder.format = c.format;
    encoder.decoded_file.Assign(c.decoded_file);
    encoder.encoded_file.Assign(c.encoded_file);
    EXPECT_EQ(encoder.Process(c.direction), error::kCodecSameFile);
    EXPECT_EQ(encoder.last_error_text(), "The output file is the input file.");
    // Both files must be intact afterwards, which requires the check to come before the target is
    // opened and emptied.
    EXPECT_EQ(dir.Read("source.bin"), data);
    EXPECT_EQ(dir.Read("self.uue"), uu);
  }
}

TEST(EncoderComponent, UUdecodeWritesNoLinkThatTheBeginLineNames) {
  TempDir dir;
  // The link is dangling: seen from "out" it points to "victim" in the directory above, which does
  // not exist. Opening it for writing in the usual way would create that file.
  dir.Run("mkdir out && ln -s ../victim out/note.txt");
  // Permission to overwrite covers the file itself, not a link in its place, so both settings must
  // fail.
  for (const bool overwrite : {false, true}) {
    SCOPED_TRACE(overwrite ? "overwrite" : "no overwrite");
    EncoderComponent decoder;
    decoder.format = EncoderComponent::kUUencode;
    decoder.overwrite = overwrite;
    decoder.encoded_data.Assign("begin 644 note.txt\r\n&8FEN87)Y\r\n`\r\nend\r\n");
    decoder.decoded_file.Assign(dir.Path("out") + "/");
    EXPECT_FALSE(decoder.Process(EncoderComponent::kDecode).ok());
    // `test -e` fails when the path is absent, so a nonzero code means that nothing was written
    // through the link.
    EXPECT_NE(dir.Try("test -e victim").exit_code, 0);
  }
}

TEST(EncoderComponent, YencDecodesIntoAFolderUnderTheNameOfItsHeader) {
  TempDir dir;
  dir.Run("mkdir folder slashed && ln -s ../victim slashed/linked.txt");
  // "hello" in yEnc: every byte plus 42.
  const auto yenc = [](std::string_view name) {
    return "=ybegin line=128 size=5 name=" + std::string(name) + "\r\n\x92\x8f\x96\x96\x99\r\n" +
           "=yend size=5 crc32=3610a686\r\n";
  };
  // An existing directory counts as a folder even without a trailing separator, and the separator
  // is then added. Folders in the header's name are dropped, whichever slash they use. The name
  // ".." leaves nothing usable, so `decoded_file` keeps the folder as given.
  const struct {
    const char* name;
    std::string header_name;
    std::string target;
    Status expected;
    /// The decoded file afterwards, and where "hello" is.
    std::string decoded_file;
  } kCases[] = {
      {"a plain name into a folder with a separator", "plain.txt", "folder/", Status::Ok(),
       "folder/plain.txt"},
      {"into a folder named without one", "other.txt", "folder", Status::Ok(), "folder/other.txt"},
      {"a name with folders of '/'", "up/../deep/name.bin", "folder/", Status::Ok(),
       "folder/name.bin"},
      {"a name with folders of '\\'", "c:\\dir\\win.bin", "folder/", Status::Ok(),
       "folder/win.bin"},
      {"no name to take", "..", "folder/", error::kCodecNoEncodedFileName, "folder/"},
      {"a link in the folder", "linked.txt", "slashed/", error::kCodecCannotCreate,
       "slashed/linked.txt"},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.name);
    EncoderComponent decoder;
    decoder.format = EncoderComponent::kYenc;
    decoder.encoded_data.Assign(yenc(row.header_name));
    decoder.decoded_file.Assign(dir.Path(row.target));
    EXPECT_EQ(decoder.Process(EncoderComponent::kDecode), row.expected);
    // Checked on failure too: in the row with the link, the field already names the refused file,
    // so a caller can see which target could not be created.
    EXPECT_EQ(decoder.decoded_file, dir.Path(row.decoded_file));
    if (row.expected.ok()) {
      EXPECT_EQ(dir.Read(row.decoded_file), "hello");
    }
  }
  EXPECT_NE(dir.Try("test -e victim").exit_code, 0);

  // Into memory, the name is the header's last component too.
  EncoderComponent decoder;
  decoder.format = EncoderComponent::kYenc;
  decoder.encoded_data.Assign(yenc("a/b/c.txt"));
  ASSERT_OK(decoder.Process(EncoderComponent::kDecode));
  EXPECT_EQ(decoder.decoded_file, "c.txt");
  EXPECT_EQ(decoder.decoded_data, "hello");
}

// Records each percentage in order of arrival, so a test can look at the first and the last
// report.
struct ProgressEvents : EncoderEventSink {
  void Progress(int percent) override { seen.push_back(percent); }
  std::vector<int> seen;
};

TEST(EncoderComponent, ReportsProgressOfTheSource) {
  EncoderComponent encoder;
  ProgressEvents events;
  encoder.set_events(&events);
  encoder.progress_step = 50;
  ASSERT_OK(Encode(encoder, EncoderComponent::kHex, std::string(5000, 'h')));
  ASSERT_FALSE(events.seen.empty());
  // Only the two ends are fixed: a report of 0 comes first and 100 last. What arrives between them
  // depends on the step and on how the source is read, so it is left open.
  EXPECT_EQ(events.seen.front(), 0);
  EXPECT_EQ(events.seen.back(), 100);
}

}  // namespace
}  // namespace vellumark
