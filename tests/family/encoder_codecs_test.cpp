/*
 * Feeds small inputs to the static EncoderCodecs functions and compares the returned status and
 * the written bytes with literals, with Python's output, or with a file the test builds itself.
 * Most tests wrap a codec and its fixed options in a lambda of type Codec and hand it to Code,
 * which supplies an in-memory source and a growing target. The last two tests build their streams
 * directly, because they need a target that fills up or a real file with a part limit. Tests share
 * no mutable state, so they can run in any order.
 */
#include "family/encoder/encoder_codecs.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>

#include "family/errors.h"
#include "family/streams/file_codec_stream.h"
#include "support/expect.h"

namespace vellumark {
namespace {

using test::TempDir;
using Codec = std::function<Status(CodecStream&, CodecStream&)>;

// Holds what one codec run returned and what it wrote. The output is filled in on failure too, so
// a test can check that a refused call wrote nothing.
struct Coded {
  Status status;
  std::string out;
};

/// Runs a codec from `input` in memory into a growing string, both binary unless `text_input`.
Coded Code(const Codec& codec, std::string_view input, bool text_input = false) {
  MemoryCodecStream in(input);
  // The flag belongs to the source only. It matters to codecs that treat line ends specially:
  // QPDecode turns a bare "\n" of a text source into "\r\n" in its output.
  in.set_binary(!text_input);
  ByteString out;
  MemoryCodecStream target(out, MemoryCodecStream::kUnbounded);
  const Status status = codec(in, target);
  // The bytes are copied out of the local buffer, since the view would dangle once this function
  // returns.
  return {status, std::string(out.view())};
}

// The 0 is the part size, which switches splitting off, and the last flag selects the URL
// alphabet. Tests that need either one build their own call.
const Codec kBase64Encode = [](CodecStream& in, CodecStream& out) {
  return EncoderCodecs::Base64Encode(in, out, 0, true, true, false);
};

// Numbers 1 to 28 have a text. The neighbours 0 and 29 must give an empty string, which pins both
// ends of the lookup.
TEST(EncoderCodecs, ErrorTextsCoverTheTable) {
  EXPECT_EQ(EncoderCodecs::ErrorText(1), "Short uuencoded file");
  EXPECT_EQ(EncoderCodecs::ErrorText(17), "There are no more files where to read from or write to");
  EXPECT_EQ(EncoderCodecs::ErrorText(26), "Invalid character in base64 data.");
  EXPECT_EQ(EncoderCodecs::ErrorText(0), "");
  EXPECT_EQ(EncoderCodecs::ErrorText(27), "The output file is the input file.");
  EXPECT_EQ(EncoderCodecs::ErrorText(28),
            "Invalid quoted-printable data: an '=' is followed by neither two hexadecimal digits "
            "nor the end of its line.");
  EXPECT_EQ(EncoderCodecs::ErrorText(29), "");
}

// A data line starts with its byte count plus 32, so 3 bytes give "#" (35). The 24 bits of "Cat"
// split into 16, 54, 5 and 52, and adding 32 to each gives "0V%T". A count of zero is written as a
// back-quote, not as a space.
TEST(UUEncode, WritesBeginDataAndEndLines) {
  const Codec encode = [](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::UUEncode(in, out, "cat.txt", "644", 0, 0);
  };
  // "Cat" is the classic example: 0x43 0x61 0x74 gives "0V%T".
  EXPECT_EQ(Code(encode, "Cat").out, "begin 644 cat.txt\r\n#0V%T\r\n`\r\nend\r\n");
  const Codec unnamed = [](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::UUEncode(in, out, "", "644", 0, 0);
  };
  // The name is checked before the begin line goes out, so a refusal leaves the target empty.
  const Coded refused = Code(unnamed, "Cat");
  EXPECT_EQ(refused.status, error::kCodecNoFileName);
  EXPECT_EQ(refused.out, "");
}

// Adds to Coded the values that UUDecode hands back through its parameters: the target name, the
// bare name from the begin line, and the mode as text.
struct UuDecoded {
  Status status;
  std::string out;
  ByteString decoded_file;
  ByteString file_name;
  ShortString mode;
};

// `decoded_file` works in both directions: the caller may pass a folder such as "out/", and the
// codec replaces it with the full target name. The input is always read as text here.
UuDecoded UuDecode(std::string_view input, std::string_view decoded_file = "",
                   bool check_lines = false) {
  UuDecoded result;
  result.decoded_file.Assign(decoded_file);
  // Captures by reference, because the codec writes straight into `result`. The lambda runs inside
  // this function only, while `result` is alive.
  const Codec decode = [&](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::UUDecode(in, out, &result.decoded_file, &result.file_name, check_lines,
                                   result.mode, false);
  };
  const Coded coded = Code(decode, input, true);
  result.status = coded.status;
  result.out = coded.out;
  return result;
}

TEST(UUDecode, EndsAsThePartSays) {
  // The status depends on how far the input got. Nothing at all is fine, text without a begin line
  // is kCodecNoBegin, a stop right after that line is kCodecShortUuencode, and a stop after the
  // back-quote line is kCodecNoEnd.
  const struct {
    const char* name;
    const char* input;
    Status status;
  } kCases[] = {
      {"empty input", "", Status::Ok()},
      {"no begin line", "hello\nworld\n", error::kCodecNoBegin},
      {"begin line and nothing", "begin 644 a\n", error::kCodecShortUuencode},
      {"back-quote line and nothing", "begin 644 a\n#0V%T\n`\n", error::kCodecNoEnd},
      {"complete", "begin 644 a\n#0V%T\n`\nend\n", Status::Ok()},
      {"begin line without a name", "begin \n`\nend\n", Status::Ok()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UuDecode(c.input).status, c.status);
  }
  // Lines before "begin" are skipped. The mode stays text, so its leading zero survives, and the
  // "\r" of the line end must not become part of the file name.
  const UuDecoded done = UuDecode("junk\nbegin 0755 cat.txt\r\n#0V%T\r\n`\r\nend\r\n");
  EXPECT_EQ(done.out, "Cat");
  EXPECT_EQ(done.mode, "0755");
  EXPECT_EQ(done.file_name, "cat.txt");
  EXPECT_EQ(done.decoded_file, "cat.txt");
}

TEST(UUDecode, KeepsOnlyTheFileNameOfTheBeginLine) {
  // Both "/" and "\" count as separators on every platform, even mixed as in "dir/sub\x". Only
  // what follows the last one is joined to the folder, so a name in the data cannot lead out of
  // "out/".
  for (const char* name : {"../../x", "/etc/x", "..\\..\\x", "dir/sub\\x"}) {
    SCOPED_TRACE(name);
    const UuDecoded into_folder =
        UuDecode(std::string("begin 644 ") + name + "\n#0V%T\n`\nend\n", "out/");
    EXPECT_EQ(into_folder.decoded_file, "out/x");
    EXPECT_EQ(into_folder.file_name, "x");
  }
}

TEST(UUDecode, CheckedLinesSkipNoiseAndEndAtEnd) {
  // With checking on, a line is data only if its length fits its count. The "t" of the noise line
  // stands for (116 - 32) mod 64 = 20 bytes, which need 28 characters, but 17 follow. The "end"
  // line closes the data here without a back-quote line before it.
  const std::string input =
      "begin 644 a\n"
      "#0V%T\n"
      "this line is noise\n"  // wrong length for its count
      "#0V%T\n"
      "end\n";
  EXPECT_EQ(UuDecode(input, "", true).out, "CatCat");
  EXPECT_OK(UuDecode(input, "", true).status);
}

TEST(Base64Encode, LinesPaddingAndUrlForm) {
  // The bits of 0xFF padded to twelve are 111111 110000, digits 63 and 48, or "/w" plus padding.
  // The URL form writes digit 63 as "_" and leaves the padding out.
  EXPECT_EQ(Code(kBase64Encode, "\xFF").out, "/w==");
  const Codec url = [](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::Base64Encode(in, out, 0, true, true, true);
  };
  EXPECT_EQ(Code(url, "\xFF").out, "_w");
  // A line holds 54 bytes as 72 digits, so 108 bytes fill exactly two lines. The break stands
  // between lines only: none follows the last one.
  const std::string two_lines = Code(kBase64Encode, std::string(108, '\0')).out;
  EXPECT_EQ(two_lines, std::string(72, 'A') + "\r\n" + std::string(72, 'A'));
  // Blocks of many lines are written at once: the line breaks must not depend on them.
  const std::string many = Code(kBase64Encode, std::string(54 * 2000 + 1, 'x')).out;
  // 2,000 full lines take 72 digits and 2 break bytes each, and the one byte left over becomes a
  // padded group of 4.
  EXPECT_EQ(many.size(), 2000 * 74 + 4);
  // After 1,025 lines and the 1,024 breaks between them, the next two bytes must be the 1,025th
  // break.
  EXPECT_EQ(many.substr(72 * 1025 + 2 * 1024, 2), "\r\n");
}

TEST(Base64Decode, StrictRefusesForeignBytesAndLenientSkipsThem) {
  // The third argument makes foreign characters an error instead of skipping them, and the fourth
  // selects the URL alphabet.
  const Codec strict = [](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::Base64Decode(in, out, true, false);
  };
  const Codec lenient = [](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::Base64Decode(in, out, false, false);
  };
  EXPECT_EQ(Code(strict, "QU*JD\r\n").status, error::kCodecBase64Character);
  EXPECT_EQ(Code(lenient, "QU*JD\r\n").out, "ABC");
  // Spaces, tabs and line ends pass even in strict mode, and so does padding after a group that is
  // already complete: "REVG" gives "DEF" without needing the "==".
  EXPECT_EQ(Code(strict, "  QUJD\tREVG==\r\n").out, "ABCDEF");
  // Groups run across lines; two and three digits at the end give one and two bytes.
  EXPECT_EQ(Code(lenient, "QU\nJD\nRA").out, "ABCD");
  EXPECT_EQ(Code(lenient, "QUI=").out, "AB");
  const Codec url = [](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::Base64Decode(in, out, true, true);
  };
  EXPECT_EQ(Code(url, "_w").out, "\xFF");
  // In the URL alphabet digit 63 is "_", so the "/" of the standard alphabet is a foreign
  // character and strict mode refuses it.
  EXPECT_EQ(Code(url, "/w").status, error::kCodecBase64Character);
}

TEST(Base64Decode, ReadsGroupsAcrossReadsOfLongLines) {
  std::string data;
  // The product stays below 2^31 for every i, so there is no signed overflow, and the cast keeps
  // its low 8 bits after the shift. 30,000 bytes are a multiple of 3, so the 40,000 digits need no
  // padding.
  for (int i = 0; i < 30000; ++i) data += static_cast<char>(i * 7919 >> 3);
  const std::string encoded = TempDir().Python(
      "import base64, sys; sys.stdout.buffer.write(base64.b64encode(sys.stdin.buffer.read()))",
      data);
  const Codec strict = [](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::Base64Decode(in, out, true, false);
  };
  // The first four widths are not multiples of 4, so groups straddle the line breaks as well as
  // the decoder's reads. The last width puts all 40,000 digits on one line.
  for (const size_t width :
       {size_t{1021}, size_t{1022}, size_t{1023}, size_t{1025}, encoded.size()}) {
    SCOPED_TRACE(width);
    std::string lines;
    for (size_t at = 0; at < encoded.size(); at += width)
      lines += encoded.substr(at, width) + "\r\n";
    const Coded decoded = Code(strict, lines);
    EXPECT_OK(decoded.status);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 30,000 bytes.
    EXPECT_TRUE(decoded.out == data);
  }
}

TEST(Base32, EncodesGroupsAndDecodesBothAlphabets) {
  // The flag swaps the alphabet and nothing else. "f" is 01100 11000 in groups of five bits,
  // digits 12 and 24: "MY" in the standard alphabet and "CO" in the hex one, where A stands for
  // 10.
  for (const bool hex : {false, true}) {
    SCOPED_TRACE(hex);
    const Codec encode = [hex](CodecStream& in, CodecStream& out) {
      return EncoderCodecs::Base32Encode(in, out, 0, hex);
    };
    const Codec decode = [hex](CodecStream& in, CodecStream& out) {
      return EncoderCodecs::Base32Decode(in, out, hex);
    };
    // RFC 4648 section 10.
    EXPECT_EQ(Code(encode, "f").out, hex ? "CO======" : "MY======");
    EXPECT_EQ(Code(encode, "foobar").out, hex ? "CPNMUOJ1E8======" : "MZXW6YTBOI======");
    // Lengths 1 to 6 cover each remainder modulo 5, and with it each possible amount of padding:
    // 6, 4, 3, 1 and 0 signs.
    for (const char* text : {"f", "fo", "foo", "foob", "fooba", "foobar"}) {
      EXPECT_EQ(Code(decode, Code(encode, text).out).out, text);
    }
  }
}

TEST(QPEncode, EscapesAndBreaksLines) {
  const Codec encode = [](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::QPEncode(in, out, 0);
  };
  EXPECT_EQ(Code(encode, "a=b").out, "a=3Db");
  // A blank before a line end or at the end of the data is escaped, as it could get lost in
  // transport. The blank inside a line would stay as it is.
  EXPECT_EQ(Code(encode, "end \r\nnext ").out, "end=20\r\nnext=20");
  // A line may have 76 characters including the "=" of a soft break, which leaves 75 for data.
  EXPECT_EQ(Code(encode, std::string(100, 'x')).out,
            std::string(75, 'x') + "=\r\n" + std::string(25, 'x'));
  // An escape is never split. After 74 characters "=E9" would end in column 77, so the whole
  // escape moves to the next line.
  EXPECT_EQ(Code(encode, std::string(74, 'x') + "\xE9").out, std::string(74, 'x') + "=\r\n=E9");
}

TEST(QPDecode, EscapesSoftBreaksAndBadEscapes) {
  const Codec strict = [](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::QPDecode(in, out, false);
  };
  const Codec keep = [](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::QPDecode(in, out, true);
  };
  // The soft break joins its two lines, while the bare "\n" after "lait" comes out as "\r\n". The
  // last line had no line end and gets none.
  EXPECT_EQ(Code(strict, "caf=C3=A9 =\nau lait\nend", true).out, "caf\xC3\xA9 au lait\r\nend");
  // The second "=" is a soft break and disappears with its line end. The first then meets the "E9"
  // of the next line, so an escape can run across a soft break.
  EXPECT_EQ(Code(strict, "split ==\nE9 here", true).out, "split \xE9 here");
  // Blanks between a soft break's "=" and the line's end are a relay's (RFC 2045 6.7 (3)).
  EXPECT_EQ(Code(strict, "soft = \t\r\nbreak =  \nend =  ", true).out, "soft break end ");
  // A carriage return without a line feed is ordinary data, also at the very end of the input.
  EXPECT_EQ(Code(strict, "lone\rCR\r", true).out, "lone\rCR\r");
  const struct {
    const char* text;
    const char* kept;
  } kBad[] = {
      {"a=zzb", "a=zzb"}, {"a=4zb", "a=4zb"},       {"2 = 1 + 1", "2 = 1 + 1"},
      {"end=4", "end=4"}, {"x=\ry\n", "x=\ry\r\n"}, {"==x", "==x"},
  };
  // Each text fails in strict mode. With the last argument true, the bad escape is copied as it
  // stands and decoding goes on, so the "\n" of the fifth row still becomes "\r\n".
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Code(strict, c.text, true).status, error::kCodecQpEscape);
    EXPECT_EQ(Code(keep, c.text, true).out, c.kept);
  }
}

TEST(QPDecode, DecodesLinesOfAnyLengthAsPythonDoes) {
  // Escapes and soft breaks at every place around the reads of 1,023 bytes, and lines that end
  // there.
  std::string text;
  for (size_t at = 1018; at < 1028; ++at) {
    // "=41" slides from offset 1,018 to 1,027, across the read boundary at 1,023. The filler
    // shrinks by as much as `at` grows, which keeps "=C3=A9" at offset 2,043 on every pass.
    text += std::string(at, 'a') + "=41" + std::string(2040 - at, 'b') + "=C3=A9\r\n";
    // The soft break moves across the same boundary and joins this line to the next, whose hard
    // line end moves too.
    text += std::string(at, 'c') + "=\r\n";
    text += std::string(at, 'd') + "\r\n";
  }
  const std::string expected = TempDir().Python(
      "import binascii, sys; sys.stdout.buffer.write(binascii.a2b_qp(sys.stdin.buffer.read()))",
      text);
  const Codec decode = [](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::QPDecode(in, out, false);
  };
  // The lines already end in "\r\n", so reading them as text or as binary must give the same
  // bytes.
  for (const bool text_input : {true, false}) {
    SCOPED_TRACE(text_input);
    const Coded decoded = Code(decode, text, text_input);
    EXPECT_OK(decoded.status);
    EXPECT_TRUE(decoded.out == expected);
  }
}

TEST(URLCodecs, EscapeAndUnescape) {
  // The last argument lists characters to leave unescaped. A space is escaped even when listed,
  // and "~" passes without being listed.
  const Codec encode = [](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::URLEncode(in, out, " /!");
  };
  EXPECT_EQ(Code(encode, "a b/c!~\xE9").out, "a%20b/c!~%E9");
  const Codec plain = [](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::URLEncode(in, out, "");
  };
  EXPECT_EQ(Code(plain, "a/b").out, "a%2Fb");
  const Codec decode = [](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::URLDecode(in, out);
  };
  // "+" becomes a space, and the line break inside "%4\n1" is skipped, which leaves %41, an "A".
  // An escape without two hexadecimal digits loses only its "%": "%zz" gives "zz" and the final
  // "%4" gives "4".
  EXPECT_EQ(Code(decode, "a+b%2Fc%4\n1%zz+%4").out, "a b/cAzz 4");
}

TEST(YEnc, EscapesCriticalBytesAndFillsLines) {
  const Codec encode = [](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::YEncode(in, out, "dir\\file.bin");
  };
  // yEnc adds 42 modulo 256. 0xD6 gives 0 and 0x13 gives "=" (61), both critical, so each is
  // written as "=" plus the value raised by 64: "=@" and "=}".
  const std::string escaped = Code(encode, std::string("\xD6\x13", 2)).out;
  // The header counts the source bytes, not the four encoded ones, and names the file without its
  // folder.
  EXPECT_EQ(escaped.substr(0, escaped.find("\r\n")), "=ybegin line=128 size=2 name=file.bin");
  EXPECT_NE(escaped.find("\r\n=@=}\r\n=yend size=2 crc32="), std::string::npos);
  const std::string lines = Code(encode, std::string(200, 'a')).out;
  // Steps over the header line. No "a" needs an escape (97 + 42 = 139), so 200 bytes make one line
  // of 128 and one of 72. The 130 below is the first line with its break.
  const size_t first = lines.find("\r\n") + 2;
  EXPECT_EQ(lines.find("\r\n", first), first + 128);
  EXPECT_EQ(lines.find("\r\n", first + 130), first + 130 + 72);
}

TEST(YEnc, DecodingChecksEscapesEndsAndCrc) {
  ByteString name;
  const Codec decode = [&name](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::YDecode(in, out, name);
  };
  const Codec encode = [](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::YEncode(in, out, "x.bin");
  };
  const std::string data("\x00\xD6\x13 tail", 7);
  const std::string encoded = Code(encode, data).out;
  EXPECT_EQ(Code(decode, encoded).out, data);
  EXPECT_EQ(name, "x.bin");

  // crc32("abc") is 352441c2 and crc32("x31") 001685f0: case and leading zeros do not count.
  const std::string body = "=ybegin line=128 size=3 name=a\r\n\x8b\x8c\x8d\r\n";
  EXPECT_OK(Code(decode, body + "=yend size=3 crc32=352441C2").status);
  const std::string x31 = "=ybegin line=128 size=3 name=a\r\n\xa2\x5d\x5b\r\n";
  EXPECT_OK(Code(decode, x31 + "=yend size=3 crc32=001685f0").status);
  EXPECT_OK(Code(decode, x31 + "=yend size=3 crc32=1685F0").status);
  // Leading zeros may be missing, but a ninth digit is refused even though it is only a zero in
  // front of the right value.
  EXPECT_EQ(Code(decode, body + "=yend size=3 crc32=0352441c2").status, error::kCodecCrc);
  EXPECT_EQ(Code(decode, body + "=yend size=3 crc32=352441c3").status, error::kCodecCrc);
  // crc32 is optional in a trailer; size is not, and must count the decoded bytes.
  EXPECT_OK(Code(decode, body + "=yend size=3").status);
  // The CRC is right here, so the failure comes from the size alone.
  EXPECT_EQ(Code(decode, body + "=yend size=4 crc32=352441c2").status, error::kCodecYencFormat);
  EXPECT_EQ(Code(decode, body + "=yend size=2").status, error::kCodecYencFormat);
  EXPECT_EQ(Code(decode, body).status, error::kCodecNoYend);
  // An "=" as the last character of a line has nothing to escape. That is reported rather than the
  // trailer, which is absent too.
  EXPECT_EQ(Code(decode, "=ybegin line=128 size=1 name=a\r\nabc=\r\n").status,
            error::kCodecEscapeAtEnd);
}

TEST(YEnc, DecodesLinesOfAnyLength) {
  // Python has no yEnc codec, so the test writes the file itself: the expected bytes are those it
  // encodes, and zlib gives the CRC. Every line puts an escape across the decoder's read of 1,022
  // bytes, then an escape at the line's end, which in turn must not run into the next line.
  std::string data;
  std::string file = "=ybegin line=2000 size=";
  std::string lines;
  // Appends one byte to both sides, plain to `data` and encoded to `lines`, so the two cannot
  // drift apart. It also escapes "." (byte 4), which the decoder must undo like any other escape.
  const auto put = [&](uint8_t byte) {
    data += static_cast<char>(byte);
    const auto e = static_cast<uint8_t>(byte + 42);
    if (e == 0 || e == '\n' || e == '\r' || e == '=' || e == '.') {
      lines += '=';
      lines += static_cast<char>(e + 64);
    } else {
      lines += static_cast<char>(e);
    }
  };
  // Any byte but the five that yEnc escapes.
  const auto plain = [](int n) {
    const auto byte = static_cast<uint8_t>(n);
    const auto e = static_cast<uint8_t>(byte + 42);
    const bool escaped = e == 0 || e == '\n' || e == '\r' || e == '=' || e == '.';
    // One step up is enough, because no two of the five critical values are adjacent: 0, 10, 13,
    // 46 and 61 become 1, 11, 14, 47 and 62.
    return static_cast<uint8_t>(escaped ? byte + 1 : byte);
  };
  for (int line = 0; line < 50; ++line) {
    // Each line has 1,021 + 2 + 975 + 2 = 2,000 encoded bytes. The first escape has its "=" at
    // offset 1,021, the last byte of a 1,022-byte read, and its second half opens the next read.
    for (int i = 0; i < 1021; ++i) put(plain(line * 31 + i));
    // Odd lines use 0xE0, and 224 + 42 wraps to 10, a line feed, which is written as "=J" (10 + 64
    // = 74).
    put(static_cast<uint8_t>(0xD6 + line % 2 * 10));  // written "=@" or "=J"
    for (int i = 0; i < 975; ++i) put(plain(i * 7));
    put(0x13);  // written "=}"
    lines += "\r\n";
  }
  // Checks the layout that the test depends on. If a plain byte were escaped by accident, the line
  // would grow and the escape would no longer sit on the read boundary.
  ASSERT_EQ(lines.find("\r\n"), 2000u);
  ASSERT_EQ(lines[1021], '=');
  const auto crc =
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
  file += std::to_string(data.size()) + " name=long.bin\r\n" + lines;
  // Eight digits and the terminating NUL that snprintf writes.
  std::array<char, 9> hex{};
  std::snprintf(hex.data(), hex.size(), "%08lx", crc);
  file += "=yend size=" + std::to_string(data.size()) + " crc32=" + hex.data();

  ByteString name;
  const Codec decode = [&name](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::YDecode(in, out, name);
  };
  const Coded decoded = Code(decode, file);
  EXPECT_OK(decoded.status);
  EXPECT_TRUE(decoded.out == data);
  EXPECT_EQ(name, "long.bin");

  // The escape that ends a read but also the file is still one with nothing to escape.
  const std::string cut = "=ybegin line=2000 size=1 name=a\r\n" + std::string(1021, 'a') + "=";
  EXPECT_EQ(Code(decode, cut).status, error::kCodecEscapeAtEnd);
  // The trailer counts the 1,021 decoded bytes correctly, so only the dangling "=" can cause this
  // failure. The decoder must not join it to the line break that follows.
  EXPECT_EQ(Code(decode, cut + "\r\n=yend size=1021").status, error::kCodecEscapeAtEnd);
}

TEST(Digests, GiveTheStandardsVectors) {
  // The returned lambda copies the function pointer and the flags, since they are parameters that
  // are gone when Code runs it.
  const auto digest = [](auto function, bool hex, bool upper) {
    return [=](CodecStream& in, CodecStream& out) { return function(in, out, hex, upper); };
  };
  // RFC 1321, FIPS 180-2.
  EXPECT_EQ(Code(digest(EncoderCodecs::DigestMD5, true, false), "abc").out,
            "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Code(digest(EncoderCodecs::DigestSHA1, true, true), "abc").out,
            "A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_EQ(Code(digest(EncoderCodecs::DigestSHA256, true, false), "abc").out,
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Without hexadecimal output the 160 bits come out raw, as 20 bytes instead of 40 digits.
  EXPECT_EQ(Code(digest(EncoderCodecs::DigestSHA1, false, false), "abc").out.size(), 20u);
}

TEST(HmacEncode, CutsTheMacAsAsked) {
  // RFC 4231 test case 2.
  const std::string mac =
      test::FromHex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  const auto hmac = [](std::string key, int length) {
    return [=](CodecStream& in, CodecStream& out) {
      return EncoderCodecs::HmacEncode(in, out, key, 47, length);
    };
  };
  // Zero asks for no bytes at all, while a negative length or one above 32 gives the whole MAC. A
  // key starting with "0x" is read as hexadecimal: 4a 65 66 65 is "Jefe".
  EXPECT_EQ(Code(hmac("Jefe", -1), "what do ya want for nothing?").out, mac);
  EXPECT_EQ(Code(hmac("0x4a656665", 12), "what do ya want for nothing?").out, mac.substr(0, 12));
  EXPECT_EQ(Code(hmac("Jefe", 100), "what do ya want for nothing?").out, mac);
  EXPECT_EQ(Code(hmac("Jefe", -5), "what do ya want for nothing?").out, mac);
  EXPECT_EQ(Code(hmac("Jefe", 0), "what do ya want for nothing?").out, "");
}

TEST(HexCodecs, PairDigitsOfEitherCase) {
  const Codec encode = [](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::HexEncode(in, out, true);
  };
  const Codec decode = [](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::HexDecode(in, out);
  };
  EXPECT_EQ(Code(encode, std::string("\x00\xAB", 2)).out, "00AB");
  EXPECT_EQ(Code(decode, "4a6B\n").out, "Jk");
  // Pairs run across lines, as in the 60-digit lines of xxd -p; a digit left over fails.
  EXPECT_EQ(Code(decode, "414\n2\n\n").out, "AB");
  // The third digit has no partner when the input ends. This fails rather than being dropped or
  // filled up with a zero.
  EXPECT_EQ(Code(decode, "414").status, error::kCodecReadFailed);
}

TEST(HtmlCodecs, NamedAndNumericReferences) {
  const Codec encode = [](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::HtmlEncode(in, out);
  };
  const Codec decode = [](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::HtmlDecode(in, out);
  };
  // Bytes from 128 are taken as Latin-1 and written as decimal references: 0xE9 is 233.
  EXPECT_EQ(Code(encode, "<a&b>'\"\xE9").out, "&lt;a&amp;b&gt;&apos;&quot;&#233;");
  // "&AMP;" and "&LT;" work in capitals, but case does count where it tells letters apart:
  // "&eacute;" is 0xE9 and "&Eacute;" 0xC9. An unknown name such as "&bogus;" produces nothing.
  EXPECT_EQ(Code(decode, "&eacute;&#x41;&#66;&AMP;&LT;&bogus;x&yuml;&Eacute;").out,
            "\xE9"
            "AB&<x\xFF\xC9");
  // A reference cut off by the end of the input loses its "&" and keeps its letters.
  EXPECT_EQ(Code(decode, "cut &amp").out, "cut amp");
}

TEST(UTF7, StandardAndModifiedForms) {
  const auto encode = [](bool modified) {
    return [=](CodecStream& in, CodecStream& out) {
      return EncoderCodecs::UTF7Encode(in, out, modified);
    };
  };
  const auto decode = [](bool modified) {
    return [=](CodecStream& in, CodecStream& out) {
      return EncoderCodecs::UTF7Decode(in, out, modified);
    };
  };
  EXPECT_EQ(Code(encode(false), "a+b").out, "a+-b");
  // The standard form encodes "~": U+007E padded to 18 bits gives digits 0, 7 and 56, "AH4". The
  // modified form writes it directly and uses "&" as its shift character, so a literal "&" becomes
  // "&-".
  EXPECT_EQ(Code(encode(false), "~").out, "+AH4-");
  EXPECT_EQ(Code(encode(true), "~&").out, "~&-");
  // Neighbouring characters share one run: three UTF-16 units are 48 bits, exactly eight digits.
  EXPECT_EQ(Code(encode(true), "\xE9\xE9\xE9").out, "&AOkA6QDp-");
  EXPECT_EQ(Code(decode(false), "a+-b").out, "a+b");
  // A run ends at any character outside base64, which stands for itself (RFC 2152).
  EXPECT_EQ(Code(decode(false), "+AOk. +AOk-").out, "\xE9. \xE9");
  EXPECT_EQ(Code(decode(true), "&AOkA6QDp-&-").out, "\xE9\xE9\xE9&");
  // NUL is a character like any other.
  EXPECT_EQ(Code(decode(false), Code(encode(false), std::string("\0a", 2)).out).out,
            std::string("\0a", 2));
}

TEST(Punycode, TheRfcSampleBothWays) {
  const Codec encode = [](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::PunycodeEncode(in, out);
  };
  const Codec decode = [](CodecStream& in, CodecStream& out) {
    return EncoderCodecs::PunycodeDecode(in, out);
  };
  EXPECT_EQ(Code(encode,
                 "b\xC3\xBC"
                 "cher")
                .out,
            "bcher-kva");
  // "kva" encodes the delta 745. With six possible positions, 745 = 124 * 6 + 1, so the character
  // 128 + 124 = 252 (U+00FC) goes in at index 1, after the "b".
  EXPECT_EQ(Code(decode, "bcher-kva").out,
            "b\xC3\xBC"
            "cher");
  // The encoder reads UTF-8, where 0xFF cannot occur. Bad text gives kInvalidEncoding, whereas a
  // non-ASCII byte before the delimiter of encoded input gives kFailed.
  EXPECT_EQ(Code(encode, "\xFF").status, error::kInvalidEncoding);
  // Deltas that land on a surrogate, and a byte from 128 before the delimiter.
  EXPECT_EQ(Code(decode, "mh7by3r29mh7b").status, error::kInvalidEncoding);
  EXPECT_EQ(Code(decode, "\xC3\xBC-kva").status, error::kFailed);
}

TEST(EncoderCodecs, FullTargetEndsTheCodecWithNine) {
  const std::string data(1000, 'x');
  MemoryCodecStream in(data);
  ByteString out;
  MemoryCodecStream small(out, 100);
  EXPECT_EQ(EncoderCodecs::Base64Encode(in, small, 0, true, true, false), error::kCodecOutputFull);
  // The target is filled to its last byte before the codec gives up, so the partial output remains
  // readable.
  EXPECT_EQ(out.size(), 100u);
  // The codec must end the source on the error path as well, not only after a complete run.
  EXPECT_FALSE(in.active());
}

TEST(EncoderCodecs, PartFileLimitsCallNextPart) {
  // Without part names the first NextPart fails: 17, as the component reports it.
  TempDir dir;
  const std::string data(5000, 'x');
  MemoryCodecStream in(data);
  FileCodecStream out(nullptr, false, 1);
  ASSERT_OK(out.Open(dir.Path("single.b64"), CodecOpenMode::kWrite, true, 0));
  // 5,000 bytes need more than 6,600 digits, far above the part size of 1,000, so the codec has to
  // ask for a second part.
  EXPECT_EQ(EncoderCodecs::Base64Encode(in, out, 1000, true, true, false),
            error::kCodecNoMoreParts);
}

}  // namespace
}  // namespace vellumark
