#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

#include "interop/host.h"

namespace vellumark::test {
namespace {

/// The sound plain documents, dealt into shares that run side by side: one in five, or all when
/// VELLUMARK_FULL_CORPUS is set.
class PlainCorpus : public testing::TestWithParam<int> {
 public:
  static constexpr int kShares = 8;

 protected:
  std::vector<std::string> SoundDocuments() const {
    std::vector<std::string> sound;
    const std::vector<std::string> all = ListFiles(DataDir() + "/pdf/plain", ".pdf");
    const size_t step = kShares * (std::getenv("VELLUMARK_FULL_CORPUS") ? 1 : 5);
    for (size_t i = GetParam(); i < all.size(); i += step) {
      if (pki_.Try("qpdf --check " + Quote(all[i])).exit_code == 0) sound.push_back(all[i]);
    }
    return sound;
  }

  std::string TextOf(const std::string& path, const std::string& options = "") const {
    return pki_.Try("timeout 20 pdftotext -l 3 " + options + " " + Quote(path) + " -").out;
  }

  Pki pki_;
};
INSTANTIATE_TEST_SUITE_P(, PlainCorpus, testing::Range(0, PlainCorpus::kShares));

TEST_P(PlainCorpus, IsSignedWithoutDamage) {
  REQUIRE_TEST_DATA();
  pki_.Issue("alice", {.key = KeyKind::kP256});
  Signer signer(pki_, "alice");
  ASSERT_DONE(signer, VM_SIGN_DO_SET_WIDGET_PROPERTY, {"Invisible", "true"});
  Verifier verifier;
  for (const std::string& path : SoundDocuments()) {
    const std::string name = NameOf(path);
    SCOPED_TRACE(name);
    signer.Set(VM_SIGN_INPUT_FILE, path);
    const int code = signer.Do(VM_SIGN_DO_SIGN);
    EXPECT_EQ(code, name == "qpdf-form-bad-fields-array.pdf" ? 821 : 0) << signer.error();
    if (code != 0) continue;

    const std::string document = signer.Bytes(VM_SIGN_OUTPUT_DATA);
    pki_.Write("signed.pdf", document);
    EXPECT_EQ(pki_.Try("qpdf --check signed.pdf").exit_code, 0);
    EXPECT_EQ(TextOf("signed.pdf"), TextOf(path));
    EXPECT_GT(std::ranges::count(verifier.Results(document), svrValid), 0);
    // pdfsig never returns from this one, signed or not.
    if (name == "qpdf-shared-unnamed-field.pdf") continue;
    EXPECT_GT(std::ranges::count(AskPdfsig(pki_, "signed.pdf"), true), 0);
  }
}

TEST_P(PlainCorpus, IsEncryptedAndDecryptedWithoutDamage) {
  REQUIRE_TEST_DATA();
  Component encrypter(kPdfEncrypt), decrypter(kPdfDecrypt);
  encrypter.Set(VM_ENCRYPT_ALGORITHM, "AES128");
  for (const std::string& path : SoundDocuments()) {
    SCOPED_TRACE(NameOf(path));
    encrypter.Set(VM_ENCRYPT_INPUT_FILE, path);
    encrypter.Set(VM_ENCRYPT_PASSWORD, "secret");
    const int code = encrypter.Do(VM_ENCRYPT_DO_ENCRYPT);
    EXPECT_EQ(code, 0) << encrypter.error();
    if (code != 0) continue;
    const std::string text = TextOf(path);
    const std::string encrypted = pki_.Write("in.pdf", encrypter.Bytes(VM_ENCRYPT_OUTPUT_DATA));
    EXPECT_EQ(TextOf(encrypted, "-upw secret"), text);

    decrypter.Set(VM_DECRYPT_INPUT_FILE, encrypted);
    decrypter.Set(VM_DECRYPT_PASSWORD, "secret");
    EXPECT_EQ(decrypter.Do(VM_DECRYPT_DO_DECRYPT), 0) << decrypter.error();
    pki_.Write("out.pdf", decrypter.Bytes(VM_DECRYPT_OUTPUT_DATA));
    EXPECT_EQ(pki_.Try("qpdf --check out.pdf").exit_code, 0);
    EXPECT_EQ(TextOf("out.pdf"), text);
  }
}

/// What poppler makes of a document: its page count, its images (without their stored sizes, which
/// a conversion changes) and its text; nothing where it cannot read the file. pdfinfo never
/// returns on one document of the data, hence the time-outs.
std::string PopplerView(const TempDir& dir, const std::string& path) {
  const std::string file = Quote(path);
  return dir
      .Try("timeout 20 pdfinfo " + file + " | grep '^Pages:' && { timeout 20 pdfimages -list " +
           file + " | awk '{NF -= 2; print}'; timeout 20 pdftotext " + file + " -; }")
      .out;
}

/// Reads qpdf's JSON of a file and prints each stream that keeps a standard filter other than an
/// image codec (ISO 32000-1 table 6; abbreviations included), as qpdf reads the last revision.
/// Cross-reference and object streams are the file's structure, which the writer chooses; a filter
/// that no standard names cannot be undone by anyone, and a chain that ends in an image codec
/// (FlateDecode over DCTDecode) is left as it is stored, as qpdf leaves it.
constexpr char kFiltersLeft[] = R"(
import json, sys
objects = json.load(sys.stdin)['qpdf'][1]
codecs = {'/DCTDecode', '/JPXDecode', '/JBIG2Decode', '/CCITTFaxDecode', '/DCT', '/CCF'}
undone = {'/ASCIIHexDecode', '/ASCII85Decode', '/LZWDecode', '/FlateDecode', '/RunLengthDecode',
          '/AHx', '/A85', '/LZW', '/Fl', '/RL'}
def value(v):
    while isinstance(v, str) and ('obj:' + v) in objects:
        v = objects['obj:' + v].get('value')
    return v
for key, o in objects.items():
    d = o.get('stream', {}).get('dict')
    if d is None or value(d.get('/Type')) in ('/XRef', '/ObjStm'):
        continue
    f = value(d.get('/Filter'))
    names = list(map(value, f if isinstance(f, list) else [f]))
    left = [n for n in names if n in undone]
    if left and not codecs.intersection(names):
        print(key, left)
)";

/// Every document of the test data, dealt into shares that run side by side.
class ConvertCorpus : public testing::TestWithParam<int> {
 public:
  static constexpr int kShares = 8;
};
INSTANTIATE_TEST_SUITE_P(, ConvertCorpus, testing::Range(0, ConvertCorpus::kShares));

// Both conversions keep what poppler shows of a document, its pages, images and text, and the
// uncompressed one leaves no filter but the image codecs. A document that the code refuses, which
// only one that qpdf refuses too may be, leaves no file and its input as it was.
TEST_P(ConvertCorpus, KeepsWhatADocumentShowsOrRefusesItWithoutATrace) {
  REQUIRE_TEST_DATA();
  const TempDir dir;
  const std::string output = dir.Path("out.pdf");
  const auto filters_left = [&](const std::string& file) {
    return dir.Try("qpdf --json=2 --json-key=qpdf --json-stream-data=none " + Quote(file) +
                   " | /usr/bin/python3 -c " + Quote(kFiltersLeft));
  };
  for (const std::string& path : CorpusShare(GetParam(), kShares)) {
    const std::string name = NameOf(path);
    SCOPED_TRACE(name);
    const std::string before = ReadFile(path);
    // qpdf refuses a document that fails its check, or whose streams it cannot decode itself:
    // where it cannot, its own uncompressed copy keeps their filters.
    const bool sound = dir.Try("qpdf --check " + Quote(path) +
                               " && qpdf --stream-data=uncompress " + Quote(path) + " judged.pdf")
                               .exit_code == 0 &&
                       filters_left(dir.Path("judged.pdf")).out.empty();
    std::optional<std::string> view;
    for (const char* format : {"UncompressedPDF", "CompressedPDF"}) {
      SCOPED_TRACE(format);
      std::filesystem::remove(output);
      Component edit(kPdfEdit);
      edit.Set(VM_EDIT_INPUT_FILE, path);
      edit.Set(VM_EDIT_OUTPUT_FILE, output);
      int code = edit.Do(VM_EDIT_DO_OPEN);
      const bool opened = code == 0;
      if (opened) code = edit.Do(VM_EDIT_DO_CONVERT, {format});
      const bool converted = opened && code == 0;
      if (converted) code = edit.Do(VM_EDIT_DO_CLOSE);
      const std::string error = edit.error();
      // A conversion that was refused changed nothing, so CLOSE has nothing to write.
      if (opened && !converted) {
        EXPECT_EQ(edit.Do(VM_EDIT_DO_CLOSE), 0) << edit.error();
      }
      EXPECT_TRUE(ReadFile(path) == before) << "the input changed";
      if (code != 0) {
        EXPECT_FALSE(sound) << "a sound document refused: " << code << " " << error;
        EXPECT_FALSE(std::filesystem::exists(output)) << "a refusal wrote " << code << " " << error;
        continue;
      }
      // CLOSE writes nothing where the conversion found nothing to change.
      const std::string written = std::filesystem::exists(output) ? output : path;
      if (!view) view = PopplerView(dir, path);
      if (!view->empty()) {
        EXPECT_EQ(PopplerView(dir, written), *view);
      }
      if (std::string(format) == "UncompressedPDF") {
        const CommandResult left = filters_left(written);
        EXPECT_EQ(left.exit_code, 0) << left.err;
        EXPECT_EQ(left.out, "");
      }
    }
  }
}

TEST(Corpus, SignedDocumentsGetTheVerdictsOfPdfsig) {
  REQUIRE_TEST_DATA();
  const TempDir folder;
  Verifier verifier;
  for (const std::string& path : ListFiles(DataDir() + "/pdf/signed", ".pdf")) {
    SCOPED_TRACE(NameOf(path));
    const std::vector<int> ours = verifier.Results(ReadFile(path));
    const std::string report = folder.Try("pdfsig -nocert " + Quote(path)).out;
    const auto occurrences = [&](std::string_view text) {
      int count = 0;
      for (size_t at = 0; (at = report.find(text, at)) != std::string::npos; ++at) ++count;
      return count;
    };
    EXPECT_EQ(std::ranges::count(ours, svrCorrupted), occurrences("Digest Mismatch"));
    // Its chain of cross-reference sections is cut, and only the last signature is on this side.
    if (NameOf(path) == "dss-pades-5-signatures-and-1-document-timestamp.pdf") continue;
    // pdfsig has no opinion on document time-stamps.
    EXPECT_GE(std::ranges::count(ours, svrValid),
              occurrences("Signature is Valid") + occurrences("has not yet been verified"));
  }
}

}  // namespace
}  // namespace vellumark::test
