/*
 * Writes the PDF content stream of a signature's appearance: a frame with a coloured bar, and
 * wrapped text in one or two columns. DrawSignature turns the texts into paragraphs and lays them
 * out as Column objects at ever smaller scales until they fit or the scale reaches its floor. A
 * Column only measures and wraps, so attempts that are given up write nothing; the accepted one
 * goes through ContentWriter. Lines point back to their paragraphs, so the paragraph vectors must
 * outlive the columns and not change meanwhile.
 */
#include "appearance/signature_layout.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/bidi.h"
#include "core/tokenizer.h"

namespace vellumark {
namespace {

// Colours are kept as text, ready to stand before the PDF operators rg and RG.
constexpr std::string_view kAccent = "0.11 0.27 0.5";
constexpr std::string_view kInk = "0.1 0.12 0.15";
constexpr std::string_view kMuted = "0.36 0.4 0.45";
constexpr std::string_view kFrame = "0.74 0.78 0.83";

// The proportions of the texts, as their sizes in a box with ample room.
constexpr SignatureFontSizes kNaturalSizes{.caption = 8, .name = 14, .date = 8, .details = 8};

// Parts of the font size.
constexpr double kLineHeight = 1.25;
// From the top of a line; the remaining 0.32 of its height lies below the baseline.
constexpr double kBaseline = 0.93;

// From this ratio of width to height on, the details stand beside the name rather than below it.
constexpr double kTwoColumnRatio = 3.2;
constexpr double kShrinkStep = 0.97;
// Words are broken rather than set smaller than this.
constexpr double kSmallestLegibleSize = 3.5;
// Ends the search for texts that never fit: after 152 steps of 0.97 the scale is below this, and
// that layout is drawn as it is.
constexpr double kSmallestScale = 0.01;

struct Paragraph {
  std::string_view text;
  const NamedFont* font;
  double size;
  std::string_view color;
  /// As a part of the font size.
  double space_before = 0;
};

struct Line {
  ByteString text;
  const Paragraph* paragraph;
  /// From the top of the column.
  double baseline;
};

/// Paragraphs set at one scale into one width.
class Column {
 public:
  Column(const std::vector<Paragraph>& paragraphs, double width, double scale)
      : width_(width), scale_(scale) {
    for (const Paragraph& paragraph : paragraphs) Set(paragraph);
  }

  const std::vector<Line>& lines() const { return lines_; }
  double height() const { return height_; }
  /// Whether a word was broken that a smaller, still legible size might keep whole.
  bool has_avoidable_break() const { return has_avoidable_break_; }

 private:
  // Glyph widths count in thousandths of the font size: a width of 5000 at size 8 and scale 0.5
  // takes 20 points.
  bool Fits(std::string_view text, const Paragraph& paragraph) const {
    return paragraph.font->font.GetTextWidth(text) * paragraph.size * scale_ / 1000 <= width_;
  }

  // Moves the text out, leaving it empty for the next line. An empty text adds neither line nor
  // height, so callers flush without checking.
  void AddLine(ByteString& text, const Paragraph& paragraph) {
    if (text.empty()) return;
    const double size = paragraph.size * scale_;
    // Uses the height before this line is added: at size 8 and scale 1 the baselines fall at 7.44,
    // 17.44 and so on.
    lines_.push_back({std::exchange(text, {}), &paragraph, height_ + size * kBaseline});
    height_ += size * kLineHeight;
  }

  void Set(const Paragraph& paragraph) {
    // No gap at the top of a column, so details that open the second column start flush.
    if (!lines_.empty()) height_ += paragraph.space_before * paragraph.size * scale_;
    ByteString line;
    Tokenizer words(paragraph.text);
    for (std::string_view word; !(word = words.Next()).empty();) {
      const ByteString longer = Concat(line, line.empty() ? "" : " ", word);
      if (Fits(longer, paragraph)) {
        line = longer;
      } else {
        AddLine(line, paragraph);
        StartLine(word, paragraph, line);
      }
    }
    AddLine(line, paragraph);
  }

  /// Leaves in `line` what remains of the word after the lines that it fills.
  void StartLine(std::string_view word, const Paragraph& paragraph, ByteString& line) {
    while (!word.empty()) {
      size_t length = 1;
      while (length < word.size() && (ByteAt(word, length) & 0xC0) == 0x80) ++length;
      // A character wider than the whole column still gets a line of its own, so the loop ends.
      // Above the legible size the break makes DrawSignature try a smaller scale; text of size 8
      // accepts breaks from scale 0.4375 down.
      if (!Fits(Concat(line, word.substr(0, length)), paragraph)) {
        has_avoidable_break_ |= paragraph.size * scale_ > kSmallestLegibleSize;
        AddLine(line, paragraph);
      }
      line.Append(word.substr(0, length));
      word.remove_prefix(length);
    }
  }

  double width_;
  double scale_;
  std::vector<Line> lines_;
  double height_ = 0;
  bool has_avoidable_break_ = false;
};

/// Writes operators with their operands.
class ContentWriter {
 public:
  explicit ContentWriter(ByteString& out) : out_(out) {}

  Status Write(std::initializer_list<double> operands, std::string_view name) {
    for (const double operand : operands) {
      VM_TRY(out_.AppendNumber(std::round(operand * 1000) / 1000));
      out_.AppendChar(' ');
    }
    out_.Append(Concat(name, '\n'));
    return Status::Ok();
  }

  Status DrawFrame(double width, double height, double bar_width) {
    constexpr double kStroke = 0.5;
    out_.Append(Concat(kFrame, " RG\n", kAccent, " rg\n"));
    VM_TRY(Write({kStroke}, "w"));
    // A stroke straddles its path, hence the inset by half its width: in a 200 by 60 box the
    // rectangle measures 199.5 by 59.5 and its outer edge meets the box.
    VM_TRY(Write({kStroke / 2, kStroke / 2, width - kStroke, height - kStroke}, "re S"));
    return Write({0, 0, bar_width, height}, "re f");
  }

  // `scale` must be the one that the column was laid out with, or glyph sizes and baselines
  // disagree.
  Status DrawColumn(const Column& column, double left, double top, double scale) {
    out_.Append("BT\n");
    for (const Line& line : column.lines()) {
      const Paragraph& paragraph = *line.paragraph;
      out_.Append(Concat(paragraph.color, " rg /", paragraph.font->resource_name, ' '));
      VM_TRY(Write({paragraph.size * scale}, "Tf"));
      // Tm places each line absolutely; PDF's y axis points up, so the baseline is subtracted.
      VM_TRY(Write({1, 0, 0, 1, left, top - line.baseline}, "Tm"));
      // Glyphs are drawn left to right, so a line of Hebrew or Arabic goes in visual order.
      VM_TRY(
          paragraph.font->font.EncodeTextHex(IcuBidi::Instance().ToVisualOrder(line.text), out_));
      out_.Append(" Tj\n");
    }
    out_.Append("ET\n");
    return Status::Ok();
  }

 private:
  ByteString& out_;
};

double SizeOr(double chosen, double natural) { return chosen > 0 ? chosen : natural; }

}  // namespace

Status DrawSignature(const SignatureTexts& texts, const SignatureFontSizes& sizes,
                     NamedFont regular, NamedFont bold, double width, double height,
                     ByteString& content) {
  // A box of 200 by 60 gets a margin of 4.2 and a bar of 1.89. Its ratio of 3.33 allows two
  // columns, each (189.71 - 4.2) / 2 = 92.755 wide.
  const double margin = std::min(std::min(width, height) * 0.07, 8.0);
  const double bar_width = margin * 0.45;
  const bool two_columns = width >= height * kTwoColumnRatio && !texts.details.empty();
  const double text_width = width - bar_width - 2 * margin;
  const double column_width = two_columns ? (text_width - margin) / 2 : text_width;
  // Without a positive width and height not even the frame is written, and the call succeeds.
  if (!(margin > 0)) return Status::Ok();

  std::vector<Paragraph> first = {
      {texts.caption, &regular, SizeOr(sizes.caption, kNaturalSizes.caption), kMuted},
      {texts.name, &bold, SizeOr(sizes.name, kNaturalSizes.name), kAccent},
      {texts.date, &regular, SizeOr(sizes.date, kNaturalSizes.date), kInk},
  };
  std::vector<Paragraph> second;
  for (const ShortString& detail : texts.details) {
    const double space_before = &detail == &*texts.details.begin() ? 0.6 : 0;
    (two_columns ? second : first)
        .push_back(
            {detail, &regular, SizeOr(sizes.details, kNaturalSizes.details), kMuted, space_before});
  }

  ContentWriter writer(content);
  VM_TRY(writer.DrawFrame(width, height, bar_width));
  for (double scale = 1;; scale *= kShrinkStep) {
    // With one column `second` is empty: its height of 0 fits, and it draws an empty text object.
    const Column columns[] = {{first, column_width, scale}, {second, column_width, scale}};
    const bool fits =
        std::all_of(std::begin(columns), std::end(columns), [&](const Column& column) {
          return column.height() <= height - 2 * margin && !column.has_avoidable_break();
        });
    if (!fits && scale > kSmallestScale) continue;

    double left = bar_width + margin;
    for (const Column& column : columns) {
      // Centres each column by itself: in a box 60 high, a column of 40 has its top at 50.
      VM_TRY(writer.DrawColumn(column, left, (height + column.height()) / 2, scale));
      left += column_width + margin;
    }
    return Status::Ok();
  }
}

}  // namespace vellumark
