/*
 * Builds small PDFs in memory, saves them incrementally or in full, and compares the result with
 * an exact byte layout, a second load, or the findings of qpdf, mutool and pdfsig. MakePdf numbers
 * the bodies passed to it from 4 upwards, so the literal object numbers below follow their order.
 * Save reports failure through the status of the LoadedPdf. The later tests cover streams, whose
 * bytes can pass through PdfDocumentServices on the way out.
 */
#include "fixtures.h"
#include "pdf/filters.h"
#include "pdf/object_helpers.h"

namespace vellumark::test {
namespace {

const std::string kContent = "0 0 1 rg 10 10 50 50 re f";

std::string PaintedPdf() {
  LoadedPdf pdf(MakePdf({"<<>>stream\n" + kContent + "\nendstream", "(spare)"}));
  pdf.Get(3)->SetReference("Contents", {4, 0});
  pdf.Get(1)->SetReference("Spare", {5, 0});
  return pdf.Save(SaveMode::kFull);
}

/// Object 6 is a cross-reference stream that only the trailer's XRefStm leads to.
std::string HybridPdf() {
  // The object stream holds "7 0 42": the first four bytes are its index, hence First 4, and
  // object 7 is the number 42. The row 02 04 00 in object 6 matches this: type 2, inside object 4,
  // at index 0.
  const std::vector<std::string> bodies = {
      "<</Type/ObjStm/N 1/First 4/Length 6>>stream\n7 0 42\nendstream", "(spare)",
      "<</Type/XRef/Size 8/W[1 1 1]/Index[7 1]/Length 3>>stream\n" + FromHex("020400") +
          "\nendstream"};
  // The inner MakePdf serves to find where object 6 starts. That offset holds for the outer call
  // too, because the extra trailer text comes after the bodies.
  const std::string pdf =
      MakePdf(bodies, "/Size 8/XRefStm " + std::to_string(MakePdf(bodies).find("6 0 obj")));
  // The count of 8 and the added free entry make the classic table list object 7 as free, so a
  // reader has to follow XRefStm to find it. The edits lie behind the bodies and leave their
  // offsets alone.
  return Replaced(Replaced(Replaced(pdf, "/Size 7", ""), "0 7\r", "0 8\r"), "trailer",
                  EntryLine(0, 0, 'f') + "trailer");
}

TEST(Save, ARewriteReproducesOurOwnLayout) {
  const std::string bytes =
      MakePdf({"[1  2\r\n/A (b)]", "<</Length 2>>\nstream\r\nab\r\nendstream"});
  EXPECT_EQ(LoadedPdf(bytes).Save(SaveMode::kFull), bytes);
}

TEST(Save, AnUpdateHasExactlyThisLayout) {
  const std::string bytes = MakePdf({"4", "5"});
  LoadedPdf pdf(bytes);
  // Object 5, on which MarkUnchanged is called, ends up as a free entry without a body, while
  // object 4 is written again.
  pdf.Get<PdfNumber>(5)->EnclosingObject()->MarkUnchanged();
  pdf.Get<PdfNumber>(4)->MarkEnclosingChanged();
  const std::string object = "\n4 0 obj\n4\nendobj\n";
  // Object 4 starts at bytes.size() + 1 because a newline precedes it. The search for Prev
  // includes a newline so that it finds the table's keyword and not the end of startxref.
  EXPECT_EQ(pdf.Save(SaveMode::kIncremental),
            bytes + object + "xref\r\n4 2\r\n" + EntryLine(bytes.size() + 1) +
                EntryLine(0, 0, 'f') + "trailer\r\n<</Size 6/Root 1 0 R/Prev " +
                std::to_string(bytes.rfind("\nxref") + 1) + "\n>>\r\nstartxref\r\n" +
                std::to_string(bytes.size() + object.size()) + "\r\n%%EOF\r\n");
}

TEST(Save, QpdfVariantsRenderAlikeAfterBothSaves) {
  const TempDir dir;
  dir.Write("in.pdf", PaintedPdf());
  const std::string picture = dir.Run("mutool draw -q -F pnm -o - in.pdf");
  for (const std::string options : {"--object-streams=generate", "--linearize", "--qdf"}) {
    for (const SaveMode mode : {SaveMode::kIncremental, SaveMode::kFull}) {
      SCOPED_TRACE(options);
      LoadedPdf pdf(dir.Run("qpdf " + options + " in.pdf -"));
      // Goes by way of the trailer because qpdf may renumber the objects it writes.
      auto* pages = pdf.file.trailer()->Find<PdfDictionary>("Root")->Find<PdfDictionary>("Pages");
      auto* contents =
          pages->Find<PdfArray>("Kids")->Find<PdfDictionary>(0)->Find<PdfStream>("Contents");
      ByteString data;
      ASSERT_OK(contents->GetDecodedData(data));
      EXPECT_TRUE(data.StartsWith(kContent));
      pages->MarkEnclosingChanged();
      dir.Write("out.pdf", pdf.Save(mode));
      dir.Run("qpdf --check out.pdf");
      EXPECT_TRUE(dir.Run("mutool draw -q -F pnm -o - out.pdf") == picture);
    }
  }
}

TEST(Save, QpdfAgreesWithEachKindOfUpdate) {
  const TempDir dir;
  dir.Write("in.pdf", PaintedPdf());
  for (const std::string& input :
       {PaintedPdf(), dir.Run("qpdf --object-streams=generate in.pdf -"), HybridPdf()}) {
    LoadedPdf pdf(input);
    ASSERT_OK(pdf.status);
    // Generation 300 does not fit in one byte, so a cross-reference stream needs a wider third
    // field for it.
    auto& added =
        PdfIndirectObject::Create(pdf.file, {20, 300}, PdfString::Create(pdf.file, "added"));
    auto& doomed = PdfIndirectObject::Create(pdf.file, {19, 0}, PdfNull::Create(pdf.file));
    ASSERT_OK(pdf.file.AddIndirectObject(added));
    ASSERT_OK(pdf.file.AddIndirectObject(doomed));
    const std::string first = pdf.Save(SaveMode::kIncremental);
    EXPECT_EQ(first.substr(added.value().output_offset(), added.value().GetSize()), "(added)");

    LoadedPdf next(first);
    EXPECT_EQ(next.file.IsHybrid(), pdf.file.IsHybrid());
    // Turns object 19, which the first update wrote, into a deleted one for the second.
    next.Get<PdfNull>(19)->EnclosingObject()->MarkUnchanged();
    const std::string second = next.Save(SaveMode::kIncremental);
    EXPECT_TRUE(second.starts_with(input));
    EXPECT_EQ(LoadedPdf(second).TextOf(19), "missing");

    dir.Write("out.pdf", second);
    dir.Run("qpdf --check out.pdf");
    const std::string table = dir.Run("qpdf --show-xref out.pdf");
    EXPECT_NE(table.find("20/300: uncompressed; offset = " + std::to_string(added.output_offset())),
              std::string::npos)
        << table;
    EXPECT_EQ(table.find("19/0"), std::string::npos) << table;
  }
}

TEST(Save, AHybridFileKeepsItsCompressedObjects) {
  LoadedPdf pdf(HybridPdf());
  EXPECT_TRUE(pdf.file.flags().has_hybrid_stream);
  for (const SaveMode mode : {SaveMode::kIncremental, SaveMode::kFull}) {
    LoadedPdf saved(pdf.Save(mode));
    EXPECT_EQ(saved.TextOf(7), "42");
    // A file whose table had to be rebuilt might still show 42, so the flag is checked as well.
    EXPECT_FALSE(saved.file.flags().table_rebuilt);
  }
}

TEST(Save, AnUpdateLeavesSignaturesValid) {
  REQUIRE_TEST_DATA();
  const TempDir dir;
  const auto valid_count = [&dir](const std::string& pdf) {
    dir.Write("in.pdf", pdf);
    // grep -c exits with 1 when it counts no lines, though it still prints 0, hence Try and not
    // Run.
    return std::stoi(dir.Try("pdfsig -nocert in.pdf | grep -c 'Signature is Valid'").out);
  };
  int checked = 0;
  for (const std::string& path : ListFiles(DataDir() + "/pdf/signed", ".pdf")) {
    const std::string input = ReadFile(path);
    const int valid = valid_count(input);
    LoadedPdf pdf(input);
    if (valid == 0 || !pdf.status.ok()) continue;
    pdf.file.trailer()->Find("Root")->MarkEnclosingChanged();
    EXPECT_EQ(valid_count(pdf.Save(SaveMode::kIncremental)), valid) << path;
    if (++checked == 8) break;
  }
  // Fails when too few usable files turn up, instead of passing on an empty loop.
  EXPECT_EQ(checked, 8);
}

TEST(Save, RefusesWhatItCannotWrite) {
  LoadedPdf pdf(MakePdf());
  auto& object = PdfIndirectObject::Create(pdf.file, {2'000'000'000, 0}, PdfNull::Create(pdf.file));
  pdf.Save(SaveMode::kIncremental);
  EXPECT_EQ(pdf.status, error::kBadObjectNumber);
  ASSERT_OK(pdf.file.AddIndirectObject(object));
  pdf.Save(SaveMode::kFull);
  EXPECT_EQ(pdf.status, error::kUnsupportedFieldSize);

  LoadedPdf shrunk(PaintedPdf());
  auto* stream = shrunk.Get<PdfStream>(4);
  // Stream data is read from the input on demand, so after this swap the stream's range lies
  // beyond the four bytes left.
  shrunk.input.OpenMemory("%PDF");
  ByteString data;
  EXPECT_EQ(stream->GetRawData(data), error::kBadStreamData);
}

/// Drops the first two bytes of each stream, as decryption drops an initialisation vector.
class Shortener final : public PdfDocumentServices {
 public:
  Status DecryptObject(PdfObject& object) override {
    auto& stream = *As<PdfStream>(&object);
    if (stream.dictionary().HasKey("Plain")) return Status::Ok();
    ByteString data;
    VM_TRY(stream.GetRawData(data));
    return stream.SetData(data.view().substr(2));
  }
};

TEST(Streams, GoThroughTheServicesAndKeepTheirLengthTrue) {
  LoadedPdf pdf(MakePdf({"5", "<</Length 4 0 R>>stream\nIVabc\nendstream",
                         "<</Plain 1/Length 3>>stream\nxyz\nendstream"}));
  Shortener services;
  pdf.file.SetDocumentServices(&services);
  const TempDir dir;
  dir.Write("out.pdf", pdf.Save(SaveMode::kFull));
  // Object 4, the indirect length, has to go from 5 to 3, or qpdf would read the wrong number of
  // bytes.
  EXPECT_EQ(dir.Run("qpdf --show-object=5 --raw-stream-data out.pdf"), "abc");
  EXPECT_EQ(dir.Run("qpdf --show-object=6 --raw-stream-data out.pdf"), "xyz");
  ByteString data;
  EXPECT_OK(pdf.Get<PdfStream>(5)->GetEncryptedData(data));
  EXPECT_EQ(data, "IVabc");
}

TEST(Streams, AFileHandsAStreamToItsServicesToDecrypt) {
  LoadedPdf pdf(MakePdf({"5", "<</Length 4 0 R>>stream\nIVabc\nendstream"}));
  PdfStream& stream = *pdf.Get<PdfStream>(5);
  EXPECT_EQ(pdf.file.DecryptObject(stream), error::kPdfInternal);
  EXPECT_EQ(pdf.error_text(), "Cannot decrypt PDF: Crypto handler is null.");

  // The services' answer comes back as it is.
  struct Refuser final : PdfDocumentServices {
    Status DecryptObject(PdfObject& object) override {
      seen = &object;
      return error::kBadStreamData;
    }
    PdfObject* seen = nullptr;
  } services;
  pdf.file.SetDocumentServices(&services);
  EXPECT_EQ(pdf.file.DecryptObject(stream), error::kBadStreamData);
  EXPECT_EQ(services.seen, &stream);
}

TEST(Streams, NewDataIsCompressedAndUpdatesAnIndirectLength) {
  LoadedPdf pdf(MakePdf({"2", "<</Length 4 0 R>>stream\nab\nendstream"}));
  PdfStream& stream = *pdf.Get<PdfStream>(5);
  const std::string data(200'000, 'x');
  ASSERT_OK(stream.SetData(data));
  ASSERT_OK(PdfHelpers::FlateEncodeStream(stream, true));
  // A second call must not change the outcome: the decoded data below ends in one CRLF, not two.
  ASSERT_OK(PdfHelpers::FlateEncodeStream(stream, true));
  stream.MarkEnclosingChanged();
  const TempDir dir;
  dir.Write("out.pdf", pdf.Save(SaveMode::kIncremental));
  EXPECT_TRUE(dir.Run("qpdf --show-object=5 --filtered-stream-data out.pdf") == data + "\r\n");

  // Length must be a number or a reference to one; a name in its place makes SetData fail.
  PdfHelpers::CreateStreamDictionary(stream).SetName("Length", "Foo");
  EXPECT_EQ(stream.SetData("x"), error::kBadStreamDictionary);
}

}  // namespace
}  // namespace vellumark::test
