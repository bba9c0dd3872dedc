/*
 * Checks the two cross-reference writers, mainly with offsets beyond 32 bits. The stream form goes
 * to memory and to a sparse file, to show that its offset field grows with the largest value
 * stored, its own position included. The table form is held to its ten-digit limit. What goes to
 * the file is flushed before it is read back.
 */
#include "pdf/writer/xref_writer.h"
#include "fixtures.h"
#include "support/tools.h"

namespace vellumark::test {
namespace {

constexpr int64_t kPastFourGiB = 5'000'000'000;  // 0x12A05F200

/// The rows of a cross-reference stream that was written without a filter: its Length bytes.
std::string RowsOf(std::string_view written) {
  // stoul stops at the first character that is not a digit, so the 20 characters may run on past
  // the number.
  const size_t length_at = written.find("/Length ") + 8;
  const auto length = static_cast<size_t>(std::stoul(std::string(written.substr(length_at, 20))));
  return std::string(written.substr(written.find("stream\n") + 7, length));
}

TEST(XRefStreamWriter, GivesTheOffsetTheBytesItsLargestValueNeeds) {
  struct Case {
    int64_t offset;
    std::string widths;
    std::string row;
  };
  // Even 1000 = 0x3E8 gets four bytes. 0xFFFFFFFF still fits them, 5,000,000,000 needs five, and
  // 2^40 takes 41 bits and so six. In the expected rows, type 01 precedes the offset and
  // generation 00 follows it.
  const Case cases[] = {
      {1000, "/W [1 4 1]", "01000003E800"},
      {0xFFFFFFFF, "/W [1 4 1]", "01FFFFFFFF00"},
      {kPastFourGiB, "/W [1 5 1]", "01012A05F20000"},
      {int64_t{1} << 40, "/W [1 6 1]", "0101000000000000"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.offset);
    LoadedPdf pdf(MakePdf());
    ByteString text;
    PdfOutput out(text);
    int number = 0;
    ASSERT_OK(WriteXRefStream(pdf.file, {{{4, 0}, test.offset}}, out, number));
    EXPECT_NE(text.view().find(test.widths), std::string_view::npos) << text.view();
    // ISO 32000-1, 7.5.8.3: the fields most significant byte first, then the stream's own row.
    const std::string rows = RowsOf(text.view());
    const size_t width = test.row.size() / 2;
    ASSERT_EQ(rows.size(), 2 * width);
    EXPECT_EQ(rows.substr(0, width), FromHex(test.row));
  }
}

TEST(XRefWriters, WriteAtPositionsPastFourGiB) {
  const TempDir dir;
  LoadedPdf pdf(MakePdf());
  PdfDataStream file(&pdf.owner);
  // Sparse: the hole before the section costs no disk.
  ASSERT_OK(file.OpenFile(dir.Path("big"), OpenMode::kCreate));

  ASSERT_OK(file.Seek(kPastFourGiB));
  {
    PdfOutput out(file);
    ASSERT_OK(WriteXRefTable(pdf.file, {{{4, 0}, kPastFourGiB - 100}}, TableForm::kUpdate, out));
    ASSERT_OK(out.Flush());
  }
  ByteString head;
  const std::string expected = "xref\r\n4 1\r\n" + EntryLine(kPastFourGiB - 100);
  ASSERT_OK(file.ReadAt(kPastFourGiB, static_cast<int64_t>(expected.size()), head));
  EXPECT_EQ(head.view(), expected);

  const int64_t stream_at = kPastFourGiB + 4096;
  ASSERT_OK(file.Seek(stream_at));
  ByteString stream_text;
  {
    PdfOutput out(file);
    int number = 0;
    ASSERT_OK(WriteXRefStream(pdf.file, {{{4, 0}, 1000}}, out, number));
    ASSERT_OK(out.Flush());
    ASSERT_OK(file.ReadAt(stream_at, file.position() - stream_at, stream_text));
  }
  // Object 4's offset of 1000 would fit in four bytes; the stream's own position, 5,000,004,096 =
  // 0x12A060200, is what makes the field five wide.
  EXPECT_NE(stream_text.view().find("/W [1 5 1]"), std::string_view::npos) << stream_text.view();
  EXPECT_EQ(RowsOf(stream_text.view()), FromHex("0100000003E800"
                                                "01012A06020000"));

  // Ten digits are all that a classic entry has (ISO 32000-1, 7.5.4).
  ASSERT_OK(file.Seek(10'000'000'000));
  PdfOutput out(file);
  // No entries are passed, so the refusal rests on the position alone: 10,000,000,000 has eleven
  // digits.
  EXPECT_EQ(WriteXRefTable(pdf.file, {}, TableForm::kUpdate, out), error::kUnsupportedFieldSize);
  ASSERT_OK(file.Close());
}

}  // namespace
}  // namespace vellumark::test
