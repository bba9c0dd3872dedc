// Separate handles on separate threads. Says most under the tsan preset.

#include <latch>
#include <thread>

#include "interop/host.h"

namespace vellumark::test {
namespace {

void EncryptSignAndVerify(const Pki& pki, const std::string& name, const std::string& password) {
  Component encrypter(kPdfEncrypt);
  encrypter.Set(VM_ENCRYPT_PASSWORD, password);
  encrypter.Set(VM_ENCRYPT_INPUT_DATA, Sample());
  // The temporary files of all threads meet in this folder.
  encrypter.Set(VM_ENCRYPT_OUTPUT_FILE, pki.Path(password + ".pdf"));
  ASSERT_DONE(encrypter, VM_ENCRYPT_DO_ENCRYPT);

  Component signer(kPdfSign);
  signer.Set(VM_SIGN_VALIDATION_POLICY, vpNone);
  signer.LoadCertificate(VM_SIGN_SIGNING_CERT, cstPFXFile, pki.Path(name + ".pfx"), "pfx");
  signer.Set(VM_SIGN_PASSWORD, password);
  signer.Set(VM_SIGN_INPUT_FILE, pki.Path(password + ".pdf"));
  ASSERT_DONE(signer, VM_SIGN_DO_SIGN);

  Verifier verifier;
  verifier.Trust(pki, "root");
  verifier.Set(VM_VERIFY_VALIDATION_POLICY, vpFullNoRevocation);
  verifier.Set(VM_VERIFY_PASSWORD, password);
  ASSERT_EQ(verifier.Results(signer.Bytes(VM_SIGN_OUTPUT_DATA)), std::vector<int>{svrValid});
  EXPECT_EQ(verifier.Field(VM_SIGNATURE_CHAIN_VALIDATION_RESULT), cvrValid);

  Component decrypter(kPdfDecrypt);
  decrypter.Set(VM_DECRYPT_PASSWORD, password);
  decrypter.Set(VM_DECRYPT_INPUT_FILE, pki.Path(password + ".pdf"));
  ASSERT_DONE(decrypter, VM_DECRYPT_DO_DECRYPT);
  EXPECT_NE(decrypter.Bytes(VM_DECRYPT_OUTPUT_DATA).find("Bernoulli"), std::string::npos);
}

TEST(Threads, SeparateHandlesAreIndependent) {
  const std::pair<std::string, KeyKind> signers[] = {{"rsa", KeyKind::kRsa},
                                                     {"ec", KeyKind::kP256}};
  Pki pki;
  pki.IssueCa("root");
  for (const auto& [name, key] : signers) {
    pki.Issue(name, {.key = key, .issuer = "root"});
    pki.Pfx(name, "pfx");
  }

  // All start at once, to meet in the first use of the library's tables.
  constexpr int kThreads = 6;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      EncryptSignAndVerify(pki, signers[i % 2].first, "password" + std::to_string(i));
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace vellumark::test
