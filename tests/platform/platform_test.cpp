/*
 * Exercises charset conversion and the loading of shared libraries at run time. Convert joins the
 * pieces that ConvertCharset hands to its callback into one string and passes the success flag
 * back through ok.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/charset.h"
#include "platform/dynamic_library.h"

namespace vellumark::platform {
namespace {

std::string Convert(std::string_view text, std::string_view from, std::string_view to, bool& ok) {
  std::string out;
  ok = ConvertCharset(text, from, to, [&](std::string_view piece) { out += piece; });
  return out;
}

TEST(Charset, NamesTheCodePagesOfTheInterface) {
  EXPECT_EQ(CharsetOfCodePage(0), kUtf8);
  EXPECT_EQ(CharsetOfCodePage(65001), kUtf8);
  EXPECT_EQ(CharsetOfCodePage(1252), "WINDOWS-1252");
  EXPECT_EQ(CharsetOfCodePage(932), "SHIFT_JIS");
  // An unknown code page gives an empty name, which ConvertCharset refuses, as a case further down
  // shows, so it cannot lead to a conversion by mistake.
  EXPECT_EQ(CharsetOfCodePage(12345), "");
}

TEST(Charset, ConvertsTextLongerThanOneBlock) {
  // 0xE9 is "é" in ISO 8859-1 and C3 A9 in UTF-8; 100,000 of them cross many output blocks.
  bool ok = false;
  const std::string out = Convert(std::string(100'000, '\xE9'), "ISO-8859-1", kUtf8, ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(out.size(), 200'000u);
  // Together with the size, this search rules out lost or foreign bytes at the borders between
  // blocks.
  EXPECT_EQ(out.find_first_not_of("\xC3\xA9"), std::string::npos);
  EXPECT_EQ(out.substr(0, 4), "\xC3\xA9\xC3\xA9");
}

TEST(Charset, EndsAStatefulCharsetInItsInitialState) {
  // RFC 1468: JIS X 0208 text between ESC $ B and ESC ( B; "日本" is 46 7C 4B 5C there.
  bool ok = false;
  // The closing ESC ( B appears only if the converter is made to finish its state after the last
  // character.
  EXPECT_EQ(Convert("\xE6\x97\xA5\xE6\x9C\xAC", kUtf8, "ISO-2022-JP", ok),
            "\x1B$B\x46\x7C\x4B\x5C\x1B(B");
  EXPECT_TRUE(ok);
}

TEST(Charset, RefusesUnknownCharsetsAndInvalidText) {
  // In the first three cases the text is a plain "a", so the charset name alone can cause the
  // refusal.
  const struct {
    const char* name;
    std::string_view text, from, to;
  } kCases[] = {
      {"unknown charset", "a", "NO-SUCH-CHARSET", kUtf8},
      {"empty name, which iconv takes as the locale's", "a", "", kUtf8},
      {"options after a slash", "a", kUtf8, "US-ASCII//TRANSLIT"},
      {"stray continuation byte", "a\x80", kUtf8, "UTF-16LE"},
      {"character the target lacks", "\xC3\xA9", kUtf8, "US-ASCII"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    bool ok = true;
    Convert(c.text, c.from, c.to, ok);
    EXPECT_FALSE(ok);
  }
}

TEST(DynamicLibrary, FindsTheSymbolsOfALibrary) {
  DynamicLibrary zlib;
  ASSERT_TRUE(zlib.Open("libz.so.1"));
  const char* (*version)() = nullptr;
  ASSERT_TRUE(zlib.Find("zlibVersion", version));
  // version points into the library, so it must be called before Close.
  EXPECT_EQ(std::string(version()).substr(0, 2), "1.");
  int (*missing)() = nullptr;
  EXPECT_FALSE(zlib.Find("NoSuchFunction", missing));
  EXPECT_EQ(missing, nullptr);

  zlib.Close();
  EXPECT_FALSE(zlib.is_open());
  EXPECT_FALSE(zlib.Open("/no/such/library.so"));
}

}  // namespace
}  // namespace vellumark::platform
