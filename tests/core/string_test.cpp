/*
 * Tests the string, number, list and byte-buffer helpers on which the rest of the library builds.
 * Editing is compared with std::string over random steps, and number reading with strtod; the
 * remaining tests use small tables or fixed inputs at the edges, such as empty items, indexes out
 * of range and lengths larger than the data. Two rules recur: a refused call leaves its object as
 * it was, and embedded zero bytes are kept.
 */
#include <cmath>
#include <random>
#include <vector>

#include "core/byte_buffer.h"
#include "core/byte_cursor.h"
#include "core/byte_queue.h"
#include "core/number_util.h"
#include "core/string_list.h"
#include "core/string_util.h"
#include "core/tokenizer.h"
#include "core/uuid.h"
#include "support/expect.h"

namespace vellumark {
namespace {

using namespace std::string_view_literals;
using test::FromHex;

TEST(InlineString, FollowsAModelThroughEditsThatAliasItself) {
  std::mt19937 random(1);
  ShortString text;
  std::string model;
  for (int step = 0; step < 5000; ++step) {
    const size_t start = random() % (model.size() + 1);
    const std::string part = model.substr(start, random() % 60);
    // `own` points into the very string that is edited, while `part` is a separate copy of the
    // same bytes. An edit that moves or overwrites its storage before reading the argument would
    // differ from the model.
    const std::string_view own = text.view().substr(start, part.size());
    switch (random() % 7) {
      case 0:
        text.Assign(own), model = part;
        break;
      case 1:
        text.Append(own), model += part;
        break;
      case 2:
        // The insertion point lies at or before the source, so making room shifts the bytes that
        // are being inserted.
        text.Insert(start / 2, own), model.insert(start / 2, part);
        break;
      case 3:
        // This may shrink the text or extend it by up to nine bytes, and the new ones have to be
        // zero as in std::string.
        text.Resize(start + 9), model.resize(start + 9);
        break;
      case 4:
        text.AppendChar(static_cast<char>(step)), model += static_cast<char>(step);
        break;
      case 5:
        text.EraseRange(start, part.size()).Ignore(), model.erase(start, part.size());
        break;
      default:
        // The content moves into a temporary and back, so the model does not change.
        text = ShortString(std::move(text));
    }
    ASSERT_EQ(text, model);
    ASSERT_EQ(text.c_str()[text.size()], '\0');
  }
}

TEST(InlineString, StaysWholeWhenARangeOrSizeIsRefused) {
  ByteString text = "abcdef";
  EXPECT_EQ(text.RemoveLeft(7), error::kOutOfRange);
  // 2 + SIZE_MAX wraps around to 1, so a check on the sum alone would let this range through.
  EXPECT_EQ(text.EraseRange(2, SIZE_MAX), error::kOutOfRange);
  EXPECT_EQ(text.KeepRange(6, 9), error::kOutOfRange);
  EXPECT_THROW(text.AppendRepeated(StringBase::kMaxSize, 'x'), std::bad_alloc);
  EXPECT_THROW(text.Resize(SIZE_MAX), std::bad_alloc);
  // 9.3e18 lies just above the largest 64-bit signed integer, about 9.22e18.
  EXPECT_EQ(text.AppendNumber(9.3e18), error::kNumberTooLarge);
  EXPECT_EQ(text.AppendNumber(std::nan("")), error::kNumberTooLarge);
  // A count that runs past the end is clipped here, whereas a start at the end, as in KeepRange(6,
  // 9), is refused. The result also shows that the refused calls changed nothing.
  EXPECT_OK(text.KeepRange(2, 100));
  EXPECT_EQ(text, "cdef");
}

TEST(InlineString, WipesWhatItLeavesBehind) {
  SetWipeFlag(true);
  ByteString text = "secret";
  // This buffer is still readable after the text has outgrown it and moved elsewhere, which is how
  // the test can see whether the old bytes were wiped.
  const char* inline_buffer = text.data();
  text.AppendRepeated(200, 'x');
  // The flag is global, so it is switched off again before anything else runs.
  SetWipeFlag(false);
  EXPECT_EQ(std::string_view(inline_buffer, 6), std::string(6, '\0'));
}

TEST(InlineString, TrimsReplacesAndFormats) {
  ByteString text = "\t José \r\n";
  text.Trim();
  EXPECT_EQ(text, "José");
  text = "aaaab";
  // Replaced text is not searched again: "aa" + "aa" + "b" becomes "aab", where repeated passes
  // would end at "ab".
  text.ReplaceAll("aa", "a");
  EXPECT_EQ(text, "aab");
  // The argument is the text being appended to, so it has to stay valid until formatting is done.
  // Padding "aab" to 2000 characters takes 1997 blanks.
  text.AppendFormat("%2000s", text.c_str());
  EXPECT_EQ(text, "aab" + std::string(1997, ' ') + "aab");
}

TEST(StringUtil, TellsHexadecimalTextOfWholeBytes) {
  const struct {
    std::string_view text;
    bool hex;
  } kCases[] = {{"", true},    {"00", true},    {"aF9c", true}, {"abc", false},
                {"0g", false}, {"12 4", false}, {"0x12", false}};
  for (const auto& c : kCases) EXPECT_EQ(StringUtil::IsHexText(c.text), c.hex) << c.text;
}

TEST(Numbers, AreWrittenInFixedPoint) {
  // Values are rounded to eight decimals and trailing zeros are dropped, without an exponent.
  // 2.999999996 shows a carry that runs through all the decimals into the whole part.
  const std::pair<double, const char*> kCases[] = {
      {0.5, "0.5"},         {-0.25, "-0.25"},
      {3.000000004, "3"},   {2.999999996, "3"},
      {1e-8, "0.00000001"}, {-0.9999999996, "-1"},
      {100, "100"},         {1e18, "1000000000000000000"},
  };
  for (const auto& [value, expected] : kCases) {
    ByteString text;
    EXPECT_OK(text.AppendNumber(value));
    EXPECT_EQ(text, expected);
  }
}

TEST(Numbers, AreReadUpToTheFirstForeignByte) {
  EXPECT_EQ(TextToInt("-42x"), -42);
  EXPECT_EQ(TextToInt("x1"), 0);
  EXPECT_EQ(TextToLong("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(HexTextToInt("-fFg"), -255);
  // strtod is the reference for the value and for the bytes used: "1.5e" stops after three because
  // its exponent has no digits, and "." uses none.
  for (const char* text : {"1.5e3", " -0.25x", "1.5e", "2e+", ".", "1.2.3", "7e-999",
                           "12345678901234567890123.5", "0.000000000000000000000125"}) {
    SCOPED_TRACE(text);
    char* end = nullptr;
    size_t used = 0;
    EXPECT_DOUBLE_EQ(TextToDouble(text, &used), std::strtod(text, &end));
    EXPECT_EQ(text + used, end);
  }
}

TEST(Numbers, StrictPaddingKeepsTheValue) {
  // The width is three bytes. Strict mode drops leading zeros only while the sign stays the same:
  // 00800102 is refused because 800102 would read as negative. Loose mode keeps the last three
  // bytes whatever is lost.
  const struct {
    const char* value;
    const char* strict;
    const char* loose;
  } kCases[] = {
      {"01", "000001", "000001"},
      {"0000007f", "00007f", "00007f"},
      {"00800102", nullptr, "800102"},
      {"01000000", nullptr, "000000"},
  };
  for (const auto& c : kCases) {
    ByteString value = FromHex(c.value);
    EXPECT_EQ(PadInteger(3, value, true), c.strict ? Status::Ok() : error::kDerMalformed);
    // A refused value is unchanged, so the loose call below starts from the full input.
    EXPECT_EQ(value, FromHex(c.strict ? c.strict : c.value));
    EXPECT_OK(PadInteger(3, value, false));
    EXPECT_EQ(value, FromHex(c.loose));
  }
}

TEST(StringList, SplitsAndKeepsBinaryItems) {
  EXPECT_EQ(StringList::Split("a,,b,", ","), StringList({"a", "", "b", ""}));
  // Blanks are trimmed before empty items are skipped, so an item that is a single blank
  // disappears too.
  EXPECT_EQ(StringList::Split("é , ,b", ",", {.skip_empty = true, .trim_blanks = true}),
            StringList({"é", "b"}));
  EXPECT_EQ(StringList::Split("x,\"a,b\",y", ",", {.honour_quotes = true}),
            StringList({"x", "\"a,b\"", "y"}));
  EXPECT_EQ(StringList::Split("ab", ""), StringList({"ab"}));

  StringList list = {"first", "a\0b"sv};
  EXPECT_OK(list.RemoveAt(0));
  EXPECT_EQ(list.GetItem(0), "a\0b"sv);
  EXPECT_EQ(list.GetItem(-1), "");
  EXPECT_EQ(list.SetItem(1, "x"), error::kOutOfRange);
  EXPECT_OK(list.RemoveLast());
  EXPECT_EQ(list.RemoveLast(), error::kEmptyList);
}

TEST(StringList, KeepsNumbersAsDecimalText) {
  StringList list;
  list.AppendInt(int64_t{1} << 32 | 7);  // "%d" keeps the low 32 bits
  list.AppendInt(-5);
  list.AppendLong(int64_t{1} << 40);
  list.Append("+12x");
  list.Append("x12");
  EXPECT_EQ(list, StringList({"7", "-5", "1099511627776", "+12x", "x12"}));

  const struct {
    // Text is read up to the first byte that is not part of a number, so "+12x" gives 12 and "x12"
    // gives 0. An index outside the list also gives 0.
    int64_t index;
    int64_t number;
  } kCases[] = {{0, 7}, {1, -5}, {2, int64_t{1} << 40}, {3, 12}, {4, 0}, {5, 0}, {-1, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(list.GetItemInt(c.index), c.number);
  }

  // Only the low 32 bits are kept: -(2^32) - 2 becomes -2.
  EXPECT_OK(list.SetItemInt(0, -(int64_t{1} << 32) - 2));
  EXPECT_OK(list.SetItemLong(1, -(int64_t{1} << 33)));
  EXPECT_EQ(list.SetItemLong(5, 1), error::kOutOfRange);
  EXPECT_EQ(list.GetItem(0), "-2");
  EXPECT_EQ(list.GetItemInt(1), -(int64_t{1} << 33));

  EXPECT_EQ(list.GetItemLength(2), 13u);
  EXPECT_EQ(list.GetItemLength(9), 0u);
  // The odd starting value shows that the length is also set to 0 for an index out of range.
  size_t length = 99;
  EXPECT_EQ(list.GetItemAndLength(3, length), "+12x");
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(list.GetItemAndLength(-1, length), "");
  EXPECT_EQ(length, 0u);
}

TEST(StringUtil, EncodesHexInEitherCaseAndJoinsEveryItem) {
  EXPECT_EQ(StringUtil::HexEncode("\x00\xAB\x7f"sv, /*lower_case=*/true), "00ab7f");
  EXPECT_EQ(StringUtil::HexEncode("\x00\xAB\x7f"sv, /*lower_case=*/false), "00AB7F");
  EXPECT_EQ(StringUtil::HexDecode("00ab7F"), "\x00\xAB\x7f"sv);

  EXPECT_EQ(StringUtil::Join(std::vector<int>{7, -1, 30}, ","), "7,-1,30");
  // An empty item still takes its place, so that the text splits back into the same list.
  EXPECT_EQ(StringUtil::Join(StringList{"", "a", ""}, ";"), ";a;");
  EXPECT_EQ(StringUtil::Join(StringList::Split("x\r\ny", "\r\n"), "\r\n"), "x\r\ny");
  EXPECT_EQ(StringUtil::Join(std::vector<int>{}, ","), "");
}

TEST(Tokenizer, SkipsRunsOfSeparators) {
  Tokenizer tokens("  x \t y  ");
  EXPECT_EQ(tokens.Next(), "x");
  EXPECT_EQ(tokens.Next(), "y");
  EXPECT_EQ(tokens.Next(), "");
  EXPECT_TRUE(tokens.AtEnd());
}

TEST(Uuid, ReadsAnySpelling) {
  EXPECT_EQ(UuidToText(UuidFromText("{F81D4FAE7DEC-11D0-A765-00A0C91E6BF6}")),
            "f81d4fae-7dec-11d0-a765-00a0c91e6bf6");
  // Digits that are missing count as zero, and the incomplete group "7de" is dropped as a whole.
  EXPECT_EQ(UuidToText(UuidFromText("f81d4fae-7de")), "f81d4fae-0000-0000-0000-000000000000");
}

TEST(ByteCursor, NeverReadsPastTheEnd) {
  ByteCursor cursor(FromHex("010203"));
  uint32_t value = 0;
  EXPECT_OK(cursor.ReadUInt16(value));
  EXPECT_EQ(value, 258u);
  // One byte is left. The refused read must not consume it, as the next ReadByte still returns 3.
  EXPECT_EQ(cursor.ReadUInt16(value), error::kNotEnoughData);
  EXPECT_EQ(cursor.ReadByte(), 3);
  EXPECT_EQ(cursor.ReadByte(), -1);

  // Peeks look anywhere in the data and leave the position where it is.
  EXPECT_EQ(cursor.PeekUInt16At(1), 0x0203);
  EXPECT_EQ(cursor.PeekUInt24At(0), 0x010203);
  EXPECT_EQ(cursor.PeekUInt16At(2), -1);
  // Adding the width to this offset would wrap around to 2, inside the data.
  EXPECT_EQ(cursor.PeekUInt24At(SIZE_MAX), -1);
  EXPECT_EQ(cursor.position(), 3u);
  ByteCursor signed_bytes(FromHex("ff7f80"));
  int byte = 0;
  for (const int expected : {-1, 127, -128}) {
    EXPECT_OK(signed_bytes.ReadSignedByte(byte));
    EXPECT_EQ(byte, expected);
  }
  EXPECT_EQ(signed_bytes.ReadSignedByte(byte), error::kFailed);

  ByteString out;
  EXPECT_EQ(ByteCursor(FromHex("00000005 4142")).ReadLengthPrefixed(out), error::kFailed);
  // Rounding this bit count up to bytes in 32 bits would wrap, 0xffffffff + 7 = 6, and let it pass
  // as an empty body.
  EXPECT_EQ(ByteCursor(FromHex("ffffffff 41")).ReadBitCountPrefixed(out), error::kNotEnoughData);
}

TEST(ByteCursor, FillsInALengthAfterTheBody) {
  ByteCursor cursor;
  cursor.WriteUInt24(0);
  cursor.WriteBitCountPrefixed("AB");
  // The body is the four bytes of the bit count plus "AB", so the length is 6. Filling it in
  // leaves the position at the end, 3 + 4 + 2 = 9.
  cursor.WriteUInt24At(0, 6);
  EXPECT_EQ(cursor.data(), FromHex("000006 00000010 4142"));
  EXPECT_EQ(cursor.position(), 9u);
}

TEST(ByteQueue, KeepsUnreadBytesWhenItCompacts) {
  ByteQueue queue;
  queue.Append(std::string(400'000, 'a') + "\r\nrest");
  // One unread "a" is left in front of the line break, and positions count from there, not from
  // the start of all the data.
  queue.Consume(399'999);
  EXPECT_EQ(queue.view(), "a\r\nrest");
  EXPECT_EQ(queue.Find("\r\n"), 1);
  EXPECT_EQ(queue.Find("\r\n", 2), -1);
}

TEST(ByteBuffer, ClipsWordsAtItsEnd) {
  ByteBuffer buffer;
  buffer.Append("abab");
  // The search starts at offset 1, so the first "a" stays and the text becomes "abxyb".
  buffer.ReplaceAll("a", "xy", 1);
  // Only two of the four bytes fit at offset 3. The rest is dropped without growing the buffer,
  // and reading there fills the missing bytes with zeros.
  buffer.PutUInt32BE(3, 0x41424344);
  EXPECT_EQ(buffer.view(), "abxAB");
  EXPECT_EQ(buffer.GetUInt32BE(3), 0x41420000u);
}

TEST(ByteBuffer, GrowsAByteAtATimeAndRemovesRanges) {
  ByteBuffer buffer(4);
  for (char c = 'a'; c <= 'z'; ++c) buffer.AppendByte(c);
  EXPECT_EQ(buffer.view(), "abcdefghijklmnopqrstuvwxyz");

  buffer.RemoveRange(1, 24);
  EXPECT_EQ(buffer.view(), "ayz");
  buffer.RemoveRange(2, 99);  // clipped to the used bytes
  EXPECT_EQ(buffer.view(), "ay");
  buffer.RemoveRange(2, 1);
  buffer.RemoveRange(7, 9);
  EXPECT_EQ(buffer.view(), "ay");
  buffer.RemoveRange(0, 2);
  EXPECT_EQ(buffer.size(), 0u);

  // The room made ahead holds the bytes appended after it; a quarter more than asked.
  buffer.EnsureCapacity(1000);
  const char* storage = buffer.view().data();
  for (int i = 0; i < 1250; ++i) buffer.AppendByte('x');
  // The same address after 1250 appends shows that the storage was not reallocated.
  EXPECT_EQ(buffer.view().data(), storage);
  EXPECT_EQ(buffer.size(), 1250u);
}

}  // namespace
}  // namespace vellumark
