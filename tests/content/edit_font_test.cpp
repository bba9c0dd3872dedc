#include <gtest/gtest.h>

#include "content/fixtures.h"

namespace vellumark::test {
namespace {

/// The text of a code, in UTF-8.
std::string Map(const EditFont& font, std::string_view code) {
  const ShortString* text = font.FindUnicode(code);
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
  ASSERT_OK(composite.Load(&composite_dictionary));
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
