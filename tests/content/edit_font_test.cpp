#include <gtest/gtest.h>

#include <map>
#include <string>

#include "content/fixtures.h"

namespace vellumark::test {
namespace {

/// The text of a code, in UTF-8.
std::string Map(const EditFont& font, std::string_view code) {
  const auto text = font.FindUnicode(code);
  return text ? std::string(text->view()) : "none";
}

TEST(EditFont, ReadsCMapsByTokens) {
  const struct {
    const char* name;
    const char* cmap;
    std::vector<std::pair<const char*, const char*>> expected;
  } kCases[] = {
      {"CR line ends", "1 beginbfchar\r<0003> <0041>\rendbfchar", {{"0003", "A"}}},
      {"entries on one line",
       "2 beginbfchar <01> <0041> <02><0042> endbfchar",
       {{"01", "A"}, {"02", "B"}}},
      {"range",
       "1 beginbfrange\n<0003> <0005> <0041>\nendbfrange",
       {{"0003", "A"}, {"0005", "C"}, {"0006", "none"}}},
      {"range of arrays",
       "1 beginbfrange <0003> <0005> [<0041> <00660069> <0043>] endbfrange",
       {{"0004", "fi"}, {"0005", "C"}}},
      {"range upside down", "1 beginbfrange <0005> <0003> <0041> endbfrange", {{"0003", "none"}}},
      {"array longer than its range",
       "1 beginbfrange <0003> <0004> [<0041> <0042> <0043>] endbfrange",
       {{"0004", "B"}, {"0005", "none"}}},
      // A glyph name, or the end of the data, inside an array ends its entry: it maps nothing.
      {"array ended by a word",
       "2 beginbfrange <0003> <0004> [<0041> /B <0042>] <0006> <0006> [<0043>] endbfrange",
       {{"0003", "none"}, {"0004", "none"}, {"0006", "C"}}},
      {"array cut short", "1 beginbfrange <01> <02> [<0041> <0042>", {{"01", "none"}}},
      {"two-digit codes", "1 beginbfrange <20> <7e> <0020> endbfrange", {{"7E", "~"}}},
      {"range carried across the value",
       "1 beginbfrange <00FF> <0100> <D800DFFF> endbfrange",
       // D800 E000 is no surrogate pair (RFC 2781, 2.2): U+FFFD, where D801 DC00 would be U+10400.
       {{"0100", "\xEF\xBF\xBD"}}},
      {"comments and dictionaries",
       "%<0001> <0041>\n<< /R <0002> >> 1 beginbfchar <0003> <0043>"
       " endbfchar",
       {{"0001", "none"}, {"0003", "C"}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EditFont font;
    font.ReadCMap(c.cmap);
    for (const auto& [code, unicode] : c.expected) EXPECT_EQ(Map(font, code), unicode) << code;
  }
}

TEST(EditFont, BoundsHugeRanges) {
  EditFont font;
  font.ReadCMap(
      "1 beginbfrange <00000000> <7FFFFFFF> <0041> endbfrange "
      "1 beginbfrange <0000> <FFFF> <0041> endbfrange");
  EXPECT_EQ(font.CodeMapSize(), 0x10000u);
}

/// Upper-case hexadecimal of `digits` digits, wrapping past them as a CMap's values do.
std::string Hex(uint64_t value, int digits) {
  std::string text;
  for (int i = digits; i-- > 0;) text += "0123456789ABCDEF"[(value >> (4 * i)) & 15];
  return text;
}

/// The UTF-8 text of a value of four digits outside the surrogates; two digits are no UTF-16.
std::string TextOf(const std::string& value) {
  if (value.size() != 4) return "";
  const auto code_point = static_cast<char32_t>(std::stoul(value, nullptr, 16));
  std::string out;
  if (code_point == 0) return out;
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
  return out;
}

// Entries that overlap read as a CMap redefines its codes: a code has the text of the last entry
// that names it, a text the first code read for it, codes of two lengths are two codes and values
// past their digits start again at 0. Random maps of single codes, ranges and arrays, checked
// against the entries expanded one code at a time.
TEST(EditFont, ReadsOverlappingEntriesAsEachCodeExpanded) {
  std::srand(11);
  const auto random = [](int below) { return std::rand() % below; };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::string cmap;
    std::map<std::string, std::string> codes;
    std::map<std::string, std::string> values;
    std::string first;
    const auto map = [&](const std::string& code, const std::string& value) {
      if (first.empty()) first = code;
      codes.insert_or_assign(code, value);
      values.emplace(value, code);
    };
    for (int entry = random(12) + 1; entry-- > 0;) {
      const int digits = random(4) == 0 ? 2 : 4;
      const int low = random(60);
      const int value_digits = random(5) == 0 ? 2 : 4;
      // Values from A, or near the last of their digits, so that some ranges wrap.
      const uint64_t value =
          random(4) == 0 ? (value_digits == 2 ? 0xF0 : 0xFFF0) + random(16) : 0x41 + random(40);
      switch (random(3)) {
        case 0:
          cmap += "1 beginbfchar <" + Hex(low, digits) + "> <" + Hex(value, value_digits) +
                  "> endbfchar\n";
          map(Hex(low, digits), Hex(value, value_digits));
          break;
        case 1: {
          const int high = low + random(20);
          cmap += "1 beginbfrange <" + Hex(low, digits) + "> <" + Hex(high, digits) + "> <" +
                  Hex(value, value_digits) + "> endbfrange\n";
          for (int code = low; code <= high; ++code)
            map(Hex(code, digits), Hex(value + (code - low), value_digits));
          break;
        }
        default: {
          const int count = random(5) + 1;
          cmap +=
              "1 beginbfrange <" + Hex(low, digits) + "> <" + Hex(low + count - 1, digits) + "> [";
          for (int j = 0; j < count; ++j) {
            cmap += " <" + Hex(value + 3 * j, 4) + ">";
            map(Hex(low + j, digits), Hex(value + 3 * j, 4));
          }
          cmap += "] endbfrange\n";
        }
      }
    }
    SCOPED_TRACE(cmap);
    EditFont font;
    font.ReadCMap(cmap);
    EXPECT_EQ(font.CodeMapSize(), codes.size());
    ASSERT_NE(font.FirstCode(), nullptr);
    EXPECT_EQ(font.FirstCode()->view(), first);
    for (const int digits : {2, 4}) {
      for (int code = 0; code < 0x60; ++code) {
        const auto found = codes.find(Hex(code, digits));
        EXPECT_EQ(Map(font, Hex(code, digits)),
                  found == codes.end() ? "none" : TextOf(found->second))
            << Hex(code, digits);
      }
    }
    for (const auto& [value, code] : values) {
      const auto found = font.FindCodeForUnicode(value);
      EXPECT_EQ(found ? std::string(found->view()) : "none", code) << value;
    }
    EXPECT_FALSE(font.FindCodeForUnicode("0030"));
  }
}

// A range is held as the range it is, so that what a map holds follows the CMap's text: sixteen
// ranges of 65,536 codes each, a million codes from some 400 bytes, hold a few kilobytes and read
// every code; what a map would hold past its room refuses it.
TEST(EditFont, HoldsRangesAsRanges) {
  std::string cmap = "16 beginbfrange";
  for (int range = 0; range < 16; ++range)
    cmap += " <" + Hex(uint64_t(range) << 16, 8) + "> <" +
            Hex((uint64_t(range) << 16) | 0xFFFF, 8) + "> <0041>";
  cmap += " endbfrange";
  const auto map = ToUnicodeMap::Read(cmap);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->size(), uint64_t{1} << 20);
  EXPECT_LT(map->MemoryUse(), 4096u);
  ByteString text;
  EXPECT_TRUE(map->AppendText(0x000F0002, 8, text));
  EXPECT_EQ(text, "C");
  ByteString code;
  EXPECT_TRUE(map->AppendCode(0x0043, 4, code));
  EXPECT_EQ(code, "00000002");

  std::string entries = "1000 beginbfchar";
  for (int entry = 0; entry < 1000; ++entry) entries += " <" + Hex(entry, 4) + "> <4E00>";
  entries += " endbfchar";
  const auto whole = ToUnicodeMap::Read(entries);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), 1000u);
  EXPECT_FALSE(ToUnicodeMap::Read(entries, whole->MemoryUse() / 2));
}

/// Decodes an operand as the string of a text operator in the font.
std::string Decode(std::string_view encoded, EditFont* font) {
  TextStringItem text;
  text.SetEncoded(encoded);
  text.SetFont(font);
  return std::string(text.GetText().view());
}

TEST(TextString, DecodesBytesThenCodes) {
  PdfFile file;
  PdfDictionary& composite_dictionary = PdfDictionary::Create(file);
  composite_dictionary.SetName("Subtype", "Type0");
  EditFont composite;
  ToUnicodeMaps maps;
  ASSERT_OK(composite.Load(&composite_dictionary, maps));
  composite.ReadCMap("3 beginbfchar <0003> <0048> <0004> <0069> <0005> <0000> endbfchar");
  EditFont win_ansi;
  win_ansi.SetEncodingName("WinAnsiEncoding");
  EditFont simple_mapped;
  simple_mapped.ReadCMap("2 beginbfchar <41> <0042> <42> <00660069> endbfchar");

  const struct {
    const char* encoded;
    EditFont* font;
    const char* text;
  } kCases[] = {
      {"(Hello)", nullptr, "Hello"},
      {"(He) -20 (llo)", nullptr, "Hello"},
      {"(a\\(b\\)c)", nullptr, "a(b)c"},
      {"(a(b)c)", nullptr, "a(b)c"},
      {"(\\101\\12)", nullptr, "A\n"},
      {"(\\351t\\200)", &win_ansi, "\xC3\xA9t\xE2\x82\xAC"},
      // A string with no escape is read as its bytes stand, which a code page still converts;
      // a line break in it still reads as one line feed (ISO 32000-1, 7.3.4.2).
      {"(\xE9t\x80)", &win_ansi, "\xC3\xA9t\xE2\x82\xAC"},
      {"(a\rb\r\nc\n)", nullptr, "a\nb\nc\n"},
      {"(AB) (A)", &simple_mapped, "BfiB"},
      {"<48 65 6c>", &win_ansi, "Hel"},
      {"<0003 0004> 50 <00030005>", &composite, "HiH"},
      {"(AB)", &simple_mapped, "Bfi"},
      {"(A)'", &simple_mapped, "B"},
      {"", &win_ansi, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(Decode(c.encoded, c.font), c.text);
  }
}

TEST(TextString, EncodesByCharacterForTheFont) {
  EditFont win_ansi;
  win_ansi.SetEncodingName("WinAnsiEncoding");
  EditFont mapped;
  mapped.ReadCMap("2 beginbfchar <0003> <0041> <0004> <20AC> endbfchar");
  EditFont unnamed;

  const struct {
    const char* text;
    EditFont* font;
    Status status;
    const char* encoded;
  } kCases[] = {
      {"\xC3\xA9\xE2\x82\xAC", &win_ansi, Status::Ok(), "(\xE9\x80)"},
      {"a(b)\\\r", &win_ansi, Status::Ok(), "(a\\(b\\)\\\\\\r)"},
      {"A\xE2\x82\xAC", &mapped, Status::Ok(), "<00030004>"},
      {"B", &mapped, error::kCannotEncodeText, ""},
      {"\xC3\xA9", &unnamed, error::kCannotEncodeText, ""},
      {"", &mapped, Status::Ok(), "()"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    ByteString out;
    EXPECT_EQ(c.font->EncodeText(c.text, out), c.status);
    EXPECT_EQ(out, c.encoded);
    EXPECT_EQ(c.font->CanEncode(c.text), c.status.ok());
  }
}

}  // namespace
}  // namespace vellumark::test
