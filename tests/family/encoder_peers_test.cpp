// The codecs against the programs that define their formats in practice, both ways, on binary
// data with NUL bytes.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "family/encoder/encoder_component.h"
#include "support/expect.h"
#include "support/peer_process.h"

namespace vellumark {
namespace {

using test::TempDir;

#define REQUIRE_PROGRAM(name) \
  if (!test::HaveProgram(name)) PEER_MISSING(name " is missing")

/// Every byte value, NUL runs and some text, without CR when `no_cr` (quoted-printable turns a
/// CR LF pair into the canonical line break).
std::string BinaryData(bool no_cr = false) {
  std::string data;
  for (int round = 0; round < 12; ++round) {
    for (int i = 0; i < 256; ++i) data.push_back(static_cast<char>((i * 37 + round) & 255));
    data.append(std::string(5, '\0'));
    data.append("plain text line\nwith  spaces \t\nand=signs\n");
  }
  if (no_cr) std::erase(data, '\r');
  return data;
}

/// Runs the encoder between two files of `dir`; `setup` sets anything else.
Status Process(const TempDir& dir, int format, int direction, const std::string& decoded,
               const std::string& encoded,
               const std::function<void(EncoderComponent&)>& setup = {}) {
  EncoderComponent encoder;
  encoder.format = format;
  encoder.overwrite = true;
  encoder.decoded_file.Assign(dir.Path(decoded));
  encoder.encoded_file.Assign(dir.Path(encoded));
  if (setup) setup(encoder);
  return encoder.Process(direction);
}

Status EncodeFile(const TempDir& dir, int format,
                  const std::function<void(EncoderComponent&)>& setup = {}) {
  return Process(dir, format, EncoderComponent::kEncode, "data", "ours", setup);
}

/// Decodes the file `theirs` into "back".
std::string DecodeFile(const TempDir& dir, int format,
                       const std::function<void(EncoderComponent&)>& setup = {}) {
  EXPECT_OK(Process(dir, format, EncoderComponent::kDecode, "back", "theirs", setup));
  return dir.Read("back");
}

TEST(EncoderPeers, Base64WithCoreutils) {
  REQUIRE_PROGRAM("base64");
  TempDir dir;
  const std::string data = BinaryData();
  dir.Write("data", data);
  ASSERT_OK(EncodeFile(dir, EncoderComponent::kBase64,
                       [](EncoderComponent& e) { e.base64_line_break = false; }));
  EXPECT_EQ(dir.Read("ours"), dir.Run("base64 -w0 data"));
  ASSERT_OK(EncodeFile(dir, EncoderComponent::kBase64));
  EXPECT_EQ(dir.Run("base64 -di ours"), data);

  dir.Run("base64 data > theirs");
  EXPECT_EQ(DecodeFile(dir, EncoderComponent::kBase64,
                       [](EncoderComponent& e) { e.require_base64_chars = true; }),
            data);
}

TEST(EncoderPeers, Base32AndBasenc) {
  REQUIRE_PROGRAM("basenc");
  TempDir dir;
  const std::string data = BinaryData();
  dir.Write("data", data);
  const struct {
    const char* name;
    int format;
    bool extended_hex;
    const char* command;
  } kCases[] = {
      {"base32", EncoderComponent::kBase32, false, "basenc --base32"},
      {"base32hex", EncoderComponent::kBase32, true, "basenc --base32hex"},
      {"base64url", EncoderComponent::kBase64Url, false, "basenc --base64url"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto setup = [&c](EncoderComponent& e) { e.use_extended_hex_base32 = c.extended_hex; };
    ASSERT_OK(EncodeFile(dir, c.format, setup));
    std::string expected = dir.Run(std::string(c.command) + " -w0 data");
    // The URL-safe form is written without padding.
    if (c.format == EncoderComponent::kBase64Url) std::erase(expected, '=');
    EXPECT_EQ(dir.Read("ours"), expected);
    if (c.format != EncoderComponent::kBase64Url) {
      EXPECT_EQ(dir.Run(std::string(c.command) + " -d ours"), data);
    }
    dir.Run(std::string(c.command) + " data > theirs");
    EXPECT_EQ(DecodeFile(dir, c.format, setup), data);
  }
}

TEST(EncoderPeers, UUencodeWithSharutils) {
  REQUIRE_PROGRAM("uudecode");
  TempDir dir;
  const std::string data = BinaryData();
  dir.Write("data", data);
  ASSERT_OK(EncodeFile(dir, EncoderComponent::kUUencode,
                       [](EncoderComponent& e) { e.file_name.Assign("peer.bin"); }));
  dir.Run("mkdir theirs.d && cd theirs.d && uudecode ../ours");
  EXPECT_EQ(dir.Read("theirs.d/peer.bin"), data);

  dir.Run("uuencode sent.bin < data > theirs");
  // uuencode writes the mode that a new file gets under the umask: 644 under 022, 664 under 002.
  const std::string begin = dir.Run("head -n 1 theirs");
  const std::string mode = begin.substr(6, begin.find(' ', 6) - 6);
  ASSERT_EQ(begin, "begin " + mode + " sent.bin\n");
  for (const bool check_lines : {false, true}) {
    SCOPED_TRACE(check_lines);
    EncoderComponent decoder;
    decoder.format = EncoderComponent::kUUencode;
    decoder.check_uu_lines = check_lines;
    decoder.encoded_file.Assign(dir.Path("theirs"));
    ASSERT_OK(decoder.Process(EncoderComponent::kDecode));
    EXPECT_EQ(decoder.decoded_data.view(), data);
    EXPECT_EQ(decoder.file_name, "sent.bin");
    EXPECT_EQ(decoder.file_mode, mode);
  }
}

TEST(EncoderPeers, QuotedPrintableWithQprintAndQuopri) {
  REQUIRE_PROGRAM("qprint");
  TempDir dir;
  const std::string data = BinaryData(true);
  dir.Write("data", data);
  ASSERT_OK(EncodeFile(dir, EncoderComponent::kQuotedPrintable));
  EXPECT_EQ(dir.Run("qprint -d ours"), data);
  EXPECT_EQ(dir.Python("import quopri,sys; sys.stdout.buffer.write("
                       "quopri.decodestring(open('ours','rb').read()))"),
            data);

  // Binary mode escapes every CR and LF, so the bytes come back as they were.
  dir.Run("qprint -b -e data theirs");
  EXPECT_EQ(DecodeFile(dir, EncoderComponent::kQuotedPrintable), data);
  // Python writes line breaks as LF; a decoded hard line break is CR LF (RFC 2045 6.7).
  dir.Python(
      "import quopri; open('theirs','wb').write(quopri.encodestring("
      "open('data','rb').read()))");
  std::string canonical;
  for (const char c : data) canonical += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(DecodeFile(dir, EncoderComponent::kQuotedPrintable), canonical);
}

TEST(EncoderPeers, HexadecimalWithXxd) {
  REQUIRE_PROGRAM("xxd");
  TempDir dir;
  const std::string data = BinaryData();
  dir.Write("data", data);
  ASSERT_OK(EncodeFile(dir, EncoderComponent::kHex));
  EXPECT_EQ(dir.Read("ours"), dir.Run("xxd -p data | tr -d '\\n'"));
  EXPECT_EQ(dir.Run("xxd -r -p ours"), data);
  dir.Run("xxd -p data > theirs");
  EXPECT_EQ(DecodeFile(dir, EncoderComponent::kHex), data);
  dir.Run("xxd -p -u data > theirs");
  EXPECT_EQ(DecodeFile(dir, EncoderComponent::kHex), data);
}

TEST(EncoderPeers, DigestsAndHmacWithOpenssl) {
  REQUIRE_PROGRAM("openssl");
  TempDir dir;
  dir.Write("data", BinaryData());
  const struct {
    int format;
    const char* algorithm;
    const char* openssl;
  } kCases[] = {
      {EncoderComponent::kMd5, "", "-md5"},
      {EncoderComponent::kSha1, "", "-sha1"},
      {EncoderComponent::kSha256, "", "-sha256"},
      {EncoderComponent::kHmac, "MD5", "-md5"},
      {EncoderComponent::kHmac, "SHA1", "-sha1"},
      {EncoderComponent::kHmac, "SHA-224", "-sha224"},
      {EncoderComponent::kHmac, "SHA-256", "-sha256"},
      {EncoderComponent::kHmac, "SHA-384", "-sha384"},
      {EncoderComponent::kHmac, "SHA-512", "-sha512"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.openssl) + c.algorithm);
    ASSERT_OK(EncodeFile(dir, c.format, [&c](EncoderComponent& e) {
      e.encode_hash = false;
      e.hmac_algorithm.Assign(c.algorithm);
      e.hmac_key.Assign("a key\x01");
    }));
    const std::string hmac =
        c.format == EncoderComponent::kHmac ? " -hmac \"$(printf 'a key\\001')\"" : "";
    EXPECT_EQ(dir.Read("ours"),
              dir.Run(std::string("openssl dgst ") + c.openssl + hmac + " -binary data"));
  }
  // A hexadecimal key.
  ASSERT_OK(EncodeFile(dir, EncoderComponent::kHmac, [](EncoderComponent& e) {
    e.hmac_algorithm.Assign("SHA-256");
    e.hmac_key.Assign("0x00ff10");
  }));
  EXPECT_EQ(dir.Read("ours"),
            dir.Run("openssl dgst -sha256 -mac HMAC -macopt hexkey:00ff10 -binary data"));
}

TEST(EncoderPeers, Utf7AndPunycodeWithPython) {
  TempDir dir;
  const std::string data = BinaryData();
  dir.Write("data", data);
  ASSERT_OK(EncodeFile(dir, EncoderComponent::kUtf7));
  EXPECT_EQ(dir.Python("import sys; sys.stdout.buffer.write(open('ours','rb').read()"
                       ".decode('utf-7').encode('latin-1'))"),
            data);
  dir.Python(
      "open('theirs','wb').write(open('data','rb').read().decode('latin-1')"
      ".encode('utf-7'))");
  EXPECT_EQ(DecodeFile(dir, EncoderComponent::kUtf7), data);

  // Punycode takes UTF-8 text: every Latin-1 character, a NUL and some CJK.
  dir.Python(
      "open('data','wb').write((bytes(range(256)).decode('latin-1') + "
      "'\\u4e2d\\u6587\\U0001F600').encode('utf-8'))");
  ASSERT_OK(EncodeFile(dir, EncoderComponent::kPunycode));
  EXPECT_EQ(dir.Read("ours"), dir.Python("import sys; sys.stdout.buffer.write(open('data','rb')"
                                         ".read().decode('utf-8').encode('punycode'))"));
  dir.Python(
      "open('theirs','wb').write(open('data','rb').read().decode('utf-8')"
      ".encode('punycode'))");
  EXPECT_EQ(DecodeFile(dir, EncoderComponent::kPunycode), dir.Read("data"));
}

// uudeview is packaged by every system the project supports; sabyenc, which this test used before,
// is gone from Debian 13 and Ubuntu 24.04.
TEST(EncoderPeers, YencWithUudeview) {
  REQUIRE_PROGRAM("uudeview");
  REQUIRE_PROGRAM("uuenview");
  TempDir dir;
  const std::string data = BinaryData();
  dir.Write("data", data);
  ASSERT_OK(EncodeFile(dir, EncoderComponent::kYenc));
  // The peer decodes the bytes into the file that the header names, and says when the trailer's
  // crc32 does not match what it decoded; the trailer is checked against zlib's CRC-32 of the
  // bytes here as well, which is what the format fixes.
  const std::string said = dir.Run("mkdir theirs.d && uudeview -i -o -p theirs.d/ ours 2>&1");
  EXPECT_EQ(said.find("CRC"), std::string::npos) << said;
  EXPECT_EQ(dir.Read("theirs.d/ours"), data);
  EXPECT_EQ(dir.Python("import re, zlib\n"
                       "encoded = open('ours','rb').read()\n"
                       "trailer = re.search(rb'\\r\\n=yend [^\\r\\n]*\\bcrc32=([0-9a-fA-F]{8})',"
                       " encoded)\n"
                       "assert trailer, encoded[-80:]\n"
                       "print(int(trailer[1], 16) == zlib.crc32(open('data','rb').read()))"),
            "True\n");
  dir.Run("cp data sent.bin && uuenview -y sent.bin > theirs");
  EncoderComponent decoder;
  decoder.format = EncoderComponent::kYenc;
  decoder.encoded_file.Assign(dir.Path("theirs"));
  ASSERT_OK(decoder.Process(EncoderComponent::kDecode));
  EXPECT_EQ(decoder.decoded_data.view(), data);
  EXPECT_EQ(decoder.decoded_file, "sent.bin");
}

TEST(EncoderPeers, ShiftJisToIso2022JpAsGlibcIconv) {
  REQUIRE_PROGRAM("iconv");
  TempDir dir;
  // Kanji, kana, ASCII and half-width katakana with voicing marks, which ISO-2022-JP has only in
  // full width: glibc converts the full-width form, made here by NFKC.
  dir.Python(
      "open('data','wb').write('\\u65e5\\u672c\\u8a9e text \\uff76\\uff9e\\uff85 "
      "\\u3072\\u3089\\u304c\\u306a\\n2nd line \\uff8a\\uff9f\\n'.encode('shift_jis'))");
  dir.Python(
      "import unicodedata\n"
      "text = open('data','rb').read().decode('shift_jis')\n"
      "open('full.txt','wb').write(unicodedata.normalize('NFKC', text).encode('utf-8'))");
  ASSERT_OK(EncodeFile(dir, EncoderComponent::kJis));
  EXPECT_EQ(dir.Read("ours"), dir.Run("iconv -f UTF-8 -t ISO-2022-JP full.txt"));
  dir.Run("iconv -f UTF-8 -t ISO-2022-JP full.txt > theirs");
  EXPECT_EQ(DecodeFile(dir, EncoderComponent::kJis),
            dir.Run("iconv -f ISO-2022-JP -t SHIFT_JIS theirs"));
}

}  // namespace
}  // namespace vellumark
