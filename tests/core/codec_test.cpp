#include <sstream>
#include <vector>

#include "core/bidi.h"
#include "core/mime/header_word_decoder.h"
#include "core/mime/japanese_mime_text.h"
#include "core/punycode.h"
#include "core/unicode.h"
#include "core/unicode_data.h"
#include "core/zlib_codec.h"

#include "support/expect.h"

namespace vellumark {
namespace {

using test::FromHex;

std::string Python(const std::string& expression, std::string_view input) {
  return test::TempDir().Python(
      "import sys, base64, gzip, zlib, email.header as h; x = sys.stdin.buffer.read(); "
      "sys.stdout.buffer.write(" +
          expression + ")",
      input);
}

std::string Iconv(const std::string& from, const std::string& to, std::string_view text) {
  return test::TempDir().Run("iconv -f " + from + " -t " + to, text);
}

TEST(Base64, AgreesWithPython) {
  std::string data;
  for (int i = 0; i < 254; ++i) data += static_cast<char>(255 - i);
  for (const size_t size : {252, 253, 254}) {
    const std::string_view input(data.data(), size);
    ByteString lines;
    lines.AppendBase64(input, {.line_length = 76});
    EXPECT_EQ(lines, Python("base64.encodebytes(x).strip().replace(b'\\n', b'\\r\\n')", input));
    EXPECT_OK(lines.DecodeBase64({.strict = true}));
    EXPECT_EQ(lines, input);

    ByteString url;
    url.AppendBase64(input, {.url_safe = true});
    EXPECT_EQ(url, Python("base64.urlsafe_b64encode(x).rstrip(b'=')", input));
    EXPECT_OK(url.DecodeBase64({.url_safe = true}));
    EXPECT_EQ(url, input);
  }
}

TEST(Base64, StrictDecodingRefusesWhatLenientSkips) {
  for (const char* input : {"YWI", "Y*WI=", "YWI\n="}) {
    ByteString text = input;
    EXPECT_EQ(text.DecodeBase64({.strict = true, .skip_whitespace = false}), error::kFailed);
    EXPECT_EQ(text, input);
    EXPECT_OK(text.DecodeBase64());
    EXPECT_EQ(text, "ab");
  }
}

TEST(Base64, StrictDecodingTakesNothingAfterThePadding) {
  const struct {
    std::string input;
    Base64Syntax syntax;
    const char* decoded;  // null: refused
  } kCases[] = {
      {"QUJD", {.strict = true}, "ABC"},
      {"QUJD\r\n", {.strict = true}, "ABC"},
      {"QQ==\n", {.strict = true}, "A"},
      {"QUJD=garbage!!", {.strict = true}, nullptr},
      {std::string("QUJD\0!!", 7), {.strict = true}, nullptr},
      {std::string("QU\0JD", 6), {.strict = true}, nullptr},
      {"QQ==QQ==", {.strict = true}, nullptr},
      {"QUJD=", {.strict = true}, nullptr},
      {"QQ===", {.strict = true}, nullptr},
      {"QQ", {.strict = true}, nullptr},
      {"QUJDQ=", {.strict = true}, nullptr},
      // The library's own URL-safe output has no padding.
      {"_-8", {.url_safe = true, .strict = true}, "\xff\xef"},
      {"_-8=", {.url_safe = true, .strict = true}, "\xff\xef"},
      {"_-8==", {.url_safe = true, .strict = true}, nullptr},
      // Lenient decoding drops a lone last digit rather than making a byte of it.
      {"QUJDQ=", {}, "ABC"},
      {"QUJDQ", {}, "ABC"},
      {"QQ==QQ==", {}, "A"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    ByteString text = c.input;
    const Status status = text.DecodeBase64(c.syntax);
    EXPECT_EQ(status.ok(), c.decoded != nullptr);
    if (c.decoded) {
      EXPECT_EQ(text, c.decoded);
    }
  }
}

TEST(Zlib, StripsAndPutsBackTheSyncMarker) {
  const struct {
    std::string data, stripped;
  } kCases[] = {
      {FromHex("4100 00ff ff"), "A"},
      {"ABCDE", std::string("ABCDE\0", 6)},
      {FromHex("0000 ffff"), FromHex("0000 ffff")},
      {"", ""},
  };
  for (const auto& c : kCases) {
    ByteString out;
    ZlibCodec::StripSyncMarker(c.data, out);
    EXPECT_EQ(out, c.stripped) << test::ToHex(c.data);
  }
  for (const std::string& marked : {std::string("A"), std::string("\0\0\xff", 3)}) {
    ByteString data = marked;
    ZlibCodec::AppendSyncMarker(data);
    EXPECT_EQ(data, marked + FromHex("0000 ffff"));
    ZlibCodec::AppendSyncMarker(data);
    EXPECT_EQ(data, marked + FromHex("0000 ffff"));
  }
  ByteString empty;
  ZlibCodec::AppendSyncMarker(empty);
  EXPECT_TRUE(empty.empty());
}

TEST(Zlib, CompressesIntoAGzipMemberThatPythonReads) {
  std::string data;
  for (int64_t i = 0; i < 100000; ++i) data += static_cast<char>(i * i % 251);
  DeflateCompressor compressor;
  ASSERT_OK(compressor.Reset());
  ByteString raw;
  ASSERT_OK(compressor.Compress(std::string_view(data).substr(0, 40000), false, raw));
  ASSERT_OK(compressor.Compress(std::string_view(data).substr(40000), true, raw));
  EXPECT_EQ(compressor.byte_count(), data.size());

  // RFC 1952: header, deflate data, CRC-32 and size, both little-endian.
  std::string member = FromHex("1f8b 0800 00000000 00ff") + std::string(raw.view());
  for (const uint32_t value : {compressor.crc32(), static_cast<uint32_t>(data.size())}) {
    for (int shift = 0; shift < 32; shift += 8) member += static_cast<char>(value >> shift);
  }
  EXPECT_EQ(Python("gzip.decompress(x)", member), data);
  EXPECT_EQ(std::to_string(compressor.adler32()), Python("str(zlib.adler32(x)).encode()", data));
  EXPECT_EQ(std::to_string(Crc32().Update(0, data)), Python("str(zlib.crc32(x)).encode()", data));
  EXPECT_EQ(Crc32().Update(0, ""), 0u);
  ASSERT_OK(compressor.Reset());
  EXPECT_EQ(compressor.crc32(), 0u);
  EXPECT_EQ(compressor.adler32(), 1u);
}

// What stands before deflated data, learnt after it: Python's zlib, which checks the Adler-32,
// reads the prefix, in as many stored blocks as it needs, and then the data.
TEST(Zlib, FramesDeflatedDataAfterAPrefixAsAZlibStreamThatPythonReads) {
  std::string data;
  for (int64_t i = 0; i < 100000; ++i) data += static_cast<char>(i * i % 251);
  for (const size_t prefix_size : {size_t{0}, size_t{3}, size_t{70000}}) {
    SCOPED_TRACE(prefix_size);
    const std::string prefix(prefix_size, 'q');
    DeflateCompressor compressor(4);
    ASSERT_OK(compressor.Reset());
    ByteString raw;
    ASSERT_OK(compressor.Compress(data, true, raw));
    ByteString framed;
    compressor.FrameAsZlib(prefix, raw, framed);
    EXPECT_EQ(Python("zlib.decompress(x)", framed.view()), prefix + data);
  }
}

TEST(Bidi, ReordersAsFribidiDoes) {
  const char* kLines[] = {
      "Signed by \u05e9\u05dc\u05d5\u05dd \u05e2\u05dc\u05d9\u05db\u05dd",
      "\u05d3\u05d5\u05d3 \u05db\u05d4\u05df",
      "\u05e9\u05e8\u05d4 (\u05dc\u05d5\u05d9) 2024",
      "\u05de\u05e1\u05e4\u05e8 123 abc \u05e1\u05d5\u05e3",
      "Date: 2024-05-01 \u05ea\u05d0\u05e8\u05d9\u05da",
      "\u0645\u062d\u0645\u062f \u0639\u0644\u064a 42",
      "plain left to right",
      "",
  };
  const test::TempDir dir;
  for (const char* line : kLines) {
    SCOPED_TRACE(line);
    // fribidi also shapes Arabic into presentation forms, which NFKC takes back to the letters.
    std::string expected = dir.Run(
        "fribidi --nopad --nobreak --charset UTF-8 | python3 -c 'import sys, unicodedata; "
        "sys.stdout.write(unicodedata.normalize(\"NFKC\", sys.stdin.read()).rstrip(\"\\n\"))'",
        line);
    EXPECT_EQ(IcuBidi::ToVisualOrderBuiltIn(line), expected);
    EXPECT_EQ(IcuBidi::Instance().ToVisualOrder(line), expected);
  }
  EXPECT_TRUE(IcuBidi::Instance().uses_icu());
}

TEST(Escapes, SurviveMalformedInput) {
  ByteString text = "a=3Db=zz=4=";
  text.DecodeQuotedPrintable();
  EXPECT_EQ(text, "a=b=zz=4");
  text.Clear();
  text.AppendHexDecoded("4g414");
  EXPECT_EQ(text, FromHex("ff41ff"));
  text.Clear();
  text.AppendPercentEncoded("a é", [](char c) { return c != ' '; });
  EXPECT_EQ(text, "a%20%C3%A9");
  text.Clear();
  text.AppendHexDump("A\n", "> ");
  EXPECT_EQ(text, "> 00000000  41 0A" + std::string(46, ' ') + "A." + std::string(14, ' '));
}

TEST(Unicode, AgreesWithIconvAndRefusesBrokenText) {
  const std::string sample = "aé€😀";
  ByteString text = sample;
  EXPECT_OK(text.ToUtf16Text());
  EXPECT_EQ(text, Iconv("UTF-8", "UTF-16BE", sample));
  text.SwapBytePairs();
  EXPECT_OK(text.Utf16LeToUtf8());
  EXPECT_EQ(text, sample);

  for (const char* hex :
       {"80", "c3", "c328", "c0af", "e080af", "eda080", "f4908080", "f888808080"}) {
    text = FromHex(hex);
    EXPECT_EQ(text.ToUtf16Text(), error::kInvalidEncoding) << hex;
    EXPECT_EQ(text, FromHex(hex));
  }
  for (const char* hex : {"41", "00dc", "3dd8", "3dd84100"}) {
    EXPECT_EQ(ByteString(FromHex(hex)).Utf16LeToUtf8(), error::kInvalidEncoding) << hex;
  }
}

TEST(Unicode, UpperCasesAsPythonDoesOneCharacterToOne) {
  // Python's str.upper over every assigned character of the Basic Multilingual Plane whose
  // uppercase is a single character; the others keep their own under the simple mapping.
  const std::string table = test::TempDir().Python(R"(
import unicodedata
for c in range(0x10000):
    ch = chr(c)
    if unicodedata.category(ch) in ('Cn', 'Cs'):
        continue
    up = ch.upper()
    print('%x %s' % (c, '%x' % ord(up) if len(up) == 1 else '-'))
)");
  size_t rows = 0;
  size_t changed = 0;
  for (std::string_view rest = table; !rest.empty();) {
    const size_t end = rest.find('\n');
    const std::string_view row = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const size_t blank = row.find(' ');
    const auto code =
        static_cast<char32_t>(std::stoul(std::string(row.substr(0, blank)), nullptr, 16));
    ++rows;
    // A full uppercase of more than one character, such as U+1FB3's, has no say here.
    if (row.substr(blank + 1) == "-") continue;
    const auto upper =
        static_cast<char32_t>(std::stoul(std::string(row.substr(blank + 1)), nullptr, 16));
    if (upper != code) ++changed;
    EXPECT_EQ(static_cast<uint32_t>(SimpleUpperCase(code)), static_cast<uint32_t>(upper))
        << std::hex << static_cast<uint32_t>(code);
  }
  EXPECT_GT(rows, 50000u);
  EXPECT_GT(changed, 1000u);
  EXPECT_EQ(SimpleUpperCase(0x1F600), 0x1F600u);
}

TEST(Unicode, ConvertsCodePagesOrLeavesTheTextAlone) {
  ByteString text(2000, '\x80');
  text.ConvertToUtf8(4711);
  text.ConvertToUtf8(65001);
  EXPECT_EQ(text, std::string(2000, '\x80'));
  text.ConvertToUtf8(1252);
  EXPECT_EQ(text, Python("x.decode('cp1252').encode()", std::string(2000, '\x80')));
}

TEST(Punycode, AgreesWithPython) {
  for (const char* label : {"bücher", "他们为什么不说中文", "a-😀-ü-b"}) {
    ByteString encoded;
    ByteString decoded;
    EXPECT_OK(PunycodeEncode(label, encoded));
    EXPECT_EQ(encoded, Python("x.decode().encode('punycode')", label));
    EXPECT_OK(PunycodeDecode(encoded, decoded));
    EXPECT_EQ(decoded, label);
  }
  ByteString out;
  EXPECT_EQ(PunycodeDecode("a-99999999999999", out), error::kFailed);
  EXPECT_EQ(out.AppendIdnaHost("\xFF.example"), error::kInvalidEncoding);
  EXPECT_OK(out.AppendIdnaHost("bücher。example."));
  EXPECT_EQ(out, "xn--bcher-kva.example.");
}

// The mapping of UTS 46 (nontransitional) before Punycode, judged by Python's idna codec with
// uts46=True: every code point that Python's Unicode assigns, as a label of its own, in capitals
// and beside a letter, and host names that users write. Python also refuses what IDNA 2008 does not
// permit (symbols, joiners out of context, labels of mixed direction), where the mapping passes the
// name on for DNS to answer; those are left out. A URL's %-escapes are decoded first, as browsers
// do (the codec takes no escapes, so the judge decodes them).
TEST(Idna, MapsHostsAsPythonsCodecDoes) {
  constexpr std::string_view kJudge = R"(
import sys, unicodedata, urllib.parse, idna, idna.idnadata
print("version", idna.idnadata.__version__)
hosts = [l for l in sys.stdin.read().split("\n") if l]
hosts += ["x" + chr(c) + ".example" for c in range(0x80, 0x110000)
          if unicodedata.category(chr(c)) not in ("Cn", "Cs", "Co")]
hosts += ["X" + chr(c).upper() + "Y.EXAMPLE" for c in range(0x80, 0x3400)
          if unicodedata.category(chr(c)).startswith("L")]
for host in hosts:
    try:
        answer = idna.encode(urllib.parse.unquote(host), uts46=True).decode()
    except (idna.IDNAError, UnicodeError):
        answer = "-"
    print(host.encode().hex(), answer)
)";
  const std::string kHosts =
      "M\xC3\x9CNCHEN.invalid\n\xCE\x91\xCE\x98\xCE\x97\xCE\x9D\xCE\x91.invalid\n"
      "B\xC3\x9C"
      "CHER.example\nb\xC3\xBC"
      "cher\xE3\x80\x82"
      "example\n"
      "b\xC3\xBC"
      "cher\xEF\xBC\x8E"
      "example\nb\xC3\xBC"
      "cher\xEF\xBD\xA1"
      "example\n"
      "\xEF\xBD\x82\xC3\xBC\xEF\xBD\x83\xEF\xBD\x88\xEF\xBD\x85\xEF\xBD\x92.example\n"
      "b%C3%BC"
      "cher.example\nB%c3%9c"
      "CHER.example\nstra\xC3\x9F"
      "e.de\n"
      "\xC4\xB0stanbul.example\n\xC7\x85ungla.example\n\xE2\x85\xAB.example\n"
      "\xED\x95\x9C\xEA\xB5\xAD.example\n\xEF\xAC\x81le.example\nxn--mnchen-3ya.de\n"
      "\xCF\x82.gr\na\xC2\xAD"
      "b.example\nWWW.M\xC3\x9CNCHEN.DE.\n"
      "\xE1\x8F\xB8\xE1\x8F\xB9.example\n\xE2\x84\xA6\xE2\x84\xAB.example\n"
      "u\xCC\x88"
      "ber.example\nU\xCC\xA3\xCC\x9B.example\n";
  std::istringstream answers(test::TempDir().Python(kJudge, kHosts));
  std::string word, version;
  answers >> word >> version;
  ASSERT_EQ(word, "version");
  // The mapping follows UTS 46 16.0. Where the judge's is older, it is not asked about what
  // changed since: the capital sharp s (15.1 maps it to the small one, not to "ss") and the
  // fillers that show nothing (16.0 maps them to nothing).
  const int major = std::stoi(version);
  const std::u32string changed = major < 15 || version.rfind("15.0", 0) == 0
                                     ? U"\u1E9E\u115F\u1160\u17B4\u17B5\u3164\uFFA0"
                                 : major < 16 ? U"\u115F\u1160\u17B4\u17B5\u3164\uFFA0"
                                              : U"";
  const auto asks_about_a_change = [&](std::string_view host) {
    for (const char32_t c : changed) {
      ByteString text;
      AppendUtf8(text, c);
      if (host.find(text.view()) != std::string_view::npos) return true;
    }
    return false;
  };
  size_t compared = 0, refused = 0;
  std::vector<std::string> differ;
  // A Python of a newer Unicode than the tables assigns more code points; only what the tables
  // assign is compared.
  const auto assigned = [](std::string_view text) {
    for (size_t i = 0; i < text.size();) {
      const auto lead = static_cast<unsigned char>(text[i]);
      const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
      for (size_t k = 1; k < length && i + k < text.size(); ++k)
        c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      if (UnicodeData::KindOf(c) == UnicodeData::Kind::kUnassigned) return false;
      i += length;
    }
    return true;
  };
  for (std::string hex, expected; answers >> hex >> expected;) {
    const std::string host = test::FromHex(hex);
    if (!assigned(host) || asks_about_a_change(host)) continue;
    ByteString ours;
    const Status status = ours.AppendIdnaHost(host);
    if (expected == "-") {
      refused += !status.ok();
      continue;
    }
    ++compared;
    if (!status.ok() || ours != expected) {
      differ.push_back(host + ": ours " + (status.ok() ? std::string(ours.view()) : "refused") +
                       ", Python " + expected);
    }
  }
  std::printf("  %zu host names compared, %zu of Python's refusals refused too\n", compared,
              refused);
  EXPECT_GT(compared, 100000u);
  // What those versions changed, as a judge of UTS 46 17.0 answers.
  for (const auto& [host, expected] :
       {std::pair{"x\u1E9E.example", "xn--x-qfa.example"},
        std::pair{"STRA\u1E9EE.de", "xn--strae-oqa.de"},
        std::pair{"x\u3164y.example", "xy.example"}, std::pair{"x\u17B4.example", "x.example"}}) {
    ByteString ours;
    EXPECT_OK(ours.AppendIdnaHost(host));
    EXPECT_EQ(ours, expected);
  }
  EXPECT_TRUE(differ.empty()) << differ.size() << " differ, such as " << differ.front();
}

/// Distinct code points from the top of Unicode down, so that the decoder puts each at the front.
std::string DescendingPoints(size_t count) {
  ByteString text;
  for (char32_t c = kMaxCodePoint; count > 0; --c) {
    if (IsScalarValue(c)) AppendUtf8(text, c), --count;
  }
  return std::string(text.view());
}

TEST(Punycode, CodesLongMixedTextsAsPythonDoes) {
  // Repeats, basic characters among the others, and points on both sides of the surrogates.
  std::string mixed;
  for (int i = 0; i < 2000; ++i) {
    ByteString piece;
    AppendUtf8(piece,
               static_cast<char32_t>(i % 7 == 0 ? 'a' + i % 26 : 0x80 + (i * 7919) % 0x10F000));
    if (!IsValidUtf8(piece)) continue;
    mixed += piece.view();
  }
  ByteString encoded;
  ASSERT_OK(PunycodeEncode(mixed, encoded));
  EXPECT_EQ(encoded, Python("x.decode().encode('punycode')", mixed));

  // Quadratic coding took minutes for this; Python's decoder judges our encoder.
  const std::string descending = DescendingPoints(150'000);
  encoded.Clear();
  ASSERT_OK(PunycodeEncode(descending, encoded));
  EXPECT_EQ(Python("x.decode('punycode').encode()", encoded), descending);
  ByteString decoded;
  ASSERT_OK(PunycodeDecode(encoded, decoded));
  EXPECT_EQ(decoded, descending);
}

TEST(Punycode, HoldsHostNamesToWhatDnsCarries) {
  const std::string label63 = "ü" + std::string(55, 'a');  // xn-- and 59 bytes of Punycode
  ByteString longest;
  ASSERT_OK(longest.AppendIdnaHost(label63));
  ASSERT_EQ(longest.size(), 63u);
  const std::string ascii63(63, 'b');
  const std::string host253 = label63 + '.' + ascii63 + '.' + ascii63 + '.' + std::string(61, 'c');
  const struct {
    std::string host;
    bool fits;
  } kCases[] = {
      {label63, true},
      {label63 + "a", false},
      {"ü." + std::string(64, 'b'), false},
      {host253, true},
      {host253 + ".", true},
      {host253 + "c", false},
      {DescendingPoints(20'000), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.host.size());
    ByteString out = "kept";
    EXPECT_EQ(out.AppendIdnaHost(c.host), c.fits ? Status::Ok() : Status(error::kInvalidEncoding));
    if (!c.fits) {
      EXPECT_EQ(out, "kept");
    }
  }
}

TEST(MimeText, EncodedWordsPassBothWaysWithPython) {
  const std::string subject =
      "Договор поставки номер семнадцать, signed by José and returned today";
  MimeText header;
  header.EncodeFold(subject, 30, "UTF-8");
  EXPECT_EQ(Python("str(h.make_header(h.decode_header(x.decode()))).encode()", header), subject);

  for (const std::string charset : {"utf-8", "koi8-r", "iso-8859-1"}) {
    const std::string text =
        charset == "iso-8859-1" ? "déjà vu" : subject.substr(0, subject.find(','));
    header.SetUnfolded(Python(
        "h.Header(x.decode(), '" + charset + "', 40).encode(linesep='\\r\\n').encode()", text));
    EXPECT_EQ(header, text);
  }
}

TEST(MimeText, CutsWordsBetweenCharacters) {
  MimeText header;
  header.AppendEncodedWords("€€€", "UTF-8", 7);
  EXPECT_EQ(header, "=?UTF-8?B?4oKs4oKs?=\r\n =?UTF-8?B?4oKs?=");
}

TEST(MimeText, CountsTheDotsThatStartALine) {
  // RFC 5321 4.5.2: a line start is the first byte or the byte after LF; CR alone does not count.
  const struct {
    const char* text;
    size_t dots;
  } kCases[] = {{"", 0},          {".", 1},        {"..", 1},      {"a.", 0},
                {".a\n.b\n.", 3}, {"\r.\r\n.", 1}, {"\n\n.\n", 1}, {"x\n .", 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MimeText::CountLineStartDots(c.text), c.dots);
  }
}

TEST(MimeText, FoldsUnfoldsAndSplits) {
  MimeText text;
  text.Fold("one two\nthree four", 10);
  EXPECT_EQ(text, "one two three\r\n four");
  text.SetUnfolded("a\r\n \tb\r\nc =?x?Q?d_e?= f =?broken\r\n");
  EXPECT_EQ(text, "a\tb\nc d e f =?broken");
  text.SetDotStuffed(".a.\n.b");
  EXPECT_EQ(text, "..a.\n..b");
  EXPECT_EQ(MimeText::SplitHeaderValue("\"a:b\": c:d").value, "c:d");

  text = "iso-8859-1'fr'%E9t%E9%";
  HeaderWordDecoder::DecodeExtendedValue(text, 0);
  EXPECT_EQ(text, "été%");
}

TEST(JapaneseMimeText, AgreesWithIconv) {
  const std::string utf8 = "a契約書 熙bガパヴ";
  const std::string sjis = Iconv("UTF-8", "SHIFT_JIS", utf8);
  const std::string jis = Iconv("UTF-8", "ISO-2022-JP", utf8);

  JapaneseMimeText text;
  text.AppendShiftJisAsJis(Iconv("UTF-8", "SHIFT_JIS", "a契約書 熙bｶﾞﾊﾟｳﾞ") + "\x88");
  EXPECT_EQ(text, jis);
  text.Clear();
  text.AppendJisAsShiftJis(jis + "\x1B");
  EXPECT_EQ(text, sjis);

  JapaneseHeaderEncoder header;
  header.EncodeHeader(sjis, 76, true, "");
  EXPECT_EQ(Python("''.join(w.decode(c or 'ascii') for w, c in h.decode_header(x.decode()))"
                   ".replace(' ', '').encode()",
                   header),
            "a契約書熙bガパヴ");
  text.SetDecodedJapanese("=?iso-2022-jp?Q?=1B$B0&=1B(B?= x");
  EXPECT_EQ(text, "\x88\xA4 x");
}

TEST(JapaneseMimeText, WritesEachCommaOfAnAddressListOnce) {
  JapaneseHeaderEncoder header;
  header.EncodeAddressHeader("a@b.exampl,\x88\xA4 <c@d>", 40, true, "");
  EXPECT_EQ(header, "a@b.exampl,\r\n\t=?ISO-2022-JP?B?GyRCMCYbKEI=?= <c@d>");
}

}  // namespace
}  // namespace vellumark
