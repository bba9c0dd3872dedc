#include <cstdio>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/tools.h"
#include "x509/string_preparation.h"

namespace vellumark::test {
namespace {

std::string Hex(std::u32string_view characters) {
  std::string out;
  char digits[12];
  for (const char32_t c : characters) {
    std::snprintf(digits, sizeof digits, "%s%X", out.empty() ? "" : " ", static_cast<unsigned>(c));
    out += digits;
  }
  return out;
}

/// The value prepared with the characters that have no preparation kept, and left out.
std::string PreparedHex(std::u32string_view characters) {
  using enum StringPreparation::Undefined;
  return Hex(StringPreparation::PrepareCaseIgnore(characters, kKept)) + "|" +
         Hex(StringPreparation::PrepareCaseIgnore(characters, kLeftOut));
}

// The expected forms are Python's, from its own Unicode data (the judge's notes say how it maps,
// folds and normalizes); the strings are every code point that the tables assign, and strings of
// marks in either order, Hangul, ligatures and spaces that the judge makes. A Python of a newer
// Unicode than the tables' is asked only of what the tables' version assigns, and must assign all
// of it; one of the same version must assign exactly the code points that the tables do. Private
// use, noncharacters and unassigned code points are kept as they stand, or left out.
TEST(StringPreparation, AgreesWithPythonsUnicodeData) {
  TempDir dir;
  const std::string judge =
      "/usr/bin/python3 " VELLUMARK_SOURCE_DIR "/tests/x509/string_preparation_judge.py ";
  std::string lines;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (!StringPreparation::IsAssigned(c)) continue;
    const std::u32string one(1, c);
    lines += "C " + Hex(one) + "|" + PreparedHex(one) + "\n";
  }
  std::istringstream sequences(dir.Run(judge + "sequences"));
  size_t taken = 0;
  for (std::string line; std::getline(sequences, line);) {
    std::u32string text;
    std::istringstream digits(line);
    bool assigned = true;
    for (unsigned c = 0; digits >> std::hex >> c;) {
      // Noncharacters and the code points the judge names as unassigned are so in every version.
      const bool never =
          (c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF) || c == 0x2065 || c == 0x378;
      assigned = assigned && (StringPreparation::IsAssigned(c) || never);
      text.push_back(c);
    }
    // A newer Python may make strings of characters that these tables do not know.
    if (!assigned) continue;
    lines += "S " + line + "|" + PreparedHex(text) + "\n";
    ++taken;
  }
  EXPECT_GT(taken, 30000u);
  dir.Write("ours.txt", lines);
  const CommandResult result =
      dir.Try(judge + "check " + std::string(StringPreparation::UnicodeVersion()) + " ours.txt");
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
}

}  // namespace
}  // namespace vellumark::test
