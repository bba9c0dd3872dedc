/*
 * Signs real PDF files and checks the results with IsSound and ValidSignatures. Sound files must
 * take a signature and stay sound, and files signed by others must keep their valid signatures
 * when one more is added. Both tests need the test data.
 */
#include "document/fixtures.h"

namespace vellumark::test {
namespace {

TEST(Corpus, SoundDocumentsCanBeSigned) {
  REQUIRE_TEST_DATA();
  const std::vector<std::string> paths = ListFiles(DataDir() + "/pdf/plain", ".pdf");
  const size_t step = CorpusStep(20);
  for (size_t i = 0; i < paths.size(); i += step) {
    SCOPED_TRACE(paths[i]);
    const std::string input = ReadFile(paths[i]);
    Engine engine;
    Status status = engine.Open(input);
    // Open runs before this check so that damaged files are tried too, but its status counts only
    // for sound ones.
    if (!IsSound(input)) continue;
    engine.Sign();
    if (status.ok()) status = engine.TrySave();
    EXPECT_OK(status) << engine.error_text();
    if (!status.ok()) continue;
    // The input may already carry valid signatures of its own.
    EXPECT_GE(ValidSignatures(engine.output.data()), 1);
    EXPECT_TRUE(IsSound(engine.output.data()));
  }
}

TEST(Corpus, SignaturesOfOthersSurviveAnUpdate) {
  REQUIRE_TEST_DATA();
  for (const std::string& path : ListFiles(DataDir() + "/pdf/signed", ".pdf")) {
    SCOPED_TRACE(path);
    const std::string input = ReadFile(path);
    const int valid = ValidSignatures(input);
    Engine engine;
    const Status status = engine.Open(input);
    if (valid == 0 || engine.document.IsEncrypted()) continue;
    EXPECT_OK(status) << engine.error_text();
    int covered_count = 0;
    for (int i = 0; i < engine.document.GetSignatureCount(); ++i) {
      bool covered = false;
      EXPECT_OK(engine.document.GetSignature(i)->IsWholeDocumentCovered(covered));
      covered_count += covered;
    }
    // pdfsig searches a damaged file for signatures that its tables no longer lead to.
    if (covered_count < valid) {
      EXPECT_FALSE(IsSound(input)) << engine.log;
    }
    engine.Sign();
    EXPECT_EQ(ValidSignatures(engine.Save()), valid + 1);
  }
}

}  // namespace
}  // namespace vellumark::test
