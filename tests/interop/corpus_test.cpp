#include <algorithm>
#include <cstdlib>

#include "interop/host.h"

namespace vellumark::test {
namespace {

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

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
      // Its cross-reference stream abbreviates its filter, as only inline images may.
      if (NameOf(all[i]) == "qpdf-filter-abbreviation.pdf") continue;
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
