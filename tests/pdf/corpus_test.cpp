/*
 * Loads the PDF files of the test data, saves each one both incrementally and in full, and checks
 * that the results still hold up. RoundTrip makes the two saves; the first test loads them again
 * with the library itself, and the second has qpdf judge them against the page count of the
 * original.
 */
#include <cstdlib>
#include <iostream>

#include "fixtures.h"

namespace vellumark::test {
namespace {

/// "" when qpdf finds no fault, else the reason.
std::string Judge(const TempDir& dir, const std::string& pdf, int pages) {
  dir.Write("out.pdf", pdf);
  const CommandResult result =
      dir.Try("qpdf --check out.pdf >/dev/null && qpdf --show-npages out.pdf");
  // The && lets the page count print only after a passing check, whose own output is discarded, so
  // on success result.out holds just the number. qpdf also exits nonzero for mere warnings, which
  // count as a fault here.
  if (result.exit_code != 0) return "qpdf: " + result.err.substr(0, 200);
  return std::stoi(result.out) == pages ? "" : "page count changed";
}

/// Loads, resolves everything and saves both ways, with the catalog in the update.
Status RoundTrip(LoadedPdf& pdf, std::string& update, std::string& rewrite) {
  VM_TRY(pdf.status);
  PdfObject* value = nullptr;
  for (int i = 0; i < pdf.file.root_objects().Count(); ++i) {
    VM_TRY(pdf.file.root_objects().GetItem(i)->GetValue(value));
    ByteString data;
    // Only streams among the first 20 root objects are decoded, and a failure to decode does not
    // fail the round trip.
    if (auto* stream = As<PdfStream>(value); stream && i < 20)
      stream->GetDecodedData(data).Ignore();
  }
  VM_TRY(As<PdfReference>(pdf.file.trailer()->FindEntry("Root"))->GetValueForUpdate(value));
  update = pdf.Save(SaveMode::kIncremental);
  VM_TRY(pdf.status);
  rewrite = pdf.Save(SaveMode::kFull);
  return pdf.status;
}

TEST(Corpus, WhatWeSaveLoadsAgainWithoutRepair) {
  REQUIRE_TEST_DATA();
  for (const std::string& path : ListFiles(DataDir() + "/pdf", ".pdf")) {
    SCOPED_TRACE(path);
    const std::string input = ReadFile(path);
    LoadedPdf pdf(input);
    std::string update, rewrite;
    if (!RoundTrip(pdf, update, rewrite).ok()) continue;
    // An incremental save appends to the file, so the original bytes must stay in front untouched.
    EXPECT_TRUE(update.starts_with(input));
    for (const std::string& saved : {update, rewrite}) {
      LoadedPdf again(saved);
      EXPECT_OK(again.status) << again.error_text();
      EXPECT_FALSE(again.file.flags().table_rebuilt);
    }
  }
}

// qpdf takes a minute over the whole corpus, so each run judges a part unless VELLUMARK_FULL_CORPUS
// is set.
TEST(Corpus, SoundDocumentsSurviveBothSaves) {
  REQUIRE_TEST_DATA();
  const bool all = std::getenv("VELLUMARK_FULL_CORPUS") != nullptr;
  const std::vector<std::string> paths = ListFiles(DataDir() + "/pdf", ".pdf");
  const TempDir dir;
  int sound = 0;
  int failed = 0;
  // A normal run takes indexes 0, 12, 24 and so on.
  for (size_t i = 0; i < paths.size(); i += all ? 1 : 12) {
    const CommandResult pages = dir.Try("qpdf --check " + Quote(paths[i]) +
                                        " >/dev/null && qpdf --show-npages " + Quote(paths[i]));
    if (pages.exit_code != 0) continue;
    ++sound;
    LoadedPdf pdf(ReadFile(paths[i]));
    std::string update, rewrite;
    const Status status = RoundTrip(pdf, update, rewrite);
    std::string fault = status.ok() ? "" : std::to_string(status.code()) + " " + pdf.error_text();
    if (fault.empty()) fault = Judge(dir, update, std::stoi(pages.out));
    if (fault.empty()) fault = Judge(dir, rewrite, std::stoi(pages.out));
    if (fault.empty()) continue;
    ++failed;
    std::cout << paths[i] << ": " << fault << "\n";
  }
  std::cout << failed << " of " << sound << " sound documents failed\n";
  EXPECT_GT(sound, 0);
  // One percent may fail, rounded up: 250 sound documents allow 3 failures, and a single one
  // allows 1.
  EXPECT_LE(failed, (sound + 99) / 100);
}

}  // namespace
}  // namespace vellumark::test
