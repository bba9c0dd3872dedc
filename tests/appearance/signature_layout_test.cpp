/*
 * Draws signatures with a font that records the text it is asked to encode, then checks how the
 * name was wrapped, ordered and preserved. LinesOf makes one drawing per call and returns the
 * recorded lines, so the tests never look at the content stream. The right-to-left test gets its
 * expected order from the fribidi and python3 commands, which have to be installed.
 */
#include "appearance/signature_layout.h"

#include <cmath>

#include "support/expect.h"
#include "support/tools.h"

namespace vellumark::test {
namespace {

/// Remembers what it was asked to show.
struct RecordingFont final : FontDictionary {
  // Each byte is 500 wide, so widths depend on length alone; a two-byte "Ж" counts 1000.
  int GetTextWidth(std::string_view text) const override { return 500 * std::ssize(text); }
  Status EncodeTextHex(std::string_view text, ByteString&) override {
    lines.emplace_back(text);
    return Status::Ok();
  }
  Status AddToDocument(ObjectSink&, ObjectId&) const override { return Status::Ok(); }

  std::vector<std::string> lines;
};

std::vector<std::string> LinesOf(std::string_view name, double width, double height) {
  RecordingFont font;
  ByteString content;
  // Both font roles share one recorder, so its lines appear in the order of drawing.
  EXPECT_OK(DrawSignature({.name = name}, {}, {font, "F"}, {font, "F"}, width, height, content));
  return font.lines;
}

TEST(SignatureLayout, WrapsAndShrinksBeforeItBreaksAWord) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(LinesOf("Anna Maria Berg", 200, 70), Lines{"Anna Maria Berg"});
  EXPECT_EQ(LinesOf("Anna Maria Berg", 90, 70), (Lines{"Anna Maria", "Berg"}));
  EXPECT_EQ(LinesOf("Featherstonehaugh", 70, 70), Lines{"Featherstonehaugh"});
}

TEST(SignatureLayout, DrawsRightToLeftNamesInVisualOrder) {
  const TempDir dir;
  for (const std::string name :
       {"\u05d3\u05d5\u05d3 \u05db\u05d4\u05df", "\u05e9\u05e8\u05d4 \u05dc\u05d5\u05d9 (QA) 2",
        "\u0645\u062d\u0645\u062f \u0639\u0644\u064a"}) {
    SCOPED_TRACE(name);
    // fribidi also shapes Arabic into presentation forms, which NFKC takes back to the letters.
    const std::string visual = dir.Run(
        "fribidi --nopad --nobreak --charset UTF-8 | python3 -c 'import sys, unicodedata; "
        "sys.stdout.write(unicodedata.normalize(\"NFKC\", sys.stdin.read()).rstrip(\"\\n\"))'",
        name);
    // The comparison expects a single line, so the box must be wide enough for the name not to
    // wrap.
    EXPECT_EQ(LinesOf(name, 300, 70), std::vector<std::string>{visual});
  }
}

TEST(SignatureLayout, LosesNoCharacterInAnyBox) {
  std::string name;
  for (int i = 0; i < 200; ++i) name += "Ж";
  for (const auto& [width, height] : {std::pair(70., 70.), {1, 500}, {500, 1}, {0.01, 0.01}}) {
    std::string shown;
    for (const std::string& line : LinesOf(name, width, height)) {
      // "Ж" takes two bytes in UTF-8, so a break inside a character would make the next line start
      // with the wrong byte.
      EXPECT_TRUE(line.starts_with("Ж"));
      shown += line;
    }
    EXPECT_EQ(shown, name) << width << " by " << height;
  }
  // Zero, negative and NaN widths must draw no line, yet DrawSignature must still succeed, as
  // LinesOf checks.
  for (const double side : {0., -5., std::nan("")}) EXPECT_TRUE(LinesOf(name, side, 70).empty());
}

}  // namespace
}  // namespace vellumark::test
