#include "appearance/signature_layout.h"

#include <cmath>

#include "support/expect.h"

namespace vellumark::test {
namespace {

/// Remembers what it was asked to show.
struct RecordingFont final : FontDictionary {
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
  EXPECT_OK(DrawSignature({.name = name}, {}, {font, "F"}, {font, "F"}, width, height, content));
  return font.lines;
}

TEST(SignatureLayout, WrapsAndShrinksBeforeItBreaksAWord) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(LinesOf("Anna Maria Berg", 200, 70), Lines{"Anna Maria Berg"});
  EXPECT_EQ(LinesOf("Anna Maria Berg", 90, 70), (Lines{"Anna Maria", "Berg"}));
  EXPECT_EQ(LinesOf("Featherstonehaugh", 70, 70), Lines{"Featherstonehaugh"});
}

TEST(SignatureLayout, LosesNoCharacterInAnyBox) {
  std::string name;
  for (int i = 0; i < 200; ++i) name += "Ж";
  for (const auto& [width, height] : {std::pair(70., 70.), {1, 500}, {500, 1}, {0.01, 0.01}}) {
    std::string shown;
    for (const std::string& line : LinesOf(name, width, height)) {
      EXPECT_TRUE(line.starts_with("Ж"));
      shown += line;
    }
    EXPECT_EQ(shown, name) << width << " by " << height;
  }
  for (const double side : {0., -5., std::nan("")}) EXPECT_TRUE(LinesOf(name, side, 70).empty());
}

}  // namespace
}  // namespace vellumark::test
