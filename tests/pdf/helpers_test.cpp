#include <cmath>
#include <random>

#include "fixtures.h"
#include "pdf/colors.h"
#include "pdf/date.h"
#include "pdf/file_names.h"
#include "pdf/filter_chain.h"
#include "pdf/filters.h"
#include "pdf/numbers.h"
#include "pdf/object_helpers.h"
#include "pdf/text_string.h"
#include "pdf/uuid_generator.h"

namespace vellumark::test {
namespace {

using namespace std::string_view_literals;
using namespace PdfHelpers;

std::string FlateStream(const std::string& parameters, std::string_view data) {
  ByteString packed;
  EXPECT_OK(Deflate(data, packed));
  return "<</Filter[/FlateDecode]/DecodeParms[<<" + parameters + ">>]/Length " +
         std::to_string(packed.size()) + ">>stream\n" + std::string(packed.view()) + "\nendstream";
}

/// How much of the last row of predicted data is cut away: none, part of it, all but its first
/// byte. Other readers complete such a row with zeros.
constexpr size_t kRowCuts[] = {0, 3, SIZE_MAX};

std::string CutLastRow(std::string rows, size_t stride, size_t cut) {
  rows.resize(rows.size() - std::min(cut, stride - 1));
  return rows;
}

// Components of 16 bits are two bytes each to the PNG filters (ISO 32000-1, 7.4.4.4, table 8).
TEST(Filters, UndoPngPredictorsAsQpdfDoes) {
  const std::pair<const char*, int> kLayouts[] = {{"/Columns 5", 5},
                                                  {"/Columns 4/Colors 3", 12},
                                                  {"/Columns 9/BitsPerComponent 1", 2},
                                                  {"/Columns 7/BitsPerComponent 16", 14},
                                                  {"/Columns 5/Colors 3/BitsPerComponent 16", 30}};
  const TempDir dir;
  std::mt19937 random(1);
  for (const auto& [layout, row_bytes] : kLayouts) {
    std::string rows;
    for (int row = 4; row < 200; ++row) {
      rows += static_cast<char>(row % 5);
      for (int i = 0; i < row_bytes; ++i) rows += static_cast<char>(random());
    }
    for (const size_t cut : kRowCuts) {
      SCOPED_TRACE(std::string(layout) + " cut " + std::to_string(cut));
      const std::string bytes = MakePdf({FlateStream(std::string("/Predictor 15") + layout,
                                                     CutLastRow(rows, row_bytes + 1, cut))});
      dir.Write("in.pdf", bytes);
      ByteString data;
      ASSERT_OK(LoadedPdf(bytes).Get<PdfStream>(4)->GetDecodedData(data));
      EXPECT_EQ(ToHex(data), ToHex(dir.Run("qpdf --show-object=4 --filtered-stream-data in.pdf")));
    }
  }
}

TEST(Filters, UndoTheTiffPredictorAsQpdfDoes) {
  const std::pair<const char*, int> kLayouts[] = {
      {"/Columns 5", 5},
      {"/Columns 4/Colors 3", 12},
      {"/Columns 9/BitsPerComponent 1", 2},
      {"/Columns 5/Colors 2/BitsPerComponent 2", 3},
      {"/Columns 3/Colors 3/BitsPerComponent 4", 5},
      {"/Columns 3/Colors 2/BitsPerComponent 16", 12},
  };
  const TempDir dir;
  std::mt19937 random(2);
  for (const auto& [layout, row_bytes] : kLayouts) {
    SCOPED_TRACE(layout);
    std::string rows;
    for (int i = 0; i < 40 * row_bytes; ++i) rows += static_cast<char>(random());
    for (const size_t cut : kRowCuts) {
      SCOPED_TRACE(cut);
      const std::string bytes = MakePdf(
          {FlateStream(std::string("/Predictor 2") + layout, CutLastRow(rows, row_bytes, cut))});
      dir.Write("in.pdf", bytes);
      ByteString data;
      ASSERT_OK(LoadedPdf(bytes).Get<PdfStream>(4)->GetDecodedData(data));
      EXPECT_EQ(ToHex(data), ToHex(dir.Run("qpdf --show-object=4 --filtered-stream-data in.pdf")));
    }
  }
}

TEST(Filters, RefuseWithCodeAndText) {
  const struct {
    std::string body;
    int code;
    const char* text;
  } kCases[] = {
      // Each says what is wrong, and where, whatever the text that came before.
      {FlateStream("/Predictor 3", "ab"), 808, "Unsupported predictor algorithm: 3 in object 4 0."},
      {FlateStream("/Predictor 2/Colors 0", "ab"), 808, "Invalid TIFF data in object 4 0."},
      {FlateStream("/Predictor 12", "\xC8z"), 808, "Unsupported PNG predictor: -56 in object 4 0."},
      {FlateStream("/Predictor 12/BitsPerComponent 12", "ab"), 808,
       "Invalid PNG data in object 4 0."},
      {FlateStream("/Predictor 12/Columns 2000000000", "ab"), 808,
       "Invalid PNG data in object 4 0."},
      {FlateStream("/Predictor 12/Columns 4294967297", "ab"), 808,
       "Invalid PNG data in object 4 0."},
      {"<</Filter/FlateDecode>>stream\nnot zlib\nendstream", 804,
       "Decompression error: the data of object 4 0 is no FlateDecode data (incorrect header "
       "check)."},
      {"<</Filter/FlateDecode>>stream\nx\x9C\x07\nendstream", 804,
       "Decompression error: the data of object 4 0 is no FlateDecode data (invalid block type)."},
  };
  for (const auto& c : kCases) {
    LoadedPdf pdf(MakePdf({c.body}));
    ByteString data;
    ReportError(&pdf.owner, error::kDecompression, "Decompression error: earlier.").Ignore();
    EXPECT_EQ(pdf.Get<PdfStream>(4)->GetDecodedData(data).code(), c.code);
    EXPECT_EQ(pdf.error_text(), c.text);
  }
}

std::string StreamOf(const std::string& entries, const std::string& data) {
  return "<<" + entries + "/Length " + std::to_string(data.size()) + ">>stream\n" + data +
         "\nendstream";
}

TEST(Filters, UndoTheStandardFiltersOfTextAsQpdfDoes) {
  ByteString packed;
  ASSERT_OK(Deflate("Deflated, then written in hex", packed));
  // Two rows of two bytes under the PNG filters Up and Sub.
  ByteString rows;
  ASSERT_OK(Deflate(std::string_view("\x02\x01\x02\x01\x03\x04", 6), rows));
  // Two rows of two pixels of five colours under Sub, which takes from the pixel before.
  ByteString wide_rows;
  ASSERT_OK(Deflate(std::string_view("\x01\x01\x02\x03\x04\x05\x01\x01\x01\x01\x01"
                                     "\x00\x09\x08\x07\x06\x05\x01\x02\x03\x04\x05",
                                     22),
                    wide_rows));
  // ISO 32000-1, 7.4.4.2 codes -----A---B as 80 0B 60 50 22 0C 0C 85 01.
  const std::string lzw = FromHex("800B6050220C0C8501");
  const struct {
    const char* entries;
    std::string data;
  } kCases[] = {
      {"/Filter/ASCIIHexDecode", "48 65\n6c6C 6f 2>"},
      {"/Filter/ASCII85Decode", "87cURD]i,\"Ebo80z!!*~>"},
      {"/Filter/ASCII85Decode", "87cURD]i,\"Ebo8"},
      // A last group of one digit stands for no byte.
      {"/Filter/ASCII85Decode", "87cURD~>"},
      {"/Filter[/Crypt/ASCIIHexDecode]", "48656c6c6f>"},
      {"/Filter[/Crypt/ASCIIHexDecode]/DecodeParms[<</Name/Identity>>null]", "48656c6c6f>"},
      {"/Filter/RunLengthDecode",
       "\x02"
       "abc\xFDz\x80"},
      {"/Filter/LZWDecode", lzw},
      {"/Filter[/ASCIIHexDecode/LZWDecode]", ToHex(lzw) + ">"},
      {"/Filter[/ASCIIHexDecode/FlateDecode]", ToHex(packed.view()) + ">"},
      {"/Filter[/ASCIIHexDecode/FlateDecode]/DecodeParms[null<</Predictor 12/Columns 2>>]",
       ToHex(rows.view()) + ">"},
      {"/Filter[/ASCIIHexDecode/FlateDecode]/DecodeParms[null<</Predictor 11/Colors 5/Columns 2>>]",
       ToHex(wide_rows.view()) + ">"},
  };
  const TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.entries);
    const std::string bytes = MakePdf({StreamOf(c.entries, c.data)});
    dir.Write("in.pdf", bytes);
    LoadedPdf pdf(bytes);
    PdfStream* stream = pdf.Get<PdfStream>(4);
    ASSERT_TRUE(stream && HasStandardFilters(stream->dictionary()));
    ByteString raw, data;
    ASSERT_OK(stream->GetRawData(raw));
    ASSERT_OK(DecodeFilters(raw, stream->dictionary(), data, 1000, &pdf.owner));
    const CommandResult judged = dir.Try("qpdf --show-object=4 --filtered-stream-data in.pdf");
    ASSERT_EQ(judged.exit_code, 0) << judged.err;
    EXPECT_EQ(ToHex(data), ToHex(judged.out));
  }
}

TEST(Filters, RefuseDataOfAnotherFormAndStopAtTheBound) {
  const struct {
    const char* entries;
    std::string data;
    size_t max_size;
    int code;
    const char* text;
  } kCases[] = {
      {"/Filter/ASCIIHexDecode", "4G>", 100, 804,
       "Decompression error: the data of object 4 0 is no ASCIIHexDecode data."},
      {"/Filter/ASCII85Decode", "87cvR~>", 100, 804,
       "Decompression error: the data of object 4 0 is no ASCII85Decode data."},
      {"/Filter/ASCII85Decode", "s8W-\"~>", 100, 804,
       "Decompression error: the data of object 4 0 is no ASCII85Decode data."},
      // The first code after a clear names no entry yet.
      {"/Filter/LZWDecode", FromHex("804B00"), 100, 804,
       "Decompression error: the data of object 4 0 is no LZWDecode data."},
      // A last block of the reserved type 3 (RFC 1951, 3.2.3).
      {"/Filter[/ASCIIHexDecode/FlateDecode]", "789C07>", 100, 804,
       "Decompression error: the data of object 4 0 is no FlateDecode data (invalid block type)."},
      {"/Filter[/ASCIIHexDecode/DCTDecode]", "41>", 100, 807, "Unsupported Encoding filter."},
      // A row of 1,000 bytes of which the data holds 2: the zeros that complete it are held to the
      // maximum too.
      {"/Filter[/ASCIIHexDecode/FlateDecode]/DecodeParms[null<</Predictor 12/Columns 1000>>]",
       "789C63484C0200012700C4>", 999, 200, ""},
      {"/Filter[/ASCIIHexDecode/FlateDecode]/DecodeParms[null<</Predictor 12/Columns 1000>>]",
       "789C63484C0200012700C4>", 1000, 0, ""},
      {"/Filter/RunLengthDecode", std::string(20, '\x81') + "a", 100, 200, ""},
      {"/Filter/RunLengthDecode",
       "\x81"
       "a\x80",
       127, 200, ""},
      {"/Filter/RunLengthDecode",
       "\x81"
       "a\x80",
       128, 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.entries + std::string(" ") + ToHex(c.data));
    LoadedPdf pdf(MakePdf({StreamOf(c.entries, c.data)}));
    PdfStream* stream = pdf.Get<PdfStream>(4);
    ASSERT_TRUE(stream);
    ByteString raw, data("kept");
    ASSERT_OK(stream->GetRawData(raw));
    const Status status = DecodeFilters(raw, stream->dictionary(), data, c.max_size, &pdf.owner);
    EXPECT_EQ(status.code(), c.code);
    EXPECT_EQ(pdf.error_text(), c.text);
    if (!status.ok()) {
      EXPECT_EQ(data, "kept");
    }
  }
}

TEST(Filters, InflateWhatACutOrMischeckedStreamHolds) {
  const std::string packed =
      TempDir().Python("import sys,zlib; sys.stdout.buffer.write(zlib.compress(b'ab'*300000))");
  ByteString data;
  ASSERT_OK(Inflate(packed + "junk", data));
  EXPECT_EQ(data.size(), 600'000u);
  ASSERT_OK(Inflate(packed.substr(0, packed.size() / 2), data));
  EXPECT_TRUE(data.StartsWith("abab") && data.size() < 600'000);
  // Whole data whose Adler-32 is wrong is read as readers take it.
  std::string spoiled = packed;
  spoiled.back() = static_cast<char>(spoiled.back() ^ 1);
  ASSERT_OK(Inflate(spoiled, data));
  EXPECT_EQ(data.size(), 600'000u);
}

TEST(Filters, RefuseACompressionBombInPlaceOfDer) {
  // Some 60 KB that stores as much, and a SEQUENCE header of that length (30 83 00 EA 60).
  const std::string random = "os.urandom(60000)", sequence = "b'\\x30\\x83\\x00\\xea\\x60'";
  const struct {
    std::string content;
    size_t size;
    Status status;
  } kCases[] = {
      {"os.urandom(99999)", 99999, Status::Ok()},
      {"bytes(99999)", 0, error::kDecompression},
      {sequence + " + " + random, 60005, Status::Ok()},
      {sequence + " + " + random + " + bytes(1000)", 61005, Status::Ok()},
      // Well within a hundredfold, and far past what the element says it holds.
      {sequence + " + " + random + " + bytes(3 << 20)", 0, error::kDecompression},
      // No SEQUENCE at all, past one window.
      {"b'\\x04' + " + random + " + bytes(3 << 20)", 0, error::kDecompression},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.content);
    const std::string packed = TempDir().Python(
        "import os,sys,zlib; sys.stdout.buffer.write(zlib.compress(" + c.content + "))");
    LoadedPdf pdf(MakePdf({"<</Filter/FlateDecode/Length " + std::to_string(packed.size()) +
                           ">>stream\n" + packed + "\nendstream"}));
    ByteString data;
    EXPECT_EQ(DecodeDerStream(*pdf.Get<PdfStream>(4), data), c.status);
    EXPECT_EQ(data.size(), c.size);
  }
}

// The bytes FF FF are their own RunLength coding, so every stage of this chain gives back its
// 1,000 bytes: the chain is held to the work of all its stages together, and says what it did.
TEST(Filters, HoldAChainToTheWorkOfAllItsStages) {
  LoadedPdf pdf(MakePdf({StreamOf("/Filter[/RunLengthDecode/RunLengthDecode/RunLengthDecode]",
                                  std::string(1000, '\xFF'))}));
  const PdfDictionary& dictionary = pdf.Get<PdfStream>(4)->dictionary();
  const std::string data(1000, '\xFF');
  for (const size_t max_work : {size_t{2999}, size_t{3000}}) {
    SCOPED_TRACE(max_work);
    ByteString out;
    size_t worked = 0;
    const Status status = DecodeFilters(data, dictionary, out, 1000, &pdf.owner, max_work, &worked);
    EXPECT_EQ(worked, max_work);
    if (max_work < 3000) {
      EXPECT_EQ(status, error::kOutOfMemory);
      EXPECT_TRUE(out.empty());
    } else {
      ASSERT_OK(status);
      EXPECT_EQ(out, data);
    }
  }
}

// What LZW or Flate decodes is the work of its stage, whatever its predictor makes of it: rows
// that do not fit, or that never end and so give nothing. Else every page that shares the stream
// would inflate it again for nothing.
TEST(Filters, TellTheWorkOfAStageWhateverItsPredictorMakes) {
  ByteString rows;
  // 1,000 rows of four bytes under the PNG filter 9, which there is not.
  std::string bad_rows;
  for (int i = 0; i < 1000; ++i) bad_rows += "\tabcd";
  ASSERT_OK(Deflate(bad_rows, rows));
  ByteString unended;
  ASSERT_OK(Deflate(std::string(5000, '\0'), unended));
  const struct {
    std::string entries;
    std::string data;
    Status status;
    size_t worked;
  } kCases[] = {
      {"/Filter/FlateDecode/DecodeParms<</Predictor 12/Columns 4>>", std::string(rows.view()),
       error::kBadPredictor, 5000},
      // -----A---B in LZW codes, whose first byte is no PNG filter either.
      {"/Filter/LZWDecode/DecodeParms<</Predictor 12/Columns 4>>", FromHex("800B6050220C0C8501"),
       error::kBadPredictor, 10},
      // One row of 100,000 columns that the data does not fill: the zeros that complete it are
      // work too.
      {"/Filter/FlateDecode/DecodeParms<</Predictor 12/Columns 100000>>",
       std::string(unended.view()), Status::Ok(), 100000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.entries);
    LoadedPdf pdf(MakePdf({StreamOf(c.entries, c.data)}));
    ByteString out;
    size_t worked = 0;
    EXPECT_EQ(DecodeFilters(c.data, pdf.Get<PdfStream>(4)->dictionary(), out, 1 << 20, &pdf.owner,
                            SIZE_MAX, &worked),
              c.status);
    EXPECT_EQ(worked, c.worked);
  }
}

// Past its maximum, Inflate stops within a kilobyte or so of it, however much one step of the
// data would give: 16 KB of a bomb is 16 MB. So a call whose allowance is spent pays little for
// each stream that it still meets.
TEST(Filters, InflateStopsNearItsMaximum) {
  const std::string bomb = TempDir().Python(
      "import sys,zlib; sys.stdout.buffer.write(zlib.compress(bytes(64 << 20), 9))");
  for (const size_t max_size : {size_t{0}, size_t{100'000}}) {
    SCOPED_TRACE(max_size);
    ByteString out;
    size_t inflated = 0;
    EXPECT_EQ(Inflate(bomb, out, max_size, &inflated), error::kOutOfMemory);
    EXPECT_GT(inflated, max_size);
    EXPECT_LE(inflated, max_size + 2064);
    EXPECT_TRUE(out.empty());
  }
  ByteString whole;
  ASSERT_OK(Inflate(bomb, whole, size_t{64} << 20));
  EXPECT_EQ(whole.size(), size_t{64} << 20);
}

/// A file whose object 4 is a stream of `data`, Flate-encoded with `parameters` in its dictionary.
std::string FlatePdf(std::string_view data, std::string_view parameters = "") {
  ByteString packed;
  EXPECT_OK(Deflate(data, packed));
  return MakePdf({"<</Filter/FlateDecode" + std::string(parameters) + "/Length " +
                  std::to_string(packed.size()) + ">>stream\n" + std::string(packed.view()) +
                  "\nendstream"});
}

TEST(Budget, ABombFailsItsOwnDecodingAndTheWorkOfOneOperation) {
  // A file of some 40 KB may inflate to some 33 MB at a time, and twice that in one operation; 40
  // MB of zeros run into it.
  LoadedPdf pdf(FlatePdf(std::string(size_t{40} << 20, '\0')));
  ASSERT_OK(pdf.status);
  PdfStream& stream = *pdf.Get<PdfStream>(4);
  InflateBudget& budget = pdf.file.inflate_budget();
  const size_t left = budget.left();
  EXPECT_LT(left, size_t{34} << 20);
  EXPECT_EQ(budget.work_left(), 2 * left);
  ByteString data;
  // A caller's maximum only lowers the limit.
  EXPECT_EQ(stream.GetDecodedData(data, 1000), error::kDecompression);
  EXPECT_EQ(pdf.error_text(), "Decompression error: the data grows beyond 1000 bytes.");
  EXPECT_EQ(stream.GetDecodedData(data, size_t{1} << 30), error::kDecompression);
  const std::string past_budget = "Decompression error: the data grows beyond the " +
                                  std::to_string(left) +
                                  " bytes that the size of the document allows.";
  EXPECT_EQ(pdf.error_text(), past_budget);
  EXPECT_TRUE(data.empty());
  // What ran over is let go, and the memory of the file is not charged with it: the next decoding
  // meets the same bound. The work of the operation is charged with all that was inflated.
  EXPECT_EQ(budget.left(), left);
  EXPECT_EQ(budget.work_left(), left - 1000);
  EXPECT_EQ(stream.GetDecodedData(data), error::kDecompression);
  EXPECT_EQ(budget.work_left(), 0u);
  // The next operation has the whole of its work again.
  budget.StartOperation();
  EXPECT_EQ(stream.GetDecodedData(data), error::kDecompression);
  EXPECT_EQ(pdf.error_text(), past_budget);

  // Data that SetData gave is not the input's: it is held to the work alone.
  ByteString packed;
  ASSERT_OK(Deflate(std::string(size_t{40} << 20, 'a'), packed));
  ASSERT_OK(stream.SetData(std::move(packed)));
  budget.StartOperation();
  ASSERT_OK(stream.GetDecodedData(data));
  EXPECT_EQ(data.size(), size_t{40} << 20);
  EXPECT_EQ(budget.work_left(), 2 * left - data.size());
  EXPECT_EQ(stream.GetDecodedData(data), error::kDecompression);
}

TEST(Budget, AStreamsFirstReadingInAnOperationDrawsOnWhatAConversionMayWrite) {
  const std::string bytes = FlatePdf("abc");
  LoadedPdf pdf(bytes);
  ASSERT_OK(pdf.status);
  const PdfStream& stream = *pdf.Get<PdfStream>(4);
  InflateBudget& budget = pdf.file.inflate_budget();
  const size_t pool = (size_t{256} << 20) + 1024 * bytes.size();
  const size_t work = budget.work_left();
  const int first = 0, second = 0;
  budget.ChargedRead(stream, &first);
  budget.ChargedRead(stream, &second);
  EXPECT_EQ(budget.ReadLimitFor(stream, &first), pool);
  EXPECT_EQ(budget.ReadAllowanceFor(stream, &first), pool);
  EXPECT_EQ(budget.ReadLimitFor(stream, &second), work);
  EXPECT_EQ(budget.ReadAllowanceFor(stream, &second), budget.work_allowance());
  // The first reader draws on the pool however often it reads, and the work is left whole.
  budget.SpendRead(size_t{100} << 20, stream, &first);
  budget.ChargedRead(stream, &first);
  EXPECT_EQ(budget.ReadLimitFor(stream, &first), pool - (size_t{100} << 20));
  EXPECT_EQ(budget.work_left(), work);
  // A second reader's reading draws on the work.
  budget.SpendRead(1000, stream, &second);
  EXPECT_EQ(budget.work_left(), work - 1000);
  EXPECT_EQ(budget.ReadLimitFor(stream, &first), pool - (size_t{100} << 20));
  // The next operation's first reader may be another, with the pool whole again.
  budget.StartOperation();
  budget.ChargedRead(stream, &second);
  EXPECT_EQ(budget.ReadLimitFor(stream, &second), pool);
  EXPECT_EQ(budget.ReadLimitFor(stream, &first), work);
}

// A conversion writes its streams a piece at a time, so what it may write is not held to what a
// string holds: a file of 270 MB whose attachment inflates 9.7-fold converts.
TEST(Budget, AConversionMayWritePastWhatAStringHolds) {
  const size_t bound = InflateBudget::WriteBoundFor(int64_t{270} << 20);
  EXPECT_GT(bound, StringBase::kMaxSize);
  EXPECT_GT(bound, size_t{2'620'000'000});
  // A bomb of a kilobyte still meets the floor.
  EXPECT_LT(InflateBudget::WriteBoundFor(1024), size_t{300} << 20);
}

TEST(Budget, AHoldChargesWhatACallerKeepsUntilItEnds) {
  LoadedPdf pdf(FlatePdf("abc"));
  InflateBudget& budget = pdf.file.inflate_budget();
  const size_t left = budget.left();
  {
    DecodedHold hold(budget);
    ASSERT_OK(hold.Add(left - 2, &pdf.owner));
    EXPECT_EQ(budget.left(), 2u);
    ByteString data;
    // What is held leaves too little for the stream.
    EXPECT_EQ(pdf.Get<PdfStream>(4)->GetDecodedData(data), error::kDecompression);
    EXPECT_EQ(hold.Add(3, &pdf.owner), error::kDecompression);
    EXPECT_EQ(hold.held(), left - 2);
  }
  // The hold gives back what it held, and the failed decoding charged the memory nothing.
  EXPECT_EQ(budget.left(), left);
}

TEST(Budget, AStreamDecoderHandsOutWindowsOfWhatIsFarLargerThanTheBudget) {
  // 40 MB of text from a file of some 40 KB, past its budget of some 33 MB as a whole.
  std::string text;
  for (int i = 0; text.size() < (size_t{40} << 20); ++i) text += "q 1 0 0 1 0 0 cm Q\n";
  const struct {
    std::string_view parameters;
    Status status;
  } kCases[] = {{"", Status::Ok()}, {"/DecodeParms<</Predictor 1>>", Status::Ok()}};
  for (const auto& c : kCases) {
    LoadedPdf pdf(FlatePdf(text, c.parameters));
    StreamDecoder decoder(*pdf.Get<PdfStream>(4));
    ByteString window;
    size_t total = 0;
    bool same = true;
    do {
      ASSERT_OK(decoder.Read(window));
      EXPECT_LE(window.size(), 2 * StreamDecoder::kWindow);
      same = same && text.compare(total, window.size(), window.view()) == 0;
      total += window.size();
    } while (!window.empty());
    EXPECT_EQ(total, text.size());
    EXPECT_TRUE(same);
    EXPECT_EQ(decoder.produced(), text.size());
  }
  // A maximum of its own ends it.
  LoadedPdf pdf(FlatePdf(text));
  StreamDecoder decoder(*pdf.Get<PdfStream>(4), size_t{10} << 20);
  ByteString window;
  Status status;
  while ((status = decoder.Read(window)).ok() && !window.empty()) {
  }
  EXPECT_EQ(status, error::kDecompression);
  EXPECT_LE(decoder.produced(), size_t{10} << 20);
}

TEST(Dates, ReadEveryPdfForm) {
  const ScopedTimeZone zone("EST5");
  const std::pair<const char*, const char*> kCases[] = {
      {"D:2024", "20240101000000Z"},
      {"D:202403", "20240301000000Z"},
      {"D:202401020304", "20240102030400Z"},
      {"20240102030405", "20240102030405Z"},
      {"D:20240102030405Z00'00'", "20240102030405Z"},
      {"D:20240102030405+01'", "20240102020405Z"},
      {"D:20240102030405+01'30'", "20240102013405Z"},
      {"D:20240102030405-00'30", "20240102033405Z"},
      {"D:199812231952-08'00", "19981224035200Z"},
      {"D:20240102030405+01:00", "20240102020405Z"},
      {"2024-01-02 03:04:05", "20240102080405Z"},
      {"Jan  2 2024 03:04:05", "20240102080405Z"},
      {"D:20241302", "D:20241302"},
      {"D:202", "D:202"},
  };
  for (const auto& [text, utc] : kCases) EXPECT_EQ(ToUtcDateText(text), utc) << text;

  ConfigurableObject owner;
  ByteString out;
  EXPECT_EQ(NormalizePdfDate("soon", false, out, &owner), error::kUnsupportedDate);
  EXPECT_EQ(owner.last_error_text(), "Unsupported Date string: soon");
  EXPECT_OK(NormalizePdfDate("D:20240102080405Z", true, out, &owner));
  EXPECT_EQ(out, "D:20240102030405-05'00'");
  EXPECT_EQ(FormatPdfDate({}, false), "");
  EXPECT_EQ(CompareDates("20240102030405Z", "2024-01-02 03:04:05"), -1);
}

TEST(TextStrings, ConvertFromAndToUtf8) {
  ByteString bytes;
  ASSERT_OK(ToPdfTextString("plain", bytes));
  EXPECT_EQ(bytes, "plain");
  ASSERT_OK(ToPdfTextString("é😀", bytes));
  EXPECT_EQ(ToHex(bytes), "feff00e9d83dde00");
  EXPECT_EQ(FromPdfTextString(bytes), "é😀");
  EXPECT_EQ(FromPdfTextString("Zoë"), "Zoë");
  EXPECT_EQ(FromPdfTextString("\xFE\xFF\0"sv), "\xFE\xFF\0"sv);
}

TEST(TextStrings, ReadPdfDocEncodingAsQpdfDoes) {
  std::string bytes;
  for (int c = 0x18; c <= 0xFF; ++c) {
    if (c < 0x20 || (c >= 0x80 && c != 0xAD)) bytes += static_cast<char>(c);
  }
  const TempDir dir;
  dir.Write("in.pdf", MakePdf({"<" + ToHex(bytes) + ">"}));
  const std::string json = dir.Run("qpdf --json=1 --json-key=objects --json-object=4 in.pdf");
  EXPECT_NE(json.find(FromPdfTextString(bytes).view()), std::string::npos) << json;
}

TEST(Numbers, ParseStrictly) {
  EXPECT_EQ(ParseNumber(" -12.50"), -12.5);
  EXPECT_EQ(ParseNumber("+.25"), 0.25);
  EXPECT_EQ(ParseNumber("12."), 12);
  for (const char* text : {"1e3", "12 ", "1.2.3", "-", ".", ""})
    EXPECT_FALSE(ParseNumber(text)) << text;
  EXPECT_EQ(ParseIntOr("1a", 9), 9);
  EXPECT_EQ(ParseIntegerBase("0777x", 8), 511);
  EXPECT_FALSE(ParseIntegerBase("1", 2));
}

TEST(Numbers, SeriesFollowTheLibrary) {
  for (const double x : {-7.0, -1.0, 0.0, 0.5, 4.0}) {
    EXPECT_NEAR(Cosine(x, 15), std::cos(x), 1e-9);
    EXPECT_NEAR(Sine(x, 15), std::sin(x), 1e-9);
    EXPECT_NEAR(Tangent(x, 15), std::tan(x), 1e-9);
  }
}

TEST(Colors, ReadNamesAndHexTriples) {
  EXPECT_EQ(ColorNameToHex("AliceBlue"), "#f0f8ff");
  EXPECT_EQ(ColorNameToHex("yellowgreen"), "#9acd32");
  EXPECT_EQ(ParseColor("Red"), (RgbColor{1, 0, 0}));
  EXPECT_EQ(ParseColor("#FF8000"), (RgbColor{1, 128 / 255.0, 0}));
  EXPECT_FALSE(ParseColor("zebra"));
  EXPECT_EQ(FormatHexColor({1, 0.5, 0}), "#FF8000");
}

TEST(Helpers, SplitFileNames) {
  EXPECT_EQ(FileNameOf("a/b.tar.gz"), "b.tar.gz");
  EXPECT_EQ(FileExtensionOf("a/b.tar.gz"), ".gz");
  EXPECT_EQ(FileExtensionOf("dir.d/file"), "");
}

TEST(Helpers, InheritPageAttributesAndSurviveALoop) {
  LoadedPdf pdf(MakePdf());
  pdf.Get(2)->SetReference("Parent", {3, 0});
  PdfObject& rotate = pdf.Get(2)->SetInteger("Rotate", 90);
  EXPECT_EQ(GetInheritedPageAttribute(pdf.Get(3), "Rotate"), &rotate);
  EXPECT_EQ(GetInheritedPageAttribute(pdf.Get(3), "CropBox"), nullptr);
  EXPECT_EQ(GetInheritedPageAttribute(pdf.Get(1), "Pages"), nullptr);
  EXPECT_EQ(GetObjectReference(pdf.Get(3))->number(), 3);
}

TEST(Helpers, GenerateDistinctVersion1Uuids) {
  const ByteString uuid = UuidGenerator::Generate();
  EXPECT_NE(uuid, UuidGenerator::Generate());
  EXPECT_EQ(TempDir().Python("import sys,uuid; print(uuid.UUID(sys.stdin.read()).version)", uuid),
            "1\n");
}

}  // namespace
}  // namespace vellumark::test
