/*
 * Compares FilterPipeline, which decodes a stream piece by piece, with DecodeFilters, which
 * decodes it in one call. Small encoders build the stream bodies, DecodedWhole and DecodedInPieces
 * run one body each way, and the tests require the same error code, error text and data from both.
 * Further tests check the limits on what the pipeline holds and on its total work, and repeat the
 * comparison on the streams of the PDF test data.
 */
#include <map>
#include <random>

#include "fixtures.h"
#include "pdf/filter_chain.h"
#include "pdf/filter_pipeline.h"
#include "pdf/filters.h"
#include "pdf/objects/stream.h"

namespace vellumark::test {
namespace {

using namespace PdfHelpers;

// The line break before endstream is not counted in /Length, so the filters see exactly the given
// data, even when it is cut short or damaged on purpose.
std::string StreamOf(const std::string& entries, const std::string& data) {
  return "<<" + entries + "/Length " + std::to_string(data.size()) + ">>stream\n" + data +
         "\nendstream";
}

std::string Deflated(std::string_view data) {
  ByteString packed;
  EXPECT_OK(Deflate(data, packed));
  return std::string(packed.view());
}

std::string Hex(std::string_view data) {
  ByteString hex;
  hex.AppendHex(data);
  return std::string(hex.view()) + ">";
}

// A fixed seed gives the same bytes on each run, so a failing case can be repeated.
std::string Random(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = static_cast<char>(random());
  return data;
}

/// Rows of `row_bytes` random bytes, each led by a PNG filter type that cycles through the five.
std::string PngRows(size_t rows, size_t row_bytes, uint32_t seed) {
  std::string data;
  const std::string bytes = Random(rows * row_bytes, seed);
  for (size_t i = 0; i < rows; ++i) {
    // The type byte comes on top of row_bytes, so PngRows(300, 2550, 2) makes 300 rows of 2551
    // bytes. The random bytes need no filtering of their own, since a PNG filter can be undone on
    // any values.
    data += static_cast<char>(i % 5);
    data += bytes.substr(i * row_bytes, row_bytes);
  }
  return data;
}

/// LZW of ISO 32000-1, 7.4.4.2, with a clear-table code first and whenever the table is full, and
/// the end-of-data code last, as an encoder that follows the decoder's code widths writes it.
std::string LzwEncoded(std::string_view data, int early_change) {
  std::string out;
  uint32_t held = 0;
  int held_bits = 0;
  const auto emit = [&](int code, int bits) {
    // Bits already written stay in the upper part of held until the shifts push them out, which
    // does no harm because each output byte keeps only the low eight bits after its shift. At most
    // 7 bits wait here before a code of up to 12 is added.
    held = held << bits | static_cast<uint32_t>(code);
    held_bits += bits;
    while (held_bits >= 8) {
      held_bits -= 8;
      out += static_cast<char>(held >> held_bits);
    }
  };
  std::map<std::pair<int, uint8_t>, int> table;
  // Codes 0 to 255 stand for single bytes, 256 clears the table and 257 ends the data, so 258 is
  // the first free entry. A prefix of -1 means that no byte has been read yet.
  int next = 258, bits = 9, prefix = -1;
  emit(256, bits);
  for (const char c : data) {
    const auto byte = static_cast<uint8_t>(c);
    if (prefix < 0) {
      prefix = byte;
      continue;
    }
    // As long as the string read so far plus this byte is in the table, nothing is written and the
    // longer string becomes the prefix.
    if (const auto found = table.find({prefix, byte}); found != table.end()) {
      prefix = found->second;
      continue;
    }
    emit(prefix, bits);
    // The decoder adds its entry one code later, so it widens when it has read this one.
    table[{prefix, byte}] = next++;
    // With early_change 1 the width grows to 10 bits once entry 511 is added (512 + 1 > 512); with
    // 0 it grows one entry later, at 512. The code for the prefix must be written before this
    // step, since it still has the old width.
    if (next + early_change > (1 << bits) && bits < 12) ++bits;
    // The clear code goes out at the old width of 12 bits before the width returns to 9. The
    // prefix set below is a plain byte, so it stays valid with the table emptied.
    if (next == 4094) {
      emit(256, bits);
      table.clear();
      next = 258;
      bits = 9;
    }
    prefix = byte;
  }
  if (prefix >= 0) emit(prefix, bits);
  emit(257, bits);
  // The last bits move to the top of a final byte and zeros fill the rest.
  if (held_bits > 0) out += static_cast<char>(held << (8 - held_bits));
  return out;
}

/// Base 85 of each group of four bytes (ISO 32000-1, 7.4.3), the last group of n bytes as n + 1
/// digits, in lines.
std::string Ascii85(std::string_view data) {
  std::string out;
  for (size_t i = 0; i < data.size(); i += 4) {
    const size_t count = std::min<size_t>(4, data.size() - i);
    uint32_t group = 0;
    // Missing bytes of a short last group count as zero. The single byte 0xFF becomes 0xFF000000,
    // whose five digits begin with "rr", and only those two are written.
    for (size_t k = 0; k < 4; ++k)
      group = group << 8 | (k < count ? static_cast<uint8_t>(data[i + k]) : 0);
    char digits[5];
    // Division yields the lowest digit first, hence the loop from the back. A group of zeros comes
    // out as "!!!!!", not as the short form z, which only the handwritten cases contain.
    for (int k = 4; k >= 0; --k, group /= 85) digits[k] = static_cast<char>('!' + group % 85);
    out.append(digits, count + 1);
    // The break follows the group at offset 60 of each 64 bytes, that is after 16 groups or 80
    // digits, and so also tests that line breaks are ignored.
    if (i % 64 == 60) out += "\r\n";
  }
  return out + "~>";
}

// The result of one decoding in a form that can be compared after the document it came from is
// gone.
struct Outcome {
  int code = 0;
  std::string text;
  std::string data;
};

// The body is the only object passed to MakePdf and is found there as object 4. The data is kept
// even when decoding fails, so the comparison also demands that a failed call leaves none behind.
Outcome DecodedWhole(const std::string& body) {
  LoadedPdf pdf(MakePdf({body}));
  PdfStream* stream = pdf.Get<PdfStream>(4);
  ByteString raw, data;
  EXPECT_OK(stream->GetRawData(raw));
  const Status status =
      DecodeFilters(raw, stream->dictionary(), data, StringBase::kMaxSize, &pdf.owner);
  return {status.code(), status.ok() ? "" : pdf.error_text(), std::string(data.view())};
}

/// What the pipeline gives, and the most that one piece of it held.
Outcome DecodedInPieces(const std::string& body, size_t max_held = SIZE_MAX,
                        size_t* largest = nullptr) {
  LoadedPdf pdf(MakePdf({body}));
  PdfStream* stream = pdf.Get<PdfStream>(4);
  ByteString raw, piece;
  EXPECT_OK(stream->GetRawData(raw));
  FilterPipeline pipeline(raw, stream->dictionary(), SIZE_MAX, max_held, &pdf.owner);
  Outcome outcome;
  Status status;
  // An empty piece with an OK status marks the end of the data; an error ends the loop as well.
  do {
    status = pipeline.Read(piece);
    outcome.data += piece.view();
    // The maximum builds on the value passed in, so the caller has to start it at zero.
    if (largest) *largest = std::max(*largest, piece.size());
  } while (status.ok() && !piece.empty());
  outcome.code = status.code();
  if (!status.ok()) {
    outcome.text = pdf.error_text();
    // Pieces handed out before the error are dropped, because decoding whole gives no data at all
    // when it fails.
    outcome.data.clear();
  }
  // The work counts the output of the stages together, so it can't be less than what the last one
  // gave.
  EXPECT_GE(pipeline.work(), outcome.data.size());
  return outcome;
}

// The pipeline must give what decoding whole gives, leniencies and failures alike, also where a
// piece ends inside a row, a group or a code.
TEST(FilterPipeline, GivesWhatDecodingWholeGives) {
  const std::string text = Random(300'000, 1);
  // The words repeat after 977 numbers, which gives Flate and LZW long matches, unlike the random
  // text.
  const std::string words = [] {
    std::string s;
    for (int i = 0; i < 40'000; ++i) s += "word" + std::to_string(i % 977) + ' ';
    return s;
  }();
  const std::string packed = Deflated(words);
  const std::string scan = PngRows(300, 2550, 2);
  const std::string color = PngRows(200, 3 * 701, 3);
  const std::string lzw = LzwEncoded(words, 1);
  std::string bad_row = scan;
  // This is the filter type of row 250, counted from 0, and PNG knows only types 0 to 4. The 250
  // rows before it are sound, so the pipeline can have given out data by the time it fails.
  bad_row[250 * 2551] = 9;
  std::string corrupt = packed;
  corrupt[corrupt.size() / 2] ^= 0x55;
  corrupt[corrupt.size() / 2 + 1] ^= 0x55;
  std::string checksum = packed;
  // A zlib stream ends with its checksum, so the data itself still inflates correctly and only the
  // final comparison is upset.
  checksum.back() ^= 1;
  std::string late = Deflated(bad_row);
  // This stream has two faults, the bad filter type and, far behind it, damaged Flate data. Both
  // ways of decoding must still report the same one.
  late[late.size() - 50] ^= 0x55;
  const struct {
    const char* name;
    // Some bodies are worked out by hand. In the run-length case, 2 copies the three bytes "abc",
    // 0xFD repeats z 257 - 253 = 4 times and 0x80 ends the data before "junk". The literals are
    // split after "\x02" because the escape would otherwise take in the letters a, b and c as hex
    // digits. The LZW bytes 80 4B 00 read as the 9-bit codes 256 and 300, and 300 can't follow a
    // clear. In base 85, s8W-! is 2^32 - 1, so s8W-" is one too many.
    std::string body;
  } kCases[] = {
      {"hex", StreamOf("/Filter/ASCIIHexDecode", "48 65\n6c6C 6f 2>")},
      {"hex odd at the end", StreamOf("/Filter/ASCIIHexDecode", "41 4")},
      {"hex after its end", StreamOf("/Filter/ASCIIHexDecode", "414>4G")},
      {"hex of another form", StreamOf("/Filter/ASCIIHexDecode", "4G>")},
      {"hex, long", StreamOf("/Filter/ASCIIHexDecode", Hex(text))},
      {"a85", StreamOf("/Filter/ASCII85Decode", "87cURD]i,\"Ebo80z!!*~>")},
      {"a85 without its end", StreamOf("/Filter/ASCII85Decode", "87cURD]i,\"Ebo8")},
      {"a85 long", StreamOf("/Filter/ASCII85Decode", Ascii85(text.substr(0, 200'003)))},
      {"a85 one last digit", StreamOf("/Filter/ASCII85Decode", "87cUR8~>")},
      {"a85 past 2^32", StreamOf("/Filter/ASCII85Decode", "s8W-\"~>")},
      {"a85 z inside a group", StreamOf("/Filter/ASCII85Decode", "87z~>")},
      {"run length", StreamOf("/Filter/RunLengthDecode",
                              "\x02"
                              "abc\xFDz\x80junk")},
      {"run length cut short", StreamOf("/Filter/RunLengthDecode",
                                        "\x05"
                                        "ab")},
      {"run length cut in a run", StreamOf("/Filter/RunLengthDecode",
                                           "\x01"
                                           "ab\xFD")},
      {"lzw", StreamOf("/Filter/LZWDecode", lzw)},
      {"lzw early change 0",
       StreamOf("/Filter/LZWDecode/DecodeParms<</EarlyChange 0>>", LzwEncoded(words, 0))},
      {"lzw cut short", StreamOf("/Filter/LZWDecode", lzw.substr(0, lzw.size() / 2))},
      {"lzw code past the table", StreamOf("/Filter/LZWDecode", "\x80\x0B\x60\x50\x22\xFF\xFF")},
      {"lzw first code past a byte", StreamOf("/Filter/LZWDecode", std::string("\x80\x4B\x00", 3))},
      {"lzw EarlyChange no number",
       StreamOf("/Filter/LZWDecode/DecodeParms<</EarlyChange/No>>", lzw)},
      {"flate", StreamOf("/Filter/FlateDecode", packed)},
      {"flate cut short", StreamOf("/Filter/FlateDecode", packed.substr(0, packed.size() / 2))},
      {"flate and more", StreamOf("/Filter/FlateDecode", packed + "trailing bytes")},
      {"flate corrupt", StreamOf("/Filter/FlateDecode", corrupt)},
      {"flate checksum", StreamOf("/Filter/FlateDecode", checksum)},
      {"flate of no zlib", StreamOf("/Filter/FlateDecode", "not zlib")},
      {"png scan",
       StreamOf("/Filter/FlateDecode/DecodeParms<</Predictor 15/Colors 1/Columns 2550>>",
                Deflated(scan))},
      {"png colour, a row cut",
       StreamOf("/Filter/FlateDecode/DecodeParms<</Predictor 12/Colors 3/Columns 701>>",
                Deflated(color.substr(0, color.size() - 7)))},
      {"png bits", StreamOf("/Filter/FlateDecode/DecodeParms<</Predictor 10/BitsPerComponent 1"
                            "/Columns 8001>>",
                            Deflated(PngRows(100, 1001, 4)))},
      {"png bad filter type",
       StreamOf("/Filter/FlateDecode/DecodeParms<</Predictor 15/Columns 2550>>",
                Deflated(bad_row))},
      {"png bad filter type, flate corrupt later",
       StreamOf("/Filter/FlateDecode/DecodeParms<</Predictor 15/Columns 2550>>", late)},
      {"png 16 bits", StreamOf("/Filter/FlateDecode/DecodeParms<</Predictor 12"
                               "/BitsPerComponent 16>>",
                               Deflated(scan))},
      {"png 16-bit colour, the last row cut to its filter type",
       StreamOf("/Filter/FlateDecode/DecodeParms<</Predictor 15/Colors 3/BitsPerComponent 16"
                "/Columns 350>>",
                Deflated(PngRows(150, 2100, 7) + "\x02"))},
      {"png, a line break after the rows",
       StreamOf("/Filter/FlateDecode/DecodeParms<</Predictor 15/Columns 2550>>",
                Deflated(scan + "\n"))},
      {"tiff, a row cut", StreamOf("/Filter/FlateDecode/DecodeParms<</Predictor 2/Colors 3"
                                   "/Columns 1000>>",
                                   Deflated(text.substr(0, 3 * 1000 * 7 + 5)))},
      {"png row past an int",
       StreamOf("/Filter/FlateDecode/DecodeParms<</Predictor 12/Columns 4294967297>>",
                Deflated("ab"))},
      {"png row past the data",
       StreamOf("/Filter/FlateDecode/DecodeParms<</Predictor 12/Columns 2000000000>>",
                Deflated("ab"))},
      {"predictor 3", StreamOf("/Filter/FlateDecode/DecodeParms<</Predictor 3>>", Deflated("ab"))},
      {"predictor no number",
       StreamOf("/Filter/FlateDecode/DecodeParms<</Predictor/PNG>>", Deflated("ab"))},
      {"tiff", StreamOf("/Filter/FlateDecode/DecodeParms<</Predictor 2/Colors 3/Columns 1000>>",
                        Deflated(text))},
      {"tiff 16 bits",
       StreamOf("/Filter/FlateDecode/DecodeParms<</Predictor 2/BitsPerComponent 16/Columns 333>>",
                Deflated(text))},
      {"tiff 4 bits",
       StreamOf("/Filter/FlateDecode/DecodeParms<</Predictor 2/BitsPerComponent 4/Colors 2"
                "/Columns 999>>",
                Deflated(text))},
      {"lzw with png", StreamOf("/Filter/LZWDecode/DecodeParms<</Predictor 12/Columns 2550>>",
                                LzwEncoded(scan, 1))},
      {"identity crypt, then flate", StreamOf("/Filter[/Crypt/FlateDecode]", packed)},
      {"flate, then identity crypt by name",
       StreamOf("/Filter[/FlateDecode/Crypt]/DecodeParms[null<</Name/Identity>>]", packed)},
      {"flate twice", StreamOf("/Filter[/FlateDecode/FlateDecode]", Deflated(packed))},
      {"flate twice with png",
       StreamOf("/Filter[/FlateDecode/FlateDecode]/DecodeParms[null<</Predictor 15/Columns 2550>>]",
                Deflated(Deflated(scan)))},
      {"hex, flate, png",
       StreamOf("/Filter[/ASCIIHexDecode/FlateDecode]/DecodeParms[null<</Predictor 12"
                "/Columns 2550>>]",
                Hex(Deflated(scan)))},
      {"a85 and lzw", StreamOf("/Filter[/ASCII85Decode/LZWDecode]", Ascii85(lzw))},
      {"flate then run length", StreamOf("/Filter[/FlateDecode/RunLengthDecode]",
                                         Deflated(std::string(4000, '\xFF') + "\x02"
                                                                              "abc\x80"))},
      // After Flate's end its data is passed over, but the hex before it is still read whole.
      {"hex wrong after flate ends", StreamOf("/Filter[/ASCIIHexDecode/FlateDecode]",
                                              Hex(packed).substr(0, 2 * packed.size()) + "00G>")},
      // Decoding whole meets the hex first; in pieces the LZW is wrong first.
      {"lzw wrong before hex", StreamOf("/Filter[/ASCIIHexDecode/LZWDecode]",
                                        "804B00" + Hex(text).substr(0, 400000) + "G")},
      {"lzw wrong and hex sound", StreamOf("/Filter[/ASCIIHexDecode/LZWDecode]", "804B00>")},
      {"unknown filter", StreamOf("/Filter[/FlateDecode/DCTDecode]", packed)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Outcome whole = DecodedWhole(c.body);
    const Outcome pieces = DecodedInPieces(c.body);
    EXPECT_EQ(pieces.code, whole.code);
    EXPECT_EQ(pieces.text, whole.text);
    EXPECT_EQ(pieces.data.size(), whole.data.size());
    // The size is compared first and the bytes only as a truth value, so a mismatch doesn't print
    // hundreds of thousands of bytes.
    EXPECT_TRUE(pieces.data == whole.data);
  }
  // The sources above are what they claim to be.
  EXPECT_TRUE(DecodedWhole(StreamOf("/Filter/LZWDecode", lzw)).data == words);
  EXPECT_TRUE(DecodedWhole(StreamOf("/Filter/ASCII85Decode", Ascii85(text))).data == text);
}

// What the pipeline holds follows its pieces and rows, not what the data decodes to; what its
// stages give together is bounded apart from that.
TEST(FilterPipeline, HoldsPiecesAndRowsAndBoundsItsWork) {
  const std::string scan = PngRows(4000, 2550, 5);  // 10 MB
  const std::string body =
      StreamOf("/Filter[/FlateDecode/FlateDecode]/DecodeParms[null<</Predictor 15/Columns 2550>>]",
               Deflated(Deflated(scan)));
  size_t largest = 0;
  // The limit of 256 KiB is far below the 10,204,000 bytes that the rows take up, so success shows
  // that the pipeline doesn't gather its output.
  const Outcome held = DecodedInPieces(body, 256 << 10, &largest);
  ASSERT_EQ(held.code, 0) << held.text;
  EXPECT_TRUE(held.data == DecodedWhole(body).data);
  EXPECT_LT(largest, size_t{256} << 10);

  // A row larger than what a stage may hold.
  const Outcome row =
      DecodedInPieces(StreamOf("/Filter/FlateDecode/DecodeParms<</Predictor 12/Columns 100000>>",
                               Deflated(PngRows(10, 100'000, 6))),
                      64 << 10);
  // Each row takes 100,001 bytes with its filter type, more than the 65,536 allowed, so the
  // pipeline has to fail even though the data is sound.
  EXPECT_EQ(row.code, error::kOutOfMemory.code());

  // 0xFF 0xFF is its own run-length decoding, so each stage gives as much as the one before.
  std::string entries = "/Filter[/FlateDecode";
  for (int i = 0; i < 50; ++i) entries += "/RunLengthDecode";
  // 0xFF as a length means 257 - 255 = 2 copies of the next byte, so each pair decodes to itself.
  // Flate and the 50 stages after it would give 1 MiB each, 51 MiB together, from a small input.
  LoadedPdf pdf(MakePdf({StreamOf(entries + "]", Deflated(std::string(1 << 20, '\xFF')))}));
  PdfStream* stream = pdf.Get<PdfStream>(4);
  ByteString raw, piece;
  ASSERT_OK(stream->GetRawData(raw));
  // Here the work is limited to 20 MiB while the held size is left open, so only the work limit
  // can stop the run.
  FilterPipeline pipeline(raw, stream->dictionary(), 20 << 20, SIZE_MAX, &pdf.owner);
  Status status;
  size_t produced = 0;
  do {
    status = pipeline.Read(piece);
    produced += piece.size();
  } while (status.ok() && !piece.empty());
  EXPECT_EQ(status, error::kOutOfMemory);
  // The held limit gives the same error code, so this flag tells which of the two was hit.
  EXPECT_TRUE(pipeline.overran_work());
  EXPECT_LE(pipeline.work(), size_t{20} << 20);
  // The run must break off before the last stage has given its full 1 MiB.
  EXPECT_LT(produced, size_t{1} << 20);
}

// Every stream of the documents at hand decodes in pieces as it does whole.
TEST(FilterPipeline, GivesWhatDecodingWholeGivesForEveryStreamOfTheCorpus) {
  REQUIRE_TEST_DATA();
  int compared = 0;
  for (const std::string& path : ListFiles(DataDir() + "/pdf", ".pdf")) {
    SCOPED_TRACE(path);
    LoadedPdf pdf(ReadFile(path));
    if (!pdf.status.ok()) continue;
    for (int i = 0; i < pdf.file.root_objects().Count(); ++i) {
      PdfObject* value = nullptr;
      if (!pdf.file.root_objects().GetItem(i)->GetValue(value).ok()) continue;
      auto* stream = As<PdfStream>(value);
      ByteString raw;
      // The order matters: the object may not be a stream, so the null check comes first, and the
      // raw data is fetched only for streams whose filters qualify.
      if (!stream || !stream->dictionary().FindEntry("Filter") ||
          !HasStandardFilters(stream->dictionary()) || !stream->GetRawData(raw).ok()) {
        continue;
      }
      ByteString whole, piece;
      const Status whole_status =
          DecodeFilters(raw, stream->dictionary(), whole, StringBase::kMaxSize, &pdf.owner);
      // Both decoders report to the same owner, so the first text is copied before the pipeline
      // can replace it.
      const std::string whole_text = pdf.error_text();
      FilterPipeline pipeline(raw, stream->dictionary(), SIZE_MAX, SIZE_MAX, &pdf.owner);
      std::string pieces;
      Status status;
      do {
        status = pipeline.Read(piece);
        pieces += piece.view();
      } while (status.ok() && !piece.empty());
      EXPECT_EQ(status.code(), whole_status.code()) << i;
      // The data is compared only if both succeed. When just one fails, the code check above has
      // already caught it. Partial pieces of a failed run are left out of account.
      if (whole_status.ok() && status.ok()) {
        EXPECT_TRUE(pieces == whole.view()) << i;
      } else {
        EXPECT_EQ(pdf.error_text(), whole_text) << i;
      }
      ++compared;
    }
  }
  RecordProperty("streams_compared", compared);
  // Documents and streams are skipped quietly above, so without this floor the test could pass
  // having compared next to nothing.
  EXPECT_GT(compared, 1000);
}

}  // namespace
}  // namespace vellumark::test
