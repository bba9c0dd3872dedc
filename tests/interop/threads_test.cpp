// Separate handles on separate threads. Says most under the tsan preset.

#include <atomic>
#include <chrono>
#include <latch>
#include <semaphore>
#include <thread>

#include "interop/host.h"
#include "support/soft_token.h"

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

// Handles on separate threads that sign with one key of one token: the module is told of the
// threads, and every signature is whole, round after round.
TEST(Threads, SignWithOneTokenKeyAtOnce) {
  Pki pki;
  pki.Issue("alice", {.key = KeyKind::kP256});
  const SoftToken token(pki);
  token.Import("alice");
  const TokenListing listing = ListTokens(SoftToken::kModule, SoftToken::kPin);
  ASSERT_EQ(listing.keys.size(), 1u) << listing.error;

  constexpr int kThreads = 8;
  constexpr int kRounds = 3;
  std::vector<std::string> documents(kThreads * kRounds);
  std::vector<std::string> failures(kThreads * kRounds);
  for (int round = 0; round < kRounds; ++round) {
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, slot = round * kThreads + i] {
        Component signer(kPdfSign);
        signer.Set(VM_SIGN_VALIDATION_POLICY, vpNone);
        signer.LoadCertificate(VM_SIGN_SIGNING_CERT, cstPKCS11, listing.keys[0], SoftToken::kPin);
        signer.Set(VM_SIGN_INPUT_DATA, Sample());
        start.arrive_and_wait();
        if (signer.Do(VM_SIGN_DO_SIGN) == 0) {
          documents[slot] = signer.Bytes(VM_SIGN_OUTPUT_DATA);
        } else {
          failures[slot] = signer.error();
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  for (size_t i = 0; i < documents.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(failures[i], "");
    pki.Write("signed.pdf", documents[i]);
    EXPECT_EQ(AskPdfsig(pki, "signed.pdf"), std::vector<bool>{true});
  }
  // The token is still whole.
  EXPECT_EQ(ListTokens(SoftToken::kModule, SoftToken::kPin).keys.size(), 1u);
}

constexpr int kBusy = 891;

/// A component and a method of it that asks the host for something, so that the host's
/// handler runs while the method does.
struct Busy {
  const ComponentFunctions& api;
  /// Run before the method.
  std::function<void(Component&)> prepare;
  int method;
};

/// Every entry point of the handle, called from this thread while another's method runs: each
/// answers 891, or in Get's place no value and 891 as a bytes property's length, and changes
/// nothing. With `all`, every number of a member; else a few.
void ExpectRefused(const Component& component, bool all) {
  const ComponentFunctions& api = component.api;
  void* const handle = component.handle;
  const int last = all ? 260 : 3;
  for (int number = 1; number <= last; ++number) {
    int length = 0;
    int64_t value = 0;
    EXPECT_EQ(api.get(handle, number, 0, &length, &value), nullptr) << number;
    EXPECT_TRUE(length == 0 || length == kBusy) << number;
    EXPECT_EQ(api.set(handle, number, 0, "x", 1), kBusy) << number;
    EXPECT_EQ(api.check_index(handle, number, 0), kBusy) << number;
  }
  for (const int method : {2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 20, 25, 30, 2000, 2001, 2002}) {
    if (!all && method > 4) break;
    void* argv[4] = {const_cast<char*>("UseFIPSCompliantAPI"), nullptr, nullptr, nullptr};
    int lengths[4] = {};
    EXPECT_EQ(api.invoke(handle, method, 3, argv, lengths, nullptr), kBusy) << method;
  }
  EXPECT_EQ(api.last_error_code(handle), kBusy);
  EXPECT_STREQ(api.last_error(handle), "The component is in use on another thread.");
  EXPECT_EQ(api.event_error_code(handle), kBusy);
  EXPECT_STREQ(api.event_error(handle), "The component is in use on another thread.");
  EXPECT_EQ(api.set_last_error(handle, 5, "mine"), kBusy);
  EXPECT_EQ(api.set_event_error(handle, 5, "mine"), kBusy);
  EXPECT_EQ(api.destroy(handle), kBusy);
}

/// Runs `busy`'s method on this thread; from its first event on, another thread calls every
/// entry point. Then the method fails on the host's word, and the handle serves again.
void RefuseWhileBusy(const Busy& busy, bool all) {
  Component component(busy.api);
  busy.prepare(component);
  std::binary_semaphore started(0), refused(0);
  std::thread other([&] {
    started.acquire();
    ExpectRefused(component, all);
    refused.release();
  });
  bool first = true;
  component.on_event = [&](int, void**, int*) {
    if (!std::exchange(first, false)) return 1;
    started.release();
    refused.acquire();
    return 1;
  };
  const int code = component.Do(busy.method);
  other.join();
  EXPECT_FALSE(first) << "no event";
  EXPECT_NE(code, kBusy);
  component.on_event = nullptr;
  EXPECT_EQ(component.api.last_error_code(component.handle), code);
  EXPECT_EQ(component.api.set_last_error(component.handle, 0, ""), 0);
  EXPECT_EQ(component.Do(component.api.config_method, {"MajorVersion"}), 0) << component.error();
}

std::vector<Busy> EveryComponent(const Pki& pki) {
  const auto open_stream = [](int set_input) {
    return [set_input](Component& component) {
      ASSERT_EQ(component.Do(set_input, {1}), 0) << component.error();
    };
  };
  return {
      {kPdfSign, open_stream(VM_SIGN_DO_SET_INPUT_STREAM), VM_SIGN_DO_OPEN},
      {kPdfVerify, open_stream(VM_VERIFY_DO_SET_INPUT_STREAM), VM_VERIFY_DO_VERIFY},
      {kPdfEncrypt, open_stream(VM_ENCRYPT_DO_SET_INPUT_STREAM), VM_ENCRYPT_DO_ENCRYPT},
      {kPdfDecrypt, open_stream(VM_DECRYPT_DO_SET_INPUT_STREAM), VM_DECRYPT_DO_DECRYPT},
      {kPdfForm, open_stream(VM_FORM_DO_SET_INPUT_STREAM), VM_FORM_DO_OPEN},
      {kPdfExplorer, open_stream(VM_EXPLORER_DO_SET_INPUT_STREAM), VM_EXPLORER_DO_OPEN},
      {kPdfEdit, open_stream(VM_EDIT_DO_SET_INPUT_STREAM), VM_EDIT_DO_OPEN},
      {kCertMgr,
       [&pki](Component& manager) {
         manager.Set(VM_CERTMGR_CERT + VM_CERT_ENCODED, pki.Read("root.pem"));
       },
       VM_CERTMGR_DO_SHOW_CERTIFICATE_CHAIN},
  };
}

TEST(Threads, EveryEntryPointOfABusyHandleAnswers891OnAnotherThread) {
  Pki pki;
  pki.IssueCa("root");
  for (const Busy& busy : EveryComponent(pki)) {
    SCOPED_TRACE(busy.api.name);
    RefuseWhileBusy(busy, true);
  }
  // The misuse of issue 58, a thousand times over.
  const Busy sign = EveryComponent(pki).front();
  for (int round = 0; round < 1000 && !testing::Test::HasFailure(); ++round) {
    RefuseWhileBusy(sign, false);
  }
}

// Neither waits for the other: each call is served whole or refused, whichever thread makes it.
TEST(Threads, TwoThreadsThatRaceOnAHandleAreServedOrRefused) {
  Pki pki;
  pki.Issue("alice", {.key = KeyKind::kP256});
  Signer signer(pki, "alice");
  signer.Set(VM_SIGN_INPUT_DATA, Sample());
  std::atomic<bool> done = false;
  int served = 0, refused = 0;
  std::thread other([&] {
    while (!done) {
      const int code = signer.api.set(signer.handle, VM_SIGN_REASON, 0, "raced", 5);
      int length = 0;
      signer.api.get(signer.handle, VM_SIGN_OUTPUT_DATA, 0, &length, nullptr);
      EXPECT_TRUE(code == 0 || code == kBusy) << code;
      ++(code == 0 ? served : refused);
      // Lets the other in, on a loaded machine or under a tool that runs one thread at a time.
      std::this_thread::yield();
    }
  });
  int signed_count = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (signed_count < 100 && std::chrono::steady_clock::now() < deadline) {
    const int code = signer.Do(VM_SIGN_DO_SIGN);
    EXPECT_TRUE(code == 0 || code == kBusy) << code << ": " << signer.error();
    signed_count += code == 0;
    std::this_thread::yield();
  }
  done = true;
  other.join();
  EXPECT_EQ(signed_count, 100);
  RecordProperty("served", served);
  RecordProperty("refused", refused);
  ASSERT_DONE(signer, VM_SIGN_DO_SIGN);
  EXPECT_EQ(Verifier().Results(signer.Bytes(VM_SIGN_OUTPUT_DATA)).size(), 1u);
}

}  // namespace
}  // namespace vellumark::test
